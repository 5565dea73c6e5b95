#pragma once

#include "sources/clients/EmailClientController.h"

// The messages of one mailbox of the running OSX Mail, asked of the client message by message.
class OSXMailEmailClientController : public EmailClientController {
public:
    using EmailClientController::EmailClientController;

    void ConnectServer() override;
    qint32 GetNoOfMessagesAvailable() override;
    QString GetListOfMailboxes() override;
    QString PerformSuccessProcessing(qint32 messageNo) override;
    QString PerformFailureProcessing(qint32 messageNo) override;
    QString GetClientName() override;
    void ResetServer() override;
    std::shared_ptr<Email> GetNextMessage(QString &mailboxName, qint32 &messageNo) override;
    using EmailClientController::GetNextMessage;
    // The interface's four-argument transfer stays the base's (false, nothing moved); the
    // actions use this one.
    using EmailClientController::TransferMessage;
    virtual bool TransferMessage(qint32 messageNo, const QString &fromMailbox, const QString &toMailbox);
    virtual void OpenInputMailbox();

    // The host text of this source's failures.
    static const QString kHost;
};
