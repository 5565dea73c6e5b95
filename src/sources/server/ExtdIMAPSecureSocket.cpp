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
    const qint32 count = CommandSelectMailbox(mailboxName);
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
        CommandCloseMailbox();
    CommandLogout();
    IMAPSecureSocket::DisconnectServer();
}

void ExtdIMAPSecureSocket::DropConnection()
{
    IMAPSecureSocket::DisconnectServer();
}

void ExtdIMAPSecureSocket::ResetConnection()
{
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
    return CommandFetchMessage(UTCurrentNo(messageNo));
}

QByteArray ExtdIMAPSecureSocket::GetNextMessageSummary(qint32 &messageNo)
{
    if (!UTTakeNextMessageNo(messageNo))
        return QByteArray();
    return CommandFetchMessageHeaders(UTCurrentNo(messageNo));
}

QByteArray ExtdIMAPSecureSocket::GetNextMessage(qint32 &messageNo, qint32 sizeLimit)
{
    if (!UTTakeNextMessageNo(messageNo))
        return QByteArray();
    const qsizetype position = pMessageIndex;
    qint32 size = pMessageSizes.at(position);
    if (size == 0) {
        size = CommandFetchMessageSize(UTCurrentNo(messageNo));
        pMessageSizes[position] = size;
    }
    if (size < sizeLimit)
        return CommandFetchMessage(UTCurrentNo(messageNo));
    return CommandFetchMessageHeaders(UTCurrentNo(messageNo));
}

QByteArray ExtdIMAPSecureSocket::GetMessageBody(qint32 messageNo)
{
    if (!IsConnected())
        throw EmailControllerException(0, UTBuildMessage(ConnectionLostTemplate(), 2, GetAddress()), GetAction(),
                                       GetAddress());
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
