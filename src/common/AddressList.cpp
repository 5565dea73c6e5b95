#include "common/AddressList.h"

namespace {

// Backslash pairs count as one character inside quoted strings and comments (quoted-pair).
constexpr QChar kBackslash = QLatin1Char('\\');
constexpr QChar kQuote = QLatin1Char('"');

// A name made entirely of one quoted string.
bool IsOneQuotedString(const QString &name)
{
    if (name.size() < 2 || name.front() != kQuote || name.back() != kQuote)
        return false;
    for (qsizetype i = 1; i < name.size() - 1; ++i) {
        if (name.at(i) == kBackslash)
            ++i;
        else if (name.at(i) == kQuote)
            return false;
    }
    // The closing quote must not be the escaped half of a pair.
    qsizetype backslashes = 0;
    for (qsizetype i = name.size() - 2; i > 0 && name.at(i) == kBackslash; --i)
        ++backslashes;
    return backslashes % 2 == 0;
}

} // namespace

namespace AddressList {
namespace {

// A group's name is a phrase: words on one line, no address in it. Anything else before a colon
// (a header smuggled in on a line of its own) is no group, and its entry is no address either.
bool IsGroupName(const QString &name)
{
    return !name.trimmed().isEmpty() && Separators(name, QStringLiteral("@<>\r\n")).isEmpty();
}

} // namespace
} // namespace AddressList

QList<qsizetype> AddressList::Separators(const QString &text, const QString &marks)
{
    QList<qsizetype> found;
    bool quoted = false;
    int depth = 0;
    bool angle = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if ((quoted || depth > 0) && c == kBackslash) {
            ++i;
        } else if (quoted) {
            quoted = c != kQuote;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (depth > 0) {
            if (c == QLatin1Char(')'))
                --depth;
        } else if (c == kQuote) {
            quoted = true;
        } else {
            // Inside an angle address only its end counts: an old source route holds "," and ":".
            if ((!angle || c == QLatin1Char('>')) && marks.contains(c))
                found.append(i);
            if (c == QLatin1Char('<'))
                angle = true;
            else if (c == QLatin1Char('>'))
                angle = false;
        }
    }
    return found;
}

QStringList AddressList::Pieces(const QString &text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (const qsizetype comma : Separators(text, QStringLiteral(","))) {
        pieces.append(text.mid(start, comma - start));
        start = comma + 1;
    }
    pieces.append(text.mid(start));
    return pieces;
}

QStringList AddressList::Mailboxes(const QString &text)
{
    QStringList mailboxes;
    if (text.trimmed().isEmpty())
        return mailboxes;
    bool inGroup = false;
    bool afterGroup = false;
    qsizetype start = 0;
    const auto take = [&](qsizetype end, bool keepEmpty) {
        const QString entry = text.mid(start, end - start).trimmed();
        if (!entry.isEmpty() || keepEmpty)
            mailboxes.append(entry);
        start = end + 1;
    };
    for (const qsizetype at : Separators(text, QStringLiteral(",:;"))) {
        const QChar c = text.at(at);
        if (c == QLatin1Char(':') && !inGroup && IsGroupName(text.mid(start, at - start))) {
            // The group's name is no address.
            start = at + 1;
            inGroup = true;
        } else if (c == QLatin1Char(';') && inGroup) {
            take(at, false);
            inGroup = false;
            afterGroup = true;
        } else if (c == QLatin1Char(',')) {
            take(at, !inGroup && !afterGroup);
            afterGroup = false;
        }
    }
    take(text.size(), !inGroup && !afterGroup);
    return mailboxes;
}

qsizetype AddressList::AngleStart(const QString &mailbox)
{
    const QList<qsizetype> opens = Separators(mailbox, QStringLiteral("<"));
    return opens.isEmpty() ? -1 : opens.first();
}

QString AddressList::Address(const QString &mailbox)
{
    QString inner = mailbox;
    const qsizetype open = AngleStart(mailbox);
    if (open >= 0) {
        inner = mailbox.mid(open + 1);
        for (const qsizetype close : Separators(mailbox, QStringLiteral(">"))) {
            if (close > open) {
                inner = mailbox.mid(open + 1, close - open - 1);
                break;
            }
        }
    }
    // The comments go, quoted text stays as it is.
    QString address;
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner.at(i);
        if ((quoted || depth > 0) && c == kBackslash && i + 1 < inner.size()) {
            if (depth == 0)
                address += inner.mid(i, 2);
            ++i;
        } else if (depth == 0 && (quoted || c == kQuote)) {
            if (c == kQuote)
                quoted = !quoted;
            address += c;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')') && depth > 0) {
            --depth;
        } else if (depth == 0) {
            address += c;
        }
    }
    return address.trimmed();
}

QString AddressList::QuotedName(const QString &name)
{
    static const QString specials = QStringLiteral(",;:<>()\"@[]\\");
    if (IsOneQuotedString(name))
        return name;
    bool plain = true;
    for (const QChar c : name)
        plain = plain && !specials.contains(c);
    if (plain)
        return name;
    QString quoted(kQuote);
    for (const QChar c : name) {
        if (c == kQuote || c == kBackslash)
            quoted += kBackslash;
        quoted += c;
    }
    return quoted + kQuote;
}
