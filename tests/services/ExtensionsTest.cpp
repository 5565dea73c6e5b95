/*
 * Unit tests for the Extensions helpers and the StyledText document functions beneath them: HTML
 * export of styled runs, colour and point-size conversion, file-name and string helpers, cloning
 * and joining of styled documents, and reading and inserting styled text in a QTextEdit. Documents
 * are built by MakeRun and Styled, which append runs one at a time through
 * StyledText::AppendStyleRun. They are compared through Describe, which flattens the runs
 * StyledText::StyleRuns reports into one string. Tests using ExtensionsTest point gStringHandler
 * at a handler of their own for the test's length and restore the earlier pointer afterwards.
 */
#include "common/Globals.h"
#include "platform/RuntimeException.h"
#include "services/Extensions.h"
#include "services/StringHandler.h"
#include "services/StyledText.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

// Every style field is set explicitly, with the flags off and the colour black by default, so a
// test names only the fields it cares about.
StyleRun MakeRun(const QString &text, const QString &font, float size, bool bold = false, bool italic = false,
             bool underline = false, QColor colour = QColor(0, 0, 0))
{
    StyleRun run;
    run.Text = text;
    run.Font = font;
    run.Size = size;
    run.Bold = bold;
    run.Italic = italic;
    run.Underline = underline;
    run.TextColor = colour;
    return run;
}

// Runs are appended in the order given, and appending may merge neighbours of one style, so
// StyleRuns can report fewer runs than were passed in. The caller owns the returned document.
std::unique_ptr<QTextDocument> Styled(const QList<StyleRun> &runs)
{
    auto document = std::make_unique<QTextDocument>();
    for (const StyleRun &run : runs)
        StyledText::AppendStyleRun(*document, run);
    return document;
}

// Text and style of every run, for comparing whole styled texts.
std::string Describe(const QTextDocument &document)
{
    QString out;
    for (const PlacedStyleRun &placed : StyledText::StyleRuns(document)) {
        const StyleRun &r = placed.Run;
        // Each run becomes [text|font|size|flags|colour], for example [abc/|F|12||000000].
        // Carriage returns are shown as '/' so paragraph ends can be written in an expected
        // string, and the colour comes from ConvertColorToString, so alpha is not part of it.
        out += QStringLiteral("[%1|%2|%3|%4%5%6|%7]")
                   .arg(QString(r.Text).replace(QLatin1Char('\r'), QLatin1Char('/')), r.Font)
                   .arg(r.Size)
                   .arg(r.Bold ? "B" : "")
                   .arg(r.Italic ? "I" : "")
                   .arg(r.Underline ? "U" : "")
                   .arg(Extensions::ConvertColorToString(r.TextColor));
    }
    return out.toStdString();
}

// The global handler is swapped for one owned by the fixture in SetUp and put back in TearDown, so
// no test leaves gStringHandler pointing at an object that has been destroyed.
class ExtensionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pSaved = gStringHandler;
        gStringHandler = &pStrings;
    }
    void TearDown() override { gStringHandler = pSaved; }

private:
    StringHandler pStrings;
    StringHandler *pSaved = nullptr;
};

}

// Pins the whole output for three runs. A change of font opens a new FONT element, while a change
// only to bold adds a B element inside the current one. 18 points is written as size='4' and the
// colour as #993300. Spaces and '&' are escaped.
TEST_F(ExtensionsTest, ToHTMLWritesTheWorkedExampleExactly)
{
    auto document = Styled({MakeRun("Hello ", "Helvetica", 12), MakeRun("world", "Helvetica", 12, true),
                            MakeRun(" & more", "Times", 18, false, false, false, QColor(0x99, 0x33, 0x00))});
    // Alignment 2 on paragraph 0 is what makes the first P tag read Align=Center.
    StyledText::SetParagraphAlignment(*document, 0, 2);
    EXPECT_EQ(Extensions::ToHTML(document.get()).toStdString(),
              "<HTML><BODY><P Align=Center><FONT face='Helvetica'>Hello&nbsp;<B>world</B></FONT>"
              "<FONT face='Times' size='4' color='#993300'>&nbsp;&amp;&nbsp;more</FONT></BODY></HTML>");
}

// Each case pins one rule of the writer: which sizes get a size attribute, when a new FONT element
// starts, that font names compare without regard to case, the order in which style tags close, and
// which characters are escaped while CR is left alone.
TEST_F(ExtensionsTest, ToHTMLWritesOnlyTheChangesBetweenRuns)
{
    const QColor red(255, 0, 0);
    const struct {
        const char *name;
        QList<StyleRun> runs;
        const char *html;
    } cases[] = {
        {"empty text", {}, "<HTML><BODY></FONT></BODY></HTML>"},
        {"size 10", {MakeRun("a", "F", 10)}, "<HTML><BODY><P><FONT face='F' size='1'>a</FONT></BODY></HTML>"},
        {"size 13", {MakeRun("a", "F", 13)}, "<HTML><BODY><P><FONT face='F'>a</FONT></BODY></HTML>"},
        {"size 14", {MakeRun("a", "F", 14)}, "<HTML><BODY><P><FONT face='F' size='2'>a</FONT></BODY></HTML>"},
        {"size 36", {MakeRun("a", "F", 36)}, "<HTML><BODY><P><FONT face='F' size='6'>a</FONT></BODY></HTML>"},
        {"size 48", {MakeRun("a", "F", 48)}, "<HTML><BODY><P><FONT face='F' size='7'>a</FONT></BODY></HTML>"},
        {"colour 1 2 3",
         {MakeRun("a", "F", 12, false, false, false, QColor(1, 2, 3))},
         "<HTML><BODY><P><FONT face='F' color='#010203'>a</FONT></BODY></HTML>"},
        {"only the colour changes",
         {MakeRun("a", "F", 12), MakeRun("b", "F", 12, false, false, false, red)},
         "<HTML><BODY><P><FONT face='F'>a</FONT><FONT face='F' color='#FF0000'>b</FONT></BODY></HTML>"},
        {"font names differ only in case", {MakeRun("a", "Times", 12), MakeRun("b", "TIMES", 12, true)},
         "<HTML><BODY><P><FONT face='Times'>a<B>b</B></FONT></BODY></HTML>"},
        {"every flag closes, underline first",
         {MakeRun("a", "F", 12, true, true, true), MakeRun("b", "F", 12)},
         "<HTML><BODY><P><FONT face='F'><B><I><U>a</U></I></B>b</FONT></BODY></HTML>"},
        {"flags still open at the end close before the last FONT",
         {MakeRun("a", "F", 12), MakeRun("b", "F", 12, true, true, true)},
         "<HTML><BODY><P><FONT face='F'>a<B><I><U>b</U></I></B></FONT></BODY></HTML>"},
        {"specials and line ends",
         {MakeRun("<a href=\"x/y\">'\r", "F", 12)},
         "<HTML><BODY><P><FONT face='F'>&lt;a&nbsp;href=&quot;x&#47;y&quot;&gt;&apos;\r</FONT></BODY></HTML>"},
    };
    // The case name is streamed into any failure so a broken case can be told apart from the
    // others.
    for (const auto &c : cases) {
        auto document = Styled(c.runs);
        EXPECT_EQ(Extensions::ToHTML(document.get()).toStdString(), c.html) << c.name;
    }
}

TEST_F(ExtensionsTest, ToHTMLTagsParagraphsOnlyWhileTheyStartRuns)
{
    // The second paragraph starts inside the first run, so the third gets no tag either.
    auto inside = Styled({MakeRun("aa\rbb\r", "F", 12), MakeRun("cc", "F", 12, true)});
    StyledText::SetParagraphAlignment(*inside, 2, 3);
    EXPECT_EQ(Extensions::ToHTML(inside.get()).toStdString(),
              "<HTML><BODY><P><FONT face='F'>aa\rbb\r<B>cc</B></FONT></BODY></HTML>");

    // Here the third paragraph does begin exactly at run 'd', but the second paragraph began
    // inside the first run, and from then on no paragraph gets a tag.
    auto later = Styled({MakeRun("a\rb", "F", 12), MakeRun("c\r", "F", 12, true), MakeRun("d", "F", 12, false, true)});
    EXPECT_EQ(Extensions::ToHTML(later.get()).toStdString(),
              "<HTML><BODY><P><FONT face='F'>a\rb<B>c\r</B><I>d</I></FONT></BODY></HTML>");

    // Both paragraphs start exactly at a run, so each gets a P tag: alignment 1 is written as Left
    // and 3 as Right. The second P goes inside the open FONT element because only bold changed.
    auto starts = Styled({MakeRun("aa\r", "F", 12), MakeRun("bb", "F", 12, true)});
    StyledText::SetParagraphAlignment(*starts, 0, 1);
    StyledText::SetParagraphAlignment(*starts, 1, 3);
    EXPECT_EQ(Extensions::ToHTML(starts.get()).toStdString(),
              "<HTML><BODY><P Align=Left><FONT face='F'>aa\r<P Align=Right><B>bb</B></FONT></BODY></HTML>");
}

// A null document raises NilObjectException instead of producing any HTML.
TEST_F(ExtensionsTest, ToHTMLOfNoTextRaises)
{
    EXPECT_THROW(Extensions::ToHTML(nullptr), NilObjectException);
}

// ColorsEqual ignores alpha, as the first two checks show, and compares each channel in its own
// place, so swapping red and blue counts as different. ConvertColorToString also drops alpha and
// writes uppercase hex.
TEST(ExtensionsPlainTest, ColoursAndSizes)
{
    EXPECT_TRUE(Extensions::ColorsEqual(QColor::fromRgba(0x00010203), QColor(1, 2, 3)));
    EXPECT_TRUE(Extensions::ColorsEqual(QColor::fromRgba(0x7F010203), QColor::fromRgba(0xFF010203)));
    EXPECT_FALSE(Extensions::ColorsEqual(QColor(1, 2, 3), QColor(1, 2, 4)));
    EXPECT_FALSE(Extensions::ColorsEqual(QColor(1, 2, 3), QColor(3, 2, 1)));

    EXPECT_EQ(Extensions::ConvertColorToString(QColor(1, 2, 3)), QStringLiteral("010203"));
    EXPECT_EQ(Extensions::ConvertColorToString(QColor(0x99, 0x33, 0x00)), QStringLiteral("993300"));
    EXPECT_EQ(Extensions::ConvertColorToString(QColor::fromRgba(0x40ABCDEF)), QStringLiteral("ABCDEF"));
    EXPECT_EQ(Extensions::ConvertColorToString(QColor(0, 0, 0)), QStringLiteral("000000"));

    // Each pair is points and the expected HTML size, taken at every boundary: up to 12 gives 1,
    // 13 to 15 give 2, 16 and 17 give 3, 18 to 21 give 4, 22 to 26 give 5, 27 to 38 give 6, and 39
    // or more give 7. Out-of-range inputs such as -5 and 500 are clamped to 1 and 7.
    const int sizes[][2] = {{-5, 1}, {0, 1},  {12, 1}, {13, 2}, {15, 2}, {16, 3}, {17, 3}, {18, 4},
                            {21, 4}, {22, 5}, {26, 5}, {27, 6}, {38, 6}, {39, 7}, {500, 7}};
    for (const auto &s : sizes)
        EXPECT_EQ(Extensions::ConvertPointsToHTML(s[0]), s[1]) << s[0] << " points";
}

// FileName keeps the last path element up to its first dot. So 'Report.2007.xml' gives 'Report', a
// name that begins with a dot gives empty text, and dots in folder names are ignored.
TEST(ExtensionsPlainTest, FileNameBooleanAndJoinedText)
{
    const char *names[][2] = {{"/tmp/Report.2007.xml", "Report"},
                              {"/tmp/Readme", "Readme"},
                              {"/tmp/.hidden", ""},
                              {"/tmp/some.folder/Letter", "Letter"},
                              {"/tmp/Notice.tyEs", "Notice"}};
    for (const auto &n : names)
        EXPECT_EQ(Extensions::FileName(QString::fromUtf8(n[0])).toStdString(), n[1]) << n[0];
    EXPECT_THROW(Extensions::FileName(QString()), NilObjectException);

    EXPECT_EQ(Extensions::BooleanToString(true), QStringLiteral("true"));
    EXPECT_EQ(Extensions::BooleanToString(false), QStringLiteral("false"));

    EXPECT_EQ(Extensions::Append(QStringLiteral("ab"), QStringLiteral("cd")), QStringLiteral("abcd"));
}

TEST(ExtensionsStyledTextTest, RunsParagraphsAndTextOfADocument)
{
    auto document = Styled({MakeRun("ab", "F", 12), MakeRun("c\r", "F", 12), MakeRun("\rd", "G", 14, false, true)});
    // Pieces of one style join; a paragraph end keeps the style it was inserted with.
    EXPECT_EQ(Describe(*document), std::string("[abc/|F|12||000000][/d|G|14|I|000000]"));
    // Positions count characters of the joined text 'abc\r\rd', so the italic run '\rd' begins at
    // 4 and ends, exclusively, at 6.
    const QList<PlacedStyleRun> runs = StyledText::StyleRuns(*document);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[1].Range.StartPos, 4);
    EXPECT_EQ(runs[1].Range.EndPos, 6);
    EXPECT_EQ(StyledText::Text(*document), QStringLiteral("abc\r\rd"));

    // The three paragraphs are 'abc', the empty one between the two line ends, and 'd'. Paragraph
    // 1 is stepped through every alignment from 0 to 3, and paragraph 0 must keep alignment 0
    // throughout.
    ASSERT_EQ(StyledText::ParagraphCount(*document), 3);
    for (int alignment : {0, 1, 2, 3}) {
        StyledText::SetParagraphAlignment(*document, 1, alignment);
        EXPECT_EQ(StyledText::Paragraph(*document, 1).Alignment, alignment);
    }
    EXPECT_EQ(StyledText::Paragraph(*document, 0).Alignment, 0);
    // Paragraph 2 is 'd' alone, from 5 to 6. Index 3 is past the last paragraph and raises
    // OutOfBoundsException.
    EXPECT_EQ(StyledText::Paragraph(*document, 2).Range.StartPos, 5);
    EXPECT_EQ(StyledText::Paragraph(*document, 2).Range.EndPos, 6);
    EXPECT_THROW(StyledText::Paragraph(*document, 3), OutOfBoundsException);
}

TEST(ExtensionsStyledTextTest, CloneCopiesRunsAndAlignments)
{
    // Cloning a run keeps its text and style, but the colour comes back fully opaque: 0x20112233
    // is cloned as 0xFF112233.
    StyleRun run = MakeRun("x", "F", 9.5f, true, false, true, QColor::fromRgba(0x20112233));
    const StyleRun runClone = Extensions::Clone(run);
    EXPECT_EQ(runClone.Text, run.Text);
    EXPECT_TRUE(runClone.SameStyle(run));
    EXPECT_EQ(runClone.TextColor.rgba(), 0xFF112233u);

    auto source = Styled({MakeRun("one\r", "F", 12), MakeRun("two\rthree", "G", 20, true, false, false, QColor(9, 8, 7))});
    StyledText::SetParagraphAlignment(*source, 1, 2);
    StyledText::SetParagraphAlignment(*source, 2, 3);
    // The cloned document must match the runs and every paragraph alignment of the source.
    // Appending to the clone afterwards must leave the source's text unchanged, which shows the
    // two do not share content.
    auto clone = Extensions::Clone(source.get());
    EXPECT_EQ(Describe(*clone), Describe(*source));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(StyledText::Paragraph(*clone, i).Alignment, StyledText::Paragraph(*source, i).Alignment) << i;

    StyledText::AppendStyleRun(*clone, MakeRun("more", "F", 12));
    EXPECT_EQ(StyledText::Text(*source), QStringLiteral("one\rtwo\rthree"));
    // The cast selects the document overload of Clone.
    EXPECT_THROW(Extensions::Clone(static_cast<const QTextDocument *>(nullptr)), NilObjectException);
}

// The second document's runs are appended to the end of the first, and the returned pointer is the
// first document itself. The second document is only read, not changed.
TEST(ExtensionsStyledTextTest, AppendOfTwoStyledTextsChangesAndReturnsTheFirst)
{
    auto first = Styled({MakeRun("a", "F", 12)});
    auto second = Styled({MakeRun("b", "F", 12, true), MakeRun("c", "G", 14)});
    QTextDocument *joined = Extensions::Append(first.get(), second.get());
    EXPECT_EQ(joined, first.get());
    EXPECT_EQ(Describe(*first), std::string("[a|F|12||000000][b|F|12|B|000000][c|G|14||000000]"));
    EXPECT_EQ(Describe(*second), std::string("[b|F|12|B|000000][c|G|14||000000]"));
}

namespace {

// A text area holding "Hello world more": three runs of three styles.
struct ThreeRunArea {
    // The area is filled through InsertStyledText, so every area test also relies on insertion.
    // The temporary document from Styled lives until the end of the full expression, which
    // outlasts the call.
    ThreeRunArea()
    {
        Extensions::InsertStyledText(&area, Styled({MakeRun("Hello ", "F", 12), MakeRun("world", "F", 12, true),
                                                    MakeRun(" more", "G", 14, false, true)})
                                                .get());
    }
    QTextEdit area;
};

}

// In the area, 'Hello ' spans 0 to 6, 'world' 6 to 11 and ' more' 11 to 16. A start and length
// take the cut part of each run they touch; for example, 3 and 10 cover 3 to 13, giving 'lo ',
// 'world' and ' m'. Any zero length gives an empty document, wherever it starts.
TEST(ExtensionsTextAreaTest, SelStyledTextTakesThePartOfEachRunInTheRange)
{
    ThreeRunArea fixture;
    const struct {
        int start;
        int length;
        const char *runs;
    } cases[] = {
        {3, 10, "[lo |F|12||000000][world|F|12|B|000000][ m|G|14|I|000000]"},
        {6, 5, "[world|F|12|B|000000]"},
        {7, 2, "[or|F|12|B|000000]"},
        {0, 16, "[Hello |F|12||000000][world|F|12|B|000000][ more|G|14|I|000000]"},
        {2, 0, ""},  // inside a run: only an empty part
        {6, 0, ""},  // between two runs
        {0, 0, ""},
        {16, 0, ""},
    };
    for (const auto &c : cases) {
        auto part = Extensions::SelStyledText(&fixture.area, c.start, c.length);
        EXPECT_EQ(Describe(*part), c.runs) << c.start << "," << c.length;
    }

    // Without a range, SelStyledText uses the area's selection. Anchor 12 with position 4 is a
    // backwards selection, yet the runs from 4 to 12 still come back in text order.
    QTextCursor cursor = fixture.area.textCursor();
    cursor.setPosition(12);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    fixture.area.setTextCursor(cursor);
    EXPECT_EQ(Describe(*Extensions::SelStyledText(&fixture.area)),
              std::string("[o |F|12||000000][world|F|12|B|000000][ |G|14|I|000000]"));
}

TEST(ExtensionsTextAreaTest, InsertStyledTextReplacesTheSelectionRunByRun)
{
    ThreeRunArea fixture;
    EXPECT_EQ(Describe(*fixture.area.document()),
              std::string("[Hello |F|12||000000][world|F|12|B|000000][ more|G|14|I|000000]"));
    // After the fixture's insertion the cursor is left at the end of the inserted text, position
    // 16.
    EXPECT_EQ(fixture.area.textCursor().position(), 16);

    QTextCursor cursor = fixture.area.textCursor();
    cursor.setPosition(6);
    cursor.setPosition(11, QTextCursor::KeepAnchor);
    fixture.area.setTextCursor(cursor);
    auto insert = Styled({MakeRun("big\r", "H", 20, false, false, true, QColor(1, 2, 3)), MakeRun("red", "F", 12, true, false,
                                                                                          false, QColor(255, 0, 0))});
    // Replacing 'world' (6 to 11) keeps each inserted run's own style and leaves the neighbouring
    // runs untouched. The cursor ends right after the insertion, at 6 + 7 = 13, with no selection.
    Extensions::InsertStyledText(&fixture.area, insert.get());
    EXPECT_EQ(Describe(*fixture.area.document()),
              std::string("[Hello |F|12||000000][big/|H|20|U|010203][red|F|12|B|FF0000][ more|G|14|I|000000]"));
    EXPECT_EQ(fixture.area.textCursor().position(), 13);
    EXPECT_FALSE(fixture.area.textCursor().hasSelection());

    // A null document inserts nothing and raises nothing.
    Extensions::InsertStyledText(&fixture.area, nullptr);
    EXPECT_EQ(StyledText::Text(*fixture.area.document()), QStringLiteral("Hello big\rred more"));
}

// Each Append writes the indent as spaces, then the text, then the line ends. The third case shows
// that large counts are capped, so its expected text is built rather than written literally.
TEST(ExtensionsTextAreaTest, AppendAddsIndentTextAndLineEndsInTheGivenStyle)
{
    const struct {
        int indent;
        int lineEnds;
        const char *text;
    } cases[] = {
        {0, 0, "x"},
        {3, 1, "   x\r"},
        {100, 7, nullptr}, // 62 spaces, five line ends
    };
    for (const auto &c : cases) {
        QTextEdit area;
        Extensions::Append(&area, QStringLiteral("x"), c.indent, c.lineEnds, false, false, false, 12, kBlack);
        const QString expected = c.text ? QString::fromUtf8(c.text) : QString(62, QLatin1Char(' ')) + "x" + kReturns;
        EXPECT_EQ(StyledText::Text(*area.document()), expected) << c.indent << "," << c.lineEnds;
    }

    // The flags come as bold, underline, italic; the font name is left as it is.
    QTextEdit area;
    // No font name is passed to Append, so every run reads back this default font. The cursor ends
    // at 14, the sum of 'one\r' (4), '  two' (5) and 'three' (5).
    area.document()->setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    Extensions::Append(&area, QStringLiteral("one"), 0, 1, true, false, false, 14, kRed);
    Extensions::Append(&area, QStringLiteral("two"), 2, 0, false, true, false, 11, kGrey);
    Extensions::Append(&area, QStringLiteral("three"), 0, 0, false, false, true, 12, kTabColour);
    EXPECT_EQ(Describe(*area.document()), std::string("[one/|DejaVu Sans|14|B|FF0000]"
                                                         "[  two|DejaVu Sans|11|U|4B4B4B]"
                                                         "[three|DejaVu Sans|12|I|010101]"));
    EXPECT_EQ(area.textCursor().position(), 14);
}
