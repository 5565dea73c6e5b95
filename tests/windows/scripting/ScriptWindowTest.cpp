/*
 * Drives the BASIC script maintenance window through googletest and Qt Test: each test writes
 * .tySs files into the documents folder, opens the window through a fresh UDRFolder library, and
 * then acts on it as a user would, with clicks, keys, drags, drops and menu commands. The fixture
 * owns the library and a guarded pointer to the window; its helpers read the list rows, load a
 * script by double-click, turn the editor's selection start into a line and character, and rebuild
 * the editor's context menu. Menu commands are checked only after an activation event has made the
 * window front. Dialog answers, typed names and shown messages pass through the support base's
 * queues (answers, names, pQuestions, prompts, pShown), so each test fills them before the action
 * that asks. Several tests swap process-wide globals for local objects and put the old ones back
 * at the end.
 */
#include "ScriptWindowTestSupport.h"

#include "app/StoreImportTargets.h"
#include "app/tbTY.h"
#include "scripts/CompileErrors.h"
#include "scripts/UDRFolder.h"
#include "services/FileHandler.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/base/ScriptNameListBox.h"
#include "ui/base/WindowState.h"
#include "ui/dialogs/QueryInputWindow.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "windows/scripting/ScriptCompilationWindow.h"
#include "windows/scripting/ScriptPaletteWindow.h"
#include "windows/scripting/ScriptTestWindow.h"
#include "windows/scripting/ScriptWindow.h"

#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidgetItem>
#include <QUrl>

// Lets googletest print a QString in failure messages as its text in quotes; it is found by
// argument-dependent lookup because both it and QString live in the global namespace.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kEol = QStringLiteral("\r");

// Each test gets a new, empty script library and a registered window type; the window itself is
// created only when a test calls Open.
class ScriptWindowTest : public ScriptWindowTestBase {
protected:
    void SetUp() override
    {
        // The base is set up first, so the documents folder exists before the library is made over
        // it.
        ScriptWindowTestBase::SetUp();
        pLibrary = std::make_unique<UDRFolder>();
        ScriptWindow::Register();
    }
    void TearDown() override
    {
        // Deleting through data() is needed because the pointer is guarded: it is null when the
        // window already destroyed itself on closing, and a live window must go before the library
        // it belongs to.
        if (window)
            delete window.data();
        pLibrary.reset();
        // Empties the library's static window factory after the library is gone, so no later test
        // meets a factory left over from this one.
        UDRFolder::SetScriptWindowFactory({});
        ScriptWindowTestBase::TearDown();
    }

    // Path of a named script in the documents folder, e.g. "Beta" becomes "BASIC
    // Scripts/Beta.tySs" under the documents root.
    QString Script(const QString &name) const { return Documents(QStringLiteral("BASIC Scripts/") + name + QStringLiteral(".tySs")); }
    // Writes the text as UTF-8 bytes; scripts in these tests use a lone carriage return between
    // lines.
    void Write(const QString &name, const QString &text) { WriteBytes(Script(name), text.toUtf8()); }
    QString Read(const QString &name) const { return QString::fromUtf8(ReadBytes(Script(name))); }

    // Returns the library's window, or null when it is not a ScriptWindow; callers wrap it in
    // ASSERT_TRUE and stop there.
    ScriptWindow *Open()
    {
        // The library must rescan its folder before the window is made, or scripts written by the
        // test just before would be missing from the list.
        pLibrary->ForceUpdate();
        // Kept in a QPointer so that tests can see the window delete itself after closing, as the
        // selection test waits for.
        window = qobject_cast<ScriptWindow *>(pLibrary->GetScriptWindow());
        if (window) {
            // Waits until the window is really shown, since later clicks and key presses on an
            // unexposed widget would not reach it.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window, TestSupport::kFarTimeoutMs));
        }
        return window;
    }
    // Reads column 0 of every row, in list order, so tests can compare the whole list with one
    // expected QStringList.
    QStringList Rows() const
    {
        QStringList rows;
        for (int row = 0; row < window->Scripts_LB()->ListCount(); ++row)
            rows << window->Scripts_LB()->Cell(row, 0);
        return rows;
    }
    // Loads a script the way a user would, by double-clicking its row; indexOf gives -1 for a name
    // not in the list.
    void Load(const QString &name)
    {
        DoubleClickRow(window->Scripts_LB(), int(Rows().indexOf(name)));
    }
    // The script editor, disabled whenever no script is loaded.
    FieldEditor *Code() const { return window->ScriptCode_EF(); }
    // The caret as (line, character).
    std::pair<int, int> Caret() const
    {
        int offset = Code()->SelStart();
        int line = 0;
        // The strict > keeps a caret at the very end of a line on that line instead of moving it
        // to the start of the next; the LastLineNo bound keeps an offset past the end on the last
        // line.
        while (line < Code()->LastLineNo() && offset > Code()->Line(line).size()) {
            offset -= int(Code()->Line(line).size()) + 1;
            ++line;
        }
        return {line, offset};
    }
    // Rebuilds the editor's context menu from scratch and returns the action whose caption matches
    // exactly, or null; a null result is how tests check that an entry is absent.
    QAction *MenuEntry(QMenu &menu, const QString &caption)
    {
        // Cleared first so actions from an earlier build cannot be matched again.
        menu.clear();
        Code()->Event_ConstructContextualMenu(&menu, 0, 0);
        for (QAction *action : menu.actions())
            if (action->text() == caption)
                return action;
        return nullptr;
    }
    // Sends an activation event so the global Menu takes this window as the front one; menu state
    // and dispatch follow the front window.
    void Front()
    {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(window, &activate);
        EXPECT_EQ(Menu::FrontWindow(), window.data());
    }
    // Returns whether the menu handled the command.
    bool Dispatch(const QString &command)
    {
        Front();
        return Menu::Instance()->Dispatch(command);
    }
    // Menu items are updated just before the read, since their enabled state is computed only in
    // UpdateMenuItems. The item is assumed to exist.
    bool MenuEnabled(const QString &name)
    {
        Front();
        Menu::Instance()->UpdateMenuItems();
        return Menu::Instance()->FindItem(name)->Enabled();
    }
    // A real drop of the data on the editor at the point.
    void DropOnEditor(QMimeData *data, const QPoint &at) { DropOn(Code(), data, at); }

    // Guarded pointer: it turns null by itself when the window is deleted, so TearDown and the
    // tests can tell a closed, destroyed window from a live one.
    QPointer<ScriptWindow> window;
    // The library under test; it makes and owns the window reached through GetScriptWindow.
    std::unique_ptr<UDRFolder> pLibrary;
};

// Follows one script from the empty window through loading, harmless key presses, an edit, saving,
// reloading and deleting all its text.
TEST_F(ScriptWindowTest, LoadsEditsSavesAndRevertsAScript)
{
    Write(QStringLiteral("Alpha"), QStringLiteral("Print \"a\""));
    Write(QStringLiteral("Beta"), QStringLiteral("Dim s as String" "\r" "Print s"));
    ASSERT_TRUE(Open());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("BASIC Scripts"));
    EXPECT_EQ(window->ScriptList_ST(0)->text(), QStringLiteral("BASIC Scripts"));
    EXPECT_EQ(Rows(), (QStringList{"Alpha", "Beta"}));
    // Before anything is loaded the editor is disabled, the name labels are hidden and only New
    // may act.
    EXPECT_FALSE(Code()->isEnabled());
    EXPECT_FALSE(window->ScriptName_ST()->isVisible());
    EXPECT_FALSE(window->LoadedScript_ST()->isVisible());
    EXPECT_TRUE(window->New_PB()->isEnabled());
    EXPECT_FALSE(window->Save_PB()->isEnabled());

    // Loading marks nothing changed; the labels name the script.
    Load(QStringLiteral("Beta"));
    EXPECT_TRUE(Code()->isEnabled());
    EXPECT_EQ(Code()->Text(), QStringLiteral("Dim s as String\rPrint s"));
    EXPECT_TRUE(window->ScriptName_ST()->isVisible());
    EXPECT_EQ(window->LoadedScript_ST()->text(), QStringLiteral("Beta"));
    EXPECT_FALSE(window->IsDirty());
    // Button states are refreshed on the idle timer tick, so each check of Save, Test or Edit
    // comes after a direct call to the tick.
    window->Idle_TM_Action();
    EXPECT_FALSE(window->Save_PB()->isEnabled());
    EXPECT_TRUE(window->Test_PB()->isEnabled());
    EXPECT_TRUE(window->Edit_PB()->isEnabled());

    // Scrolling is no edit; nor are a search, and Backspace and Delete where there is nothing
    // to take: quitting would ask about changes never made.
    window->ScriptVert_SB()->setValue(1);
    // A search selects the found word (five characters for "Print") without changing the text.
    Code()->Locate(QStringLiteral("Print"));
    ASSERT_EQ(Code()->SelLength(), 5);
    // Backspace at offset 0 and Delete at the end of the text have nothing to remove, so neither
    // may mark the script changed.
    Code()->SetSelStart(0);
    QTest::keyClick(Code(), Qt::Key_Backspace);
    Code()->SetSelStart(int(Code()->Text().size()));
    QTest::keyClick(Code(), Qt::Key_Delete);
    EXPECT_EQ(Code()->Text(), QStringLiteral("Dim s as String\rPrint s"));
    EXPECT_FALSE(window->IsDirty());

    // One typed character changes it; Save writes the editor's text.
    Code()->SetSelStart(int(Code()->Text().size()));
    QTest::keyClicks(Code(), QStringLiteral("!"));
    EXPECT_TRUE(window->IsDirty());
    window->Idle_TM_Action();
    ASSERT_TRUE(window->Save_PB()->isEnabled());
    // The menu's save entry follows the same changed state as the button.
    EXPECT_TRUE(MenuEnabled(QStringLiteral("ScriptsSave")));
    QTest::mouseClick(window->Save_PB(), Qt::LeftButton);
    EXPECT_EQ(Read(QStringLiteral("Beta")), QStringLiteral("Dim s as String\rPrint s!"));
    EXPECT_FALSE(window->IsDirty());
    EXPECT_FALSE(MenuEnabled(QStringLiteral("ScriptsSave")));

    // Asking for the loaded, unchanged script again does nothing; with changes, "Yes" reloads.
    Load(QStringLiteral("Beta"));
    EXPECT_TRUE(pQuestions.isEmpty());
    QTest::keyClicks(Code(), QStringLiteral("?"));
    // An answer of 2 keeps the edits: the question is asked, the script stays changed and the
    // editor keeps its text.
    answers = {2};
    // Return on the list loads the selected row, the same as a double-click.
    QTest::keyClick(window->Scripts_LB(), Qt::Key_Return);
    ASSERT_EQ(pQuestions.size(), 1);
    EXPECT_TRUE(pQuestions.last().startsWith(QStringLiteral("This script (Beta) has been changed")));
    EXPECT_TRUE(window->IsDirty());
    // An answer of 1 throws the edits away and reads the saved file again, which still ends with
    // the "!" saved above.
    answers = {1};
    QTest::keyClick(window->Scripts_LB(), Qt::Key_Return);
    EXPECT_EQ(Code()->Text(), QStringLiteral("Dim s as String\rPrint s!"));
    EXPECT_FALSE(window->IsDirty());

    // With its whole text deleted the script is changed, but there is nothing to test or print.
    Code()->SelectAll();
    QTest::keyClick(Code(), Qt::Key_Delete);
    window->Idle_TM_Action();
    EXPECT_TRUE(window->Save_PB()->isEnabled());
    EXPECT_FALSE(window->Test_PB()->isEnabled());
    EXPECT_FALSE(window->Print_PB()->isEnabled());
    // Here the Save button stays enabled for the empty text, while the menu's save and compile
    // entries are disabled.
    EXPECT_FALSE(MenuEnabled(QStringLiteral("ScriptsSave")));
    EXPECT_FALSE(MenuEnabled(QStringLiteral("ScriptsCompile")));
}

// Each case edits Alpha, asks to load Beta and gives one answer to the question; the table holds
// what must follow for that answer.
TEST_F(ScriptWindowTest, LoadingAnotherScriptAsksAboutUnsavedChanges)
{
    struct Case {
        int answer;
        QString loaded;
        QString savedAlpha;
        bool dirty;
    };
    const Case cases[] = {
        {1, "Beta", "Print 1x", false},  // Save
        {2, "Beta", "Print 1", false},   // Don't Save
        {3, "Alpha", "Print 1", true},   // Cancel
    };
    // Each pass writes fresh files and opens a new window, because the pass before closed and
    // deleted its window.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        Write(QStringLiteral("Alpha"), QStringLiteral("Print 1"));
        Write(QStringLiteral("Beta"), QStringLiteral("Print 2"));
        ASSERT_TRUE(Open());
        Load(QStringLiteral("Alpha"));
        Code()->SetSelStart(int(Code()->Text().size()));
        QTest::keyClicks(Code(), QStringLiteral("x"));
        answers = {c.answer};
        pQuestions.clear();
        Load(QStringLiteral("Beta"));
        ASSERT_EQ(pQuestions.size(), 1);
        // This is the wording when loading a different script; reloading the same one names it in
        // parentheses instead.
        EXPECT_TRUE(pQuestions.first().startsWith(QStringLiteral("This script has been changed since it was originally loaded.")));
        EXPECT_EQ(window->LoadedScriptName(), c.loaded);
        EXPECT_EQ(Read(QStringLiteral("Alpha")), c.savedAlpha);
        // Only Cancel leaves Alpha loaded and changed; Save writes "Print 1x", Don't Save leaves
        // the file as it was.
        EXPECT_EQ(window->IsDirty(), c.dirty);
        // Closing with changes asks again; "Don't Save" lets it close.
        answers = {2};
        window->close();
        // The window may already be destroyed or only hidden after closing; both pass.
        EXPECT_TRUE(window.isNull() || !window->isVisible());
        // Deleting a null pointer does nothing, so this is fine whichever way closing went.
        delete window.data();
    }
}

TEST_F(ScriptWindowTest, CompileErrorsAreListedMarkedAndDoubleClickSelectsTheLine)
{
    Write(QStringLiteral("Broken"), QStringLiteral("Dim s as String\rs = \"a\"\rPrint t\rPrint s"));
    ASSERT_TRUE(Open());
    Load(QStringLiteral("Broken"));
    EXPECT_TRUE(MenuEnabled(QStringLiteral("ScriptsCompile")));
    Dispatch(QStringLiteral("ScriptsCompile"));

    ScriptCompilationWindow *errors = window->CompilationWindow();
    ASSERT_TRUE(errors);
    EXPECT_TRUE(errors->isVisible());
    EXPECT_EQ(errors->windowTitle(), QStringLiteral("Compilation Errors"));
    ExtdListbox *list = errors->ScriptErrors_LB();
    ASSERT_EQ(list->ListCount(), 1);
    EXPECT_EQ(list->Cell(0, 0), QStringLiteral("Compile Error - Undefined identifier at line 3"));
    EXPECT_EQ(list->ListIndex(), 0);
    // The left margin widens while error marks are shown; it goes back when the errors window
    // closes.
    EXPECT_EQ(Code()->LeftMarginWidth(), 18);
    EXPECT_FALSE(Code()->LineStyle(2)->Image.isNull());
    EXPECT_TRUE(Code()->LineStyle(0)->Image.isNull());

    DoubleClickRow(list, 0);
    EXPECT_EQ(Code()->SelText(), QStringLiteral("Print t"));
    EXPECT_EQ(Code()->SelStart(), 24);

    // Fixed, compiling again shows nothing and leaves the window open with its rows.
    Code()->SetSelText(QStringLiteral("Print s"));
    // After the fix the recompile reports nothing new, yet the window stays with its old row.
    Dispatch(QStringLiteral("ScriptsCompile"));
    EXPECT_EQ(window->CompilationWindow(), errors);
    EXPECT_TRUE(errors->isVisible());
    EXPECT_EQ(list->ListCount(), 1);
    // Later runs by name use the text compiled here, saved or not.
    EXPECT_EQ(pLibrary->RunScript(QStringLiteral("Broken"), std::nullopt, QString()), QStringLiteral("a"));

    // Closing takes the marks away.
    errors->close();
    EXPECT_EQ(Code()->LeftMarginWidth(), 3);
    EXPECT_TRUE(Code()->LineStyle(2)->Image.isNull());
}

// Fills the errors list by hand to check how each row's "at line N" is read: 1-based, with 0 and
// lines past the end giving no mark.
TEST_F(ScriptWindowTest, CompilationWindowReadsTheLineOfEachRow)
{
    Write(QStringLiteral("Five"), QStringLiteral("Print 1\rPrint 2\rPrint 3\rPrint 4\rPrint 5"));
    ASSERT_TRUE(Open());
    Load(QStringLiteral("Five"));
    CompileErrors errors;
    for (const char *text : {"Compile Error - Syntax error at line 4", "Runtime Error - Exception of type Unknown at line 0",
                             "Compile Error - Syntax error at line 4", "Compile Error - Syntax error at line 99"})
        errors.AddError(QLatin1String(text));
    auto *companion = new ScriptCompilationWindow(window);
    // The errors are shown before Initialise is called on the companion window; the same order is
    // used for the empty list below.
    errors.DisplayErrors(companion->ScriptErrors_LB(), Code());
    companion->Initialise();
    ASSERT_EQ(companion->ScriptErrors_LB()->ListCount(), 4);
    // Two errors on one line: two rows, one mark; a line of 0 or past the end marks nothing.
    for (int line = 0; line < 5; ++line)
        EXPECT_EQ(Code()->LineStyle(line)->Image.isNull(), line != 3) << line;
    companion->HiliteError(QStringLiteral("Compile Error - Syntax error at line 4"));
    EXPECT_EQ(Code()->SelText(), QStringLiteral("Print 4"));
    Code()->SetSelStart(0);
    for (const char *text : {"Runtime Error - Exception of type Unknown at line 0", "No Errors Detected", "x at line 99"}) {
        companion->HiliteError(QLatin1String(text));
        EXPECT_EQ(Code()->SelLength(), 0) << text;
    }

    // An empty list shows the one row that names no error.
    CompileErrors none;
    none.DisplayErrors(companion->ScriptErrors_LB(), Code());
    companion->Initialise();
    EXPECT_EQ(companion->ScriptErrors_LB()->ListCount(), 1);
    EXPECT_EQ(companion->ScriptErrors_LB()->Cell(0, 0), QStringLiteral("No Errors Detected"));
    EXPECT_EQ(companion->ScriptErrors_LB()->ListIndex(), 0);
    for (int line = 0; line < 5; ++line)
        EXPECT_TRUE(Code()->LineStyle(line)->Image.isNull());
    companion->close();
}

// The test window runs the editor's current text, feeding what is typed in its data field to Input
// and showing what the script prints.
TEST_F(ScriptWindowTest, TestWindowRunsTheEditedScriptOnTheTestData)
{
    Write(QStringLiteral("Upper"), QStringLiteral("Dim s as String = Input(\"\")\rPrint Uppercase(s)"));
    ASSERT_TRUE(Open());
    Load(QStringLiteral("Upper"));
    window->Idle_TM_Action();
    QTest::mouseClick(window->Test_PB(), Qt::LeftButton);
    ScriptTestWindow *test = window->TestWindow();
    ASSERT_TRUE(test);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(test, TestSupport::kFarTimeoutMs));
    EXPECT_EQ(test->windowTitle(), QStringLiteral("Test Results"));

    QTest::keyClicks(test->Data_EF(), QStringLiteral("two words"));
    QTest::mouseClick(test->Execute_PB(), Qt::LeftButton);
    // Input("") returns the test data, so the script prints it in capitals.
    EXPECT_EQ(test->Results_EF()->Text(), QStringLiteral("TWO WORDS"));
    EXPECT_TRUE(test->Results_EF()->hasFocus() || test->Results_EF()->Focus());

    // Typing into the results is refused.
    QTest::keyClicks(test->Results_EF(), QStringLiteral("zz"));
    EXPECT_EQ(test->Results_EF()->Text(), QStringLiteral("TWO WORDS"));

    // The edited, unsaved text runs; a failure keeps the results and lists the error.
    Code()->SelectAll();
    Code()->SetSelText(QStringLiteral("Dim s as String = Input(\"\")\rPrint Lowercase(s)\rPrint x"));
    QTest::mouseClick(test->Execute_PB(), Qt::LeftButton);
    // A failed run leaves the last results in place rather than clearing them.
    EXPECT_EQ(test->Results_EF()->Text(), QStringLiteral("TWO WORDS"));
    ASSERT_TRUE(window->CompilationWindow());
    EXPECT_EQ(window->CompilationWindow()->ScriptErrors_LB()->Cell(0, 0),
              QStringLiteral("Compile Error - Undefined identifier at line 3"));

    // A successful run closes the errors window.
    QPointer<ScriptCompilationWindow> errors = window->CompilationWindow();
    Code()->SelectAll();
    Code()->SetSelText(QStringLiteral("Dim s as String = Input(\"\")\rPrint Lowercase(s)"));
    QTest::mouseClick(test->Execute_PB(), Qt::LeftButton);
    EXPECT_EQ(test->Results_EF()->Text(), QStringLiteral("two words"));
    // The errors window may be destroyed or only hidden after the successful run.
    EXPECT_TRUE(errors.isNull() || !errors->isVisible());

    // A second Test keeps the one test window.
    QTest::mouseClick(window->Test_PB(), Qt::LeftButton);
    // Pressing Test again reuses the same test window object.
    EXPECT_EQ(window->TestWindow(), test);
}

// Covers the editor's context menu entries: templates that replace the selection, the function
// palette that inserts names, and a palette row dragged onto the editor.
TEST_F(ScriptWindowTest, PaletteAndTemplatesInsertIntoTheEditor)
{
    Write(QStringLiteral("Work"), QStringLiteral("x = word"));
    ASSERT_TRUE(Open());
    QMenu menu;
    // Before a script is loaded the window adds nothing to the editor's menu.
    EXPECT_FALSE(MenuEntry(menu, QStringLiteral("Show Function Pallette")));
    Load(QStringLiteral("Work"));
    ASSERT_TRUE(MenuEntry(menu, QStringLiteral("Insert If/End If")));

    // A template replaces the selected word; the caret lands between the two blanks; undo.
    Code()->SetSelStart(4);
    Code()->SetSelLength(4);
    Code()->Event_ContextualMenuAction(MenuEntry(menu, QStringLiteral("Insert If/End If")));
    EXPECT_EQ(Code()->Text(), QStringLiteral("x = If  then\r\rEnd\r"));
    // Character 7 is just after "x = If ", between the two blanks of "If  then".
    EXPECT_EQ(Caret(), std::make_pair(0, 7));
    EXPECT_TRUE(window->IsDirty());
    // A single undo restores the text as it was before the template went in.
    Dispatch(QStringLiteral("EditUndo"));
    EXPECT_EQ(Code()->Text(), QStringLiteral("x = word"));
    Code()->SetSelStart(0);
    Code()->Event_ContextualMenuAction(MenuEntry(menu, QStringLiteral("Insert Do/Loop Until")));
    EXPECT_EQ(Code()->Text(), QStringLiteral("Do\r\r Loop Until \rx = word"));
    EXPECT_EQ(Caret(), std::make_pair(2, 11));

    // The palette: shown from the menu, "Abs()" selected, a double-click inserts.
    Code()->Event_ContextualMenuAction(MenuEntry(menu, QStringLiteral("Show Function Pallette")));
    ScriptPaletteWindow *palette = window->PaletteWindow();
    ASSERT_TRUE(palette);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(palette, TestSupport::kFarTimeoutMs));
    EXPECT_EQ(palette->windowTitle(), QStringLiteral("Basic Functions"));
    ExtdListbox *functions = palette->Function_LB();
    EXPECT_EQ(functions->ListCount(), 58);
    EXPECT_EQ(functions->Text(), QStringLiteral("Abs()"));
    Code()->SelectAll();
    Code()->SetSelText(QStringLiteral("n = "));
    // The row is looked up by its place in the palette's function list, so the test does not
    // depend on the list's order.
    DoubleClickRow(functions, int(ScriptPaletteWindow::kFunctions.indexOf(QStringLiteral("Mid()"))));
    EXPECT_EQ(Code()->Text(), QStringLiteral("n = Mid()"));
    // The caret lands at 8, inside the parentheses of "Mid()", ready for arguments.
    EXPECT_EQ(Caret(), std::make_pair(0, 8));
    Code()->SetSelStart(9);
    DoubleClickRow(functions, int(ScriptPaletteWindow::kFunctions.indexOf(QStringLiteral("Rnd"))));
    EXPECT_EQ(Code()->Text(), QStringLiteral("n = Mid()Rnd"));
    // "Rnd" has no parentheses, so the caret goes to its end, offset 12.
    EXPECT_EQ(Caret(), std::make_pair(0, 12));

    // A dragged row carries the element alone under its own flavour.
    std::unique_ptr<QMimeData> dragged(functions->DragRowData(int(ScriptPaletteWindow::kFunctions.indexOf(QStringLiteral("Left()")))));
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->formats(), QStringList{ExtdListbox::FlavourMimeType(QStringLiteral("tyBp"))});
    EXPECT_EQ(ExtdListbox::FlavourText(dragged.get(), QStringLiteral("tyBp")), QStringLiteral("Left()"));

    // Dropped at the start of the text with nothing selected: inserted there, caret inside.
    Code()->SetSelStart(12);
    // The drop point is just inside both margins, which is offset 0 in the text, even though the
    // caret was at 12 before.
    DropOnEditor(dragged.get(), QPoint(Code()->LeftMarginWidth() + 1, Code()->TopMarginWidth() + 2));
    EXPECT_EQ(Code()->Text(), QStringLiteral("Left()n = Mid()Rnd"));
    // As with a double-click, the caret goes inside the parentheses, at 5 in "Left()".
    EXPECT_EQ(Caret(), std::make_pair(0, 5));

    // With the palette open the entry hides it.
    QAction *hide = MenuEntry(menu, QStringLiteral("Hide Function Pallette"));
    ASSERT_TRUE(hide);
    Code()->Event_ContextualMenuAction(hide);
    EXPECT_FALSE(palette && palette->isVisible());
    EXPECT_TRUE(MenuEntry(menu, QStringLiteral("Show Function Pallette")));
}

// New, Duplicate and Rename each take a name from the queued dialog answer and refuse a name
// already in the list whatever its letter case; Delete asks first.
TEST_F(ScriptWindowTest, ListCommandsAskForNamesAndRefuseUsedOnes)
{
    Write(QStringLiteral("Alpha"), QStringLiteral("Print 1"));
    Write(QStringLiteral("Beta"), QStringLiteral("Print 2"));
    ASSERT_TRUE(Open());

    // New: from the template, loaded and listed.
    names = {QStringLiteral("Gamma")};
    QTest::mouseClick(window->New_PB(), Qt::LeftButton);
    EXPECT_EQ(prompts.last(), QStringLiteral("Please enter a name for the new script"));
    EXPECT_EQ(Rows(), (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(window->LoadedScriptName(), QStringLiteral("Gamma"));
    // A new script is written from the template at once, so it is saved and loaded unchanged.
    EXPECT_TRUE(Read(QStringLiteral("Gamma")).startsWith(QStringLiteral("//\r// Method description goes here\r")));
    EXPECT_TRUE(Code()->Text().endsWith(QStringLiteral("\rPrint resultData")));
    EXPECT_EQ(Code()->Line(6), QStringLiteral("inputData = Input(\"\")"));
    EXPECT_FALSE(window->IsDirty());

    // Names already used, in any letter case, are refused with the command's message.
    struct Refusal {
        QPushButton *button;
        QString name;
        QString message;
    };
    const Refusal refusals[] = {
        {window->New_PB(), "alpha", "unabled to create a new script because the name supplied 'alpha'"},
        {window->Duplicate_PB(), "BETA", "unabled to duplicate the selected BASIC script because the new name supplied 'BETA'"},
        {window->Rename_PB(), "ALPHA", "unabled to rename the selected script because the new name supplied 'ALPHA'"},
    };
    // Duplicate and Rename act on the selected row, here row 0, and the tick enables their buttons
    // for it.
    window->Scripts_LB()->SetListIndex(0);
    window->Idle_TM_Action();
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.name.toStdString());
        pShown.clear();
        names = {refusal.name};
        QTest::mouseClick(refusal.button, Qt::LeftButton);
        ASSERT_EQ(pShown.size(), 1);
        // Each refusal shows one message holding both the shared reason and the command's own
        // sentence with the name as typed.
        EXPECT_TRUE(pShown.first().contains(QStringLiteral("BASIC script name already used.")));
        EXPECT_TRUE(pShown.first().contains(refusal.message));
    }
    EXPECT_EQ(Rows(), (QStringList{"Alpha", "Beta", "Gamma"}));

    // Duplicate copies the selected script; the loaded one stays.
    names = {QStringLiteral("Copy")};
    QTest::mouseClick(window->Duplicate_PB(), Qt::LeftButton);
    // The copy has the text of the selected Alpha, not of the loaded Gamma.
    EXPECT_EQ(Read(QStringLiteral("Copy")), QStringLiteral("Print 1"));
    EXPECT_EQ(window->LoadedScriptName(), QStringLiteral("Gamma"));

    // Renaming the loaded script renames it in the editor too; the row number stays selected.
    window->Scripts_LB()->SetListIndex(int(Rows().indexOf(QStringLiteral("Gamma"))));
    const int row = window->Scripts_LB()->ListIndex();
    names = {QStringLiteral("Aardvark")};
    QTest::mouseClick(window->Rename_PB(), Qt::LeftButton);
    EXPECT_EQ(prompts.last(), QStringLiteral("Please enter a new name for the script"));
    EXPECT_TRUE(QFileInfo::exists(Script(QStringLiteral("Aardvark"))));
    EXPECT_FALSE(QFileInfo::exists(Script(QStringLiteral("Gamma"))));
    EXPECT_EQ(window->LoadedScriptName(), QStringLiteral("Aardvark"));
    EXPECT_EQ(window->LoadedScript_ST()->text(), QStringLiteral("Aardvark"));
    // The row number selected before renaming is still selected afterwards.
    EXPECT_EQ(window->Scripts_LB()->ListIndex(), row);

    // Deleting: "No", and Return, keep it; "Yes" on the loaded script empties the editor.
    window->Scripts_LB()->SetListIndex(int(Rows().indexOf(QStringLiteral("Aardvark"))));
    // The first Delete is answered with 2 (No), the second with Return; both keep the file.
    answers = {2, kReturn};
    pQuestions.clear();
    QTest::mouseClick(window->Delete_PB(), Qt::LeftButton);
    QTest::mouseClick(window->Delete_PB(), Qt::LeftButton);
    ASSERT_EQ(pQuestions.size(), 2);
    // Deleting the script that is loaded uses a warning naming it, not the usual question.
    EXPECT_TRUE(pQuestions.first().startsWith(QStringLiteral("The BASIC script (Aardvark) is currently being edited!")));
    EXPECT_TRUE(QFileInfo::exists(Script(QStringLiteral("Aardvark"))));
    answers = {1};
    QTest::mouseClick(window->Delete_PB(), Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(Script(QStringLiteral("Aardvark"))));
    EXPECT_EQ(window->LoadedScriptName(), QString());
    EXPECT_EQ(Code()->Text(), QString());
    // After deleting the loaded script the window goes back to its empty state: editor disabled,
    // name label hidden.
    EXPECT_FALSE(Code()->isEnabled());
    EXPECT_FALSE(window->LoadedScript_ST()->isVisible());
    EXPECT_TRUE(window->ScriptName_ST()->isVisible());

    // The last row deleted with the Delete key selects the new last row; Return first keeps it.
    window->Scripts_LB()->SetListIndex(Rows().size() - 1);
    const QString last = Rows().last();
    // Return first keeps the file; the second Delete key press is answered with 1 and deletes it.
    answers = {kReturn, 1};
    pQuestions.clear();
    QTest::keyClick(window->Scripts_LB(), Qt::Key_Delete);
    EXPECT_TRUE(QFileInfo::exists(Script(last)));
    QTest::keyClick(window->Scripts_LB(), Qt::Key_Delete);
    ASSERT_EQ(pQuestions.size(), 2);
    EXPECT_TRUE(pQuestions.first().startsWith(QStringLiteral("Are you sure that you want to delete this BASIC script (") + last));
    // After deleting the last row the selection moves to the new last row.
    EXPECT_EQ(window->Scripts_LB()->ListIndex(), Rows().size() - 1);
}

// Closing the main window closes the palette and test windows with it, tells the library it has no
// window, and saves the selected row in the window state for the next window.
TEST_F(ScriptWindowTest, ClosingTheWindowClosesItsCompanionsAndKeepsTheSelection)
{
    Write(QStringLiteral("Alpha"), QStringLiteral("Print t"));
    Write(QStringLiteral("Beta"), QStringLiteral("Print 2"));
    WindowState state;
    WindowState *savedState = gWindowState;
    // A local state object replaces the global one so that the saved selection is read back from
    // it and does not stay behind for other tests.
    gWindowState = &state;
    ASSERT_TRUE(Open());
    Load(QStringLiteral("Alpha"));
    Dispatch(QStringLiteral("ScriptsCompile"));
    QMenu menu;
    Code()->Event_ContextualMenuAction(MenuEntry(menu, QStringLiteral("Show Function Pallette")));
    QPointer<ScriptCompilationWindow> errors = window->CompilationWindow();
    QPointer<ScriptPaletteWindow> palette = window->PaletteWindow();
    // Test closes the errors window first.
    window->Idle_TM_Action();
    QTest::mouseClick(window->Test_PB(), Qt::LeftButton);
    EXPECT_TRUE(errors.isNull() || !errors->isVisible());
    QPointer<ScriptTestWindow> test = window->TestWindow();
    ASSERT_TRUE(palette && test);
    EXPECT_TRUE(palette->isVisible() && test->isVisible());
    EXPECT_TRUE(pLibrary->HasScriptWindow());
    // Row 1 is Beta; it is the selection the next window must restore.
    window->Scripts_LB()->SetListIndex(1);
    window->close();
    EXPECT_FALSE(pLibrary->HasScriptWindow());
    EXPECT_TRUE(palette.isNull() || !palette->isVisible());
    EXPECT_TRUE(test.isNull() || !test->isVisible());

    // The next window selects the script that was selected at closing.
    ASSERT_TRUE(TestSupport::WaitFor([this] { return window.isNull(); }));
    ASSERT_TRUE(Open());
    EXPECT_EQ(window->Scripts_LB()->Text(), QStringLiteral("Beta"));
    gWindowState = savedState;
}

}

// The File menu command opens the script window through the global library, and stays disabled
// while that window is open.
TEST_F(ScriptWindowTest, MaintenanceCommandOpensTheOneWindow)
{
    UDRFolder *saved = gBasicScriptFolder;
    // The command uses the global library, so it is pointed at this test's library and put back at
    // the end.
    gBasicScriptFolder = pLibrary.get();
    const auto enabled = [] {
        Menu::Instance()->UpdateMenuItems();
        return Menu::Instance()->FindItem(QStringLiteral("FileBASICScriptMaint"))->Enabled();
    };
    EXPECT_TRUE(enabled());
    EXPECT_TRUE(Menu::Instance()->Dispatch(QStringLiteral("FileBASICScriptMaint")));
    window = qobject_cast<ScriptWindow *>(pLibrary->GetScriptWindow());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // With the window open the command is disabled, so a second one cannot be opened; closing
    // enables it again.
    EXPECT_FALSE(enabled());
    window->close();
    EXPECT_TRUE(enabled());
    gBasicScriptFolder = saved;
}

TEST_F(ScriptWindowTest, ARowDraggedToTheEditorOpensItsScript)
{
    Write(QStringLiteral("Alpha"), QStringLiteral("Print 1"));
    Write(QStringLiteral("Beta"), QStringLiteral("Print 2"));
    ASSERT_TRUE(Open());
    Load(QStringLiteral("Alpha"));
    // Adds "0" at the end of "Print 1", so the editor's text now differs from the saved file.
    Code()->SetSelStart(7);
    QTest::keyClicks(Code(), QStringLiteral("0"));

    // The row carries the name and, for a file manager, the saved file (not the edited text).
    std::unique_ptr<QMimeData> dragged(window->Scripts_LB()->DragRowData(0));
    ASSERT_TRUE(dragged);
    EXPECT_EQ(ExtdListbox::FlavourText(dragged.get(), QStringLiteral("phfs")), QStringLiteral("Alpha"));
    ASSERT_EQ(dragged->urls().size(), 1);
    // The URL's file holds the saved text, "Print 1", not the edited "Print 10".
    EXPECT_EQ(QString::fromUtf8(ReadBytes(dragged->urls().first().toLocalFile())), QStringLiteral("Print 1"));

    // Dropped on the editor it loads like a double-click: the changed script is asked about.
    dragged.reset(window->Scripts_LB()->DragRowData(1));
    answers = {2};
    // Dropped on the editor, the row loads its script; the answer 2 leaves Alpha's file unsaved
    // and unchanged.
    DropOnEditor(dragged.get(), QPoint(40, 40));
    EXPECT_EQ(pQuestions.size(), 1);
    EXPECT_EQ(window->LoadedScriptName(), QStringLiteral("Beta"));
    EXPECT_EQ(Code()->Text(), QStringLiteral("Print 2"));
    EXPECT_EQ(Read(QStringLiteral("Alpha")), QStringLiteral("Print 1"));
}

// Files dropped on the window are taken at drop time but imported only on the next idle tick, and
// only .tySs files reach the scripts folder.
TEST_F(ScriptWindowTest, ScriptFilesDroppedOnTheWindowAreImportedAtTheNextTick)
{
    Write(QStringLiteral("Alpha"), QStringLiteral("Print 1"));
    ASSERT_TRUE(Open());
    const QString script = Outside(QStringLiteral("Delta.tySs"));
    const QString other = Outside(QStringLiteral("notes.txt"));
    WriteBytes(script, "Print 4");
    WriteBytes(other, "not a script");
    StoreImportTargets targets;
    FileHandler files;
    // Imports go through the global file handler and library, so both are swapped for local ones
    // until the checks below.
    files.SetImportTargets(&targets);
    FileHandler *savedFiles = gFileHandler;
    UDRFolder *savedLibrary = gBasicScriptFolder;
    gFileHandler = &files;
    gBasicScriptFolder = pLibrary.get();

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(script), QUrl::fromLocalFile(other)});
    // A point near the bottom-left corner of the window, outside the editor.
    const QPoint onWindow(5, window->height() - 5);
    QDragEnterEvent enter(onWindow, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(window, &enter);
    // The window must accept the drag on entering, or the drop event would not be taken either.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(onWindow), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(window, &drop);
    // The drop only records the files; the list is unchanged until the tick.
    EXPECT_EQ(Rows(), QStringList{"Alpha"}) << "nothing is imported inside the drop";
    window->Idle_TM_Action();
    // The library rescans its folder so the list shows the imported script.
    pLibrary->ForceUpdate();
    gFileHandler = savedFiles;
    gBasicScriptFolder = savedLibrary;
    EXPECT_EQ(Rows(), (QStringList{"Alpha", "Delta"}));
    EXPECT_EQ(Read(QStringLiteral("Delta")), QStringLiteral("Print 4"));
    // The text file dropped with it is not copied into the scripts folder.
    EXPECT_FALSE(QFileInfo::exists(Documents(QStringLiteral("BASIC Scripts/notes.txt"))));
}

// A click on the empty space under the last row keeps the selected row, while a click on a row
// selects it.
TEST_F(ScriptWindowTest, AClickBelowTheRowsKeepsTheSelection)
{
    Write(QStringLiteral("Alpha"), QStringLiteral("Print 1"));
    Write(QStringLiteral("Beta"), QStringLiteral("Print 2"));
    ASSERT_TRUE(Open());
    ExtdListbox *list = window->Scripts_LB();
    list->SetListIndex(1);
    // Two pixels above the bottom of the viewport, below both rows.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, list->viewport()->height() - 2));
    EXPECT_EQ(list->ListIndex(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
    EXPECT_EQ(list->ListIndex(), 0);
}
