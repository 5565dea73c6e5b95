/*
 * Drives OSX Mail entirely through its scripts. Connecting closes the client's windows and takes
 * the message count from the client. Each message is fetched by its index, and the success and
 * failure actions move that message to the configured mailbox. Failures are reported under the
 * kHost text.
 */
#include "sources/clients/OSXMailEmailClientController.h"

#include "sources/clients/MailClientScripts.h"

const QString OSXMailEmailClientController::kHost = QStringLiteral("OSXMail");

void OSXMailEmailClientController::ConnectServer()
{
    UTCheckConnect();
    OpenInputMailbox();
}

void OSXMailEmailClientController::OpenInputMailbox()
{
    MailClientScripts::OSXMailCloseWindows();
    // The count is asked of the client at every open, so pMessageCount follows the client's
    // numbering at that time.
    pMessageCount = GetNoOfMessagesAvailable();
    UTRestartCountdown();
}

qint32 OSXMailEmailClientController::GetNoOfMessagesAvailable()
{
    return UTCount(MailClientScripts::OSXMailNoOfMessages(pInputMailbox), kHost);
}

QString OSXMailEmailClientController::GetListOfMailboxes()
{
    return UTMailboxNames(ImportData(MailClientScripts::OSXMailMailboxNames()), kHost);
}

bool OSXMailEmailClientController::TransferMessage(qint32 messageNo, const QString &fromMailbox,
                                                   const QString &toMailbox)
{
    return UTTransferred(ImportData(MailClientScripts::OSXMailTransferMessage(fromMailbox, toMailbox, messageNo)),
                         messageNo, fromMailbox, toMailbox, kHost);
}

// Both actions apply to the message handed out last, whatever number they are given.
QString OSXMailEmailClientController::PerformSuccessProcessing(qint32)
{
    return UTPerformAction(pSuccessOutputMailbox,
                           [this] { TransferMessage(pMessageIndex, pInputMailbox, pSuccessOutputMailbox); });
}

QString OSXMailEmailClientController::PerformFailureProcessing(qint32)
{
    return UTPerformAction(pFailedOutputMailbox,
                           [this] { TransferMessage(pMessageIndex, pInputMailbox, pFailedOutputMailbox); });
}

QString OSXMailEmailClientController::GetClientName()
{
    return QStringLiteral("OSX Mail");
}

void OSXMailEmailClientController::ResetServer()
{
    UTRestartCountdown();
}

std::shared_ptr<Email> OSXMailEmailClientController::GetNextMessage(QString &mailboxName, qint32 &messageNo)
{
    if (!UTNextPosition(mailboxName, messageNo))
        return nullptr;
    // The script is asked for pMessageIndex, as set by UTNextPosition, and its reply passes
    // through ImportData before the error test.
    const QString text = ImportData(MailClientScripts::OSXMailMessage(pInputMailbox, pMessageIndex));
    // A message the client fails to give is reported, not taken for the end of the mailbox:
    // that would silently leave every older message unread.
    if (MailClientScripts::IsErrorReply(text))
        throw UTReadFailure(text, kHost);
    return UTMessage(pMessageIndex, text);
}
