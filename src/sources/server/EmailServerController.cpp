/*
 * Builds one IExtdServer session in the constructor, either a POP3 socket or an IMAP socket chosen
 * by serverType, and hands it the host, account, SSL protocol, timeout and decoded password read
 * from the definition group. With any other type no session exists, and most methods then return
 * empty, zero or false. Fetching goes through UTFetch, which shows progress, takes the next raw
 * text from the session and wraps it in an Email that decodes with the encoding chosen at
 * construction. The definition's success and failure settings become POP3 deletions or IMAP moves,
 * done at once by PerformSuccessProcessing and PerformFailureProcessing, or held by
 * HoldSuccessProcessing and reported later by SettleHeld. POP3 deletions are reported through
 * TakeConfirmations.
 */
#include "sources/server/EmailServerController.h"

#include "common/Globals.h"
#include "definitions/DefnParams.h"
#include "definitions/EmailParams.h"
#include "email/Email.h"
#include "errors/EmailControllerException.h"
#include "errors/EmailMessageExceptions.h"
#include "errors/Errors.h"
#include "services/StringHandler.h"
#include "sources/server/ExtdIMAPSecureSocket.h"
#include "sources/server/ExtdPOP3SecureSocket.h"
#include "sources/server/ServerPreferences.h"
#include "ui/base/ActionStatusControl.h"

#include <QStringDecoder>
#include <algorithm>

namespace {
// Both kind names are compared with serverType without regard to case, so "pop3" also selects
// POP3.
const QString kPOP3 = QStringLiteral("POP3");
const QString kIMAP = QStringLiteral("IMAP");
// BuildMessage fills the stars in order with the access mode and the message number.
const QString kEmptyTemplate = QStringLiteral(
    "Empty email;The * handed out message * without any text, so nothing can be read from it.");
const QString kMovedLine = QStringLiteral("Moved email to mailbox ");
const QString kDeletedLine = QStringLiteral("Deleted email from the POP3 server");
// The stars take, in order, the target mailbox, the input mailbox and the server's own text;
// UTRefusedMove supplies all three.
const QString kRefusedTemplate = QStringLiteral(
    "Email not moved;The email server refused to move the email to mailbox '*', so it stays in mailbox '*' (*).");
}

EmailServerController::EmailServerController(const QString &serverType, DefnParams *group,
                                             ActionStatusControl *statusControl)
    : pProgressControl(statusControl), pEmailParams(group), pServerType(serverType)
{
    // Clears the global cancel flag, so each newly built source starts uncancelled.
    gCancelled = false;
    const QByteArray encoding = UTValue(QStringLiteral("EmailEncodingName")).trimmed().toLatin1();
    // A name the platform does not know leaves the text undeclared, which reads as UTF-8.
    if (!encoding.isEmpty() && QStringDecoder(encoding.constData()).isValid())
        pMailboxFileEncoding = encoding;

    QString prefix;
    // The timeout is read with "30" given as its default text.
    const qint32 timeout = ServerPreferenceNumber(QStringLiteral("EmailServerTimeout"), QStringLiteral("30"));
    if (UTIsPOP3()) {
        pServerSocket = std::make_unique<ExtdPOP3SecureSocket>(timeout);
        prefix = kPOP3;
    } else if (UTIsIMAP()) {
        pServerSocket = std::make_unique<ExtdIMAPSecureSocket>(timeout);
        prefix = kIMAP;
    } else {
        // With an unknown type there is no session and no password message; every method that uses
        // pServerSocket checks it for null first.
        return;
    }
    // Only an EmailParams group can report an unreadable password; any other group leaves
    // pUnreadablePassword empty, so the login check never throws.
    if (const auto *params = dynamic_cast<const EmailParams *>(group))
        pUnreadablePassword = params->UnreadablePasswordMessage(prefix);
    const QString stored = UTValue(prefix + QStringLiteral("ServerPassword"));
    // The stored password is base64 text; gStringHandler decrypts it when it exists, otherwise it
    // is only base64-decoded and read as UTF-8.
    const QString password = gStringHandler ? gStringHandler->DecryptBase64(stored)
                                            : QString::fromUtf8(QByteArray::fromBase64(stored.toLatin1()));
    pServerSocket->SetSocketDetails(UTValue(prefix + QStringLiteral("SSLProtocol")),
                                    UTValue(prefix + QStringLiteral("ServerHost")),
                                    UTValue(prefix + QStringLiteral("ServerAccount")), password);
}

EmailServerController::~EmailServerController() = default;

void EmailServerController::RegisterSources()
{
    for (const QString &kind : {EmailParams::kPOP3, EmailParams::kIMAP}) {
        EmailParams::RegisterController(kind, [kind](DefnParams *group, ActionStatusControl *statusControl) {
            // UTImportData calls shared_from_this, which needs the controller to be owned by a
            // shared_ptr, as make_shared gives here.
            return std::make_shared<EmailServerController>(kind, group, statusControl);
        });
    }
}

QString EmailServerController::UTValue(const QString &key) const
{
    // Without a group every setting reads as empty, so every setting check that follows fails.
    return pEmailParams ? pEmailParams->GetAttribute(key).ToString() : QString();
}

bool EmailServerController::UTIsPOP3() const
{
    return pServerType.compare(kPOP3, Qt::CaseInsensitive) == 0;
}

bool EmailServerController::UTIsIMAP() const
{
    return pServerType.compare(kIMAP, Qt::CaseInsensitive) == 0;
}

void EmailServerController::UTShow(const QString &text)
{
    if (pProgressControl)
        pProgressControl->ShowProgress(text);
}

void EmailServerController::UTShowProgress(const QString &prefix, qint32 readingPosition, qint32 count)
{
    // Shows the position before the fetch, less one, and shows nothing at position 1 or below; for
    // example, position 4 with count 10 shows "downloading message 3 of  10 ...".
    if (pProgressControl && readingPosition > 1)
        UTShow(prefix + QString::number(readingPosition - 1) + QStringLiteral(" of  ") + QString::number(count)
               + QStringLiteral(" ..."));
}

std::shared_ptr<Email> EmailServerController::UTImportData(qint32 messageNo, QByteArray text)
{
    // Each Email keeps a shared pointer to this controller together with its number, its moved-in
    // text and the encoding name.
    return std::make_shared<Email>(shared_from_this(), messageNo, std::move(text), pMailboxFileEncoding);
}

void EmailServerController::UTRefuseLoginWithoutPassword() const
{
    // Throws with code 0 before any link is attempted, so no login is tried with a missing
    // password.
    if (!pUnreadablePassword.isEmpty())
        throw EmailControllerException(0, pUnreadablePassword);
}

void EmailServerController::ConnectServer()
{
    if (!pServerSocket)
        return;
    // The password check comes first, so a refused login never shows a "connecting" line.
    UTRefuseLoginWithoutPassword();
    if (UTIsPOP3()) {
        UTShow(QStringLiteral("connecting to email server '") + UTValue(QStringLiteral("POP3ServerHost")) + QStringLiteral("'"));
        pServerSocket->ConnectServer();
    } else {
        UTShow(QStringLiteral("connecting to email server '") + UTValue(QStringLiteral("IMAPServerHost")) + QStringLiteral("'"));
        // IMAP also selects the input mailbox while connecting; POP3 has no mailbox to name.
        pServerSocket->ConnectServer(UTValue(QStringLiteral("IMAPServerInputMailbox")));
    }
}

void EmailServerController::DisconnectServer()
{
    if (pServerSocket)
        pServerSocket->DisconnectServer();
}

void EmailServerController::SetReadOnly(bool readOnly)
{
    if (pServerSocket)
        pServerSocket->SetReadOnly(readOnly);
}

void EmailServerController::RemoveMessage(qint32 messageNo)
{
    if (!pServerSocket)
        return;
    UTShow(QStringLiteral("deleting message ") + QString::number(messageNo) + QStringLiteral(" ..."));
    pServerSocket->RemoveMessage(messageNo);
}

bool EmailServerController::RemovesAtOnce() const
{
    return pServerSocket && pServerSocket->RemovesAtOnce();
}

void EmailServerController::MoveMessage(const QString &mailboxName, qint32 messageNo)
{
    if (!pServerSocket)
        return;
    UTShow(QStringLiteral("moving message ") + QString::number(messageNo) + QStringLiteral(" to mailbox '")
           + mailboxName + QStringLiteral("' ..."));
    pServerSocket->MoveMessage(mailboxName, messageNo);
}

std::shared_ptr<Email> EmailServerController::UTFetch(Fetch form, QString &mailboxName, qint32 &messageNo,
                                                      qint32 sizeLimit)
{
    if (!pServerSocket)
        return nullptr;
    // Progress uses the session's index and count as they stand before this fetch moves on.
    UTShowProgress(form == Fetch::Summary ? QStringLiteral("downloading summary ")
                                          : QStringLiteral("downloading message "),
                   pServerSocket->GetMessageIndex(), pServerSocket->GetNoOfMessagesAvailable());
    // mailboxName comes from the IMAP setting for both server types.
    mailboxName = UTValue(QStringLiteral("IMAPServerInputMailbox"));
    // A session that hands out no message leaves the number as it is.
    messageNo = -1;
    QByteArray text;
    switch (form) {
    case Fetch::Whole:
        text = pServerSocket->GetNextMessage(messageNo);
        break;
    case Fetch::Summary:
        text = pServerSocket->GetNextMessageSummary(messageNo);
        break;
    case Fetch::Limited:
        text = pServerSocket->GetNextMessage(messageNo, sizeLimit);
        break;
    }
    // Only empty text together with no message number (below 1) marks the end; empty text that has
    // a number falls through to the check below.
    if (text.isEmpty() && messageNo < 1)
        return nullptr;
    // An empty message (a POP3 server sends it as one empty line) is not the end of the
    // mailbox: the messages after it are still read.
    if (std::all_of(text.cbegin(), text.cend(), [](char c) { return QChar::isSpace(uchar(c)); }))
        throw UnreadableEmailException(0, gError->BuildMessage(kEmptyTemplate, 2, Errors::Arguments({GetAccessMode(),
                                                                                               QString::number(messageNo)})));
    return UTImportData(messageNo, std::move(text));
}

std::shared_ptr<Email> EmailServerController::GetNextMessage(QString &mailboxName, qint32 &messageNo)
{
    return UTFetch(Fetch::Whole, mailboxName, messageNo, 0);
}

std::shared_ptr<Email> EmailServerController::GetNextMessage(QString &mailboxName, qint32 &messageNo,
                                                             qint32 sizeLimit)
{
    // Size-limited fetch; the Whole and Summary forms pass 0, which UTFetch does not use.
    return UTFetch(Fetch::Limited, mailboxName, messageNo, sizeLimit);
}

std::shared_ptr<Email> EmailServerController::GetNextMessageSummary(QString &mailboxName, qint32 &messageNo)
{
    return UTFetch(Fetch::Summary, mailboxName, messageNo, 0);
}

qint32 EmailServerController::GetNoOfMessagesAvailable()
{
    return pServerSocket ? pServerSocket->GetNoOfMessagesAvailable() : 0;
}

QByteArray EmailServerController::GetMessageBody(qint32 messageNo)
{
    if (!pServerSocket)
        return QByteArray();
    UTShow(QStringLiteral("retrieving details for message ") + QString::number(messageNo) + QStringLiteral(" ..."));
    // Bytes in the mailbox's encoding: the message decodes them with the name it was built with.
    return pServerSocket->GetMessageBody(messageNo);
}

bool EmailServerController::TransferMessage(qint32, const QString &, const QString &, const QString &)
{
    // Always false; server-side moves go through MoveMessage instead.
    return false;
}

qint32 EmailServerController::GetStatus()
{
    return pServerSocket ? pServerSocket->GetStatus() : 0;
}

void EmailServerController::SetProgressControl(ActionStatusControl *control)
{
    pProgressControl = control;
}

bool EmailServerController::HasMoreEmail()
{
    return pServerSocket && pServerSocket->HasMoreEmail();
}

void EmailServerController::ResetServer()
{
    if (pServerSocket)
        pServerSocket->ResetServer();
}

void EmailServerController::DropConnection()
{
    if (pServerSocket)
        pServerSocket->DropConnection();
}

void EmailServerController::ResetConnection()
{
    if (pServerSocket)
        pServerSocket->ResetConnection();
}

QString EmailServerController::GetAccessMode()
{
    if (UTIsPOP3())
        return QStringLiteral("POP3 Email Server '") + UTValue(QStringLiteral("POP3ServerHost")) + QStringLiteral("'");
    if (UTIsIMAP())
        return QStringLiteral("IMAP Email Server '") + UTValue(QStringLiteral("IMAPServerHost")) + QStringLiteral("'");
    return QString();
}

QString EmailServerController::GetInputMailboxName()
{
    // POP3 has no named mailboxes, so reports show "N/A".
    if (UTIsPOP3())
        return QStringLiteral("N/A");
    if (UTIsIMAP())
        return UTValue(QStringLiteral("IMAPServerInputMailbox"));
    return QString();
}

QString EmailServerController::GetHost()
{
    if (UTIsPOP3())
        return UTValue(QStringLiteral("POP3ServerHost"));
    if (UTIsIMAP())
        return UTValue(QStringLiteral("IMAPServerHost"));
    return QString();
}

QString EmailServerController::GetAccount()
{
    if (UTIsPOP3())
        return UTValue(QStringLiteral("POP3ServerAccount"));
    if (UTIsIMAP())
        return UTValue(QStringLiteral("IMAPServerAccount"));
    return QString();
}

QString EmailServerController::UTOutcomeMailbox(const QString &mailboxKey) const
{
    const QString mailbox = UTValue(mailboxKey);
    // An empty setting, or "None" in any case, means no move; for example, "none" gives an empty
    // name and UTMoveOnOutcome then does nothing.
    if (mailbox.isEmpty() || mailbox.compare(QStringLiteral("None"), Qt::CaseInsensitive) == 0)
        return QString();
    return mailbox;
}

EmailRefusedException EmailServerController::UTRefusedMove(const QString &mailbox, const EmailRefusedException &refused)
{
    // Keeps the refusal's code, server action and host, and rewords only its text through
    // kRefusedTemplate.
    return EmailRefusedException(refused.GetErrorCode(),
                                 gError->BuildMessage(kRefusedTemplate, 2,
                                                      Errors::Arguments({mailbox, GetInputMailboxName(), refused.GetMessageText()})),
                                 refused.GetServerAction(), refused.GetServerHost());
}

QString EmailServerController::UTMoveOnOutcome(const QString &mailboxKey, qint32 messageNo)
{
    const QString mailbox = UTOutcomeMailbox(mailboxKey);
    if (mailbox.isEmpty())
        return QString();
    // Only refusals are reworded; any other exception from the move passes through unchanged.
    try {
        MoveMessage(mailbox, messageNo);
    } catch (const EmailRefusedException &refused) {
        throw UTRefusedMove(mailbox, refused);
    }
    // Success gives the report line, for example "Moved email to mailbox Done".
    return kMovedLine + mailbox;
}

bool EmailServerController::HoldSuccessProcessing(qint32 messageNo)
{
    if (!pServerSocket)
        return false;
    if (UTIsPOP3())
        return UTDeletesOnSuccess() && pServerSocket->HoldAction(QString(), messageNo);
    const QString mailbox = UTIsIMAP() ? UTOutcomeMailbox(QStringLiteral("IMAPServerSuccessOutputMailbox")) : QString();
    // IMAP holds only when a success mailbox is set; false leaves the message un-held.
    return !mailbox.isEmpty() && pServerSocket->HoldAction(mailbox, messageNo);
}

QList<IEmailController::HeldOutcome> EmailServerController::SettleHeld(bool all)
{
    QList<HeldOutcome> settled;
    // Nothing is settled unless all is asked for or the session says its held actions are due.
    if (!pServerSocket || !(all || pServerSocket->HeldActionsDue()))
        return settled;
    const QString mailbox = UTIsIMAP() ? UTOutcomeMailbox(QStringLiteral("IMAPServerSuccessOutputMailbox")) : QString();
    // A POP3 deletion is done only when its session's QUIT is answered: its line comes then.
    const QString done = UTIsPOP3() ? QString() : kMovedLine + mailbox;
    // Gives one entry per outcome the session returns, in the session's order. The second field
    // takes the done line, the third a refusal's text and the fourth a gone message's text.
    for (const IExtdServer::ActionOutcome &outcome : pServerSocket->CarryOutHeld()) {
        if (outcome.refused)
            settled.append({outcome.messageNo, QString(),
                            UTIsPOP3() ? outcome.refused->GetMessageText() : UTRefusedMove(mailbox, *outcome.refused).GetMessageText(),
                            QString()});
        else if (outcome.gone)
            settled.append({outcome.messageNo, QString(), QString(), outcome.gone->GetMessageText()});
        else
            settled.append({outcome.messageNo, done, QString(), QString()});
    }
    return settled;
}

QList<IEmailController::HeldOutcome> EmailServerController::TakeConfirmations()
{
    QList<HeldOutcome> confirmed;
    if (!pServerSocket)
        return confirmed;
    // Each confirmed POP3 removal becomes kDeletedLine; each refused one becomes the refusal's
    // text.
    for (const IExtdServer::ActionOutcome &outcome : pServerSocket->TakeRemovalOutcomes()) {
        if (outcome.refused)
            confirmed.append({outcome.messageNo, QString(), outcome.refused->GetMessageText(), QString()});
        else
            confirmed.append({outcome.messageNo, kDeletedLine, QString(), QString()});
    }
    return confirmed;
}

bool EmailServerController::UTDeletesOnSuccess() const
{
    // Only "true", in any case, turns deletion on; an empty or any other value leaves messages on
    // the server.
    return UTValue(QStringLiteral("POP3ServerDelete")).compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

QString EmailServerController::PerformSuccessProcessing(qint32 messageNo)
{
    if (UTIsPOP3()) {
        if (!UTDeletesOnSuccess())
            return QString();
        RemoveMessage(messageNo);
        return QString(); // told by TakeConfirmations once the session's QUIT is answered
    }
    if (UTIsIMAP())
        return UTMoveOnOutcome(QStringLiteral("IMAPServerSuccessOutputMailbox"), messageNo);
    return QString();
}

QString EmailServerController::PerformFailureProcessing(qint32 messageNo)
{
    // POP3 has no failure action: a failed message stays on the server.
    if (UTIsIMAP())
        return UTMoveOnOutcome(QStringLiteral("IMAPServerFailedOutputMailbox"), messageNo);
    return QString();
}

QString EmailServerController::GetListOfMailboxes()
{
    if (!pServerSocket)
        return QString();
    // An IMAP session that is not connected logs in just long enough for the no-argument connect,
    // which lists mailboxes without selecting one, and then disconnects. POP3 goes straight to the
    // session.
    if (UTIsIMAP() && !pServerSocket->IsConnected()) {
        UTRefuseLoginWithoutPassword();
        UTShow(QStringLiteral("retrieving mailbox list from email server '") + UTValue(QStringLiteral("IMAPServerHost")) + QStringLiteral("'"));
        pServerSocket->ConnectServer();
        pServerSocket->DisconnectServer();
    }
    return pServerSocket->GetListOfMailboxes();
}

QStringList EmailServerController::TakeAlerts()
{
    QStringList lines;
    if (pServerSocket)
        for (const QString &alert : pServerSocket->TakeAlerts())
            lines.append(QStringLiteral("Message from the email server '%1': %2").arg(GetHost(), alert));
    return lines;
}

QStringList EmailServerController::GetMessagesLeftNotes()
{
    QStringList notes;
    if (!pServerSocket)
        return notes;
    // Only a positive count adds a note; 1 gives "1 email was" and 3 gives "3 emails were".
    if (const qint32 left = pServerSocket->GetNoOfMessagesLeft(); left > 0)
        notes.append(QStringLiteral("The %1 mailbox was changed by another program during processing, %2 NOT processed "
                                    "and left on the server for the next run.")
                         .arg(pServerType.toUpper(), left == 1 ? QStringLiteral("1 email was")
                                                               : QString::number(left) + QStringLiteral(" emails were")));
    const QStringList unreadable = pServerSocket->GetUnreadableListLines();
    // With one unreadable line it is quoted whole; with several, only their count and the first
    // line are shown.
    if (unreadable.size() == 1)
        notes.append(QStringLiteral("The %1 server '%2' listed \"%3\", which is not an email's number and size, so any "
                                    "email that line stands for was NOT processed and stays on the server.")
                         .arg(pServerType.toUpper(), GetHost(), unreadable.first()));
    else if (unreadable.size() > 1)
        notes.append(QStringLiteral("The %1 server '%2' listed %3 lines that are not an email's number and size (the "
                                    "first: \"%4\"), so any email those lines stand for was NOT processed and stays on "
                                    "the server.")
                         .arg(pServerType.toUpper(), GetHost(), QString::number(unreadable.size()), unreadable.first()));
    return notes;
}

QString EmailServerController::GetMessagesAwaitingRemovalNote()
{
    const qint32 waiting = pServerSocket ? pServerSocket->GetNoOfMessagesAwaitingExpunge() : 0;
    // No session, or zero or fewer messages waiting, gives no note; 2 waiting gives "2 emails
    // already processed are".
    if (waiting <= 0)
        return QString();
    return QStringLiteral("%1 still in the IMAP mailbox '%2', marked as deleted: another email program has marked a "
                          "message there as deleted too, and this server (it lacks UIDPLUS) can only remove all "
                          "marked messages at once, which would also remove that program's message.")
        .arg(waiting == 1 ? QStringLiteral("1 email already processed is")
                          : QString::number(waiting) + QStringLiteral(" emails already processed are"),
             GetInputMailboxName());
}

QString EmailServerController::CreateAttachmentHeaders(const QString &, Dictionary<QString> &,
                                                       const QString &headerBlock)
{
    // The header block comes back unchanged, and the body and header dictionary are ignored.
    return headerBlock;
}
