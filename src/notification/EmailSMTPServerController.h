#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class ActionStatusControl;
class EmailControllerException;
class NotificationEmail;
class QTcpSocket;

// The program's SMTP client: plain TCP, no authentication. Greeting, EHLO (HELO where the server
// does not know it), and per message MAIL FROM, one RCPT TO per recipient, DATA and the text,
// RSET after a refused message, QUIT at the end.
// Every command waits for its reply from the fiber (or the main thread's event loop), with an
// idle time-out and a deadline for the whole reply, the user's cancel and the link watched; a
// reply is judged by its code alone.
// Failures are EmailControllerExceptions whose message names the operation, the host and the
// reason; a reply the server refused with keeps its code and words in the reason. After a 421
// the connection is closed: the server is closing it.
class EmailSMTPServerController : public QObject {
    Q_OBJECT
public:
    // Clears gCancelled. The control shows send progress and belongs to the caller (may be
    // null).
    explicit EmailSMTPServerController(ActionStatusControl *progressControl = nullptr, QObject *parent = nullptr);
    ~EmailSMTPServerController() override;
    EmailSMTPServerController(const EmailSMTPServerController &) = delete;
    EmailSMTPServerController &operator=(const EmailSMTPServerController &) = delete;

    // Connects to the host and port that SMTPHost and SMTPPort hold now, checks the greeting
    // and sends EHLO, or HELO when EHLO is refused. NoInternetException,
    // EmailControllerException or CancelException.
    virtual void ConnectServer(const QString &heloDomain);
    // Sends one message; returns when the server accepted its text.
    virtual void SendEmail(NotificationEmail &email);
    // Ends the session with QUIT when it is up and closes the connection; always back to idle.
    virtual void DisconnectServer();
    virtual qint32 GetStatus() const { return pServerStatus; }
    // Connected and the link still up: a failed message left the connection fit for the next.
    bool IsConnected() const;
    virtual void ResetServer() {}

    // The address inside "Name <addr>", or the trimmed text.
    static QString BareAddress(const QString &address);
    // The HELO domain of a From address: the text after its at sign, up to a second one.
    static QString HeloDomain(const QString &fromAddress);
    // The reply code a reply text starts with (after white space); 0 when it has none.
    static qint32 ReplyCode(const QByteArray &reply);
    // Whether the reply starts with a reply code as SMTP writes one: three digits, the first 1
    // to 5, then a blank, a hyphen or the end of the line.
    static bool HasReplyCode(const QByteArray &reply);
    // The reply's first digit is the one expected: any 2yz completes a command, any 3yz lets
    // the message text follow DATA (RFC 5321 4.2.1).
    static bool IsPositive(qint32 code, qint32 expectedClass);
    static constexpr qint32 kCompletion = 2;
    static constexpr qint32 kIntermediate = 3;
    // Whether the input holds a whole reply: its last line ("ddd " or "ddd" alone) has ended.
    static bool IsCompleteReply(const QByteArray &input);
    // The text on the wire after DATA: CR LF line ends, a leading "." doubled, then CR LF ".".
    static QByteArray DataText(const QString &source);
    // The keywords of the extensions an EHLO reply offers ("SMTPUTF8", "8BITMIME", ...), upper case.
    static QStringList Extensions(const QByteArray &ehloReply);
    // The text of a reply without its codes, on one line, bounded; for failure messages.
    static QString ReplyText(const QByteArray &reply);
    static QString InterpretSMTPError(qint32 code);
    static inline const QString kInvalidReply =
        QStringLiteral("an invalid response has been received from the SMTP server");
    // Why a command failed on this reply: the reason of its code, then the code and the server's
    // words in brackets; a reply without a code gives `malformed` and what the server said.
    static QString ReplyReason(const QByteArray &reply, const QString &malformed = kInvalidReply);
    static QString InterpretServerActionError(qint32 serverAction);

    QString Address;
    qint32 Port = 0;
    // Seconds a reply may stay quiet, counted from the last bytes that came or went; the whole
    // reply must also have come within them from the moment the command was written.
    qint32 ReplyTimeoutSeconds = 120;

private:
    void Event_Error();
    // Keeps the failure of the link for the waiting command to raise.
    void UTLinkFailed(QAbstractSocket::SocketError error);
    void Event_SendProgress(qint64 bytesWritten);
    void Event_DataAvailable();
    void UTWaitForServerResponse();
    // Something the wait for a reply acts on has happened.
    bool UTWaitHasNews(bool inThread) const;
    void UTExecuteCommand(const QByteArray &command, qint32 expectedClass, bool isMessageText = false);
    // Writes the command and waits for its reply; the reply's code.
    qint32 UTCommand(const QByteArray &command, bool isMessageText = false);
    // The envelope form of an address ("<addr>" goes around it); raises, before anything is
    // written, for an address the server cannot take.
    QByteArray UTEnvelopeAddress(const QString &address, bool utf8, const char *role);
    // The link has gone: back to idle and the failure raised.
    [[noreturn]] void UTLinkLost();
    // Resets the server after a refused command inside a message, so the next message starts clean.
    void UTAbandonTransaction();
    [[noreturn]] void UTRaise(qint32 reasonCode);
    // The reply just taken refused the command: raises its reason (ReplyReason).
    [[noreturn]] void UTRefused(const QString &malformed = kInvalidReply);
    // The reason text of a code that has one of its own.
    static std::optional<QString> KnownReason(qint32 code);
    [[noreturn]] void UTRaise(const QString &reason);
    EmailControllerException UTActionFailure(const QString &reason) const;

    QTcpSocket *pSocket = nullptr;
    qint32 pServerStatus = 0;
    std::unique_ptr<EmailControllerException> pServerException;
    qint32 pServerAction = 0;
    ActionStatusControl *pProgressControl = nullptr;
    QByteArray pInput;
    bool pServerDataAvailable = false;
    // The last command was refused by the server's reply or never written; the link itself is sound.
    bool pCommandRefused = false;
    qint64 pLastActivity = 0;
    qint64 pReplyDeadline = 0;
    qint64 pBytesToSend = 0;
    qint64 pBytesSent = 0;
    // What the server's EHLO reply offered; empty after HELO.
    QStringList pExtensions;
};
