/*
 * Tests editing in the field editor. It covers how typed keys, backspaces and deletes are grouped
 * into undo records, and how pasting splices lines and where the selection lands. It also covers
 * clipboard commands in plain, read-only and password fields, InsertText's escaped returns, and
 * undoing a font size. Each EditorHost runs a setup lambda on its TestFieldEditor. Lines in the
 * field's text are separated by "\r". Selections read as {start line, start column, end line, end
 * column}, so {0, 5, 0, 5} is a caret after the fifth character of the first line. undo() calls
 * the Edit menu's undo action.
 */
#include "FieldEditorTestSupport.h"
#include "common/Globals.h"
#include "ui/undo/UndoController.h"

#include <QClipboard>
#include <gtest/gtest.h>

namespace {

// Defaults to a multi-line field; pass false for a single-line one.
EditorHost withText(const QString &text, bool multiLine = true)
{
    return EditorHost([&](TestFieldEditor &e) {
        e.SetMultipleLine(multiLine);
        e.SetText(text);
    });
}

void undo(EditorHost &host)
{
    host.editor->_EditUndo_Action();
}

// Traced: with the caret at the end of "01234", "abc", Return and "d" make three records. They are
// undone in reverse: the d, then the Return, then abc all at once, which puts the caret back at
// column 5 and leaves nothing to undo.
TEST(FieldEditorUndoTest, TypingReturnAndTypingGiveTheRecordsOfTheWorkedExample)
{
    EditorHost host = withText(QStringLiteral("01234"));
    host.editor->UTSelectionSet(0, 5, 0, 5);
    QTest::keyClicks(host.editor, QStringLiteral("abc"));
    QTest::keyClick(host.editor, Qt::Key_Return);
    QTest::keyClicks(host.editor, QStringLiteral("d"));
    EXPECT_EQ(host.editor->lines(), QStringList({"01234abc", "d"}));
    EXPECT_EQ(host.editor->Undo()->GetUndoMenuText(), QStringLiteral("Undo Typing"));
    undo(host); // the d, a record of its own on the next line
    EXPECT_EQ(host.editor->lines(), QStringList({"01234abc", ""}));
    undo(host); // the Return
    EXPECT_EQ(host.editor->lines(), QStringList({"01234abc"}));
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 8, 0, 8}));
    undo(host); // abc as one
    EXPECT_EQ(host.editor->lines(), QStringList({"01234"}));
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 5, 0, 5}));
    EXPECT_EQ(host.editor->Undo()->GetUndoMenuText(), UndoController::kCantUndo);
}

// Three backspaces from the end of "abcdef" make one record. Undoing it restores the text but
// leaves the caret at column 3, where the backspaces ended. Two Deletes at column 2 remove "cd",
// also as one record.
TEST(FieldEditorUndoTest, BackspacesAndDeletesJoinIntoOneRecord)
{
    EditorHost host = withText(QStringLiteral("abcdef"));
    host.editor->UTSelectionSet(0, 6, 0, 6);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(host.editor, Qt::Key_Backspace);
    EXPECT_EQ(host.editor->Text(), QStringLiteral("abc"));
    undo(host);
    EXPECT_EQ(host.editor->Text(), QStringLiteral("abcdef"));
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 3, 0, 3}));
    EXPECT_EQ(host.editor->Undo()->GetUndoMenuText(), UndoController::kCantUndo);

    host.editor->UTSelectionSet(0, 2, 0, 2);
    QTest::keyClick(host.editor, Qt::Key_Delete);
    QTest::keyClick(host.editor, Qt::Key_Delete);
    EXPECT_EQ(host.editor->Text(), QStringLiteral("abef"));
    undo(host);
    EXPECT_EQ(host.editor->Text(), QStringLiteral("abcdef"));
    EXPECT_EQ(host.editor->Undo()->GetUndoMenuText(), UndoController::kCantUndo);
}

// Traced: typing "abc" and two backspaces leave "a" with the caret at column 1. The first undo
// restores "abc" and keeps the caret at column 1; the second removes the typing.
TEST(FieldEditorUndoTest, TypingThenBackspaceAreTwoRecords)
{
    EditorHost host = withText(QString());
    QTest::keyClicks(host.editor, QStringLiteral("abc"));
    QTest::keyClick(host.editor, Qt::Key_Backspace);
    QTest::keyClick(host.editor, Qt::Key_Backspace);
    EXPECT_EQ(host.editor->Undo()->GetUndoMenuText(), QStringLiteral("Undo Backspace"));
    undo(host);
    EXPECT_EQ(host.editor->Text(), QStringLiteral("abc"));
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 1, 0, 1}));
    undo(host);
    EXPECT_EQ(host.editor->lines(), QStringList({""}));
}

TEST(FieldEditorUndoTest, BackspaceJoinIsUndoneBySplittingAgain)
{
    EditorHost host = withText(QStringLiteral("ab\rcd\ref\rgh"));
    // The caret sits at the start of "gh", so the backspace removes the line end before it.
    host.editor->UTSelectionSet(3, 0, 3, 0);
    QTest::keyClick(host.editor, Qt::Key_Backspace);
    EXPECT_EQ(host.editor->lines(), QStringList({"ab", "cd", "efgh"}));
    undo(host);
    EXPECT_EQ(host.editor->lines(), QStringList({"ab", "cd", "ef", "gh"}));
}

TEST(FieldEditorEditTest, PastingSplicesLinesAndKeepsTheSelectionOnItsText)
{
    struct Case {
        const char *name;
        QString line, text;
        QStringList lines;
        QList<int> caret;
    };
    // "two parts": the caret is at column 3 of "0123456". "AB" ends the first line and "CD" starts
    // the second, ahead of "3456", leaving the caret after "CD" at {1, 2}. "ends with a line end":
    // the caret stays at {0, 5}, after "AB", not at the start of the new line.
    const Case cases[] = {
        {"two parts", QStringLiteral("0123456"), QStringLiteral("AB\rCD"), {"012AB", "CD3456"}, {1, 2, 1, 2}},
        {"ends with a line end", QStringLiteral("0123"), QStringLiteral("AB\r"), {"012AB", "3"}, {0, 5, 0, 5}},
    };
    for (const Case &c : cases) {
        EditorHost host = withText(c.line);
        host.editor->UTSelectionSet(0, 3, 0, 3);
        host.editor->HDPaste(c.text);
        EXPECT_EQ(host.editor->lines(), c.lines) << c.name;
        EXPECT_EQ(host.editor->selection(), c.caret) << c.name;
        undo(host);
        EXPECT_EQ(host.editor->lines(), QStringList({c.line})) << c.name;
        // Undoing the paste also puts back the caret it replaced.
        EXPECT_EQ(host.editor->selection(), QList<int>({0, 3, 0, 3})) << c.name;
    }

    EditorHost host = withText(QStringLiteral("0123456789"));
    host.editor->UTSelectionSet(0, 5, 0, 7);
    // Two characters inserted at column 2, before the selection 5 to 7, shift it to 7 to 9.
    host.editor->UTPasteText(QStringLiteral("xy"), 0, 2);
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 7, 0, 9}));
    host.editor->UTSelectionSet(0, 2, 0, 4);
    // Inserting exactly at the selection's start leaves it where it was.
    host.editor->UTPasteText(QStringLiteral("xy"), 0, 2);
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 2, 0, 4}));

    EditorHost caret = withText(QStringLiteral("0123456"));
    caret.editor->UTSelectionSet(0, 6, 0, 6);
    caret.editor->UTPasteText(QStringLiteral("AB\rCD"), 0, 3);
    EXPECT_EQ(caret.editor->selection(), QList<int>({1, 5, 1, 5}));
    // Deleting the same text at the same place undoes both the lines and the caret move.
    caret.editor->UTDeleteText(QStringLiteral("AB\rCD"), 0, 3);
    EXPECT_EQ(caret.editor->selection(), QList<int>({0, 6, 0, 6}));
    EXPECT_EQ(caret.editor->lines(), QStringList({"0123456"}));
}

TEST(FieldEditorEditTest, ClipboardCommandsRespectReadOnlyAndPasswordFields)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    EditorHost host = withText(QStringLiteral("one\rtwo"));
    // From column 1 of the first line to column 1 of the second selects "ne", the line end and
    // "t".
    host.editor->SetLineSelection(0, 1, 1, 1);
    // Other programs read the platform's line end, not the field's own.
    host.editor->_EditCopy_Action();
    EXPECT_EQ(clipboard->text(), QStringLiteral("ne\nt"));
    clipboard->clear();
    host.editor->_EditCut_Action();
    EXPECT_EQ(clipboard->text(), QStringLiteral("ne\nt"));
    // Cutting "ne\rt" out of "one\rtwo" leaves "o" + "wo".
    EXPECT_EQ(host.editor->lines(), QStringList({"owo"}));
    undo(host);
    EXPECT_EQ(host.editor->lines(), QStringList({"one", "two"}));
    // What was copied pastes back as the same lines.
    host.editor->SelectAll();
    host.editor->_EditCopy_Action();
    host.editor->_EditClear_Action();
    // The "\n" on the clipboard becomes the field's own line end again, giving back both lines.
    host.editor->_EditPaste_Action();
    EXPECT_EQ(host.editor->lines(), QStringList({"one", "two"}));
    host.editor->SetLineSelection(0, 0, 0, 3);
    host.editor->_EditClear_Action();
    EXPECT_EQ(host.editor->lines(), QStringList({"", "two"}));
    EXPECT_EQ(host.editor->Undo()->GetUndoMenuText(), QStringLiteral("Undo Clear"));

    clipboard->setText(QStringLiteral("a\nb\r\nc"));
    EditorHost single = withText(QStringLiteral("xy"), false);
    single.editor->UTSelectionSet(0, 1, 0, 1);
    single.editor->_EditPaste_Action();
    // In a single-line field each line end, "\n" or "\r\n" alike, becomes one space: "a\nb\r\nc"
    // pasted at column 1 of "xy" gives "xa b cy".
    EXPECT_EQ(single.editor->Text(), QStringLiteral("xa b cy"));

    EditorHost readOnly([](TestFieldEditor &e) {
        e.SetReadOnly(true);
        e.SetText(QStringLiteral("fixed"));
    });
    clipboard->setText(QStringLiteral("before"));
    readOnly.editor->SelectAll();
    // In a read-only field cut, paste and clear still return true, yet neither the text nor the
    // clipboard changes; copy still works.
    EXPECT_TRUE(readOnly.editor->_EditCut_Action());
    EXPECT_TRUE(readOnly.editor->_EditPaste_Action());
    EXPECT_TRUE(readOnly.editor->_EditClear_Action());
    EXPECT_EQ(readOnly.editor->Text(), QStringLiteral("fixed"));
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
    readOnly.editor->_EditCopy_Action();
    EXPECT_EQ(clipboard->text(), QStringLiteral("fixed"));

    EditorHost password([](TestFieldEditor &e) {
        e.SetPassword(true);
        e.SetText(QStringLiteral("secret"));
    });
    clipboard->setText(QStringLiteral("before"));
    password.editor->SelectAll();
    // A password field lets neither copy nor cut reach the clipboard, and cut leaves the text in
    // place.
    password.editor->_EditCopy_Action();
    password.editor->_EditCut_Action();
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
    EXPECT_EQ(password.editor->Text(), QStringLiteral("secret"));
}

TEST(FieldEditorEditTest, InsertTextTurnsEscapedReturnsIntoLineEndsAndPlacesTheCaret)
{
    EditorHost host = withText(QString());
    // Each "\r" written as backslash and r becomes a line end, so the text makes four lines; 3
    // puts the caret at column 3 of the first line, and one undo removes the whole insert.
    host.editor->InsertText(QStringLiteral("If  then\\r\\rEnd\\r"), 3);
    EXPECT_EQ(host.editor->lines(), QStringList({"If  then", "", "End", ""}));
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 3, 0, 3}));
    undo(host);
    EXPECT_EQ(host.editor->lines(), QStringList({""}));
}

TEST(FieldEditorEditTest, UndoingAFontSizeSetsTheOldSizeBack)
{
    EditorHost host = withText(QStringLiteral("abc"));
    const int depth = host.editor->LineDepth();
    // The record holds "12" as the size to go back to, so undo sets 12, whatever size the field
    // had before.
    host.editor->Undo()->RecordAction(host.editor, QStringLiteral("FontSize"), 0, 0, UndoData(QString()), 0, 0,
                                      UndoData(QStringLiteral("12")));
    host.editor->SetTextSize(18);
    // A larger size must give deeper lines, so the return to the original depth after undo is a
    // real change.
    EXPECT_GT(host.editor->LineDepth(), depth);
    undo(host);
    EXPECT_EQ(host.editor->TextSize(), 12);
    EXPECT_EQ(host.editor->LineDepth(), depth);
}

} // namespace
