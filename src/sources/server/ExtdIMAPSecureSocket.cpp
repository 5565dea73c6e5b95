#include "sources/server/ExtdIMAPSecureSocket.h"

#include "common/Globals.h"
#include "errors/EmailControllerException.h"
#include "errors/Errors.h"
#include "platform/Thread.h"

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
    pMessageIndex = count + 1;
    if (count == 0)
        return;
    // A message flagged deleted was dealt with by a run that stopped before its expunge.
    const QList<MessageState> states = CommandFetchMessageStates(count);
    for (qint32 i = 1; i <= count; ++i) {
        pMessageUids[i] = states.at(i).uid;
        pMessageSizes[i] = states.at(i).size;
        if (states.at(i).deleted)
            UTMarkRemoved(i);
    }
}

bool ExtdIMAPSecureSocket::UTMailboxListContainsName(const QString &name)
{
    const QStringList names = pMailboxList.split(kComma);
    for (const QString &listed : names) {
        if (listed.compare(name, Qt::CaseInsensitive) == 0)
            return true;
        Thread::Yield();
    }
    return false;
}

void ExtdIMAPSecureSocket::DisconnectServer()
{
    if (!IsConnected() || !IsSocketConnected() || !NetworkIsConnected())
        return;
    if (pDeleted)
        CommandExpungeMessages();
    if (!pMailboxName.isEmpty())
        UTCloseMailbox();
    CommandLogout();
    IMAPSecureSocket::DisconnectServer();
}

void ExtdIMAPSecureSocket::UTCloseMailbox()
{
    // CLOSE expunges every message flagged deleted, also those another client flagged and means
    // to keep until its own expunge. It is only sent where the session's own removals wait for
    // it: a writable mailbox on a server that cannot expunge by UID. LOGOUT leaves a mailbox
    // without an expunge (RFC 3501 6.4.2).
    if (!pExamined && !HasCapability("UIDPLUS"))
        CommandCloseMailbox();
    else if (HasCapability("UNSELECT"))
        CommandUnselectMailbox();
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
    UTClearAhead();
    const qint32 count = CommandSelectMailbox(pMailboxName);
    pExamined = false;
    QHash<qint64, qint32> numberOf;
    if (count > 0) {
        const QList<MessageState> states = CommandFetchMessageStates(count);
        for (qint32 i = 1; i <= count; ++i)
            numberOf.insert(states.at(i).uid, i);
    }
    for (qsizetype i = 1; i < pCurrentNos.size(); ++i)
        pCurrentNos[i] = pMessageUids.at(i) > 0 ? numberOf.value(pMessageUids.at(i)) : 0;
}

void ExtdIMAPSecureSocket::DropConnection()
{
    IMAPSecureSocket::DisconnectServer();
}

void ExtdIMAPSecureSocket::ResetConnection()
{
    UTClearAhead();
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
    if (!UTTakeNextMessageNo(messageNo))
        return QByteArray();
    bool found = false;
    QByteArray text = UTReadAhead(pMessageIndex, Ahead::Whole, kAheadMessages, [](qsizetype) { return true; }, found);
    return found ? text : CommandFetchMessage(UTCurrentNo(messageNo));
}

QByteArray ExtdIMAPSecureSocket::GetNextMessageSummary(qint32 &messageNo)
{
    if (!UTTakeNextMessageNo(messageNo))
        return QByteArray();
    bool found = false;
    QByteArray text = UTReadAhead(pMessageIndex, Ahead::Header, kAheadMessages, [](qsizetype) { return true; }, found);
    return found ? text : CommandFetchMessageHeaders(UTCurrentNo(messageNo));
}

QByteArray ExtdIMAPSecureSocket::GetNextMessage(qint32 &messageNo, qint32 sizeLimit)
{
    if (!UTTakeNextMessageNo(messageNo))
        return QByteArray();
    const qsizetype position = pMessageIndex;
    if (pMessageSizes.at(position) == 0)
        UTLearnSizes(position);
    qint32 size = pMessageSizes.at(position);
    if (size == 0) {
        size = CommandFetchMessageSize(UTCurrentNo(messageNo));
        pMessageSizes[position] = size;
    }
    // Each window holds only the messages of its own kind, so small and large ones in turn do
    // not throw each other's windows away.
    const bool whole = size < sizeLimit;
    bool found = false;
    QByteArray text = UTReadAhead(
        position, whole ? Ahead::Whole : Ahead::Header, kAheadMessages,
        [this, sizeLimit, whole](qsizetype p) {
            const qint32 known = pMessageSizes.at(p);
            return known > 0 && (known < sizeLimit) == whole;
        },
        found);
    if (found)
        return text;
    return whole ? CommandFetchMessage(UTCurrentNo(messageNo)) : CommandFetchMessageHeaders(UTCurrentNo(messageNo));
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
                                                             const QByteArray &responseItem)
{
    QList<qint64> uids;
    QHash<qint64, qsizetype> positionOf;
    for (const qsizetype p : positions) {
        uids.append(pMessageUids.at(p));
        positionOf.insert(pMessageUids.at(p), p);
    }
    QHash<qsizetype, QByteArray> found;
    const QHash<qint64, QByteArray> byUid = CommandUidFetch(uids, item, responseItem);
    for (auto it = byUid.cbegin(); it != byUid.cend(); ++it)
        // A message the window did not ask for is left out.
        if (const qsizetype p = positionOf.value(it.key()); p > 0)
            found.insert(p, it.value());
    return found;
}

void ExtdIMAPSecureSocket::UTLearnSizes(qsizetype position)
{
    const QHash<qsizetype, QByteArray> sizes = UTFetchAt(
        UTNextPositions(position, kAheadMessages, [this](qsizetype q) { return pMessageSizes.at(q) == 0; }),
        "RFC822.SIZE", "RFC822.SIZE");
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
}

QByteArray ExtdIMAPSecureSocket::UTReadAhead(qsizetype position, Ahead part, qsizetype count,
                                             const std::function<bool(qsizetype)> &include, bool &found)
{
    found = false;
    QHash<qsizetype, QByteArray> &window = pAhead[size_t(part)];
    if (auto it = window.find(position); it != window.end()) {
        found = true;
        QByteArray text = std::move(*it);
        window.erase(it);
        if (part == Ahead::Text)
            ++pTextTaken;
        return text;
    }
    if (position < 1 || position >= pMessageUids.size() || pMessageUids.at(position) <= 0)
        return QByteArray();
    // What the last window left was skipped over: the run will not ask for it.
    window.clear();
    QList<qsizetype> positions = UTNextPositions(position, count, include);
    if (part != Ahead::Header) {
        if (pMessageSizes.at(position) == 0)
            UTLearnSizes(position);
        qint64 bytes = 0;
        qsizetype fits = 0;
        for (const qsizetype p : positions) {
            bytes += qMax(0, pMessageSizes.at(p));
            if (fits > 0 && (bytes > kAheadBytes || pMessageSizes.at(p) <= 0))
                break;
            ++fits;
        }
        positions.resize(fits);
    }
    static const QByteArray kItems[][2] = {
        {"BODY.PEEK[HEADER]", "BODY[HEADER]"}, {"BODY.PEEK[]", "BODY[]"}, {"BODY.PEEK[TEXT]", "BODY[TEXT]"}};
    window = UTFetchAt(positions, kItems[size_t(part)][0], kItems[size_t(part)][1]);
    QByteArray text;
    if (auto it = window.find(position); it != window.end()) {
        found = true;
        text = std::move(*it);
        window.erase(it);
    }
    if (part == Ahead::Text)
        pTextAhead = window.size();
    return text;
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
    if (position > 0) {
        bool found = false;
        QByteArray text = UTReadAhead(position, Ahead::Text, pTextWindow, [](qsizetype) { return true; }, found);
        if (found)
            return text;
    }
    return CommandFetchMessageBody(UTCurrentNo(messageNo));
}

void ExtdIMAPSecureSocket::RemoveMessage(qint32 messageNo)
{
    if (!IsConnected() || UTGone(messageNo))
        return;
    const qsizetype position = UTPositionOf(messageNo);
    if (position > 0 && pMessageUids.at(position) > 0 && HasCapability("UIDPLUS")) {
        const qint64 uid = pMessageUids.at(position);
        CommandUidDeleteMessage(uid);
        UTMarkRemoved(position);
        UTNoteExpunged(CommandUidExpungeMessage(uid));
        return;
    }
    UTFlagDeleted(messageNo);
}

void ExtdIMAPSecureSocket::MoveMessage(const QString &mailboxName, qint32 messageNo)
{
    if (!IsConnected() || UTGone(messageNo))
        return;
    const qsizetype position = UTPositionOf(messageNo);
    const qint64 uid = position > 0 ? pMessageUids.at(position) : 0;
    if (uid > 0 && HasCapability("MOVE")) {
        const QList<qint64> expunged = CommandUidMoveMessage(mailboxName, uid);
        UTMarkRemoved(position);
        UTNoteExpunged(expunged);
        return;
    }
    // Copied first: a refused copy raises before the message is flagged, so it is never lost.
    if (uid > 0 && HasCapability("UIDPLUS")) {
        CommandUidCopyMessage(mailboxName, uid);
        CommandUidDeleteMessage(uid);
        UTMarkRemoved(position);
        UTNoteExpunged(CommandUidExpungeMessage(uid));
        return;
    }
    CommandMoveMessage(mailboxName, UTCurrentNo(messageNo));
    UTFlagDeleted(messageNo);
}

void ExtdIMAPSecureSocket::UTFlagDeleted(qint32 messageNo)
{
    CommandDeleteMessage(UTCurrentNo(messageNo));
    pDeleted = true;
    const qsizetype position = UTPositionOf(messageNo);
    if (position > 0)
        UTMarkRemoved(position);
}

qsizetype ExtdIMAPSecureSocket::UTPositionOf(qint32 messageNo) const
{
    // Every number is handed out from its own position.
    return messageNo >= 1 && messageNo < pMessageNos.size() && pMessageNos.at(messageNo) == messageNo ? messageNo : 0;
}

qint32 ExtdIMAPSecureSocket::UTCurrentNo(qint32 messageNo) const
{
    // Numbers are handed out as selected; one beyond the selection moves down by every expunge
    // so far. An expunged message has none (0), which the server refuses.
    if (messageNo >= 1 && messageNo < pCurrentNos.size())
        return pCurrentNos.at(messageNo);
    return messageNo - pExpungedCount;
}

void ExtdIMAPSecureSocket::UTNoteExpunged(const QList<qint64> &sequenceNos)
{
    // Each expunge renumbers only the messages above the one it removed.
    for (const qint64 gone : sequenceNos) {
        ++pExpungedCount;
        for (qsizetype i = 1; i < pCurrentNos.size(); ++i) {
            if (pCurrentNos.at(i) == gone)
                pCurrentNos[i] = 0;
            else if (pCurrentNos.at(i) > gone)
                --pCurrentNos[i];
        }
    }
}

void ExtdIMAPSecureSocket::UTMarkRemoved(qsizetype position)
{
    pMessageNos[position] = -pMessageNos.at(position);
    pMessageSizes[position] = -pMessageSizes.at(position);
}
