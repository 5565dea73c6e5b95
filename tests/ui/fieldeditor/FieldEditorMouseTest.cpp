/*
 * Drives a multi-line field with synthetic mouse and drag-and-drop events, then checks the
 * selection, caret, auto-scroll timer, text and undo entry that result. MouseHost turns a line and
 * character into a pixel inside that line's band, using UTWidthString and LineDepth. The field
 * spots double clicks itself from its own tick clock, so a test that presses twice in a row must
 * either wait with outlastDoubleClick for a plain second press, or retry until both presses land
 * within kDoubleClickTicks. Drops go through drop(), which sends the enter, move and drop events
 * in the order the platform would.
 */
#include "FieldEditorTestSupport.h"
#include "common/Globals.h"
#include "ui/undo/UndoController.h"

#include <QMimeData>
#include <gtest/gtest.h>

namespace {

// The field counts its own double clicks, on its own clock (sixtieths of a second): a press
// within this many ticks of the one before is the second of a double click.
constexpr qint64 kDoubleClickTicks = 20;

// Until a press on the field is no longer the second of a double click.
void outlastDoubleClick(TestFieldEditor *editor)
{
    // Polls until the field's clock is kDoubleClickTicks past its last recorded press, so the next
    // press counts as a single click; the test fails here if WaitFor gives up first.
    ASSERT_TRUE(TestSupport::WaitFor([editor] { return TestFieldEditor::Ticks() >= editor->pLastMouseDownTicks + kDoubleClickTicks; }));
}

// A field whose drag-out is recorded instead of run, since a real drag loop needs a window system.
class DraggingEditor : public TestFieldEditor {
public:
    // Text of the last item handed to UTDragOut; drags counts the calls.
    QString draggedText;
    int drags = 0;

protected:
    // Stands in for the drag start: counts the call, keeps the item's text for the test, then
    // deletes the item, since no drag loop receives it here.
    void UTDragOut(QMimeData *item, const QRect &) override
    {
        ++drags;
        draggedText = item->text();
        delete item;
    }
};

struct MouseHost : EditorHost {
    // The field is made multi-line with no top margin, so line n's band begins at y = n *
    // LineDepth, which at() relies on; the optional callback runs after the text is set.
    explicit MouseHost(const QString &text, const std::function<void(TestFieldEditor &)> &more = {})
        : EditorHost([&](TestFieldEditor &e) {
              e.SetMultipleLine(true);
              e.SetTopMarginWidth(0);
              e.SetText(text);
              if (more)
                  more(e);
          })
    {
    }
    // The point in the middle of the band of a line, at the boundary before a character.
    QPoint at(int line, int character) { return QPoint(editor->UTWidthString(line, character), line * editor->LineDepth() + 5); }
};

void click(QWidget *w, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // A press and release at the same point.
    QTest::mouseClick(w, Qt::LeftButton, mods, p);
}

TEST(FieldEditorMouseTest, PressPlacesTheCaretAndDragSelects)
{
    // Selections read as {start line, start character, end line, end character}.
    MouseHost host(QStringLiteral("hello world\rsecond line"));
    QTest::mousePress(host.editor, Qt::LeftButton, Qt::NoModifier, host.at(0, 2));
    QTest::mouseRelease(host.editor, Qt::LeftButton, Qt::NoModifier, host.at(0, 2));
    // A press and release in one place collapse the selection at the boundary before character 2.
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 2, 0, 2}));
    EXPECT_TRUE(host.editor->Caret()->isActive());
    // Without this wait, the next press would be taken as the second of a double click and would
    // select a word.
    outlastDoubleClick(host.editor);
    QTest::mousePress(host.editor, Qt::LeftButton, Qt::NoModifier, host.at(0, 1));
    QTest::mouseMove(host.editor, host.at(1, 3));
    QTest::mouseRelease(host.editor, Qt::LeftButton, Qt::NoModifier, host.at(1, 3));
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 1, 1, 3}));
    EXPECT_EQ(host.editor->SelText(), QStringLiteral("ello world\rsec"));
}

TEST(FieldEditorMouseTest, ShiftPressExtendsTheSelection)
{
    MouseHost host(QStringLiteral("hello world"));
    click(host.editor, host.at(0, 2));
    outlastDoubleClick(host.editor);
    // The Shift key is sent as its own key event and also passed as the click's modifier.
    QTest::keyPress(host.editor, Qt::Key_Shift);
    click(host.editor, host.at(0, 7), Qt::ShiftModifier);
    QTest::keyRelease(host.editor, Qt::Key_Shift);
    // The earlier caret at 2 stays the anchor; the shift-click moves the other end to 7.
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 2, 0, 7}));
}

TEST(FieldEditorMouseTest, QuickSecondPressSelectsTheWordBetweenSpacesAndTabs)
{
    struct Case {
        int offset;
        QList<int> selection;
    };
    // Offsets into "hello wo.r,d   tab\tnext": inside "wo.r,d" (8, or 6) selects 6..12, so the
    // dots and commas stay in the word. Just past 5 selects "hello". Among the three spaces (14)
    // selects nothing. Just before the tab (18) selects "tab", 15..18.
    const Case cases[] = {{8, {0, 6, 0, 12}}, {6, {0, 6, 0, 12}}, {5, {0, 0, 0, 5}}, {14, {0, 14, 0, 14}},
                          {18, {0, 15, 0, 18}}};
    for (const Case &c : cases) {
        // Two presses in a row are quick on any machine but one that stalls between them; the pair
        // counts only when the field's clock shows it was quick, and is made again when not.
        for (int attempt = 0;; ++attempt) {
            // Gives up after 100 tries, so a machine that always stalls cannot loop forever.
            ASSERT_LT(attempt, 100) << "no two presses in a row came within a double-click time";
            MouseHost host(QStringLiteral("hello wo.r,d   tab\tnext"), [](TestFieldEditor &e) {
                e.SetAcceptTabInput(true);
                e.SetTabWidth(20);
            });
            host.editor->SetText(QStringLiteral("hello wo.r,d   tab\tnext"));
            // The two presses are timed on the field's own clock; if they took kDoubleClickTicks
            // or more, the host is rebuilt and the pair is sent again.
            const qint64 before = TestFieldEditor::Ticks();
            QTest::mouseClick(host.editor, Qt::LeftButton, Qt::NoModifier, QPoint(250, 5));
            // One pixel right of the boundary, so the press falls inside character c.offset.
            QTest::mouseClick(host.editor, Qt::LeftButton, Qt::NoModifier, host.at(0, c.offset) + QPoint(1, 0));
            if (TestFieldEditor::Ticks() - before >= kDoubleClickTicks)
                continue;
            EXPECT_EQ(host.editor->selection(), c.selection) << c.offset;
            break;
        }
    }
}

TEST(FieldEditorMouseTest, ReleaseInTheMarginSelectsTheLineOrTheBlock)
{
    MouseHost host(QStringLiteral("one\rtwo\rthree"), [](TestFieldEditor &e) { e.SetLeftMarginWidth(20); });
    click(host.editor, QPoint(5, host.editor->LineDepth() + 5));
    EXPECT_EQ(host.editor->selection(), QList<int>({1, 0, 1, 3}));
}

TEST(FieldEditorMouseTest, PressOnTheSelectionDragsItOutAndAReleaseWithoutMovingPlacesTheCaret)
{
    // Parented to the host's window below, so the window deletes it as a Qt child.
    auto *editor = new DraggingEditor;
    EditorHost base;
    // The host helper builds its own field; this one is set up the same way by hand.
    editor->setParent(base.window.get());
    editor->SetMultipleLine(true);
    editor->SetTopMarginWidth(0);
    // A fixed monospace font, so character positions are steady from run to run.
    editor->SetTextFont(QStringLiteral("DejaVu Sans Mono"));
    QObject::connect(editor, &FieldEditor::Open, editor, [editor] { editor->Initialise(nullptr, nullptr); });
    editor->setGeometry(0, 0, 300, 100);
    editor->show();
    editor->SetText(QStringLiteral("drag this word\rand on"));
    // Over a line end: another program reads the platform's line end.
    editor->SetLineSelection(0, 5, 1, 3);
    editor->setFocus();
    editor->repaint();
    auto at = [&](int c) { return QPoint(editor->UTWidthString(0, c), 5); };
    QTest::mouseMove(editor, at(6));
    // Over the selection the pointer is an arrow; the press below then starts a drag-out rather
    // than a new selection.
    ASSERT_EQ(editor->cursor().shape(), Qt::ArrowCursor);
    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, at(6));
    // Moving while pressed on the selection is what starts the drag-out.
    QTest::mouseMove(editor, at(12));
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, at(12));
    EXPECT_EQ(editor->drags, 1);
    // The field's \r between the lines comes out as \n in the dragged text.
    EXPECT_EQ(editor->draggedText, QStringLiteral("this word\nand"));

    // A fresh one-line selection, "this" (5..9), for the second half of the test.
    editor->SetLineSelection(0, 5, 0, 9);
    editor->repaint();
    // Waits so that this press is not the second of a double click with the earlier one.
    outlastDoubleClick(editor);
    QTest::mouseMove(editor, at(6));
    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, at(6));
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, at(6));
    // A press and release on the selection with no move between them start no drag, and leave the
    // caret at the press point.
    EXPECT_EQ(editor->selection(), QList<int>({0, 6, 0, 6}));
    EXPECT_EQ(editor->drags, 1);
}

TEST(FieldEditorMouseTest, ScrollFactorGrowsWithTheDistanceBeyondTheEdges)
{
    MouseHost host(QStringLiteral("x"));
    struct Case {
        int x, y, factor;
    };
    const int h = host.editor->height();
    // Each y is tried while dragging from inside the field. Inside the field (y = 10) the factor
    // is 0 and the timer stays off; 1 pixel above, or at y = h just below, it is 1. It is 2 at 30
    // pixels above, 5 at 100 above and 3 at 74 below.
    for (const Case &c : {Case{10, 10, 0}, Case{10, h, 1}, Case{10, -1, 1}, Case{10, -30, 2}, Case{10, -100, 5},
                          Case{10, h + 74, 3}}) {
        outlastDoubleClick(host.editor);
        QTest::mousePress(host.editor, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
        QTest::mouseMove(host.editor, QPoint(c.x, c.y));
        const bool running = host.editor->AutoScrollTimer()->isActive();
        EXPECT_EQ(running, c.factor > 0) << c.y;
        if (running) {
            // The timer's interval shrinks as the factor grows: factor 1 gives 250 ms, factor 2
            // gives 200 ms, factor 5 gives 50 ms.
            EXPECT_EQ(host.editor->AutoScrollTimer()->interval(), (6 - c.factor) * 50) << c.y;
        }
        QTest::mouseRelease(host.editor, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
        // Releasing the button stops auto-scrolling every time.
        EXPECT_FALSE(host.editor->AutoScrollTimer()->isActive());
    }
}

TEST(FieldEditorMouseTest, DraggingBelowTheFieldScrollsAndExtendsTheSelection)
{
    QString text;
    // 30 lines, each ending in \r, so the field has more lines than it can show.
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("line %1\r").arg(i);
    MouseHost host(text);
    QTest::mousePress(host.editor, Qt::LeftButton, Qt::NoModifier, host.at(0, 1));
    // Holding the drag 120 pixels below the field lets the auto-scroll timer move both the view
    // and the selection's end.
    QTest::mouseMove(host.editor, QPoint(20, host.editor->height() + 120));
    // Waits until repeated timer steps have carried the selection's end to the last line.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return host.editor->selection()[2] == host.editor->LastLineNo(); }));
    EXPECT_GT(host.editor->VerticalScrollValue(), 0);
    QTest::mouseRelease(host.editor, Qt::LeftButton, Qt::NoModifier, QPoint(20, host.editor->height() + 120));
    EXPECT_EQ(host.editor->selection()[0], 0);
    EXPECT_EQ(host.editor->selection()[1], 1);
}

// Drops as the platform delivers them: enter, move over the field, drop.
void drop(FieldEditor *editor, QPoint at, const QString &text, Qt::DropAction action)
{
    QMimeData data;
    // A null string sends an item in a custom format with no text, so the field must treat it as
    // an object rather than as text.
    if (!text.isNull())
        data.setText(text);
    else
        data.setData(QStringLiteral("application/x-tyNS"), "x");
    // Events go through sendEvent one after another, so all of them are handled before the
    // stack-held data goes out of scope.
    QDragEnterEvent enter(at, action, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QDragMoveEvent move(at, action, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &move);
    QDropEvent dropped(at, action, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &dropped);
}

TEST(FieldEditorDragTest, DroppedTextIsInsertedAtTheDropPointAndUndoneAsOne)
{
    MouseHost host(QStringLiteral("abc def"));
    // Drops "XY" at the boundary before "def".
    drop(host.editor, host.at(0, 4), QStringLiteral("XY"), Qt::CopyAction);
    EXPECT_EQ(host.editor->Text(), QStringLiteral("abc XYdef"));
    // After the drop the caret sits at the drop point, before the inserted text, and the drag is
    // over.
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 4, 0, 4}));
    EXPECT_FALSE(host.editor->DragInProgress());
    // The whole drop is one undo step, named for a copy; a single undo brings back the original
    // text.
    EXPECT_EQ(host.editor->Undo()->GetUndoMenuText(), QStringLiteral("Undo Drag (Copy)"));
    host.editor->_EditUndo_Action();
    EXPECT_EQ(host.editor->Text(), QStringLiteral("abc def"));

    MouseHost single(QStringLiteral("ab"), [](TestFieldEditor &e) { e.SetMultipleLine(false); });
    drop(single.editor, single.at(0, 1), QStringLiteral("x\ny"), Qt::CopyAction);
    // In a single-line field the dropped line break becomes a space: "x\ny" goes in as "x y".
    EXPECT_EQ(single.editor->Text(), QStringLiteral("ax yb"));

    MouseHost readOnly(QStringLiteral("ab"), [](TestFieldEditor &e) { e.SetReadOnly(true); });
    drop(readOnly.editor, readOnly.at(0, 1), QStringLiteral("x"), Qt::CopyAction);
    // A read-only field takes no dropped text.
    EXPECT_EQ(readOnly.editor->Text(), QStringLiteral("ab"));
}

TEST(FieldEditorDragTest, AnItemWithoutTextGoesToTheHost)
{
    MouseHost host(QStringLiteral("ab"));
    int dropped = 0;
    QObject::connect(host.editor, &FieldEditor::DropObject, host.editor, [&](const QMimeData *, int) { ++dropped; });
    // An item with no text raises DropObject once and leaves the text alone.
    drop(host.editor, host.at(0, 1), QString(), Qt::CopyAction);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(host.editor->Text(), QStringLiteral("ab"));
    drop(host.editor, host.at(0, 1), QStringLiteral("t"), Qt::CopyAction);
    // A text drop does not raise DropObject; the count stays at 1.
    EXPECT_EQ(dropped, 1);
}

TEST(FieldEditorDragTest, MovingTheSelectionWithinTheField)
{
    struct Case {
        const char *name;
        QString text;
        QList<int> selection;
        int dropLine, dropAt, nudge;
        QString result;
        bool recorded;
    };
    const QString text = QStringLiteral("one two four three");
    // Text offsets: "one " is 0..4, "two " is 4..8, "four " is 8..13. Moving "one " to 8 gives
    // "two one four three", and moving "four " to 4 gives "one four two three". Dropping "two " a
    // pixel before its own start leaves the text as it was, but still records a move; a drop
    // inside the moved text changes nothing and records nothing.
    const Case cases[] = {
        {"later", text, {0, 0, 0, 4}, 0, 8, 0, QStringLiteral("two one four three"), true},
        {"earlier", text, {0, 8, 0, 13}, 0, 4, 0, QStringLiteral("one four two three"), true},
        {"onto its own start", text, {0, 4, 0, 8}, 0, 4, -1, text, true},
        // Beside the end of the first selected line: a drop point inside the moved text.
        {"inside itself", QStringLiteral("one two\rfour three"), {0, 4, 1, 4}, 0, -1, 0,
         QStringLiteral("one two\rfour three"), false},
    };
    for (const Case &c : cases) {
        MouseHost host(c.text);
        host.editor->SetLineSelection(c.selection[0], c.selection[1], c.selection[2], c.selection[3]);
        host.editor->repaint();
        // Two pixels inside the first selected character, so the press falls on the selection.
        const QPoint on = host.at(c.selection[0], c.selection[1]) + QPoint(2, 0);
        const QPoint target = c.dropAt < 0 ? QPoint(250, 5) : host.at(c.dropLine, c.dropAt) + QPoint(c.nudge, 0);
        QTest::mouseMove(host.editor, on);
        // A press on the selection starts the field's own drag; the drop comes during it.
        QTest::mousePress(host.editor, Qt::LeftButton, Qt::NoModifier, on);
        // The item carries the selection's text, as the field's own drag would.
        drop(host.editor, target, host.editor->SelText(), Qt::MoveAction);
        // The release ends the press that started the field's drag.
        QTest::mouseRelease(host.editor, Qt::LeftButton, Qt::NoModifier, target);
        EXPECT_EQ(host.editor->Text(), c.result) << c.name;
        EXPECT_EQ(host.editor->Undo()->GetUndoMenuText(),
                  c.recorded ? QStringLiteral("Undo Drag (Move)") : UndoController::kCantUndo)
            << c.name;
        if (c.recorded) {
            host.editor->_EditUndo_Action();
            EXPECT_EQ(host.editor->Text(), c.text) << c.name;
        }
    }
}

} // namespace
