#include "email/EM.h"
#include "email/MailText.h"

#include "common/AddressList.h"
#include "common/Globals.h"
#include "services/StringHandler.h"

#include <algorithm>
#include <cmath>

namespace {

using MailText::Trim;

// The signed whole number at the start of the text ("+05:30" gives 5, "abc" gives 0).
qint64 LeadingNumber(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    // Nine digits are more than any date field holds and cannot overflow.
    for (int digits = 0; i < text.size() && text.at(i).isDigit() && digits < 9; ++i, ++digits)
        value = value * 10 + text.at(i).digitValue();
    return negative ? -value : value;
}

// The address of the older form "address (comment)": the text outside its comments, when
// the text has a comment and what is left is one word with an "@".
std::optional<QString> UncommentedAddress(const QString &text)
{
    const QString address = AddressList::Address(text);
    const bool commented = address != Trim(text);
    const bool oneWord = std::none_of(address.cbegin(), address.cend(), [](QChar c) { return c.isSpace(); });
    if (!commented || !oneWord || !address.contains(QLatin1Char('@')))
        return std::nullopt;
    return address;
}

} // namespace

QString EM::ExtractAddress(const QString &text)
{
    if (AddressList::AngleStart(text) < 0)
        return UncommentedAddress(text).value_or(text);
    // The first entry of the list that is an address: the words of a name that was not quoted
    // ("Doe, John <j@example.org>") are not one. Brackets and commas inside quoted names and
    // comments are text.
    const QStringList entries = AddressList::Mailboxes(text);
    const auto found = std::find_if(entries.cbegin(), entries.cend(), [](const QString &entry) {
        return entry.contains(QLatin1Char('@')) || AddressList::AngleStart(entry) >= 0;
    });
    const QString entry = found == entries.cend() ? text : *found;
    const qsizetype open = AddressList::AngleStart(entry);
    if (open < 0)
        return UncommentedAddress(entry).value_or(entry.trimmed());
    const QString rest = entry.mid(open + 1, 999);
    qsizetype close = -1;
    for (const qsizetype at : AddressList::Separators(entry, QStringLiteral(">"))) {
        if (at > open) {
            close = at - open - 1;
            break;
        }
    }
    if (close < 0 || close >= rest.size())
        return rest;
    QString address = rest.left(close);
    address.remove(QStringLiteral("mailto"), Qt::CaseInsensitive);
    address.remove(QLatin1Char(':'));
    return address;
}

QString EM::DecodeAddressHeading(const QString &header)
{
    const QString decoded = gStringHandler->DecodeHeading(header);
    if (!header.contains(QStringLiteral("=?")))
        return decoded;
    QStringList mailboxes;
    bool quoted = false;
    for (const QString &piece : AddressList::Pieces(header)) {
        // The name is the words before the angle address, after a group's colon.
        const qsizetype open = AddressList::AngleStart(piece);
        qsizetype nameStart = 0;
        for (const qsizetype colon : AddressList::Separators(piece, QStringLiteral(":"))) {
            if (open < 0 || colon < open)
                nameStart = colon + 1;
        }
        if (open < 0) {
            mailboxes.append(gStringHandler->DecodeHeading(piece));
            continue;
        }
        const QString name = gStringHandler->DecodeHeading(piece.mid(nameStart, open - nameStart));
        const QString shown = AddressList::QuotedName(name);
        quoted = quoted || shown != name;
        QString mailbox = Trim(piece.left(nameStart));
        for (const QString &part : {shown, Trim(piece.mid(open))}) {
            if (!mailbox.isEmpty() && !part.isEmpty())
                mailbox += QLatin1Char(' ');
            mailbox += part;
        }
        mailboxes.append(mailbox);
    }
    // Only a name that needed quotes changes the text the header decodes to.
    return quoted ? mailboxes.join(QStringLiteral(", ")) : decoded;
}

std::optional<QDateTime> EM::ParseDateTime(const QString &text, bool convertToGMT, QString &dateText,
                                           QString &timeText)
{
    QString remaining = Trim(text);
    if (remaining.isEmpty() || remaining == QLatin1String("???"))
        return std::nullopt;

    dateText = remaining;
    timeText.clear();
    qint64 offset = 0;

    // From the right: zone names are skipped, offsets noted, and the first token with ":" is the time.
    while (timeText.isEmpty()) {
        const qsizetype space = remaining.lastIndexOf(QLatin1Char(' '));
        if (space < 0)
            break;
        const QString token = Trim(remaining.mid(space + 1));
        remaining = Trim(remaining.left(space));
        if (token.startsWith(QLatin1Char('+')) || token.startsWith(QLatin1Char('-'))) {
            const qint64 number = LeadingNumber(token);
            offset = std::llabs(number) >= 100 ? qint64(std::lround(double(number) / 100.0)) : number;
        } else if (token.contains(QLatin1Char(':'))) {
            timeText = token;
            dateText = remaining;
        }
    }

    const qsizetype comma = dateText.indexOf(QLatin1Char(','));
    if (comma >= 0)
        dateText = Trim(dateText.mid(comma + 1));

    const QStringList fields = dateText.split(QLatin1Char(' '));
    const qint64 day = LeadingNumber(fields.value(0));
    const std::optional<int> month = kMonths.Lookup(fields.value(1));
    const qint64 year = LeadingNumber(fields.value(2));
    if (!month)
        return std::nullopt;

    // Out-of-range days carry over into the next month, as the clock fields do below.
    const QDate first(int(year), *month, 1);
    if (!first.isValid())
        return std::nullopt;
    const QDate date = first.addDays(day - 1);
    const QTime now = QTime::currentTime();
    QDateTime result(date, QTime(now.hour(), now.minute(), now.second()), Qt::UTC);
    if (!timeText.isEmpty()) {
        const QStringList parts = timeText.split(QLatin1Char(':'));
        const qint64 seconds =
            LeadingNumber(parts.value(0)) * 3600 + LeadingNumber(parts.value(1)) * 60 + LeadingNumber(parts.value(2));
        result = QDateTime(date, QTime(0, 0), Qt::UTC).addSecs(seconds);
        if (offset != 0 && convertToGMT)
            result = result.addSecs(-offset * 3600);
    }
    if (!result.isValid())
        return std::nullopt;
    return result;
}
