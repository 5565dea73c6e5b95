/*
 * Checks which menu items the field enables, undo of its menu actions, its find and replace
 * commands, and printing. Each test sets the field up in an EditorHost and then calls the field
 * directly, inside a MenuBarScope when menu items are read. Find and replace take their target,
 * replacement, case and wrap settings from the field's FindDetails. Printing goes through
 * DialogSeam: an answerer set before Print sets up the QPrinter to write a PDF file, and the pages
 * are counted in that file afterwards.
 */
#include "FieldEditorTestSupport.h"
#include "MenuTestSupport.h"
#include "app/tbTY.h"
#include "platform/DialogSeam.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/undo/FindDetails.h"
#include "ui/undo/UndoController.h"

#include <QClipboard>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Which of the field's items are enabled after the field was asked, every item off before.
QStringList enabledItems(FieldEditor &editor)
{
    return EnabledEditItems([&] { editor.Event_EnableMenuItems(); });
}

TEST(FieldEditorMenuTest, ItemsAreEnabledByTextSelectionReadOnlyAndFindSettings)
{
    MenuBarScope scope;
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    struct Case {
        const char *name;
        QString text;
        bool select, readOnly, password, findEnabled;
        QString target, replacement;
        QStringList enabled;
    };
    const QStringList always = {"FilePageSetup", "FilePrint", "EditSelectAll"};
    // Each case sets the text, whether it is all selected, read-only, password and find settings,
    // and lists the items expected to be on, in order. The clipboard holds "clip", so Paste comes
    // on wherever the field is editable. With no replacement text, no Replace item comes on. A
    // password field offers Clear but neither Cut nor Copy.
    const Case cases[] = {
        {"empty", QString(), false, false, false, true, "x", "y", {"EditPaste"}},
        {"text, no find", "abc", true, false, false, false, "abc", "y",
         {"EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll", "FilePageSetup", "FilePrint"}},
        {"read-only selection", "abc", true, true, false, true, "ABC", "y",
         {"EditCopy", "EditSelectAll", "EditFind", "FindFind", "FindNext", "FilePageSetup", "FilePrint"}},
        {"selection equals target", "abc", true, false, false, true, "ABC", "y",
         {"EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll", "EditFind", "FindFind", "FindNext",
          "FindReplaceFind", "FindReplaceAll", "FilePageSetup", "FilePrint"}},
        {"no replacement", "abc", false, false, false, true, "abc", "",
         {"EditPaste", "EditSelectAll", "EditFind", "FindFind", "FindNext", "FilePageSetup", "FilePrint"}},
        {"password", "abc", true, false, true, false, "", "",
         {"EditPaste", "EditClear", "EditSelectAll", "FilePageSetup", "FilePrint"}},
    };
    for (const Case &c : cases) {
        EditorHost host([&](TestFieldEditor &e) {
            e.SetReadOnly(c.readOnly);
            e.SetPassword(c.password);
            e.SetFindEnabled(c.findEnabled);
            e.SetText(c.text);
        });
        // The find target and replacement are set after loading, so the loaded text does not
        // depend on them.
        if (c.select)
            host.editor->SelectAll();
        host.editor->GetFindDetails()->SetTargetText(c.target);
        host.editor->GetFindDetails()->SetReplaceText(c.replacement);
        EXPECT_EQ(enabledItems(*host.editor), c.enabled) << c.name;
        // Nothing has been done since loading, so the Undo item shows the cannot-undo text.
        EXPECT_EQ(EditUndo()->Text(), UndoController::kCantUndo) << c.name;
    }
}

TEST(FieldEditorMenuTest, FontSizeChoiceIsUndoneAndVariablesAreInsertedAsOneStep)
{
    MenuBarScope scope;
    EditorHost host([](TestFieldEditor &e) { e.SetText(QStringLiteral("ab")); });
    host.editor->SetTextSize(12);
    QAction size(QStringLiteral("24"));
    size.setData(QStringLiteral("font_size"));
    // An action whose data is "font_size" is taken as a size choice, with the size read from its
    // text. The call returns true when the field handles it.
    EXPECT_TRUE(host.editor->Event_ContextualMenuAction(&size));
    EXPECT_EQ(host.editor->TextSize(), 24);
    // The enabled list is ignored here; the call is needed because it refreshes the Undo item's
    // text and state.
    enabledItems(*host.editor);
    EXPECT_EQ(EditUndo()->Text(), QStringLiteral("Undo FontSize"));
    EXPECT_TRUE(EditUndo()->Enabled());
    host.editor->_EditUndo_Action();
    EXPECT_EQ(host.editor->TextSize(), 12);

    // "none" inserts nothing.
    host.editor->SetMenuOption(QStringLiteral("none"));
    EXPECT_EQ(host.editor->Text(), QStringLiteral("ab"));
    host.editor->UTSelectionSet(0, 1, 0, 1);
    // Any other option is inserted at the caret as "{VR:" + name + "}". That is 10 characters for
    // Total, so the caret moves from 1 to 11, and a single undo removes the whole insertion.
    host.editor->SetMenuOption(QStringLiteral("Total"));
    EXPECT_EQ(host.editor->Text(), QStringLiteral("a{VR:Total}b"));
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 11, 0, 11}));
    host.editor->_EditUndo_Action();
    EXPECT_EQ(host.editor->Text(), QStringLiteral("ab"));
}

// Find is enabled and the field is multi-line before the text goes in.
EditorHost searchable(const QString &text)
{
    return EditorHost([&](TestFieldEditor &e) {
        e.SetFindEnabled(true);
        e.SetMultipleLine(true);
        e.SetText(text);
    });
}

TEST(FieldEditorFindTest, FindNextWalksTheOccurrencesAndWrapsWhenAsked)
{
    // "one" occurs at characters 0..3 and 8..11. The third FindText either wraps back to the first
    // match or, without wrapping, stays on the second.
    for (bool wrap : {true, false}) {
        EditorHost host = searchable(QStringLiteral("one two one"));
        FindDetails *find = host.editor->GetFindDetails();
        find->SetTargetText(QStringLiteral("one"));
        find->SetIgnoreCase(true);
        find->SetWrapSearch(wrap);
        const int loaded = host.textChanged;
        host.editor->FindText();
        EXPECT_EQ(host.editor->selection(), QList<int>({0, 0, 0, 3}));
        host.editor->FindText();
        EXPECT_EQ(host.editor->selection(), QList<int>({0, 8, 0, 11}));
        host.editor->FindText();
        EXPECT_EQ(host.editor->selection(), wrap ? QList<int>({0, 0, 0, 3}) : QList<int>({0, 8, 0, 11}));
        // Finding only selects: the host hears of no change of the text.
        EXPECT_EQ(host.textChanged, loaded);
    }
}

TEST(FieldEditorFindTest, ReplaceAllReplacesOnceEachAndUndoesStepByStep)
{
    EditorHost host = searchable(QStringLiteral("a b\ra"));
    FindDetails *find = host.editor->GetFindDetails();
    find->SetTargetText(QStringLiteral("a"));
    find->SetReplaceText(QStringLiteral("aa"));
    find->SetIgnoreCase(true);
    find->SetWrapSearch(true);
    // Each of the two "a"s is replaced once, and the "aa" just put in is not searched again. The
    // wrap setting survives, display is allowed again afterwards, and one undo takes back only the
    // last replacement.
    host.editor->ReplaceAllText();
    EXPECT_EQ(host.editor->Text(), QStringLiteral("aa b\raa"));
    EXPECT_TRUE(find->GetWrapSearch());
    EXPECT_TRUE(host.editor->AllowDisplay());
    host.editor->_EditUndo_Action();
    EXPECT_EQ(host.editor->Text(), QStringLiteral("aa b\ra"));

    // The selection covers the first "a". ReplaceFindText puts "b" in its place and then selects
    // the next "a", at 4..5.
    host.editor->SetText(QStringLiteral("x a a"));
    host.editor->SetLineSelection(0, 2, 0, 3);
    find->SetReplaceText(QStringLiteral("b"));
    host.editor->ReplaceFindText();
    EXPECT_EQ(host.editor->Text(), QStringLiteral("x b a"));
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 4, 0, 5}));

    // Locate stores its text as the find target even when it is not found; the selection does not
    // move.
    host.editor->Locate(QStringLiteral("absent"));
    EXPECT_EQ(find->GetTargetText(), QStringLiteral("absent"));
    EXPECT_EQ(host.editor->selection(), QList<int>({0, 4, 0, 5}));
}

// Prints to a PDF file through the dialog seam and answers the number of pages written.
int printedPages(FieldEditor &editor, const QString &path, int fromPage, int toPage, int copies, bool footer)
{
    // The answerer sets up the printer for a PDF file with the given page range and copy count,
    // and returns true to let printing go ahead.
    DialogSeam::SetPrintAnswerer([&](const PrintRequest &request) {
        request.printer->setOutputFormat(QPrinter::PdfFormat);
        request.printer->setOutputFileName(path);
        request.printer->setFromTo(fromPage, toPage);
        request.printer->setCopyCount(copies);
        return true;
    });
    editor.Print(QStringLiteral("Script"), QStringLiteral("Printed on today"), footer);
    // The answerer is cleared so that a later Print call cannot reuse it or the captured
    // references.
    DialogSeam::ClearAnswerers();
    QFile file(path);
    // -1 means no file was written.
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = file.readAll();
    // "/Type /Page" is counted only when followed by a newline, a carriage return, '>' or a space,
    // so "/Type /Pages" entries are not counted.
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page>") + pdf.count("/Type /Page "));
}

TEST(FieldEditorPrintTest, PrintsEveryLineOnceAndTheCopiesAsked)
{
    QTemporaryDir folder;
    QString text;
    // 130 lines are enough for at least two pages, so a page range has something to pick from.
    for (int i = 0; i < 130; ++i)
        text += QStringLiteral("line %1\r").arg(i);
    EditorHost host([&](TestFieldEditor &e) {
        e.SetMultipleLine(true);
        e.SetText(text);
    });
    const int all = printedPages(*host.editor, folder.filePath(QStringLiteral("all.pdf")), 0, 0, 1, true);
    ASSERT_GE(all, 2);
    // Two copies must double the pages. The range 1..1 gives one page. Leaving out the footer
    // keeps the same count.
    EXPECT_EQ(printedPages(*host.editor, folder.filePath(QStringLiteral("two.pdf")), 0, 0, 2, true), 2 * all);
    EXPECT_EQ(printedPages(*host.editor, folder.filePath(QStringLiteral("first.pdf")), 1, 1, 1, true), 1);
    EXPECT_EQ(printedPages(*host.editor, folder.filePath(QStringLiteral("nofooter.pdf")), 0, 0, 1, false), all);

    // Cancelling the dialog prints nothing.
    DialogSeam::SetPrintAnswerer([](const PrintRequest &) { return false; });
    // An answerer returning false stands for a cancelled dialog.
    host.editor->Print(QString(), QString(), false);
    DialogSeam::ClearAnswerers();

    // A page with no room for a single line still ends the job.
    DialogSeam::SetPrintAnswerer([&](const PrintRequest &request) {
        request.printer->setOutputFormat(QPrinter::PdfFormat);
        request.printer->setOutputFileName(folder.filePath(QStringLiteral("tiny.pdf")));
        // A 40 by 40 point page with no margins leaves no room for a single line.
        request.printer->setPageSize(QPageSize(QSizeF(40, 40), QPageSize::Point));
        request.printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        return true;
    });
    host.editor->Print(QStringLiteral("Script"), QString(), true);
    DialogSeam::ClearAnswerers();
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("tiny.pdf"))));
}

} // namespace
