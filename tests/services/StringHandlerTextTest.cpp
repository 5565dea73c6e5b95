/*
 * Tests StringHandler's text helpers. ExtractData pulls values between a start and an end regular
 * expression, and rejected patterns are reported through the global gError collector. Also covered
 * are HTML-to-plain-text conversion, the entity table in both directions, e-mail address checks
 * and OrderStrings. ExtractData treats CR as the line end, and its cases show how "\n" in a
 * pattern is widened to match CR, CRLF or LF. The test that installs a collector resets gError to
 * nullptr at its end, so other tests again run without one.
 */
#include "common/Globals.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "services/StringHandler.h"

#include <gtest/gtest.h>

// Readable failures: gtest shows a QString as its text.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// ---- ExtractData ----

struct ExtractCase {
    const char *name;
    const char *text;
    const char *start;
    const char *end;
    // When true, every occurrence is collected and the values are joined with tabs; when false,
    // only the first is returned.
    bool all;
    const char *expected;
};

TEST(StringHandlerTextTest, ExtractData)
{
    // Together the cases pin down the rules. Matching ignores letter case. A missing start gives
    // empty text, and a missing end takes the rest of the text. Space after the start is trimmed,
    // but space before the end is kept. Patterns that match empty text must still end the
    // all-occurrences loop.
    const ExtractCase cases[] = {
        {"data source name", "DSN=Sales;UID=me;PWD=x", "DSN=", ";", false, "Sales"},
        {"no end after the value", "UID=me;DSN=Sales", "DSN=", ";", false, "Sales"},
        {"start not found", "UID=me;PWD=x", "DSN=", ";", false, ""},
        {"letter case ignored", "dsn=Sales;", "DSN=", ";", false, "Sales"},
        {"white space trimmed after the start, kept before the end", "Subject:   the value  \rmore", "Subject:",
         "\\r", false, "the value  "},
        {"empty start: untrimmed up to the end", "  abc ;def", "", ";", false, "  abc "},
        {"both empty: the whole text", " a\rb ", "", "", false, " a\rb "},
        {"empty text", "", "DSN=", ";", false, ""},
        {"nothing between the patterns", "DSN=;x", "DSN=", ";", false, ""},
        {"three lines, all occurrences",
         "Attachment converted: /a/b c\rAttachment converted: /d\rAttachment converted: /e\r",
         "Attachment converted:", "\\r", true, "/a/b c\t/d\t/e"},
        {"three lines, first only",
         "Attachment converted: /a/b c\rAttachment converted: /d\rAttachment converted: /e\r",
         "Attachment converted:", "\\r", false, "/a/b c"},
        {"last value without an end", "k=1;k=2;k=3", "k=", ";", true, "1\t2\t3"},
        {"^ after a lone CR", "X-A: 1\rX-B: 2\rX-BB: 3\r", "^X-B:", "\\r", false, "2"},
        {"^ after CRLF and LF", "a: 0\r\nX-B: 1\nX-B: 2\r", "^X-B:", "$", true, "1\t2"},
        {"lazy start", "<a> mid <b> end", "<.*>", "<", false, "mid "},
        {"dot crosses line ends", "begin\rvalue\rend", "begin.*\\r", "\\rend", false, "value"},
        {"non-ASCII start pattern", "GRÖßE:\u00A05\r", "größe:", "\\r", false, "5"},
        {"start pattern with a character outside the BMP", "😀:x\r😀:y\r", "😀:", "\\r", true, "x\ty"},
        {"empty start with all occurrences ends", "a;b;c", "", ";", true, "a\tb\tc"},
        {"start that matches empty text ends", "a;b;c", "x*", ";", true, "a\tb\tc"},
        {"end that matches empty text ends", "aaa", "a", "x*", true, ""},
        {"both empty with all occurrences ends", "abc", "", "", true, "abc"},
        // The program's line end is a CR; the pattern menu's "\n" means the line end.
        {"\\n ends at a CR", "Order: 42\rName: x\r", "Order:", "\\n", false, "42"},
        {"\\n ends at CRLF and LF too", "Order: 1\r\nOrder: 2\nOrder: 3\r", "Order:", "\\n", true, "1\t2\t3"},
        {"\\r\\n is one line end", "Order: 42\rName: x\r", "Order:", "\\r\\n", false, "42"},
        {"\\n in a class", "Order: 42\rName: x;", "Order:", "[;\\n]", false, "42"},
        {"\\n in a negated class", "Order: 42\rName: x\r", "Order:[^\\n]*Name:", "\\r", false, ""},
        {"\\n in a lookbehind", "a\rX: 5\r", "(?<=\\n)X:", "\\n", false, "5"},
        {"escaped backslash before n is literal", "a\\nb;c", "a\\\\n", ";", false, "b"},
        {"\\n quoted is literal", "a\\nb;c", "\\Qa\\n\\E", ";", false, "b"},
    };
    StringHandler handler;
    for (const ExtractCase &c : cases) {
        // Every pattern and text goes through fromUtf8 so that non-ASCII and non-BMP patterns
        // reach the handler intact.
        EXPECT_EQ(handler.ExtractData(QString::fromUtf8(c.text), QString::fromUtf8(c.start), QString::fromUtf8(c.end),
                                      c.all),
                  QString::fromUtf8(c.expected))
            << c.name;
    }
}

TEST(StringHandlerTextTest, ExtractDataOfTextWithALoneSurrogate)
{
    StringHandler handler;
    // Each lone surrogate in the text must come out as U+FFFD inside the extracted values, with
    // the tab separator unaffected.
    const QString text = QStringLiteral("k=a") + QChar(0xD800) + QStringLiteral("b;k=") + QChar(0xDC01)
        + QStringLiteral(";");
    EXPECT_EQ(handler.ExtractData(text, QStringLiteral("k="), QStringLiteral(";"), true),
              QStringLiteral("a\uFFFDb\t\uFFFD"));
}

TEST(StringHandlerTextTest, ExtractDataWithARejectedPatternFindsNothingAndReportsIt)
{
    StringHandler handler;
    const QString text = QStringLiteral("Subject: hello\r");
    // The test starts with no collector, so the first bad pattern checks the path where nothing
    // can be reported.
    ASSERT_EQ(gError, nullptr);
    // Without a collector the call still fails cleanly.
    EXPECT_EQ(handler.ExtractData(text, QStringLiteral("Subject: ("), QStringLiteral("\\r"), false), QString());

    Errors errors;
    // Installing a collector makes the next two rejected patterns, one in the start and one in the
    // end, report errors.
    gError = &errors;
    EXPECT_EQ(handler.ExtractData(text, QStringLiteral("Sub(ject:"), QStringLiteral("\\r"), false), QString());
    EXPECT_EQ(handler.ExtractData(text, QStringLiteral("Subject:"), QStringLiteral("[\\r"), true), QString());
    // The count stays at 1 while a second message exists, so both reports land in one error entry.
    ASSERT_EQ(errors.GetErrorCount(), 1);
    const auto list = errors.GetErrorList();
    // The level matches the leading "2;" of the message, which is laid out as level, title and
    // text separated by semicolons.
    EXPECT_EQ(list->GetMaxLevel(), 2);
    EXPECT_TRUE(list->GetMessage(0).startsWith(QStringLiteral("2;Invalid search expression;Tillerby is unable to "
                                                              "perform the specified search because an error (")));
    EXPECT_TRUE(list->GetMessage(0).endsWith(QStringLiteral(") has been detected with the regular expression "
                                                            "(Sub(ject:) used. ")));
    EXPECT_TRUE(list->GetMessage(1).contains(QStringLiteral("([\\r)")));
    // Clearing the collector and resetting gError keeps this test's errors out of every later
    // test.
    errors.Clear();
    gError = nullptr;
}

// ---- ConvertHTMLToPlainText ----

TEST(StringHandlerTextTest, ConvertHTMLToPlainText)
{
    // Only a bare br tag in either case gives a CR; forms with a slash, space or attributes are
    // dropped like other tags. Known entities decode once and in any case. Style blocks vanish
    // with their content, while script tags vanish but keep their text.
    const struct {
        const char *name;
        const char *html;
        const char *expected;
    } cases[] = {
        {"BR tags in any case", "<p>Hello</p><BR><br>World", "Hello\r\rWorld"},
        {"quotation mark", "say &quot;hi&quot;", "say \"hi\""},
        {"other entities stay", "&copy; &#65; &#x2F;", "&copy; &#65; &#x2F;"},
        {"BR with slash, space or attributes", "a<br/>b<br >c<br class='x'>d", "abcd"},
        {"paragraphs and divisions give no line end", "<div>a</div><p>b</p>", "ab"},
        {"style block", "<style type=\"text/css\">\rp { color: red; }\r</style>Text", "Text"},
        {"two style blocks, text between stays", "<STYLE>a</STYLE>x< style>b< /style >y", "xy"},
        {"script keeps its text", "<script>var x = 1;</script>Hi", "var x = 1;Hi"},
        {"tag across a line end", "<a\rhref='x'>link</a>", "link"},
        {"white space only", "  \r\t ", ""},
        {"entities in capitals", "&AMP; &Lt; &GT; &Quot;", "& < > \""},
        {"an escaped escape is decoded once", "&amp;lt;b&amp;gt; &amp;amp; &amp;#47;", "&lt;b&gt; &amp; &#47;"},
        {"space and both slashes", "a&nbsp;b&divide;c&#47;d", "a b/c/d"},
        {"apostrophe", "it&apos;s", "it's"},
        {"trimmed at the end", "<p> text </p>\r", "text"},
    };
    StringHandler handler;
    for (const auto &c : cases)
        EXPECT_EQ(handler.ConvertHTMLToPlainText(QString::fromUtf8(c.html)), QString::fromUtf8(c.expected)) << c.name;

    // What the letter editor escapes comes back as the letter's own characters.
    const QString letter = QStringLiteral("Regards / Gr\u00fc\u00dfe: https://example.com/a?b=1&c=2 on 14/12/2026, "
                                          "'quoted' \"double\" <tag> &lt; &amp; &#47; 5 \u00f7 2, two  spaces");
    // The round trip includes two spaces in a row, which only survive because each one is escaped
    // separately and decoded back.
    EXPECT_EQ(handler.ConvertHTMLToPlainText(handler.ConvertSpecialsToEscapes(letter)), letter);
}

// ---- entity table ----

TEST(StringHandlerTextTest, ConvertEscapesToSpecials)
{
    StringHandler handler;
    // Every entry of the table decodes here, and both &#47; and &divide; give a slash.
    EXPECT_EQ(handler.ConvertEscapesToSpecials(QStringLiteral("&amp;&nbsp;&lt;&gt;&quot;&apos;&#47;&divide;")),
              QStringLiteral("& <>\"'//"));
    // Unlike ConvertHTMLToPlainText, this method matches entity names only in lower case.
    EXPECT_EQ(handler.ConvertEscapesToSpecials(QStringLiteral("&AMP; &Lt;")), QStringLiteral("&AMP; &Lt;"));
    // A doubly escaped entity is decoded all the way to the character, not left one level escaped.
    EXPECT_EQ(handler.ConvertEscapesToSpecials(QStringLiteral("&amp;lt;")), QStringLiteral("<"));
    // Unknown entities and a lone ampersand pass through unchanged.
    EXPECT_EQ(handler.ConvertEscapesToSpecials(QStringLiteral("&copy; & ;")), QStringLiteral("&copy; & ;"));
}

TEST(StringHandlerTextTest, ConvertSpecialsToEscapes)
{
    StringHandler handler;
    // Each space becomes its own &nbsp; and a slash becomes &#47;.
    EXPECT_EQ(handler.ConvertSpecialsToEscapes(QStringLiteral("a  b/c")), QStringLiteral("a&nbsp;&nbsp;b&#47;c"));
    EXPECT_EQ(handler.ConvertSpecialsToEscapes(QStringLiteral("&<>\"'")),
              QStringLiteral("&amp;&lt;&gt;&quot;&apos;"));
    // Non-ASCII letters and ÷ are not escaped, although the reverse table maps &divide; to a
    // slash.
    EXPECT_EQ(handler.ConvertSpecialsToEscapes(QStringLiteral("Grüße÷")), QStringLiteral("Grüße÷"));
    const QString text = QStringLiteral("if a < b & c > \"d\" / 'e' then &amp;");
    EXPECT_EQ(handler.ConvertEscapesToSpecials(handler.ConvertSpecialsToEscapes(text)), text);
}

// ---- CheckValidEmailAddress ----

TEST(StringHandlerTextTest, CheckValidEmailAddress)
{
    // A display name with the address in angle brackets is accepted. A domain without a dot, a
    // one-letter last label, an empty local part, an empty string and a missing @ are all
    // rejected.
    const struct {
        const char *address;
        bool valid;
    } cases[] = {
        {"jane@example.com", true},
        {"Jane Doe <jane@example.com>", true},
        {"jane.doe@mail.example.org", true},
        {"jane-1@my-host.de", true},
        {"jane@example.museum", true},
        {"jane@localhost", false},
        {"jane@example.c", false},
        {"@example.com", false},
        {"", false},
        {"jane example.com", false},
    };
    StringHandler handler;
    for (const auto &c : cases)
        EXPECT_EQ(handler.CheckValidEmailAddress(QString::fromUtf8(c.address)), c.valid) << c.address;
}

// ---- OrderStrings ----

TEST(StringHandlerTextTest, OrderStrings)
{
    // Each order entry pulls one matching whole item to the front, matched ignoring case and
    // written in the order's spelling. Unknown entries are skipped, and the remaining items keep
    // their original order. That is why "a,a" moves both A's from A,B,A but only one from A,B.
    const struct {
        const char *list;
        const char *order;
        const char *expected;
    } cases[] = {
        {"A,B,C,D", "c,X,a", "c,a,B,D"},
        {"A,B,C,D", "", "A,B,C,D"},
        {"", "a,b", ""},
        {"Ab,A", "a", "a,Ab"}, // whole items only
        {"A,B,A", "a,a", "a,a,B"},
        {"A,B", "a,a", "a,B"},
        {"A,B", "b,a", "b,a"},
        {"One", "x", "One"},
    };
    StringHandler handler;
    for (const auto &c : cases) {
        // kComma supplies the separator for both the list and the order string.
        EXPECT_EQ(handler.OrderStrings(QString::fromUtf8(c.list), kComma, QString::fromUtf8(c.order)),
                  QString::fromUtf8(c.expected))
            << c.list << " / " << c.order;
    }
}

} // namespace
