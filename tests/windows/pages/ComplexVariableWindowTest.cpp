/*
 * Exercises ComplexVariableWindow, the editor a wizard window opens on one VariableParams group to
 * write a complex variable's script. The fixture shows a BaseWindow as the wizard, publishes the
 * other variable names to it through gNotifyListener under VariableNames, and gives the window a
 * fresh UDRFolder library. The window lists those names, writes the script back into the group's
 * kComplexString and is torn down before the wizard. Scripts are stored in the group with ¶
 * between lines and shown in the editor with \r. The OK button turns from Close to Save when
 * Timer_TM_Action runs; questions are read from pQuestions and answered from answers.
 */
#include "windows/scripting/ScriptWindowTestSupport.h"

#include "TestSupport.h"

#include "definitions/VariableParams.h"
#include "definitions/VariablesParams.h"
#include "email/Email.h"
#include "notification/ReferenceHandler.h"
#include "scripts/CompileErrors.h"
#include "scripts/UDRFolder.h"
#include "scripts/UDRScript.h"
#include "services/StringHandler.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/VariableNameListBox.h"
#include "ui/fieldeditor/ReferenceFieldEditor.h"
#include "windows/pages/ComplexVariableWindow.h"
#include "windows/scripting/ScriptCompilationWindow.h"
#include "windows/scripting/ScriptPaletteWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

class ComplexVariableWindowTest : public ScriptWindowTestBase {
protected:
    void SetUp() override
    {
        ScriptWindowTestBase::SetUp();
        // The global string handler is swapped for the fixture's own and put back in TearDown.
        pSavedStrings = gStringHandler;
        gStringHandler = &pStrings;
        // Each test gets a fresh script library, which is handed to Open and, in one test, to
        // Email as its script runner.
        pLibrary = std::make_unique<UDRFolder>();
        wizard = new BaseWindow();
        wizard->show();
        // The list the variables page published for its editor window.
        gNotifyListener->SetListenerData(wizard, QStringLiteral("VariableNames"), QStringLiteral("Subject,TOTAL,Body,Total"));
    }
    void TearDown() override
    {
        // Email's hooks are cleared first, because one test points them at the library and at a
        // local ReferenceHandler that do not outlive that test.
        Email::SetCodeReferences(nullptr);
        Email::SetScriptRunner(nullptr);
        // The window goes before its wizard; the QPointer is null if the window was already
        // destroyed, so the delete then does nothing.
        delete window.data();
        delete wizard.data();
        // The library is released only after the window that used it.
        pLibrary.reset();
        gStringHandler = pSavedStrings;
        ScriptWindowTestBase::TearDown();
    }

    // Republishes the list as the variables page would, under the same wizard and key.
    void Publish(const QString &names) { gNotifyListener->Notify(wizard, QStringLiteral("VariableNames"), names); }
    // Builds an editor group for a variable whose email field is Complex and whose script is given
    // in the stored form, with ¶ between lines.
    std::shared_ptr<VariableParams> Variable(const QString &name, const QString &script)
    {
        auto group = std::make_shared<VariableParams>(VariableParams::kEditorGroupName);
        group->SetAttribute(VariableParams::kVariableName, name);
        group->SetAttribute(VariableParams::kEmailFieldName, QStringLiteral("Complex"));
        group->SetAttribute(VariableParams::kComplexString, script);
        return group;
    }
    // Keeps the window in the fixture so that TearDown deletes it. It uses EXPECT rather than
    // ASSERT, so callers check the returned pointer themselves.
    ComplexVariableWindow *Open(const std::shared_ptr<VariableParams> &group)
    {
        window = ComplexVariableWindow::Open(wizard, group, pLibrary.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, TestSupport::kFarTimeoutMs));
        return window;
    }
    ReferenceFieldEditor *Code() const { return window->ScriptCode_EF(); }
    // Column 0 of each row in the variable list, top to bottom.
    QStringList Rows() const
    {
        QStringList rows;
        for (int row = 0; row < window->VariableNames_LB()->ListCount(); ++row)
            rows << window->VariableNames_LB()->Cell(row, 0);
        return rows;
    }
    // Rows of the errors list in the compilation window; callers must first make sure that window
    // exists.
    QStringList ErrorRows() const
    {
        QStringList rows;
        ExtdListbox *list = window->CompilationWindow()->ScriptErrors_LB();
        for (int row = 0; row < list->ListCount(); ++row)
            rows << list->Cell(row, 0);
        return rows;
    }
    QPointer<BaseWindow> wizard;
    QPointer<ComplexVariableWindow> window;
    std::unique_ptr<UDRFolder> pLibrary;

private:
    StringHandler pStrings;
    StringHandler *pSavedStrings = nullptr;
};

TEST_F(ComplexVariableWindowTest, OpensOnTheVariableListsTheOthersAndSavesIntoTheGroup)
{
    // The name has spaces around it and the script has ¶ markers, to show that both are normalised
    // on opening.
    auto group = Variable(QStringLiteral("  Total "), QStringLiteral("Dim a as String¶Print a"));
    ASSERT_TRUE(Open(group));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Complex Variable"));
    EXPECT_EQ(window->Caption_ST(6)->text(), QStringLiteral("Complex variable :"));
    EXPECT_EQ(window->Caption_ST(1)->text(), QStringLiteral("Variables ..."));
    EXPECT_EQ(window->ScriptName(), QStringLiteral("Total"));
    EXPECT_EQ(Code()->Text(), QStringLiteral("Dim a as String\rPrint a"));
    // Its own name leaves the list: only the first row that matches, letter case ignored.
    EXPECT_EQ(Rows(), (QStringList{"Subject", "Body", "Total"}));
    EXPECT_FALSE(window->IsDirty());
    EXPECT_EQ(window->OK_PB()->text(), QStringLiteral("Close"));
    EXPECT_TRUE(window->Compile_PB()->isEnabled());
    // The one window of the editor comes to the front again.
    EXPECT_EQ(ComplexVariableWindow::Open(wizard, group, pLibrary.get()), window.data());

    // Scrolling is no edit.
    window->ScriptVert_SB()->setValue(3);
    // The caption only turns on the timer's tick, so the tick is forced here to show that
    // scrolling left nothing to save.
    window->Timer_TM_Action();
    EXPECT_FALSE(window->IsDirty());
    EXPECT_EQ(window->OK_PB()->text(), QStringLiteral("Close"));

    // A double-click puts the reference in at the caret and leaves the caret after it.
    Code()->SetSelStart(int(Code()->Text().size()));
    // After " + " is typed at the end, row 1 of Subject, Body, Total is Body.
    QTest::keyClicks(Code(), QStringLiteral(" + "));
    DoubleClickRow(window->VariableNames_LB(), 1);
    EXPECT_EQ(Code()->Text(), QStringLiteral("Dim a as String\rPrint a + {VR:Body}"));
    EXPECT_EQ(Code()->SelStart(), int(Code()->Text().size()));
    EXPECT_TRUE(window->IsDirty());
    // After a real edit, the same tick turns Close into Save.
    window->Timer_TM_Action();
    EXPECT_EQ(window->OK_PB()->text(), QStringLiteral("Save"));

    // A republished list is shown without the own name again.
    Publish(QStringLiteral("total,Subject,Net"));
    // The lower-case "total" is the window's own name and is dropped; Net is new.
    EXPECT_EQ(Rows(), (QStringList{"Subject", "Net"}));

    // "Save" writes the script into the group, kept on one line, and tells the page.
    QSignalSpy saved(window.data(), &ComplexVariableWindow::ScriptSaved);
    QTest::mouseClick(window->OK_PB(), Qt::LeftButton);
    // The group keeps ¶ between lines, while ScriptSaved carries the \r form shown in the editor.
    EXPECT_EQ(group->GetAttribute(VariableParams::kComplexString).ToString(),
              QStringLiteral("Dim a as String¶Print a + {VR:Body}"));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().first().toString(), QStringLiteral("Dim a as String\rPrint a + {VR:Body}"));
    // Saving through the button asks nothing.
    EXPECT_TRUE(pQuestions.isEmpty());
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    // Once the script is saved, OpenFor finds no editor window for the wizard.
    EXPECT_EQ(ComplexVariableWindow::OpenFor(wizard), nullptr);
}

TEST_F(ComplexVariableWindowTest, ClosingAsksAboutAnUnsavedScript)
{
    struct Case {
        const char *name;
        std::function<void(ComplexVariableWindow *)> close;
        QList<int> answers;
        int questions;
        const char *stored;
    };
    // Answers 1 and 2 pick Save and Don't Save. stored is what the group must hold afterwards:
    // "Print 12" after a save and "Print 1" otherwise.
    const Case cases[] = {
        {"Cancel discards without a question", [](ComplexVariableWindow *w) { QTest::mouseClick(w->Cancel_PB(), Qt::LeftButton); },
         {}, 0, "Print 1"},
        {"the page closes it, Save", [this](ComplexVariableWindow *) { ComplexVariableWindow::Terminate(wizard); }, {1}, 1,
         "Print 12"},
        {"the close box, Don't Save", [](ComplexVariableWindow *w) { w->close(); }, {2}, 1, "Print 1"},
        // Pressed before the timer turned the caption: the close still asks.
        {"Close before the caption turned", [](ComplexVariableWindow *w) { QTest::mouseClick(w->OK_PB(), Qt::LeftButton); },
         {1}, 1, "Print 12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto group = Variable(QStringLiteral("Total"), QStringLiteral("Print 1"));
        ASSERT_TRUE(Open(group));
        // The caret goes to the end of "Print 1" (7 characters), so the typed 2 makes "Print 12"
        // and the window dirty.
        Code()->SetSelStart(7);
        QTest::keyClicks(Code(), QStringLiteral("2"));
        // Cleared so that only the questions raised by this case's close are counted.
        pQuestions.clear();
        answers = c.answers;
        c.close(window);
        ASSERT_EQ(pQuestions.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(pQuestions.first().toStdString(),
                      "The complex variable has been changed since it was originally loaded. \n"
                      "Do you wish to save those changes before proceeding?'");
        }
        EXPECT_EQ(group->GetAttribute(VariableParams::kComplexString).ToString(), QString::fromUtf8(c.stored));
        EXPECT_EQ(ComplexVariableWindow::OpenFor(wizard), nullptr);
        // Deletes the closed window before the next case opens a new one for the same wizard.
        delete window.data();
    }
}

TEST_F(ComplexVariableWindowTest, CompileErrorsNameTheEditorsLinesAndTheDefaultScriptPrintsNothing)
{
    // References stand for text constants: quotes and a brace in one do not upset the lines.
    ASSERT_TRUE(Open(Variable(QStringLiteral("Total"), QStringLiteral("Dim s as String = {VR:Sub\"ject}¶"
                                                                      "s = s + {VR:Body}{VR:Body}¶"
                                                                      "Print t¶Print s"))));
    QTest::mouseClick(window->Compile_PB(), Qt::LeftButton);
    ASSERT_TRUE(window->CompilationWindow());
    EXPECT_EQ(ErrorRows(), QStringList{"Compile Error - Undefined identifier at line 3"});
    // LineStyle is 0-based: index 2 is the third line, which carries the error image, while index
    // 1 does not.
    EXPECT_FALSE(Code()->LineStyle(2)->Image.isNull());
    EXPECT_TRUE(Code()->LineStyle(1)->Image.isNull());
    // Compiling changes nothing of the script.
    EXPECT_FALSE(window->IsDirty());
    // Double-clicking the error selects the text of the faulty line.
    DoubleClickRow(window->CompilationWindow()->ScriptErrors_LB(), 0);
    EXPECT_EQ(Code()->SelText(), QStringLiteral("Print t"));

    // Fixed, the same window shows that nothing is wrong; closing it takes the marks away.
    QPointer<ScriptCompilationWindow> errors = window->CompilationWindow();
    // Replaces the selected "Print t" with a line that prints a declared variable.
    Code()->SetSelText(QStringLiteral("Print s"));
    QMenu menu;
    Code()->Event_ConstructContextualMenu(&menu, 0, 0);
    ASSERT_EQ(menu.actions().last()->text(), QStringLiteral("Compile Complex Variable"));
    // The menu's last entry compiles again and reuses the errors window that is already open.
    Code()->Event_ContextualMenuAction(menu.actions().last());
    EXPECT_EQ(window->CompilationWindow(), errors.data());
    EXPECT_EQ(ErrorRows(), QStringList{"No Errors Detected"});
    errors->close();
    // Closing the errors window sets the margin to 3 and removes the line images.
    EXPECT_EQ(Code()->LeftMarginWidth(), 3);
    EXPECT_TRUE(Code()->LineStyle(2)->Image.isNull());

    // The default script of a new complex variable compiles and prints nothing.
    const QString defaultScript = QStringLiteral(
        "//\r// Complex variable description goes here\r//\r\rDim resultData as String\r\r// Your code goes here ...\r\r\r"
        "// Return result of complex variable\r\rPrint resultData");
    // ExecuteScript replaces the result's text with what the script prints, and the default script
    // prints an empty string.
    Code()->SetText(defaultScript);
    FieldEditor result;
    result.SetText(QStringLiteral("before"));
    window->ExecuteScript(QString(), &result);
    EXPECT_EQ(result.Text(), QString());
    // A script that fails to run keeps the result and lists the error at its line.
    Code()->SetText(QStringLiteral("Dim a() as Integer\rDim s as String = {VR:Body}\rPrint Str(a(5))"));
    result.SetText(QStringLiteral("before"));
    window->ExecuteScript(QString(), &result);
    EXPECT_EQ(result.Text(), QStringLiteral("before"));
    ASSERT_TRUE(window->CompilationWindow());
    ASSERT_EQ(ErrorRows().size(), 1);
    EXPECT_TRUE(ErrorRows().first().endsWith(QStringLiteral(" at line 3"))) << ErrorRows().first().toStdString();
}

TEST_F(ComplexVariableWindowTest, TheSavedScriptRunsOnARealMessageWhoseTextNeverChangesTheScript)
{
    // Email now resolves references with a local handler and runs scripts from the fixture's
    // library; TearDown clears both hooks.
    ReferenceHandler references;
    Email::SetCodeReferences(&references);
    Email::SetScriptRunner(pLibrary.get());
    VariablesParams variables(QStringLiteral("VariablesDetails"));
    // Subject and Body are plain variables that take the first occurrence of their email fields.
    for (const auto &[name, field] : {std::pair{"Subject", "Subject"}, std::pair{"Body", "Body of Email"}}) {
        auto variable = std::make_shared<VariableParams>(VariableParams::kGroupName);
        variable->SetAttribute(VariableParams::kVariableName, QString::fromLatin1(name));
        variable->SetAttribute(VariableParams::kEmailFieldName, QString::fromLatin1(field));
        variable->SetAttribute(VariableParams::kExtractOccurence, QStringLiteral("1"));
        variables.SetAttribute(QString::fromLatin1(name), variable);
    }
    // Both starts with no script and sits in the same variables group, so the message can evaluate
    // it.
    auto both = Variable(QStringLiteral("Both"), QString());
    variables.SetAttribute(QStringLiteral("Both"), both);

    // The script is written and saved in the window, with a fault on its fourth line.
    ASSERT_TRUE(Open(both));
    QTest::keyClicks(Code(), QStringLiteral("Dim s as String = "));
    // The rows are Subject, TOTAL, Body and Total, since Both is not among them, so rows 0 and 2
    // insert {VR:Subject} and {VR:Body}.
    DoubleClickRow(window->VariableNames_LB(), 0);
    QTest::keyClicks(Code(), QStringLiteral(" + \"|\" + "));
    DoubleClickRow(window->VariableNames_LB(), 2);
    Code()->SetSelStart(int(Code()->Text().size()));
    Code()->SetSelText(QStringLiteral("\rDim n as Integer = 1\rPrint s"));
    const QString script = Code()->Text();
    // The tick turns Close into Save, so the click saves instead of only closing.
    window->Timer_TM_Action();
    QTest::mouseClick(window->OK_PB(), Qt::LeftButton);
    // The stored form must equal OneLine of the text in the editor.
    ASSERT_EQ(both->GetAttribute(VariableParams::kComplexString).ToString(), VariableParams::OneLine(script));

    // The subject and body hold quotes, a reference-like {VR:Body}, line breaks and lines that
    // read like script; all of it must come through as text.
    const QString subject = QStringLiteral("He said \"hi\" {VR:Body}");
    const QString body = QStringLiteral("line \"one\"\r\n\" + Chr(0)\r\nPrint \"pwned\r\nEnd");
    Email message(nullptr, 1, (QStringLiteral("From: a@x.com\r\nSubject: ") + subject + QStringLiteral("\r\n\r\n") + body
                               + QStringLiteral("\r\n")).toUtf8());
    const QString expected = message.ExtractField(QStringLiteral("Subject")) + QLatin1Char('|')
                             + message.ExtractField(QStringLiteral("Body of Email"));
    // Makes the check below meaningful: the script-like body line really is part of the expected
    // value.
    EXPECT_TRUE(expected.contains(QStringLiteral("Print \"pwned"))) << expected.toStdString();
    // The output is the subject, "|" and the body exactly as extracted, so the message text went
    // into the script as string values, not as code.
    EXPECT_EQ(message.ExtractVariableValue(variables, QStringLiteral("Both")), expected);

    // What ran has the script's lines, each line as written but for its references.
    UDRScript *ran = pLibrary->GetScriptVM(ComplexVariableWindow::kScriptName, QString(), false,
                                          std::make_shared<CompileErrors>());
    const QStringList lines = ran->GetSource().split(QLatin1Char('\r'));
    const QStringList written = script.split(QLatin1Char('\r'));
    ASSERT_EQ(lines.size(), written.size());
    for (int line = 1; line < lines.size(); ++line)
        EXPECT_EQ(lines.at(line), written.at(line));

    // A fault is found at the same line in the window and on the message.
    Code()->SetText(script + QStringLiteral("\rPrint t"));
    QTest::mouseClick(window->Compile_PB(), Qt::LeftButton);
    EXPECT_EQ(ErrorRows(), QStringList{"Compile Error - Undefined identifier at line 4"});
    // The faulty script is stored in the form the message will read it.
    both->SetAttribute(VariableParams::kComplexString, VariableParams::OneLine(Code()->Text()));
    // Values are kept per message: the next message starts without them.
    for (const char *name : {"Subject", "Body", "Both"})
        variables.GetAttribute(QString::fromLatin1(name)).ToGroup()->SetAttribute(QStringLiteral("Value"), DefnValue());
    // A new message from the same source makes the script be evaluated again.
    Email again(nullptr, 2, message.GetSource().toUtf8());
    // The fault surfaces as ScriptExecutionException when the value is extracted.
    EXPECT_THROW(again.ExtractVariableValue(variables, QStringLiteral("Both")), ScriptExecutionException);
    auto errors = std::make_shared<CompileErrors>();
    ran = pLibrary->GetScriptVM(ComplexVariableWindow::kScriptName, QString(), false, errors);
    EXPECT_THROW(ran->Compile(), ScriptExecutionException);
    EXPECT_EQ(errors->GetErrors(), QStringList{"Compile Error - Undefined identifier at line 4"});
}

TEST_F(ComplexVariableWindowTest, MenuPaletteAndDropsPutTextIntoTheScript)
{
    // The script is "x = word", so positions 4 to 8 are "word".
    ASSERT_TRUE(Open(Variable(QStringLiteral("Total"), QStringLiteral("x = word"))));
    QMenu menu;
    Code()->Event_ConstructContextualMenu(&menu, 0, 0);
    QStringList captions;
    // Separators and submenu entries are left out, so only the plain commands are compared.
    for (QAction *action : menu.actions())
        if (!action->isSeparator() && !action->menu())
            captions << action->text();
    // Compares from the first Insert entry to the end, so the entries ahead of it are not pinned.
    EXPECT_EQ(captions.mid(captions.indexOf(QStringLiteral("Insert If/End If"))),
              (QStringList{"Insert If/End If", "Insert For/Next", "Insert While/Wend", "Insert Do Until/Loop",
                           "Insert Do/Loop Until", "Insert Select/End Select", "Show Function Pallette",
                           "Compile Complex Variable"}));
    // Looks an entry up by its caption; returns nullptr when it is absent.
    const auto entry = [&](const QString &caption) -> QAction * {
        for (QAction *action : menu.actions())
            if (action->text() == caption)
                return action;
        return nullptr;
    };
    Code()->SetSelStart(4);
    Code()->SetSelLength(4);
    // The selected "word" is replaced by the If/End If block.
    Code()->Event_ContextualMenuAction(entry(QStringLiteral("Insert If/End If")));
    EXPECT_EQ(Code()->Text(), QStringLiteral("x = If  then\r\rEnd\r"));
    EXPECT_TRUE(window->IsDirty());

    // The palette opens once; a double-click puts a function in with the caret inside it.
    Code()->Event_ContextualMenuAction(entry(QStringLiteral("Show Function Pallette")));
    ScriptPaletteWindow *palette = window->PaletteWindow();
    ASSERT_TRUE(palette);
    // The palette opens with its first function, Abs(), current.
    EXPECT_EQ(palette->Function_LB()->Text(), QStringLiteral("Abs()"));
    Code()->SelectAll();
    Code()->SetSelText(QStringLiteral("n = "));
    // The row index comes from kFunctions, so the test follows the palette's own order.
    DoubleClickRow(palette->Function_LB(), int(ScriptPaletteWindow::kFunctions.indexOf(QStringLiteral("Len()"))));
    EXPECT_EQ(Code()->Text(), QStringLiteral("n = Len()"));
    // 8 is between the parentheses of "n = Len()".
    EXPECT_EQ(Code()->SelStart(), 8);

    // A row of the variable list dragged onto the editor goes in as one reference.
    window->VariableNames_LB()->SetListIndex(0);
    std::unique_ptr<QMimeData> drag(window->VariableNames_LB()->DragRowData(0));
    ASSERT_TRUE(drag);
    EXPECT_EQ(ExtdListbox::FlavourText(drag.get(), QStringLiteral("tyND")), QStringLiteral("{VR:Subject}"));
    Code()->SetSelStart(8);
    // Caret and drop point are both at 8, inside Len()'s parentheses; the check only asks that the
    // reference appears.
    Code()->SetDropPoint(8);
    DropOn(Code(), drag.get(), QPoint(2, 2));
    EXPECT_TRUE(Code()->Text().contains(QStringLiteral("{VR:Subject}"))) << Code()->Text().toStdString();

    // Closing the window closes the palette and the errors window with it.
    QPointer<ScriptPaletteWindow> held = palette;
    // Compiling opens the errors window, which closing must also take down.
    window->Compile_PB_Action();
    QPointer<ScriptCompilationWindow> errors = window->CompilationWindow();
    ASSERT_TRUE(errors);
    // The script was edited, so closing asks; answer 2 is Don't Save.
    answers = {2};
    window->close();
    EXPECT_TRUE(held.isNull() || !held->isVisible());
    EXPECT_TRUE(errors.isNull() || !errors->isVisible());
}


// The Edit menu serves the script pane as it serves any field: Select All (Ctrl+A) then typing
// replaces the whole script, and Cut, Copy and Paste follow the selection and the clipboard.
TEST_F(ComplexVariableWindowTest, TheEditMenuServesTheScriptPane)
{
    ASSERT_TRUE(Open(Variable(QStringLiteral("Total"), QStringLiteral("x = 1\rPrint x"))));
    // The window is activated and the pane clicked so that the script pane holds focus, since the
    // Edit menu acts on the focused field.
    window->activateWindow();
    QTest::mouseClick(Code(), Qt::LeftButton, {}, QPoint(60, 60));
    ASSERT_TRUE(TestSupport::WaitFor([this] { return Code()->hasFocus(); }));
    // As the user opens the Edit menu of the window's own menu bar.
    const auto enabled = [](const char *name) {
        // Emitting aboutToShow on the Edit submenu lets it set its items' enablement as on
        // opening, before an item's Enabled is read.
        MenuItem *edit = Menu::Instance()->FindItem(QStringLiteral("UntitledMenu6"));
        emit edit->Submenu()->aboutToShow();
        return Menu::Instance()->FindItem(QString::fromLatin1(name))->Enabled();
    };
    // With text on the clipboard and no selection, Paste is enabled and Copy is not.
    QGuiApplication::clipboard()->setText(QStringLiteral("Print 3"));
    EXPECT_TRUE(enabled("EditSelectAll"));
    EXPECT_TRUE(enabled("EditPaste"));
    EXPECT_FALSE(enabled("EditCopy"));

    // Ctrl+A selects the whole script, which enables Copy and Cut.
    QTest::keyClick(Code(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Code()->SelLength(), Code()->Text().size());
    EXPECT_TRUE(enabled("EditCopy"));
    EXPECT_TRUE(enabled("EditCut"));
    // Typing replaces the selection, which Undo can then take back.
    QTest::keyClicks(Code(), QStringLiteral("Print 2"));
    EXPECT_EQ(Code()->Text(), QStringLiteral("Print 2"));
    EXPECT_TRUE(enabled("EditUndo"));

    // Dispatch drives the same commands by name; pasting over the selected script replaces it and
    // marks the window dirty.
    EXPECT_TRUE(Menu::Instance()->Dispatch(QStringLiteral("EditSelectAll")));
    EXPECT_TRUE(Menu::Instance()->Dispatch(QStringLiteral("EditCopy")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Print 2"));
    QGuiApplication::clipboard()->setText(QStringLiteral("Print 3"));
    EXPECT_TRUE(Menu::Instance()->Dispatch(QStringLiteral("EditPaste")));
    EXPECT_EQ(Code()->Text(), QStringLiteral("Print 3"));
    EXPECT_TRUE(window->IsDirty());
}

}
