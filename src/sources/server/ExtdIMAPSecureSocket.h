#pragma once

#include "sources/server/IExtdServer.h"
#include "sources/server/IMAPSecureSocket.h"

#include <QList>

// The IMAP session of a message source: checks and selects the input mailbox, hands messages
// out from the newest down (never one already flagged deleted), caches sizes for the
// size-limited fetch, and removes or moves messages. Where the server offers MOVE or UIDPLUS a
// message leaves the mailbox at once, by its UID, so that a run cut off later cannot hand it out
// again; otherwise it is flagged and the mailbox expunged once at disconnect. The numbers handed
// out stay the sequence numbers of the selection, whatever has been expunged since.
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
    // The table position of a number handed out; 0 when it is not (or no longer) there.
    qsizetype UTPositionOf(qint32 messageNo) const;
    // The number's sequence number now, after the expunges since the selection.
    qint32 UTCurrentNo(qint32 messageNo) const;
    // Removed from the mailbox already in this session: nothing is left to remove or move.
    bool UTGone(qint32 messageNo) const;
    void UTNoteExpunged(const QList<qint64> &sequenceNos);
    // Marks the position removed in both tables.
    void UTMarkRemoved(qsizetype position);

    QList<qint32> pMessageNos{0};
    qint32 pMessageIndex = 0;
    qint32 pMessageOrigCount = 0;
    QString pMailboxList;
    QList<qint32> pMessageSizes{0};
    QString pMailboxName;
    bool pDeleted = false;
    // Parallel to pMessageNos: each message's UID (0 unknown) and its sequence number now (0 once
    // expunged).
    QList<qint64> pMessageUids{0};
    QList<qint32> pCurrentNos{0};
    qint32 pExpungedCount = 0;
};
