/*
 * Checks the quoted-printable decoder against a table of encoded texts with their expected
 * results. It then checks it against runs of growing length that move every kind of mark across
 * each offset. Every case compares the whole decoded output, so one stray or missing byte anywhere
 * fails it.
 */
#include "email/QuotedPrintable.h"

#include <gtest/gtest.h>

namespace {

TEST(QuotedPrintableTest, Decode)
{
    struct Case {
        const char *name;
        QByteArray encoded;
        QByteArray decoded;
    };
    // In "a=G1=4 b=", "=G1" fails on the G and "=4 " fails on the blank, so both keep their "=".
    // The final "=" is a soft break with nothing after it and is dropped.
    const Case cases[] = {
        {"plain text", "Hello", "Hello"},
        {"hex pairs in either case", "=C3=A9=c3=a9", "\xC3\xA9\xC3\xA9"},
        {"soft break with CR LF", "long=\r\nline", "longline"},
        {"soft break with CR", "long=\rline", "longline"},
        {"soft break with LF", "long=\nline", "longline"},
        {"soft break with blanks after the =", "long= \t\r\nline", "longline"},
        {"= at the very end", "end=", "end"},
        {"hard line ends stay as they are", "a\r\nb\rc\nd", "a\r\nb\rc\nd"},
        {"padding blanks at a line end go", "a  \r\nb\t\r\nc ", "a\r\nb\r\nc"},
        {"blanks inside a line stay", "a  b", "a  b"},
        {"= without two hex digits stays", "a=G1=4 b=", "a=G1=4 b"},
        {"=3D", "1+1=3D2", "1+1=2"},
        {"encoded blank at a line end stays", "a=20\r\n", "a \r\n"},
        {"empty", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QuotedPrintable::Decode(c.encoded), c.decoded) << c.name;
}

// Runs of every length around the sixteen bytes the decoder scans at a time, with each kind of
// mark after them: the mark is found wherever it falls, and the text ends anywhere.
TEST(QuotedPrintableTest, MarksAtEveryPlaceInLongRuns)
{
    for (int k = 0; k < 40; ++k) {
        const QByteArray run(k, 'x');
        const QByteArray other(k + 7, 'y');
        // For k = 2 the "=3D" becomes "=" and the soft break "=\r\n" goes. The two padding blanks
        // before the next CR LF are stripped, while the bare LF and bare CR line ends come through
        // unchanged.
        const QByteArray encoded = run + "=3D" + other + "=\r\n" + run + "  \r\n" + other + "\n" + run + "\r" + other;
        const QByteArray decoded = run + "=" + other + run + "\r\n" + other + "\n" + run + "\r" + other;
        EXPECT_EQ(QuotedPrintable::Decode(encoded), decoded) << k;
        // A "=" followed by a single hex digit at the very end of the text is kept literally, at
        // whatever offset it falls.
        EXPECT_EQ(QuotedPrintable::Decode(run + "=4"), run + "=4") << k;
    }
}

} // namespace
