/*
 * Reads mail from one chosen file or from a folder tree, hands the messages out one at a time, and
 * marks processed ones read in the file itself. GetNextMessage drives UTGetNextEmail. That takes
 * the next entry of the current file's message directory or, once the directory is spent, asks
 * GetNextFile for another file, reads it whole through UTIsEmailFile, and splits it when it holds
 * several messages. PerformSuccessProcessing changes a status digit in the held bytes and records
 * it in pPendingMarks. Leaving the file, through GetNextFile or ResetServer, writes those digits
 * back and turns each into an outcome collected by TakeConfirmations.
 */
#include "sources/clients/EmailFileController.h"

#include "common/Globals.h"
#include "definitions/EmailParams.h"
#include "email/Email.h"
#include "errors/EmailControllerException.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "platform/Thread.h"
#include "sources/clients/AttachmentResolution.h"
#include "ui/base/ActionStatusControl.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <utility>

namespace {
const QString kNotLocatedTemplate = QStringLiteral(
    "Unable to locate the email file or folder;+ is unable to locate the email file or folder '*' and hence cannot read "
    "its email.");

// A switch is on only when its attribute reads "True" in any letter case; a null group turns every
// switch off.
bool switchOn(DefnParams *group, const char *key)
{
    return group
        && group->GetAttribute(QString::fromLatin1(key)).ToString().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

// The SHA-256 of the bytes is kept with the file's size, so the write-back can tell whether the
// start of the file still holds what was read.
QByteArray digest(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QString displayName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The whole file as it stands on disk; the reasons are the file reader's.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileIOException(displayName(path), QStringLiteral("the file cannot be opened for reading [Error code = %1]")
                                                     .arg(int(file.error())));
    QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading fails, so the error state is checked
    // separately. Either failure throws a FileIOException out of the call that asked for the next
    // message.
    if (file.error() != QFileDevice::NoError)
        throw FileIOException(displayName(path), QStringLiteral("data cannot be read from the opened file [Error code = %1]")
                                                     .arg(int(file.error())));
    return bytes;
}

bool lineStart(const QByteArray &text, qsizetype at)
{
    // A position opens a line when it is the first byte or follows a CR or LF, so both Unix and
    // CRLF line ends count.
    return at == 0 || text.at(at - 1) == '\n' || text.at(at - 1) == '\r';
}
}

const QString EmailFileController::kInvalidAction = QStringLiteral("Invalid action request for class 'EmailFileController'");
const QString EmailFileController::kWriteTemplate = QStringLiteral(
    "Unable to write the email file;+ was unable to write the email file '*' because *, so the email was not marked "
    "as 'Read'.");
const QString EmailFileController::kMarkedLine = QStringLiteral("Email marked as 'Read' (Mozilla status 1)");

EmailFileController::EmailFileController(DefnParams *group, ActionStatusControl *statusControl)
    : pProgressControl(statusControl)
{
    // Clears the shared cancel flag for the new run.
    gCancelled = false;
    const EmailParams::MailFileChoice file = EmailParams::MailFile(group);
    pOriginalName = file.name;
    pOriginalSelection = file.item;
    pIgnoreDeleted = switchOn(group, "EmailIgnoreDeletedEmail");
    pIgnoreRead = switchOn(group, "EmailIgnoreReadEmail");
    pMarkAsRead = switchOn(group, "EmailProcessedAsRead");
    // No group or a blank name falls back to UTF-8. A name QStringDecoder does not know leaves
    // pMailboxFileEncoding empty, and that empty value is passed on to each Email.
    const QString encoding = group ? group->GetAttribute(QStringLiteral("EmailEncodingName")).ToString().trimmed() : QString();
    if (encoding.isEmpty())
        pMailboxFileEncoding = "UTF-8";
    else if (QStringDecoder(encoding.toLatin1().constData()).isValid())
        pMailboxFileEncoding = encoding.toLatin1();
}

EmailFileController::~EmailFileController() = default;

void EmailFileController::ConnectServer()
{
    gCancelled = false;
    // GetStatus reports this value: 2 after connecting, 0 after disconnecting.
    pServerStatus = 2;
    ResetServer();
}

void EmailFileController::DisconnectServer()
{
    gCancelled = false;
    pServerStatus = 0;
    ResetServer();
}

void EmailFileController::ResetServer()
{
    // The marks made are those of messages whose records are written: they are kept, not lost
    // with the walk.
    UTLeaveFile();
    UTForgetFile();
    pCurrentFile.clear();
    pWalk.clear();
    pWalkStarted = false;
    pMessageIndex = 0;
    pMessageCount = 0;
}

void EmailFileController::UTForgetFile()
{
    // Drops everything held about the current file except its path, including marks not yet
    // written; both callers have already passed through UTLeaveFile.
    pPendingMarks.clear();
    pHasDirectory = false;
    pEmailDirectory.clear();
    pEmailDirectoryIndex = -1;
    pCurrentFileData.clear();
    pCurrentFileDigest.clear();
    pCurrentFileSize = 0;
    pMultipleEmailFileType = false;
}

void EmailFileController::UTRefuse()
{
    // Every operation that needs a mail server ends here with the same exception, so none of them
    // returns normally.
    throw EmailControllerException(0, kInvalidAction, 0, QString());
}

void EmailFileController::RemoveMessage(qint32) { UTRefuse(); }
QByteArray EmailFileController::GetMessageBody(qint32) { UTRefuse(); }
bool EmailFileController::TransferMessage(qint32, const QString &, const QString &, const QString &) { UTRefuse(); }
QString EmailFileController::GetHost() { UTRefuse(); }
QString EmailFileController::GetAccount() { UTRefuse(); }
QString EmailFileController::GetListOfMailboxes() { UTRefuse(); }

QString EmailFileController::UTChosenName() const
{
    return pOriginalSelection.isEmpty() ? pOriginalName : displayName(pOriginalSelection);
}

QString EmailFileController::GetAccessMode()
{
    return QStringLiteral("Email Folder '") + UTChosenName() + QLatin1Char('\'');
}

QString EmailFileController::GetInputMailboxName()
{
    // An empty or vanished selection is not a folder, so it is shown as a file.
    return UTChosenName() + (QFileInfo(pOriginalSelection).isDir() ? QStringLiteral(" (Folder)") : QStringLiteral(" (File)"));
}

QString EmailFileController::CreateAttachmentHeaders(const QString &body, Dictionary<QString> &headers,
                                                     const QString &headerBlock)
{
    return AttachmentResolution::CreateAttachmentHeaders(body, headers, headerBlock);
}

QList<IEmailController::HeldOutcome> EmailFileController::TakeConfirmations()
{
    // Hands over the held outcomes and leaves the list empty, so each outcome is taken once.
    return std::exchange(pConfirmations, {});
}

void EmailFileController::UTLeaveFile()
{
    // Nothing is written when no mark was made, so a file that was only read is never opened for
    // writing.
    if (!pCurrentFile.isEmpty() && !pPendingMarks.isEmpty())
        UTWriteEmailFile();
    pPendingMarks.clear();
}

QString EmailFileController::GetNextFile()
{
    UTLeaveFile();
    // A chosen item that cannot be found is said plainly rather than read as an empty folder.
    if (pOriginalSelection.isEmpty())
        throw EmailControllerException(0, gError->BuildMessage(kNotLocatedTemplate, 2, Errors::Arguments({pOriginalName})),
                                       0, QString());
    if (QFileInfo(pOriginalSelection).isDir())
        return UTGetNextFile();
    // A single chosen file is handed out once. pCurrentFile stays set afterwards, so later calls
    // return empty until ResetServer clears it.
    if (pCurrentFile.isEmpty()) {
        pCurrentFile = pOriginalSelection;
        return pCurrentFile;
    }
    return {};
}

// Depth first, each folder's items in name order; links to folders are not entered, so the walk
// always ends and never leaves the chosen folder.
QString EmailFileController::UTGetNextFile()
{
    // The chosen folder is listed on the first call only; later calls resume from the positions
    // saved in pWalk.
    if (!pWalkStarted) {
        pWalkStarted = true;
        pWalk.append({pOriginalSelection, {}, 0});
        pWalk.last().Items = QDir(pOriginalSelection).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                                QDir::Name);
    }
    while (!pWalk.isEmpty()) {
        Folder &folder = pWalk.last();
        // A folder whose items are all taken is dropped, returning the walk to its parent. Once
        // the chosen folder itself is dropped, the walk stays over until ResetServer clears
        // pWalkStarted.
        if (folder.Next >= folder.Items.size()) {
            pWalk.removeLast();
            Thread::Yield();
            continue;
        }
        const QString path = QDir(folder.Path).filePath(folder.Items.at(folder.Next++));
        const QFileInfo info(path);
        // isDir follows links, so a link to a folder is caught here and skipped, while a link to a
        // file is handed out like any other file.
        if (info.isDir()) {
            if (info.isSymLink())
                continue;
            Folder inner{path, QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                    QDir::Name), 0};
            pWalk.append(std::move(inner));
            Thread::Yield();
            continue;
        }
        // Any entry that is not a folder is returned; whether it holds mail is decided later by
        // UTIsEmailFile.
        pCurrentFile = path;
        return pCurrentFile;
    }
    return {};
}

bool EmailFileController::UTIsEmailFile()
{
    // A file removed since it was listed is passed over rather than failing; one that exists but
    // cannot be read throws from readBytes.
    if (pCurrentFile.isEmpty() || !QFileInfo::exists(pCurrentFile))
        return false;
    UTForgetFile();
    pCurrentFileData = readBytes(pCurrentFile);
    pCurrentFileSize = pCurrentFileData.size();
    pCurrentFileDigest = digest(pCurrentFileData);
    // The only test is that "message-id:" appears somewhere, in any case; UTGetNextEmail skips a
    // file without it.
    return pCurrentFileData.toLower().contains("message-id:");
}

bool EmailFileController::UTIsMultipleEmailFile() const
{
    const QByteArray lower = pCurrentFileData.toLower();
    int returnPaths = 0;
    // Counts "Return-Path:" headers that open a line after the first byte. For example, a file
    // with one at byte 0 and another at byte 500 counts only one and falls through, while two
    // later ones make it multiple.
    for (qsizetype at = lower.indexOf("return-path:"); at >= 0; at = lower.indexOf("return-path:", at + 1)) {
        if (at > 0 && lineStart(lower, at) && ++returnPaths == 2)
            return true;
    }
    // An mbox file whose messages carry no "Return-Path:" is still one message per "From " line.
    if (!pCurrentFileData.startsWith("From "))
        return false;
    // The search starts at 1 so the file's own leading "From " is not counted; one more at a line
    // start means at least two messages.
    for (qsizetype at = pCurrentFileData.indexOf("From ", 1); at >= 0; at = pCurrentFileData.indexOf("From ", at + 1)) {
        if (lineStart(pCurrentFileData, at))
            return true;
    }
    return false;
}

void EmailFileController::UTBuildMessageDirectory()
{
    pEmailDirectoryIndex = -1;
    pEmailDirectory.clear();
    pHasDirectory = true;
    const QByteArray &text = pCurrentFileData;
    MessageDirectory::Separators separators;
    if (text.startsWith("From ")) {
        // mbox: every line that begins with "From " opens a message, whoever sent it.
        for (qsizetype at = text.indexOf("From "); at >= 0; at = text.indexOf("From ", at + 1)) {
            if (lineStart(text, at))
                separators.append({at, 5});
        }
    } else {
        // Otherwise the text's first two blank-separated words, each with its blank, separate.
        const qsizetype first = text.indexOf(' ');
        // For example, for the text "A B C" the separator is "A B "; with fewer than two blanks
        // the whole text becomes the separator.
        const qsizetype second = first < 0 ? -1 : text.indexOf(' ', first + 1);
        const QByteArray separator = second < 0 ? text : text.left(second + 1);
        if (!separator.isEmpty())
            separators = MessageDirectory::Occurrences(text, separator);
    }
    // pMessageCount counts only this file's messages, while pMessageIndex keeps running on from
    // earlier files.
    pEmailDirectory = MessageDirectory::Build(text, separators, displayName(pCurrentFile), pProgressControl);
    pMessageCount = qint32(pEmailDirectory.size());
    if (pProgressControl)
        pProgressControl->Reset(false);
}

bool EmailFileController::UTGetNextEmail()
{
    for (;;) {
        // This is a pre-increment and the index starts at -1, so the first pass takes entry 0.
        // Once the index passes the end, the loop moves on to the next file.
        if (pHasDirectory && ++pEmailDirectoryIndex < pEmailDirectory.size()) {
            // Every message taken advances the number, including ones GetNextMessage then skips by
            // status, so the numbers handed out can have gaps.
            ++pMessageIndex;
            pMultipleEmailFileType = true;
            return true;
        }
        for (;;) {
            // GetNextFile first writes back the leaving file's marks, so they are settled before
            // the next file is read.
            if (GetNextFile().isEmpty())
                return false;
            if (UTIsEmailFile())
                break;
            Thread::Yield();
        }
        // A multi-message file goes round the loop again to take its first entry; if its directory
        // comes out empty, the loop reads the next file.
        if (UTIsMultipleEmailFile()) {
            UTBuildMessageDirectory();
            continue;
        }
        ++pMessageIndex;
        pMultipleEmailFileType = false;
        return true;
    }
}

QByteArray EmailFileController::UTCurrentMessage(qsizetype &fileOffset) const
{
    if (pMultipleEmailFileType) {
        const MessageDirectory::Entry &entry = pEmailDirectory.at(pEmailDirectoryIndex);
        // The offset places the message in the file by stepping back over its separator;
        // PerformSuccessProcessing adds the digit's position to it.
        fileOffset = entry.PieceOffset - entry.SeparatorLength;
        return entry.Text;
    }
    fileOffset = 0;
    return pCurrentFileData;
}

qsizetype EmailFileController::StatusDigitPosition(const QByteArray &message)
{
    const qsizetype at = message.toLower().indexOf("x-mozilla-status:");
    // The digit is the last of four after the colon and a blank. In "X-Mozilla-Status: 0009" the
    // 17-byte name ends at 16, so the digits fill positions 18 to 21. The result can lie past the
    // end of a short text, which callers check.
    return at < 0 ? -1 : at + 21;
}

int EmailFileController::StatusValue(const QByteArray &message)
{
    const qsizetype at = StatusDigitPosition(message);
    // A missing header and a header cut short both read as no flags.
    if (at < 0 || at >= message.size())
        return 0;
    const char digit = message.at(at);
    // Lower- and upper-case hex digits are both read, and any other byte counts as 0. For example,
    // '9' gives 9: deleted (8) plus read (1).
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return 0;
}

std::shared_ptr<Email> EmailFileController::GetNextMessage(QString &mailboxName, qint32 &messageNo)
{
    while (UTGetNextEmail()) {
        qsizetype offset = 0;
        QByteArray text = UTCurrentMessage(offset);
        // The status is read only when a skip switch is on; a skipped message has already used its
        // number.
        if (pIgnoreDeleted || pIgnoreRead) {
            const int status = StatusValue(text);
            if ((pIgnoreDeleted && (status & kDeletedFlag)) || (pIgnoreRead && (status & kReadFlag))) {
                Thread::Yield();
                continue;
            }
        }
        mailboxName = GetInputMailboxName();
        messageNo = pMessageIndex;
        // Each message holds this controller through shared_from_this, so the controller must be
        // owned by a shared_ptr when messages are fetched.
        return std::make_shared<Email>(shared_from_this(), pMessageIndex, std::move(text), pMailboxFileEncoding);
    }
    return nullptr;
}

std::shared_ptr<Email> EmailFileController::GetNextMessage(QString &mailboxName, qint32 &messageNo, qint32)
{
    // The size limit is not used: every message is returned whole.
    return GetNextMessage(mailboxName, messageNo);
}

std::shared_ptr<Email> EmailFileController::GetNextMessageSummary(QString &mailboxName, qint32 &messageNo)
{
    // A summary here is the full message.
    return GetNextMessage(mailboxName, messageNo);
}

// Only marks the message in memory: its line comes through TakeConfirmations once the file is
// written.
QString EmailFileController::PerformSuccessProcessing(qint32 messageNo)
{
    // Nothing is marked when marking is off, when no file is held, or when the directory has
    // already been written back and cleared.
    if (!pMarkAsRead || pCurrentFileData.isEmpty() || (pMultipleEmailFileType && pEmailDirectoryIndex >= pEmailDirectory.size()))
        return {};
    qsizetype offset = 0;
    QByteArray text = UTCurrentMessage(offset);
    const qsizetype at = StatusDigitPosition(text);
    if (at < 0)
        return {};
    const int status = StatusValue(text);
    // A message already read is left as it is, so no digit is changed twice.
    if (status & kReadFlag)
        return {};
    // The read bit is clear here, so adding 1 sets it without a carry. Status 8 (deleted) becomes
    // 9, written as '9'; the largest possible value, 14, becomes 'F'.
    const char digit = QByteArray::number(status + 1, 16).toUpper().at(0);
    const qsizetype filePosition = offset + at;
    // The digit must lie inside the file's own bytes (not a separator stood in front).
    if (at >= text.size() || filePosition < 0 || filePosition >= pCurrentFileSize)
        return {};
    // The change goes into the message text, its directory entry and the file bytes alike, so a
    // later look at this message finds it read.
    text[at] = digit;
    if (pMultipleEmailFileType)
        pEmailDirectory[pEmailDirectoryIndex].Text = text;
    pCurrentFileData[filePosition] = digit;
    // The map is keyed by file position, so marks are written in file order; the message number
    // travels with its digit for the outcome.
    pPendingMarks.insert(filePosition, {digit, messageNo});
    return {};
}

// Writes only the changed status digits, and only while the file still begins with the bytes
// that were read: a client that rewrote the file meanwhile keeps its version, and mail appended
// since is left as it is. Unbuffered, so that a digit is told as written only once the system
// has taken it, and a failure part way tells the rest as not written.
void EmailFileController::UTWriteEmailFile()
{
    // The iterator lives outside the try so the catch knows how far the writing got. Marks before
    // the failure are already confirmed, and the rest are refused.
    auto mark = pPendingMarks.constBegin();
    try {
        QFile file(pCurrentFile);
        const QString name = displayName(pCurrentFile);
        if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
            throw FileIOException(name, QStringLiteral("the file cannot be opened for writing [Error code = %1]")
                                            .arg(int(file.error())));
        // Only the first pCurrentFileSize bytes are compared, so mail appended later does not
        // count as a change.
        const QByteArray onDisk = file.read(pCurrentFileSize);
        if (onDisk.size() != pCurrentFileSize || digest(onDisk) != pCurrentFileDigest)
            throw FileIOException(name, QStringLiteral("the file has been changed since it was read"));
        for (; mark != pPendingMarks.constEnd(); ++mark) {
            if (!file.seek(mark.key()) || file.write(&mark->digit, 1) != 1)
                throw FileIOException(name, QStringLiteral("data cannot be written to the opened file [Error code = %1]")
                                                .arg(int(file.error())));
            // A confirmation is added only after its byte has been taken, one for each mark.
            pConfirmations.append({mark->messageNo, kMarkedLine, QString(), QString()});
        }
    } catch (const FileIOException &error) {
        // A single refusal text, naming the file and the reason, goes to every mark not yet
        // written.
        const QString refusal = gError->BuildMessageText(kWriteTemplate, Errors::Arguments({error.GetFileName(), error.GetReason()}));
        for (; mark != pPendingMarks.constEnd(); ++mark)
            pConfirmations.append({mark->messageNo, QString(), refusal, QString()});
    }
    pPendingMarks.clear();
    pHasDirectory = false;
    pEmailDirectory.clear();
}
