#pragma once

#include "sources/server/IExtdServer.h"
#include "sources/server/IMAPSecureSocket.h"

#include <QList>

// The IMAP session of a message source: checks and selects the input mailbox, hands messages
// out from the newest down, caches sizes for the size-limited fetch, and flags removed or moved
// messages deleted, expunging them once at disconnect so sequence numbers stay valid meanwhile.
class ExtdIMAPSecureSocket : public IMAPSecureSocket, public IExtdServer {
    Q_OBJECT
public:
    explicit ExtdIMAPSecureSocket(qint32 timeout, QObject *parent = nullptr);

    void DisconnectServer() override;
    void ConnectServer() override;
    void ConnectServer(const QString &mailboxName) override;
    QByteArray GetNextMessage(qint32 &messageNo) override;
    void RemoveMessage(qint32 messageNo) override;
    QByteArray GetMessageBody(qint32 messageNo) override;
    QByteArray GetNextMessageSummary(qint32 &messageNo) override;
    qint32 GetNoOfMessagesAvailable() override { return pMessageNos.at(0); }
    bool HasMoreEmail() override { return pMessageIndex > 1; }
    QByteArray GetNextMessage(qint32 &messageNo, qint32 sizeLimit) override;
    void ResetServer() override { pMessageIndex = pMessageOrigCount + 1; }
    void DropConnection() override;
    void ResetConnection() override;
    QString GetListOfMailboxes() override { return pMailboxList; }
    bool IsConnected() override { return GetStatus() == 2; }
    void MoveMessage(const QString &mailboxName, qint32 messageNo) override;
    qint32 GetMessageIndex() override { return pMessageIndex; }

    qint32 GetStatus() override { return IMAPSecureSocket::GetStatus(); }
    void SetSocketDetails(const QString &sslSwitch, const QString &host, const QString &account,
                          const QString &password) override
    {
        IMAPSecureSocket::SetSocketDetails(sslSwitch, host, account, password);
    }

private:
    qint32 UTGetNextMessageNoToRead();
    bool UTMailboxListContainsName(const QString &name);
    // The next message number into messageNo; false when none is left or not logged in.
    bool UTTakeNextMessageNo(qint32 &messageNo);
    void UTFlagDeleted(qint32 messageNo);

    QList<qint32> pMessageNos{0};
    qint32 pMessageIndex = 0;
    qint32 pMessageOrigCount = 0;
    QString pMailboxList;
    QList<qint32> pMessageSizes{0};
    QString pMailboxName;
    bool pDeleted = false;
};
