#pragma once

#include "definitions/IEmailController.h"
#include "errors/EmailControllerException.h"

#include <QByteArray>
#include <QString>
#include <functional>

class DefnParams;

// The common base of the desktop mail-client sources: the settings of the mail-source group
// they share, the message cursor they move (handed out from the highest number down) and the
// handling of client script replies.
class EmailClientController : public IEmailController {
public:
    EmailClientController(DefnParams *group, ActionStatusControl *statusControl);
    ~EmailClientController() override;
    EmailClientController(const EmailClientController &) = delete;
    EmailClientController &operator=(const EmailClientController &) = delete;

    void ConnectServer() override {}
    void DisconnectServer() override {}
    std::shared_ptr<Email> GetNextMessage(QString &mailboxName, qint32 &messageNo, qint32 sizeLimit) override;
    void Abort() {}
    void RemoveMessage(qint32) override {}
    void SetProgressControl(ActionStatusControl *control) override;
    QByteArray GetMessageBody(qint32) override { return {}; }
    std::shared_ptr<Email> GetNextMessageSummary(QString &mailboxName, qint32 &messageNo) override;
    qint32 GetNoOfMessagesAvailable() override { return -1; }
    QString GetListOfMailboxes() override { return {}; }
    bool TransferMessage(qint32, const QString &, const QString &, const QString &) override { return false; }
    qint32 GetStatus() override { return -1; }
    bool HasMoreEmail() override;
    QString GetAccessMode() override;
    QString PerformSuccessProcessing(qint32) override { return {}; }
    QString PerformFailureProcessing(qint32) override { return {}; }
    virtual QString GetClientName() { return {}; }
    QString GetInputMailboxName() override;
    void ResetServer() override {}
    QString GetHost() override { return {}; }
    QString GetAccount() override { return {}; }
    std::shared_ptr<Email> GetNextMessage(QString &, qint32 &) override { return nullptr; }
    QString CreateAttachmentHeaders(const QString &body, Dictionary<QString> &headers,
                                    const QString &headerBlock) override;

    static const QString kTransferTemplate;
    static const QString kConnectTemplate;

protected:
    // Client replies made UTF-8 text; bytes are read in the given encoding (empty: UTF-8).
    QString ImportData(const QString &text) const { return text; }
    QString ImportData(const QByteArray &bytes, const QByteArray &encoding) const;

    // The level-2 failure of an operation, with the client's error number as its code.
    static EmailControllerException UTFailure(qint32 code, const QString &messageTemplate, const QString &arguments,
                                              const QString &host);
    // Raises the operation's failure when the reply carries the error mark; returns the reply.
    static QString UTChecked(const QString &reply, const QString &messageTemplate, const QString &arguments,
                             const QString &host);
    // The count reply's leading number, after the mailbox-read failure check.
    qint32 UTCount(const QString &reply, const QString &host) const;
    // The mailbox-name reply without line ends and outer blanks, after the failure check.
    static QString UTMailboxNames(const QString &reply, const QString &clientText);
    // A transfer reply: true, or the transfer failure.
    static bool UTTransferred(const QString &reply, qint32 messageNo, const QString &fromMailbox,
                              const QString &toMailbox, const QString &host);
    // The success or failure action: "" for no target ("None" or empty), else the transfer and its line.
    static QString UTPerformAction(const QString &target, const std::function<void()> &transfer);
    // Raises the connect failure when the client or the input mailbox is not named.
    void UTCheckConnect() const;
    // Starts the countdown again at the newest message.
    void UTRestartCountdown() { pMessageIndex = pMessageCount + 1; }
    // Lowers the cursor and hands out its number and the input mailbox; false when no message is left.
    bool UTNextPosition(QString &mailboxName, qint32 &messageNo);
    // The failure of a message fetch that carries no usable error number.
    EmailControllerException UTUnknownReadFailure();
    // The failure of a message fetch with the client's error text after the mark.
    EmailControllerException UTReadFailure(const QString &reply, const QString &host) const;
    // A message of this source built from the client's text.
    std::shared_ptr<Email> UTMessage(qint32 messageNo, const QString &text);

    QString pClientName;
    QString pInputMailbox;
    QString pSuccessOutputMailbox;
    qint32 pMessageIndex = 0;
    qint32 pMessageCount = 0;
    QString pFailedOutputMailbox;
    ActionStatusControl *pProgressControl = nullptr;
    // Empty when the group names an encoding this system does not know.
    QByteArray pMailboxFileEncoding;
};
