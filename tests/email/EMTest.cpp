/*
 * Tests EM's static helpers for header text. One picks the first address out of an address header.
 * One decodes encoded words in address headers while keeping the addresses apart. One reads a date
 * header into an optional QDateTime and hands back its date and time text. Each test runs a table
 * of cases in a loop and labels every failure with the case.
 */
#include "EmailTestSupport.h"
#include "email/EM.h"

namespace {

using EMTest = EmailTest;

TEST_F(EMTest, ExtractAddress)
{
    struct Case {
        const char *name;
        const char *text;
        const char *address;
    };
    // Angle brackets are taken first, and a mailto: prefix inside them is dropped in any case.
    // Text without < comes back unchanged unless it is one address with comments, which are then
    // stripped along with the blanks. With no closing >, the rest after < comes back as it stands,
    // mailto: included.
    const Case cases[] = {
        {"display name and address", "Alice Example <alice@example.com>", "alice@example.com"},
        {"mailto prefix", "<mailto:bob@example.com>", "bob@example.com"},
        {"MAILTO in capitals", "Bob <MAILTO:bob@example.com>", "bob@example.com"},
        {"two addresses: the first", "<a@x.org>, <b@y.org>", "a@x.org"},
        {"no <: unchanged, blanks included", "  carol@example.com ", "  carol@example.com "},
        {"< without >: the rest, mailto and : kept", "Dan <mailto:dan@x.org", "mailto:dan@x.org"},
        {"empty", "", ""},
        // The older form "address (comment)".
        {"comment after the address", "bbb@ddd.com (John X. Doe)", "bbb@ddd.com"},
        {"comment before, blanks around", "  (John) bbb@ddd.com  ", "bbb@ddd.com"},
        {"nested comment", "bbb@ddd.com (John (Jack) Doe)", "bbb@ddd.com"},
        {"escaped parenthesis in the comment", "bbb@ddd.com (a \\) b)", "bbb@ddd.com"},
        {"parentheses in a quoted local part are no comment", "\"a(b)\"@x.org", "\"a(b)\"@x.org"},
        {"comment and two words: unchanged", "call bbb@ddd.com (John)", "call bbb@ddd.com (John)"},
        {"comment and no @: unchanged", "Order (rush) 1234", "Order (rush) 1234"},
        {"angle brackets win over a comment", "(John) Doe <j@x.org> (work)", "j@x.org"},
        // A list is read as RFC 5322 writes it: its first address, brackets and commas inside
        // quoted names and comments being text.
        {"bracket in a quoted name", "\"a <b>\" <r@x.org>", "r@x.org"},
        {"bracket in a comment", "(see <x>) Bob <b@y.org>", "b@y.org"},
        {"the first of a list", "a@x.org, Bob <b@y.org>", "a@x.org"},
        {"quoted name with a comma", "\"Roe, Richard\" <r@example.com>, Ann <a@x.org>", "r@example.com"},
        {"unquoted name with a comma", "Doe, John <j@example.org>", "j@example.org"},
        {"a group's first member", "Team: Ann <a@x.org>, b@y.org;", "a@x.org"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EM::ExtractAddress(QString::fromUtf8(c.text)), QString::fromUtf8(c.address)) << c.name;

    // At most 999 characters after the "<" are looked at.
    const QString longName = QString(1200, QLatin1Char('a'));
    // Only 999 characters after "<" are looked at. A 1200-character name is cut to 999, while a
    // closing > at 998 ends the address there and the trailing "x" is dropped.
    EXPECT_EQ(EM::ExtractAddress("<" + longName + ">"), QString(999, QLatin1Char('a')));
    EXPECT_EQ(EM::ExtractAddress("<" + QString(998, QLatin1Char('a')) + ">x"), QString(998, QLatin1Char('a')));
}

// An encoded display name that decodes to a comma or a quote is quoted, so the decoded header
// still reads as the same addresses; other headers decode as any heading does.
TEST_F(EMTest, DecodeAddressHeadingKeepsTheAddressesApart)
{
    const struct {
        const char *header;
        const char *decoded;
    } cases[] = {
        {"=?UTF-8?Q?Doe=2C_John?= <j@example.org>", "\"Doe, John\" <j@example.org>"},
        {"=?UTF-8?B?RG9lLCBKb2hu?= <j@example.org>, =?UTF-8?Q?Ann?= <a@x.org>",
         "\"Doe, John\" <j@example.org>, Ann <a@x.org>"},
        {"=?ISO-8859-1?Q?M=FCller=2C_J=22rg?= <m@x.org>", "\"M\u00fcller, J\\\"rg\" <m@x.org>"},
        {"Team: =?UTF-8?Q?Doe=2C_John?= <j@example.org>;", "Team: \"Doe, John\" <j@example.org>;"},
        {"=?UTF-8?Q?=22Doe=2C_J=22?= <j@x.org>", "\"Doe, J\" <j@x.org>"},
        {"=?UTF-8?B?Sm9obiBEb2U=?= <j@example.org>", "John Doe <j@example.org>"},
        {"Plain, Name <p@x.org>", "Plain, Name <p@x.org>"},
        {"", ""},
    };
    // In the ISO-8859-1 case the decoded quote is escaped as \" inside the added quotes. A name
    // that decodes already quoted is not quoted twice, and group syntax is kept.
    for (const auto &c : cases)
        EXPECT_EQ(EM::DecodeAddressHeading(QString::fromUtf8(c.header)), QString::fromUtf8(c.decoded)) << c.header;
}

TEST_F(EMTest, ParseDateTime)
{
    struct Case {
        const char *name;
        const char *header;
        bool gmt;
        const char *result; // yyyy-MM-dd HH:mm:ss, or "" when no date comes back
        const char *date;
        const char *time;
    };
    // Only the hour of the offset is applied when gmt is true: +0530 takes 5 hours off 10:20:30,
    // giving 05:20:30, and -0330 adds 3, giving 13:20:30. Out-of-range fields carry over, so day
    // 32 of January is 1 February. A two-digit year stays as written, so "08" is year 8.
    const Case cases[] = {
        {"local", "Tue, 5 Jan 2008 10:20:30 +0100", false, "2008-01-05 10:20:30", "5 Jan 2008", "10:20:30"},
        {"to GMT, plus one hour", "Tue, 5 Jan 2008 10:20:30 +0100", true, "2008-01-05 09:20:30", "5 Jan 2008",
         "10:20:30"},
        {"to GMT, minus five hours", "Tue, 5 Jan 2008 10:20:30 -0500", true, "2008-01-05 15:20:30", "5 Jan 2008",
         "10:20:30"},
        {"zero offset", "Tue, 5 Jan 2008 10:20:30 +0000", true, "2008-01-05 10:20:30", "5 Jan 2008", "10:20:30"},
        {"zone name only", "Tue, 5 Jan 2008 10:20:30 GMT", true, "2008-01-05 10:20:30", "5 Jan 2008", "10:20:30"},
        {"no zone", "5 Jan 2008 10:20:30", true, "2008-01-05 10:20:30", "5 Jan 2008", "10:20:30"},
        {"zone name after the offset", "Tue, 5 Jan 2008 10:20:30 +0100 (CET)", true, "2008-01-05 09:20:30",
         "5 Jan 2008", "10:20:30"},
        {"half hours are lost (+0530)", "Tue, 5 Jan 2008 10:20:30 +0530", true, "2008-01-05 05:20:30", "5 Jan 2008",
         "10:20:30"},
        {"half hours are lost (-0330)", "Tue, 5 Jan 2008 10:20:30 -0330", true, "2008-01-05 13:20:30", "5 Jan 2008",
         "10:20:30"},
        {"offset +05:30 reads as 5", "5 Jan 2008 10:20:30 +05:30", true, "2008-01-05 05:20:30", "5 Jan 2008",
         "10:20:30"},
        {"crossing midnight", "Wed, 31 Dec 2008 23:30:00 -0200", true, "2009-01-01 01:30:00", "31 Dec 2008",
         "23:30:00"},
        {"time of two fields", "5 Jan 2008 10:20", false, "2008-01-05 10:20:00", "5 Jan 2008", "10:20"},
        {"two-digit year taken as it stands", "5 Jan 08 10:20:30", false, "0008-01-05 10:20:30", "5 Jan 08",
         "10:20:30"},
        {"month in any case", "5 JAN 2008 10:20:30", false, "2008-01-05 10:20:30", "5 JAN 2008", "10:20:30"},
        {"day 32 carries into the next month", "32 Jan 2008 10:20:30", false, "2008-02-01 10:20:30", "32 Jan 2008",
         "10:20:30"},
        {"hour 25 carries into the next day", "5 Jan 2008 25:00:00", false, "2008-01-06 01:00:00", "5 Jan 2008",
         "25:00:00"},
        {"blanks around", "  Tue, 5 Jan 2008 10:20:30 +0100  ", false, "2008-01-05 10:20:30", "5 Jan 2008",
         "10:20:30"},
        // Dates that cannot be read: no value, but the parts found are handed back.
        {"full month name", "Tue, 5 January 2008 10:20:30 +0100", false, "", "5 January 2008", "10:20:30"},
        {"ISO date", "2008-01-05 10:20:30", false, "", "2008-01-05", "10:20:30"},
        {"only a time", "10:20:30", false, "", "10:20:30", ""},
        {"two blanks before the month", "5  Jan 2008 10:20:30", false, "", "5  Jan 2008", "10:20:30"},
        {"year 0 gives no date", "5 Jan 0 10:20:30", false, "", "5 Jan 0", "10:20:30"},
    };
    for (const Case &c : cases) {
        // Both start as "unset" so each case shows whether ParseDateTime wrote them.
        QString date = QStringLiteral("unset");
        QString time = QStringLiteral("unset");
        const std::optional<QDateTime> result = EM::ParseDateTime(QString::fromUtf8(c.header), c.gmt, date, time);
        // A missing result is shown as the empty string, to match "" in the table.
        const QString shown = result ? result->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
        EXPECT_EQ(shown, QString::fromUtf8(c.result)) << c.name;
        EXPECT_EQ(date, QString::fromUtf8(c.date)) << c.name;
        EXPECT_EQ(time, QString::fromUtf8(c.time)) << c.name;
    }
}

TEST_F(EMTest, NoDateLeavesThePartsAlone)
{
    // A blank or unreadable header gives no result and leaves both texts untouched, unlike an
    // unreadable date, which still hands its parts back.
    for (const char *header : {"", "   ", "???", " ??? "}) {
        QString date = QStringLiteral("d");
        QString time = QStringLiteral("t");
        EXPECT_FALSE(EM::ParseDateTime(QString::fromUtf8(header), false, date, time)) << header;
        EXPECT_EQ(date, "d");
        EXPECT_EQ(time, "t");
    }
}

TEST_F(EMTest, WithoutTimeTheClockOfTheMomentStays)
{
    QString date;
    QString time;
    const QTime before = QTime::currentTime();
    // With no time part, the date text takes everything after the weekday, "+0100" included, and
    // the time text stays empty.
    const std::optional<QDateTime> result = EM::ParseDateTime(QStringLiteral("Tue, 5 Jan 2008 +0100"), true, date, time);
    const QTime after = QTime::currentTime();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->date(), QDate(2008, 1, 5));
    EXPECT_TRUE(time.isEmpty());
    EXPECT_EQ(date, "5 Jan 2008 +0100");
    // Not moved by the offset: a header without a time is never moved.
    const int seconds = before.secsTo(result->time());
    // The result's clock must fall between the times read before and after the call, with a second
    // of slack either side for a clock tick.
    EXPECT_TRUE(seconds >= -1 && result->time() <= after.addSecs(1)) << result->time().toString().toStdString();
}

} // namespace
