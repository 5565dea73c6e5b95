/*
 * Reads the messages of an Entourage mailbox one at a time. Each message position is fetched with
 * an Apple event. Counting, listing mailboxes and moving messages go through the three script
 * functions handed to the scripted base. GetNextMessage advances with UTNextPosition and sends the
 * event for the controller's own pInputMailbox and pMessageIndex. A reply starting with the error
 * mark becomes a read failure, and an empty reply ends the reading.
 */
#include "sources/clients/EntourageEmailClientController.h"

#include "sources/clients/EntourageAppleEvent.h"
#include "sources/clients/MailClientScripts.h"

EntourageEmailClientController::EntourageEmailClientController(DefnParams *group, ActionStatusControl *statusControl)
    : ScriptedEmailClientController(group, statusControl,
                                    {&MailClientScripts::EntourageNoOfMessages, &MailClientScripts::EntourageMailboxNames,
                                     &MailClientScripts::EntourageTransferMessage})
{
}

QString EntourageEmailClientController::GetClientName()
{
    return QStringLiteral("Entourage");
}

std::shared_ptr<Email> EntourageEmailClientController::GetNextMessage(QString &mailboxName, qint32 &messageNo)
{
    if (!UTNextPosition(mailboxName, messageNo))
        return nullptr;
    const QString reply = SendAppleEvent(pInputMailbox, pMessageIndex);
    if (MailClientScripts::IsErrorReply(reply))
        throw UTUnknownReadFailure();
    return reply.isEmpty() ? nullptr : UTMessage(pMessageIndex, reply);
}

QString EntourageEmailClientController::SendAppleEvent(const QString &mailboxName, qint32 messageNo)
{
    EntourageAppleEvent event;
    event.FolderName = mailboxName;
    event.MessagePosition = messageNo;
    const EntourageAppleEvent::Reply reply = event.Send();
    if (!reply.Sent)
        return QString(MailClientScripts::kErrorMark);
    // The reply's text is taken in the encoding the definition names, unless it is known.
    return ImportData(reply.Text, reply.Encoding.isEmpty() ? pMailboxFileEncoding : reply.Encoding);
}
