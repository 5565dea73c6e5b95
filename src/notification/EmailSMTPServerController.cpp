#include "notification/EmailSMTPServerController.h"

#include "common/AddressList.h"
#include "common/Globals.h"
#include "errors/EmailControllerException.h"
#include "errors/Errors.h"
#include "notification/NotificationEmail.h"
#include "platform/CancelException.h"
#include "platform/NetworkReachability.h"
#include "platform/Thread.h"
#include "platform/UserCancel.h"
#include "services/Preferences.h"
#include "ui/base/ActionStatusControl.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <algorithm>

namespace {

enum Action : qint32 { kNone = 0, kConnecting = 1, kSending = 6, kDisconnecting = 9 };

// Reason codes of the socket's own failures.
constexpr qint32 kServerNotResponding = 9108;
constexpr qint32 kInvalidServerAddress = 9105;
constexpr qint32 kInvalidEmailAddress = 9104;

// A reply is a few short lines; one that grows past this without ending is read as a broken link.
constexpr qint64 kMaxReply = 64 * 1024;

qint64 Clock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

QString BuildMessage(const QString &messageTemplate, const QString &arguments)
{
    return gError ? gError->BuildMessage(messageTemplate, 2, arguments) : messageTemplate;
}

QString Preference(const char *key)
{
    return gPreferences ? gPreferences->GetPreference(QLatin1String(key)).trimmed() : QString();
}

} // namespace

EmailSMTPServerController::EmailSMTPServerController(ActionStatusControl *progressControl, QObject *parent)
    : QObject(parent), pSocket(new QTcpSocket(this)), pProgressControl(progressControl)
{
    gCancelled = false;
    // The socket takes no more from the system than a reply may hold before it is read.
    pSocket->setReadBufferSize(kMaxReply);
    connect(pSocket, &QIODevice::readyRead, this, &EmailSMTPServerController::Event_DataAvailable);
    connect(pSocket, &QAbstractSocket::errorOccurred, this, &EmailSMTPServerController::Event_Error);
    connect(pSocket, &QIODevice::bytesWritten, this, &EmailSMTPServerController::Event_SendProgress);
}

EmailSMTPServerController::~EmailSMTPServerController()
{
    pSocket->disconnect(this);
    pSocket->abort();
}

QString EmailSMTPServerController::InterpretServerActionError(qint32 serverAction)
{
    switch (serverAction) {
    case kConnecting:
        return QStringLiteral("SMTP server connection failed;+ has failed to connect to the SMTP server '*' because *.");
    case kSending:
        return QStringLiteral("SMTP Server failed to send email;+ has failed to send the highlighted email via the "
                              "SMTP server '*' because *");
    case kDisconnecting:
        return QStringLiteral("SMTP server disconnection failed;+ has failed to disconnect from the SMTP server '*' "
                              "because *.");
    default:
        return QStringLiteral("SMTP server operation failed;The current SMTP server (*) operation has failed because *.");
    }
}

QString EmailSMTPServerController::InterpretSMTPError(qint32 code)
{
    switch (code) {
    case 0: return QStringLiteral("of an unknown error");
    case 421: return QStringLiteral("the SMTP email service is no longer available (timed out)");
    case 450: return QStringLiteral("the SMTP server mailbox is available");
    case 451: return QStringLiteral("the SMTP server detected a local error");
    case 452: return QStringLiteral("the SMTP server does not have sufficient system storage");
    case 500: return QStringLiteral("the SMTP server has detected a syntax error in the incoming command");
    case 501: return QStringLiteral("the SMTP server has detected a syntax error in the email to be sent");
    case 502: return QStringLiteral("the SMTP server command is not implemented");
    case 503: return QStringLiteral("the SMTP server has detected a bad sequence of commands");
    case 504: return QStringLiteral("the SMTP server command parameter is not implemented");
    case 550: return QStringLiteral("the requested action was not taken by the SMTP email server");
    case 552: return QStringLiteral("the requested action was aborted  by the SMTP email server");
    case 553: return QStringLiteral("the requested action was not taken  by the SMTP email server");
    case 554: return QStringLiteral("the SMTP email server transaction failed");
    case 9100: return QStringLiteral("of insufficient memory");
    case 9101: return QStringLiteral("a task is already in progress by the SMTP email server");
    case 9102: return QStringLiteral("no recipient was specified");
    case 9104: return QStringLiteral("the email address was invalid");
    case 9105: return QStringLiteral("the server address is invalid");
    case 9106: return QStringLiteral("the supplied account user name is invalid");
    case 9107: return QStringLiteral("the supplied password is invalid");
    case 9108: return QStringLiteral("the SMTP email server is not responding");
    case 9109: return QStringLiteral("the email server returned an invalid reply");
    case 9111: return QStringLiteral("one or more email were undeliverable");
    default:
        return QStringLiteral("an invalid response has been received from the SMTP server (error code = ")
               + QString::number(code) + QLatin1Char(')');
    }
}

QString EmailSMTPServerController::BareAddress(const QString &address)
{
    return AddressList::Address(address);
}

QString EmailSMTPServerController::HeloDomain(const QString &fromAddress)
{
    return BareAddress(fromAddress).section(QLatin1Char('@'), 1, 1);
}

qint32 EmailSMTPServerController::ReplyCode(const QByteArray &reply)
{
    const QByteArray code = reply.trimmed().left(3);
    qsizetype digits = 0;
    while (digits < code.size() && code.at(digits) >= '0' && code.at(digits) <= '9')
        ++digits;
    return code.left(digits).toInt();
}

bool EmailSMTPServerController::IsCompleteReply(const QByteArray &input)
{
    // A multi-line reply continues with "ddd-"; it is whole when a line without the hyphen ends.
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = input.indexOf("\r\n", start);
        if (end < 0)
            return false;
        const QByteArray line = input.mid(start, end - start).trimmed();
        start = end + 2;
        if (!line.isEmpty() && !(line.size() >= 4 && line.at(3) == '-'))
            return true;
    }
}

QByteArray EmailSMTPServerController::DataText(const QString &source)
{
    static const QRegularExpression lineEnds(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = source.split(lineEnds);
    for (QString &line : lines) {
        // Transparency: a line of the text starting with "." would otherwise end it early.
        if (line.startsWith(QLatin1Char('.')))
            line.prepend(QLatin1Char('.'));
    }
    return lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n.";
}

EmailControllerException EmailSMTPServerController::UTActionFailure(const QString &reason) const
{
    return EmailControllerException(0, BuildMessage(InterpretServerActionError(pServerAction),
                                                    Errors::Arguments({Address, reason})),
                                    pServerAction, Address);
}

void EmailSMTPServerController::UTRaise(const QString &reason)
{
    throw UTActionFailure(reason);
}

void EmailSMTPServerController::UTRaise(qint32 reasonCode)
{
    UTRaise(InterpretSMTPError(reasonCode));
}

void EmailSMTPServerController::ConnectServer(const QString &heloDomain)
{
    pServerStatus = 1;
    pServerAction = kConnecting;
    pServerException.reset();
    pServerDataAvailable = false;
    pInput.clear();
    // The server of the preferences as they are now: a window keeps its client across sends,
    // and a corrected server must not be missed by the next one.
    Address = Preference("SMTPHost");
    bool isNumber = false;
    Port = Preference("SMTPPort").toInt(&isNumber);
    if (!isNumber)
        Port = 0;
    if (!NetworkReaches(Address))
        throw NoInternetException(
            0, BuildMessage(QStringLiteral("Unable to send notification email;+ was unable to transmit the specified "
                                           "notification email because *.  Please connect to the Internet and then "
                                           "try again."),
                            QStringLiteral("there is no Internet connection")));
    pSocket->abort();
    if (Address.isEmpty() || Port <= 0 || Port > 65535)
        UTRaise(kInvalidServerAddress);
    pLastActivity = Clock();
    pReplyDeadline = pLastActivity + qint64(ReplyTimeoutSeconds) * 1000;
    pSocket->connectToHost(Address, quint16(Port));
    UTWaitForServerResponse();
    if (!IsPositive(ReplyCode(pInput), kCompletion))
        UTRaise(QStringLiteral("an invalid response has been received from the connection attempt"));
    UTExecuteCommand("HELO " + heloDomain.toUtf8(), kCompletion);
    pServerStatus = 2;
}

void EmailSMTPServerController::SendEmail(NotificationEmail &email)
{
    pServerAction = kSending;
    UTExecuteCommand("MAIL FROM:" + BareAddress(email.FromAddress).toUtf8(), kCompletion);
    try {
        for (const QStringList *recipients : {&email.ToRecipients, &email.CcRecipients}) {
            for (const QString &recipient : *recipients) {
                UTExecuteCommand("RCPT TO:" + BareAddress(recipient).toUtf8(), kCompletion);
                Thread::Yield();
            }
        }
        UTExecuteCommand("DATA", kIntermediate);
        const QByteArray text = DataText(email.GetRawSource());
        pBytesToSend = text.size() + 2;
        pBytesSent = 0;
        UTExecuteCommand(text, kCompletion, true);
        pBytesToSend = 0;
    } catch (const EmailControllerException &) {
        pBytesToSend = 0;
        UTAbandonTransaction();
        throw;
    } catch (...) {
        pBytesToSend = 0;
        throw;
    }
}

void EmailSMTPServerController::UTAbandonTransaction()
{
    // A server keeps the sender of a refused message, so without a reset it would answer the
    // next message's MAIL FROM with "nested MAIL command" and every later message on the
    // connection would fail too. Only after a refusal: a server that went silent or away is not
    // asked again.
    if (!pCommandRefused || pSocket->state() != QAbstractSocket::ConnectedState)
        return;
    try {
        UTExecuteCommand("RSET", kCompletion);
    } catch (const EmailControllerException &) {
        // The message's own failure is the one reported.
    }
}

void EmailSMTPServerController::DisconnectServer()
{
    if (pServerStatus == 2 && pSocket->state() == QAbstractSocket::ConnectedState && NetworkReaches(Address)) {
        pServerAction = kDisconnecting;
        pSocket->disconnectFromHost();
        if (pSocket->state() != QAbstractSocket::UnconnectedState)
            pSocket->abort();
    }
    pServerAction = kNone;
    pServerStatus = 0;
}

bool EmailSMTPServerController::IsPositive(qint32 code, qint32 expectedClass)
{
    return code / 100 == expectedClass;
}

bool EmailSMTPServerController::IsConnected() const
{
    return pServerStatus == 2 && pSocket->state() == QAbstractSocket::ConnectedState;
}

void EmailSMTPServerController::UTExecuteCommand(const QByteArray &command, qint32 expectedClass, bool isMessageText)
{
    pServerException.reset();
    pServerDataAvailable = false;
    pInput.clear();
    pCommandRefused = false;
    // A line end inside a command argument would start a command of its own. The message text
    // (after DATA) is the one argument made of lines.
    if (!isMessageText && (command.contains('\r') || command.contains('\n') || command.contains('\0'))) {
        pCommandRefused = true;
        UTRaise(kInvalidEmailAddress);
    }
    // Nothing written to a closed link could ever be answered.
    if (pSocket->state() != QAbstractSocket::ConnectedState)
        UTLinkLost();
    pLastActivity = Clock();
    // The whole reply has its deadline however its bytes come; a message text may take a second
    // a kilobyte more to go out.
    pReplyDeadline = pLastActivity + qint64(ReplyTimeoutSeconds) * 1000 + command.size() * 1000 / 1024;
    pSocket->write(command + "\r\n");
    UTWaitForServerResponse();
    const qint32 code = ReplyCode(pInput);
    if (!IsPositive(code, expectedClass)) {
        pCommandRefused = true;
        UTRaise(code);
    }
}

void EmailSMTPServerController::UTLinkLost()
{
    if (pProgressControl)
        pProgressControl->Reset(false);
    if (pServerStatus == 2)
        DisconnectServer();
    UTRaise(QStringLiteral("the connection to the server has been lost"));
}

void EmailSMTPServerController::UTWaitForServerResponse()
{
    while (!pServerDataAvailable) {
        if (pServerException)
            throw EmailControllerException(*pServerException);
        if (pServerStatus == 2
            && (pSocket->state() != QAbstractSocket::ConnectedState || !NetworkReaches(Address)))
            UTLinkLost();
        if (gCancelled) {
            gCancelled = false;
            pSocket->abort();
            throw CancelException();
        }
        // Quiet for the time-out, or past the deadline of the whole reply (a server that trickles
        // a byte at a time): the link is dropped, never asked again.
        const qint64 end = std::min(pLastActivity + qint64(ReplyTimeoutSeconds) * 1000, pReplyDeadline);
        if (Clock() > end) {
            pSocket->abort();
            UTRaise(kServerNotResponding);
        }
        // The socket's ready-read handling reads the reply; the wait ends once it is complete, at
        // the end of the time, or on a change one of the checks above acts on (each looked at
        // after the event that may bring it), not by polling.
        const qint64 left = end - Clock() + 1;
        const bool inThread = Thread::Current();
        Thread::WaitUntil([this, inThread] { return UTWaitHasNews(inThread); },
                          int(std::clamp<qint64>(left, 0, 24 * 3600 * 1000)));
        Event_DataAvailable();
        if (!pServerDataAvailable)
            gDelay(0); // the user-cancel test, and a turn for other threads
    }
}

bool EmailSMTPServerController::UTWaitHasNews(bool inThread) const
{
    // A thread's gDelay takes the cancel key's press; the main thread does not, so a press must
    // not end its every wait.
    return pServerDataAvailable || pServerException
           || (pServerStatus == 2 && (pSocket->state() != QAbstractSocket::ConnectedState || !NetworkReaches(Address)))
           || gCancelled || (inThread && UserCancel::IsPending());
}

void EmailSMTPServerController::Event_DataAvailable()
{
    const QByteArray bytes = pSocket->readAll();
    if (bytes.isEmpty())
        return;
    pLastActivity = Clock();
    pInput += bytes;
    if (IsCompleteReply(pInput)) {
        pServerDataAvailable = true;
    } else if (pInput.size() > kMaxReply) {
        pSocket->abort();
        UTLinkFailed(QAbstractSocket::RemoteHostClosedError);
    }
}

void EmailSMTPServerController::Event_Error()
{
    UTLinkFailed(pSocket->error());
}

void EmailSMTPServerController::UTLinkFailed(QAbstractSocket::SocketError error)
{
    qint32 reason = 0;
    switch (error) {
    case QAbstractSocket::HostNotFoundError: reason = kInvalidServerAddress; break;
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError: reason = kServerNotResponding; break;
    default: reason = 9000 + qint32(error); break;
    }
    pServerException = std::make_unique<EmailControllerException>(UTActionFailure(InterpretSMTPError(reason)));
}

void EmailSMTPServerController::Event_SendProgress(qint64 bytesWritten)
{
    pLastActivity = Clock();
    if (pBytesToSend <= 0)
        return;
    pBytesSent += bytesWritten;
    const qint64 percent = pBytesSent * 100 / pBytesToSend;
    if (pProgressControl && percent < 100)
        pProgressControl->ShowProgress(QStringLiteral("Sending email ... ") + QString::number(percent)
                                       + QStringLiteral("% complete..."));
    // A cancel stops the transfer; the reply wait then raises it.
    if (gCancelled)
        pSocket->abort();
}
