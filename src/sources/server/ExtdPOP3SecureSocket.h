#pragma once

#include "sources/server/IExtdServer.h"
#include "sources/server/POP3SecureSocket.h"

#include <QList>

// The blocking POP3 session: each operation sends one command and waits for the client's event
// that ends it. Keeps the LIST of the connect and hands messages out from the last listed down.
class ExtdPOP3SecureSocket : public POP3SecureSocket, public IExtdServer {
    Q_OBJECT
public:
    explicit ExtdPOP3SecureSocket(qint32 timeout, QObject *parent = nullptr);

    void DisconnectServer() override;
    QByteArray GetNextMessage(qint32 &messageNo) override;
    void RemoveMessage(qint32 messageNo) override;
    qint32 GetStatus() override { return pServerStatus; }
    // The text after the header's empty line, line ends made kEndOfLine, trimmed.
    QByteArray GetMessageBody(qint32 messageNo) override;
    QByteArray GetNextMessageSummary(qint32 &messageNo) override;
    qint32 GetNoOfMessagesAvailable() override { return pMessageNos.at(0); }
    QString GetListOfMailboxes() override { return QString(); }
    bool HasMoreEmail() override { return pMessageIndex > 1; }
    QByteArray GetNextMessage(qint32 &messageNo, qint32 sizeLimit) override;
    void SetSocketDetails(const QString &sslSwitch, const QString &host, const QString &account,
                          const QString &password) override;
    void ResetServer() override { pMessageIndex = pMessageOrigCount + 1; }
    void DropConnection() override;
    void ResetConnection() override;
    void ConnectServer(const QString &mailboxName) override;
    bool IsConnected() override { return pServerStatus == 2; }
    void MoveMessage(const QString &, qint32) override {}
    qint32 GetMessageIndex() override { return pMessageIndex; }
    void ConnectServer() override;

    // Deletions take effect only at QUIT, so a session cut off loses them all: after this many the
    // session ends with QUIT and a new one carries on, and a cut-off run leaves fewer behind.
    static constexpr qint32 kDeletionsPerSession = 25;

    // The entries of a LIST reply: lines of digits, one white-space character and digits.
    // Both lists start with the element 0; a message number of 0 adds nothing.
    static void ReadMessageList(const QByteArray &listReply, QList<qint32> &messageNos, QList<qint32> &sizes);
    // The reason words of a client error code.
    QString UTInterpretConnectionError(qint32 code) const;
    static QString UTInterpretServerActionError(qint32 serverAction);

protected:
    void Event_ServerError(qint32 code, const QByteArray &replyText, qint32 messageNo) override;
    void Event_ServerAvailable() override;
    void Event_MessageReceived(qint32 messageNo, const QByteArray &rawSource) override;
    void Event_LoginSuccessful() override;
    void Event_Disconnected() override;
    void Event_MessageDeleted(qint32 messageNo) override;
    void Event_ListReceived(const QByteArray &replyText) override;
    void Event_TopLinesRetrieved(qint32 messageNo, const QByteArray &rawSource) override;
    void Event_MessageCount(qint32 count) override;

private:
    qint32 UTGetNextMessageNoToRead();
    bool UTTakeNextMessageNo(qint32 &messageNo);
    void UTWaitForCommandCompletion(qint32 timeoutSeconds);
    // Something the wait for a command's completion acts on has happened.
    bool UTWaitHasNews(bool inThread) const;
    void UTResetConnectionStatus();
    void UTRaiseIfLinkLost();
    [[noreturn]] void UTRaiseLinkLost();
    QByteArray UTFetch(qint32 messageNo, bool whole, qint32 timeoutSeconds);
    void UTOpenSession();
    void UTRenewSession();

    qint32 pServerStatus = 0;
    qint32 pServerAction = 0;
    QByteArray pMessage;
    bool pMessageArrived = false;
    QByteArray pMessageList;
    QString pServerError;
    QList<qint32> pMessageNos{0};
    qint32 pMessageIndex = 0;
    qint32 pMessageOrigCount = 0;
    QList<qint32> pMessageSizes{0};
    qint32 pTimeout = 0;
    qint32 pDeletionsThisSession = 0;
    // QUIT ended the session for its deletions; the next fetch opens a new one.
    bool pRenewPending = false;
    // The connection closed while logged in, outside QUIT: the next operation raises instead of
    // reading it as an empty mailbox.
    bool pLinkLost = false;
};
