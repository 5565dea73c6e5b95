/*
 * Paints a field into images and checks single pixels for the border, text, selection, margin
 * pictures and caret. It also checks that measured widths (UTWidthString), hit testing
 * (CharPosAtXY) and painting agree for tabs, pasted tabs and control characters. The caret's
 * blinking and hiding, the focus signals and the timing of SelChanged are checked as well. The
 * text area starts 3 pixels in from the top and left, which the coordinates below assume.
 */
#include "FieldEditorTestSupport.h"
#include "common/Globals.h"
#include "ui/fieldeditor/Cursor.h"
#include "ui/fieldeditor/XScrollbar.h"

#include <QFontMetricsF>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

QColor at(const QImage &image, int x, int y)
{
    // QColor built from a QRgb ignores alpha, so the comparisons are between solid colours.
    return QColor(image.pixel(x, y));
}

bool hasColour(const QImage &image, const QRect &area, const QColor &colour)
{
    // Both edges are included: QRect's bottom and right are the last row and column inside it.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (at(image, x, y) == colour)
                return true;
    return false;
}

TEST(FieldEditorPaintTest, BorderFollowsActivityAndTheTopBoundarySetting)
{
    EditorHost host([](TestFieldEditor &e) {
        e.SetBorder(true);
        e.SetLineColour(QColor(10, 20, 30));
    });
    QImage page = host.paint();
    // The border takes the line colour only while the window is active; otherwise it is grey (176,
    // 176, 176).
    const QColor edge = host.editor->isActiveWindow() ? QColor(10, 20, 30) : QColor(176, 176, 176);
    // The four probes sit on the top, left, right and bottom edges of the 300 by 100 field.
    EXPECT_EQ(at(page, 150, 0), edge);
    EXPECT_EQ(at(page, 0, 50), edge);
    EXPECT_EQ(at(page, 299, 50), edge);
    EXPECT_EQ(at(page, 150, 99), edge);

    host.editor->setEnabled(false);
    page = host.paint();
    // A disabled field draws its border in the inactive grey even though its window is active.
    EXPECT_EQ(at(page, 0, 50), QColor(176, 176, 176));

    host.editor->setEnabled(true);
    host.editor->SetIgnoreTopBoundary(true);
    page = host.paint();
    // With the top boundary ignored, the top edge stays white while the bottom edge is still
    // drawn.
    EXPECT_EQ(at(page, 150, 0), QColor(255, 255, 255));
    EXPECT_NE(at(page, 150, 99), QColor(255, 255, 255));
}

TEST(FieldEditorPaintTest, TabsAdvanceToMultiplesOfTheTabWidthOrToTheStops)
{
    EditorHost host([](TestFieldEditor &e) {
        e.SetMultipleLine(true);
        e.SetAcceptTabInput(true);
        e.SetTabWidth(20);
    });
    const QFontMetricsF metrics(QFont(QStringLiteral("DejaVu Sans Mono")));
    host.editor->SetText(QStringLiteral("ab\tc\r\tx"));
    // "ab" is narrower than 17 pixels: the tab reaches 20.
    EXPECT_EQ(host.editor->UTWidthString(0, 3), 20);
    // Before a leading tab: the start rounded down to a multiple of the tab width.
    EXPECT_EQ(host.editor->UTWidthString(1, 0), 0);
    EXPECT_EQ(host.editor->UTWidthString(1, 1), 20);

    // With stops set, a tab goes to the next stop as listed, here 300, rather than to a multiple
    // of the tab width.
    host.editor->SetTabStops(QStringLiteral("300,150"));
    host.editor->SetText(QStringLiteral("\tx"));
    EXPECT_EQ(host.editor->UTWidthString(0, 1), 300);
    // With stops set, the line starts at the 3-pixel inset instead of being rounded down to 0.
    EXPECT_EQ(host.editor->UTWidthString(0, 0), 3);
    host.editor->SetTabStops(QStringLiteral("150,200,250,300"));
    // Sixty wide letters reach past every stop at 300 or less.
    host.editor->SetText(QString(QStringLiteral("w")).repeated(60) + QStringLiteral("\tx"));
    const int beforeTab = host.editor->UTWidthString(0, 60);
    ASSERT_GE(beforeTab, 300);
    // A tab that starts past the last stop adds no width.
    EXPECT_EQ(host.editor->UTWidthString(0, 61), beforeTab);
}

TEST(FieldEditorPaintTest, MeasuringAnEndEqualsWhereTheNextCharacterIsDrawn)
{
    EditorHost host([](TestFieldEditor &e) { e.SetTextColour(QColor(0, 0, 255)); });
    host.editor->SetText(QStringLiteral("abc"));
    const int end = host.editor->UTWidthString(0, 3);
    // A character index past the line's end measures the same as the end, 3.
    EXPECT_EQ(host.editor->UTWidthString(0, 99), end);
    // Puts the caret at the end, so the typed M is appended.
    host.editor->UTSelectionSet(0, 3, 0, 3);
    QTest::keyClicks(host.editor, QStringLiteral("M"));
    const QImage page = host.paint();
    // The new character is drawn right where the old line ended.
    const int top = 3, bottom = 3 + host.editor->LineDepth();
    EXPECT_TRUE(hasColour(page, QRect(end, top, 12, bottom - top), QColor(0, 0, 255)));
}

TEST(FieldEditorPaintTest, ControlCharactersTakeNoRoomAndDrawNothing)
{
    // The report pane's lines start with style marks Chr(3), Chr(4) and Chr(5); a message may
    // bring any other control. Some fonts of a desktop have glyphs for them (0x85 in URW's
    // Dingbats), and a fallback font must not show them either.
    EditorHost plain([](TestFieldEditor &e) { e.SetTextColour(QColor(0, 0, 255)); });
    plain.editor->SetText(QStringLiteral("abc"));
    const QImage expected = plain.paint();
    EditorHost marked([](TestFieldEditor &e) { e.SetTextColour(QColor(0, 0, 255)); });
    // Each control is put before, inside and after "abc", and the field must look and measure
    // exactly as plain "abc".
    for (const char16_t control : {u'\x03', u'\x04', u'\x05', u'\x1b', u'\x7f', u'\x85', u'\x9f'}) {
        for (const int where : {0, 1, 3}) {
            SCOPED_TRACE(QStringLiteral("control %1 at %2").arg(int(control), 0, 16).arg(where).toStdString());
            QString text = QStringLiteral("abc");
            text.insert(where, QChar(control));
            marked.editor->SetText(text);
            // The control stays in the stored line; it is only left out of measuring and drawing.
            ASSERT_EQ(marked.editor->Line(0), text);
            EXPECT_EQ(marked.editor->UTWidthString(0, where), plain.editor->UTWidthString(0, where));
            // A control has zero width: the width just after it equals the width just before it.
            EXPECT_EQ(marked.editor->UTWidthString(0, where + 1), plain.editor->UTWidthString(0, where));
            EXPECT_EQ(marked.editor->UTWidthString(0, 4), plain.editor->UTWidthString(0, 3));
            // The whole painted image must match the one from plain "abc".
            EXPECT_EQ(marked.paint(), expected);
        }
    }
}

TEST(FieldEditorPaintTest, PastedTabsWithoutTabInputAreDrawnWhereTheyAreMeasuredAndHit)
{
    // Loading turns tabs into spaces, but a pasted tab stays inside its text run, which may then
    // start with it. Each character's ink lies in the cell that measuring gives it, and a click
    // on either half of a letter lands on its side of it.
    EditorHost host([](TestFieldEditor &e) { e.SetTextColour(QColor(0, 0, 255)); });
    const int top = 3;
    const int bottom = 3 + host.editor->LineDepth() - 1;
    const auto hasInk = [&](const QImage &page, int from, int to) {
        for (int x = std::max(from, 0); x < std::min(to, page.width()); ++x)
            for (int y = top; y <= bottom; ++y)
                if (at(page, x, y) != QColor(255, 255, 255))
                    return true;
        return false;
    };
    for (const QString &pasted : {QStringLiteral("\tMM"), QStringLiteral("M\tM"), QStringLiteral("\t\tM"),
                                 QStringLiteral("MM\t"), QStringLiteral("\tM\tM")}) {
        SCOPED_TRACE(pasted.toStdString());
        host.editor->SetText(QString());
        // HDPaste keeps the tabs, unlike loading, which the ASSERT on the stored line confirms.
        host.editor->HDPaste(pasted);
        ASSERT_EQ(host.editor->Line(0), pasted);
        const QImage page = host.paint();
        for (int i = 0; i < pasted.size(); ++i) {
            const int left = host.editor->UTWidthString(0, i);
            const int right = host.editor->UTWidthString(0, i + 1);
            const bool letter = pasted[i] != QLatin1Char('\t');
            // Every character, tabs included, takes some width.
            EXPECT_LT(left, right) << "character " << i;
            // A glyph's edge may shade the first pixel past its cell.
            EXPECT_EQ(letter ? hasInk(page, left, right) : hasInk(page, left + 1, right), letter) << "character " << i;
            if (letter) {
                const int middle = (top + bottom) / 2;
                // A click one pixel inside a letter's left edge lands before it, and one pixel
                // inside its right edge lands after it.
                EXPECT_EQ(host.editor->CharPosAtXY(left + 1, middle), i);
                EXPECT_EQ(host.editor->CharPosAtXY(right - 1, middle), i + 1);
            }
        }
        // Nothing is drawn past the last character's cell, apart from the one pixel a glyph's edge
        // may shade.
        EXPECT_FALSE(hasInk(page, host.editor->UTWidthString(0, int(pasted.size())) + 1, page.width()));
    }
}

TEST(FieldEditorPaintTest, SelectionIsFilledWithTheFocusAndOutlinedWithout)
{
    EditorHost host([](TestFieldEditor &e) { e.SetMultipleLine(true); });
    // Spaces: nothing but the selection's own grey can show there.
    host.editor->SetText(QStringLiteral("          x\rsecond"));
    host.editor->SetLineSelection(0, 0, 0, 5);
    QImage page = host.paint();
    const int d = host.editor->LineDepth();
    ASSERT_TRUE(host.editor->Focus());
    // With the focus, the selected spaces are filled in grey (153, 153, 153).
    EXPECT_TRUE(hasColour(page, QRect(4, 4, 20, d - 2), QColor(153, 153, 153)));

    host.editor->clearFocus();
    QApplication::processEvents();
    EXPECT_FALSE(host.editor->Focus());
    page = host.paint();
    // Without the focus that fill is gone, and a grey (128, 128, 128) outline is drawn around the
    // selection instead.
    EXPECT_FALSE(hasColour(page, QRect(3, 3, 30, d), QColor(153, 153, 153)));
    EXPECT_TRUE(hasColour(page, QRect(3, 3, 40, d + 1), QColor(128, 128, 128)));
}

TEST(FieldEditorPaintTest, DisabledFieldDrawsItsTextInTheDisabledColour)
{
    EditorHost host([](TestFieldEditor &e) { e.SetTextColour(QColor(0, 0, 255)); });
    host.editor->SetText(QStringLiteral("WWWW"));
    EXPECT_TRUE(hasColour(host.paint(), QRect(3, 3, 40, host.editor->LineDepth()), QColor(0, 0, 255)));
    host.editor->setEnabled(false);
    // Once disabled, the text no longer uses its own colour.
    EXPECT_FALSE(hasColour(host.paint(), QRect(3, 3, 40, host.editor->LineDepth()), QColor(0, 0, 255)));
}

TEST(FieldEditorPaintTest, MarginPictureNarrowerThanTheMarginIsCentredBesideItsLine)
{
    EditorHost host([](TestFieldEditor &e) {
        e.SetMultipleLine(true);
        e.SetLeftMarginWidth(18);
    });
    host.editor->SetText(QStringLiteral("a\rb"));
    QImage icon(10, 10, QImage::Format_RGB32);
    icon.fill(QColor(255, 0, 0));
    host.editor->SetMarginImage(1, icon);
    const int d = host.editor->LineDepth();
    QImage page = host.paint();
    EXPECT_EQ(at(page, 4, 3 + d + (d - 10) / 2), QColor(255, 0, 0));
    EXPECT_EQ(at(page, 4, 3 + (d - 10) / 2), QColor(255, 255, 255));

    QImage wide(18, 10, QImage::Format_RGB32);
    wide.fill(QColor(0, 255, 0));
    host.editor->SetMarginImage(0, wide);
    page = host.paint();
    // A picture exactly as wide as the margin, being no narrower, is not drawn.
    EXPECT_FALSE(hasColour(page, QRect(0, 3, 18, d), QColor(0, 255, 0)));
    host.editor->ResetMarginImages();
    EXPECT_FALSE(hasColour(host.paint(), QRect(0, 0, 18, 2 * d + 3), QColor(255, 0, 0)));
}

TEST(FieldEditorPaintTest, CaretBlinksAtTheSelectionStartInCaretGrey)
{
    EditorHost host;
    host.editor->SetText(QStringLiteral("abc"));
    host.paint();
    Cursor *caret = host.editor->Caret();
    ASSERT_TRUE(caret->isActive());
    EXPECT_TRUE(caret->IsShown());
    EXPECT_EQ(caret->X(), 3);
    EXPECT_EQ(caret->Y(), 3 + host.editor->LineDepth());
    const QImage shown = host.editor->grab().toImage();
    // The grab shows the caret's grey (102, 102, 102) on the last pixel row of the line.
    EXPECT_EQ(at(shown, 3, 3 + host.editor->LineDepth() - 1), QColor(102, 102, 102));
    // One tick later it is gone, another later back.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return !caret->IsShown(); }));
    EXPECT_TRUE(TestSupport::WaitFor([&] { return caret->IsShown(); }));

    host.editor->SetReadOnly(true);
    host.paint();
    // A read-only field hides the caret.
    EXPECT_FALSE(caret->IsShown());
}

TEST(FieldEditorPaintTest, LosingTheFocusRemovesTheCaretAndASelectionHidesIt)
{
    EditorHost host;
    int got = 0, lost = 0;
    QObject::connect(host.editor, &FieldEditor::GotFocus, [&] { ++got; });
    QObject::connect(host.editor, &FieldEditor::LostFocus, [&] { ++lost; });
    host.editor->SetText(QStringLiteral("abc"));
    host.paint();
    host.editor->SetLineSelection(0, 0, 0, 2);
    host.paint();
    // A non-empty selection hides the caret; collapsing it shows the caret again.
    EXPECT_FALSE(host.editor->Caret()->IsShown());
    host.editor->SetLineSelection(0, 1, 0, 1);
    host.paint();
    EXPECT_TRUE(host.editor->Caret()->IsShown());
    host.editor->clearFocus();
    // Losing the focus hides the caret and stops it at once, and emits LostFocus a single time.
    EXPECT_FALSE(host.editor->Caret()->IsShown());
    EXPECT_FALSE(host.editor->Caret()->isActive());
    EXPECT_EQ(lost, 1);
    host.editor->setFocus();
    EXPECT_EQ(got, 1);
}

TEST(FieldEditorPaintTest, SelChangedFollowsThePaintOnceAndNotWhileDisplayIsOff)
{
    EditorHost host([](TestFieldEditor &e) { e.SetMultipleLine(true); });
    host.editor->SetText(QStringLiteral("ab\rcd"));
    host.paint();
    // Taken after a first paint, so only changes made after it are counted.
    const int before = host.selChanged;
    host.editor->SetAllowDisplay(false);
    host.editor->SetSelStart(1);
    host.editor->SetSelStart(4);
    host.paint();
    // While display is off, selection changes do not report on paint.
    EXPECT_EQ(host.selChanged, before);
    host.editor->SetAllowDisplay(true);
    host.paint();
    // Two changes were made while display was off, but turning display on and painting reports
    // exactly one.
    EXPECT_EQ(host.selChanged, before + 1);
}

} // namespace
