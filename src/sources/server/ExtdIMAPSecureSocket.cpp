#include "sources/server/ExtdIMAPSecureSocket.h"

#include "app/Globals.h"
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
    pMessageIndex = count + 1;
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
    return CommandFetchMessage(messageNo);
}

QByteArray ExtdIMAPSecureSocket::GetNextMessageSummary(qint32 &messageNo)
{
    if (!UTTakeNextMessageNo(messageNo))
        return QByteArray();
    return CommandFetchMessageHeaders(messageNo);
}

QByteArray ExtdIMAPSecureSocket::GetNextMessage(qint32 &messageNo, qint32 sizeLimit)
{
    if (!UTTakeNextMessageNo(messageNo))
        return QByteArray();
    const qsizetype position = pMessageIndex;
    qint32 size = pMessageSizes.at(position);
    if (size == 0) {
        size = CommandFetchMessageSize(messageNo);
        pMessageSizes[position] = size;
    }
    if (size < sizeLimit)
        return CommandFetchMessage(messageNo);
    return CommandFetchMessageHeaders(messageNo);
}

QByteArray ExtdIMAPSecureSocket::GetMessageBody(qint32 messageNo)
{
    if (!IsConnected())
        throw EmailControllerException(0, UTBuildMessage(ConnectionLostTemplate(), 2, GetAddress()), GetAction(),
                                       GetAddress());
    return CommandFetchMessageBody(messageNo);
}

void ExtdIMAPSecureSocket::RemoveMessage(qint32 messageNo)
{
    if (!IsConnected())
        return;
    UTFlagDeleted(messageNo);
}

void ExtdIMAPSecureSocket::MoveMessage(const QString &mailboxName, qint32 messageNo)
{
    if (!IsConnected())
        return;
    // Copied first: a refused copy raises before the message is flagged, so it is never lost.
    CommandMoveMessage(mailboxName, messageNo);
    UTFlagDeleted(messageNo);
}

void ExtdIMAPSecureSocket::UTFlagDeleted(qint32 messageNo)
{
    CommandDeleteMessage(messageNo);
    pDeleted = true;
    for (qsizetype i = 1; i < pMessageNos.size(); ++i) {
        if (pMessageNos.at(i) == messageNo) {
            pMessageNos[i] = -pMessageNos.at(i);
            pMessageSizes[i] = -pMessageSizes.at(i);
            return;
        }
        Thread::Yield();
    }
}
