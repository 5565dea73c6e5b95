#pragma once

#include "sources/server/POP3ReplyReader.h"
#include "sources/server/ReplyDeadline.h"
#include "sources/server/ServerSocketError.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <deque>

class QSslSocket;

// A POP3 client over a plain or TLS connection that reports each reply through its Event_
// handlers, which subclasses override. Events come while the client is polled or while the
// event loop runs. The server's certificate and name are always verified.
class POP3SecureSocket : public QObject {
    Q_OBJECT
public:
    // Socket error codes beside the server's replies.
    using enum ServerSocketError::ErrorCode;
    // Which command a negative reply answers.
    enum CommandCode : qint32 { kOtherCommand = 0, kPassCommand = 1, kUserCommand = 2, kDeleCommand = 3,
                                kListCommand = 4, kTopCommand = 5, kRetrCommand = 6 };

    explicit POP3SecureSocket(QObject *parent = nullptr);
    ~POP3SecureSocket() override;
    POP3SecureSocket(const POP3SecureSocket &) = delete;
    POP3SecureSocket &operator=(const POP3SecureSocket &) = delete;

    // Opens the connection, reads the greeting and logs in with USER and PASS.
    void Connect();
    void ListMessages();
    void RetrieveMessage(qint32 messageNo);
    void RetrieveLines(qint32 messageNo, qint32 lines);
    void DeleteMessage(qint32 messageNo);
    // CAPA (RFC 2449); a server without it answers through Event_CapabilitiesReceived as well.
    void ListCapabilities();
    // UIDL without a number: the unique id of every message (RFC 1939, optional).
    void ListUniqueIds();
    // LIST with a number: the scan listing of that one message, in its status line.
    void ListMessage(qint32 messageNo);
    // QUIT: the server applies the deletions, then the connection closes.
    void DisconnectFromServer();
    // Closes the connection at once without QUIT, so no deletion takes effect.
    void Abort();
    // Handles the input that has arrived and raises the events it leads to.
    void Poll();
    // Commands sent whose replies have not all come; replies are matched to them in order.
    qsizetype CommandsInFlight() const { return qsizetype(pPending.size()); }
    // The replies taken so far, over every link of the session's life (a number is never used
    // twice); during an event, the number of the reply it tells of.
    quint64 RepliesTaken() const { return pRepliesTaken; }
    // Connected (and encrypted when secure), and not closed since: a command can go.
    bool LinkOpen() const;

    qint32 LastErrorCode() const { return pLastErrorCode; }
    // The socket's own words for its last failure (never holds the password).
    QString LastErrorDetail() const { return pLastErrorDetail; }
    QSslSocket *Socket() const { return pSocket; }

    bool Secure = false;
    qint32 Port = 110;
    QString Address;
    QString username;
    QString password;

protected:
    // A negative reply (code: the command, CommandCode) or a socket failure (code: ErrorCode,
    // empty reply text).
    virtual void Event_ServerError(qint32 /*code*/, const QByteArray & /*replyText*/, qint32 /*messageNo*/) {}
    virtual void Event_ServerAvailable() {}
    virtual void Event_MessageReceived(qint32 /*messageNo*/, const QByteArray & /*rawSource*/) {}
    virtual void Event_LoginSuccessful() {}
    virtual void Event_Disconnected() {}
    virtual void Event_MessageDeleted(qint32 /*messageNo*/) {}
    // QUIT was answered +OK: the server has applied the session's deletions.
    virtual void Event_QuitAccepted() {}
    virtual void Event_ListReceived(const QByteArray & /*replyText*/) {}
    // The reply to ListMessage, whatever it is, read in that command's place among the replies.
    virtual void Event_MessageListed(qint32 /*messageNo*/, const QByteArray & /*statusLine*/) {}
    virtual void Event_TopLinesRetrieved(qint32 /*messageNo*/, const QByteArray & /*rawSource*/) {}
    virtual void Event_MessageCount(qint32 /*count*/) {}
    // The capability lines, or nothing when the server refused CAPA.
    virtual void Event_CapabilitiesReceived(const QByteArray & /*lines*/) {}
    // The "number id" lines; listed false when the server refused UIDL.
    virtual void Event_UniqueIdsReceived(bool /*listed*/, const QByteArray & /*lines*/) {}
    // Once logged in, the server sent a line that is no status line where one was due, or while
    // no reply was due anything but "-ERR" (line: the first line of it). Its replies can no longer
    // be matched to the commands: the connection is already closed, without QUIT, so the server
    // deletes nothing, and no later reply was read.
    virtual void Event_OutOfStep(const QByteArray & /*line*/) {}
    // Whether the computer has a network; loopback hosts always count as reachable.
    virtual bool NetworkIsConnected() const;
    // The time of the reply waited for: started by the wait, fed with every byte that comes.
    ReplyDeadline &Deadline() { return pDeadline; }
    // The line (its first line) answers no command: the connection is closed at once, without
    // QUIT, and Event_OutOfStep tells it.
    void FallOutOfStep(const QByteArray &line);

private:
    enum class Pending { None, Greeting, User, Pass, List, ListOne, Retr, Top, Dele, Quit, Capa, Uidl };
    struct Command {
        Pending what;
        qint32 messageNo;
    };

    void Send(Pending command, qint32 messageNo, const QByteArray &line);
    void HandleReply(const POP3Reply &reply);
    void HandleSocketError();
    void HandleDisconnected();
    void LinkBroke();
    void Fail(qint32 code, const QString &detail);

    QSslSocket *pSocket = nullptr;
    POP3ReplyReader pReader;
    // Oldest first: a server that pipelines answers in the order the commands went.
    std::deque<Command> pPending;
    quint64 pRepliesTaken = 0;
    qint32 pLastErrorCode = 0;
    QString pLastErrorDetail;
    QStringList pSslErrors;
    ReplyDeadline pDeadline;
    bool pDisconnectReported = true;
    bool pInPoll = false;
    // From the accepted PASS to the accepted QUIT: every line is a reply to a command, and one
    // that is not a status line puts the session out of step.
    bool pLoggedIn = false;
    // A plain connection is unbuffered; a read after readyRead finds a link the server closed,
    // which the socket's own state then does not show.
    bool pProbeRead = false;
    bool pLinkClosed = false;
};
