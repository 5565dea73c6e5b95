#include "sources/server/ExtdIMAPSecureSocket.h"

#include "errors/EmailMessageExceptions.h"

#include "common/Globals.h"
#include "definitions/EmailParams.h"
#include "errors/EmailControllerException.h"
#include "errors/Errors.h"
#include "platform/Thread.h"

#include <QScopeGuard>
#include <algorithm>

ExtdIMAPSecureSocket::ExtdIMAPSecureSocket(qint32 timeout, QObject *parent)
    : IMAPSecureSocket(timeout, parent)
{
}

void ExtdIMAPSecureSocket::ConnectServer()
{
    if (IsConnected())
        return;
    pMailboxName.clear();
    IMAPSecureSocket::ConnectServer();
    pMailboxList = CommandListMailboxes();
}

void ExtdIMAPSecureSocket::ConnectServer(const QString &mailboxName)
{
    if (IsConnected())
        return;
    ConnectServer();
    if (!UTMailboxListContainsName(mailboxName))
        throw EmailControllerException(
            0,
            UTBuildMessage(ConnectionTemplate(), 2,
                           Errors::Arguments({GetAddress(), QStringLiteral("the required mailbox (") + mailboxName
                                                                + QStringLiteral(") could not be located on the server")})),
            GetAction(), GetAddress());
    pMailboxName = mailboxName;
    UTClearAhead();
    pFollowing = false;
    pFlaggedUids.clear();
    pLeftoverUids.clear();
    pMarkOwn = false;
    pHeldMoves.clear();
    pAwaitingExpunge = 0;
    pExamined = pReadOnly;
    const qint32 count = pExamined ? CommandExamineMailbox(mailboxName) : CommandSelectMailbox(mailboxName);
    pMessageOrigCount = count;
    pMessageNos.clear();
    pMessageNos.reserve(count + 1);
    pMessageNos.append(count);
    for (qint32 i = 1; i <= count; ++i) {
        pMessageNos.append(i);
        Thread::Yield();
    }
    pMessageSizes = QList<qint32>(count + 1, 0);
    pMessageUids = QList<qint64>(count + 1, 0);
    pCurrentNos = pMessageNos;
    pCurrentNos[0] = 0;
    pExpungedCount = 0;
    pExists = count;
    pPositionOfUid.clear();
    pMessageIndex = count + 1;
    QList<MessageState> states;
    if (count > 0) {
        // A message flagged deleted was dealt with by a run that stopped before its expunge.
        states = CommandFetchMessageStates(count, kOwnKeyword);
        for (qint32 i = 1; i <= count; ++i) {
            pMessageUids[i] = states.at(i).uid;
            pMessageSizes[i] = states.at(i).size;
            if (states.at(i).uid > 0)
                pPositionOfUid.insert(states.at(i).uid, i);
            if (states.at(i).deleted)
                UTMarkRemoved(i);
        }
    }
    UTNoteOwnMarks(states);
    pFollowing = true;
}

void ExtdIMAPSecureSocket::UTNoteOwnMarks(const QList<MessageState> &states)
{
    pMarkOwn = !pExamined && KeepsKeyword(kOwnKeyword);
    pLeftoverUids.clear();
    for (const MessageState &state : states)
        if (state.deleted && state.marked && state.uid > 0)
            pLeftoverUids.append(state.uid);
}

bool ExtdIMAPSecureSocket::UTMailboxListContainsName(const QString &name)
{
    return EmailParams::MailboxListed(pMailboxList, name);
}

void ExtdIMAPSecureSocket::DisconnectServer()
{
    // Moves still held are not sent unasked: their messages stay for the next run.
    pHeldMoves.clear();
    // A link that failed (its time ran out or it broke) was dropped and takes nothing more: the
    // messages flagged on it stay flagged, and the next run skips them.
    if (IsConnected() && IsSocketConnected() && NetworkIsConnected()) {
        if (!pMailboxName.isEmpty()) {
            if (!pExamined)
                UTExpungeOwn();
            // Never CLOSE: it expunges every message flagged deleted, also those another client
            // flagged and means to keep until its own expunge. UNSELECT and LOGOUT expunge nothing.
            if (HasCapability("UNSELECT"))
                CommandUnselectMailbox();
        }
        CommandLogout();
    }
    IMAPSecureSocket::DisconnectServer();
}

void ExtdIMAPSecureSocket::UTExpungeOwn()
{
    if (HasCapability("UIDPLUS")) {
        // This session's removals were expunged at once; a stopped run's go by their UIDs alone.
        if (!pLeftoverUids.isEmpty())
            CommandUidExpungeMessage(pLeftoverUids);
        return;
    }
    if (!pDeleted && pLeftoverUids.isEmpty())
        return;
    // An expunge takes every message flagged deleted: only when each is provably ours.
    const QList<qint64> flagged = pMarkOwn ? CommandUidSearchDeletedWithout(kOwnKeyword) : CommandUidSearchDeleted();
    if (std::all_of(flagged.cbegin(), flagged.cend(), [this](qint64 uid) { return pFlaggedUids.contains(uid); })) {
        CommandExpungeMessages();
        return;
    }
    // Ours stay flagged, left for a later expunge: the user is told how many.
    QSet<qint64> ours = pFlaggedUids;
    for (const qint64 uid : std::as_const(pLeftoverUids))
        ours.insert(uid);
    for (const qint64 uid : std::as_const(ours))
        if (const qsizetype position = pPositionOfUid.value(uid); position > 0 && !UTGone(qint32(position)))
            ++pAwaitingExpunge;
}

void ExtdIMAPSecureSocket::SetReadOnly(bool readOnly)
{
    pReadOnly = readOnly;
    if (!readOnly && pExamined && IsConnected() && !pMailboxName.isEmpty())
        UTReopenWritable();
}

void ExtdIMAPSecureSocket::UTReopenWritable()
{
    // Selecting leaves the examined mailbox without an expunge; the sequence numbers start
    // afresh, so each message is found again by its UID (0 when another client removed it).
    // The new selection's own untagged answers describe the mailbox afresh, not changes to it.
    UTClearAhead();
    pFollowing = false;
    const qint32 count = CommandSelectMailbox(pMailboxName);
    pExamined = false;
    QHash<qint64, qint32> numberOf;
    QList<MessageState> states;
    if (count > 0) {
        states = CommandFetchMessageStates(count, kOwnKeyword);
        for (qint32 i = 1; i <= count; ++i)
            numberOf.insert(states.at(i).uid, i);
    }
    UTNoteOwnMarks(states);
    for (qsizetype i = 1; i < pCurrentNos.size(); ++i)
        pCurrentNos[i] = pMessageUids.at(i) > 0 ? numberOf.value(pMessageUids.at(i)) : 0;
    pExists = count;
    pExpungedCount = 0;
    pFollowing = true;
}

void ExtdIMAPSecureSocket::DropConnection()
{
    IMAPSecureSocket::DisconnectServer();
}

void ExtdIMAPSecureSocket::ResetConnection()
{
    UTClearAhead();
    pFollowing = false;
    pPositionOfUid.clear();
    pFlaggedUids.clear();
    pLeftoverUids.clear();
    pHeldMoves.clear();
    pMessageNos = {0};
    pMessageSizes = {0};
    pMessageUids = {0};
    pCurrentNos = {0};
    pExpungedCount = 0;
    pMessageOrigCount = 0;
    pMessageIndex = 0;
    pDeleted = false;
}

qint32 ExtdIMAPSecureSocket::UTGetNextMessageNoToRead()
{
    while (true) {
        --pMessageIndex;
        if (pMessageIndex < 1) {
            pMessageIndex = 0;
            return -1;
        }
        Thread::Yield();
        if (pMessageIndex < pMessageNos.size() && pMessageNos.at(pMessageIndex) > 0)
            return pMessageNos.at(pMessageIndex);
    }
}

bool ExtdIMAPSecureSocket::UTGone(qint32 messageNo) const
{
    return messageNo >= 1 && messageNo < pCurrentNos.size() && pCurrentNos.at(messageNo) == 0;
}

bool ExtdIMAPSecureSocket::UTTakeNextMessageNo(qint32 &messageNo)
{
    if (!IsConnected())
        return false;
    messageNo = UTGetNextMessageNoToRead();
    return messageNo != -1;
}

QByteArray ExtdIMAPSecureSocket::GetNextMessage(qint32 &messageNo)
{
    return UTHandOut(messageNo, Ahead::Whole, 0);
}

QByteArray ExtdIMAPSecureSocket::GetNextMessageSummary(qint32 &messageNo)
{
    return UTHandOut(messageNo, Ahead::Header, 0);
}

QByteArray ExtdIMAPSecureSocket::GetNextMessage(qint32 &messageNo, qint32 sizeLimit)
{
    return UTHandOut(messageNo, Ahead::Text, sizeLimit);
}

QByteArray ExtdIMAPSecureSocket::UTHandOut(qint32 &messageNo, Ahead form, qint32 sizeLimit)
{
    pHandingOut = true;
    const auto handedOut = qScopeGuard([this] { pHandingOut = false; });
    // Removed: expunged, or flagged deleted by another client while the session looked at it.
    const auto removed = [this](qsizetype position) { return pMessageNos.at(position) <= 0; };
    while (UTTakeNextMessageNo(messageNo)) {
        const qsizetype position = pMessageIndex;
        Ahead part = form;
        std::function<bool(qsizetype)> include = [](qsizetype) { return true; };
        if (form == Ahead::Text) {
            // Size-limited: each window holds only the messages of its own kind, so small and
            // large ones in turn do not throw each other's windows away.
            if (pMessageSizes.at(position) == 0)
                UTLearnSizes(position);
            if (pMessageSizes.at(position) == 0 && pMessageUids.at(position) <= 0 && !UTGone(position))
                pMessageSizes[position] = CommandFetchMessageSize(pCurrentNos.at(position));
            const bool whole = pMessageSizes.at(position) < sizeLimit;
            part = whole ? Ahead::Whole : Ahead::Header;
            include = [this, sizeLimit, whole](qsizetype p) {
                const qint32 known = pMessageSizes.at(p);
                return known > 0 && (known < sizeLimit) == whole;
            };
        }
        if (removed(position))
            continue;
        bool found = false;
        QByteArray text = UTReadAhead(position, part, kAheadMessages, include, found);
        if (removed(position))
            continue;
        if (found)
            return text;
        // Without a UID only its number now can name it.
        if (pMessageUids.at(position) <= 0)
            return part == Ahead::Header ? CommandFetchMessageHeaders(pCurrentNos.at(position))
                                         : CommandFetchMessage(pCurrentNos.at(position));
        // Asked for by its UID and not there: another client took it. It is never handed out.
        UTMarkGone(position);
    }
    return QByteArray();
}

QList<qsizetype> ExtdIMAPSecureSocket::UTNextPositions(qsizetype position, qsizetype count,
                                                       const std::function<bool(qsizetype)> &include) const
{
    QList<qsizetype> positions;
    for (qsizetype p = position; p >= 1 && positions.size() < count; --p) {
        if (p >= pMessageNos.size() || pMessageNos.at(p) <= 0 || pMessageUids.at(p) <= 0)
            continue;
        if (p == position || include(p))
            positions.append(p);
    }
    return positions;
}

QHash<qsizetype, QByteArray> ExtdIMAPSecureSocket::UTFetchAt(const QList<qsizetype> &positions, const QByteArray &item,
                                                             const QByteArray &responseItem, qint64 byteBound,
                                                             QHash<qsizetype, QByteArray> *seconds,
                                                             const QByteArray &secondResponseItem)
{
    QList<qint64> uids;
    QHash<qint64, qsizetype> positionOf;
    for (const qsizetype p : positions) {
        uids.append(pMessageUids.at(p));
        positionOf.insert(pMessageUids.at(p), p);
    }
    pContradicted.clear();
    const QList<FetchAnswer> answers = CommandUidFetch(uids, item, responseItem, byteBound, secondResponseItem);
    QHash<qsizetype, QByteArray> found;
    QHash<qsizetype, QByteArray> noSeconds;
    QHash<qsizetype, QByteArray> &second = seconds ? *seconds : noSeconds;
    QHash<qsizetype, int> answered;
    bool left = false;
    for (const FetchAnswer &answer : answers) {
        // A message the window did not ask for is left out.
        const qsizetype p = positionOf.value(answer.uid);
        if (p <= 0)
            continue;
        if (++answered[p] == 2) {
            found.remove(p);
            second.remove(p);
            pUnreadable.insert(p, QStringLiteral("the server answered twice for message %1 (UID %2)").arg(p).arg(answer.uid));
        }
        left = left || answer.left;
        if (answered.value(p) == 1 && !answer.left) {
            found.insert(p, answer.data);
            if (answer.second)
                second.insert(p, *answer.second);
        }
    }
    // The server numbered a message otherwise than the mailbox's changes it reported allow.
    for (auto it = pContradicted.cbegin(); it != pContradicted.cend(); ++it) {
        const qsizetype p = positionOf.value(it.key());
        if (p > 0 && !pUnreadable.contains(p)) {
            found.remove(p);
            second.remove(p);
            pUnreadable.insert(p, it.value());
        }
    }
    pContradicted.clear();
    // Received more than the sizes said: later windows take as many as this one held.
    if (left)
        pAheadCap = qMax<qsizetype>(1, found.size());
    return found;
}

void ExtdIMAPSecureSocket::UTLearnSizes(qsizetype position)
{
    const QHash<qsizetype, QByteArray> sizes = UTFetchAt(
        UTNextPositions(position, kAheadMessages, [this](qsizetype q) { return pMessageSizes.at(q) == 0; }),
        "RFC822.SIZE", "RFC822.SIZE", 0);
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
        pMessageSizes[it.key()] = it.value().toInt();
}

void ExtdIMAPSecureSocket::UTClearAhead()
{
    for (QHash<qsizetype, QByteArray> &window : pAhead)
        window.clear();
    pTextWindow = kAheadMessages;
    pTextAhead = 0;
    pTextTaken = 0;
    pUnreadable.clear();
    pAheadCap = kAheadMessages;
}

QByteArray ExtdIMAPSecureSocket::UTTakeAhead(QHash<qsizetype, QByteArray> &window, qsizetype position, bool &found)
{
    if (auto bad = pUnreadable.find(position); bad != pUnreadable.end()) {
        // Which answer is this message's cannot be told: it fails, rather than take another's text.
        const QString reason = *bad;
        pUnreadable.erase(bad);
        throw UTFailureAs<UnreadableEmailException>(reason);
    }
    QByteArray text;
    if (auto it = window.find(position); it != window.end()) {
        found = true;
        text = std::move(*it);
        window.erase(it);
    }
    return text;
}

QByteArray ExtdIMAPSecureSocket::UTReadAhead(qsizetype position, Ahead part, qsizetype count,
                                             const std::function<bool(qsizetype)> &include, bool &found)
{
    found = false;
    QHash<qsizetype, QByteArray> &window = pAhead[size_t(part)];
    if (window.contains(position) || pUnreadable.contains(position)) {
        QByteArray text = UTTakeAhead(window, position, found);
        if (part == Ahead::Text)
            ++pTextTaken;
        return text;
    }
    if (position < 1 || position >= pMessageUids.size() || pMessageUids.at(position) <= 0)
        return QByteArray();
    // What the last window left was skipped over: the run will not ask for it.
    window.clear();
    QList<qsizetype> positions = UTNextPositions(position, part == Ahead::Header ? count : qMin(count, pAheadCap), include);
    const auto notGone = [this](QHash<qsizetype, QByteArray> &taken) {
        // Expunged while the window came in: never handed out.
        taken.removeIf([this](const auto &entry) { return UTGone(entry.key()); });
    };
    if (part == Ahead::Header && UTBodiesFollowHeaders() && !positions.isEmpty() && positions.size() <= pAheadCap
        && pMessageSizes.at(positions.first()) > 0 && UTFitting(positions) == positions.size()) {
        // One round trip for both, where the selection goes on taking every message.
        QHash<qsizetype, QByteArray> &texts = pAhead[size_t(Ahead::Text)];
        texts.clear();
        window = UTFetchAt(positions, "BODY.PEEK[HEADER] BODY.PEEK[TEXT]", "BODY[HEADER]", kAheadBytes, &texts, "BODY[TEXT]");
        notGone(window);
        notGone(texts);
        pTextAhead = texts.size();
        pTextTaken = 0;
        return UTTakeAhead(window, position, found);
    }
    if (part != Ahead::Header) {
        if (pMessageSizes.at(position) == 0)
            UTLearnSizes(position);
        positions.resize(UTFitting(positions));
    }
    static const QByteArray kItems[][2] = {
        {"BODY.PEEK[HEADER]", "BODY[HEADER]"}, {"BODY.PEEK[]", "BODY[]"}, {"BODY.PEEK[TEXT]", "BODY[TEXT]"}};
    window = UTFetchAt(positions, kItems[size_t(part)][0], kItems[size_t(part)][1], kAheadBytes);
    notGone(window);
    QByteArray text = UTTakeAhead(window, position, found);
    if (part == Ahead::Text)
        pTextAhead = window.size();
    return text;
}

qsizetype ExtdIMAPSecureSocket::UTFitting(const QList<qsizetype> &positions) const
{
    qint64 bytes = 0;
    qsizetype fits = 0;
    for (const qsizetype p : positions) {
        bytes += qMax(0, pMessageSizes.at(p));
        if (fits > 0 && (bytes > kAheadBytes || pMessageSizes.at(p) <= 0))
            break;
        ++fits;
    }
    return fits;
}

bool ExtdIMAPSecureSocket::UTBodiesFollowHeaders() const
{
    return pTextWindow >= kAheadMessages && pTextAhead > 0 && pTextTaken >= pTextAhead;
}

qint64 ExtdIMAPSecureSocket::ReadAheadBytes() const
{
    qint64 bytes = 0;
    for (const QHash<qsizetype, QByteArray> &window : pAhead)
        for (const QByteArray &text : window)
            bytes += text.size();
    return bytes;
}

QByteArray ExtdIMAPSecureSocket::GetMessageBody(qint32 messageNo)
{
    if (!IsConnected())
        throw EmailControllerException(0, UTBuildMessage(ConnectionLostTemplate(), 2, GetAddress()), GetAction(),
                                       GetAddress());
    const qsizetype position = UTPositionOf(messageNo);
    if (position > 0 && pAhead[size_t(Ahead::Text)].contains(position) == false) {
        // Bodies are read ahead only as far as the selection goes on taking the messages read
        // ahead: the window halves when most of the last one went unused and doubles when not.
        if (pTextAhead > 0 && pTextTaken * 2 < pTextAhead)
            pTextWindow = qMax<qsizetype>(1, pTextWindow / 2);
        else
            pTextWindow = qMin(kAheadMessages, pTextWindow * 2);
        pTextTaken = 0;
        pTextAhead = 0;
    }
    if (position > 0 && pMessageUids.at(position) > 0) {
        bool found = false;
        QByteArray text;
        if (!UTGone(position))
            text = UTReadAhead(position, Ahead::Text, pTextWindow, [](qsizetype) { return true; }, found);
        if (found)
            return text;
        // Another client expunged it: there is nothing left to read or to act on.
        throw UTGoneFailure(messageNo);
    }
    return CommandFetchMessageBody(UTCurrentNo(messageNo));
}

void ExtdIMAPSecureSocket::RemoveMessage(qint32 messageNo)
{
    if (!IsConnected() || UTGone(messageNo))
        return;
    const qsizetype position = UTPositionOf(messageNo);
    if (position > 0 && pMessageUids.at(position) > 0) {
        for (const ActionOutcome &outcome : UTActByUid(QString(), {position}))
            if (outcome.refused)
                throw *outcome.refused;
        return;
    }
    UTFlagDeleted(messageNo);
}

void ExtdIMAPSecureSocket::MoveMessage(const QString &mailboxName, qint32 messageNo)
{
    if (!IsConnected())
        return;
    if (UTGone(messageNo))
        throw UTGoneFailure(messageNo);
    const qsizetype position = UTPositionOf(messageNo);
    if (position > 0 && pMessageUids.at(position) > 0) {
        for (const ActionOutcome &outcome : UTActByUid(mailboxName, {position})) {
            if (outcome.refused)
                throw *outcome.refused;
            if (outcome.gone)
                throw *outcome.gone;
        }
        return;
    }
    CommandMoveMessage(mailboxName, UTCurrentNo(messageNo));
    UTFlagDeleted(messageNo);
}

bool ExtdIMAPSecureSocket::HoldAction(const QString &mailboxName, qint32 messageNo)
{
    const qsizetype position = UTPositionOf(messageNo);
    if (!IsConnected() || position <= 0 || pMessageUids.at(position) <= 0 || UTGone(messageNo))
        return false;
    if (!pHeldMoves.isEmpty() && pHeldMailbox != mailboxName)
        return false;
    pHeldMailbox = mailboxName;
    pHeldMoves.append(position);
    return true;
}

bool ExtdIMAPSecureSocket::HeldActionsDue()
{
    // The next message handed out costs a round trip of its own: the set goes before it.
    return !pHeldMoves.isEmpty()
        && (pHeldMoves.size() >= kAheadMessages
            || std::all_of(pAhead.cbegin(), pAhead.cend(), [](const auto &window) { return window.isEmpty(); }));
}

QList<IExtdServer::ActionOutcome> ExtdIMAPSecureSocket::CarryOutHeld()
{
    const QList<qsizetype> held = std::exchange(pHeldMoves, {});
    const QString mailbox = std::exchange(pHeldMailbox, {});
    // Held, the messages are committed already: they stay for the next run to find so.
    if (!held.isEmpty() && !IsConnected())
        throw EmailControllerException(0, UTBuildMessage(ConnectionLostTemplate(), 2, GetAddress()), GetAction(),
                                       GetAddress());
    // A message another client took meanwhile is gone, as the single move finds it: nothing is done.
    QList<qsizetype> present;
    QHash<qsizetype, ActionOutcome> done;
    for (const qsizetype position : held) {
        if (UTGone(position))
            done.insert(position, {qint32(position), nullptr, std::make_shared<const EmailGoneException>(UTGoneFailure(qint32(position)))});
        else
            present.append(position);
    }
    if (!present.isEmpty())
        for (const ActionOutcome &outcome : UTActByUid(mailbox, present))
            done.insert(outcome.messageNo, outcome);
    QList<ActionOutcome> outcomes;
    for (const qsizetype position : held)
        outcomes.append(done.value(position));
    return outcomes;
}

QList<IExtdServer::ActionOutcome> ExtdIMAPSecureSocket::UTActByUid(const QString &mailboxName, const QList<qsizetype> &positions)
{
    UidAction action;
    action.positions = positions;
    for (const qsizetype position : positions)
        action.outcomes.append({qint32(position), nullptr, nullptr});
    action.left = positions;
    action.move = !mailboxName.isEmpty() && HasCapability("MOVE");
    // A refused copy copies nothing (RFC 3501 6.4.7); it raises before the messages are flagged,
    // so none is lost.
    action.copied = action.move || mailboxName.isEmpty();
    while (true) {
        try {
            if (action.move)
                CommandUidMoveMessage(mailboxName, UTUidsAt(action.left));
            else if (!action.copied)
                CommandUidCopyMessage(mailboxName, UTUidsAt(action.left));
        } catch (const EmailRefusedException &refusal) {
            if (UTGoesAgain(action, refusal))
                continue;
            return action.outcomes;
        }
        if (!action.copied || action.move) {
            // Only what the server moved or copied goes on: a message it did not copy is never
            // flagged, or it would be lost.
            UTCarriedOut(action);
            action.copied = true;
        }
        if (!action.move && !action.left.isEmpty()) {
            try {
                UTFlagDeletedByUid(UTUidsAt(action.left));
            } catch (const EmailRefusedException &refusal) {
                if (UTGoesAgain(action, refusal))
                    continue;
                return action.outcomes;
            }
        }
        for (const qsizetype position : std::as_const(action.left))
            UTMarkRemoved(position);
        return action.outcomes;
    }
}

bool ExtdIMAPSecureSocket::UTGoesAgain(UidAction &action, const EmailRefusedException &refusal)
{
    const bool expungeIssued = LastRefusalCarried("EXPUNGEISSUED");
    const bool named = LastCopyNamesDecide();
    QString unanswered;
    const QList<qint64> kept = UTStillHeld(action.left, action.move, unanswered);
    QList<qsizetype> still;
    for (const qsizetype position : std::as_const(action.left)) {
        const qint64 uid = pMessageUids.at(position);
        if (kept.contains(uid)) {
            still.append(position);
            continue;
        }
        UTMarkRemoved(position);
        const bool done = action.move ? (named ? LastCopyNamed(uid) : !expungeIssued) : action.copied;
        if (!done)
            action.outcomes[action.positions.indexOf(position)].gone =
                std::make_shared<const EmailGoneException>(UTGoneFailure(qint32(position)));
    }
    // Where the server would not say what it holds, nothing is sent again on a guess.
    if (unanswered.isEmpty() && still.size() < action.left.size() && !still.isEmpty()) {
        action.left = still;
        return true;
    }
    const auto shared = std::make_shared<const EmailRefusedException>(
        unanswered.isEmpty() ? refusal
                             : UTFailureAs<EmailRefusedException>(UTWithUnanswered(
                                   refusal.GetReason().isEmpty() ? refusal.GetMessageText() : refusal.GetReason(), unanswered)));
    for (const qsizetype position : std::as_const(still))
        action.outcomes[action.positions.indexOf(position)].refused = shared;
    return false;
}

void ExtdIMAPSecureSocket::UTCarriedOut(UidAction &action)
{
    QList<qsizetype> done;
    QList<qsizetype> notDone;
    for (const qsizetype position : std::as_const(action.left)) {
        bool carried = true;
        if (LastCopyNamesDecide())
            carried = LastCopyNamed(pMessageUids.at(position));
        else if (!action.move)
            // A copy expunges nothing: a message expunged while it ran was another client's
            // doing, and nothing says it was copied first.
            carried = !UTGone(position);
        // Otherwise the move's OK stands, as without UIDPLUS: a server that never named a move
        // into the mailbox on this connection may leave COPYUID out (Dovecot, where the mailbox
        // may be written to but not read) or send it malformed (Microsoft 365, Exchange), and its
        // expunges then tell a message it moved from one another client took no better than a
        // server without UIDPLUS does.
        (carried ? done : notDone).append(position);
    }
    // A message left out that the server still holds stays where it is; one it no longer holds
    // was taken by another client.
    QList<qsizetype> unsure;
    for (const qsizetype position : std::as_const(notDone))
        if (!UTGone(position))
            unsure.append(position);
    QString unanswered;
    const QList<qint64> kept = UTStillHeld(unsure, action.move, unanswered);
    for (const qsizetype position : std::as_const(notDone)) {
        ActionOutcome &outcome = action.outcomes[action.positions.indexOf(position)];
        if (kept.contains(pMessageUids.at(position))) {
            const QString reason = QStringLiteral("the server left message %1 out of those it copied").arg(position);
            outcome.refused = std::make_shared<const EmailRefusedException>(
                UTFailureAs<EmailRefusedException>(unanswered.isEmpty() ? reason : UTWithUnanswered(reason, unanswered)));
        } else {
            UTMarkRemoved(position);
            outcome.gone = std::make_shared<const EmailGoneException>(UTGoneFailure(qint32(position)));
        }
    }
    action.left = done;
}

QList<qint64> ExtdIMAPSecureSocket::UTStillHeld(const QList<qsizetype> &positions, bool move, QString &unanswered)
{
    unanswered.clear();
    try {
        return CommandUidSearch(UTUidsAt(positions));
    } catch (const EmailControllerException &failure) {
        // Only the server's answer is a refusal of the search: a failed link fails the session.
        if (!IsSocketConnected())
            throw;
        unanswered = failure.GetReason().isEmpty() ? failure.GetMessageText() : failure.GetReason();
    }
    // Held, unless the session saw it leave: expunged, or named moved.
    QList<qint64> held;
    for (const qsizetype position : positions) {
        const qint64 uid = pMessageUids.at(position);
        if (!UTGone(position) && !(move && LastCopyNamed(uid)))
            held.append(uid);
    }
    return held;
}

QString ExtdIMAPSecureSocket::UTWithUnanswered(const QString &reason, const QString &unanswered)
{
    return reason + QStringLiteral(", and asked then which of the messages it still holds, the server failed because ") + unanswered;
}

QList<qint64> ExtdIMAPSecureSocket::UTUidsAt(const QList<qsizetype> &positions) const
{
    QList<qint64> uids;
    for (const qsizetype position : positions)
        uids.append(pMessageUids.at(position));
    return uids;
}

void ExtdIMAPSecureSocket::UTFlagDeletedByUid(const QList<qint64> &uids)
{
    CommandUidDeleteMessage(uids, pMarkOwn ? kOwnKeyword : QByteArrayView());
    if (HasCapability("UIDPLUS")) {
        CommandUidExpungeMessage(uids);
        return;
    }
    // Expunged at disconnect, when no other message is flagged.
    for (const qint64 uid : uids)
        pFlaggedUids.insert(uid);
    pDeleted = true;
}

void ExtdIMAPSecureSocket::UTFlagDeleted(qint32 messageNo)
{
    CommandDeleteMessage(UTCurrentNo(messageNo));
    pDeleted = true;
    if (const qsizetype position = UTPositionOf(messageNo); position > 0)
        UTMarkRemoved(position);
}

EmailGoneException ExtdIMAPSecureSocket::UTGoneFailure(qint32 messageNo)
{
    return UTFailureAs<EmailGoneException>(QStringLiteral("message %1 is no longer in the mailbox").arg(messageNo));
}

qsizetype ExtdIMAPSecureSocket::UTPositionOf(qint32 messageNo) const
{
    // Every number is handed out from its own position.
    return messageNo >= 1 && messageNo < pMessageNos.size() ? messageNo : 0;
}

qint32 ExtdIMAPSecureSocket::UTCurrentNo(qint32 messageNo) const
{
    // One beyond the selection moves down by every expunge so far. An expunged message has none
    // (0), which the server refuses.
    if (messageNo >= 1 && messageNo < pCurrentNos.size())
        return pCurrentNos.at(messageNo);
    return messageNo - pExpungedCount;
}

void ExtdIMAPSecureSocket::UTNoteUntagged(const IMAPResponse &response)
{
    if (!pFollowing)
        return;
    bool numbered = false;
    const qint64 number = response.GetStatus().toLongLong(&numbered);
    if (!numbered || number < 1)
        return;
    const QString text = response.GetText();
    if (text.compare(QStringLiteral("EXPUNGE"), Qt::CaseInsensitive) == 0) {
        UTNoteExpunged(number);
        return;
    }
    if (text.compare(QStringLiteral("EXISTS"), Qt::CaseInsensitive) == 0) {
        pExists = number;
        return;
    }
    QByteArray uidText;
    const bool hasUid = response.GetFetchItem("UID", uidText);
    qsizetype position = 0;
    if (hasUid) {
        const qint64 uid = uidText.toLongLong();
        position = pPositionOfUid.value(uid);
        if (position > 0 && pCurrentNos.at(position) != number)
            pContradicted.insert(uid, QStringLiteral("the server numbered message %1 (UID %2) %3 where %4 was due")
                                          .arg(position)
                                          .arg(uid)
                                          .arg(number)
                                          .arg(pCurrentNos.at(position)));
    } else if (text.startsWith(QStringLiteral("FETCH"), Qt::CaseInsensitive)) {
        position = std::find(pCurrentNos.cbegin() + 1, pCurrentNos.cend(), qint32(number)) - pCurrentNos.cbegin();
        if (position >= pCurrentNos.size())
            position = 0;
    }
    // Another client flagged a message not handed out yet, or the one being handed out: skipped,
    // as one found so at selection.
    if (position > 0 && (position < pMessageIndex || (pHandingOut && position == pMessageIndex))
        && response.HasFetchFlag("\\Deleted"))
        UTMarkRemoved(position);
}

void ExtdIMAPSecureSocket::UTNoteExpunged(qint64 gone)
{
    // Each expunge renumbers only the messages above the one it removed.
    ++pExpungedCount;
    pExists = qMax<qint64>(0, pExists - 1);
    for (qsizetype i = 1; i < pCurrentNos.size(); ++i) {
        if (pCurrentNos.at(i) == gone)
            UTMarkGone(i);
        else if (pCurrentNos.at(i) > gone)
            --pCurrentNos[i];
    }
}

void ExtdIMAPSecureSocket::UTMarkGone(qsizetype position)
{
    pCurrentNos[position] = 0;
    UTMarkRemoved(position);
    for (QHash<qsizetype, QByteArray> &window : pAhead)
        window.remove(position);
}

void ExtdIMAPSecureSocket::UTMarkRemoved(qsizetype position)
{
    pMessageNos[position] = -qAbs(pMessageNos.at(position));
    pMessageSizes[position] = -qAbs(pMessageSizes.at(position));
}
