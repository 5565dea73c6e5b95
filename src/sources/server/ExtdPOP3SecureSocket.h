#pragma once

#include "sources/server/IExtdServer.h"
#include "sources/server/POP3SecureSocket.h"

#include <QHash>
#include <QList>
#include <deque>
#include <optional>
#include <utility>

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
    // Deletions held for a pipeline: only where the server announced PIPELINING.
    bool HoldAction(const QString &mailboxName, qint32 messageNo) override;
    bool HeldActionsDue() override;
    QList<ActionOutcome> CarryOutHeld() override;
    QList<ActionOutcome> TakeRemovalOutcomes() override { return std::exchange(pRemovalOutcomes, {}); }
    qint32 GetMessageIndex() override { return pMessageIndex; }
    void ConnectServer() override;
    qint32 GetNoOfMessagesLeft() override { return pMessagesLeft; }
    QStringList GetUnreadableListLines() override { return pUnreadableListLines; }

    // Deletions take effect only at QUIT, so a session cut off loses them all: after this many the
    // session ends with QUIT and a new one carries on, and a cut-off run leaves fewer behind.
    // A message keeps the number it was handed out with across sessions; each session addresses
    // it by the number its UIDL listing gives it there.
    static constexpr qint32 kDeletionsPerSession = 25;
    // Held deletions are of messages the run recognises as done by their records, should they
    // come back: a session cut off costs a later run only their look-ups, so it carries on for
    // this many. Each new session costs the server a login and a new look at the maildrop.
    static constexpr qint32 kHeldDeletionsPerSession = 1000;
    // Where the server announces PIPELINING, the fetches of the messages the run will take next
    // go out without waiting for the replies before them: at most this many messages, and whole
    // messages of at most this many bytes by the list's sizes (one message always goes).
    static constexpr qint32 kReadAheadMessages = 32;
    static constexpr qint64 kReadAheadBytes = qint64(4) * 1024 * 1024;
    // Whether the server of this session announced PIPELINING.
    bool Pipelining() const { return pPipelining; }
    // Fetches asked for whose messages the run has not taken yet, come or still on their way.
    qsizetype MessagesReadAhead() const { return qsizetype(pFetched.size()); }

    // The entries of a LIST reply: each line between the status line and the final "." that
    // starts with a message number (not 0), one blank and the size; what follows the size after
    // a blank is the server's own (RFC 1939). Both lists start with the element 0. Returns the
    // lines that are no such entry.
    static QByteArrayList ReadMessageList(const QByteArray &listReply, QList<qint32> &messageNos, QList<qint32> &sizes);
    // The unique id of each message number of a UIDL listing; an id given to two numbers, or a
    // number given twice, identifies nothing.
    static QHash<qint32, QByteArray> ReadUniqueIds(const QByteArray &uidlReply);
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
    void Event_QuitAccepted() override;
    void Event_ListReceived(const QByteArray &replyText) override;
    void Event_MessageListed(qint32 messageNo, const QByteArray &statusLine) override;
    void Event_TopLinesRetrieved(qint32 messageNo, const QByteArray &rawSource) override;
    void Event_MessageCount(qint32 count) override;
    void Event_CapabilitiesReceived(const QByteArray &lines) override;
    void Event_UniqueIdsReceived(bool listed, const QByteArray &lines) override;
    void Event_OutOfStep(const QByteArray &line) override;

private:
    qint32 UTGetNextMessageNoToRead();
    bool UTTakeNextMessageNo(qint32 &messageNo);
    void UTWaitForCommandCompletion(qint32 timeoutSeconds);
    // Something the wait for a command's completion acts on has happened.
    bool UTWaitHasNews(bool inThread) const;
    void UTResetConnectionStatus();
    // Closes a link that failed (its time ran out or the socket failed) without a word: a QUIT
    // would only wait again, and the replies still owed could be read as the next command's. An
    // operation after it raises the lost link; none of the session's deletions takes effect.
    void UTDropLink();
    void UTRaiseIfLinkLost();
    // Reads what has come, and raises a session out of step once.
    void UTCheckInStep();
    void UTRaiseIfOutOfStep();
    void UTRaiseIfRepliesMissing();
    [[noreturn]] void UTRaiseLinkLost();
    // A fetch asked for (RETR when whole, else TOP n 0) of the message at a place of the list,
    // until the run takes it; replies come in the order asked.
    struct Fetched {
        qint32 index;
        qint32 messageNo;
        bool whole;
        bool arrived = false;
        quint64 reply = 0; // its place among the link's replies
        QByteArray text;
        QString error; // the server's refusal, told when the run takes the message
    };
    // How the run takes its messages, so the read-ahead asks for the same.
    enum class Taking { Whole, Summary, UpToSize };

    // The message's text; nothing when the link closed before it came.
    std::optional<QByteArray> UTFetch(qint32 index, qint32 messageNo, bool whole, qint32 timeoutSeconds);
    std::deque<Fetched>::iterator UTFetched(qint32 index, bool whole);
    void UTAsk(qint32 index, qint32 messageNo, bool whole);
    // Asks for what the run will take after the message at index; bodies: how many of the
    // messages after it the selection is likely to take too.
    void UTReadAhead(qint32 index, qint32 bodies);
    bool UTTakesWhole(qint32 index) const;
    void UTReplyArrived(qint32 messageNo, bool whole, const QByteArray &text);
    // Whether the text is all the server meant to send: of the size the listing gave, or a
    // header that reaches its end.
    bool UTLooksWhole(qint32 index, qint32 sessionNo, bool whole, const QByteArray &text) const;
    // The size the listing gave the message fetched at a place (0: outside the run's order, or
    // no longer asked for: by the number the session knows it by); -1 when it gave none.
    qint32 UTListedSize(qint32 index, qint32 sessionNo) const;
    // Returns once no reply up to that one is in doubt: asks LIST n of the first in doubt, after
    // whatever is in flight, and waits for its answer. Any answer but one naming that message at
    // its listed size puts the session out of step, which raises.
    void UTProveThrough(quint64 reply, qint32 timeoutSeconds);
    // Forgets what the run has gone past, and any fetch still out on a link that is gone.
    void UTForgetPassed();
    void UTForgetInFlight();
    void UTOpenSession();
    // The place of a listed number in the connect's listing; 0 when it is not there.
    qsizetype UTListedAt(qint32 messageNo) const;
    // Counts the deletions sent; past the session's share the session ends with QUIT.
    void UTDeleted(qint32 deletions);
    qint32 UTSessionShare() const { return pHoldsDeletions ? kHeldDeletionsPerSession : kDeletionsPerSession; }
    void UTQuit();
    // The session has ended: its deletions took effect when QUIT was accepted (why empty), and
    // otherwise are not known to have.
    void UTSessionEnded(const QString &why);
    void UTRenewSession();
    // Opens the new session first where QUIT ended one for its deletions.
    void UTResume();
    // Keeps the lines of a listing that name no message, as a message shows them, each once.
    void UTNoteUnreadable(const QByteArrayList &lines);
    // The ids of this session's messages by number; false when the server has no UIDL.
    bool UTReadUniqueIds(QHash<qint32, QByteArray> &idOf);
    // Before the QUIT that ends a session for its deletions: which message each entry is.
    void UTRememberUniqueIds();
    // The number the current session knows the listed entry by; 0 when it is not there.
    qint32 UTSessionNo(qint32 index) const
    {
        return index > 0 && index < pSessionNos.size() ? pSessionNos.at(index) : 0;
    }

    qint32 pServerStatus = 0;
    qint32 pServerAction = 0;
    bool pPipelining = false;
    std::deque<Fetched> pFetched;
    // The fetch the session waits for (index, kind), while pAwaiting.
    bool pAwaiting = false;
    qint32 pAwaitedIndex = 0;
    bool pAwaitedWhole = false;
    // The replies to fetches that did not look whole, oldest first, until an answer to LIST n
    // after them shows that none was cut short: a line "." the server did not stuff may have
    // ended one early, and the rest of it then came where the next reply was due, each reply
    // after it read one place late. A fetch the run has passed over counts too.
    struct Doubt {
        quint64 reply;
        qint32 sessionNo;
        qint32 size; // listed; -1: none
    };
    std::deque<Doubt> pDoubts;
    // The sizes the answers to LIST n sent must give, by n (-1: any); the message whose answer
    // the session waits for, while pProving, and whether it came as it should.
    QHash<qint32, qint32> pListingsAsked;
    bool pProving = false;
    qint32 pProvedNo = 0;
    bool pProved = false;
    Taking pTaking = Taking::Whole;
    qint32 pSizeLimit = 0;
    // Bodies read ahead: doubles while the selection takes message after message, halves when
    // one read ahead goes unused.
    qint32 pBodyWindow = 1;
    qint32 pLastBodyIndex = 0;
    qint32 pPreviousIndex = 0;
    QByteArray pMessageList;
    QString pServerError;
    QList<qint32> pMessageNos{0};
    // The first place of each number in pMessageNos.
    QHash<qint32, qsizetype> pListedPlace;
    qint32 pMessageIndex = 0;
    qint32 pMessageOrigCount = 0;
    QList<qint32> pMessageSizes{0};
    // Beside pMessageNos (the numbers of the connect's listing, handed out and taken back): each
    // entry's number in the current session, 0 when it cannot be addressed there, and its UIDL.
    QList<qint32> pSessionNos{0};
    QList<QByteArray> pUniqueIds{QByteArray()};
    bool pUniqueIdsAsked = false;
    bool pUniqueIdsListed = false;
    bool pUidlAnswered = false;
    QByteArray pUidlReply;
    // A later session has replaced the one of the connect's listing.
    bool pRenewed = false;
    // Entries not handed out because a new session could not tell which message they are.
    qint32 pMessagesLeft = 0;
    // The listings' lines that name no message the session could read, as a message shows them,
    // each once, since the connect.
    QStringList pUnreadableListLines;
    qint32 pTimeout = 0;
    qint32 pDeletionsThisSession = 0;
    // The run of this connect asks to hold its deletions (see kHeldDeletionsPerSession), held
    // or not.
    bool pHoldsDeletions = false;
    // Committed messages whose deletions wait to go in one pipeline, by listed number, and the
    // replies a pipeline of deletions still waits for.
    QList<qint32> pHeldDeletions;
    qint32 pDeletionsAwaited = 0;
    // The server's refusals of the deletions awaited, by the session's number.
    QHash<qint32, QString> pDeleteRefusals;
    // The messages (by the run's numbers) whose DELE the current session's server accepted; they
    // leave only at its QUIT.
    QList<qint32> pDeletedThisSession;
    bool pQuitAccepted = false;
    QString pQuitRefusal;
    QList<ActionOutcome> pRemovalOutcomes;
    // QUIT ended the session for its deletions; the next fetch opens a new one.
    bool pRenewPending = false;
    // The connection closed while logged in, outside QUIT: the next operation raises instead of
    // reading it as an empty mailbox.
    bool pLinkLost = false;
    // The message of a session that fell out of step, until an operation raises it.
    QString pOutOfStep;
};
