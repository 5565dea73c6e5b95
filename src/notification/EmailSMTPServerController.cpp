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
#include <QUrl>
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
    QStringList parts;
    for (const QByteArray &line : reply.split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.isEmpty())
            continue;
        const QString words = QString::fromUtf8(ReplyCode(text) > 0 ? text.mid(4) : text).trimmed();
        if (!words.isEmpty())
            parts.append(words);
    }
    QString text = parts.join(QLatin1Char(' '));
    // The server's words go into a mail header and a window: no control characters.
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return text.size() > kShown ? text.left(kShown) + QStringLiteral("...") : text;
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
        pCommandRefused = true;
        UTRaise(code);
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
    const qint32 code = UTCommand(command, isMessageText);
    if (!IsPositive(code, expectedClass)) {
        pCommandRefused = true;
        // These two name no cause of their own: the server's words say what was refused.
        if (code == 552 || code == 553)
            UTRaise(InterpretSMTPError(code) + QStringLiteral(" (")
                    + (QString::number(code) + QLatin1Char(' ') + ReplyText(pInput)).trimmed() + QLatin1Char(')'));
        UTRaise(code);
    }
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
