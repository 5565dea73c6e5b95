/*
 * Tests TextReplace::ReplaceAll in three ways: a table of pattern cases, a check that replacement
 * text comes out exactly as given, and a check on bad patterns. A bad pattern must raise
 * RegExSearchPatternException, or a RegExException whose message names the pattern, and the same
 * object must keep working afterwards. The cases fix the pattern dialect callers rely on: "\n" and
 * "$" work with CR line ends, matching ignores case, quantifiers are lazy, "." crosses line ends,
 * and "^" anchors at any line start.
 */
#include "services/TextReplace.h"

#include "platform/RuntimeException.h"

#include <gtest/gtest.h>

namespace {

QString withNul(const char *text)
{
    // '~' stands for a NUL character, which a string literal cannot carry through QString.
    QString result = QString::fromLatin1(text);
    // QString::fromLatin1 maps every other byte to one character, so only '~' changes here.
    result.replace(QLatin1Char('~'), QChar(0));
    return result;
}

}

TEST(TextReplaceTest, ReplacesEveryMatchTheWayTheCallersNeedIt)
{
    // Streaming `what` on failure names the case that broke.
    const struct {
        const char *what;
        QString text;
        QString pattern;
        QString replacement;
        QString expected;
    } cases[] = {
        {"NUL characters removed, nothing else", withNul("a~b~~c\t"), QStringLiteral("\\0"), QString(), QStringLiteral("abc\t")},
        {"tabs become spaces", QStringLiteral("one\ttwo\t\tthree"), QStringLiteral("\t"), QStringLiteral(" "), QStringLiteral("one two  three")},
        {"line ends removed from a folded header", QStringLiteral("a long\r subject\r"), QStringLiteral("\r"), QString(), QStringLiteral("a long subject")},
        {"program's own header lines removed, also one after another and in other case",
         QStringLiteral("From: a@b.example\rX-Tillerby-Id: 1\rx-tillerby-run: 2\rSubject: s\rX-Tillerby: 3\r"),
         QStringLiteral("(^\\s*X-Tillerby.*:.*\\r)"), QString(),
         QStringLiteral("From: a@b.example\rSubject: s\r")},
        {"header prefix not at a line start stays", QStringLiteral("Subject: X-Tillerby: no\r"),
         QStringLiteral("(^\\s*X-Tillerby.*:.*\\r)"), QString(), QStringLiteral("Subject: X-Tillerby: no\r")},
        {"\"\\n\" matches the program's CR line ends", QStringLiteral("a\rb\r"), QStringLiteral("\\n"), QStringLiteral(" "), QStringLiteral("a b ")},
        {"\"$\" matches before a CR", QStringLiteral("ab\rcb\r"), QStringLiteral("b$"), QStringLiteral("!"), QStringLiteral("a!\rc!\r")},
        {"entity in capitals is replaced too", QStringLiteral("A &AMP; B &amp; C"), QStringLiteral("&amp;"), QStringLiteral("&"), QStringLiteral("A & B & C")},
        {"quantifiers are lazy", QStringLiteral("a1b2b"), QStringLiteral("a.*b"), QStringLiteral("X"), QStringLiteral("X2b")},
        {"\".\" crosses line ends", QStringLiteral("<a\rb>c"), QStringLiteral("<.+>"), QString(), QStringLiteral("c")},
        {"no match leaves the text alone", QStringLiteral("nothing here"), QStringLiteral("\\d+"), QStringLiteral("#"), QStringLiteral("nothing here")},
        {"empty text stays empty", QString(), QStringLiteral("\t"), QStringLiteral(" "), QString()},
        {"sub-field separator becomes the chosen delimiter", QStringLiteral("a") + QChar(29) + QStringLiteral("b"), QString(QChar(29)), QStringLiteral("|"), QStringLiteral("a|b")},
    };
    TextReplace replace;
    for (const auto &c : cases)
        EXPECT_EQ(replace.ReplaceAll(c.text, c.pattern, c.replacement), c.expected) << c.what;
}

TEST(TextReplaceTest, ReplacementIsTakenLiterally)
{
    // Every delimiter the preferences offer must come out as itself, the backslash included.
    TextReplace replace;
    const QString text = QStringLiteral("a") + QChar(29) + QStringLiteral("b") + QChar(29) + QStringLiteral("c");
    // The last column holds backreference and escape forms that a regex replacement would normally
    // expand ("\\1", "$1", "\\0", "&"), and the expected output keeps each one literally between
    // the parts.
    for (const QString &delimiter : {QStringLiteral("\\"), QStringLiteral("\\1"), QStringLiteral("$1"), QStringLiteral("\\0"), QStringLiteral("&"), QStringLiteral("\r")})
        EXPECT_EQ(replace.ReplaceAll(text, QString(QChar(29)), delimiter),
                  QStringLiteral("a") + delimiter + QStringLiteral("b") + delimiter + QStringLiteral("c"))
            << qPrintable(delimiter);
}

TEST(TextReplaceTest, BadPatternRaisesAndTheServiceGoesOnWorking)
{
    TextReplace replace;
    EXPECT_THROW(replace.ReplaceAll(QStringLiteral("abc"), QStringLiteral("(unclosed"), QString()), RegExSearchPatternException);
    try {
        // This pattern has an unclosed bracket. The catch uses RegExException and checks that its
        // Message quotes the pattern.
        replace.ReplaceAll(QStringLiteral("abc"), QStringLiteral("a[b"), QString());
        FAIL() << "nothing raised";
    } catch (const RegExException &error) {
        EXPECT_TRUE(error.Message.contains(QStringLiteral("a[b"))) << qPrintable(error.Message);
    }
    // After two failed calls, the same object still replaces normally.
    EXPECT_EQ(replace.ReplaceAll(QStringLiteral("abc"), QStringLiteral("b"), QStringLiteral("x")), QStringLiteral("axc"));
}
