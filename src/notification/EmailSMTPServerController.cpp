#include "notification/EmailSMTPServerController.h"

#include "common/AddressList.h"
#include "common/Globals.h"
#include "errors/EmailControllerException.h"
#include "errors/Errors.h"
#include "errors/ServerText.h"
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
#include <QUrl>
#include <algorithm>
#include <optional>

namespace {

enum Action : qint32 { kNone = 0, kConnecting = 1, kSending = 6, kDisconnecting = 9 };

// Reason codes of the socket's own failures.
constexpr qint32 kServerNotResponding = 9108;
constexpr qint32 kInvalidServerAddress = 9105;
constexpr qint32 kInvalidEmailAddress = 9104;

const QString kConnectionLost = QStringLiteral("the connection to the server has been lost");
const QString kInvalidGreeting = QStringLiteral("an invalid response has been received from the connection attempt");

// A reply is a few short lines; one that grows past this without ending is not read further.
constexpr qint64 kMaxReply = 64 * 1024;
const QString kReplyTooLong =
    QStringLiteral("the reply of the SMTP server was too long (over 64 KiB), so the connection was closed");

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

std::optional<QString> EmailSMTPServerController::KnownReason(qint32 code)
{
    switch (code) {
    case 0: return QStringLiteral("of an unknown error");
    // The server closes the channel, whether it timed out or is shutting down; its words say which.
    case 421: return QStringLiteral("the SMTP email service is no longer available");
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
    default: return std::nullopt;
    }
}

QString EmailSMTPServerController::InterpretSMTPError(qint32 code)
{
    if (const std::optional<QString> known = KnownReason(code))
        return *known;
    return kInvalidReply + QStringLiteral(" (error code = ") + QString::number(code) + QLatin1Char(')');
}

QString EmailSMTPServerController::ReplyReason(const QByteArray &reply, const QString &malformed)
{
    const QString words = ReplyText(reply);
    if (!HasReplyCode(reply))
        return words.isEmpty() ? malformed : malformed + QStringLiteral(" (") + words + QLatin1Char(')');
    const qint32 code = ReplyCode(reply);
    QString reason;
    if (const std::optional<QString> known = KnownReason(code))
        reason = *known;
    else
        reason = code >= 400 ? QStringLiteral("the SMTP email server refused the request") : kInvalidReply;
    return reason + QStringLiteral(" (") + (QString::number(code) + QLatin1Char(' ') + words).trimmed() + QLatin1Char(')');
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

bool EmailSMTPServerController::HasReplyCode(const QByteArray &reply)
{
    // Three digits, the first 1 to 5, then the end of the line, a blank or a hyphen.
    const QByteArray text = reply.trimmed();
    const auto digit = [&](qsizetype at) { return text.at(at) >= '0' && text.at(at) <= '9'; };
    return text.size() >= 3 && text.at(0) >= '1' && text.at(0) <= '5' && digit(1) && digit(2)
           && (text.size() == 3 || text.at(3) == ' ' || text.at(3) == '-' || text.at(3) == '\r' || text.at(3) == '\n');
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

QStringList EmailSMTPServerController::Extensions(const QByteArray &ehloReply)
{
    // The first line greets; each later one names an extension and its parameters.
    QStringList keywords;
    const QList<QByteArray> lines = ehloReply.split('\n');
    for (qsizetype at = 1; at < lines.size(); ++at) {
        const QByteArray line = lines.at(at).trimmed();
        if (line.size() > 4)
            keywords.append(QString::fromLatin1(line.mid(4).split(' ').first()).toUpper());
    }
    return keywords;
}

QString EmailSMTPServerController::ReplyText(const QByteArray &reply)
{
    constexpr qsizetype kShown = 300;
    // An enhanced status code ("5.1.1") that a server repeats on every line of a reply is shown once.
    static const QRegularExpression statusCode(QStringLiteral("^[245]\\.\\d{1,3}\\.\\d{1,3}(?= |$)"));
    QStringList parts;
    QString firstStatus;
    for (const QByteArray &line : reply.split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.isEmpty())
            continue;
        QString words = QString::fromUtf8(HasReplyCode(text) ? text.mid(4) : text).trimmed();
        const QString status = statusCode.match(words).captured();
        if (parts.isEmpty())
            firstStatus = status;
        else if (!status.isEmpty() && status == firstStatus)
            words = words.mid(status.size()).trimmed();
        if (!words.isEmpty())
            parts.append(words);
    }
    // The server's words go into a mail header, a report and a window.
    return ServerText::Shown(parts.join(QLatin1Char(' ')), kShown);
}

EmailControllerException EmailSMTPServerController::UTActionFailure(const QString &reason) const
{
    return EmailControllerException(0, BuildMessage(InterpretServerActionError(pServerAction),
                                                    Errors::Arguments({Address, reason})),
                                    pServerAction, Address, reason);
}

void EmailSMTPServerController::UTRefused(const QString &malformed)
{
    const EmailControllerException failure = UTActionFailure(ReplyReason(pInput, malformed));
    if (HasReplyCode(pInput) && ReplyCode(pInput) == 421) {
        // The server is closing the channel (RFC 5321 3.8): nothing more is written to it, and
        // the messages after this one are not tried on it.
        pSocket->abort();
    } else {
        pCommandRefused = true;
    }
    throw failure;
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
        UTRefused(kInvalidGreeting);
    // EHLO tells which extensions the server offers; one that does not know it refuses it with a
    // 5yz and takes HELO (RFC 5321 3.2).
    pExtensions.clear();
    const QByteArray ace = QUrl::toAce(heloDomain);
    const QByteArray domain = ace.isEmpty() ? heloDomain.toUtf8() : ace;
    const qint32 code = UTCommand("EHLO " + domain);
    if (IsPositive(code, kCompletion)) {
        pExtensions = Extensions(pInput);
    } else if (code / 100 == 5) {
        UTExecuteCommand("HELO " + domain, kCompletion);
    } else {
        UTRefused();
    }
    pServerStatus = 2;
}

QByteArray EmailSMTPServerController::UTEnvelopeAddress(const QString &address, bool utf8, const char *role)
{
    const auto isAscii = [](const QString &text) {
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    };
    QString bare = BareAddress(address);
    if (!isAscii(bare) && !utf8) {
        // A domain has an ASCII form every server takes; a local part has none.
        const qsizetype at = bare.lastIndexOf(QLatin1Char('@'));
        const QString local = at < 0 ? bare : bare.left(at);
        const QString domain = at < 0 ? QString() : bare.mid(at + 1);
        const QByteArray ace = QUrl::toAce(domain);
        if (!isAscii(local) || (!domain.isEmpty() && ace.isEmpty())) {
            pCommandRefused = true;
            QString shown = bare;
            shown.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            UTRaise(QStringLiteral("the %1 address '%2' holds characters other than ASCII, which this SMTP server "
                                   "does not accept (it does not offer SMTPUTF8), so nothing was sent")
                        .arg(QLatin1String(role), shown));
        }
        bare = local + (at < 0 ? QString() : QLatin1Char('@') + QString::fromLatin1(ace));
    }
    return '<' + bare.toUtf8() + '>';
}

void EmailSMTPServerController::SendEmail(NotificationEmail &email)
{
    pServerAction = kSending;
    const QByteArray text = DataText(email.GetRawSource());
    const auto isUtf8 = [](const QByteArray &bytes) {
        return std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) >= 0x80; });
    };
    const bool eightBit = isUtf8(text);
    const bool eightBitHeader = isUtf8(text.left(text.indexOf("\r\n\r\n")));
    // Every address is checked before the first command, so a refused one leaves nothing behind.
    const bool utf8 = pExtensions.contains(QLatin1String("SMTPUTF8"));
    const QByteArray sender = UTEnvelopeAddress(email.FromAddress, utf8, "sender");
    QList<QByteArray> recipients;
    for (const QStringList *list : {&email.ToRecipients, &email.CcRecipients}) {
        for (const QString &recipient : *list)
            recipients.append(UTEnvelopeAddress(recipient, utf8, "recipient"));
    }
    // Servers that offer them are told of 8-bit text (RFC 6152) and of UTF-8 in headers or
    // addresses (RFC 6531).
    QByteArray parameters;
    if (eightBit && pExtensions.contains(QLatin1String("8BITMIME")))
        parameters += " BODY=8BITMIME";
    if (utf8 && (eightBitHeader || isUtf8(sender) || std::any_of(recipients.cbegin(), recipients.cend(), isUtf8)))
        parameters += " SMTPUTF8";
    UTExecuteCommand("MAIL FROM:" + sender + parameters, kCompletion);
    try {
        for (const QByteArray &recipient : std::as_const(recipients)) {
            UTExecuteCommand("RCPT TO:" + recipient, kCompletion);
            Thread::Yield();
        }
        UTExecuteCommand("DATA", kIntermediate);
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
        // A server may take a session closed without QUIT for a broken one; its answer changes
        // nothing for the messages it has already accepted.
        try {
            UTExecuteCommand("QUIT", kCompletion);
        } catch (const EmailControllerException &) {
        } catch (const CancelException &) {
        }
        pSocket->disconnectFromHost();
    }
    // A session that never got past its greeting is not left open either.
    if (pSocket->state() != QAbstractSocket::UnconnectedState)
        pSocket->abort();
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
    if (!IsPositive(UTCommand(command, isMessageText), expectedClass))
        UTRefused();
}

qint32 EmailSMTPServerController::UTCommand(const QByteArray &command, bool isMessageText)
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
    return ReplyCode(pInput);
}

void EmailSMTPServerController::UTLinkLost()
{
    if (pProgressControl)
        pProgressControl->Reset(false);
    if (pServerStatus == 2)
        DisconnectServer();
    UTRaise(kConnectionLost);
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
        // Closed from this end: the server did not drop the link.
        pSocket->abort();
        pServerException = std::make_unique<EmailControllerException>(UTActionFailure(kReplyTooLong));
    }
}

void EmailSMTPServerController::Event_Error()
{
    UTLinkFailed(pSocket->error());
}

void EmailSMTPServerController::UTLinkFailed(QAbstractSocket::SocketError error)
{
    QString reason;
    switch (error) {
    case QAbstractSocket::HostNotFoundError: reason = InterpretSMTPError(kInvalidServerAddress); break;
    // Said at once by the host: nobody takes connections on that port.
    case QAbstractSocket::ConnectionRefusedError:
        reason = QStringLiteral("the connection to port %1 was refused").arg(Port);
        break;
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::NetworkError: reason = kConnectionLost; break;
    case QAbstractSocket::SocketTimeoutError: reason = InterpretSMTPError(kServerNotResponding); break;
    default: reason = InterpretSMTPError(9000 + qint32(error)); break;
    }
    pServerException = std::make_unique<EmailControllerException>(UTActionFailure(reason));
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
