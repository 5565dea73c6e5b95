#pragma once

#include "sources/clients/ScriptedEmailClientController.h"

// The messages of one mailbox of the running Entourage, asked of the client message by message.
class EntourageEmailClientController : public ScriptedEmailClientController {
public:
    EntourageEmailClientController(DefnParams *group, ActionStatusControl *statusControl);

    QString GetClientName() override;
    std::shared_ptr<Email> GetNextMessage(QString &mailboxName, qint32 &messageNo) override;
    using EmailClientController::GetNextMessage;

    // The source of message messageNo of the folder, or the error mark alone when the event
    // could not be sent.
    virtual QString SendAppleEvent(const QString &mailboxName, qint32 messageNo);
};
