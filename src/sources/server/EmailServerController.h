#pragma once

#include "definitions/IEmailController.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <memory>

class DefnParams;
class EmailRefusedException;
class IExtdServer;

// The message source of a POP3 or IMAP mailbox: one server session for its whole life, raw
// server texts turned into messages, progress shown on a status control, and the definition's
// success and failure settings carried out as deletions and moves on the server.
class EmailServerController : public IEmailController {
public:
    // serverType "POP3" or "IMAP" (any case); the group is the definition's mail-source group,
    // read at each use. The connection details reach the session once, here.
    EmailServerController(const QString &serverType, DefnParams *group, ActionStatusControl *statusControl);
    ~EmailServerController() override;
    EmailServerController(const EmailServerController &) = delete;
    EmailServerController &operator=(const EmailServerController &) = delete;

    // Makes the POP3 and IMAP sources of the mail-source groups.
    static void RegisterSources();

    void ConnectServer() override;
    void RemoveMessage(qint32 messageNo) override;
    // Whether a removed message leaves the server at once rather than at disconnect.
    bool RemovesAtOnce() const;
    void DisconnectServer() override;
    std::shared_ptr<Email> GetNextMessage(QString &mailboxName, qint32 &messageNo, qint32 sizeLimit) override;
    qint32 GetNoOfMessagesAvailable() override;
    QByteArray GetMessageBody(qint32 messageNo) override;
    std::shared_ptr<Email> GetNextMessageSummary(QString &mailboxName, qint32 &messageNo) override;
    bool TransferMessage(qint32 messageNo, const QString &messageId, const QString &fromMailbox,
                         const QString &toMailbox) override;
    qint32 GetStatus() override;
    void SetProgressControl(ActionStatusControl *control) override;
    bool HasMoreEmail() override;
    QString GetAccessMode() override;
    QString PerformSuccessProcessing(qint32 messageNo) override;
    bool HoldSuccessProcessing(qint32 messageNo) override;
    QList<HeldOutcome> SettleHeld(bool all) override;
    QList<HeldOutcome> TakeConfirmations() override;
    QString PerformFailureProcessing(qint32 messageNo) override;
    QString GetInputMailboxName() override;
    QString GetHost() override;
    QString GetAccount() override;
    std::shared_ptr<Email> GetNextMessage(QString &mailboxName, qint32 &messageNo) override;
    QString GetListOfMailboxes() override;
    void ResetServer() override;
    QString CreateAttachmentHeaders(const QString &body, Dictionary<QString> &headers,
                                    const QString &headerBlock) override;
    QStringList GetMessagesLeftNotes() override;
    QString GetMessagesAwaitingRemovalNote() override;
    QStringList TakeAlerts() override;
    void SetReadOnly(bool readOnly) override;

    void MoveMessage(const QString &mailboxName, qint32 messageNo);
    void DropConnection();
    // Forgets the session's table after a lost link, so that the next connect starts afresh.
    void ResetConnection();

private:
    enum class Fetch { Whole, Summary, Limited };

    std::shared_ptr<Email> UTFetch(Fetch form, QString &mailboxName, qint32 &messageNo, qint32 sizeLimit);
    std::shared_ptr<Email> UTImportData(qint32 messageNo, QByteArray text);
    void UTShowProgress(const QString &prefix, qint32 readingPosition, qint32 count);
    void UTShow(const QString &text);
    QString UTValue(const QString &key) const;
    bool UTIsPOP3() const;
    bool UTIsIMAP() const;
    // Throws the message of a password the secret store could not give: no login goes without it.
    void UTRefuseLoginWithoutPassword() const;
    QString UTMoveOnOutcome(const QString &mailboxKey, qint32 messageNo);
    // POP3: the success action deletes the message.
    bool UTDeletesOnSuccess() const;
    // The mailbox named by the setting; empty for none.
    QString UTOutcomeMailbox(const QString &mailboxKey) const;
    // A refused move as the report words it.
    EmailRefusedException UTRefusedMove(const QString &mailbox, const EmailRefusedException &refused);

    // A status control may close before the source is dropped.
    QPointer<ActionStatusControl> pProgressControl;
    // The name the messages' bytes are decoded with; empty reads them as UTF-8.
    QByteArray pMailboxFileEncoding;
    DefnParams *pEmailParams = nullptr;
    std::unique_ptr<IExtdServer> pServerSocket;
    QString pServerType;
    // The message of the definition's password the secret store could not give; empty when none.
    QString pUnreadablePassword;
};
