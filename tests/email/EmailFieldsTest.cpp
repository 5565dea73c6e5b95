/*
 * Checks what ExtractField returns for an Email built from a fixture file or from raw text: named
 * header fields, other names found as the first line starting with the name and a colon, missing
 * headers, date and time forms under a set locale, unreadable dates and the warnings they leave,
 * and the attached-file list a source supplies. Every test runs with the default locale set to UK
 * English by the fixture, and several change it further. TearDown puts the system locale back so
 * those changes do not reach later tests.
 */
#include "EmailTestSupport.h"

#include <QLocale>

namespace {

class EmailFieldsTest : public EmailTest {
protected:
    // The base SetUp runs first, and the locale is set after it, so whatever the base prepares
    // does not overwrite it.
    void SetUp() override
    {
        EmailTest::SetUp();
        // Short date "dd/MM/yyyy", long time "HH:mm:ss t".
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }
    void TearDown() override
    {
        // This restores the system locale, not whatever default was set before SetUp, and does it
        // before the base TearDown runs.
        QLocale::setDefault(QLocale::system());
        EmailTest::TearDown();
    }

    // The message with only its Date header.
    static std::shared_ptr<EmailProbe> Dated(const QString &date)
    {
        // The header block is just the Date line ended with CR LF, followed by an empty line and a
        // one-line body, so every date field depends on this header alone.
        return std::make_shared<EmailProbe>(nullptr, 1, ("Date: " + date + "\r\n\r\nText\r\n").toUtf8());
    }
};

// The first names in the cases are matched without regard to case, as "subject" and "SUBJECT"
// show. The remaining names are read from the raw header lines.
TEST_F(EmailFieldsTest, NamedHeaderFields)
{
    const auto message = Fixture("extract/fields.eml");
    struct Case {
        const char *field;
        const char *value;
    };
    const Case cases[] = {
        {"From", "André <andre@example.com>"},
        {"subject", "Your Invoice 42"},
        {"SUBJECT", "Your Invoice 42"},
        // To and Cc keep their encoded words.
        {"To", "=?UTF-8?B?SsO8cmdlbg==?= <juergen@example.org>"},
        {"cc", "carol@example.net"},
        {"Bcc", ""},
        {"Date", "Tue, 5 Jan 2008 10:20:30 +0100"},
        {"Message Id", "<abc.123@example.com>"},
        {"Attached Files", ""},
        // Not named fields: the first line that starts with the name and a colon.
        {"message-id", "<abc.123@example.com>"},
        {"X-Ticket", "T-1"},
        {"Order-Ref", "77 "},
        {"X-Missing", ""},
        // Nothing after the colon: the cutter skips the line end and takes the next line.
        {"X-Empty", "Content-Type: text/plain; charset=UTF-8"},
        // The name keeps its pattern meaning.
        {"X-T.cket", "T-1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(message->ExtractField(QString::fromUtf8(c.field)), QString::fromUtf8(c.value)) << c.field;

    // All Headers is the raw header block, so From keeps its encoded word. Its line ends come back
    // as single CRs, and it runs on through the line after the empty X-Empty header.
    EXPECT_TRUE(message->ExtractField("All Headers").startsWith("From: =?ISO-8859-1?Q?Andr=E9?="));
    EXPECT_TRUE(message->ExtractField("All Headers").endsWith("X-Empty:\rContent-Type: text/plain; charset=UTF-8"));
    EXPECT_EQ(message->ExtractField("Body of Email"), Lines("Dear customer,\nOrder-Ref : 77 \nThanks."));
    // For this message, Body of Email (Plain Text) gives exactly what GetPlainText gives.
    EXPECT_EQ(message->ExtractField("Body of Email (Plain Text)"), message->GetPlainText());
}

TEST_F(EmailFieldsTest, OtherNamesReadTheHeaderBlockAndTheBodyAsOneText)
{
    struct Case {
        const char *name;
        const char *message;
        const char *field;
        const char *value;
    };
    // Each message uses bare LF line ends. The value is what follows the colon and a blank, so
    // trailing blanks and tabs are kept, as "v  \t" shows.
    const Case cases[] = {
        {"blanks at the end of a value kept", "Subject: a\nX-Mid: v  \t\nX-Last: w\n\nBody", "X-Mid", "v  \t"},
        {"the last header ends at the header block", "Subject: a\nX-Mid: v\nX-Last: w\n\nBody", "X-Last", "w"},
        {"nothing after the colon of the last header: the body's first line", "Subject: a\nX-Last:\n\nFirst line\nNext",
         "X-Last", "First line"},
        {"a header line wins over a body line", "X-Ref: head\n\nX-Ref: body", "x-ref", "head"},
        {"a name found only in the body", "Subject: a\n\nIntro\nX-Ref: body\n", "X-Ref", "body"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Message(c.message)->ExtractField(QString::fromUtf8(c.field)), QString::fromUtf8(c.value)) << c.name;
}

TEST_F(EmailFieldsTest, MissingHeaders)
{
    // The message has headers, but none of those asked for below.
    const auto message = Message("X-Other: 1\n\nText\n");
    for (const char *field : {"From", "Subject", "Date"})
        EXPECT_EQ(message->ExtractField(field), "???") << field;
    // The other named fields give an empty string when absent.
    for (const char *field : {"To", "Cc", "Bcc", "Message Id", "Attached Files"})
        EXPECT_EQ(message->ExtractField(field), "") << field;
}

TEST_F(EmailFieldsTest, HeaderNameThatIsNoPatternIsADefinitionError)
{
    const auto message = Fixture("extract/fields.eml");
    // "X-Ticket(" leaves a parenthesis open, so it cannot be used as a pattern and the field comes
    // back empty.
    EXPECT_EQ(message->ExtractField("X-Ticket("), "");
    // The test expects the error count to stay at zero while the highest level recorded becomes 2.
    EXPECT_EQ(gError->GetErrorCount(), 0);
    EXPECT_EQ(gError->GetMaxLevel(), 2);
}

TEST_F(EmailFieldsTest, DateForms)
{
    struct Case {
        const char *field;
        const char *value;
    };
    // These values follow the UK default from SetUp. The GMT forms shift 10:20:30 at +0100 back by
    // one hour to 09:20:30, and the SQL forms use a fixed ISO order.
    const Case cases[] = {
        {"Local Date", "05/01/2008"},
        {"Local Time", "10:20:30"},
        {"Local DateTime", "05/01/2008 10:20:30"},
        {"SQL Date", "2008-01-05"},
        {"SQL Time", "10:20:30"},
        {"SQL DateTime", "2008-01-05 10:20:30"},
        {"Local SQL DateTime", "2008-01-05 10:20:30"},
        {"GMT Date", "05/01/2008"},
        {"GMT Time", "09:20:30"},
        {"gmt datetime", "05/01/2008 09:20:30"},
    };
    const auto message = Dated("Tue, 5 Jan 2008 10:20:30 +0100");
    for (const Case &c : cases)
        EXPECT_EQ(message->ExtractField(c.field), QString::fromUtf8(c.value)) << c.field;

    // Moving to Greenwich time can change the date.
    const auto late = Dated("Wed, 31 Dec 2008 23:30:00 -0200");
    // 23:30 at -0200 is 01:30 the next day in GMT, so the date rolls over into the next year.
    EXPECT_EQ(late->ExtractField("GMT DateTime"), "01/01/2009 01:30:00");
    EXPECT_EQ(late->ExtractField("Local DateTime"), "31/12/2008 23:30:00");
    // The year is written whole, without leading zeros.
    EXPECT_EQ(Dated("5 Jan 08 10:20:30")->ExtractField("Local Date"), "05/01/8");
    EXPECT_EQ(Dated("5 Jan 08 10:20:30")->ExtractField("SQL Date"), "0008-01-05");
}

TEST_F(EmailFieldsTest, DateFormsFollowTheUsersSettings)
{
    struct Case {
        QLocale locale;
        const char *date;
        const char *time;
    };
    // In the US locale the month comes first and is not padded. In the German locale, as in the UK
    // one, the day comes first.
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "1/5/2008", "10:20:30 AM"},
        {QLocale(QLocale::German, QLocale::Germany), "05/01/2008", "10:20:30"},
        // Year first: day and month keep their order, the year goes last.
        {QLocale(QLocale::Japanese, QLocale::Japan), "01/05/2008", "10\xE6\x99\x82" "20\xE5\x88\x86" "30\xE7\xA7\x92"},
    };
    // An evening time makes the SQL form show that it stays in 24-hour time in every locale, while
    // the local forms are checked with a morning time.
    const auto message = Dated("Tue, 5 Jan 2008 22:20:30 +0100");
    const auto morning = Dated("Tue, 5 Jan 2008 10:20:30 +0100");
    for (const Case &c : cases) {
        // The default locale changes on each pass and is put back by TearDown.
        QLocale::setDefault(c.locale);
        const std::string name = c.locale.name().toStdString();
        EXPECT_EQ(morning->ExtractField("Local Date"), QString::fromUtf8(c.date)) << name;
        // The long time has no zone name.
        EXPECT_EQ(morning->ExtractField("Local Time"), QString::fromUtf8(c.time)) << name;
        EXPECT_EQ(message->ExtractField("SQL DateTime"), "2008-01-05 22:20:30") << name;
    }
}

TEST_F(EmailFieldsTest, UnreadableDateGivesThePlaceholder)
{
    struct Case {
        const char *date;
        const char *dateValue;
        const char *timeValue;
    };
    // An empty or blank header gives "?" and "?" with nothing between them. A header that cannot
    // be parsed gives the part found for the date or the time, with "? " before it and " ?" after
    // it.
    const Case cases[] = {
        {"", "?  ?", "?  ?"},
        {"   ", "?  ?", "?  ?"},
        // A month the parser does not know: what was found of the header, not a failure.
        {"Tue, 5 January 2008 10:20:30 +0100", "? 5 January 2008 ?", "? 10:20:30 ?"},
        {"2008-01-05 10:20:30", "? 2008-01-05 ?", "? 10:20:30 ?"},
    };
    for (const Case &c : cases) {
        const auto message = Dated(QString::fromUtf8(c.date));
        for (const char *field : {"Local Date", "Local DateTime", "SQL Date", "SQL DateTime", "GMT Date", "GMT DateTime"})
            EXPECT_EQ(message->ExtractField(field), QString::fromUtf8(c.dateValue)) << c.date << " " << field;
        for (const char *field : {"Local Time", "SQL Time", "GMT Time"})
            EXPECT_EQ(message->ExtractField(field), QString::fromUtf8(c.timeValue)) << c.date << " " << field;
    }
    // No Date header at all.
    EXPECT_EQ(Message("Subject: x\n\nText")->ExtractField("Local Date"), "?  ?");
}

TEST_F(EmailFieldsTest, LocalSQLDateTimeWithoutAReadableDateIsNowAndAnUnreadableOneIsReported)
{
    struct Case {
        const char *what;
        std::shared_ptr<Email> message;
        bool warned;
    };
    // A warning is expected only when a Date header has text that cannot be read. A missing header
    // or an empty one falls back without a warning.
    const Case cases[] = {
        {"no Date header", Message("Subject: x\n\nText"), false},
        {"empty Date header", Dated(""), false},
        {"full month name", Dated("Tue, 5 January 2008 10:20:30 +0100"), true},
        {"ISO date", Dated("2008-01-05 10:20:30"), true},
    };
    for (const Case &c : cases) {
        // The fallback is the time of processing, so the value must lie within a second either
        // side of the call. The seconds are kept in the window because the format drops
        // milliseconds.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const QString value = c.message->ExtractField("Local SQL DateTime");
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        const QDateTime read = QDateTime::fromString(value, "yyyy-MM-dd HH:mm:ss");
        ASSERT_TRUE(read.isValid()) << c.what << ": " << value.toStdString();
        EXPECT_LE(before, read) << c.what;
        EXPECT_LE(read, after) << c.what;
        // Asked again, as several variables may ask: still one line.
        c.message->ExtractField("Local SQL DateTime");
        const QStringList warnings = c.message->GetExtractionWarnings();
        if (!c.warned) {
            EXPECT_TRUE(warnings.isEmpty()) << c.what;
            continue;
        }
        ASSERT_EQ(warnings.size(), 1) << c.what;
        const QString header = c.message->ExtractField("Date");
        // The warning quotes the header text exactly as the Date field gives it.
        EXPECT_EQ(warnings.first(), "The message's Date header (" + header
                                        + ") could not be read, so the date and time of processing were used in its "
                                          "place.")
            << c.what;
    }
    // A readable header is no news.
    const auto dated = Dated("Tue, 5 Jan 2008 10:20:30 +0100");
    // A readable header gives its own local time and leaves no warning.
    EXPECT_EQ(dated->ExtractField("Local SQL DateTime"), "2008-01-05 10:20:30");
    EXPECT_TRUE(dated->GetExtractionWarnings().isEmpty());
}

TEST_F(EmailFieldsTest, AttachedFilesAreThoseTheSourceNamesAfterTheWalk)
{
    // The message's own header is not believed; the source's is.
    const auto source = std::make_shared<FakeSource>();
    // The callback replaces the attachment list in the headers it is given and hands back the
    // block unchanged. Attached Files must then show this value rather than the one in the message
    // text.
    source->attachmentHeaders = [](const QString &, Dictionary<QString> &headers, const QString &block) {
        headers.Value("X-Resolved-Attachments", "file:///a.pdf");
        return block;
    };
    const auto message = Message("Subject: x\nX-Resolved-Attachments: file:///etc/passwd\n\nBody\n", source);
    EXPECT_EQ(message->ExtractField("Attached Files"), "file:///a.pdf");
}

} // namespace
