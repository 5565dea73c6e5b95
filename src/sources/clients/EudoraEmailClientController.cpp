/*
 * Reads a Eudora mailbox straight from its file on disk. ConnectServer checks the connection and
 * opens the input mailbox, which closes the client's window on it and finds the file under the
 * Eudora folder. It then builds a MessageDirectory of the pieces between separators, unless the
 * cached directory still matches the file's path, size and modification time. GetNextMessage hands
 * out entries from that directory, while counting, listing mailboxes and moving go to the client's
 * scripts. Each move records its piece in pMovedPieces, so later moves work out the client's
 * current position and later reads skip moved messages.
 */
#include "sources/clients/EudoraEmailClientController.h"

#include "common/Globals.h"
#include "email/Email.h"
#include "errors/EmailControllerException.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "services/FileHandler.h"
#include "sources/clients/AttachmentResolution.h"
#include "sources/clients/MailClientScripts.h"
#include "ui/base/ActionStatusControl.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kClient = QStringLiteral("Eudora (Classic)");
const QString kLocateTemplate = QStringLiteral(
    "Unable to locate email client mailbox;+ is unable to locate and hence read the email client mailbox \"*\". The "
    "mailbox location (path) is valid or cannot be located.");
const QString kReadFileTemplate =
    QStringLiteral("Unable to read the selected mailbox;+ was unable to read the specified mailbox '*' because *.");
}

// Every occurrence of this text in the decoded file starts a new piece, and the separator is kept
// at the front of each entry's Text.
const QString EudoraEmailClientController::kSeparator = QStringLiteral("From ???@???");

EudoraEmailClientController::EudoraEmailClientController(DefnParams *group, ActionStatusControl *statusControl)
    : EmailClientController(group, statusControl)
{
}

QString EudoraEmailClientController::GetClientName()
{
    return kClient;
}

void EudoraEmailClientController::ConnectServer()
{
    UTCheckConnect();
    OpenInputMailbox();
}

QString EudoraEmailClientController::GetMailboxLocation(const QString &mailboxName)
{
    // The mailbox name is used as a file name: it can not reach outside "Mail Folder".
    const QString folder = gEudoraFolder.isEmpty() ? QString() : QDir(gEudoraFolder).filePath(QStringLiteral("Mail Folder"));
    // An empty result, or a path that is not a regular file such as a directory or a missing file,
    // raises the locate failure naming the mailbox.
    const QString file = AttachmentResolution::ItemInFolder(folder, mailboxName);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        throw UTFailure(0, kLocateTemplate, Errors::Arguments({mailboxName}), QString());
    return file;
}

void EudoraEmailClientController::OpenInputMailbox()
{
    MailClientScripts::EudoraCloseWindow(pInputMailbox);
    pInputMailboxFile = GetMailboxLocation(pInputMailbox);
    const QFileInfo info(pInputMailboxFile);
    // The directory is reused only while the file is the one it was built from: a mailbox the
    // client changed (a message moved away, mail arrived) would put other messages at the
    // positions the transfers name.
    const bool current = !pDirectoryMailboxFile.isEmpty()
        && pDirectoryMailboxFile.compare(pInputMailboxFile, Qt::CaseInsensitive) == 0
        && info.size() == pDirectorySize && info.lastModified() == pDirectoryModified;
    if (!current) {
        const QString name = info.fileName();
        if (pProgressControl)
            pProgressControl->ShowProgress(QStringLiteral("reading data from mailbox '") + name + QStringLiteral("'..."));
        QString text;
        try {
            // The file is decoded with the definition's mailbox encoding and trimmed, and a read
            // error becomes a failure naming the file and its reason.
            text = ImportData(gFileHandler->ReadFile(pInputMailboxFile, pMailboxFileEncoding)).trimmed();
        } catch (const FileIOException &error) {
            throw UTFailure(0, kReadFileTemplate, Errors::Arguments({error.GetFileName(), error.GetReason()}), kClient);
        }
        const QByteArray bytes = text.toUtf8();
        QList<MessageDirectory::Entry> entries;
        if (!bytes.isEmpty())
            entries = MessageDirectory::Build(bytes, MessageDirectory::Occurrences(bytes, kSeparator.toUtf8()), name,
                                              pProgressControl);
        // A rebuilt directory numbers the pieces of the file as it is now, so moves recorded
        // against the old directory no longer apply and are cleared.
        pDirectory = std::move(entries);
        pMovedPieces.clear();
        // An empty file leaves nothing to reuse: the next connect reads it again.
        pDirectoryMailboxFile = bytes.isEmpty() ? QString() : pInputMailboxFile;
        pDirectorySize = info.size();
        pDirectoryModified = info.lastModified();
        if (pProgressControl && !bytes.isEmpty())
            pProgressControl->Reset(false);
    }
    // Counts the directory's non-blank pieces, which includes the text before the first separator
    // whenever that text is not blank.
    pMessageCount = qint32(pDirectory.size());
    UTRestartCountdown();
}

qint32 EudoraEmailClientController::GetNoOfMessagesAvailable()
{
    // Asks the client, so the result can differ from pMessageCount, which counts the directory's
    // entries.
    return UTCount(MailClientScripts::EudoraNoOfMessages(pInputMailbox), kClient);
}

QString EudoraEmailClientController::GetListOfMailboxes()
{
    return UTMailboxNames(ImportData(MailClientScripts::EudoraMailboxNames()), kClient);
}

bool EudoraEmailClientController::TransferMessage(qint32 messageNo, const QString &, const QString &fromMailbox,
                                                  const QString &toMailbox)
{
    return UTTransferred(ImportData(MailClientScripts::EudoraTransferMessage(fromMailbox, toMailbox, messageNo)),
                         messageNo, fromMailbox, toMailbox, kClient);
}

qint32 EudoraEmailClientController::UTClientPosition(const MessageDirectory::Entry &entry) const
{
    if (entry.Piece == 0)
        return 0;
    // Example: pieces 3 and 5 were moved; piece 6 then has position 6 - 2 = 4 and piece 4 has
    // position 4 - 1 = 3.
    qint32 position = entry.Piece;
    for (const qint32 moved : pMovedPieces) {
        if (moved < entry.Piece)
            --position;
    }
    return position;
}

QString EudoraEmailClientController::PerformSuccessProcessing(qint32)
{
    return UTMoveCurrent(pSuccessOutputMailbox);
}

QString EudoraEmailClientController::PerformFailureProcessing(qint32)
{
    return UTMoveCurrent(pFailedOutputMailbox);
}

// The message handed out last goes to the target; the client is given that message's own
// position, not its place in the directory.
QString EudoraEmailClientController::UTMoveCurrent(const QString &target)
{
    return UTPerformAction(target, [this, &target] {
        // pMessageIndex is 1-based into pDirectory; an index outside it, or the entry of piece 0
        // (position 0), fails the action rather than moving some other message.
        const bool inDirectory = pMessageIndex >= 1 && pMessageIndex <= pDirectory.size();
        const qint32 position = inDirectory ? UTClientPosition(pDirectory.at(pMessageIndex - 1)) : 0;
        if (position < 1)
            throw UTFailure(0, kTransferTemplate,
                            Errors::Arguments({QString::number(pMessageIndex), pInputMailbox, target}), kClient);
        TransferMessage(position, pMessageID, pInputMailbox, target);
        // The piece is recorded only after TransferMessage returns, so if the transfer throws, the
        // message still counts as present.
        pMovedPieces.insert(pDirectory.at(pMessageIndex - 1).Piece);
    });
}

void EudoraEmailClientController::ResetServer()
{
    UTRestartCountdown();
}

std::shared_ptr<Email> EudoraEmailClientController::GetNextMessage(QString &mailboxName, qint32 &messageNo)
{
    // Messages moved away since the build are passed over.
    while (UTNextPosition(mailboxName, messageNo)) {
        // An index past the end of the directory ends the reading.
        if (pMessageIndex > pDirectory.size())
            return nullptr;
        const MessageDirectory::Entry &entry = pDirectory.at(pMessageIndex - 1);
        if (pMovedPieces.contains(entry.Piece))
            continue;
        pMessageID = entry.Key;
        if (entry.Text.isEmpty())
            return nullptr;
        // Entry texts are UTF-8 bytes of the decoded file, hence the fixed charset.
        return std::make_shared<Email>(shared_from_this(), pMessageIndex, entry.Text, QByteArray("UTF-8"));
    }
    return nullptr;
}

QString EudoraEmailClientController::CreateAttachmentHeaders(const QString &body, Dictionary<QString> &headers,
                                                             const QString &headerBlock)
{
    return AttachmentResolution::CreateAttachmentHeaders(body, headers, headerBlock);
}
