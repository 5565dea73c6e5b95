/*
 * Edits one complex variable's BASIC script in a window kept one per definition editor: Open
 * reuses the window OpenFor finds among the editor's direct children, otherwise it builds a new
 * one. The constructor lays out the controls and loads the variable's name and script. It then
 * registers the variable list with gNotifyListener so the list receives the editor's variable
 * names. A 200 ms timer drives UTIdle, which enables Compile and relabels the OK button "Save"
 * once an edit has set pDirty. Compiling and trying both go through CompileAndRun under
 * kScriptName, with references quoted first; saving writes the script back into the variable's
 * group and emits ScriptSaved.
 */
#include "windows/pages/ComplexVariableWindow.h"

#include "common/Globals.h"
#include "definitions/DefnParams.h"
#include "definitions/VariableParams.h"
#include "email/BasicLiteral.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "scripts/CompileErrors.h"
#include "scripts/UDRFolder.h"
#include "scripts/UDRScript.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/VariableNameListBox.h"
#include "ui/base/WindowControls.h"
#include "ui/dialogs/QueryOptionWindow.h"
#include "ui/fieldeditor/ReferenceFieldEditor.h"
#include "windows/pages/DefinitionPagesWindow.h"
#include "windows/pages/VariablesPanel.h"
#include "windows/scripting/ScriptCompilationWindow.h"
#include "windows/scripting/ScriptEditing.h"
#include "windows/scripting/ScriptPaletteWindow.h"

#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <optional>

namespace ComplexVariableWindowText {

const QString kTitle = QStringLiteral("Complex Variable");
const QString kVariableNames = QStringLiteral("VariableNames");
// Passed whole to QueryOptionWindow; Event_CancelClose treats answer 1 as save.
const QString kCloseQuestion = QStringLiteral(
    "Changes have been made to the complex variable?;The complex variable has been changed since it was originally "
    "loaded. \rDo you wish to save those changes before proceeding?';Save,Don't Save");

}

// CompileAndRun asks the library for the script by this name, so every compile and trial from any
// such window reuses one named script.
const QString ComplexVariableWindow::kScriptName = QStringLiteral("ComplexVariable");

// Looks only at direct children of parentWindow and returns the first that ScriptEditing::IsOpen
// accepts; a null parent gives nullptr.
ComplexVariableWindow *ComplexVariableWindow::OpenFor(BaseWindow *parentWindow)
{
    if (!parentWindow)
        return nullptr;
    for (auto *window : parentWindow->findChildren<ComplexVariableWindow *>(QString(), Qt::FindDirectChildrenOnly))
        if (ScriptEditing::IsOpen(window))
            return window;
    return nullptr;
}

ComplexVariableWindow *ComplexVariableWindow::Open(BaseWindow *parentWindow, std::shared_ptr<DefnParams> variable,
                                                   UDRFolder *library)
{
    // When a window is already open for this editor, variable and library are ignored: the
    // existing window keeps the script it was opened on and is only brought to the front.
    if (ComplexVariableWindow *open = OpenFor(parentWindow)) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    // The new window shows itself from its constructor; BaseWindow is given parentWindow, which is
    // what lets OpenFor find it later.
    return new ComplexVariableWindow(parentWindow, std::move(variable), library);
}

void ComplexVariableWindow::Terminate(BaseWindow *parentWindow)
{
    // Goes through close(), so the normal close path runs, including the unsaved-changes question
    // in Event_CancelClose.
    if (ComplexVariableWindow *open = OpenFor(parentWindow))
        open->close();
}

ComplexVariableWindow::ComplexVariableWindow(BaseWindow *parentWindow, std::shared_ptr<DefnParams> variable,
                                             UDRFolder *library)
    : BaseWindow(parentWindow, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      pParentWindow(parentWindow), pVariable(std::move(variable)), pScriptFolder(library)
{
    SetIdentifier(ComplexVariableWindowText::kTitle);
    Layout();
    CreateControls();
    show();
    // Reads an attribute as text, or gives an empty string when there is no variable, so a null
    // variable opens an empty editor with no name.
    const auto text = [this](const QString &key) {
        return pVariable ? pVariable->GetAttribute(key).ToString() : QString();
    };
    // The name first: the list leaves it out as soon as it is filled.
    pScriptName = text(VariableParams::kVariableName).trimmed();
    // VariableParams::Lines turns the stored string into editor text, trimmed of surrounding
    // whitespace; UTSaveScript stores it back with OneLine.
    ScriptCode_EF()->SetText(VariableParams::Lines(text(VariableParams::kComplexString)).trimmed());
    // Cleared after the text is loaded so the loaded script does not count as an edit, since
    // ScriptCode_EF_TextChanged sets this flag.
    pDirty = false;
    // Registered only after pScriptName is set, so the first ListChanged can already drop the
    // variable's own row.
    if (gNotifyListener && pParentWindow)
        gNotifyListener->AddAndLoadListener(pParentWindow, VariableNames_LB(), QString());
    // Runs the idle step at once so Compile's state fits the loaded text before the timer's first
    // 200 ms tick.
    UTIdle();
}

ComplexVariableWindow::~ComplexVariableWindow()
{
    // Unregisters the list from the parent's hub; Event_Close does the same, and the QPointer
    // makes both skip once the parent is gone.
    if (gNotifyListener && pParentWindow)
        gNotifyListener->RemoveListener(pParentWindow, VariableNames_LB());
}

void ComplexVariableWindow::Layout()
{
    setWindowTitle(ComplexVariableWindowText::kTitle);
    // 599 by 276 is both the design size and the minimum, so the window can grow but never shrink
    // below its laid-out controls.
    SetDesignSize(599, 276);
    SetMinimumContentSize(599, 276);
    SetMaximumContentSize(32000, 32000);
    SetPlacement(kPlacementParentWindow);
    SetMenuBarVisible(true);
    WindowControls::SetWhiteBackground(this);
}

void ComplexVariableWindow::CreateControls()
{
    using WindowControls::MakeButton;
    using WindowControls::MakeLabel;
    const QColor captionColour(0, 3, 216);
    const QString scriptCaption = QStringLiteral("Complex variable :");
    QLabel *scriptLabel = MakeLabel(this, scriptCaption, 11, true, false, captionColour);
    // The caption's width starts at 114 and grows by whatever CaptionWidening reports for this
    // text at size 11.
    Place(scriptLabel, QStringLiteral("Caption_ST"), 20, 10, 114 + WindowControls::CaptionWidening(scriptCaption, 11, 114),
          15, LockLeft | LockTop);
    // Both captions are placed under the name Caption_ST; the control index set here, 6 and later
    // 1 for the list caption, is what Caption_ST(index) looks them up by.
    SetControlIndex(scriptLabel, 6);

    auto *code = new ReferenceFieldEditor(this);
    code->setToolTip(QStringLiteral("The complex variable editing pane. Right click anywhere within the pane to display "
                                    "the contextual menu."));
    ScriptEditing::Configure(code, QStringLiteral("BASIC"), QColor(166, 0, 0), true, 5, 4);
    // The editor is locked to all four sides and the bars to the edges they touch, so resizing
    // widens the editor and moves the bars with it; Event_Resized and Event_Resizing then tell the
    // editor to re-lay itself.
    Place(code, QStringLiteral("ScriptCode_EF"), 20, 30, 371, 210, LockLeft | LockTop | LockRight | LockBottom);
    QScrollBar *vertical = WindowControls::MakeScrollBar(this, Qt::Vertical);
    Place(vertical, QStringLiteral("ScriptVert_SB"), 391, 30, 16, 210, LockTop | LockRight | LockBottom);
    QScrollBar *horizontal = WindowControls::MakeScrollBar(this, Qt::Horizontal);
    Place(horizontal, QStringLiteral("ScriptHorz_SB"), 20, 240, 371, 16, LockLeft | LockRight | LockBottom);

    QLabel *listLabel = MakeLabel(this, QStringLiteral("Variables ..."), 10, true, false, captionColour);
    Place(listLabel, QStringLiteral("Caption_ST"), 419, 10, 100, 15, LockTop | LockRight);
    SetControlIndex(listLabel, 1);

    auto *list = new VariableNameListBox(this);
    list->SetReferenceNameSettings(ComplexVariableWindowText::kVariableNames);
    list->setToolTip(QStringLiteral("Drag+drop or double-click a variable name to insert into the complex variable "
                                    "editing field to the left."));
    Place(list, QStringLiteral("VariableNames_LB"), 419, 29, 160, 138, LockTop | LockRight | LockBottom);

    QPushButton *compile = MakeButton(this, QStringLiteral("Compile"),
                                      QStringLiteral("Compile the contents of the window showing any errors"));
    // Starts disabled; UTIdle enables it whenever the editor holds text.
    compile->setEnabled(false);
    Place(compile, QStringLiteral("Compile_PB"), 419, 179, 160, 20, LockRight | LockBottom);
    QPushButton *cancel = MakeButton(this, QStringLiteral("Cancel"),
                                     QStringLiteral("Close the window ignoring any changes you may have made"));
    Place(cancel, QStringLiteral("Cancel_PB"), 419, 207, 160, 20, LockRight | LockBottom);
    SetCancelButton(cancel);
    QPushButton *ok = MakeButton(this, QStringLiteral("Close"),
                                 QStringLiteral("Close the window saving any changes that you may have made"));
    // Close is the default button; after an edit its label becomes Save, which OK_PB_Action checks
    // to decide whether to save.
    ok->setDefault(true);
    Place(ok, QStringLiteral("OK_PB"), 419, 236, 160, 20, LockRight | LockBottom);

    // Tab runs Cancel, Close, the editor, both bars, then Compile.
    setTabOrder(cancel, ok);
    setTabOrder(ok, code);
    setTabOrder(code, vertical);
    setTabOrder(vertical, horizontal);
    setTabOrder(horizontal, compile);

    // The timer is created stopped and started only at the end, after every handler is connected.
    pTimer = new QTimer(this);
    pTimer->setObjectName(QStringLiteral("Timer_TM"));
    pTimer->setInterval(200);
    connect(pTimer, &QTimer::timeout, this, &ComplexVariableWindow::Timer_TM_Action);

    connect(list, &ExtdListbox::DoubleClick, this, &ComplexVariableWindow::VariableNames_LB_DoubleClick);
    connect(list, &BoundListBox::ListChanged, this, &ComplexVariableWindow::VariableNames_LB_ListChanged);
    // A dragged row gets its content from VariableNames_LB_DragRow, which puts in the selected
    // name as a reference.
    list->SetDragRowHandler([this](QMimeData *drag, int row) { return VariableNames_LB_DragRow(drag, row); });
    connect(cancel, &QPushButton::clicked, this, &ComplexVariableWindow::Cancel_PB_Action);
    connect(ok, &QPushButton::clicked, this, &ComplexVariableWindow::OK_PB_Action);
    connect(compile, &QPushButton::clicked, this, &ComplexVariableWindow::Compile_PB_Action);
    connect(code, &FieldEditor::ConstructContextualMenu, this, &ComplexVariableWindow::ScriptCode_EF_ConstructContextualMenu);
    connect(code, &FieldEditor::ContextualMenuAction, this, &ComplexVariableWindow::ScriptCode_EF_ContextualMenuAction);
    connect(code, &FieldEditor::DropObject, this, &ComplexVariableWindow::ScriptCode_EF_DropObject);
    connect(code, &FieldEditor::TextChanged, this, &ComplexVariableWindow::ScriptCode_EF_TextChanged);
    // Binds the scroll bars to the editor when the editor raises Open.
    connect(code, &FieldEditor::Open, this, [code, vertical, horizontal] { code->Initialise(vertical, horizontal); });
    // A scroll only redraws: it is no edit, so it leaves the script unchanged.
    for (QScrollBar *bar : {vertical, horizontal})
        connect(bar, &QScrollBar::valueChanged, code, [code] { code->Repaint(false); });
    AddMenuHandlers();
    pTimer->start();
}

void ComplexVariableWindow::AddMenuHandlers()
{
    // Each handler runs its command and leaves the command to others as well.
    Menu::AddMenuHandler(this, QStringLiteral("ScriptsCompile"), [this] { UTCompileCode(); return false; });
    Menu::AddMenuHandler(this, QStringLiteral("ScriptsSave"), [this] { UTSaveScript(); return false; });
    Menu::SetEnableMenuItems(this, [this] { Event_EnableMenuItems(); });
}

VariableNameListBox *ComplexVariableWindow::VariableNames_LB() const
{
    return Control<VariableNameListBox>(QStringLiteral("VariableNames_LB"));
}
QLabel *ComplexVariableWindow::Caption_ST(int index) const { return Control<QLabel>(QStringLiteral("Caption_ST"), index); }
QPushButton *ComplexVariableWindow::Cancel_PB() const { return Control<QPushButton>(QStringLiteral("Cancel_PB")); }
QPushButton *ComplexVariableWindow::OK_PB() const { return Control<QPushButton>(QStringLiteral("OK_PB")); }
ReferenceFieldEditor *ComplexVariableWindow::ScriptCode_EF() const
{
    return Control<ReferenceFieldEditor>(QStringLiteral("ScriptCode_EF"));
}
QScrollBar *ComplexVariableWindow::ScriptVert_SB() const { return Control<QScrollBar>(QStringLiteral("ScriptVert_SB")); }
QScrollBar *ComplexVariableWindow::ScriptHorz_SB() const { return Control<QScrollBar>(QStringLiteral("ScriptHorz_SB")); }
QPushButton *ComplexVariableWindow::Compile_PB() const { return Control<QPushButton>(QStringLiteral("Compile_PB")); }

// ---- the variable list ----

QString ComplexVariableWindow::UTReference() const
{
    // Wraps the selected name as a variable reference: selecting Total gives {VR:Total}.
    return QStringLiteral("{VR:") + VariableNames_LB()->Text() + QLatin1Char('}');
}

bool ComplexVariableWindow::VariableNames_LB_DragRow(QMimeData *drag, int)
{
    // The row is not consulted: the text always comes from the selection.
    if (VariableNames_LB()->ListIndex() < 0)
        return false;
    // Returning false with no selection refuses the drag; otherwise the reference is set under the
    // flavour tyND.
    ExtdListbox::SetFlavourText(drag, QStringLiteral("tyND"), UTReference());
    return true;
}

void ComplexVariableWindow::VariableNames_LB_DoubleClick()
{
    // A double-click with no row selected leaves the script unchanged.
    if (VariableNames_LB()->ListIndex() >= 0)
        InsertScriptElement(UTReference());
}

void ComplexVariableWindow::VariableNames_LB_ListChanged(const QString &names, const QString &)
{
    // With no name known, no row is removed.
    if (pScriptName.isEmpty())
        return;
    // The list holds one row per field of the names, in their order.
    const QStringList fields = names.split(QLatin1Char(','));
    // Compares case-insensitively and removes only the first match: for names A,Total,B and
    // pScriptName total, row 1 goes, so the list never offers the variable being edited.
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i).compare(pScriptName, Qt::CaseInsensitive) == 0) {
            VariableNames_LB()->RemoveRow(i);
            return;
        }
    }
}

// ---- the buttons and the idle step ----

void ComplexVariableWindow::Cancel_PB_Action()
{
    // Clearing pDirty first makes Event_CancelClose skip the save question, so the edits are
    // dropped.
    pDirty = false;
    close();
}

void ComplexVariableWindow::OK_PB_Action()
{
    // Saves only when UTIdle has relabelled the button, so an unedited window just closes;
    // UTSaveScript clears pDirty, so the close then asks nothing.
    if (OK_PB()->text().compare(QLatin1String("Save"), Qt::CaseInsensitive) == 0)
        UTSaveScript();
    close();
}

void ComplexVariableWindow::Timer_TM_Action()
{
    UTIdle();
}

void ComplexVariableWindow::UTIdle()
{
    // Called every tick with the editor's text state, so Compile follows the text whether it was
    // emptied or filled.
    WindowControls::SetEnabledIfChanged(Compile_PB(), ScriptCode_EF()->HasText());
    // The label is only ever changed to Save, never back: after a save the button still reads Save
    // and saves again when clicked.
    if (pDirty && OK_PB()->text() != QLatin1String("Save"))
        OK_PB()->setText(QStringLiteral("Save"));
}

void ComplexVariableWindow::Event_EnableMenuItems()
{
    // With an empty editor the compile and save items are left as the menu bar had them.
    if (!ScriptCode_EF()->HasText())
        return;
    if (MenuItem *compile = ScriptsCompile()) {
        compile->setVisible(true);
        compile->SetEnabled(true);
    }
    if (MenuItem *save = ScriptsSave())
        save->SetEnabled(pDirty);
}

void ComplexVariableWindow::UTSaveScript()
{
    const QString script = ScriptCode_EF()->Text();
    // With no variable the script is not stored, but pDirty is still cleared and ScriptSaved still
    // fires.
    if (pVariable)
        pVariable->SetAttribute(VariableParams::kComplexString, VariableParams::OneLine(script));
    pDirty = false;
    emit ScriptSaved(script);
    // Saved all the same: a name the definition lacks reads as empty when the script runs.
    auto *pages = qobject_cast<DefinitionPagesWindow *>(pParentWindow.data());
    auto *variables = pages ? qobject_cast<VariablesPanel *>(pages->Variables_PN()) : nullptr;
    if (variables && variables->AppendUnknownScriptReferences(pScriptName, script) && gError)
        gError->Display(this);
}

// ---- the script editor ----

void ComplexVariableWindow::ScriptCode_EF_TextChanged()
{
    // Every edit marks the script unsaved; UTIdle shows this on the OK button within one timer
    // tick.
    pDirty = true;
}

void ComplexVariableWindow::ScriptCode_EF_ConstructContextualMenu(QMenu *base, int, int)
{
    FieldEditor *code = ScriptCode_EF();
    // A read-only or disabled editor gets no script commands and no compile entry, only what the
    // base menu already holds.
    if (code->ReadOnly() || !code->isEnabled())
        return;
    ScriptEditing::AppendCommands(base, ScriptEditing::IsOpen(pScriptPaletteWindow));
    base->addSeparator();
    // ScriptCode_EF_ContextualMenuAction matches the action's data, not its title.
    base->addAction(QStringLiteral("Compile Complex Variable"))->setData(QStringLiteral("CompileCommand"));
}

void ComplexVariableWindow::ScriptCode_EF_ContextualMenuAction(QAction *hitItem)
{
    const QString tag = hitItem->data().toString();
    // The shared script commands are tried first; only a tag they do not handle reaches the
    // compile check.
    if (ScriptEditing::RunCommand(ScriptCode_EF(), tag, pScriptPaletteWindow, this))
        return;
    if (tag.compare(QLatin1String("CompileCommand"), Qt::CaseInsensitive) == 0)
        UTCompileCode();
}

void ComplexVariableWindow::ScriptCode_EF_DropObject(const QMimeData *item, int)
{
    ScriptEditing::DropElement(ScriptCode_EF(), item);
}

void ComplexVariableWindow::InsertScriptElement(const QString &element)
{
    ScriptEditing::InsertElement(ScriptCode_EF(), element);
}

void ComplexVariableWindow::ResetErrors()
{
    ScriptEditing::ResetErrors(ScriptCode_EF());
}

void ComplexVariableWindow::HighlightLines(qint32 first, qint32 last)
{
    ScriptEditing::HighlightLines(ScriptCode_EF(), first, last);
}

// ---- compiling and trying ----

QString ComplexVariableWindow::UTProcessVariableReferences(const QString &text) const
{
    // Each reference stands for its own text here, as a processing run puts in the value.
    return BasicLiteral::QuoteReferences(text, [](const QString &reference, const QString &) { return reference; });
}

namespace ComplexVariableWindowText {

// Compiles the code as the shared script and, given an input, runs it, under one hold of the
// script: a variable test running the same script never has its source swapped meanwhile.
// Empty when the engine reported errors, which are then in the list.
std::optional<QString> CompileAndRun(UDRFolder *library, const QString &code, const std::optional<QString> &input,
                                     const std::shared_ptr<CompileErrors> &errors)
{
    UDRScript *script = library->GetScriptVM(ComplexVariableWindow::kScriptName, code, true, errors);
    BasicScript::Lock hold(*script);
    script->SetSource(code);
    script->SetCompileErrors(errors);
    try {
        script->Compile();
        // Without an input only compilation runs and an empty string comes back, which callers
        // read as success; an ApplicationException is not caught here and reaches the caller.
        return input ? script->Execute(*input) : QString();
    } catch (const ScriptExecutionException &) {
        return std::nullopt;
    }
}

}

void ComplexVariableWindow::UTCompileCode()
{
    // The window's own library is used when given, otherwise the global script folder; with
    // neither, nothing happens.
    UDRFolder *library = pScriptFolder ? pScriptFolder : gBasicScriptFolder;
    if (!library)
        return;
    auto errors = std::make_shared<CompileErrors>();
    try {
        // The compile result is not used: the compilation window opens with the error list either
        // way, whether it is empty or not.
        ComplexVariableWindowText::CompileAndRun(library, UTProcessVariableReferences(ScriptCode_EF()->Text()),
                                                 std::nullopt, errors);
    } catch (const ApplicationException &error) {
        // An application error is shown and no compilation window opens.
        gError->Display(error, this);
        return;
    }
    OpenCompilationWindow(*errors);
}

void ComplexVariableWindow::ExecuteScript(const QString &input, FieldEditor *result)
{
    UDRFolder *library = pScriptFolder ? pScriptFolder : gBasicScriptFolder;
    if (!library)
        return;
    auto errors = std::make_shared<CompileErrors>();
    std::optional<QString> output;
    try {
        // Trying runs the same quoted code as compiling, with input passed on to Execute.
        output = ComplexVariableWindowText::CompileAndRun(library, UTProcessVariableReferences(ScriptCode_EF()->Text()),
                                                          input, errors);
    } catch (const ApplicationException &error) {
        gError->Display(error, this);
        return;
    }
    // nullopt means the engine raised errors: they are shown and result is left as it was.
    if (!output) {
        OpenCompilationWindow(*errors);
        return;
    }
    // A successful run closes any error window left from before, then writes the output into
    // result and focuses it; a null result discards the output.
    ScriptEditing::CloseIfOpen(pScriptCompilationWindow);
    if (result) {
        result->SetText(*output);
        result->setFocus();
    }
}

void ComplexVariableWindow::OpenCompilationWindow(const CompileErrors &errors)
{
    ScriptEditing::ShowErrors(pScriptCompilationWindow, this, ScriptCode_EF(), errors);
}

void ComplexVariableWindow::Compile_PB_Action()
{
    UTCompileCode();
}

// ---- window events ----

void ComplexVariableWindow::Event_Open()
{
    FollowOpenProtocol(true);
}

bool ComplexVariableWindow::Event_CancelClose(bool)
{
    if (pDirty) {
        // The QPointer tells whether the question window still exists after the modal run; if it
        // was destroyed the option counts as 0, which does not save.
        QPointer<QueryOptionWindow> question = new QueryOptionWindow(ComplexVariableWindowText::kCloseQuestion, QString());
        question->ShowModalWithin(this);
        const qint32 option = question ? question->GetOption() : 0;
        delete question.data();
        // Only option 1 saves; any other answer drops the edits.
        if (option == 1)
            UTSaveScript();
    }
    // Neither answer keeps the window open.
    pDirty = false;
    return false;
}

void ComplexVariableWindow::Event_Close()
{
    // The timer stops first, so UTIdle no longer runs on a closing window.
    pTimer->stop();
    ScriptEditing::CloseIfOpen(pScriptCompilationWindow);
    ScriptEditing::CloseIfOpen(pScriptPaletteWindow);
    FollowCloseProtocol(QString(), true);
    // Also done in the destructor; removing the list here stops hub updates to it as soon as the
    // window closes.
    if (gNotifyListener && pParentWindow)
        gNotifyListener->RemoveListener(pParentWindow, VariableNames_LB());
}

void ComplexVariableWindow::Event_Resized()
{
    // The editor re-lays itself both while the window is being resized and once resizing ends.
    ScriptCode_EF()->Resize();
}

void ComplexVariableWindow::Event_Resizing()
{
    ScriptCode_EF()->Resize();
}
