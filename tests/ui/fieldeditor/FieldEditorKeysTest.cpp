/*
 * Drives a FieldEditor through key presses and raw key events, then checks its lines, its
 * selection, its scroll position and how often the host heard of a change. Each test builds an
 * EditorHost, sets the editor up in the callback before the text goes in, and then sends keys with
 * QTest or QApplication::sendEvent. A selection is compared as four numbers: start line, start
 * character, end line, end character. Lines in the loaded text are split by \r. Raw QKeyEvents
 * with key code 0 carry only a character, so the field has to judge it by that character alone.
 */
#include "FieldEditorTestSupport.h"
#include "common/Globals.h"
#include "ui/fieldeditor/XScrollbar.h"

#include <gtest/gtest.h>

namespace {

void press(QWidget *w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = QString())
{
    QTest::keyClick(w, key, mods);
    Q_UNUSED(text);
}

// Multi-line is switched on before the text is loaded, because a single-line field keeps only the
// first line of what it is given.
EditorHost multiLine(const QString &text)
{
    return EditorHost([&](TestFieldEditor &e) {
        e.SetMultipleLine(true);
        e.SetText(text);
    });
}

TEST(FieldEditorKeysTest, TypingInsertsAtTheCaretAndTellsTheHostEachTime)
{
    EditorHost host;
    const int before = host.textChanged;
    // Three characters leave the caret collapsed at character 3 and raise the host's textChanged
    // count once per character, so it ends at before + 3.
    QTest::keyClicks(host.editor, QStringLiteral("abc"));
    EXPECT_EQ(host.editor->Text(), QStringLiteral("abc"));
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 3, 0, 3}));
    EXPECT_EQ(host.textChanged, before + 3);
}

TEST(FieldEditorKeysTest, TypingReplacesASelectionAcrossLines)
{
    EditorHost host = multiLine(QStringLiteral("one\rtwo\rthree"));
    host.editor->SetLineSelection(0, 1, 2, 2);
    QTest::keyClicks(host.editor, QStringLiteral("X"));
    EXPECT_EQ(host.editor->lines(), QStringList({"oXree"}));
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 2, 0, 2}));
}

TEST(FieldEditorKeysTest, ReturnSplitsTheLineWhereverItStands)
{
    struct Case {
        int line, offset;
        QStringList lines;
    };
    // Each case gives where the caret stands and the lines expected after Return. {1, 1} splits
    // "bb" into "b" and "b". {3, 2} stands at the end of the last line, so an empty line is added.
    // In every case the caret lands at the start of line c.line + 1.
    const Case cases[] = {
        {1, 1, {"aa", "b", "b", "cc", "dd"}},
        {2, 1, {"aa", "bb", "c", "c", "dd"}},
        {3, 2, {"aa", "bb", "cc", "dd", ""}},
    };
    for (const Case &c : cases) {
        EditorHost host = multiLine(QStringLiteral("aa\rbb\rcc\rdd"));
        host.editor->UTSelectionSet(c.line, c.offset, c.line, c.offset);
        press(host.editor, Qt::Key_Return);
        EXPECT_EQ(host.editor->lines(), c.lines) << c.line;
        EXPECT_EQ(host.editor->selection(), QList<int>({c.line + 1, 0, c.line + 1, 0})) << c.line;
    }
}

TEST(FieldEditorKeysTest, KeypadEnterActsAsReturn)
{
    EditorHost host = multiLine(QStringLiteral("abcd"));
    host.editor->UTSelectionSet(0, 2, 0, 2);
    // The keypad Enter key, with KeypadModifier set, splits "abcd" at character 2 into "ab" and
    // "cd", just as Return would.
    press(host.editor, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(host.editor->lines(), QStringList({"ab", "cd"}));
}

TEST(FieldEditorKeysTest, KeysTheFieldHasNoUseForGoToTheWindow)
{
    struct Case {
        const char *name;
        bool multiLine, readOnly, tabs;
        QString key;
        bool handled;
    };
    // handled is whether the field accepts the event; an event left unaccepted goes on to the
    // window. A letter in a read-only field is accepted but changes nothing.
    const Case cases[] = {
        {"Return in a single line", false, false, false, QStringLiteral("\r"), false},
        {"Return read-only", true, true, false, QStringLiteral("\r"), false},
        {"Tab not accepted", true, false, false, QStringLiteral("\t"), false},
        {"Tab accepted", true, false, true, QStringLiteral("\t"), true},
        {"Backspace read-only", true, true, false, QString(QChar(8)), false},
        {"Delete read-only", true, true, false, QString(QChar(127)), false},
        {"letter read-only is swallowed", true, true, false, QStringLiteral("x"), true},
        {"Escape", true, false, false, QString(QChar(27)), false},
        {"Help", true, false, false, QString(QChar(5)), false},
        {"control character", true, false, false, QString(QChar(2)), false},
        {"page key in a single line", false, false, false, QString(QChar(11)), false},
    };
    for (const Case &c : cases) {
        EditorHost host([&](TestFieldEditor &e) {
            e.SetMultipleLine(c.multiLine);
            e.SetReadOnly(c.readOnly);
            e.SetAcceptTabInput(c.tabs);
            e.SetText(QStringLiteral("ab"));
        });
        const QString before = host.editor->Text();
        // Key code 0 with only text, so the field must decide by the character alone.
        QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, c.key);
        QApplication::sendEvent(host.editor, &event);
        EXPECT_EQ(event.isAccepted(), c.handled) << c.name;
        // A case that is handled and not read-only, such as an accepted tab, may change the text,
        // so only the other cases require "ab" to be kept.
        if (!c.handled || c.readOnly) {
            EXPECT_EQ(host.editor->Text(), before) << c.name;
        }
    }
}

TEST(FieldEditorKeysTest, ControlCharactersAreNeverTyped)
{
    EditorHost host;
    // Every code here is below 32. None of them may reach the text, so the field stays empty.
    for (int code : {1, 2, 6, 7, 14, 26, 31}) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(code)));
        QApplication::sendEvent(host.editor, &key);
    }
    EXPECT_EQ(host.editor->Text(), QString());
}

TEST(FieldEditorKeysTest, ALetterWithTheCommandKeyHeldIsNeverTyped)
{
    // A menu shortcut that is disabled reaches the field. The key event says the command key was
    // held; the keyboard asked later may no longer say so, as when the window system delivers
    // the event after the key is up: the event is handed straight to the field, as then.
    EditorHost host;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_T, Qt::ControlModifier, QString(QChar(20)));
    // QWidget::event is protected and QObject::event is public, so the cast makes the call legal.
    // Virtual dispatch still reaches the field's own handler, and sendEvent and any
    // application-level filters are skipped.
    static_cast<QObject *>(host.editor)->event(&key);
    EXPECT_EQ(host.editor->Text(), QString());
    EXPECT_FALSE(key.isAccepted());
}

TEST(FieldEditorKeysTest, BackspaceAndDeleteJoinLinesAndStopAtTheEdges)
{
    EditorHost host = multiLine(QStringLiteral("ab\rcd\ref\rgh"));
    host.editor->UTSelectionSet(3, 0, 3, 0);
    press(host.editor, Qt::Key_Backspace);
    EXPECT_EQ(host.editor->lines(), QStringList({"ab", "cd", "efgh"}));
    EXPECT_EQ(host.editor->selection(), QList<int>({2, 2, 2, 2}));
    press(host.editor, Qt::Key_Delete);
    EXPECT_EQ(host.editor->lines(), QStringList({"ab", "cd", "efh"}));
    host.editor->UTSelectionSet(0, 2, 0, 2);
    press(host.editor, Qt::Key_Delete);
    EXPECT_EQ(host.editor->lines(), QStringList({"abcd", "efh"}));

    // At the edges nothing goes, and the host hears of no change: it would ask to save.
    const int changed = host.textChanged;
    // These are the very start of the text and the end of its last line, "efh", which has 3
    // characters.
    host.editor->UTSelectionSet(0, 0, 0, 0);
    press(host.editor, Qt::Key_Backspace);
    host.editor->UTSelectionSet(1, 3, 1, 3);
    press(host.editor, Qt::Key_Delete);
    EXPECT_EQ(host.editor->lines(), QStringList({"abcd", "efh"}));
    EXPECT_EQ(host.textChanged, changed);
}

TEST(FieldEditorKeysTest, KeyDownHandlerMayWidenTheSelectionBeforeTheDeletion)
{
    EditorHost host([](TestFieldEditor &e) { e.SetText(QStringLiteral("abcdef")); });
    // The KeyDown handler runs before the deletion and widens the selection to characters 1..4.
    // Backspace then removes "bcd" rather than only "d".
    QObject::connect(host.editor, &FieldEditor::KeyDown, host.editor, [&](const QString &) {
        host.editor->SetLineSelection(0, 1, 0, 4);
    });
    host.editor->UTSelectionSet(0, 4, 0, 4);
    press(host.editor, Qt::Key_Backspace);
    EXPECT_EQ(host.editor->Text(), QStringLiteral("aef"));
}

TEST(FieldEditorKeysTest, ArrowsMoveByCharactersAndCollapseASelection)
{
    EditorHost host = multiLine(QStringLiteral("0123456789ab\rabcd\rxy"));
    host.editor->UTSelectionSet(0, 10, 0, 10);
    press(host.editor, Qt::Key_Down);
    EXPECT_EQ(host.editor->selection(), QList<int>({1, 4, 1, 4}));
    press(host.editor, Qt::Key_Backspace);
    EXPECT_EQ(host.editor->Line(1), QStringLiteral("abc"));
    press(host.editor, Qt::Key_Right);
    EXPECT_EQ(host.editor->selection(), QList<int>({2, 0, 2, 0}));
    press(host.editor, Qt::Key_Left);
    EXPECT_EQ(host.editor->selection(), QList<int>({1, 3, 1, 3}));
    // Shift does not extend: every arrow acts by its character alone.
    press(host.editor, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(host.editor->selection(), QList<int>({1, 2, 1, 2}));

    // With a selection, Up collapses it to its start, (0, 2), and Right collapses it to its end,
    // (1, 1).
    host.editor->SetLineSelection(0, 2, 1, 1);
    press(host.editor, Qt::Key_Up);
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 2, 0, 2}));
    host.editor->SetLineSelection(0, 2, 1, 1);
    press(host.editor, Qt::Key_Right);
    EXPECT_EQ(host.editor->selection(), QList<int>({1, 1, 1, 1}));
    // At (0, 0), Up and Left have nowhere to go, so the caret stays where it is.
    host.editor->UTSelectionSet(0, 0, 0, 0);
    press(host.editor, Qt::Key_Up);
    press(host.editor, Qt::Key_Left);
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 0, 0, 0}));
}

TEST(FieldEditorKeysTest, ACharacterOutsideTheBasicPlaneIsNeverSplit)
{
    // U+1D11E takes two UTF-16 units, so in "a" + clef + "b" the clef sits at indices 1 and 2 and
    // "b" at 3. Right from 1 jumps to 3. Delete and Backspace each remove both units at once.
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    EditorHost host([&](TestFieldEditor &e) { e.SetText(QStringLiteral("a") + clef + QStringLiteral("b")); });
    host.editor->UTSelectionSet(0, 1, 0, 1);
    press(host.editor, Qt::Key_Right);
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 3, 0, 3}));
    press(host.editor, Qt::Key_Left);
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 1, 0, 1}));
    press(host.editor, Qt::Key_Delete);
    EXPECT_EQ(host.editor->Text(), QStringLiteral("ab"));
    host.editor->SetText(QStringLiteral("a") + clef);
    host.editor->UTSelectionSet(0, 3, 0, 3);
    press(host.editor, Qt::Key_Backspace);
    EXPECT_EQ(host.editor->Text(), QStringLiteral("a"));

    // A click on the right half of the character lands after it, never inside.
    host.editor->SetText(clef + clef);
    int line = 0, character = 0;
    // Two clefs fill units 0 to 3. Every x from 0 to 59 must map to a boundary between characters,
    // 0, 2 or 4, and never to an odd index.
    for (int x = 0; x < 60; ++x) {
        host.editor->UTGetSelectionPoint(x, 5, line, character);
        EXPECT_TRUE(character == 0 || character == 2 || character == 4) << x;
    }
}

TEST(FieldEditorKeysTest, ScrollKeysMoveTheViewAndNotTheCaret)
{
    QString text;
    // Each line ends with \r, so the text has 41 lines, the last one empty, which is enough to
    // enable the vertical scroll bar.
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("line %1\r").arg(i);
    EditorHost host = multiLine(text);
    XScrollbar *v = host.editor->VertScrollBar();
    ASSERT_TRUE(v->Enabled());
    // End scrolls to the maximum, PageUp goes back one page step, Home goes to 0 and PageDown goes
    // one step from 0. The caret stays at (0, 0), where the load left it.
    press(host.editor, Qt::Key_End);
    EXPECT_EQ(v->Value(), v->Maximum());
    press(host.editor, Qt::Key_PageUp);
    EXPECT_EQ(v->Value(), v->Maximum() - v->PageStep());
    press(host.editor, Qt::Key_Home);
    EXPECT_EQ(v->Value(), 0);
    press(host.editor, Qt::Key_PageDown);
    EXPECT_EQ(v->Value(), v->PageStep());
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 0, 0, 0}));
}

TEST(FieldEditorKeysTest, CommandCombinationsAreLeftToTheMenus)
{
    EditorHost host;
    // Control is held down around the Ctrl+V event. The field leaves the event unaccepted and
    // pastes nothing, so the menus can act on it.
    QTest::keyPress(host.editor, Qt::Key_Control);
    QKeyEvent event(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
    QApplication::sendEvent(host.editor, &event);
    QTest::keyRelease(host.editor, Qt::Key_Control);
    EXPECT_FALSE(event.isAccepted());
    EXPECT_EQ(host.editor->Text(), QString());
}

} // namespace
