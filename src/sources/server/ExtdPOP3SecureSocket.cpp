#include "sources/server/ExtdPOP3SecureSocket.h"

#include "common/Globals.h"
#include "errors/EmailControllerException.h"
#include "errors/EmailMessageExceptions.h"
#include "errors/EmailServerDisconnectionException.h"
#include "errors/Errors.h"
#include "errors/ServerText.h"
#include "platform/CancelException.h"
#include "platform/Thread.h"
#include "platform/UserCancel.h"
#include "services/Preferences.h"
#include "sources/server/ServerPreferences.h"

#include <QHash>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QSslSocket>
#include <algorithm>
#include <exception>

namespace {

enum ServerAction : qint32 { kNone = 0, kConnect = 1, kCount = 2, kList = 3, kRetrieve = 4, kDelete = 5, kDisconnect = 9 };

const QString kConnectionTemplate =
    QStringLiteral("POP server connection failed;+ has failed to connect to the POP server '*' because *.");
const QString kTimeoutTemplate = QStringLiteral(
    "Email POP server has timed out;Your POP email server has failed to respond within the specified timeout "
    "period. Either the time out period is set too low for your circumstances or there is a problem with your "
    "service provider");
const QString kLostTemplate = QStringLiteral(
    "Connection lost to POP email server;+ has unexpectedly lost its connection to the POP server (*) and "
    "therefore cannot proceed with the requested action.");
const QString kNotConfirmedTemplate = QStringLiteral(
    "Deletion not confirmed;The POP server '*' did not confirm the end of the session in which this email was "
    "deleted (*), so the email may still be on the server, and a later run may read it again.");
const QString kQuitUnansweredReason = QStringLiteral("the connection ended before the server answered QUIT");
const QString kOutOfStepTemplate = QStringLiteral(
    "POP server out of step;The POP server '*' sent \"*\" where an answer to a command was due: its answers are out "
    "of step with the commands + sent. + stopped reading email from it and closed the connection without ending the "
    "session, so the server deleted none of the email read in this connection; that email stays on the server for "
    "the next run. Should this happen again, ask the server's administrator to look into it.");
const QString kClosedWithoutQuitReason = QStringLiteral("the session was closed without QUIT");
const QString kNoBodyTemplate =
    QStringLiteral("Unable to retrieve email data;+ is unable to retrieve the message part of the current email.");

QString BuildMessage(const QString &messageTemplate, qint32 level, const QString &arguments)
{
    if (gError)
        return gError->BuildMessage(messageTemplate, level, arguments);
    return QString::number(level) + kSemiColon + messageTemplate;
}

// The reason an RFC 2449 (or RFC 3206) response code gives for a refusal; empty without a code
// this session knows. A code may be extended below its own ("SYS/TEMP/DISK").
QString ResponseCodeReason(const QByteArray &replyText)
{
    static const QRegularExpression codePattern(QStringLiteral("^-ERR\\s*\\[([^\\]]*)\\]"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QString code = codePattern.match(QString::fromUtf8(replyText)).captured(1).trimmed().toUpper();
    const auto is = [&code](const char *known) {
        return code == QLatin1String(known) || code.startsWith(QLatin1String(known) + QLatin1Char('/'));
    };
    if (is("IN-USE"))
        return QStringLiteral("the mailbox is in use by another program or session, so the server cannot open it now");
    if (is("LOGIN-DELAY"))
        return QStringLiteral("the server does not allow another login this soon after the last one");
    if (is("SYS/TEMP"))
        return QStringLiteral("of a temporary problem at the server");
    if (is("SYS/PERM"))
        return QStringLiteral("of a lasting problem at the server");
    if (is("AUTH"))
        return QStringLiteral("the supplied user name or password is invalid");
    return QString();
}

// The server's own words after "-ERR", for the user to read beside ours.
QString ServerWords(const QByteArray &replyText)
{
    QByteArray words = replyText.trimmed();
    if (words.left(4).toUpper() == "-ERR")
        words = words.mid(4).trimmed();
    return words.isEmpty() ? QString() : QStringLiteral(" (the server said \"") + QString::fromUtf8(words) + QStringLiteral("\")");
}

// A line the server sent, as a message may quote it: short, and on one line.
QString ShownLine(const QByteArray &line)
{
    constexpr qsizetype kShown = 60;
    // No more is decoded than can be shown: the line may be as long as a reply may be.
    return ServerText::Shown(QString::fromUtf8(line.left(4 * kShown)), kShown);
}

// Where the body of a message starts: after its header's first empty line, whichever line ends
// (CR LF, LF or CR) the server used; -1 without one.
qsizetype AfterFirstEmptyLine(QByteArrayView text)
{
    const auto isLineEnd = [&text](qsizetype at) { return at < text.size() && (text[at] == '\r' || text[at] == '\n'); };
    for (qsizetype lineStart = 0; lineStart < text.size();) {
        qsizetype end = lineStart;
        while (end < text.size() && !isLineEnd(end))
            ++end;
        if (end == text.size())
            break;
        const qsizetype next = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        if (end == lineStart && lineStart > 0)
            return next;
        lineStart = next;
    }
    return -1;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A message's scan listing (RFC 1939): its number, a blank and its size in octets, digits alone;
// what follows the size after a blank is the server's own. No message is numbered 0.
struct ScanListing {
    qint32 number;
    qint32 size;
};

std::optional<ScanListing> ReadScanListing(QByteArrayView line)
{
    const auto digitsFrom = [&line](qsizetype at) {
        while (at < line.size() && line[at] >= '0' && line[at] <= '9')
            ++at;
        return at;
    };
    const qsizetype numberEnd = digitsFrom(0);
    if (numberEnd == 0 || numberEnd == line.size() || !IsBlank(line[numberEnd]))
        return std::nullopt;
    const qsizetype sizeEnd = digitsFrom(numberEnd + 1);
    if (sizeEnd == numberEnd + 1 || (sizeEnd < line.size() && !IsBlank(line[sizeEnd])))
        return std::nullopt;
    bool numberRead = false;
    bool sizeRead = false;
    const ScanListing listing{line.first(numberEnd).toInt(&numberRead),
                              line.sliced(numberEnd + 1, sizeEnd - numberEnd - 1).toInt(&sizeRead)};
    if (!numberRead || !sizeRead || listing.number <= 0)
        return std::nullopt;
    return listing;
}

// The scan listing a positive answer to LIST n carries in its status line ("+OK 3 450").
std::optional<ScanListing> ReadListedStatus(QByteArrayView statusLine)
{
    constexpr QByteArrayView positive = "+OK";
    if (statusLine.size() <= positive.size() || statusLine.first(positive.size()).compare(positive, Qt::CaseInsensitive) != 0
        || !IsBlank(statusLine[positive.size()]))
        return std::nullopt;
    qsizetype at = positive.size();
    while (at < statusLine.size() && IsBlank(statusLine[at]))
        ++at;
    return ReadScanListing(statusLine.sliced(at));
}

}

ExtdPOP3SecureSocket::ExtdPOP3SecureSocket(qint32 timeout, QObject *parent)
    : POP3SecureSocket(parent), pTimeout(timeout)
{
}

void ExtdPOP3SecureSocket::ConnectServer(const QString &)
{
    ConnectServer();
}

void ExtdPOP3SecureSocket::ConnectServer()
{
    if (pServerStatus == 2)
        return;
    if (pRenewPending) {
        UTResume();
        return;
    }
    UTOpenSession();
    pUnreadableListLines.clear();
    UTNoteUnreadable(ReadMessageList(pMessageList, pMessageNos, pMessageSizes));
    pListedPlace.clear();
    pListedPlace.reserve(pMessageNos.size());
    for (qsizetype i = pMessageNos.size() - 1; i >= 1; --i)
        pListedPlace.insert(pMessageNos.at(i), i);
    pMessageOrigCount = pMessageNos.at(0);
    pMessageIndex = pMessageOrigCount + 1;
    pSessionNos = pMessageNos;
    pUniqueIds = QList<QByteArray>(pMessageNos.size());
    pUniqueIdsAsked = false;
    pUniqueIdsListed = false;
    pRenewed = false;
    pMessagesLeft = 0;
    pHoldsDeletions = false;
}

// Connects, logs in and lists the mailbox into pMessageList.
void ExtdPOP3SecureSocket::UTOpenSession()
{
    if (!NetworkIsConnected())
        throw NoInternetException(0, BuildMessage(kConnectionTemplate, 2,
                                                  Errors::Arguments({Address, QStringLiteral("there is no Internet connection")})));
    UTSessionEnded(kQuitUnansweredReason);
    pLinkLost = false;
    pOutOfStep.clear();
    pRenewPending = false;
    pDeletionsThisSession = 0;
    pHeldDeletions.clear();
    pPipelining = false;
    // Nothing read on an earlier link is handed out on this one.
    pFetched.clear();
    pDoubts.clear();
    pListingsAsked.clear();
    pServerAction = kConnect;
    pServerStatus = 1;
    pServerError.clear();
    Connect();
    UTWaitForCommandCompletion(pTimeout);
    if (pServerStatus != 2) {
        // The server closed the connection before the login: a failed connect, not an empty mailbox.
        pServerStatus = 0;
        pServerAction = kNone;
        throw EmailControllerException(
            0, BuildMessage(kConnectionTemplate, 2, Errors::Arguments({Address, UTInterpretConnectionError(kLostConnection)})),
            kConnect, Address);
    }
    // Whether fetches may go out before the replies to those before them have come.
    pServerError.clear();
    pServerAction = kConnect;
    ListCapabilities();
    UTWaitForCommandCompletion(pTimeout);
    pServerError.clear();
    pServerAction = kList;
    ListMessages();
    UTWaitForCommandCompletion(pTimeout);
}

// Opens the session after the one QUIT ended for its deletions to take effect. The server
// renumbers what is left, and another client may have taken messages and added others meanwhile:
// by UIDL each entry is found again under its new number, and one whose id is gone is neither
// handed out nor deleted. Without UIDL the new list must be the old one without the deleted
// messages, sizes alike; otherwise the rest is left for a later run rather than risk handing out
// a message twice or in another's place. Nothing fetched before is carried over by position.
void ExtdPOP3SecureSocket::UTRenewSession()
{
    UTOpenSession();
    pFetched.clear();
    pRenewed = true;
    QList<qint32> numbers;
    QList<qint32> sizes;
    UTNoteUnreadable(ReadMessageList(pMessageList, numbers, sizes));
    QHash<qint32, qint32> sizeOf;
    for (qsizetype i = 1; i < numbers.size(); ++i)
        sizeOf.insert(numbers.at(i), sizes.at(i));
    const auto toHandOut = [this](qsizetype i) { return i < pMessageIndex && pMessageNos.at(i) > 0; };

    if (pUniqueIdsListed) {
        QHash<qint32, QByteArray> idOf;
        const bool listed = UTReadUniqueIds(idOf);
        QHash<QByteArray, qint32> numberOf;
        for (auto it = idOf.cbegin(); it != idOf.cend(); ++it)
            if (sizeOf.contains(it.key()))
                numberOf.insert(it.value(), it.key());
        for (qsizetype i = 1; i < pMessageNos.size(); ++i) {
            const QByteArray id = pMessageNos.at(i) > 0 ? pUniqueIds.value(i) : QByteArray();
            const qint32 number = id.isEmpty() ? 0 : numberOf.value(id, 0);
            pSessionNos[i] = number;
            if (number > 0)
                pMessageSizes[i] = sizeOf.value(number);
            else if (toHandOut(i) && (!listed || id.isEmpty()))
                ++pMessagesLeft; // it may still be there, but which one it is cannot be told
        }
        return;
    }

    QList<qint32> deleted;
    for (qsizetype i = 1; i < pMessageNos.size(); ++i)
        if (pMessageNos.at(i) < 0 && pSessionNos.at(i) > 0)
            deleted.append(pSessionNos.at(i));
    std::sort(deleted.begin(), deleted.end());
    QList<qint32> renumbered(pSessionNos.size(), 0);
    bool unchanged = true;
    for (qsizetype i = 1; i < pMessageNos.size(); ++i) {
        const qint32 number = pSessionNos.at(i);
        if (pMessageNos.at(i) <= 0 || number <= 0)
            continue; // deleted in a session now ended
        renumbered[i] = number - qint32(std::lower_bound(deleted.cbegin(), deleted.cend(), number) - deleted.cbegin());
        unchanged = unchanged && sizeOf.value(renumbered.at(i), -1) == pMessageSizes.at(i);
    }
    if (!unchanged) {
        for (qsizetype i = 1; i < pMessageNos.size(); ++i)
            pMessagesLeft += toHandOut(i) && renumbered.at(i) > 0 ? 1 : 0;
        renumbered.fill(0);
        pMessageIndex = 0;
    }
    pSessionNos = renumbered;
}

void ExtdPOP3SecureSocket::UTResume()
{
    UTCheckInStep();
    UTRaiseIfLinkLost();
    if (pRenewPending)
        UTRenewSession();
}

bool ExtdPOP3SecureSocket::UTReadUniqueIds(QHash<qint32, QByteArray> &idOf)
{
    pServerError.clear();
    pServerAction = kList;
    pUidlAnswered = false;
    pUidlReply.clear();
    ListUniqueIds();
    UTWaitForCommandCompletion(pTimeout);
    idOf = ReadUniqueIds(pUidlReply);
    return pUidlAnswered;
}

void ExtdPOP3SecureSocket::UTRememberUniqueIds()
{
    // Ids do not change, so the first session's listing serves every later one.
    if (pUniqueIdsAsked)
        return;
    pUniqueIdsAsked = true;
    QHash<qint32, QByteArray> idOf;
    pUniqueIdsListed = UTReadUniqueIds(idOf);
    for (qsizetype i = 1; i < pMessageNos.size(); ++i)
        pUniqueIds[i] = pMessageNos.at(i) > 0 ? idOf.value(pSessionNos.at(i)) : QByteArray();
}

QHash<qint32, QByteArray> ExtdPOP3SecureSocket::ReadUniqueIds(const QByteArray &uidlReply)
{
    QHash<qint32, QByteArray> idOf;
    QHash<QByteArray, qint32> numberOf;
    QList<qint32> unclear;
    QByteArray text = uidlReply;
    text.replace("\r\n", "\n").replace('\r', '\n');
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() != 2 || words.at(1).isEmpty())
            continue;
        bool isNumber = false;
        const qint32 number = words.at(0).toInt(&isNumber);
        if (!isNumber || number <= 0)
            continue;
        const QByteArray &id = words.at(1);
        if (idOf.contains(number) || numberOf.contains(id)) {
            unclear.append(number);
            unclear.append(numberOf.value(id, 0));
            continue;
        }
        idOf.insert(number, id);
        numberOf.insert(id, number);
    }
    for (qint32 number : unclear)
        idOf.remove(number);
    return idOf;
}

QByteArrayList ExtdPOP3SecureSocket::ReadMessageList(const QByteArray &listReply, QList<qint32> &messageNos,
                                                     QList<qint32> &sizes)
{
    messageNos = {0};
    sizes = {0};
    QByteArrayList unreadable;
    QByteArray text = listReply;
    text.replace("\r\n", "\n").replace('\r', '\n');
    const QList<QByteArray> lines = text.split('\n');
    // The status line comes first, the final "." last, and the line end after it.
    qsizetype end = lines.size();
    if (end > 1 && lines.at(end - 1).isEmpty())
        --end;
    if (end > 1 && lines.at(end - 1) == ".")
        --end;
    for (qsizetype i = 1; i < end; ++i) {
        if (const std::optional<ScanListing> entry = ReadScanListing(lines.at(i))) {
            messageNos.append(entry->number);
            sizes.append(entry->size);
        } else {
            unreadable.append(lines.at(i));
        }
        Thread::Yield();
    }
    messageNos[0] = qint32(messageNos.size() - 1);
    return unreadable;
}

void ExtdPOP3SecureSocket::UTNoteUnreadable(const QByteArrayList &lines)
{
    for (const QByteArray &line : lines)
        if (const QString shown = ShownLine(line); !pUnreadableListLines.contains(shown))
            pUnreadableListLines.append(shown);
}

void ExtdPOP3SecureSocket::DisconnectServer()
{
    // Deletions still held are not sent unasked: their messages stay for the next run.
    pHeldDeletions.clear();
    pRenewPending = false;
    UTQuit();
    pFetched.clear();
}

void ExtdPOP3SecureSocket::UTQuit()
{
    // To a server out of step QUIT would delete messages by numbers that may not be theirs.
    UTCheckInStep();
    pLinkLost = false;
    pQuitAccepted = false;
    pQuitRefusal.clear();
    QString unconfirmed = kQuitUnansweredReason;
    std::exception_ptr failure;
    if (pServerStatus == 2 && LinkOpen() && NetworkIsConnected()) {
        pServerError.clear();
        pServerAction = kDisconnect;
        DisconnectFromServer();
        try {
            UTWaitForCommandCompletion(pTimeout);
        } catch (const CancelException &) {
            unconfirmed = QStringLiteral("the run was cancelled before the server answered QUIT");
            failure = std::current_exception();
        } catch (const EmailControllerException &) {
            // The deletions may or may not have been applied: the server's word never came.
            if (!pQuitRefusal.isEmpty())
                unconfirmed = QStringLiteral("the server answered QUIT with \"") + pQuitRefusal + QStringLiteral("\"");
            else if (Deadline().Passed())
                unconfirmed = QStringLiteral("no answer to QUIT came within the time-out");
            failure = std::current_exception();
        }
    }
    pServerAction = kNone;
    pServerStatus = 0;
    UTSessionEnded(pQuitAccepted && !failure ? QString() : unconfirmed);
    if (failure)
        std::rethrow_exception(failure);
}

void ExtdPOP3SecureSocket::UTSessionEnded(const QString &why)
{
    const QList<qint32> deleted = std::exchange(pDeletedThisSession, {});
    if (deleted.isEmpty())
        return;
    std::shared_ptr<const EmailRefusedException> unconfirmed;
    if (!why.isEmpty())
        unconfirmed = std::make_shared<const EmailRefusedException>(
            0, BuildMessage(kNotConfirmedTemplate, 2, Errors::Arguments({Address, why})), kDisconnect, Address);
    for (const qint32 messageNo : deleted)
        pRemovalOutcomes.append({messageNo, unconfirmed, nullptr});
}

void ExtdPOP3SecureSocket::Event_QuitAccepted()
{
    pQuitAccepted = true;
}

void ExtdPOP3SecureSocket::DropConnection()
{
    // At once and without QUIT, so the server applies none of the session's deletions.
    Abort();
    UTSessionEnded(kClosedWithoutQuitReason);
    pServerError.clear();
    pServerAction = kNone;
    pServerStatus = 0;
    pLinkLost = false;
    pOutOfStep.clear();
    pRenewPending = false;
    pFetched.clear();
    pHeldDeletions.clear();
}

void ExtdPOP3SecureSocket::ResetConnection()
{
    UTSessionEnded(kQuitUnansweredReason);
    pServerStatus = 0;
    pServerAction = kNone;
    pMessageNos = {0};
    pListedPlace.clear();
    pMessageSizes = {0};
    pMessageOrigCount = 0;
    pMessageIndex = 0;
    pSessionNos = {0};
    pUniqueIds = {QByteArray()};
    pRenewed = false;
    pMessagesLeft = 0;
    pUnreadableListLines.clear();
    pLinkLost = false;
    pOutOfStep.clear();
    pRenewPending = false;
    pFetched.clear();
    pHeldDeletions.clear();
}

void ExtdPOP3SecureSocket::SetSocketDetails(const QString &sslSwitch, const QString &host, const QString &account,
                                            const QString &password)
{
    Secure = sslSwitch.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
    Port = Secure ? ServerPreferenceNumber(QStringLiteral("POPSSLPort"), QStringLiteral("995"))
                  : ServerPreferenceNumber(QStringLiteral("POP3Port"), QStringLiteral("110"));
    Address = host;
    username = account;
    this->password = password;
}

qint32 ExtdPOP3SecureSocket::UTGetNextMessageNoToRead()
{
    while (true) {
        --pMessageIndex;
        if (pMessageIndex < 1)
            return -1;
        Thread::Yield();
        if (pMessageIndex < pMessageNos.size() && pMessageNos.at(pMessageIndex) > 0 && UTSessionNo(pMessageIndex) > 0)
            return pMessageNos.at(pMessageIndex);
    }
}

std::deque<ExtdPOP3SecureSocket::Fetched>::iterator ExtdPOP3SecureSocket::UTFetched(qint32 index, bool whole)
{
    return std::find_if(pFetched.begin(), pFetched.end(),
                        [index, whole](const Fetched &f) { return f.index == index && f.whole == whole; });
}

void ExtdPOP3SecureSocket::UTAsk(qint32 index, qint32 messageNo, bool whole)
{
    Fetched asked;
    asked.index = index;
    asked.messageNo = messageNo;
    asked.whole = whole;
    pFetched.push_back(std::move(asked));
    if (whole)
        RetrieveMessage(messageNo);
    else
        RetrieveLines(messageNo, 0);
}

bool ExtdPOP3SecureSocket::UTTakesWhole(qint32 index) const
{
    switch (pTaking) {
    case Taking::Whole: return true;
    case Taking::Summary: return false;
    case Taking::UpToSize: break;
    }
    return index < pMessageSizes.size() && pMessageSizes.at(index) < pSizeLimit;
}

void ExtdPOP3SecureSocket::UTReadAhead(qint32 index, qint32 bodies)
{
    if (!pPipelining)
        return;
    qint32 messages = bodies >= 0 ? bodies : kReadAheadMessages - 1;
    // A fetched message counts as read at the QUIT that ends a session for its deletions, so no
    // whole message goes out that the run could not have taken by then.
    qint32 wholeMessages = UTSessionShare() - pDeletionsThisSession - qint32(pHeldDeletions.size()) - 1;
    qint64 bytes = 0;
    for (const Fetched &f : pFetched)
        if (f.whole && f.index > 0 && f.index < pMessageSizes.size())
            bytes += std::abs(pMessageSizes.at(f.index));
    for (qint32 next = index - 1; next >= 1 && messages > 0 && IsConnected(); --next) {
        if (next >= pMessageNos.size() || pMessageNos.at(next) <= 0 || UTSessionNo(next) <= 0)
            continue;
        const bool whole = bodies >= 0 || UTTakesWhole(next);
        if (whole && wholeMessages-- <= 0)
            break;
        --messages;
        if (UTFetched(next, whole) != pFetched.end())
            continue;
        if (whole) {
            bytes += pMessageSizes.at(next);
            if (bytes > kReadAheadBytes)
                break;
        }
        UTAsk(next, UTSessionNo(next), whole);
    }
}

std::optional<QByteArray> ExtdPOP3SecureSocket::UTFetch(qint32 index, qint32 messageNo, bool whole,
                                                        qint32 timeoutSeconds)
{
    if (UTFetched(index, whole) == pFetched.end())
        UTAsk(index, messageNo, whole);
    if (index > 0)
        UTReadAhead(index, whole && pTaking == Taking::Summary ? pBodyWindow - 1 : -1);
    auto fetched = UTFetched(index, whole);
    if (fetched != pFetched.end() && !fetched->arrived && fetched->error.isEmpty()) {
        pServerError.clear();
        pServerAction = kRetrieve;
        pAwaiting = true;
        pAwaitedIndex = index;
        pAwaitedWhole = whole;
        struct Awaiting {
            bool &flag;
            ~Awaiting() { flag = false; }
        } awaiting{pAwaiting};
        UTWaitForCommandCompletion(timeoutSeconds);
        fetched = UTFetched(index, whole);
    }
    if (fetched != pFetched.end() && fetched->arrived) {
        UTProveThrough(fetched->reply, timeoutSeconds);
        fetched = UTFetched(index, whole);
    }
    if (fetched == pFetched.end())
        return std::nullopt;
    const Fetched taken = std::move(*fetched);
    pFetched.erase(fetched);
    if (!taken.error.isEmpty()) {
        UTResetConnectionStatus();
        throw UnreadableEmailException(0, taken.error, kRetrieve, Address);
    }
    if (!taken.arrived)
        return std::nullopt;
    return taken.text;
}

void ExtdPOP3SecureSocket::UTReplyArrived(qint32 messageNo, bool whole, const QByteArray &text)
{
    qint32 index = 0;
    for (Fetched &f : pFetched) {
        if (f.arrived || !f.error.isEmpty() || f.whole != whole || f.messageNo != messageNo)
            continue;
        f.arrived = true;
        f.text = text;
        f.reply = RepliesTaken();
        index = f.index;
        if (pAwaiting && f.index == pAwaitedIndex && whole == pAwaitedWhole)
            pServerAction = kNone;
        break;
    }
    if (!UTLooksWhole(index, messageNo, whole, text))
        pDoubts.push_back({RepliesTaken(), messageNo, UTListedSize(index, messageNo)});
}

bool ExtdPOP3SecureSocket::UTLooksWhole(qint32 index, qint32 sessionNo, bool whole, const QByteArray &text) const
{
    // A message of another size than listed may be cut short, or come from a server whose sizes
    // are estimates (or count line ends other than it sends them): it is proved, either way.
    if (whole) {
        const qint32 size = UTListedSize(index, sessionNo);
        return size >= 0 && size == text.size();
    }
    // TOP n 0 sends the header up to its end, which a line "." in it would keep from coming.
    return AfterFirstEmptyLine(text) >= 0;
}

qint32 ExtdPOP3SecureSocket::UTListedSize(qint32 index, qint32 sessionNo) const
{
    // Until a new session renumbers them, the session's numbers are the connect's.
    const qsizetype at = index > 0 ? index
                         : sessionNo <= 0 ? -1
                         : pRenewed      ? pSessionNos.indexOf(sessionNo, 1)
                                         : pListedPlace.value(sessionNo, -1);
    return at > 0 && at < pMessageSizes.size() ? std::max(pMessageSizes.at(at), -1) : -1;
}

void ExtdPOP3SecureSocket::UTProveThrough(quint64 reply, qint32 timeoutSeconds)
{
    // A rest that a line "." cut off reads as a reply wherever it lands, and so does each reply
    // after it, one place late; the answer to LIST n lands in its own place only where none came
    // between. So the answer, naming the message at its listed size, proves every reply before
    // it: only a line in that place that reads "+OK n size" of that very message would pass.
    while (!pDoubts.empty() && pDoubts.front().reply <= reply) {
        const Doubt doubt = pDoubts.front();
        pListingsAsked.insert(doubt.sessionNo, doubt.size);
        const QScopedValueRollback<bool> proving(pProving, true);
        pProvedNo = doubt.sessionNo;
        pProved = false;
        ListMessage(doubt.sessionNo);
        while (!pProved) {
            pServerError.clear();
            pServerAction = kRetrieve;
            UTWaitForCommandCompletion(timeoutSeconds);
        }
    }
}

void ExtdPOP3SecureSocket::UTForgetPassed()
{
    for (auto it = pFetched.begin(); it != pFetched.end();) {
        if (it->index > 0 && it->index <= pMessageIndex) {
            ++it;
            continue;
        }
        // A body read ahead for a message the selection did not take.
        if (it->whole && pTaking == Taking::Summary)
            pBodyWindow = std::max(1, pBodyWindow / 2);
        it = pFetched.erase(it);
    }
}

void ExtdPOP3SecureSocket::UTForgetInFlight()
{
    pFetched.erase(std::remove_if(pFetched.begin(), pFetched.end(),
                                  [](const Fetched &f) { return !f.arrived && f.error.isEmpty(); }),
                   pFetched.end());
}

// Starts a fetch of the next message: false when there is none left or no connection.
bool ExtdPOP3SecureSocket::UTTakeNextMessageNo(qint32 &messageNo)
{
    UTResume();
    if (!IsConnected())
        return false;
    pPreviousIndex = pMessageIndex;
    messageNo = UTGetNextMessageNoToRead();
    UTForgetPassed();
    return messageNo != -1;
}

QByteArray ExtdPOP3SecureSocket::GetNextMessage(qint32 &messageNo)
{
    if (!UTTakeNextMessageNo(messageNo))
        return QByteArray();
    pTaking = Taking::Whole;
    return UTFetch(pMessageIndex, UTSessionNo(pMessageIndex), true, pTimeout).value_or(QByteArray());
}

QByteArray ExtdPOP3SecureSocket::GetNextMessage(qint32 &messageNo, qint32 sizeLimit)
{
    if (!UTTakeNextMessageNo(messageNo))
        return QByteArray();
    pTaking = Taking::UpToSize;
    pSizeLimit = sizeLimit;
    if (UTTakesWhole(pMessageIndex))
        return UTFetch(pMessageIndex, UTSessionNo(pMessageIndex), true, pTimeout).value_or(QByteArray());
    return UTFetch(pMessageIndex, UTSessionNo(pMessageIndex), false,
                   ServerPreferenceNumber(QStringLiteral("EmailServerTimeout"), QStringLiteral("30")))
        .value_or(QByteArray());
}

QByteArray ExtdPOP3SecureSocket::GetNextMessageSummary(qint32 &messageNo)
{
    if (!UTTakeNextMessageNo(messageNo))
        return QByteArray();
    pTaking = Taking::Summary;
    return UTFetch(pMessageIndex, UTSessionNo(pMessageIndex), false, pTimeout).value_or(QByteArray());
}

QByteArray ExtdPOP3SecureSocket::GetMessageBody(qint32 messageNo)
{
    UTResume();
    if (!IsConnected())
        return QByteArray();
    qint32 index = 0;
    qint32 sessionNo = pRenewed ? 0 : messageNo;
    if (pMessageIndex > 0 && pMessageIndex < pMessageNos.size() && pMessageNos.at(pMessageIndex) == messageNo) {
        index = pMessageIndex;
        sessionNo = UTSessionNo(index);
    } else if (pRenewed) {
        const qsizetype at = pMessageNos.indexOf(messageNo, 1);
        sessionNo = at > 0 ? UTSessionNo(qint32(at)) : 0;
    }
    if (sessionNo <= 0) // no longer in the mailbox, or no longer known for sure
        throw EmailControllerException(0, BuildMessage(kNoBodyTemplate, 2, QString()), kRetrieve, Address);
    if (index > 0 && pTaking == Taking::Summary) {
        if (pLastBodyIndex == pPreviousIndex && pPreviousIndex > 0)
            pBodyWindow = std::min(pBodyWindow * 2, kReadAheadMessages);
        pLastBodyIndex = index;
    }
    const std::optional<QByteArray> message = UTFetch(index, sessionNo, true, pTimeout);
    if (!message)
        throw EmailControllerException(0, BuildMessage(kNoBodyTemplate, 2, QString()), kRetrieve, Address);
    // The bytes after the header as sent: the message keeps the line ends its attachments are
    // saved with.
    const qsizetype bodyStart = AfterFirstEmptyLine(*message);
    if (bodyStart < 0)
        return *message;
    return message->mid(bodyStart).trimmed();
}

qsizetype ExtdPOP3SecureSocket::UTListedAt(qint32 messageNo) const
{
    // Asked for every message taken: a scan would make a large mailbox's run quadratic.
    if (const qsizetype at = pListedPlace.value(messageNo, 0); at > 0 && pMessageNos.value(at) == messageNo)
        return at;
    // Only a number a server listed twice, the first of them deleted, comes this far.
    for (qsizetype i = 1; i < pMessageNos.size(); ++i) {
        if (pMessageNos.at(i) == messageNo)
            return i;
        Thread::Yield();
    }
    return 0;
}

void ExtdPOP3SecureSocket::RemoveMessage(qint32 messageNo)
{
    UTResume();
    if (!IsConnected())
        return;
    const qsizetype at = UTListedAt(messageNo);
    // A number not listed goes out as it is only while it still means what it meant at connect.
    const qint32 sessionNo = at > 0 ? UTSessionNo(qint32(at)) : pRenewed ? 0 : messageNo;
    if (sessionNo <= 0)
        return; // no longer in the mailbox, or no longer known for sure: left alone
    pServerError.clear();
    pDeleteRefusals.clear();
    pServerAction = kDelete;
    pDeletionsAwaited = 1;
    DeleteMessage(sessionNo);
    UTWaitForCommandCompletion(pTimeout);
    UTRaiseIfRepliesMissing();
    if (const QString refusal = pDeleteRefusals.take(sessionNo); !refusal.isEmpty())
        throw EmailRefusedException(0, refusal, kDelete, Address);
    if (at > 0) {
        pMessageNos[at] = -pMessageNos.at(at);
        pMessageSizes[at] = -pMessageSizes.at(at);
    }
    pDeletedThisSession.append(messageNo);
    UTDeleted(1);
}

void ExtdPOP3SecureSocket::UTDeleted(qint32 deletions)
{
    // The new session opens at the next fetch, so a failing connect is reported as that, not as
    // a failed deletion of this message, which has now taken effect.
    pDeletionsThisSession += deletions;
    if (pDeletionsThisSession >= UTSessionShare() && HasMoreEmail()) {
        UTRememberUniqueIds();
        UTQuit();
        pRenewPending = true;
    }
}

bool ExtdPOP3SecureSocket::HoldAction(const QString &, qint32 messageNo)
{
    // Asked only by a run whose messages a later run recognises by their records, whether or
    // not the deletion can be held here.
    pHoldsDeletions = true;
    // Without pipelining each deletion waits for its reply wherever it goes: nothing to gain.
    if (!pPipelining || !IsConnected() || pRenewPending)
        return false;
    const qsizetype at = UTListedAt(messageNo);
    if (at <= 0 || UTSessionNo(qint32(at)) <= 0)
        return false;
    pHeldDeletions.append(messageNo);
    return true;
}

bool ExtdPOP3SecureSocket::HeldActionsDue()
{
    // Deletions take effect at QUIT only: the session's share is sent before the QUIT that ends
    // it, the rest when the fetches read ahead are all taken.
    return !pHeldDeletions.isEmpty()
        && (pDeletionsThisSession + pHeldDeletions.size() >= UTSessionShare() || pFetched.empty());
}

QList<IExtdServer::ActionOutcome> ExtdPOP3SecureSocket::CarryOutHeld()
{
    UTCheckInStep();
    const QList<qint32> held = std::exchange(pHeldDeletions, {});
    QList<ActionOutcome> outcomes;
    for (const qint32 messageNo : held)
        outcomes.append({messageNo, nullptr, nullptr});
    if (held.isEmpty())
        return outcomes;
    if (!IsConnected())
        UTRaiseLinkLost();
    // All the deletions go out at once; the replies come in the order asked. The look-ups give
    // way to other work, where a reply may be read: every deletion is counted as awaited before
    // the first goes out.
    struct Sent {
        qsizetype outcome;
        qsizetype at;
        qint32 sessionNo;
    };
    QList<Sent> sent;
    for (qsizetype i = 0; i < held.size(); ++i) {
        const qsizetype at = UTListedAt(held.at(i));
        if (const qint32 sessionNo = at > 0 ? UTSessionNo(qint32(at)) : 0; sessionNo > 0)
            sent.append({i, at, sessionNo});
    }
    if (sent.isEmpty())
        return outcomes;
    pServerError.clear();
    pDeleteRefusals.clear();
    pDeletionsAwaited = qint32(sent.size());
    pServerAction = kDelete;
    for (const Sent &deletion : sent)
        DeleteMessage(deletion.sessionNo);
    UTWaitForCommandCompletion(pTimeout);
    UTRaiseIfRepliesMissing();
    qint32 deleted = 0;
    for (const Sent &deletion : sent) {
        if (const QString refusal = pDeleteRefusals.take(deletion.sessionNo); !refusal.isEmpty()) {
            outcomes[deletion.outcome].refused = std::make_shared<const EmailRefusedException>(0, refusal, kDelete, Address);
            continue;
        }
        const qsizetype at = deletion.at;
        pDeletedThisSession.append(pMessageNos.at(at));
        pMessageNos[at] = -pMessageNos.at(at);
        pMessageSizes[at] = -pMessageSizes.at(at);
        ++deleted;
    }
    UTDeleted(deleted);
    return outcomes;
}

void ExtdPOP3SecureSocket::UTWaitForCommandCompletion(qint32 timeoutSeconds)
{
    ReplyDeadline &deadline = Deadline();
    deadline.Start(timeoutSeconds);
    while (pServerAction != kNone) {
        Poll();
        if (!IsConnected())
            Poll();
        // The socket's ready-read handling reads the reply; the wait ends once that completes the
        // command, at the end of the time, or on a change one of the checks below acts on (each
        // looked at after the event that may bring it), not by polling.
        if (pServerAction != kNone) {
            const bool inThread = Thread::Current();
            Thread::WaitUntil([this, inThread] { return UTWaitHasNews(inThread); }, deadline.WaitMilliseconds());
        }
        UTRaiseIfOutOfStep();
        if (!pServerError.isEmpty()) {
            const qint32 action = pServerAction;
            UTResetConnectionStatus();
            if (LastErrorCode() != 0)
                UTDropLink(); // the socket failed, not the command
            throw EmailControllerException(0, pServerError, action, Address);
        }
        if (deadline.Passed()) {
            const qint32 action = pServerAction;
            UTResetConnectionStatus();
            UTDropLink();
            throw EmailControllerException(0, BuildMessage(kTimeoutTemplate, 2, QString()), action, Address);
        }
        UTRaiseIfLinkLost();
        if (!IsConnected() || !NetworkIsConnected()) {
            Poll();
            if (IsConnected() && !NetworkIsConnected())
                UTRaiseLinkLost();
        }
        try {
            gDelay(0); // the user-cancel test, and a turn for other threads
        } catch (const CancelException &) {
            UTResetConnectionStatus();
            throw;
        }
    }
    UTRaiseIfOutOfStep();
    if (!pServerError.isEmpty()) {
        UTResetConnectionStatus();
        if (LastErrorCode() != 0)
            UTDropLink();
        throw EmailControllerException(0, pServerError, kNone, Address);
    }
    UTRaiseIfLinkLost();
}

bool ExtdPOP3SecureSocket::UTWaitHasNews(bool inThread) const
{
    // A thread's gDelay takes the cancel key's press; the main thread's tests the key itself,
    // at the next wake, so a press it would not take must not end every wait.
    return pServerAction == kNone || !pServerError.isEmpty() || pLinkLost || !pOutOfStep.isEmpty()
           || (pServerStatus == 2 && !NetworkIsConnected()) || gCancelled || (inThread && UserCancel::IsPending());
}

void ExtdPOP3SecureSocket::UTResetConnectionStatus()
{
    pServerAction = kNone;
    if (pServerStatus == 1)
        pServerStatus = 0;
}

void ExtdPOP3SecureSocket::UTDropLink()
{
    Abort();
    UTForgetInFlight();
    if (pServerStatus == 2)
        pLinkLost = true;
}

void ExtdPOP3SecureSocket::UTRaiseIfLinkLost()
{
    if (pLinkLost)
        UTRaiseLinkLost();
}

void ExtdPOP3SecureSocket::UTCheckInStep()
{
    Poll();
    UTRaiseIfOutOfStep();
}

void ExtdPOP3SecureSocket::UTRaiseIfOutOfStep()
{
    if (pOutOfStep.isEmpty())
        return;
    const qint32 action = pServerAction;
    pServerAction = kNone;
    pServerStatus = 0;
    pLinkLost = false;
    throw EmailControllerException(0, std::exchange(pOutOfStep, {}), action, Address);
}

void ExtdPOP3SecureSocket::UTRaiseIfRepliesMissing()
{
    // A wait ended by the link going before every deletion was answered: whether those took
    // effect is not known, so none of them counts as done.
    if (pDeletionsAwaited > 0) {
        pDeletionsAwaited = 0;
        pServerAction = kDelete;
        UTRaiseLinkLost();
    }
}

void ExtdPOP3SecureSocket::UTRaiseLinkLost()
{
    const qint32 action = pServerAction;
    pLinkLost = false;
    pServerAction = kNone;
    pServerStatus = 0;
    throw EmailServerDisconnectionException(0, BuildMessage(kLostTemplate, 1, Errors::Arguments({Address})), action, Address);
}

QString ExtdPOP3SecureSocket::UTInterpretConnectionError(qint32 code) const
{
    const QString detail = LastErrorDetail();
    switch (code) {
    case 1: return QStringLiteral("the supplied user name or password is invalid");
    case 2: return QStringLiteral("the supplied account user name is unknown");
    case 3: return QStringLiteral("the deletion opertion failed");
    case 4: return QStringLiteral("the message listing operation failed");
    case 5:
    case 6: return QStringLiteral("the email retrieval operation failed");
    case kUnsendableText:
        return QStringLiteral("the account name or password contains a line break or NUL character");
    default:
        return ServerSocketError::Reason(code, detail);
    }
}

QString ExtdPOP3SecureSocket::UTInterpretServerActionError(qint32 serverAction)
{
    switch (serverAction) {
    case kConnect: return kConnectionTemplate;
    case kCount:
        return QStringLiteral("POP Server failed to retrieve message count;+ has failed to retrieve the number of "
                              "available messages from the POP server '*' because *");
    case kList:
        return QStringLiteral("POP Server failed to retrieve list of messages;+ has failed to retrieve the list of "
                              "available messages from the POP server '*' because *");
    case kRetrieve:
        return QStringLiteral("POP message retrieval failed;+ has failed to retrieve a message from the POP server "
                              "'*' because *");
    case kDelete:
        return QStringLiteral("POP server failed to delete message;+  has failed to delete a message from the POP "
                              "server '*' because *");
    case kDisconnect:
        return QStringLiteral("POP server disconnection failed;+ has failed to disconnect from the POP server '*' "
                              "because *.");
    default:
        return QStringLiteral("POP server operation failed;The current POP server (*) operation has failed because *.");
    }
}

void ExtdPOP3SecureSocket::Event_ServerError(qint32 code, const QByteArray &replyText, qint32 messageNo)
{
    if (LastErrorCode() == kLostConnection) {
        Event_Disconnected();
        return;
    }
    const bool codeSpeaks = code != 0 && (replyText.isEmpty() || replyText.toUpper().contains("ERR"));
    const QString coded = ResponseCodeReason(replyText);
    const QString reason =
        (!coded.isEmpty() ? coded : codeSpeaks ? UTInterpretConnectionError(code) : QStringLiteral("of an unknown error"))
        + ServerWords(replyText);
    if (pServerAction == kDisconnect)
        pQuitRefusal = QString::fromUtf8(replyText.trimmed());
    if (code == kRetrCommand || code == kTopCommand) {
        // A fetch read ahead that the server refused is told only if the run takes that message.
        const bool whole = code == kRetrCommand;
        for (auto it = pFetched.begin(); it != pFetched.end(); ++it) {
            if (it->arrived || !it->error.isEmpty() || it->whole != whole || it->messageNo != messageNo)
                continue;
            const QString error =
                BuildMessage(UTInterpretServerActionError(kRetrieve), 2, Errors::Arguments({Address, reason}));
            // The refusal is this message's alone: the session stays in step, and the message is
            // failed when taken.
            it->error = error;
            if (pAwaiting && it->index == pAwaitedIndex && whole == pAwaitedWhole)
                pServerAction = kNone;
            return;
        }
    }
    if (code == kDeleCommand) {
        // The message stays, and the session in step: the refusal is that message's alone.
        pDeleteRefusals.insert(messageNo, BuildMessage(UTInterpretServerActionError(kDelete), 2,
                                                       Errors::Arguments({Address, reason})));
        Event_MessageDeleted(messageNo);
        return;
    }
    pServerError = BuildMessage(UTInterpretServerActionError(pServerAction), 2, Errors::Arguments({Address, reason}));
}

void ExtdPOP3SecureSocket::Event_ServerAvailable()
{
    pServerStatus = 2;
    pServerAction = kNone;
}

void ExtdPOP3SecureSocket::Event_MessageReceived(qint32 messageNo, const QByteArray &rawSource)
{
    UTReplyArrived(messageNo, true, rawSource);
}

void ExtdPOP3SecureSocket::Event_LoginSuccessful()
{
    pServerStatus = 2;
    pServerAction = kNone;
}

void ExtdPOP3SecureSocket::Event_Disconnected()
{
    if (pServerStatus == 2 && pServerAction != kDisconnect)
        pLinkLost = true;
    pServerStatus = 0;
    pServerAction = kNone;
    UTForgetInFlight();
}

void ExtdPOP3SecureSocket::Event_MessageDeleted(qint32)
{
    // The rest of a pipeline given up on (its time ran out) ends no other command's wait.
    if (pServerAction != kDelete)
        return;
    if (--pDeletionsAwaited <= 0) {
        pDeletionsAwaited = 0;
        pServerAction = kNone;
    }
}

void ExtdPOP3SecureSocket::Event_ListReceived(const QByteArray &replyText)
{
    pMessageList = replyText;
    pServerAction = kNone;
}

void ExtdPOP3SecureSocket::Event_MessageListed(qint32 messageNo, const QByteArray &statusLine)
{
    // "+OK n size", as Dovecot and Cyrus send it; what follows the size is the server's own, as
    // in the listing.
    const std::optional<ScanListing> listing = ReadListedStatus(statusLine);
    const qint32 size = pListingsAsked.value(messageNo, -1);
    if (!listing || listing->number != messageNo || (size >= 0 && listing->size != size)) {
        FallOutOfStep(statusLine);
        return;
    }
    const quint64 proved = RepliesTaken();
    while (!pDoubts.empty() && pDoubts.front().reply < proved)
        pDoubts.pop_front();
    if (pProving && messageNo == pProvedNo) {
        pProved = true;
        pServerAction = kNone;
    }
}

void ExtdPOP3SecureSocket::Event_TopLinesRetrieved(qint32 messageNo, const QByteArray &rawSource)
{
    UTReplyArrived(messageNo, false, rawSource);
}

void ExtdPOP3SecureSocket::Event_CapabilitiesReceived(const QByteArray &lines)
{
    pPipelining = false;
    for (const QByteArray &line : lines.split('\n'))
        pPipelining = pPipelining || line.trimmed().toUpper() == "PIPELINING";
    pServerAction = kNone;
}

void ExtdPOP3SecureSocket::Event_UniqueIdsReceived(bool listed, const QByteArray &lines)
{
    pUidlAnswered = listed;
    pUidlReply = lines;
    pServerAction = kNone;
}

void ExtdPOP3SecureSocket::Event_OutOfStep(const QByteArray &line)
{
    // The link is closed, and nothing more is handed out: no reply after the line is trusted,
    // nor the one before it, which a lone "." in the message may have cut short. What was read
    // ahead is forgotten and no deletion goes; those sent take no effect without QUIT.
    pOutOfStep = BuildMessage(kOutOfStepTemplate, 2, Errors::Arguments({Address, ShownLine(line)}));
    pFetched.clear();
    pHeldDeletions.clear();
    pDeletionsAwaited = 0;
    pRenewPending = false;
    UTSessionEnded(kClosedWithoutQuitReason);
}

void ExtdPOP3SecureSocket::Event_MessageCount(qint32 count)
{
    pMessageOrigCount = count;
    pServerAction = kNone;
}
