// Named fields, the selection test and the message's pattern search.
#include "email/Email.h"

#include "common/Globals.h"
#include "definitions/DefnParams.h"
#include "email/EM.h"
#include "email/MailText.h"
#include "errors/Errors.h"
#include "services/StringHandler.h"

#include <QDateTime>
#include <QLocale>

namespace {


bool Is(const QString &name, const char *fieldName)
{
    return name.compare(QLatin1String(fieldName), Qt::CaseInsensitive) == 0;
}

// A name that means only itself as a pattern: letters, digits, "-", "_" and spaces, one at least
// not a space.
bool IsLiteralName(const QString &name)
{
    bool word = false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool alnum = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!alnum && u != '-' && u != '_' && u != ' ')
            return false;
        word = word || u != ' ';
    }
    return word;
}

// Stands for the body after the header block; no literal name matches it.
const QChar kBodyMark(0xFFFF);

// The first run of the letter in a date format ("dd" of "dd/MM/yy"), or the fallback.
QString FormatRun(const QString &format, QChar letter, const QString &fallback, qsizetype &at)
{
    at = format.indexOf(letter);
    if (at < 0) {
        at = letter == QLatin1Char('d') ? 0 : 1;
        return fallback;
    }
    qsizetype end = at;
    while (end < format.size() && format.at(end) == letter)
        ++end;
    // A weekday or month name ("ddd", "MMM") is not the number the short date shows.
    return end - at > 2 ? fallback : format.mid(at, end - at);
}

// Date form A: day and month as the user's short date writes them and in its order, "/"
// between, then "/" and the whole year ("05/01/2008"). The short date's own year is not used,
// wherever it stands.
QString DateFormA(const QDate &date)
{
    const QLocale locale;
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    qsizetype dayAt = 0;
    qsizetype monthAt = 0;
    const QString day = locale.toString(date, FormatRun(format, QLatin1Char('d'), QStringLiteral("dd"), dayAt));
    const QString month = locale.toString(date, FormatRun(format, QLatin1Char('M'), QStringLiteral("MM"), monthAt));
    const QString first = dayAt <= monthAt ? day : month;
    const QString second = dayAt <= monthAt ? month : day;
    return first + QLatin1Char('/') + second + QLatin1Char('/') + QString::number(date.year());
}

// Date form B: the user's long time, with seconds and without a zone name.
QString TimeFormB(const QTime &time)
{
    const QLocale locale;
    const QString longFormat = locale.timeFormat(QLocale::LongFormat);
    // The zone letters go; quoted literal text keeps its own.
    QString format;
    bool quoted = false;
    for (const QChar c : longFormat) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || c != QLatin1Char('t'))
            format += c;
    }
    return locale.toString(time, format.trimmed());
}

// Date form C: "YYYY-MM-DD HH:MM:SS".
QString SQLFormC(const QDateTime &dateTime)
{
    const QDate date = dateTime.date();
    return QStringLiteral("%1-%2-%3 ")
               .arg(date.year(), 4, 10, QLatin1Char('0'))
               .arg(date.month(), 2, 10, QLatin1Char('0'))
               .arg(date.day(), 2, 10, QLatin1Char('0'))
        + dateTime.time().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

QString Email::ExtractField(const QString &fieldName)
{
    const auto header = [this](const char *name) { return pHeaders.Lookup(QLatin1String(name), QString()); };

    if (Is(fieldName, "All Headers"))
        return pRawHeaders;
    if (Is(fieldName, "Date"))
        return header("Date");
    if (Is(fieldName, "From"))
        return EM::DecodeAddressHeading(header("From"));
    if (Is(fieldName, "To"))
        return header("To");
    if (Is(fieldName, "Cc"))
        return header("Cc");
    if (Is(fieldName, "Bcc"))
        return header("Bcc");
    if (Is(fieldName, "Subject"))
        return gStringHandler->DecodeHeading(header("Subject"));
    if (Is(fieldName, "Message Id"))
        return header("Message-ID");
    for (const char *name : {"Local Date", "Local Time", "Local DateTime", "SQL Date", "SQL Time", "SQL DateTime",
                             "GMT Date", "GMT Time", "GMT DateTime", "Local SQL DateTime"}) {
        if (Is(fieldName, name))
            return UTDateField(QLatin1String(name));
    }
    if (Is(fieldName, "Body of Email"))
        return GetBody();
    if (Is(fieldName, "Body of Email (Plain Text)"))
        return GetPlainText();
    if (Is(fieldName, "Body of Email (HTML Text)"))
        return GetHTMLText();
    if (Is(fieldName, "Body of Email (Rich Text)"))
        return GetRichText();
    if (Is(fieldName, "Attachments"))
        return GetAttachments();
    if (Is(fieldName, "Attached Files")) {
        // The source names its attachment files once the body is walked: walk it first, so the
        // field does not depend on what was asked before.
        UTParseBody();
        return header("X-Resolved-Attachments");
    }

    // Any other name: the first line of the message that starts with it and a colon. The name
    // keeps its pattern meaning.
    const QString start = QStringLiteral("^\\s*") + fieldName + QStringLiteral(" :|^\\s*") + fieldName
        + QStringLiteral(":");
    UTParseBody();
    // A literal name's first line in the header block is its first line in the whole source, as
    // long as its value ends in the block: the block is searched first, so that a header does not
    // copy a body of megabytes. A value that runs into the mark for the body, or no line at all,
    // needs the whole source.
    if (IsLiteralName(fieldName)) {
        QString block;
        block.reserve(pRawHeaders.size() + 3);
        block += pRawHeaders;
        block += kEndOfLine;
        block += kEndOfLine;
        block += kBodyMark;
        const QString value = gStringHandler->ExtractData(block, start, kEndOfLine, false);
        if (!value.isEmpty() && !value.endsWith(kBodyMark))
            return value;
    }
    return gStringHandler->ExtractData(GetSource(), start, kEndOfLine, false);
}

QString Email::UTDateField(const QString &fieldName)
{
    const bool gmt = fieldName.startsWith(QLatin1String("GMT"));
    QString datePart;
    QString timePart;
    const QString header = pHeaders.Lookup(QStringLiteral("Date"), QString());
    const std::optional<QDateTime> parsed = EM::ParseDateTime(header, gmt, datePart, timePart);

    if (fieldName == QLatin1String("Local SQL DateTime")) {
        if (parsed)
            return SQLFormC(*parsed);
        // Without a Date header the time of processing stands in quietly; in place of one that
        // is there but unreadable, the message's report says so.
        const QString written = MailText::Trim(header);
        if (!written.isEmpty() && written != QLatin1String("???")) {
            const QString warning = QStringLiteral("The message's Date header (") + written
                + QStringLiteral(") could not be read, so the date and time of processing were used in its place.");
            if (!pExtractionWarnings.contains(warning))
                pExtractionWarnings.append(warning);
        }
        return SQLFormC(QDateTime::currentDateTime());
    }
    const bool timeOnly = fieldName.endsWith(QLatin1String(" Time"));
    if (!parsed)
        // A Date header that cannot be read shows what was found of it, not a failure.
        return QStringLiteral("? ") + (timeOnly ? timePart : datePart) + QStringLiteral(" ?");

    const QString sql = SQLFormC(*parsed);
    if (fieldName == QLatin1String("SQL Date"))
        return sql.section(QLatin1Char(' '), 0, 0);
    if (fieldName == QLatin1String("SQL Time"))
        return sql.section(QLatin1Char(' '), 1);
    if (fieldName == QLatin1String("SQL DateTime"))
        return sql;
    if (fieldName.endsWith(QLatin1String(" DateTime")))
        return DateFormA(parsed->date()) + kSpace + TimeFormB(parsed->time());
    if (timeOnly)
        return TimeFormB(parsed->time());
    return DateFormA(parsed->date());
}

bool Email::IsSelected(DefnParams *selectionGroup)
{
    if (!selectionGroup || selectionGroup->GetAttribute(QStringLiteral("SelectionType")).ToNumber() != 2)
        return true;
    const QString text = ExtractField(selectionGroup->GetAttribute(QStringLiteral("SelectEmailFieldName")).ToString());
    return LocatePattern(text, selectionGroup->GetAttribute(QStringLiteral("SelectEmailFieldValue")).ToString());
}

bool Email::LocatePattern(const QString &text, const QString &pattern)
{
    return UTSearch(text, pattern).value_or(false);
}

QString Email::UTPreparePattern(const QString &pattern)
{
    UTSetPattern(pattern);
    if (pRegEx.isValid())
        return QString();
    const QString arguments = StringHandler::PatternErrorArguments(pRegEx, pattern);
    return gError ? gError->BuildMessage(StringHandler::kInvalidSearchExpression, 2, arguments)
                  : StringHandler::kInvalidSearchExpression;
}

std::optional<bool> Email::UTSearch(const QString &text, const QString &pattern)
{
    pRegMatch.reset();
    // A user's pattern that does not compile is a fault of the definition, reported with
    // the rest of its faults; it does not end the run.
    if (const QString fault = UTPreparePattern(pattern); !fault.isEmpty()) {
        if (gError)
            gError->Append(fault);
        return std::nullopt;
    }
    QRegularExpressionMatch match = pRegEx.match(text);
    if (!match.hasMatch())
        return false;
    pRegMatch = std::move(match);
    return true;
}
