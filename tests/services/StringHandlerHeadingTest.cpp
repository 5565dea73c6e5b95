/*
 * Table-driven test of DecodeHeading, which turns a mail heading containing encoded words of the
 * form =?charset?letter?text?= into plain text. Each case is labelled with the rule it checks. The
 * cases cover trimming, joining adjacent encoded words across spaces and folded lines, B and Q
 * forms in either case, and malformed words left as written. They also cover blank and unknown
 * charsets and several legacy charsets. One handler decodes every case in turn, so any state it
 * kept between calls would show up as failures in later cases.
 */
#include "services/StringHandler.h"

#include <gtest/gtest.h>

// Readable failures: gtest shows a QString as its text.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

struct HeadingCase {
    const char *name;
    const char *heading;
    // The expected result, written as UTF-8 like the heading itself.
    const char *expected;
};

TEST(StringHandlerHeadingTest, DecodeHeading)
{
    // The blank and white-space charset cases decode as UTF-8. The unknown-charset case still
    // yields the word's text and drops the space before the next encoded word. An unknown encoding
    // letter leaves the encoded text raw instead.
    const HeadingCase cases[] = {
        {"empty", "", ""},
        {"white space only", " \t \r\n ", ""},
        {"no encoded word", "  Hello   world \t", "Hello   world"},
        {"one Q word", " =?ISO-8859-1?Q?Caf=E9_au_lait?= ", "Café au lait"},
        {"adjacent words lose the space between them", "=?UTF-8?Q?Gr=C3=BC?= =?UTF-8?Q?=C3=9Fe?=", "Grüße"},
        {"folded adjacent words", "=?UTF-8?Q?Gr=C3=BC?=\r\n\t=?UTF-8?Q?=C3=9Fe?=", "Grüße"},
        {"plain text on both sides", "Re:  =?ISO-8859-1?Q?Caf=E9?=  today", "Re:  Café  today"},
        // Plain text after an encoded word keeps the white space that separates them.
        {"plain and encoded words alternating", "one =?UTF-8?Q?two?= three =?UTF-8?Q?four?= five",
         "one two three four five"},
        // Spaces inside encoded text are the sender's own and stay, also at a word's edge.
        {"a phrase split over two words", "=?UTF-8?Q?Caf=C3=A9_au?= =?UTF-8?Q?_lait?=", "Café au lait"},
        {"lower-case b", "=?utf-8?b?w6k=?=", "é"},
        {"lower-case q", "=?utf-8?q?=c3=a9?=", "é"},
        {"=5F and _ in a Q word", "=?UTF-8?Q?a=5Fb_c?=", "a_b c"},
        {"= without two hex digits stays", "=?UTF-8?Q?a=3?=", "a=3"},
        {"unknown encoding letter", "x =?UTF-8?X?abc=41?= y", "x abc=41 y"},
        {"no complete encoded word", "price =? unknown", "price =? unknown"},
        {"unterminated encoded word", "=?UTF-8?Q?abc", "=?UTF-8?Q?abc"},
        {"blank charset", "=??Q?Gr=C3=BC=C3=9Fe?=", "Grüße"},
        {"white space charset", "=? ?B?R3LDvMOfZQ==?=", "Grüße"},
        {"unknown charset leaves the rest decoded", "=?x-unknown?Q?abc?= =?ISO-8859-1?Q?=E9?=", "abcé"},
        {"ISO-8859-2", "=?ISO-8859-2?Q?=A3=F3d=BC?=", "Łódź"},
        {"KOI8-R", "=?KOI8-R?B?8NLJ18XU?=", "Привет"},
        {"Shift_JIS", "=?Shift_JIS?B?k/qWe4zq?=", "日本語"},
        {"windows-1252", "=?windows-1252?Q?=80=20=93x=94?=", "€ “x”"},
        {"charset name in any case", "=?iso-8859-1?Q?=E9?=", "é"},
    };
    StringHandler handler;
    // The case name is streamed into the failure message, so a failing row can be identified.
    for (const HeadingCase &c : cases)
        EXPECT_EQ(handler.DecodeHeading(QString::fromUtf8(c.heading)), QString::fromUtf8(c.expected)) << c.name;
}

} // namespace
