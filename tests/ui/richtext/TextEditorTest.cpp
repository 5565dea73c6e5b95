/*
 * Tests the rich-text TextEditor through the RichTextHost harness. The tests cover undo and redo
 * for each kind of step, unrecorded changes that empty the undo stack, Append, alignment strings,
 * the round trip of style data, fonts from the preferences, drops, Home, menu enabling, the
 * clipboard, and Find and Replace, including the find window. WriteLetter builds the styled
 * two-paragraph letter that many tests start from. HostStep records toolbar style steps the way
 * the template window does, and InputMethod sends composition and commit events. The global
 * gStringHandler and gPreferences are swapped for local objects and put back afterwards.
 */
#include "ui/richtext/TextEditorTestSupport.h"

#include "MenuTestSupport.h"

#include "platform/DialogSeam.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "services/StyledText.h"
#include "ui/base/MenuItem.h"
#include "ui/fieldeditor/FindWindow.h"
#include "ui/undo/FindDetails.h"
#include "ui/undo/UndoController.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace {

using Host = RichTextHost<TextEditor>;

// An editor that keeps dropped text anywhere, as the letter editor does outside references.
class DropEditor : public TextEditor {
public:
    using TextEditor::TextEditor;
    // Accepts a drop at any offset, so the drag cases exercise insertion and not refusal.
    bool AllowDrop(int) override { return true; }
};
using DropHost = RichTextHost<DropEditor>;

// "Hello bold world" / "Second line": "bold" in bold, "world" in red serif of 14 points, the
// second paragraph centred.
template <typename H>
void WriteLetter(H &host)
{
    // Paragraphs are split by "\r". "bold" spans offsets 6..9, "world" spans 11..15, and the
    // second paragraph starts at 17.
    host.editor->Initialise(QStringLiteral("Hello bold world\rSecond line"));
    host.Style(6, 4, [](QTextCharFormat &f) { f.setFontWeight(QFont::Bold); });
    host.Style(11, 5, [](QTextCharFormat &f) {
        f.setFontFamilies(QStringList{QStringLiteral("DejaVu Serif")});
        f.setFontPointSize(14);
        f.setForeground(QColor(200, 0, 0));
    });
    host.editor->SetAlignments(QStringLiteral("17,2"));
    // The letter's setup is not itself an undo step, so one Undo later returns to an empty stack.
    host.editor->ResetUndo();
}

// A style step of the template window's toolbar: recorded after a toggle, before a colour or
// an alignment, as the window does it.
void HostStep(DropHost &host, const QString &action, int start, int length, const QString &previous,
              const std::function<void()> &change)
{
    // The selection is made first, so SelText gives the text the recorded step covers.
    host.editor->Select(start, length);
    const bool after = action == QLatin1String("Bold") || action == QLatin1String("Italic")
        || action == QLatin1String("Underline");
    if (after)
        change();
    // Alignment records an empty string and not the selection. previous carries the value the step
    // replaces: the old red colour, or alignment "0".
    host.editor->GetUndoController()->RecordAction(host.editor, action, 0, start,
                                                   action == QLatin1String("Alignment") ? QString("") : host.editor->SelText(),
                                                   0, 0, previous);
    if (!after)
        change();
}

// What an input method sends: a composition shown at the caret, or text committed in place of
// `length` characters from `from` (relative to the caret).
void InputMethod(DropHost &host, const QString &preedit, const QString &commit = QString(), int from = 0, int length = 0)
{
    // The event has no attributes. A commit string is set only when there is text to commit or
    // characters to replace, so a pure composition carries just the preedit.
    QInputMethodEvent event(preedit, {});
    // from counts relative to the caret, so from -1 with length 1 replaces the character before
    // it.
    if (!commit.isEmpty() || length > 0)
        event.setCommitString(commit, from, length);
    QCoreApplication::sendEvent(host.editor, &event);
}

TEST(TextEditorUndoTest, EveryKindOfStepIsUndoneToTheLetterAndCanBeDoneAgain)
{
    struct Case {
        const char *action;
        std::function<void(DropHost &)> edit;
        QString textAfter;
    };
    // Traces on "Hello bold world". Select(6,4) is "bold", and three Backspaces from 10 remove
    // "old". Select(6,10) is "bold world", three Deletes from 6 remove "bol", and Cut of (6,5)
    // takes "bold ". Clear of (4,8) removes "o bold w", leaving "Hellorld". The dead key replaces
    // 'o' at offset 4, and the emoji lands before the "\r" at 16. The Move drop puts "bold" at 0,
    // and the Copy drop puts "new " at 17, the start of the second paragraph.
    const Case cases[] = {
        {"Typing", [](DropHost &h) { h.editor->Select(6, 4); h.Keys(QStringLiteral("X")); },
         QStringLiteral("Hello X world\rSecond line")},
        {"Typing", [](DropHost &h) { h.editor->Select(5, 0); h.Keys(QStringLiteral("abc")); },
         QStringLiteral("Helloabc bold world\rSecond line")},
        // Input methods: compose over a selection, a composition then its text, a dead key
        // that replaces the letter before the caret, an emoji.
        {"Typing", [](DropHost &h) { h.editor->Select(6, 4); InputMethod(h, QString(), QStringLiteral("\u00E9")); },
         QStringLiteral("Hello \u00E9 world\rSecond line")},
        {"Typing", [](DropHost &h) {
             h.editor->Select(6, 4);
             InputMethod(h, QStringLiteral("\u3131"));
             InputMethod(h, QStringLiteral("\uAC00"));
             InputMethod(h, QString(), QStringLiteral("\uAC01"));
         },
         QStringLiteral("Hello \uAC01 world\rSecond line")},
        {"Typing", [](DropHost &h) { h.editor->Select(5, 0); InputMethod(h, QString(), QStringLiteral("\u00F6"), -1, 1); },
         QStringLiteral("Hell\u00F6 bold world\rSecond line")},
        {"Typing", [](DropHost &h) { h.editor->Select(16, 0); InputMethod(h, QString(), QStringLiteral("\U0001F600")); },
         QStringLiteral("Hello bold world\U0001F600\rSecond line")},
        {"Backspace", [](DropHost &h) { h.editor->Select(10, 0); for (int i = 0; i < 3; ++i) h.Key(Qt::Key_Backspace); },
         QStringLiteral("Hello b world\rSecond line")},
        {"Backspace", [](DropHost &h) { h.editor->Select(6, 10); h.Key(Qt::Key_Backspace); },
         QStringLiteral("Hello \rSecond line")},
        {"Delete", [](DropHost &h) { h.editor->Select(6, 0); for (int i = 0; i < 3; ++i) h.Key(Qt::Key_Delete); },
         QStringLiteral("Hello d world\rSecond line")},
        {"Cut", [](DropHost &h) { h.editor->Select(6, 5); h.Key(Qt::Key_X, Qt::ControlModifier); },
         QStringLiteral("Hello world\rSecond line")},
        {"Clear", [](DropHost &h) { h.editor->Select(4, 8); h.editor->_EditClear_Action(); },
         QStringLiteral("Hellorld\rSecond line")},
        {"Paste", [](DropHost &h) { QGuiApplication::clipboard()->setText(QStringLiteral("pasted")); h.editor->Select(11, 5); h.Key(Qt::Key_V, Qt::ControlModifier); },
         QStringLiteral("Hello bold pasted\rSecond line")},
        {"Drag (Move)", [](DropHost &h) {
             h.editor->Select(6, 4);
             QMimeData item;
             item.setText(QStringLiteral("bold"));
             h.Drop(item, 0, Qt::MoveAction);
         },
         QStringLiteral("boldHello  world\rSecond line")},
        {"Drag (Copy)", [](DropHost &h) {
             h.editor->Select(2, 0);
             QMimeData item;
             item.setText(QStringLiteral("new "));
             h.Drop(item, 17);
         },
         QStringLiteral("Hello bold world\rnew Second line")},
        {"Font", [](DropHost &h) { h.editor->Select(0, 10); h.editor->SetTextFont(QStringLiteral("DejaVu Serif")); },
         QStringLiteral("Hello bold world\rSecond line")},
        {"FontSize", [](DropHost &h) { h.editor->Select(2, 8); h.editor->SetTextSize(24); },
         QStringLiteral("Hello bold world\rSecond line")},
        {"Bold", [](DropHost &h) {
             HostStep(h, QStringLiteral("Bold"), 0, 5, QString(""), [&] { h.Style(0, 5, [](QTextCharFormat &f) { f.setFontWeight(QFont::Bold); }); });
         },
         QStringLiteral("Hello bold world\rSecond line")},
        {"Italic", [](DropHost &h) {
             HostStep(h, QStringLiteral("Italic"), 6, 4, QString(""), [&] { h.Style(6, 4, [](QTextCharFormat &f) { f.setFontItalic(true); }); });
         },
         QStringLiteral("Hello bold world\rSecond line")},
        {"Underline", [](DropHost &h) {
             HostStep(h, QStringLiteral("Underline"), 17, 6, QString(""), [&] { h.Style(17, 6, [](QTextCharFormat &f) { f.setFontUnderline(true); }); });
         },
         QStringLiteral("Hello bold world\rSecond line")},
        {"Colour", [](DropHost &h) {
             HostStep(h, QStringLiteral("Colour"), 11, 5, QColor(200, 0, 0).name(), [&] { h.Style(11, 5, [](QTextCharFormat &f) { f.setForeground(QColor(0, 0, 255)); }); });
         },
         QStringLiteral("Hello bold world\rSecond line")},
        {"Alignment", [](DropHost &h) {
             HostStep(h, QStringLiteral("Alignment"), 3, 0, QStringLiteral("0"), [&] { StyledText::SetParagraphAlignment(*h.editor->document(), 0, 3); });
         },
         QStringLiteral("Hello bold world\rSecond line")},
    };
    for (const Case &c : cases) {
        DropHost host;
        WriteLetter(host);
        const LetterState before = host.State();
        c.edit(host);
        const LetterState after = host.State();
        EXPECT_EQ(after.Text, c.textAfter) << c.action;
        // Style-only steps leave the text unchanged, so this check proves that they still changed
        // the state.
        EXPECT_NE(after, before) << c.action;
        EXPECT_EQ(host.editor->GetUndoController()->GetUndoMenuText(), QStringLiteral("Undo ") + c.action);
        host.Undo();
        // Undo has to restore the styles and alignment too, not only the text.
        EXPECT_EQ(host.State(), before) << c.action;
        EXPECT_EQ(host.editor->GetUndoController()->GetUndoMenuText(), UndoController::kCantUndo) << c.action;
        // Replaying the same edit must reproduce the exact state, which shows that undo left no
        // stray formatting behind.
        c.edit(host);
        EXPECT_EQ(host.State(), after) << c.action << " again";
    }
}

TEST(TextEditorUndoTest, ReturnStartsANewStepAndKeysThatInsertNothingRecordNothing)
{
    Host host(QStringLiteral(""));
    host.Keys(QStringLiteral("ab"));
    // Return closes the typing step, so "ab" and "cd" undo separately, with two Undos.
    host.Key(Qt::Key_Return);
    host.Keys(QStringLiteral("cd"));
    // Escape, F5 and Left insert nothing, so "Typing" stays on top and no empty step is added.
    host.Key(Qt::Key_Escape);
    host.Key(Qt::Key_F5);
    host.Key(Qt::Key_Left);
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("ab\rcd"));
    EXPECT_EQ(host.editor->GetUndoController()->GetUndoMenuText(), QStringLiteral("Undo Typing"));
    host.Undo();
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("ab"));
    host.Undo();
    EXPECT_EQ(host.editor->GetText(), QString());
    EXPECT_EQ(host.editor->GetUndoController()->GetUndoMenuText(), UndoController::kCantUndo);
}

TEST(TextEditorUndoTest, ChangesWithoutAStepEmptyTheStackSoNoStepReplaysAtAStaleOffset)
{
    struct Case {
        const char *name;
        std::function<void(TextEditor &)> change;
    };
    const Case cases[] = {
        {"Append", [](TextEditor &e) { e.Append(QStringLiteral("tail"), 70, 7, true, false, true, 12, Qt::blue); }},
        {"SetAlignments", [](TextEditor &e) { e.SetAlignments(QStringLiteral("0,3")); }},
        {"DefaultFontAndSize", [](TextEditor &e) { e.DefaultFontAndSize(QStringLiteral("DejaVu Serif"), 20); }},
    };
    for (const Case &c : cases) {
        Host host(QStringLiteral("abc"));
        host.editor->Select(3, 0);
        host.Keys(QStringLiteral("de"));
        c.change(*host.editor);
        EXPECT_EQ(host.editor->GetUndoController()->GetUndoMenuText(), UndoController::kCantUndo) << c.name;
    }
}

TEST(TextEditorTest, AppendCapsIndentAndLineEndsAndStylesWhatItAdds)
{
    Host host(QStringLiteral("x"));
    host.editor->Append(QStringLiteral("tail"), 70, 7, true, true, false, 18, QColor(0, 128, 0));
    // The appended text starts at column 63, which is 70 minus 7. "x" takes one column, so 62
    // spaces are added before "tail", and kReturns follows it.
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("x") + QString(62, QLatin1Char(' ')) + QStringLiteral("tail")
                                          + kReturns);
    const auto runs = StyledText::StyleRuns(*host.editor->document());
    // runs[0] is the original "x" and runs[1] is the appended text, which carries the requested
    // style.
    ASSERT_GE(runs.size(), 2);
    EXPECT_TRUE(runs[1].Run.Bold);
    EXPECT_TRUE(runs[1].Run.Underline);
    EXPECT_FALSE(runs[1].Run.Italic);
    EXPECT_EQ(runs[1].Run.Size, 18.0f);
    EXPECT_EQ(runs[1].Run.TextColor, QColor(0, 128, 0));
}

TEST(TextEditorTest, AlignmentStringsAreReadAndAppliedByParagraphStart)
{
    Host host(QStringLiteral("abcdefgh\rijk\rlmn"));
    // The paragraphs of "abcdefgh\rijk\rlmn" start at 0, 9 and 13. Each "start,alignment" pair is
    // joined to the next by ';'.
    EXPECT_EQ(host.editor->GetAlignments(), QStringLiteral("0,0;9,0;13,0"));
    host.editor->SetAlignments(QStringLiteral("0,3;9,2"));
    // Paragraphs missing from the string keep their alignment: 13 stays 0.
    EXPECT_EQ(host.editor->GetAlignments(), QStringLiteral("0,3;9,2;13,0"));
    // The caret ends, collapsed, at the start of the last paragraph named.
    EXPECT_EQ(host.editor->SelStart(), 9);
    EXPECT_EQ(host.editor->SelLength(), 0);
    // Alignment value 3 shows up as right alignment in the block format.
    EXPECT_EQ(host.editor->document()->findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);

    // What was read goes back unchanged; a part that is no number counts as 0.
    Host copy(QStringLiteral("abcdefgh\rijk\rlmn"));
    copy.editor->SetAlignments(host.editor->GetAlignments());
    EXPECT_EQ(copy.editor->GetAlignments(), host.editor->GetAlignments());
    copy.editor->SetAlignments(QStringLiteral("x,1;13,y"));
    // "x" reads as 0, so paragraph 0 gets alignment 1, and "y" gives paragraph 13 alignment 0.
    // Paragraph 9 is not named and keeps the 2 copied from host.
    EXPECT_EQ(copy.editor->GetAlignments(), QStringLiteral("0,1;9,2;13,0"));
}

TEST(TextEditorTest, StyleDataComesBackByteForByteWithTheText)
{
    Host host;
    WriteLetter(host);
    host.Style(17, 6, [](QTextCharFormat &f) { f.setFontItalic(true); f.setFontUnderline(true); });
    const QByteArray styles = host.editor->GetStyleData();
    // Style data begins with a fixed four-byte header, which the bad-input cases below alter.
    ASSERT_TRUE(styles.startsWith("TSD\x01"));

    Host loaded(QStringLiteral(""));
    // Typing first gives the editor an undo step that loading must discard.
    loaded.Keys(QStringLiteral("typed first"));
    loaded.editor->SetStyledText(host.editor->GetText(), styles);
    EXPECT_EQ(loaded.editor->GetText(), host.editor->GetText());
    EXPECT_EQ(loaded.editor->GetStyleData(), styles);
    // A letter loaded so cannot be undone.
    EXPECT_EQ(loaded.editor->GetUndoController()->GetUndoMenuText(), UndoController::kCantUndo);

    StringHandler strings;
    // A local StringHandler stands in as the global only while the HTML is compared, and the
    // previous pointer is restored.
    StringHandler *saved = std::exchange(gStringHandler, &strings);
    loaded.editor->SetAlignments(host.editor->GetAlignments());
    EXPECT_EQ(loaded.editor->GetHTML(), host.editor->GetHTML());
    gStringHandler = saved;

    // Bytes of another version, cut short or for a longer text leave the text unstyled.
    for (const QByteArray &bad : {QByteArray("TSD\x02") + styles.mid(4), styles.left(styles.size() - 3),
                                  QByteArray("garbage")}) {
        Host plain(QStringLiteral(""));
        // Each bad blob has its header changed, its last 3 bytes cut off, or is not style data at
        // all. The text is still set.
        plain.editor->SetStyledText(QStringLiteral("Hello"), bad);
        EXPECT_EQ(plain.editor->GetText(), QStringLiteral("Hello"));
    }
}

TEST(TextEditorTest, OpensWithTheLetterFontAndSizeOfThePreferences)
{
    Preferences preferences;
    preferences.SetPreference(QStringLiteral("EmailFontName"), QStringLiteral("DejaVu Serif"));
    preferences.SetPreference(QStringLiteral("EmailFontSize"), QStringLiteral("15"));
    // The preferences are installed only while Host is built, which shows the font and size are
    // read at construction.
    Preferences *saved = std::exchange(gPreferences, &preferences);
    Host host;
    gPreferences = saved;
    host.Keys(QStringLiteral("Hi"));
    const auto runs = StyledText::StyleRuns(*host.editor->document());
    // Text typed into the new editor forms a single run in the preferred font and size.
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].Run.Font, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(runs[0].Run.Size, 15.0f);
    EXPECT_EQ(host.editor->GetUndoController()->GetUndoMenuText(), QStringLiteral("Undo Typing"));
}

TEST(TextEditorTest, DefaultFontAndSizeRestylesOnlyWhenTheyDiffer)
{
    Host host(QStringLiteral("abc"));
    host.editor->DefaultFontAndSize(QStringLiteral("DejaVu Sans"), 13);
    host.Style(0, 1, [](QTextCharFormat &f) { f.setFontPointSize(30); });
    const LetterState styled = host.State();
    // The same family in different letter case with the same size counts as no difference, so the
    // 30-point run survives.
    host.editor->DefaultFontAndSize(QStringLiteral("dejavu sans"), 13);
    EXPECT_EQ(host.State(), styled);

    // A real difference restyles every run, the 30-point one included, and leaves the caret
    // collapsed at 0.
    host.editor->DefaultFontAndSize(QStringLiteral("DejaVu Serif"), 20);
    for (const PlacedStyleRun &run : StyledText::StyleRuns(*host.editor->document())) {
        EXPECT_EQ(run.Run.Font, QStringLiteral("DejaVu Serif"));
        EXPECT_EQ(run.Run.Size, 20.0f);
    }
    EXPECT_EQ(host.editor->SelStart(), 0);
    EXPECT_EQ(host.editor->SelLength(), 0);
}

TEST(TextEditorTest, APlainEditorKeepsNoDroppedTextAndPutsARefusedMoveBack)
{
    Host host(QStringLiteral("one two three"));
    QMimeData from;
    from.setText(QStringLiteral("zz"));
    // Without the AllowDrop override, dropped text from outside is not kept.
    host.Drop(from, 4);
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("one two three"));

    host.editor->Select(4, 3);
    QMimeData own;
    own.setText(QStringLiteral("two"));
    // A move of the editor's own selection that is refused leaves the text in place and records no
    // step.
    host.Drop(own, 0, Qt::MoveAction);
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("one two three"));
    EXPECT_EQ(host.editor->GetUndoController()->GetUndoMenuText(), UndoController::kCantUndo);
}

TEST(TextEditorTest, HomePutsTheCaretAtTheStartAlsoWhenReadOnly)
{
    for (bool readOnly : {false, true}) {
        Host host(QStringLiteral("first\rsecond"));
        host.editor->setReadOnly(readOnly);
        // Offset 9 is in the second paragraph, but Home still goes to offset 0 and clears the
        // selection.
        host.editor->Select(9, 2);
        host.Key(Qt::Key_Home);
        EXPECT_EQ(host.editor->SelStart(), 0) << readOnly;
        EXPECT_EQ(host.editor->SelLength(), 0) << readOnly;
    }
}

// Which items the editor enables; the Find submenu starts enabled to show it is turned off.
QStringList EnabledItems(TextEditor &editor)
{
    return EnabledEditItems([&] {
        EditFind()->SetEnabled(true);
        editor.Event_EnableMenuItems();
    });
}

TEST(TextEditorMenuTest, ItemsFollowTextSelectionReadOnlyFindSettingsAndTheUndoStack)
{
    MenuBarScope scope;
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    struct Case {
        const char *name;
        QString text;
        bool select, readOnly;
        QString target, replacement;
        QStringList enabled;
    };
    // With no text, only Paste is enabled. With text but no selection, there is no Copy, and an
    // empty target leaves Find Next off. Here the target "ABC" counts as matching the selected
    // "abc", which turns on the replace items. Read-only drops Cut, Paste, Clear and the replace
    // items.
    const Case cases[] = {
        {"empty", QString(""), false, false, "x", "y", {"EditPaste"}},
        {"text", "abc", false, false, "", "", {"EditPaste", "EditSelectAll", "EditFind", "FindFind", "FilePageSetup", "FilePrint"}},
        {"read-only selection", "abc", true, true, "ABC", "y",
         {"EditCopy", "EditSelectAll", "EditFind", "FindFind", "FindNext", "FilePageSetup", "FilePrint"}},
        {"selection equals target", "abc", true, false, "ABC", "y",
         {"EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll", "EditFind", "FindFind", "FindNext",
          "FindReplaceFind", "FindReplaceAll", "FilePageSetup", "FilePrint"}},
    };
    for (const Case &c : cases) {
        Host host(c.text);
        host.editor->setReadOnly(c.readOnly);
        if (c.select)
            host.editor->Select(0, int(c.text.size()));
        host.editor->GetFindDetails()->SetTargetText(c.target);
        host.editor->GetFindDetails()->SetReplaceText(c.replacement);
        EXPECT_EQ(EnabledItems(*host.editor), c.enabled) << c.name;
        // Nothing has been typed, so the Undo item shows the no-undo text.
        EXPECT_EQ(EditUndo()->Text(), UndoController::kCantUndo) << c.name;
    }

    Host host(QStringLiteral("abc"));
    host.Keys(QStringLiteral("x"));
    EXPECT_TRUE(EnabledItems(*host.editor).contains(QStringLiteral("EditUndo")));
    EXPECT_EQ(EditUndo()->Text(), QStringLiteral("Undo Typing"));
}

// Copy and Cut chosen from the menu, as well as typed, put the selected lines on the clipboard
// with the line end another program reads; Paste takes them back as the letter's own lines.
TEST(TextEditorMenuTest, CopyAndCutFromTheMenuOrTheKeysGiveOtherProgramsLinesThatPasteBack)
{
    MenuBarScope scope;
    const QString letter = QStringLiteral("Dear Sir\rThank you");
    const struct {
        const char *command;
        bool byKey;
        bool removes;
    } cases[] = {{"EditCopy", false, false}, {"EditCopy", true, false}, {"EditCut", false, true}, {"EditCut", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.byKey ? " by key" : " from the menu"));
        Host host(letter);
        // The clipboard is cleared so that a leftover value cannot make the check pass.
        QGuiApplication::clipboard()->clear();
        // The nine characters at 5 are "Sir\rThank". On the clipboard the "\r" becomes "\n", and
        // Paste turns it back.
        host.editor->Select(5, 9);
        if (c.byKey)
            host.Key(QLatin1String(c.command) == QLatin1String("EditCut") ? Qt::Key_X : Qt::Key_C, Qt::ControlModifier);
        else
            EXPECT_TRUE(Menu::Instance()->Dispatch(QLatin1String(c.command)));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Sir\nThank"));
        EXPECT_EQ(host.editor->GetText(), c.removes ? QStringLiteral("Dear  you") : letter);
        // After Cut the caret is placed where the text was. After Copy the same text is selected
        // again, so Paste replaces it with itself.
        host.editor->Select(5, c.removes ? 0 : 9);
        EXPECT_TRUE(Menu::Instance()->Dispatch(QStringLiteral("EditPaste")));
        EXPECT_EQ(host.editor->GetText(), letter);
    }
}

void SetFind(Host &host, const QString &target, bool wholeWords, bool ignoreCase, bool wrap)
{
    FindDetails *find = host.editor->GetFindDetails();
    find->SetTargetText(target);
    find->SetWholeWords(wholeWords);
    find->SetIgnoreCase(ignoreCase);
    find->SetWrapSearch(wrap);
}

TEST(TextEditorFindTest, FindNextWalksTheMatchesByCaseWholeWordsAndWrap)
{
    struct Case {
        const char *name;
        QString text, target;
        bool wholeWords, ignoreCase, wrap;
        QList<int> starts; // the selection start after each Find Next; -1 keeps the last
    };
    // "one" occurs at 0, 8 and 12. With wrap, the fourth step returns to 0; without wrap, it stays
    // at 12. Matching by case finds "cat" only at 4 and 12. In the whole-words text, "concat" and
    // "cats" are skipped, leaving 7, 13 and 18. In "aaaa", the next search starts one character
    // after the previous match's start, so overlapping matches at 0, 1 and 2 are found.
    const Case cases[] = {
        {"wrap", "one two one one", "one", false, true, true, {0, 8, 12, 0}},
        {"no wrap", "one two one one", "one", false, true, false, {0, 8, 12, 12}},
        {"case", "Cat cat CAT cat", "cat", false, false, false, {4, 12, 12}},
        {"case at the end", "xCAT cat", "cat", false, false, true, {5, 5}},
        {"whole words", "concat cat. (cat) cat\rcats", "cat", true, true, false, {7, 13, 18, 18}},
        {"overlapping", "aaaa", "aa", false, true, false, {0, 1, 2, 2}},
    };
    for (const Case &c : cases) {
        Host host(c.text);
        SetFind(host, c.target, c.wholeWords, c.ignoreCase, c.wrap);
        host.editor->Select(0, 0);
        for (int i = 0; i < c.starts.size(); ++i) {
            host.editor->_FindNext_Action();
            EXPECT_EQ(host.editor->SelStart(), c.starts[i]) << c.name << " step " << i;
            // Each step that finds a match, or keeps the last one, leaves exactly the target
            // selected.
            EXPECT_EQ(host.editor->SelLength(), int(c.target.size())) << c.name << " step " << i;
        }
    }
}

TEST(TextEditorFindTest, LocateBeforeTheCaretWithoutWrapKeepsTheSelection)
{
    Host host(QStringLiteral("alpha beta gamma"));
    SetFind(host, QString(), false, true, false);
    host.editor->Select(11, 2);
    // "alpha" occurs only before the caret, and wrap is off, so the match is not reached. Locate
    // still stores the target.
    host.editor->Locate(QStringLiteral("alpha"));
    EXPECT_EQ(host.editor->GetFindDetails()->GetTargetText(), QStringLiteral("alpha"));
    EXPECT_EQ(host.editor->SelStart(), 11);
    EXPECT_EQ(host.editor->SelLength(), 2);
}

TEST(TextEditorFindTest, ReplaceAllReplacesEachMatchOnceAndIsOneUndoStep)
{
    Host host;
    SetFind(host, QStringLiteral("a"), false, true, true);
    WriteLetter(host);
    host.editor->Select(0, 0);
    // The letter becomes "A Hello bold world\rSecond line", and ignoring case, the only "a" is
    // that first 'A'.
    host.Keys(QStringLiteral("A "));
    const LetterState typed = host.State();
    host.editor->GetFindDetails()->SetReplaceText(QStringLiteral("aa"));
    host.editor->Select(5, 0);
    // The caret is at 5, past the match, but wrap finds it. The new "aa" is not searched again, so
    // it is not doubled.
    host.editor->_FindReplaceAll_Action();
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("aa Hello bold world\rSecond line"));
    EXPECT_TRUE(host.editor->GetFindDetails()->GetWrapSearch());
    EXPECT_EQ(host.editor->GetUndoController()->GetUndoMenuText(), QStringLiteral("Undo Replace All"));
    host.Undo();
    EXPECT_EQ(host.State(), typed);
    // The typing before it still undoes at its own place.
    host.Undo();
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("Hello bold world\rSecond line"));

    host.editor->GetFindDetails()->SetTargetText(QStringLiteral("zz"));
    host.editor->Select(5, 3);
    // With no match, the caret collapses to 0 and no step is recorded.
    host.editor->ReplaceAllText();
    EXPECT_EQ(host.editor->SelStart(), 0);
    EXPECT_EQ(host.editor->GetUndoController()->GetUndoMenuText(), UndoController::kCantUndo);
}

TEST(TextEditorFindTest, ReplaceFindReplacesTheSelectionThenFindsTheNext)
{
    Host host(QStringLiteral("red and red"));
    SetFind(host, QStringLiteral("red"), true, true, false);
    host.editor->GetFindDetails()->SetReplaceText(QStringLiteral("blue"));
    // FindText selects the first "red" at 0, which ReplaceFind then replaces.
    host.editor->FindText();
    host.editor->_FindReplaceFind_Action();
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("blue and red"));
    // After "blue" the text is one character longer, so the second "red" is at 9.
    EXPECT_EQ(host.editor->SelStart(), 9);
    EXPECT_EQ(host.editor->GetUndoController()->GetUndoMenuText(), QStringLiteral("Undo Replace"));
    host.Undo();
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("red and red"));
}

TEST(TextEditorFindTest, TheFindCommandOpensTheFindWindowWhoseButtonsActOnTheEditor)
{
    Host host(QStringLiteral("cat and Cat"));
    SetFind(host, QStringLiteral("cat"), true, true, false);
    host.editor->GetFindDetails()->SetReplaceText(QStringLiteral("dog"));
    bool shown = false;
    // The answerer stands in for the modal find window, clicks its Replace All button, and closes
    // it by returning 0.
    DialogSeam::SetAnswerer([&](QDialog *dialog) {
        auto *window = qobject_cast<FindWindow *>(dialog);
        EXPECT_NE(window, nullptr);
        if (!window)
            return 0;
        shown = true;
        for (QPushButton *button : window->findChildren<QPushButton *>())
            if (button->text() == QLatin1String("Replace All"))
                QTest::mouseClick(button, Qt::LeftButton);
        return 0;
    });
    host.editor->_FindFind_Action();
    // Answerers are cleared so that later dialogs are not intercepted.
    DialogSeam::ClearAnswerers();
    EXPECT_TRUE(shown);
    // Whole words with case ignored match both "cat" and "Cat".
    EXPECT_EQ(host.editor->GetText(), QStringLiteral("dog and dog"));
    EXPECT_EQ(host.editor->GetUndoController()->GetUndoMenuText(), QStringLiteral("Undo Replace All"));
}

} // namespace
