/*
 * Base for controllers that read mail from a client through script replies. The constructor reads
 * the client name, mailboxes and encoding from the group's attributes. The UT helpers turn replies
 * into counts, mailbox names, transfers and messages, and throw EmailControllerException built
 * from the templates when a reply is an error. Messages are walked downwards: UTNextPosition
 * decrements pMessageIndex, and HasMoreEmail holds while it stays above zero. The limited and
 * summary forms of GetNextMessage both forward to the two-argument form.
 */
#include "sources/clients/EmailClientController.h"

#include "common/Globals.h"
#include "definitions/DefnParams.h"
#include "email/Email.h"
#include "errors/EmailControllerException.h"
#include "errors/Errors.h"
#include "services/StringHandler.h"
#include "sources/clients/MailClientScripts.h"

#include <QStringDecoder>

namespace {
const QString kReadTemplate = QStringLiteral("Unable to read the selected mailbox;+ was unable to read the specified mailbox '*'.");
const QString kMailboxListTemplate = QStringLiteral(
    "Unable to retrieve list of mailboxes for *;+ was unable to retrieve the list of top level mailboxes for the email "
    "client '*' and hence this operation could not be completed. Please ensure that * is available and operating correctly.");

const QString kUnknownReadTemplate = QStringLiteral(
    "Error detected reading email from email client;+ has detected an unknown AppleEvent error whilst reading an email "
    "(message no. * from mailbox '*') from the * email client.");
const QString kReadErrorTemplate = QStringLiteral(
    "Error detected reading email from email client;+ has detected an error whilst reading an email (message no. * from "
    "mailbox '*') from the * email client. The error code returned was *");

QString attribute(DefnParams *group, const char *key)
{
    // A null group gives an empty string for every attribute.
    return group ? group->GetAttribute(QString::fromLatin1(key)).ToString() : QString();
}

bool isNone(const QString &target)
{
    // An empty target or "None" in any case means there is nowhere to transfer to.
    return target.isEmpty() || target.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0;
}
}

const QString EmailClientController::kTransferTemplate = QStringLiteral(
    "Unable to tranfer email;+ has been unable to transfer an email message * from mailbox '*' to mailbox '*'. Please "
    "ensure that these are valid mailboxes.");
const QString EmailClientController::kConnectTemplate = QStringLiteral(
    "Unable to open/read email client mailbox;+ is unable to open and read the email client mailbox either because no "
    "email client has been specified or because the input mailbox name has not been specified.");

EmailClientController::EmailClientController(DefnParams *group, ActionStatusControl *statusControl)
{
    // Constructing a controller clears the global cancel flag.
    gCancelled = false;
    pClientName = attribute(group, "EmailClientName");
    pInputMailbox = attribute(group, "EmailClientInputMailbox");
    pSuccessOutputMailbox = attribute(group, "EmailClientSuccessOutputMailbox");
    pFailedOutputMailbox = attribute(group, "EmailClientFailedOutputMailbox");
    const QString encoding = attribute(group, "EmailEncodingName").trimmed();
    // An empty name means UTF-8. A name the decoder accepts is stored as Latin-1 bytes; one it
    // does not know is not stored.
    if (encoding.isEmpty())
        pMailboxFileEncoding = "UTF-8";
    else if (QStringDecoder(encoding.toLatin1().constData()).isValid())
        pMailboxFileEncoding = encoding.toLatin1();
    pProgressControl = statusControl;
}

EmailClientController::~EmailClientController() = default;

std::shared_ptr<Email> EmailClientController::GetNextMessage(QString &mailboxName, qint32 &messageNo, qint32)
{
    // The third argument is ignored.
    return GetNextMessage(mailboxName, messageNo);
}

std::shared_ptr<Email> EmailClientController::GetNextMessageSummary(QString &mailboxName, qint32 &messageNo)
{
    return GetNextMessage(mailboxName, messageNo);
}

void EmailClientController::SetProgressControl(ActionStatusControl *control)
{
    pProgressControl = control;
}

bool EmailClientController::HasMoreEmail()
{
    return pMessageIndex > 0;
}

QString EmailClientController::GetAccessMode()
{
    return QStringLiteral("Email Client '") + pClientName + QLatin1Char('\'');
}

QString EmailClientController::GetInputMailboxName()
{
    return QStringLiteral("Mailbox '") + pInputMailbox + QLatin1Char('\'');
}

QString EmailClientController::CreateAttachmentHeaders(const QString &, Dictionary<QString> &,
                                                       const QString &headerBlock)
{
    // Here the header block is returned as given, and nothing is added to the dictionary.
    return headerBlock;
}

QString EmailClientController::ImportData(const QByteArray &bytes, const QByteArray &encoding) const
{
    // The global string handler is used when one exists. Otherwise the bytes are decoded here,
    // with an empty encoding meaning UTF-8 and an unknown one falling back to UTF-8.
    if (gStringHandler)
        return gStringHandler->ConvertToUTF8(bytes, encoding);
    QStringDecoder decoder(encoding.isEmpty() ? "UTF-8" : encoding.constData());
    return decoder.isValid() ? decoder.decode(bytes) : QString::fromUtf8(bytes);
}

EmailControllerException EmailClientController::UTFailure(qint32 code, const QString &messageTemplate,
                                                          const QString &arguments, const QString &host)
{
    return EmailControllerException(code, gError->BuildMessage(messageTemplate, 2, arguments), 0, host);
}

QString EmailClientController::UTChecked(const QString &reply, const QString &messageTemplate,
                                         const QString &arguments, const QString &host)
{
    // An error reply throws with its code; any other reply is returned unchanged, so calls can be
    // chained.
    if (MailClientScripts::IsErrorReply(reply))
        throw UTFailure(MailClientScripts::ErrorCode(reply), messageTemplate, arguments, host);
    return reply;
}

qint32 EmailClientController::UTCount(const QString &reply, const QString &host) const
{
    // The reply is imported, checked and read as a leading number, so "12 messages" gives 12. A
    // failure names the input mailbox.
    return MailClientScripts::LeadingNumber(
        UTChecked(ImportData(reply), kReadTemplate, Errors::Arguments({pInputMailbox}), host));
}

QString EmailClientController::UTMailboxNames(const QString &reply, const QString &clientText)
{
    QString names = UTChecked(reply, kMailboxListTemplate, Errors::Arguments({clientText}), clientText);
    // One name per line runs together: line ends are deleted, not turned into commas. osascript
    // ends its lines with LF, the client's texts with CR; both are line ends here.
    names.remove(QLatin1Char('\r'));
    names.remove(QLatin1Char('\n'));
    return names.trimmed();
}

bool EmailClientController::UTTransferred(const QString &reply, qint32 messageNo, const QString &fromMailbox,
                                          const QString &toMailbox, const QString &host)
{
    // Success always returns true; a failed transfer throws instead of returning false.
    UTChecked(reply, kTransferTemplate, Errors::Arguments({QString::number(messageNo), fromMailbox, toMailbox}), host);
    return true;
}

QString EmailClientController::UTPerformAction(const QString &target, const std::function<void()> &transfer)
{
    // With no target nothing is transferred and the report is empty.
    if (isNone(target))
        return {};
    transfer();
    return QStringLiteral("Transferred email to mailbox '") + target + QLatin1Char('\'');
}

void EmailClientController::UTCheckConnect() const
{
    // Both the client name and the input mailbox are required before anything is read.
    if (pClientName.isEmpty() || pInputMailbox.isEmpty())
        throw UTFailure(0, kConnectTemplate, QString(), QString());
}

bool EmailClientController::UTNextPosition(QString &mailboxName, qint32 &messageNo)
{
    // Decrementing first means an index of 3 yields message 2 (true), then 1 (true), then 0
    // (false).
    --pMessageIndex;
    messageNo = pMessageIndex;
    mailboxName = pInputMailbox;
    return pMessageIndex > 0;
}

EmailControllerException EmailClientController::UTUnknownReadFailure()
{
    const QString client = GetClientName();
    return UTFailure(0, kUnknownReadTemplate,
                     Errors::Arguments({QString::number(pMessageIndex), pInputMailbox, client}), client);
}

EmailControllerException EmailClientController::UTReadFailure(const QString &reply, const QString &host) const
{
    // The reply without its first character is passed as the error-code text in the message.
    const QString code = reply.mid(1);
    return UTFailure(MailClientScripts::ErrorCode(reply), kReadErrorTemplate,
                     Errors::Arguments({QString::number(pMessageIndex), pInputMailbox, host, code}), host);
}

std::shared_ptr<Email> EmailClientController::UTMessage(qint32 messageNo, const QString &text)
{
    // The text is re-encoded as UTF-8 and tagged so. shared_from_this requires the controller to
    // be owned by a std::shared_ptr, as the registered factories create it.
    return std::make_shared<Email>(shared_from_this(), messageNo, text.toUtf8(), QByteArray("UTF-8"));
}
