/*
 * Checks the field's selection model: character offsets against line and character pairs, when
 * pSelChanged is raised, drag adjustment through UTSelectionAdjust, hit testing, selection
 * polygons and SetSelText. It then checks the scroll bars: ranges set from the text and page,
 * scrolling to the caret, horizontal ranges kept current as the widest line changes, and host
 * scroll bars driven by the wheel. multiLine builds a multi-line host with the given text and
 * size.
 */
#include "FieldEditorTestSupport.h"
#include "common/Globals.h"
#include "ui/fieldeditor/XScrollbar.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

namespace {

EditorHost multiLine(const QString &text, QSize size = QSize(300, 100))
{
    return EditorHost(
        [&](TestFieldEditor &e) {
            e.SetMultipleLine(true);
            e.SetText(text);
        },
        size);
}

TEST(FieldEditorSelectionTest, OffsetsCountEachLineEndAsOneCharacter)
{
    EditorHost host = multiLine(QStringLiteral("ab\rcd"));
    struct Case {
        int offset;
        QList<int> selection;
    };
    const Case cases[] = {{2, {0, 2, 0, 2}}, {3, {1, 0, 1, 0}}, {5, {1, 2, 1, 2}}, {6, {1, 2, 1, 2}}};
    for (const Case &c : cases) {
        host.editor->SetSelStart(c.offset);
        EXPECT_EQ(host.editor->selection(), c.selection) << c.offset;
    }
    host.editor->SetLineSelection(0, 1, 1, 1);
    EXPECT_EQ(host.editor->SelStart(), 1);
    // From (0,1) to (1,1) spans "b", the line end and "c": three characters.
    EXPECT_EQ(host.editor->SelLength(), 3);
    EXPECT_EQ(host.editor->SelText(), QStringLiteral("b\rc"));
    host.editor->SetSelLength(0);
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 1, 0, 1}));
    host.editor->SetSelLength(4);
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 1, 1, 2}));
    EXPECT_EQ(host.editor->LineNumAtCharPos(3), 0);
    EXPECT_EQ(host.editor->LineNumAtCharPos(4), 1);
    EXPECT_EQ(host.editor->LineNumAtCharPos(99), 0);
}

TEST(FieldEditorSelectionTest, OnlyRealChangesAreReportedToTheHost)
{
    EditorHost host = multiLine(QStringLiteral("ab\rcd\ref\rgh\rij"));
    host.editor->UTSelectionSet(0, 0, 0, 0);
    // Setting the selection to where it already is leaves the flag down.
    EXPECT_FALSE(host.editor->pSelChanged);
    host.editor->SetSelStart(3);
    EXPECT_TRUE(host.editor->pSelChanged);
    host.editor->pSelChanged = false;
    host.editor->SetSelLength(2);
    // The test expects no flag after SetSelLength or SetLineSelection here, even though each
    // alters the selection.
    EXPECT_FALSE(host.editor->pSelChanged);
    host.editor->SetLineSelection(0, 0, 1, 1);
    EXPECT_FALSE(host.editor->pSelChanged);
    host.editor->SetSelStartLine(4);
    EXPECT_EQ(host.editor->selection(), QList<int>({4, 0, 4, 0}));
    host.editor->SelectAll();
    // SelectAll runs from the start to the end of the last line, (4, 2).
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 0, 4, 2}));
    host.editor->SetText(QString());
    host.editor->SelectAll();
    // With no text, SelectAll leaves nothing selected.
    EXPECT_FALSE(host.editor->HasSelection());
}

TEST(FieldEditorSelectionTest, AdjustingExtendsOrContractsTowardsTheMouse)
{
    EditorHost host = multiLine(QStringLiteral("0123456\r0123456\r0123456"));
    host.editor->UTSelectionSet(2, 5, 2, 5);
    // From a caret at (2,5), adjusting towards (1,0) moves the start back and keeps (2,5) as the
    // end.
    host.editor->UTSelectionAdjust(1, 0);
    EXPECT_EQ(host.editor->selection(), QList<int>({1, 0, 2, 5}));
    // pLastLine and pLastChar stand for the previous mouse point, which UTSelectionAdjust compares
    // the new point against.
    host.editor->pLastLine = 1;
    host.editor->pLastChar = 0;
    host.editor->UTSelectionAdjust(1, 3);
    // Moving from (1,0) to (1,3) pulls the start forward, contracting the selection.
    EXPECT_EQ(host.editor->selection(), QList<int>({1, 3, 2, 5}));
    host.editor->pLastLine = 2;
    host.editor->pLastChar = 4;
    host.editor->UTSelectionAdjust(2, 1);
    // Moving from (2,4) to (2,1) pulls the end back instead.
    EXPECT_EQ(host.editor->selection(), QList<int>({1, 3, 2, 1}));
    // When contraction returns false, the adjustment leaves the selection exactly as it was.
    host.editor->contraction = [](int, int) { return false; };
    host.editor->UTSelectionAdjust(1, 5);
    EXPECT_EQ(host.editor->selection(), QList<int>({1, 3, 2, 1}));
}

TEST(FieldEditorSelectionTest, HitTestSplitsLinesAtTheirBottomRowAndCharactersAtTheirMiddle)
{
    EditorHost host([](TestFieldEditor &e) {
        e.SetMultipleLine(true);
        e.SetTopMarginWidth(0);
        e.SetLeftMarginWidth(10);
        e.SetText(QStringLiteral("ab\rcd\ref"));
    });
    const int d = host.editor->LineDepth();
    int line = 0, character = 0;
    struct Row {
        int y, line;
    };
    for (const Row &r : {Row{-5, 0}, Row{0, 0}, Row{d, 0}, Row{d + 1, 1}, Row{500, 2}}) {
        host.editor->UTGetSelectionPoint(20, r.y, line, character);
        EXPECT_EQ(line, r.line) << r.y;
    }
    const int right = host.editor->UTWidthString(0, 1);
    ASSERT_GT(right - 10, 4);
    // Across the first character after the 10-pixel margin, points up to the middle give 0 and
    // points past it give 1.
    for (int x = 10; x <= right; ++x) {
        host.editor->UTGetSelectionPoint(x, 5, line, character);
        EXPECT_EQ(character, x <= 10 + (right - 10) / 2 ? 0 : 1) << x;
    }
    // A point in the left margin gives character 0; a point past the line's end gives its length,
    // 2.
    host.editor->UTGetSelectionPoint(2, 5, line, character);
    EXPECT_EQ(character, 0);
    host.editor->UTGetSelectionPoint(290, 5, line, character);
    EXPECT_EQ(character, 2);
    EXPECT_EQ(host.editor->CharPosAtXY(290, d + 3), 2);
}

TEST(FieldEditorSelectionTest, FocusedSelectionBuildsOneRectanglePerLine)
{
    EditorHost host = multiLine(QStringLiteral("abcdef\rghi\rjkl"));
    host.editor->SetLineSelection(0, 3, 2, 0);
    // Selection from (0,3) to (2,0); the call returns true when rectangles were built for the
    // lines asked for.
    ASSERT_TRUE(host.editor->BuildSelectionPolygonArray(0, 2));
    const int start2 = host.editor->UTWidthString(2, 0);
    ASSERT_TRUE(host.editor->pLinePolygons[2]);
    EXPECT_EQ(host.editor->pLinePolygons[2]->pTL.x, start2);
    EXPECT_EQ(host.editor->pLinePolygons[2]->pBR.x, start2 + 2);
    EXPECT_EQ(host.editor->pLinePolygons[0]->pTL.x, host.editor->UTWidthString(0, 3));
    EXPECT_TRUE(host.editor->pLinePolygons[1]->ContainsPoint(Point(host.editor->UTWidthString(1, 1), 3 + host.editor->LineDepth())));
    EXPECT_FALSE(host.editor->BuildSelectionPolygonArray(3, 4));

    host.editor->BuildSelectionPolygon(0, 2);
    // Placeholder, then two points per line down the left side and two up the right side.
    EXPECT_EQ(host.editor->pSelPolygon.size(), 1 + 3 * 4 + 3 * 4);
}

TEST(FieldEditorSelectionTest, SelTextReplacesTheSelectionAndLeavesTheCaretAfterIt)
{
    EditorHost host = multiLine(QStringLiteral("one two"));
    host.editor->SetLineSelection(0, 4, 0, 7);
    host.editor->SetSelText(QStringLiteral("x\ryz"));
    // Replacing "two" with "x\ryz" splits the line at the \r.
    EXPECT_EQ(host.editor->lines(), QStringList({"one x", "yz"}));
    // The caret ends right after the inserted text, at (1, 2).
    EXPECT_EQ(host.editor->selection(), QList<int>({1, 2, 1, 2}));
}

TEST(FieldEditorScrollTest, RangesFollowTheTextAndThePage)
{
    EditorHost probe = multiLine(QString());
    const int d = probe.editor->LineDepth();
    // A height of 7 lines less one pixel, below the 3-pixel inset, so 6 whole lines fit.
    const int height = 3 + 7 * d - 1;
    EditorHost host = multiLine(QStringLiteral("0\r1\r2\r3\r4\r5\r6\r7\r8\r9"), QSize(300, height));
    XScrollbar *v = host.editor->VertScrollBar();
    EXPECT_TRUE(v->Enabled());
    // The maximum is the text's height less the visible height: 10d - (7d - 1) = 3d + 1.
    EXPECT_EQ(v->Maximum(), 10 * d - (height - 3));
    EXPECT_EQ(v->LineStep(), d);
    // A page is the whole lines that fit, 6d.
    EXPECT_EQ(v->PageStep(), ((height - 3) / d) * d);
    v->SetValue(d);
    // Scrolling by one line depth moves the view by one line.
    EXPECT_EQ(host.editor->ScrollPosition(), 1);
    host.editor->SetText(QStringLiteral("0\r1\r2"));
    // Three lines fit inside the page, so the bar is disabled and both its value and its maximum
    // reset to 0.
    EXPECT_FALSE(v->Enabled());
    EXPECT_EQ(v->Value(), 0);
    EXPECT_EQ(v->Maximum(), 0);

    // Without a bar the wrapper clamps.
    v->SetValue(-5);
    EXPECT_EQ(v->Value(), 0);
    v->SetValue(1000);
    EXPECT_EQ(v->Value(), v->Maximum());
}

TEST(FieldEditorScrollTest, ScrollingToTheCaretMovesTheLeastDistance)
{
    EditorHost host = multiLine(QString(QStringLiteral("W")).repeated(100));
    XScrollbar *h = host.editor->HorzScrollBar();
    const int x290 = host.editor->UTWidthString(0, 40);
    host.editor->UTScrollToCursor(0, 40);
    // Scrolling right to character 40 moves only far enough to keep it 15 pixels inside the right
    // edge of the 300-pixel field.
    EXPECT_EQ(h->Value(), std::max(0, x290 - 300 + 15));
    h->SetValue(std::max(0, x290 - 300 + 15));
    // Going back to character 0 scrolls fully left.
    host.editor->UTScrollToCursor(0, 0);
    EXPECT_EQ(h->Value(), 0);
}

TEST(FieldEditorScrollTest, TheScrollRangeFollowsTheWidestLineAsLinesChange)
{
    const QString wide = QString(QStringLiteral("W")).repeated(60);
    EditorHost host = multiLine(QStringLiteral("short\r") + wide + QStringLiteral("\rmid line"));
    XScrollbar *h = host.editor->HorzScrollBar();
    // The range must be the one the same text gets when set afresh.
    auto expectFresh = [&](const char *step) {
        EditorHost fresh = multiLine(host.editor->Text());
        EXPECT_EQ(h->Maximum(), fresh.editor->HorzScrollBar()->Maximum()) << step;
    };
    host.editor->SetSelStart(5);
    QTest::keyClicks(host.editor, QString(QStringLiteral("W")).repeated(80));
    expectFresh("a short line grows past the widest");
    host.editor->SetSelStart(0);
    host.editor->SetSelLength(85);
    QTest::keyClick(host.editor, Qt::Key_Delete);
    expectFresh("the widest line empties");
    host.editor->SetSelStart(1);
    host.editor->SetSelLength(61);
    QTest::keyClick(host.editor, Qt::Key_Delete);
    expectFresh("the widest line goes with its line end");
    // No remaining line is wider than the field, so the horizontal bar is disabled.
    EXPECT_FALSE(h->Enabled());
}

TEST(FieldEditorScrollTest, HostScrollBarsCarryTheValuesAndTheWheelScrollsByLines)
{
    QString text;
    for (int i = 0; i < 50; ++i)
        text += QStringLiteral("a line of text that is long enough to need a horizontal scroll bar %1\r").arg(i);
    EditorHost host(
        [&](TestFieldEditor &e) {
            e.SetMultipleLine(true);
            e.SetText(text);
        },
        QSize(200, 100), true);
    EXPECT_TRUE(host.vertical->isEnabled());
    EXPECT_EQ(host.vertical->maximum(), host.editor->VertScrollBar()->Maximum());
    EXPECT_TRUE(host.horizontal->isEnabled());
    const int d = host.editor->LineDepth();
    // An angle delta of -360 is three standard 120-unit wheel notches, downwards.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(host.editor, &wheel);
    // The test expects one line per notch: 3 lines, 3d pixels.
    EXPECT_EQ(host.vertical->value(), 3 * d);
    EXPECT_EQ(host.editor->ScrollPosition(), 3);
}

} // namespace
