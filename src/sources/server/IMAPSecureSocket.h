#pragma once

#include "platform/Thread.h"
#include "sources/server/IMAPResponseParser.h"
#include "sources/server/ReplyDeadline.h"
#include "sources/server/ServerSocketError.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QSslSocket;
class EmailControllerException;

// The program's own IMAP4 client over a plain or TLS connection. Every operation sends one
// tagged command and returns once its tagged completion has arrived, or raises (server
// refusal, time-out, lost link, socket error, user cancel). The caller's thread waits for the
// socket in 10 ms steps: a fiber parks, the main thread runs the event loop.
class IMAPSecureSocket : public QObject {
    Q_OBJECT
public:
    // Socket failures in the codes the messages are worded by.
    using enum ServerSocketError::ErrorCode;

    // Reads the responses received so far for the command with the given tag; true once its
    // completion has been found and consumed.
    using CommandHandler = std::function<bool(const QString &tag)>;

    explicit IMAPSecureSocket(qint32 timeout, QObject *parent = nullptr);
    ~IMAPSecureSocket() override;
    IMAPSecureSocket(const IMAPSecureSocket &) = delete;
    IMAPSecureSocket &operator=(const IMAPSecureSocket &) = delete;

    // Closes the connection without sending anything; the logout goes before it.
    virtual void DisconnectServer();
    virtual qint32 GetStatus();
    // Connects, checks the greeting and logs in.
    virtual void ConnectServer();
    // Mailbox names separated by ",", in the server's order.
    virtual QString CommandListMailboxes();
    // CLOSE: leaves the selected mailbox and expunges every message flagged deleted in it. A run
    // never sends it: it would also expunge the messages another client flagged and means to keep
    // until its own expunge. A session leaves with UNSELECT or LOGOUT, which expunge nothing.
    virtual void CommandCloseMailbox();
    // The number of messages in the mailbox.
    virtual qint32 CommandSelectMailbox(const QString &name);
    // As the selection, read-only (EXAMINE): nothing in the mailbox can change, and leaving it
    // expunges nothing.
    qint32 CommandExamineMailbox(const QString &name);
    // Leaves the selected mailbox without expunging it (RFC 3691); only where announced.
    void CommandUnselectMailbox();
    // SSL is on when sslSwitch is "True" in any case; the port comes from the preferences.
    virtual void SetSocketDetails(const QString &sslSwitch, const QString &host, const QString &account,
                                  const QString &password);
    virtual qint32 GetAction();
    virtual bool ResponseListHandler(const QString &tag);
    virtual bool ResponseSelectHandler(const QString &tag);
    virtual void CommandExpungeMessages();
    virtual bool ResponseDefaultHandler(const QString &tag);
    // Fetched texts are the server's bytes as sent, line ends included.
    virtual QByteArray CommandFetchMessage(qint32 messageNo);
    virtual QByteArray CommandFetchMessageHeaders(qint32 messageNo);
    virtual QByteArray CommandFetchMessageBody(qint32 messageNo);
    virtual qint32 CommandFetchMessageSize(qint32 messageNo);
    virtual bool ResponseFetchHandler(const QString &tag);
    virtual bool ResponseMessageSizeHandler(const QString &tag);
    virtual void CommandDeleteMessage(qint32 messageNo);
    virtual void CommandLogout();
    virtual void CommandMoveMessage(const QString &mailboxName, qint32 messageNo);

    // One message of the selected mailbox as the listing after selection finds it.
    struct MessageState {
        qint64 uid = 0;
        bool deleted = false;
        qint32 size = 0; // 0: not told
        bool marked = false; // carries the keyword asked about
    };
    // UID, \Deleted flag and size of every message, indexed by sequence number (element 0 unused),
    // and whether each carries the keyword (none asked about when empty).
    virtual QList<MessageState> CommandFetchMessageStates(qint32 count, QByteArrayView keyword = {});
    // The UID forms, each for a set of UIDs in one command; UID EXPUNGE returns the sequence
    // numbers the server reported expunged, in its order. A move or copy notes what the server
    // named as copied (LastCopyNamed).
    virtual void CommandUidMoveMessage(const QString &mailboxName, const QList<qint64> &uids);
    virtual void CommandUidCopyMessage(const QString &mailboxName, const QList<qint64> &uids);
    // Flags the messages deleted, and with the keyword where one is given.
    virtual void CommandUidDeleteMessage(const QList<qint64> &uids, QByteArrayView keyword = {});
    virtual QList<qint64> CommandUidExpungeMessage(const QList<qint64> &uids);
    // Which of these UIDs the mailbox still holds (UID SEARCH UID).
    virtual QList<qint64> CommandUidSearch(const QList<qint64> &uids);
    // One answer of a UID FETCH, in the order the server sent it: the UID, the sequence number the
    // server gave it and the item's value as sent. Left holds no value: the answer came
    // after the byte bound.
    struct FetchAnswer {
        qint64 uid = 0;
        qint64 number = 0;
        QByteArray data;
        bool left = false;
        // The second item's value, where one was asked for and the answer held it.
        std::optional<QByteArray> second;
    };
    // One UID FETCH of an item for several messages (BODY.PEEK, so nothing changes in the
    // mailbox): every answer the server gave, also for UIDs not asked for or given twice; a
    // message the server no longer has is missing. Once the answers received pass byteBound
    // bytes (0: no bound) only the first UID's value is kept.
    // item may name two items (the second answered as secondResponseItem).
    virtual QList<FetchAnswer> CommandUidFetch(const QList<qint64> &uids, const QByteArray &item,
                                               const QByteArray &responseItem, qint64 byteBound = 0,
                                               const QByteArray &secondResponseItem = QByteArray());
    // The UIDs of every message flagged deleted now, whoever flagged it.
    virtual QList<qint64> CommandUidSearchDeleted();
    // The UIDs of every message flagged deleted that lacks the keyword.
    QList<qint64> CommandUidSearchDeletedWithout(QByteArrayView keyword);
    // Whether the selected mailbox keeps the keyword on its messages (PERMANENTFLAGS lists it or
    // admits new ones).
    bool KeepsKeyword(QByteArrayView keyword) const;
    // The texts of the [ALERT] responses since the last call (RFC 3501 7.1: the user must see them).
    QStringList TakeAlerts() { return std::exchange(pAlerts, {}); }
    // A UID set as a command names it: the UIDs in their order, separated by commas.
    static QByteArray UidSet(const QList<qint64> &uids);
    // Whether the server announced the capability (in its greeting or its login reply).
    bool HasCapability(QByteArrayView name) const;
    // Whether the last refusal (NO) carried the response code, as "EXPUNGEISSUED" (RFC 5530).
    bool LastRefusalCarried(QByteArrayView code) const;
    // Whether what the last UID MOVE or UID COPY named as copied (COPYUID, RFC 4315, on its tagged
    // answer or an untagged OK before it) decides what it copied: each COPYUID well formed and
    // naming only UIDs the command named; or none at all, into a mailbox the server named a copy
    // into before on this connection, which then copied nothing. And whether it named the UID.
    bool LastCopyNamesDecide() const { return pCopyNamed; }
    bool LastCopyNamed(qint64 uid) const;

    // The server address as set by SetSocketDetails.
    QString GetAddress() const { return pAddress; }
    qint32 GetPort() const { return pPort; }
    bool IsSecure() const { return pSecure; }
    QSslSocket *Socket() const { return pSocket; }
    bool IsSocketConnected() const;

protected:
    void Event_DataAvailable();
    void Event_Error();
    // Whether the computer has a network; loopback hosts always count as reachable.
    virtual bool NetworkIsConnected() const;

    // The next tag: the connection's letter and a number of at least four digits.
    QString UTFormatTag();
    // Sends the command (segments split at literals, each literal waiting for the server's go
    // ahead) and waits until the handler reports the completion.
    void UTExecuteCommand(const QList<QByteArray> &command, const QString &tag, const CommandHandler &handler);
    // Waits until data arrives; raises on a stored socket error, a passed deadline, a lost link
    // or a user cancel.
    void UTWaitForServerResponse();
    // True for the tagged OK of the command; raises for its NO, BAD or any other status.
    bool UTCheckForCommandResponse(const QString &tag, const IMAPResponse &response);
    void UTResetConnectionStatus();
    void UTLinkBroke();
    QString UTInterpretServerActionError() const;
    static QString UTInterpretIMAPError(qint32 code, const QString &detail = QString());
    // Keeps the fetched item's data.
    void UTExtractMessageData(const IMAPResponse::Token &item);
    static QByteArray UTMessageData(const IMAPResponse::Token &item);
    // A quoted string, or a literal for text a quoted string cannot carry; appended to the
    // command's segments. Raises for CR, LF or NUL.
    void UTAppendString(QList<QByteArray> &command, const QString &text);
    QString UTBuildMessage(const QString &messageTemplate, qint32 level, const QString &arguments) const;
    // The message templates the session adapter words its own failures with.
    static const QString &ConnectionTemplate();
    static const QString &ConnectionLostTemplate();

    // Every untagged response of every reply comes here first, in the order it came: the mailbox
    // may change under any command (RFC 3501 7.4.1), another client expunging or new mail arriving.
    virtual void UTNoteUntagged(const IMAPResponse &response) { Q_UNUSED(response); }
    // A failed operation, worded as the server's refusals are.
    EmailControllerException UTOperationFailure(const QString &reason) const;

private:
    bool UTTakeResponse(IMAPResponse &response);
    void UTNoteAlert(const IMAPResponse &response);
    QList<qint64> UTUidSearch(const QByteArray &criteria);
    void UTNoteCapabilities(const IMAPResponse &response);
    QList<qint64> UTExecuteExpunging(const QList<QByteArray> &command, const QString &tag);
    // Sends a UID MOVE or UID COPY of the UIDs into the mailbox, noting the COPYUID responses of
    // its answer.
    void UTExecuteCopying(const QList<QByteArray> &command, const QString &tag, const QString &mailboxName,
                          const QList<qint64> &uids);
    // What the COPYUID responses of an answer gave: the source UIDs of those well formed, whether
    // one was not, and whether there was any.
    struct CopyNames {
        QList<IMAPResponse::UidRange> uids;
        bool malformed = false;
        bool any = false;
    };
    // Whether the names decide what the move or copy of the UIDs into the mailbox carried out, and
    // which they name where they do.
    void UTDecideCopied(const QString &mailboxName, const QList<qint64> &uids, const CopyNames &names);
    qint32 UTSelect(const QByteArray &command, const QString &name);
    QByteArray UTFetch(qint32 messageNo, const QByteArray &item, const QByteArray &responseItem);
    EmailControllerException UTActionFailure(qint32 code, const QString &detail) const;
    // Closes a link that failed (its time ran out, it broke, or it sent more than a reply may
    // hold) so that nothing more goes on it: a command would only wait again, and a reply the
    // server still owes could be read as its answer.
    void UTDropLink();
    // Something a waiting response's checks act on has happened.
    bool UTWaitHasNews() const;

    QSslSocket *pSocket = nullptr;
    qint32 pServerStatus = 0;
    std::shared_ptr<EmailControllerException> pServerException;
    qint32 pServerAction = 0;
    IMAPResponseParser pInput;
    bool pServerDataAvailable = false;
    qint32 pTimeout = 0;
    QString pUserName;
    QString pPassword;
    QString pTagPrefix;
    qint32 pTagSequence = 0;
    QString pMailboxNames;
    qint32 pMailboxCount = 0;
    QByteArray pMessage;
    qint32 pMessageSize = 0;

    QString pAddress;
    qint32 pPort = 0;
    bool pSecure = false;
    QList<QByteArray> pCapabilities;
    // PERMANENTFLAGS of the last selection.
    QList<QByteArray> pPermanentFlags;
    QStringList pAlerts;
    // The response code of the last refusal, without its brackets; empty when it had none.
    QByteArray pRefusalCode;
    // The source UIDs the COPYUID responses of the last move or copy named, where they decide.
    bool pCopyNamed = false;
    QList<IMAPResponse::UidRange> pCopiedUids;
    // The mailboxes the server named a move or copy into, on this connection, with a COPYUID
    // that decided.
    QStringList pNamingMailboxes;
    QStringList pSslErrors;
    // The time of the reply waited for, as a whole and since its last data.
    ReplyDeadline pDeadline;
    // The item a fetch waits for (as the server names it) and its number.
    QByteArray pFetchItem;
    qint32 pFetchMessageNo = 0;
    bool pFetchFound = false;
    bool pWasConnected = false;
    // A read found the link closed, which the socket's own state does not show.
    bool pLinkClosed = false;
    // Ends a wait as soon as data arrives; one connection for the client's life, not one a wait.
    Wakeable pDataArrived;
    // The socket's ready-read handling is under way (and has resumed the waiting thread).
    bool pInDataHandler = false;
};
