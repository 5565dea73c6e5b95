/*
 * Answers the mail-source questions of a scripted client by calling the count, mailbox-name and
 * transfer functions held in pScripts, passing each result through the base class's UT helpers
 * together with the client's name. Connecting checks the link, stores the message count and
 * restarts the countdown, while ResetServer only restarts the countdown. Success and failure
 * processing both transfer the message at pMessageIndex out of the input mailbox, into the success
 * or the failed output mailbox.
 */
#include "sources/clients/ScriptedEmailClientController.h"

// The Scripts struct is copied, so the controller keeps its own set of the three function
// pointers.
ScriptedEmailClientController::ScriptedEmailClientController(DefnParams *group, ActionStatusControl *statusControl,
                                                             const Scripts &scripts)
    : EmailClientController(group, statusControl), pScripts(scripts)
{
}

void ScriptedEmailClientController::ConnectServer()
{
    UTCheckConnect();
    // A failed count leaves the cursor as it was.
    pMessageCount = GetNoOfMessagesAvailable();
    UTRestartCountdown();
}

qint32 ScriptedEmailClientController::GetNoOfMessagesAvailable()
{
    return UTCount(pScripts.NoOfMessages(pInputMailbox), GetClientName());
}

QString ScriptedEmailClientController::GetListOfMailboxes()
{
    return UTMailboxNames(ImportData(pScripts.MailboxNames()), GetClientName());
}

// The second parameter is unused: the transfer script gets only the two mailboxes and the message
// number.
bool ScriptedEmailClientController::TransferMessage(qint32 messageNo, const QString &, const QString &fromMailbox,
                                                    const QString &toMailbox)
{
    return UTTransferred(ImportData(pScripts.TransferMessage(fromMailbox, toMailbox, messageNo)), messageNo,
                         fromMailbox, toMailbox, GetClientName());
}

// Both actions apply to the message handed out last, whatever number they are given.
QString ScriptedEmailClientController::PerformSuccessProcessing(qint32)
{
    // The lambda drops TransferMessage's result, and UTPerformAction gets the output mailbox
    // beside it.
    return UTPerformAction(pSuccessOutputMailbox,
                           [this] { TransferMessage(pMessageIndex, {}, pInputMailbox, pSuccessOutputMailbox); });
}

QString ScriptedEmailClientController::PerformFailureProcessing(qint32)
{
    return UTPerformAction(pFailedOutputMailbox,
                           [this] { TransferMessage(pMessageIndex, {}, pInputMailbox, pFailedOutputMailbox); });
}

void ScriptedEmailClientController::ResetServer()
{
    UTRestartCountdown();
}
