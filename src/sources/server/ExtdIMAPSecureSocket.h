#pragma once

#include "errors/EmailMessageExceptions.h"
#include "sources/server/IExtdServer.h"
#include "sources/server/IMAPSecureSocket.h"

#include <QHash>
#include <array>
#include <QList>
#include <QSet>
#include <functional>

// The IMAP session of a message source: checks and selects the input mailbox, hands messages
// out from the newest down (never one already flagged deleted or gone), caches sizes for the
// size-limited fetch, reads ahead, and removes or moves messages. Reading ahead fetches the
// next messages the run will ask for in one command by UID (a window bounded in messages and in
// the bytes actually received, taken out as handed over), so a run waits one round trip per
// window, not per message; it only peeks, so a run that stops leaves the rest as it was. The
// session follows every expunge, new message and flag change the server reports in any reply,
// since another client may change the mailbox at any time: the numbers handed out stay those of
// the selection, and every command names a message by its UID once that is known. Where the
// server offers MOVE or UIDPLUS a message leaves the mailbox at once, so that a run cut off later
// cannot hand it out again; otherwise it is flagged and the mailbox expunged at disconnect, when
// no other message is flagged deleted. Where the mailbox keeps keywords, a message flagged by a
// session is marked as its own, so that a later session expunges it after a run that stopped
// before its expunge. Moves may be held and sent as one set by UID; a message counts as moved
// where the server's answer allows it: its COPYUID where that is well formed, else its OK, unless
// the server named its moves into that mailbox earlier on the connection: naming none, it moved
// none.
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
    void ResetServer() override
    {
        pMessageIndex = pMessageOrigCount + 1;
        UTClearAhead();
    }
    void DropConnection() override;
    void ResetConnection() override;
    QString GetListOfMailboxes() override { return pMailboxList; }
    bool IsConnected() override { return GetStatus() == 2; }
    void MoveMessage(const QString &mailboxName, qint32 messageNo) override;
    bool HoldAction(const QString &mailboxName, qint32 messageNo) override;
    bool HeldActionsDue() override;
    QList<ActionOutcome> CarryOutHeld() override;
    qint32 GetMessageIndex() override { return pMessageIndex; }
    // The bytes read ahead and not handed over yet.
    qint64 ReadAheadBytes() const;
    void SetReadOnly(bool readOnly) override;
    // A listed message has its UID, which UIDPLUS expunges alone.
    bool RemovesAtOnce() const override { return HasCapability("UIDPLUS"); }
    QStringList TakeAlerts() override { return IMAPSecureSocket::TakeAlerts(); }
    qint32 GetNoOfMessagesAwaitingExpunge() override { return pAwaitingExpunge; }

    qint32 GetStatus() override { return IMAPSecureSocket::GetStatus(); }
    void SetSocketDetails(const QString &sslSwitch, const QString &host, const QString &account,
                          const QString &password) override
    {
        IMAPSecureSocket::SetSocketDetails(sslSwitch, host, account, password);
    }

    // The most messages of a window read ahead, and so of a set of held moves: enough to wait
    // one round trip per many messages, small enough to keep memory flat.
    static constexpr qsizetype kAheadMessages = 32;
    // Set with \Deleted on the messages a session removes: a message carrying both was removed
    // after its record was written, whichever run flagged it.
    static constexpr QByteArrayView kOwnKeyword = "$TillerbyRemoved";

private:
    static constexpr qint64 kAheadBytes = 4 * 1024 * 1024;

    qint32 UTGetNextMessageNoToRead();
    // Expunges what the sessions removed, and nothing another client flagged deleted.
    void UTExpungeOwn();
    // Selects the examined mailbox again, writable; the messages keep their places by UID.
    void UTReopenWritable();
    bool UTMailboxListContainsName(const QString &name);
    // The next message number into messageNo; false when none is left or not logged in.
    bool UTTakeNextMessageNo(qint32 &messageNo);
    // What a window reads of each message: the header, the whole message, or its body.
    enum class Ahead { Header, Whole, Text };
    // The next message still in the mailbox, its number into messageNo: the part, or for Text
    // (size-limited) the whole message below the limit and the header from it up.
    QByteArray UTHandOut(qint32 &messageNo, Ahead form, qint32 sizeLimit);
    // Flags a message whose UID is not known, by its number now.
    void UTFlagDeleted(qint32 messageNo);
    // Moves (or, with no mailbox, removes) the messages at these positions, all with known UIDs,
    // in one set per command: each outcome by position, in their order. Where the server
    // refuses, the messages it still holds are the refused ones.
    QList<ActionOutcome> UTActByUid(const QString &mailboxName, const QList<qsizetype> &positions);
    // A move, copy or removal by UID under way: the messages asked for (positions, in their
    // order) with each one's outcome, those still to be done, and how far it has come.
    struct UidAction {
        QList<qsizetype> positions;
        QList<ActionOutcome> outcomes;
        QList<qsizetype> left;
        bool move = false;
        bool copied = false;
    };
    // After the server refused the command for the messages left: a server may move part of a
    // set before it refuses, and a copy stays where the flag is refused, so the messages it no
    // longer holds are done. But where the command did nothing (a refused copy copies nothing,
    // RFC 3501 6.4.7; a move refused because another client expunged part of the set,
    // EXPUNGEISSUED, was not carried out; a move whose COPYUID leaves the message out) they were
    // taken by another client: gone, not moved. True where the rest should go again, left
    // holding them (a refusal took some away and kept some); false once every message has its
    // outcome, the ones still held refused.
    bool UTGoesAgain(UidAction &action, const EmailRefusedException &refusal);
    // Of the messages left, which a move or copy just carried out, by what it answered: left then
    // holds those. Each other one gets its outcome: refused where the server still holds it, gone
    // where it does not.
    void UTCarriedOut(UidAction &action);
    // The UIDs of the messages at the positions the server still holds (UID SEARCH). Where it
    // answers the search with a failure, every one the session has not seen leave (expunged, or
    // named moved) counts as held, and why it failed goes into unanswered; a failed link raises.
    QList<qint64> UTStillHeld(const QList<qsizetype> &positions, bool move, QString &unanswered);
    // The first failure's reason, with the search's that would have told which messages remain.
    static QString UTWithUnanswered(const QString &reason, const QString &unanswered);
    QList<qint64> UTUidsAt(const QList<qsizetype> &positions) const;
    void UTFlagDeletedByUid(const QList<qint64> &uids);
    // Notes what the selection found of the keyword: whether the mailbox keeps it, and the
    // messages removed by a run that stopped before their expunge.
    void UTNoteOwnMarks(const QList<MessageState> &states);
    // The table position of a number handed out; 0 when it is not one.
    qsizetype UTPositionOf(qint32 messageNo) const;
    // The number's sequence number now, after the expunges since the selection.
    qint32 UTCurrentNo(qint32 messageNo) const;
    // Expunged from the mailbox, by us or another client: nothing is left to remove or move.
    bool UTGone(qint32 messageNo) const;
    // Says that another client took the message: nothing was read or done with it.
    EmailGoneException UTGoneFailure(qint32 messageNo);
    // A failure of the message's kind, worded as the server's refusals are.
    template <class Failure>
    Failure UTFailureAs(const QString &reason)
    {
        const EmailControllerException failure = UTOperationFailure(reason);
        return Failure(failure.GetErrorCode(), failure.GetErrorMessage(), GetAction(), GetAddress());
    }
    void UTNoteUntagged(const IMAPResponse &response) override;
    void UTNoteExpunged(qint64 sequenceNo);
    // Marks the position removed in both tables.
    void UTMarkRemoved(qsizetype position);
    void UTMarkGone(qsizetype position);
    // The part of the message at the position, from the window read ahead; a new window of at
    // most count messages, from the position down over the messages include takes, when it is
    // not there. Empty with found false when it cannot be read ahead (no UID known, or the
    // server no longer has it). Raises for a message whose answer cannot be trusted.
    QByteArray UTReadAhead(qsizetype position, Ahead part, qsizetype count, const std::function<bool(qsizetype)> &include,
                           bool &found);
    QByteArray UTTakeAhead(QHash<qsizetype, QByteArray> &window, qsizetype position, bool &found);
    void UTClearAhead();
    // One UID FETCH of the item for the messages at these positions: each value by position. A
    // message answered twice, or numbered against the table, is noted unreadable instead.
    // With seconds, the item names two and the second's values go there by position.
    QHash<qsizetype, QByteArray> UTFetchAt(const QList<qsizetype> &positions, const QByteArray &item,
                                           const QByteArray &responseItem, qint64 byteBound,
                                           QHash<qsizetype, QByteArray> *seconds = nullptr,
                                           const QByteArray &secondResponseItem = QByteArray());
    // How many of the positions, from the first, a window of whole messages or bodies takes by
    // their sizes: always the first, then up to one whose size is not known or past 4 MB.
    qsizetype UTFitting(const QList<qsizetype> &positions) const;
    // The selection took every body of the last window, a whole one: the next headers come with
    // their bodies in the same command.
    bool UTBodiesFollowHeaders() const;
    // The sizes of the window's messages from the position down that are not known yet, in one
    // command.
    void UTLearnSizes(qsizetype position);
    // The positions from this one down that are still in the mailbox and have a UID, at most
    // count of them, in the order they are handed out.
    QList<qsizetype> UTNextPositions(qsizetype position, qsizetype count,
                                     const std::function<bool(qsizetype)> &include) const;

    QList<qint32> pMessageNos{0};
    qint32 pMessageIndex = 0;
    qint32 pMessageOrigCount = 0;
    QString pMailboxList;
    QList<qint32> pMessageSizes{0};
    QString pMailboxName;
    bool pDeleted = false;
    // Opened with EXAMINE (wanted, and how the selected mailbox was opened).
    bool pReadOnly = false;
    bool pExamined = false;
    // Parallel to pMessageNos: each message's UID (0 unknown) and its sequence number now (0 once
    // expunged).
    QList<qint64> pMessageUids{0};
    QList<qint32> pCurrentNos{0};
    qint32 pExpungedCount = 0;
    QHash<qint64, qsizetype> pPositionOfUid;
    // Messages in the mailbox now, as the server last told.
    qint64 pExists = 0;
    // The table is built: the server's reports change it.
    bool pFollowing = false;
    // Flagged deleted by this session and left for the expunge at disconnect.
    QSet<qint64> pFlaggedUids;
    // The mailbox keeps the keyword; flagged deleted with it at selection.
    bool pMarkOwn = false;
    QList<qint64> pLeftoverUids;
    // Removed by the sessions and left flagged at disconnect, since another message flagged
    // deleted kept the mailbox from being expunged.
    qint32 pAwaitingExpunge = 0;
    // A message is being handed out: a deletion flag seen on it now skips it.
    bool pHandingOut = false;
    // Answers that contradicted the table during the last command, by UID, and the messages
    // that fail when handed out, by position: each with the reason.
    QHash<qint64, QString> pContradicted;
    QHash<qsizetype, QString> pUnreadable;
    // Whole messages and bodies a window may take, fewer once the sizes proved wrong.
    qsizetype pAheadCap = kAheadMessages;
    // Read ahead and not handed over yet, by position, one window per part.
    std::array<QHash<qsizetype, QByteArray>, 3> pAhead;
    // The bodies' window and how the last one was used.
    qsizetype pTextWindow = kAheadMessages;
    qsizetype pTextAhead = 0;
    qsizetype pTextTaken = 0;
    // Committed messages whose moves wait for a set, by position, and their mailbox.
    QList<qsizetype> pHeldMoves;
    QString pHeldMailbox;
};
