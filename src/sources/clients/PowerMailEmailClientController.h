#pragma once

#include "sources/clients/ScriptedEmailClientController.h"

// The messages of one mailbox of the running PowerMail, asked of the client message by message.
class PowerMailEmailClientController : public ScriptedEmailClientController {
public:
    PowerMailEmailClientController(DefnParams *group, ActionStatusControl *statusControl);

    QString GetClientName() override;
    std::shared_ptr<Email> GetNextMessage(QString &mailboxName, qint32 &messageNo) override;
    using EmailClientController::GetNextMessage;
};
