#include "sources/server/IMAPSecureSocket.h"

#include "platform/NetworkReachability.h"

#include "common/Globals.h"
#include "errors/ApplicationException.h"
#include "errors/EmailControllerException.h"
#include "errors/EmailMessageExceptions.h"
#include "errors/EmailServerDisconnectionException.h"
#include "errors/Errors.h"
#include "platform/CancelException.h"
#include "platform/Thread.h"
#include "platform/UserCancel.h"
#include "services/MailboxName.h"
#include "services/Preferences.h"
#include "sources/server/ReplyLimits.h"
#include "sources/server/ServerPreferences.h"

#include <QPointer>
#include <QSet>
#include <QSslSocket>
#include <algorithm>

namespace {

const QString kIMAPConnectionTemplate =
    QStringLiteral("IMAP server connection failed;+ has failed to connect to the IMAP server '*' because *.");
const QString kDisconnectionTemplate =
    QStringLiteral("IMAP server disconnection failed;+ has failed to disconnect from the IMAP server '*' because *.");
const QString kOperationTemplate =
    QStringLiteral("IMAP server operation failed;The current IMAP server (*) operation has failed because *.");
const QString kUnknownResponseTemplate =
    QStringLiteral("IMAP server operation failed;Unknown response received from IMAP server.");
const QString kIMAPTimeoutTemplate = QStringLiteral(
    "Email IMAP server has timed out;Your IMAP email server has failed to respond within the specified timeout "
    "period. Either the time out period is set too low for your circumstances or there is a problem with your "
    "service provider");
const QString kConnectionLostTemplate = QStringLiteral(
    "Connection lost to IMAP email server;+ has unexpectedly lost its connection to the IMAP server (*) and "
    "therefore cannot proceed until the connection is reestablished.");

// A reply up to this size (a typical message) comes in one read.
constexpr qint64 kPlainReadChunk = 64 * 1024;

}

IMAPSecureSocket::IMAPSecureSocket(qint32 timeout, QObject *parent)
    : QObject(parent), pSocket(new QSslSocket(this))
{
    ++gTagPrefixSequence;
    while (gTagPrefixSequence > 26) {
        gTagPrefixSequence -= 26;
        Thread::Yield();
    }
    pTagPrefix = QString(QChar(gTagPrefixSequence + 64));
    pTagSequence = 0;
    gCancelled = false;
    pTimeout = timeout;
    pServerException.reset();
    pServerStatus = 0;
    pServerAction = 0;

    connect(pSocket, &QIODevice::readyRead, this, [this] {
        Event_DataAvailable();
        // A long message comes in many deliveries; the waiting thread is woken only when a
        // response may be complete, not for each of them.
        if (!pInput.CanComplete())
            return;
        // The waiting thread runs at once, inside this signal, instead of at the event loop's
        // next pass. It may end the session and delete this object before it waits again; the
        // destructor then leaves the socket, whose signal this is, to be deleted later.
        const QPointer<IMAPSecureSocket> self(this);
        pInDataHandler = true;
        pDataArrived.WakeAtOnce();
        if (self)
            pInDataHandler = false;
    });
    connect(pSocket, &QAbstractSocket::errorOccurred, this, &IMAPSecureSocket::Event_Error);
    connect(pSocket, &QAbstractSocket::connected, this, [this] { pWasConnected = true; });
    ServerSocketError::KeepSslErrors(*pSocket, *this, pSslErrors);
}

IMAPSecureSocket::~IMAPSecureSocket()
{
    pSocket->abort();
    if (pInDataHandler) {
        // Deleted by the thread its ready-read handling resumed: the socket's own code goes on
        // once that thread waits or ends, so the socket must outlive this object a little.
        pSocket->disconnect(this);
        pSocket->setParent(nullptr);
        pSocket->deleteLater();
    }
}

qint32 IMAPSecureSocket::GetStatus()
{
    return pServerStatus;
}

qint32 IMAPSecureSocket::GetAction()
{
    return pServerAction;
}

bool IMAPSecureSocket::IsSocketConnected() const
{
    return pSocket->state() == QAbstractSocket::ConnectedState && !pLinkClosed;
}

void IMAPSecureSocket::SetSocketDetails(const QString &sslSwitch, const QString &host, const QString &account,
                                        const QString &password)
{
    pSecure = sslSwitch.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
    pPort = pSecure ? ServerPreferenceNumber(QStringLiteral("IMAPSSLPort"), QStringLiteral("993"))
                    : ServerPreferenceNumber(QStringLiteral("IMAPPort"), QStringLiteral("143"));
    pAddress = host;
    pUserName = account;
    pPassword = password;
}

const QString &IMAPSecureSocket::ConnectionTemplate()
{
    return kIMAPConnectionTemplate;
}

const QString &IMAPSecureSocket::ConnectionLostTemplate()
{
    return kConnectionLostTemplate;
}

QString IMAPSecureSocket::UTBuildMessage(const QString &messageTemplate, qint32 level, const QString &arguments) const
{
    return gError ? gError->BuildMessage(messageTemplate, level, arguments)
                  : QString::number(level) + kSemiColon + messageTemplate;
}

EmailControllerException IMAPSecureSocket::UTActionFailure(qint32 code, const QString &detail) const
{
    return EmailControllerException(
        0, UTBuildMessage(UTInterpretServerActionError(), 2, Errors::Arguments({pAddress, UTInterpretIMAPError(code, detail)})),
        pServerAction, pAddress);
}

void IMAPSecureSocket::ConnectServer()
{
    pServerStatus = 1;
    pServerAction = 1;
    pServerException.reset();
    pServerDataAvailable = false;
    pInput.Clear();
    pSslErrors.clear();
    pWasConnected = false;
    pLinkClosed = false;
    pCapabilities.clear();
    pNamingMailboxes.clear();

    if (!NetworkIsConnected())
        throw NoInternetException(0, UTBuildMessage(kIMAPConnectionTemplate, 2,
                                                    pAddress + kSemiColon + QStringLiteral("there is no Internet connection")));
    // Built before anything is sent, so that an account or password that cannot be sent
    // fails before the connection opens.
    QList<QByteArray> login{QByteArray(" LOGIN ")};
    UTAppendString(login, pUserName);
    login.last().append(' ');
    UTAppendString(login, pPassword);
    if (pPort <= 0 || pPort > 65535)
        throw UTActionFailure(kInvalidPortError, QString());

    pSocket->abort();
    // A plain connection goes unbuffered: a command is written straight to it, without the
    // write notifier being switched on and off (each switch wakes the event loop), and replies
    // are read straight from it into the response buffer. TLS keeps its buffers, through which
    // it sees the server close the link.
    if (pSecure)
        pSocket->connectToHostEncrypted(pAddress, quint16(pPort));
    else
        pSocket->connectToHost(pAddress, quint16(pPort), QIODevice::ReadWrite | QIODevice::Unbuffered);
    pDeadline.Start(pTimeout);

    IMAPResponse greeting;
    while (!pInput.TakeResponse(greeting))
        UTWaitForServerResponse();
    const auto refuse = [this](const QString &reason) {
        return EmailControllerException(0, UTBuildMessage(UTInterpretServerActionError(), 2, Errors::Arguments({pAddress, reason})),
                                        pServerAction, pAddress);
    };
    UTNoteAlert(greeting);
    if (greeting.GetKind() == IMAPResponse::Untagged && greeting.GetStatus().compare("BYE", Qt::CaseInsensitive) == 0)
        throw refuse(QStringLiteral("the server refused the connection (") + ServerSocketError::WithoutFinalStop(greeting.GetText())
                     + QLatin1Char(')'));
    if (greeting.GetKind() != IMAPResponse::Untagged || greeting.GetStatus().compare("OK", Qt::CaseInsensitive) != 0)
        throw refuse(QStringLiteral("an invalid response has been received from the connection attempt"));
    UTNoteCapabilities(greeting);
    // The server will not take a password in the clear (RFC 3501 6.2.3): it is never sent.
    if (!pSecure && HasCapability("LOGINDISABLED"))
        throw refuse(QStringLiteral("the server requires SSL: it does not accept a password sent without it. Switch SSL on for "
                                    "this account"));

    const QString tag = UTFormatTag();
    login.first().prepend(tag.toLatin1());
    // The login reply usually announces what the server offers once logged in; no command is
    // spent asking.
    UTExecuteCommand(login, tag, [this](const QString &t) {
        IMAPResponse response;
        while (UTTakeResponse(response)) {
            UTNoteCapabilities(response);
            if (UTCheckForCommandResponse(t, response))
                return true;
            Thread::Yield();
        }
        return false;
    });
    pServerStatus = 2;
}

void IMAPSecureSocket::DisconnectServer()
{
    if (pServerStatus == 2 && IsSocketConnected() && NetworkIsConnected()) {
        pServerAction = 9;
        pSocket->disconnectFromHost();
    }
    pServerAction = 0;
    pServerStatus = 0;
}

QString IMAPSecureSocket::UTFormatTag()
{
    ++pTagSequence;
    return pTagPrefix + QStringLiteral("%1").arg(pTagSequence, 4, 10, QLatin1Char('0'));
}

void IMAPSecureSocket::UTAppendString(QList<QByteArray> &command, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0'))
        throw UTActionFailure(kUnsendableText, QString());
    bool quotable = true;
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) > 0x7f)
            quotable = false;
    if (quotable) {
        QByteArray quoted = bytes;
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        command.last().append('"').append(quoted).append('"');
    } else {
        command.last().append('{').append(QByteArray::number(bytes.size())).append('}');
        command.append(bytes);
    }
}

void IMAPSecureSocket::UTExecuteCommand(const QList<QByteArray> &command, const QString &tag,
                                        const CommandHandler &handler)
{
    pServerException.reset();
    pServerDataAvailable = false;
    // What came between commands (new mail, another client's flags) is followed, then dropped.
    for (IMAPResponse pending; UTTakeResponse(pending);) {
    }
    pInput.Clear();
    pDeadline.Start(pTimeout);
    for (qsizetype i = 0; i < command.size(); ++i) {
        // A link dropped after a failure takes nothing: the wait reports it lost.
        if (IsSocketConnected()) {
            if (pSocket->write(command[i] + "\r\n") < 0) {
                // Unbuffered, a write refused by the server's reset closes the socket without a
                // signal: the wait sees the link down only by this mark.
                UTLinkBroke();
            } else {
                // Sent now rather than at the event loop's next turn, which would delay every command.
                pSocket->flush();
            }
        }
        if (i + 1 == command.size())
            break;
        // A literal goes only after the server's go-ahead.
        bool goAhead = false;
        while (!goAhead) {
            IMAPResponse response;
            while (!goAhead && UTTakeResponse(response)) {
                if (response.GetKind() == IMAPResponse::Continuation)
                    goAhead = true;
                else if (UTCheckForCommandResponse(tag, response))
                    return;
            }
            if (!goAhead)
                UTWaitForServerResponse();
        }
    }
    while (!handler(tag)) {
        UTWaitForServerResponse();
        Thread::Yield();
    }
}

void IMAPSecureSocket::UTDropLink()
{
    pLinkClosed = true;
    pSocket->abort();
}

void IMAPSecureSocket::UTWaitForServerResponse()
{
    pServerDataAvailable = false;
    // What comes is read by the socket's ready-read handling, which wakes the wait. The socket is
    // asked itself only after a wait that was not woken: on a plain connection that asking is a
    // system call, which right after a command would find nothing yet.
    bool ask = pSecure;
    while (!pServerDataAvailable) {
        if (pInput.IsOverrun()) {
            // More than a reply may hold: the rest of the connection cannot be read, as when the
            // link breaks.
            UTDropLink();
        }
        // A plain socket that is not connected (refused, or closed) has nothing to give, and
        // asking it would only make Qt complain.
        if (ask && (pSecure || IsSocketConnected()) && pSocket->bytesAvailable() > 0) {
            Event_DataAvailable();
            if (pServerDataAvailable)
                break;
        }
        if (pServerException) {
            UTResetConnectionStatus();
            UTDropLink();
            throw *pServerException;
        }
        if (pDeadline.Passed()) {
            UTResetConnectionStatus();
            UTDropLink();
            throw EmailControllerException(0, UTBuildMessage(kIMAPTimeoutTemplate, 2, QString()), pServerAction, pAddress);
        }
        if (!IsSocketConnected() || !NetworkIsConnected()) {
            Event_DataAvailable(); // what came with the close
            if (pServerDataAvailable)
                break;
            // While connecting an unconnected socket is expected, until it has been connected.
            if (pServerStatus != 1 || pWasConnected) {
                if (pServerStatus == 1) {
                    const EmailControllerException failure = UTActionFailure(kLostConnection, QString());
                    UTResetConnectionStatus();
                    throw failure;
                }
                pServerAction = 0;
                pServerStatus = 0;
                throw EmailServerDisconnectionException(0, UTBuildMessage(kConnectionLostTemplate, 1, pAddress), 0,
                                                        pAddress);
            }
        }
        if (UserCancel::UserCancelled() || gCancelled) {
            UTResetConnectionStatus();
            gCancelled = false;
            throw CancelException();
        }
        // Woken by the reply, by the end of the time, or by a change that one of the checks
        // above would act on (each looked at after the event that may bring it), not by polling.
        ask = !pDataArrived.Wait(pDeadline.WaitMilliseconds(), [this] { return UTWaitHasNews(); }) || pSecure;
    }
}

bool IMAPSecureSocket::UTWaitHasNews() const
{
    const bool linkDown = !IsSocketConnected() || !NetworkIsConnected();
    return pServerException || pInput.IsOverrun() || (linkDown && (pServerStatus != 1 || pWasConnected))
           || gCancelled || UserCancel::IsPending();
}

void IMAPSecureSocket::Event_DataAvailable()
{
    qint64 wanted = 0;
    if (pSecure) {
        wanted = pSocket->bytesAvailable();
        if (wanted <= 0)
            return;
    } else {
        // Read without asking first how much has come (on a plain connection that asking is a
        // system call of its own): the next step of an awaited literal, else a chunk that holds
        // most replies. Unbuffered, a link the server closed shows only to a read, which fails.
        if (!pSocket->isOpen() || !IsSocketConnected())
            return;
        wanted = qMax<qint64>(kPlainReadChunk, pInput.Missing());
    }
    bool failed = false;
    qint64 got = 0;
    qint64 read = 0;
    // A read that fills what it asked for may have left more behind; what a server keeps
    // sending is looked at after a step, so that a reply without end is seen.
    do {
        read = pInput.AppendRead(wanted, [this, &failed](char *to, qint64 count) {
            const qint64 n = pSocket->read(to, count);
            failed = n < 0;
            return n;
        });
        got += read;
    } while (!pSecure && !failed && read == wanted && got < ReplyLimits::kReadAhead);
    if (failed) {
        UTLinkBroke();
        return;
    }
    if (got == 0)
        return;
    pDeadline.Arrived(got);
    pServerDataAvailable = true;
}

void IMAPSecureSocket::UTLinkBroke()
{
    // The socket keeps showing itself connected after a failed unbuffered read or write.
    pLinkClosed = true;
    pSocket->abort();
}

void IMAPSecureSocket::Event_Error()
{
    const qint32 code = ServerSocketError::Code(*pSocket, true);
    if (code == kLostConnection) {
        // A TLS session the server ended cleanly (close_notify) may leave the connection itself
        // open, with no close to come: the link is gone all the same. What came before it is
        // still read.
        if (pSecure)
            pLinkClosed = true;
        return; // the wait loop sees the closed link
    }
    pServerException =
        std::make_shared<EmailControllerException>(UTActionFailure(code, ServerSocketError::Detail(*pSocket, pSslErrors, pAddress, pPort)));
}

bool IMAPSecureSocket::NetworkIsConnected() const
{
    return NetworkReaches(pAddress);
}

bool IMAPSecureSocket::UTCheckForCommandResponse(const QString &tag, const IMAPResponse &response)
{
    if (response.GetKind() != IMAPResponse::Tagged
        || QString::fromLatin1(response.GetTag()).compare(tag, Qt::CaseInsensitive) != 0)
        return false;
    const QByteArray status = response.GetStatus().toUpper();
    if (status == "OK") {
        pInput.Clear();
        return true;
    }
    if (status == "NO" || status == "BAD") {
        // The reason goes with the failure, so that a later one can be told beside it.
        const bool refused = status == "NO";
        const QString reason = (refused ? QStringLiteral("of failed operation : ") : QStringLiteral("of incorrect command : "))
                               + ServerSocketError::WithoutFinalStop(response.GetText());
        const QString message = UTBuildMessage(kOperationTemplate, 2, Errors::Arguments({pAddress, reason}));
        if (!refused)
            throw EmailControllerException(0, message, pServerAction, pAddress, reason);
        // "NO [EXPUNGEISSUED] text": its code tells why.
        pRefusalCode = response.GetResponseCode();
        throw EmailRefusedException(0, message, pServerAction, pAddress, reason);
    }
    throw EmailControllerException(0, UTBuildMessage(kUnknownResponseTemplate, 2, QString()), pServerAction, pAddress,
                                   QStringLiteral("of an unknown response"));
}

void IMAPSecureSocket::UTResetConnectionStatus()
{
    pServerAction = 0;
    if (pServerStatus == 1)
        pServerStatus = 0;
}

QString IMAPSecureSocket::UTInterpretServerActionError() const
{
    switch (pServerAction) {
    case 1: return kIMAPConnectionTemplate;
    case 9: return kDisconnectionTemplate;
    default: return kOperationTemplate;
    }
}

QString IMAPSecureSocket::UTInterpretIMAPError(qint32 code, const QString &detail)
{
    if (code == kUnsendableText)
        return QStringLiteral("a name or password contains a line break or NUL character");
    return ServerSocketError::Reason(code, detail);
}

bool IMAPSecureSocket::ResponseDefaultHandler(const QString &tag)
{
    IMAPResponse response;
    while (UTTakeResponse(response)) {
        if (UTCheckForCommandResponse(tag, response))
            return true;
        Thread::Yield();
    }
    return false;
}

bool IMAPSecureSocket::ResponseListHandler(const QString &tag)
{
    IMAPResponse response;
    while (UTTakeResponse(response)) {
        if (UTCheckForCommandResponse(tag, response))
            return true;
        QString name;
        if (response.GetListMailboxName(name)) {
            if (!pMailboxNames.isEmpty())
                pMailboxNames += kComma;
            pMailboxNames += name;
        }
        Thread::Yield();
    }
    return false;
}

bool IMAPSecureSocket::ResponseSelectHandler(const QString &tag)
{
    IMAPResponse response;
    while (UTTakeResponse(response)) {
        if (UTCheckForCommandResponse(tag, response))
            return true;
        if (const QString text = response.GetText();
            response.GetKind() == IMAPResponse::Untagged && text.startsWith(QStringLiteral("[PERMANENTFLAGS ("), Qt::CaseInsensitive))
            pPermanentFlags = text.mid(17, text.indexOf(QLatin1Char(')')) - 17).toLatin1().split(' ');
        const qint64 count = response.GetExistsCount();
        if (count >= 0)
            pMailboxCount = qint32(qMin<qint64>(count, std::numeric_limits<qint32>::max()));
        Thread::Yield();
    }
    return false;
}

bool IMAPSecureSocket::ResponseMessageSizeHandler(const QString &tag)
{
    IMAPResponse response;
    while (UTTakeResponse(response)) {
        if (UTCheckForCommandResponse(tag, response))
            return true;
        QByteArray value;
        qint64 number = 0;
        if (response.GetFetchItem("RFC822.SIZE", value, &number) && number == pFetchMessageNo)
            pMessageSize = value.toInt();
        Thread::Yield();
    }
    return false;
}

bool IMAPSecureSocket::ResponseFetchHandler(const QString &tag)
{
    IMAPResponse response;
    while (UTTakeResponse(response)) {
        if (UTCheckForCommandResponse(tag, response))
            return true;
        IMAPResponse::Token item;
        qint64 number = 0;
        if (response.GetFetchToken(pFetchItem, item, &number) && number == pFetchMessageNo) {
            UTExtractMessageData(item);
            pFetchFound = true;
        }
        Thread::Yield();
    }
    return false;
}

void IMAPSecureSocket::UTExtractMessageData(const IMAPResponse::Token &item)
{
    pMessage = UTMessageData(item);
}

QByteArray IMAPSecureSocket::UTMessageData(const IMAPResponse::Token &item)
{
    // Converted straight from the response's text: a message is copied once.
    if (item.type == IMAPResponse::Token::Nil)
        return QByteArray();
    // The bytes as sent: a message keeps the line ends its attachments are saved with.
    if (item.escaped)
        return item.Value();
    return item.text.toByteArray();
}

QList<IMAPSecureSocket::FetchAnswer> IMAPSecureSocket::CommandUidFetch(const QList<qint64> &uids, const QByteArray &item,
                                                                     const QByteArray &responseItem, qint64 byteBound,
                                                                     const QByteArray &secondResponseItem)
{
    QList<FetchAnswer> answers;
    if (uids.isEmpty())
        return answers;
    const QByteArray set = UidSet(uids);
    qint64 received = 0;
    const QString tag = UTFormatTag();
    UTExecuteCommand({tag.toLatin1() + " UID FETCH " + set + " (UID " + item + ')'}, tag, [&](const QString &t) {
        IMAPResponse response;
        while (UTTakeResponse(response)) {
            if (UTCheckForCommandResponse(t, response))
                return true;
            QByteArray uid;
            qint64 number = 0;
            IMAPResponse::Token value;
            if (response.GetFetchItem("UID", uid, &number) && response.GetFetchToken(responseItem, value)) {
                // Counted as received, whatever size the server gave the message beforehand.
                received += response.GetRaw().size();
                const bool left = byteBound > 0 && received > byteBound && uid.toLongLong() != uids.first();
                FetchAnswer answer{uid.toLongLong(), number, left ? QByteArray() : UTMessageData(value), left, std::nullopt};
                IMAPResponse::Token second;
                if (!left && !secondResponseItem.isEmpty() && response.GetFetchToken(secondResponseItem, second))
                    answer.second = UTMessageData(second);
                answers.append(std::move(answer));
            }
            Thread::Yield();
        }
        return false;
    });
    return answers;
}

QByteArray IMAPSecureSocket::UidSet(const QList<qint64> &uids)
{
    QByteArray set;
    for (const qint64 uid : uids) {
        if (!set.isEmpty())
            set += ',';
        set += QByteArray::number(uid);
    }
    return set;
}

QList<qint64> IMAPSecureSocket::CommandUidSearchDeleted()
{
    return UTUidSearch("DELETED");
}

QList<qint64> IMAPSecureSocket::CommandUidSearchDeletedWithout(QByteArrayView keyword)
{
    return UTUidSearch("DELETED NOT KEYWORD " + keyword.toByteArray());
}

bool IMAPSecureSocket::KeepsKeyword(QByteArrayView keyword) const
{
    return std::any_of(pPermanentFlags.cbegin(), pPermanentFlags.cend(), [&](const QByteArray &flag) {
        return flag == "\\*" || flag.compare(keyword, Qt::CaseInsensitive) == 0;
    });
}

QList<qint64> IMAPSecureSocket::CommandUidSearch(const QList<qint64> &uids)
{
    return uids.isEmpty() ? QList<qint64>() : UTUidSearch("UID " + UidSet(uids));
}

QList<qint64> IMAPSecureSocket::UTUidSearch(const QByteArray &criteria)
{
    QList<qint64> uids;
    const QString tag = UTFormatTag();
    UTExecuteCommand({tag.toLatin1() + " UID SEARCH " + criteria}, tag, [&](const QString &t) {
        IMAPResponse response;
        while (UTTakeResponse(response)) {
            if (UTCheckForCommandResponse(t, response))
                return true;
            if (response.GetKind() == IMAPResponse::Untagged && response.GetStatus().compare("SEARCH", Qt::CaseInsensitive) == 0)
                for (const QString &word : response.GetText().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    if (const qint64 uid = word.toLongLong(); uid > 0)
                        uids.append(uid);
            Thread::Yield();
        }
        return false;
    });
    return uids;
}

bool IMAPSecureSocket::UTTakeResponse(IMAPResponse &response)
{
    if (!pInput.TakeResponse(response))
        return false;
    UTNoteAlert(response);
    if (response.GetKind() == IMAPResponse::Untagged)
        UTNoteUntagged(response);
    return true;
}

void IMAPSecureSocket::UTNoteAlert(const IMAPResponse &response)
{
    if (response.GetKind() == IMAPResponse::Continuation)
        return;
    const QString text = response.GetText();
    if (text.startsWith(QStringLiteral("[ALERT]"), Qt::CaseInsensitive))
        pAlerts.append(text.mid(7).trimmed());
}

EmailControllerException IMAPSecureSocket::UTOperationFailure(const QString &reason) const
{
    return EmailControllerException(0, UTBuildMessage(kOperationTemplate, 2, Errors::Arguments({pAddress, reason})), pServerAction,
                                    pAddress);
}

QString IMAPSecureSocket::CommandListMailboxes()
{
    pMailboxNames.clear();
    const QString tag = UTFormatTag();
    UTExecuteCommand({tag.toLatin1() + " LIST \"\" \"*\""}, tag, [this](const QString &t) { return ResponseListHandler(t); });
    return pMailboxNames;
}

qint32 IMAPSecureSocket::CommandSelectMailbox(const QString &name)
{
    return UTSelect(" SELECT ", name);
}

qint32 IMAPSecureSocket::CommandExamineMailbox(const QString &name)
{
    return UTSelect(" EXAMINE ", name);
}

qint32 IMAPSecureSocket::UTSelect(const QByteArray &command, const QString &name)
{
    pPermanentFlags.clear();
    const QString tag = UTFormatTag();
    QList<QByteArray> segments{tag.toLatin1() + command};
    UTAppendString(segments, name);
    UTExecuteCommand(segments, tag, [this](const QString &t) { return ResponseSelectHandler(t); });
    return pMailboxCount;
}

QByteArray IMAPSecureSocket::UTFetch(qint32 messageNo, const QByteArray &item, const QByteArray &responseItem)
{
    pMessage.clear();
    pFetchItem = responseItem;
    pFetchMessageNo = messageNo;
    pFetchFound = false;
    const QString tag = UTFormatTag();
    UTExecuteCommand({tag.toLatin1() + " FETCH " + QByteArray::number(messageNo) + ' ' + item}, tag,
                     [this](const QString &t) { return ResponseFetchHandler(t); });
    return pMessage;
}

QByteArray IMAPSecureSocket::CommandFetchMessage(qint32 messageNo)
{
    return UTFetch(messageNo, "BODY.PEEK[]", "BODY[]");
}

QByteArray IMAPSecureSocket::CommandFetchMessageHeaders(qint32 messageNo)
{
    return UTFetch(messageNo, "BODY.PEEK[HEADER]", "BODY[HEADER]");
}

QByteArray IMAPSecureSocket::CommandFetchMessageBody(qint32 messageNo)
{
    return UTFetch(messageNo, "BODY.PEEK[TEXT]", "BODY[TEXT]");
}

qint32 IMAPSecureSocket::CommandFetchMessageSize(qint32 messageNo)
{
    pMessageSize = 0;
    pFetchMessageNo = messageNo;
    const QString tag = UTFormatTag();
    UTExecuteCommand({tag.toLatin1() + " FETCH " + QByteArray::number(messageNo) + " RFC822.SIZE"}, tag,
                     [this](const QString &t) { return ResponseMessageSizeHandler(t); });
    return pMessageSize;
}

void IMAPSecureSocket::CommandDeleteMessage(qint32 messageNo)
{
    const QString tag = UTFormatTag();
    UTExecuteCommand({tag.toLatin1() + " STORE " + QByteArray::number(messageNo) + " FLAGS.SILENT (\\Deleted)"}, tag,
                     [this](const QString &t) { return ResponseDefaultHandler(t); });
}

void IMAPSecureSocket::CommandMoveMessage(const QString &mailboxName, qint32 messageNo)
{
    const QString tag = UTFormatTag();
    QList<QByteArray> command{tag.toLatin1() + " COPY " + QByteArray::number(messageNo) + ' '};
    UTAppendString(command, mailboxName);
    UTExecuteCommand(command, tag, [this](const QString &t) { return ResponseDefaultHandler(t); });
}

void IMAPSecureSocket::CommandExpungeMessages()
{
    const QString tag = UTFormatTag();
    UTExecuteCommand({tag.toLatin1() + " EXPUNGE"}, tag, [this](const QString &t) { return ResponseDefaultHandler(t); });
}

void IMAPSecureSocket::CommandCloseMailbox()
{
    const QString tag = UTFormatTag();
    UTExecuteCommand({tag.toLatin1() + " CLOSE"}, tag, [this](const QString &t) { return ResponseDefaultHandler(t); });
}

void IMAPSecureSocket::CommandUnselectMailbox()
{
    const QString tag = UTFormatTag();
    UTExecuteCommand({tag.toLatin1() + " UNSELECT"}, tag, [this](const QString &t) { return ResponseDefaultHandler(t); });
}

void IMAPSecureSocket::CommandLogout()
{
    const QString tag = UTFormatTag();
    UTExecuteCommand({tag.toLatin1() + " LOGOUT"}, tag, [this](const QString &t) { return ResponseDefaultHandler(t); });
}

void IMAPSecureSocket::UTNoteCapabilities(const IMAPResponse &response)
{
    QByteArray list;
    const QByteArray text = response.GetText().toLatin1();
    if (response.GetKind() == IMAPResponse::Untagged && response.GetStatus().compare("CAPABILITY", Qt::CaseInsensitive) == 0)
        list = text;
    else if (text.startsWith("[CAPABILITY ") || text.startsWith("[capability "))
        list = text.mid(12, text.indexOf(']') - 12);
    else
        return;
    // A later announcement (after login) replaces the earlier one.
    pCapabilities = list.toUpper().split(' ');
}

bool IMAPSecureSocket::LastRefusalCarried(QByteArrayView code) const
{
    return pRefusalCode.compare(code, Qt::CaseInsensitive) == 0;
}

bool IMAPSecureSocket::HasCapability(QByteArrayView name) const
{
    for (const QByteArray &capability : pCapabilities)
        if (capability.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QList<IMAPSecureSocket::MessageState> IMAPSecureSocket::CommandFetchMessageStates(qint32 count, QByteArrayView keyword)
{
    QList<MessageState> states(count + 1);
    const QString tag = UTFormatTag();
    UTExecuteCommand({tag.toLatin1() + " FETCH 1:* (UID FLAGS RFC822.SIZE)"}, tag, [&](const QString &t) {
        IMAPResponse response;
        while (UTTakeResponse(response)) {
            if (UTCheckForCommandResponse(t, response))
                return true;
            QByteArray uid;
            qint64 number = 0;
            if (response.GetFetchItem("UID", uid, &number) && number >= 1 && number <= count) {
                states[number].uid = uid.toLongLong();
                states[number].deleted = response.HasFetchFlag("\\Deleted");
                states[number].marked = !keyword.isEmpty() && response.HasFetchFlag(keyword);
                QByteArray size;
                if (response.GetFetchItem("RFC822.SIZE", size))
                    states[number].size = qMax(0, size.toInt());
            }
            Thread::Yield();
        }
        return false;
    });
    return states;
}

QList<qint64> IMAPSecureSocket::UTExecuteExpunging(const QList<QByteArray> &command, const QString &tag)
{
    QList<qint64> expunged;
    UTExecuteCommand(command, tag, [&](const QString &t) {
        IMAPResponse response;
        while (UTTakeResponse(response)) {
            if (UTCheckForCommandResponse(t, response))
                return true;
            bool ok = false;
            const qint64 number = response.GetStatus().toLongLong(&ok);
            if (ok && response.GetKind() == IMAPResponse::Untagged
                && response.GetText().compare(QStringLiteral("EXPUNGE"), Qt::CaseInsensitive) == 0)
                expunged.append(number);
            Thread::Yield();
        }
        return false;
    });
    return expunged;
}

void IMAPSecureSocket::CommandUidMoveMessage(const QString &mailboxName, const QList<qint64> &uids)
{
    const QString tag = UTFormatTag();
    QList<QByteArray> command{tag.toLatin1() + " UID MOVE " + UidSet(uids) + ' '};
    UTAppendString(command, mailboxName);
    UTExecuteCopying(command, tag, mailboxName, uids);
}

void IMAPSecureSocket::CommandUidCopyMessage(const QString &mailboxName, const QList<qint64> &uids)
{
    const QString tag = UTFormatTag();
    QList<QByteArray> command{tag.toLatin1() + " UID COPY " + UidSet(uids) + ' '};
    UTAppendString(command, mailboxName);
    UTExecuteCopying(command, tag, mailboxName, uids);
}

void IMAPSecureSocket::UTExecuteCopying(const QList<QByteArray> &command, const QString &tag, const QString &mailboxName,
                                        const QList<qint64> &uids)
{
    CopyNames names;
    // A copy names its UIDs on the tagged OK; a move in an untagged OK before its expunges (RFC
    // 6851), or on the tagged OK after them as Gmail does; a server may split them over several.
    const CommandHandler read = [&](const QString &t) {
        IMAPResponse response;
        while (UTTakeResponse(response)) {
            const bool ours = response.GetKind() == IMAPResponse::Untagged
                              || QString::fromLatin1(response.GetTag()).compare(t, Qt::CaseInsensitive) == 0;
            if (ours && response.GetStatus().compare("OK", Qt::CaseInsensitive) == 0
                && response.GetResponseCode().compare("COPYUID", Qt::CaseInsensitive) == 0) {
                names.any = true;
                QList<IMAPResponse::UidRange> copied;
                if (response.GetCopiedUids(copied))
                    names.uids += copied;
                else
                    names.malformed = true;
            }
            if (UTCheckForCommandResponse(t, response))
                return true;
            Thread::Yield();
        }
        return false;
    };
    // Decided once the answer is in, also for a refusal, which says what was moved no less.
    try {
        UTExecuteCommand(command, tag, read);
    } catch (...) {
        UTDecideCopied(mailboxName, uids, names);
        throw;
    }
    UTDecideCopied(mailboxName, uids, names);
}

void IMAPSecureSocket::UTDecideCopied(const QString &mailboxName, const QList<qint64> &uids, const CopyNames &names)
{
    // COPYUID decides only where each one is well formed and names only messages the command
    // named: Microsoft 365 sends it without sets, Exchange with UIDVALIDITY 0, and a server that
    // names what it was not asked about cannot be taken at its word on the rest.
    const QSet<qint64> sent(uids.cbegin(), uids.cend());
    const bool decides = !names.malformed && !names.uids.isEmpty()
                         && std::all_of(names.uids.cbegin(), names.uids.cend(), [&sent](const IMAPResponse::UidRange &range) {
                                if (range.second - range.first >= sent.size())
                                    return false;
                                for (qint64 uid = range.first; uid <= range.second; ++uid)
                                    if (!sent.contains(uid))
                                        return false;
                                return true;
                            });
    const bool namedBefore = std::any_of(pNamingMailboxes.cbegin(), pNamingMailboxes.cend(),
                                         [&mailboxName](const QString &named) { return SameMailboxName(named, mailboxName); });
    if (decides && !namedBefore)
        pNamingMailboxes.append(mailboxName);
    // A server that named what it copied into this mailbox on this connection, and names nothing
    // now, copied nothing: Cyrus answers so where another client took the messages first (their
    // expunges and OK). One that never named a copy there may name none at all (Dovecot, where the
    // mailbox may be written to but not read), and a COPYUID that does not decide says nothing.
    pCopyNamed = decides || (namedBefore && !names.any);
    pCopiedUids = decides ? names.uids : QList<IMAPResponse::UidRange>();
}

bool IMAPSecureSocket::LastCopyNamed(qint64 uid) const
{
    return std::any_of(pCopiedUids.cbegin(), pCopiedUids.cend(),
                       [uid](const IMAPResponse::UidRange &range) { return uid >= range.first && uid <= range.second; });
}

void IMAPSecureSocket::CommandUidDeleteMessage(const QList<qint64> &uids, QByteArrayView keyword)
{
    const QString tag = UTFormatTag();
    const QByteArray flags = keyword.isEmpty() ? QByteArray("\\Deleted") : "\\Deleted " + keyword.toByteArray();
    UTExecuteCommand({tag.toLatin1() + " UID STORE " + UidSet(uids) + " +FLAGS.SILENT (" + flags + ')'}, tag,
                     [this](const QString &t) { return ResponseDefaultHandler(t); });
}

QList<qint64> IMAPSecureSocket::CommandUidExpungeMessage(const QList<qint64> &uids)
{
    const QString tag = UTFormatTag();
    return UTExecuteExpunging({tag.toLatin1() + " UID EXPUNGE " + UidSet(uids)}, tag);
}
