#include "sources/server/POP3SecureSocket.h"

#include "platform/NetworkReachability.h"

#include <QSslSocket>

namespace {

bool HasLineBreakOrNul(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

}

POP3SecureSocket::POP3SecureSocket(QObject *parent)
    : QObject(parent), pSocket(new QSslSocket(this))
{
    connect(pSocket, &QIODevice::readyRead, this, [this] {
        // Unbuffered, a link the server closed shows only to a read, which then fails.
        pProbeRead = true;
        Poll();
    });
    connect(pSocket, &QAbstractSocket::errorOccurred, this, &POP3SecureSocket::HandleSocketError);
    connect(pSocket, &QAbstractSocket::disconnected, this, &POP3SecureSocket::HandleDisconnected);
    ServerSocketError::KeepSslErrors(*pSocket, *this, pSslErrors);
}

POP3SecureSocket::~POP3SecureSocket()
{
    pSocket->disconnect(this);
    pSocket->abort();
}

bool POP3SecureSocket::LinkOpen() const
{
    return pSocket->state() == QAbstractSocket::ConnectedState && !pLinkClosed && (!Secure || pSocket->isEncrypted());
}

void POP3SecureSocket::Connect()
{
    // The close of an earlier connection is no news to the session now connecting.
    pDisconnectReported = true;
    pSocket->abort();
    pReader.Clear();
    pSslErrors.clear();
    pLastErrorCode = 0;
    pLastErrorDetail.clear();
    pDisconnectReported = false;
    pLinkClosed = false;
    pLoggedIn = false;
    pPending.assign(1, Command{Pending::Greeting, 0});
    // POP3 ends every command with a line break, so one inside a value would start a command.
    if (HasLineBreakOrNul(username) || HasLineBreakOrNul(password)) {
        pDisconnectReported = true;
        Fail(kUnsendableText, QString());
        return;
    }
    if (Port <= 0 || Port > 65535) {
        pDisconnectReported = true;
        Fail(kInvalidPortError, QString());
        return;
    }
    if (Secure)
        pSocket->connectToHostEncrypted(Address, quint16(Port));
    else
        pSocket->connectToHost(Address, quint16(Port), QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void POP3SecureSocket::ListMessages()
{
    Send(Pending::List, 0, "LIST");
}

void POP3SecureSocket::RetrieveMessage(qint32 messageNo)
{
    Send(Pending::Retr, messageNo, "RETR " + QByteArray::number(messageNo));
}

void POP3SecureSocket::RetrieveLines(qint32 messageNo, qint32 lines)
{
    Send(Pending::Top, messageNo, "TOP " + QByteArray::number(messageNo) + ' ' + QByteArray::number(lines));
}

void POP3SecureSocket::DeleteMessage(qint32 messageNo)
{
    Send(Pending::Dele, messageNo, "DELE " + QByteArray::number(messageNo));
}

void POP3SecureSocket::ListCapabilities()
{
    Send(Pending::Capa, 0, "CAPA");
}

void POP3SecureSocket::ListUniqueIds()
{
    Send(Pending::Uidl, 0, "UIDL");
}

void POP3SecureSocket::ListMessage(qint32 messageNo)
{
    Send(Pending::ListOne, messageNo, "LIST " + QByteArray::number(messageNo));
}

void POP3SecureSocket::DisconnectFromServer()
{
    Send(Pending::Quit, 0, "QUIT");
}

void POP3SecureSocket::Abort()
{
    pPending.clear();
    pLoggedIn = false;
    pDisconnectReported = true;
    // Before the abort, whose close signal would otherwise read the socket it is closing.
    pLinkClosed = true;
    pSocket->abort();
    pReader.Clear();
}

void POP3SecureSocket::Send(Pending command, qint32 messageNo, const QByteArray &line)
{
    pLastErrorDetail.clear();
    if (!LinkOpen()) {
        // Nothing to send on: the link is gone, which the client reports as a closed connection.
        pPending.clear();
        pLastErrorCode = kLostConnection;
        pDisconnectReported = true;
        Event_Disconnected();
        return;
    }
    pPending.push_back(Command{command, messageNo});
    // Unbuffered, a write refused by the server's reset closes the socket without a signal; no
    // read would ever show the link gone.
    if (pSocket->write(line + "\r\n") < 0) {
        LinkBroke();
        return;
    }
    // Sent now rather than at the event loop's next turn, which would delay every command.
    pSocket->flush();
}

void POP3SecureSocket::Poll()
{
    // A handler never polls, but the event loop may deliver readyRead inside a wait that polls.
    if (pInPoll)
        return;
    pInPoll = true;
    // Read at its known size: readAll grows its result as it goes, copying it again each time.
    QByteArray bytes = pSocket->isOpen() && !pLinkClosed ? pSocket->read(pSocket->bytesAvailable()) : QByteArray();
    bool closed = false;
    if (bytes.isEmpty() && pProbeRead && !Secure && !pLinkClosed && pSocket->isOpen()
        && pSocket->state() == QAbstractSocket::ConnectedState) {
        char byte = 0;
        const qint64 got = pSocket->read(&byte, 1);
        if (got > 0)
            bytes = QByteArray(1, byte);
        closed = got < 0;
    }
    pProbeRead = false;
    if (!bytes.isEmpty()) {
        pDeadline.Arrived(bytes.size());
        pReader.Append(bytes);
    }
    while (!pPending.empty()) {
        const Pending next = pPending.front().what;
        const bool multiLine = next == Pending::List || next == Pending::Retr || next == Pending::Top
                               || next == Pending::Capa || next == Pending::Uidl;
        const std::optional<POP3Reply> reply = pReader.Take(multiLine);
        if (!reply)
            break;
        if (reply->OutOfStep && pLoggedIn) {
            FallOutOfStep(reply->StatusLine);
            break;
        }
        ++pRepliesTaken;
        HandleReply(*reply);
    }
    // What came after the last reply taken is seen at once, before a message read just now is
    // handed out: the rest of a message a lone "." cut short, or a reply to no command.
    if (pLoggedIn && !pLinkClosed && pReader.HoldsOutOfStep(!pPending.empty()))
        FallOutOfStep(pReader.FirstLine());
    pInPoll = false;
    // More than a reply may hold: the rest of the connection cannot be read, as when it breaks.
    if (pReader.IsOverrun() && !pLinkClosed)
        closed = true;
    if (closed)
        LinkBroke();
}

void POP3SecureSocket::LinkBroke()
{
    // The socket keeps showing itself connected after a failed unbuffered read or write.
    pLinkClosed = true;
    pLastErrorCode = kLostConnection;
    pSocket->abort();
    HandleDisconnected();
}

void POP3SecureSocket::HandleReply(const POP3Reply &reply)
{
    const Pending command = pPending.front().what;
    const qint32 messageNo = pPending.front().messageNo;
    pPending.pop_front();
    if (!reply.Positive && command == Pending::Capa) {
        Event_CapabilitiesReceived(QByteArray());
        return;
    }
    if (!reply.Positive && command == Pending::Uidl) {
        Event_UniqueIdsReceived(false, QByteArray());
        return;
    }
    // What the answer means, a refusal too, is the session's to judge.
    if (command == Pending::ListOne) {
        Event_MessageListed(messageNo, reply.StatusLine);
        return;
    }
    if (!reply.Positive) {
        qint32 code = kOtherCommand;
        switch (command) {
        case Pending::User: code = kUserCommand; break;
        case Pending::Pass: code = kPassCommand; break;
        case Pending::List: code = kListCommand; break;
        case Pending::Retr: code = kRetrCommand; break;
        case Pending::Top: code = kTopCommand; break;
        case Pending::Dele: code = kDeleCommand; break;
        default: break;
        }
        Event_ServerError(code, reply.StatusLine, messageNo);
        return;
    }
    switch (command) {
    case Pending::Greeting:
        Send(Pending::User, 0, "USER " + username.toUtf8());
        break;
    case Pending::User:
        Send(Pending::Pass, 0, "PASS " + password.toUtf8());
        break;
    case Pending::Pass:
        pLoggedIn = true;
        Event_LoginSuccessful();
        break;
    case Pending::List:
        Event_ListReceived(reply.StatusLine + "\r\n" + reply.Data + ".\r\n");
        break;
    case Pending::Retr:
        Event_MessageReceived(messageNo, reply.Data);
        break;
    case Pending::Top:
        Event_TopLinesRetrieved(messageNo, reply.Data);
        break;
    case Pending::Dele:
        Event_MessageDeleted(messageNo);
        break;
    case Pending::Quit:
        pLoggedIn = false;
        Event_QuitAccepted();
        pSocket->disconnectFromHost();
        break;
    case Pending::Capa:
        Event_CapabilitiesReceived(reply.Data);
        break;
    case Pending::Uidl:
        Event_UniqueIdsReceived(true, reply.Data);
        break;
    case Pending::None:
    case Pending::ListOne:
        break;
    }
}

void POP3SecureSocket::FallOutOfStep(const QByteArray &line)
{
    // Closed before anything else is read or sent: a DELE or QUIT still to go would act on
    // messages by numbers that may no longer be theirs.
    Abort();
    Event_OutOfStep(line);
}

void POP3SecureSocket::HandleSocketError()
{
    const qint32 code = ServerSocketError::Code(*pSocket, false);
    if (code == kLostConnection) {
        // Reported as Disconnected once the socket has closed.
        pLastErrorCode = kLostConnection;
        // A TLS session the server ended cleanly (close_notify) may leave the connection itself
        // open, with no close to come: the link is gone all the same, once what came before it
        // is read.
        if (Secure && !pLinkClosed && pSocket->state() == QAbstractSocket::ConnectedState) {
            Poll();
            if (!pLinkClosed)
                LinkBroke();
        }
        return;
    }
    Fail(code, ServerSocketError::Detail(*pSocket, pSslErrors, Address, Port));
}

void POP3SecureSocket::Fail(qint32 code, const QString &detail)
{
    pLastErrorCode = code;
    pLastErrorDetail = detail;
    pPending.clear();
    Event_ServerError(code, QByteArray(), 0);
}

void POP3SecureSocket::HandleDisconnected()
{
    Poll(); // a last reply may have come with the close
    pPending.clear();
    if (pDisconnectReported)
        return;
    pDisconnectReported = true;
    Event_Disconnected();
}

bool POP3SecureSocket::NetworkIsConnected() const
{
    return NetworkReaches(Address);
}
