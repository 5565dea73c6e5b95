#pragma once

#include "sources/clients/EmailClientController.h"

// What Outlook, Entourage and PowerMail share: every question but the message fetch goes to
// the running client through its count, mailbox-name and transfer scripts.
class ScriptedEmailClientController : public EmailClientController {
public:
    struct Scripts {
        QString (*NoOfMessages)(const QString &inputMailbox);
        QString (*MailboxNames)();
        QString (*TransferMessage)(const QString &fromMailbox, const QString &toMailbox, qint32 messageNo);
    };

    ScriptedEmailClientController(DefnParams *group, ActionStatusControl *statusControl, const Scripts &scripts);

    void ConnectServer() override;
    qint32 GetNoOfMessagesAvailable() override;
    QString GetListOfMailboxes() override;
    bool TransferMessage(qint32 messageNo, const QString &messageId, const QString &fromMailbox,
                         const QString &toMailbox) override;
    QString PerformSuccessProcessing(qint32 messageNo) override;
    QString PerformFailureProcessing(qint32 messageNo) override;
    void ResetServer() override;
    using EmailClientController::GetNextMessage;

private:
    Scripts pScripts;
};
