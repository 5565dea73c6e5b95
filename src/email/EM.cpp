#include "email/EM.h"
#include "email/MailText.h"

#include "common/Globals.h"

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
// the text has a comment and what is left is one word with an "@". Parentheses inside a
// quoted string or after a backslash are text, and comments may nest.
std::optional<QString> UncommentedAddress(const QString &text)
{
    QString outside;
    int depth = 0;
    bool quoted = false;
    bool commented = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            if (depth == 0)
                outside += text.mid(i, 2);
            ++i;
        } else if (quoted || (depth == 0 && c == QLatin1Char('"'))) {
            quoted = quoted != (c == QLatin1Char('"'));
            outside += c;
        } else if (c == QLatin1Char('(')) {
            ++depth;
            commented = true;
        } else if (c == QLatin1Char(')') && depth > 0) {
            --depth;
        } else if (depth == 0) {
            outside += c;
        }
    }
    const QString address = Trim(outside);
    const bool oneWord = std::none_of(address.cbegin(), address.cend(), [](QChar c) { return c.isSpace(); });
    if (!commented || !oneWord || !address.contains(QLatin1Char('@')))
        return std::nullopt;
    return address;
}

} // namespace

QString EM::ExtractAddress(const QString &text)
{
    const qsizetype open = text.indexOf(QLatin1Char('<'));
    if (open < 0)
        return UncommentedAddress(text).value_or(text);
    const QString rest = text.mid(open + 1, 999);
    const qsizetype close = rest.indexOf(QLatin1Char('>'));
    if (close < 0)
        return rest;
    QString address = rest.left(close);
    address.remove(QStringLiteral("mailto"), Qt::CaseInsensitive);
    address.remove(QLatin1Char(':'));
    return address;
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
