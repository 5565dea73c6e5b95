/*
 * Reads Outlook messages one by one through its message script, while counting, mailbox listing
 * and moving are handed to the scripted base as three script functions. An error reply raises an
 * unknown read failure, and an empty reply ends the reading instead of becoming a message.
 */
#include "sources/clients/OutlookEmailClientController.h"

#include "sources/clients/MailClientScripts.h"

OutlookEmailClientController::OutlookEmailClientController(DefnParams *group, ActionStatusControl *statusControl)
    : ScriptedEmailClientController(group, statusControl,
                                    {&MailClientScripts::OutlookNoOfMessages, &MailClientScripts::OutlookMailboxNames,
                                     &MailClientScripts::OutlookTransferMessage})
{
}

QString OutlookEmailClientController::GetClientName()
{
    return QStringLiteral("Outlook");
}

std::shared_ptr<Email> OutlookEmailClientController::GetNextMessage(QString &mailboxName, qint32 &messageNo)
{
    if (!UTNextPosition(mailboxName, messageNo))
        return nullptr;
    const QString text = ImportData(MailClientScripts::OutlookMessage(pInputMailbox, pMessageIndex));
    if (MailClientScripts::IsErrorReply(text))
        throw UTUnknownReadFailure();
    return text.isEmpty() ? nullptr : UTMessage(pMessageIndex, text);
}
