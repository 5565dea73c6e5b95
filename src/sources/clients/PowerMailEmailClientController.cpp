/*
 * Reads PowerMail messages one by one through its message script, while counting, mailbox listing
 * and moving are handed to the scripted base. An empty reply, or the one error code checked below,
 * ends the reading; any other error reply is reported with its text.
 */
#include "sources/clients/PowerMailEmailClientController.h"

#include "sources/clients/MailClientScripts.h"

PowerMailEmailClientController::PowerMailEmailClientController(DefnParams *group, ActionStatusControl *statusControl)
    : ScriptedEmailClientController(group, statusControl,
                                    {&MailClientScripts::PowerMailNoOfMessages, &MailClientScripts::PowerMailMailboxNames,
                                     &MailClientScripts::PowerMailTransferMessage})
{
}

QString PowerMailEmailClientController::GetClientName()
{
    return QStringLiteral("PowerMail");
}

std::shared_ptr<Email> PowerMailEmailClientController::GetNextMessage(QString &mailboxName, qint32 &messageNo)
{
    if (!UTNextPosition(mailboxName, messageNo))
        return nullptr;
    const QString text = ImportData(MailClientScripts::PowerMailMessage(pInputMailbox, pMessageIndex));
    if (MailClientScripts::IsErrorReply(text)) {
        // -1728 alone: no message has that number (one moved away since the count).
        if (text.mid(1) == QLatin1String("-1728"))
            return nullptr;
        // The read failure carries the client's reply and is reported under the client's name.
        throw UTReadFailure(text, GetClientName());
    }
    return text.isEmpty() ? nullptr : UTMessage(pMessageIndex, text);
}
