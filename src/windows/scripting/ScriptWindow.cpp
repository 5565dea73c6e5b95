/*
 * The "BASIC Scripts" window: a script list on the left and a BASIC code editor on the right.
 * Listing, loading, saving and the list commands come from ScriptLibraryWindow; this class gives
 * it the layout, the new-script template and the question texts. It also implements IBasicScript
 * for three companion windows: the palette inserts elements, the test window calls ExecuteScript,
 * and the compilation window highlights lines. Companions are held in QPointers, which become null
 * when a companion is destroyed, and are closed when the window closes or its script unloads. A
 * 300 ms timer drives Idle, which updates button states and imports dropped items.
 */
#include "windows/scripting/ScriptWindow.h"

#include "common/Globals.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "platform/LayoutFont.h"
#include "scripts/CompileErrors.h"
#include "scripts/UDRFolder.h"
#include "scripts/UDRScript.h"
#include "ui/base/KeyCodes.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/base/ScriptNameListBox.h"
#include "ui/base/WindowControls.h"
#include "ui/base/WindowState.h"
#include "ui/dialogs/QueryInputWindow.h"
#include "ui/dialogs/QueryOptionWindow.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "windows/scripting/ScriptCompilationWindow.h"
#include "windows/scripting/ScriptEditing.h"
#include "windows/scripting/ScriptPaletteWindow.h"
#include "windows/scripting/ScriptTestWindow.h"

#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace {
using WindowControls::CaptionWidening;
using WindowControls::MakeButton;
using WindowControls::MakeLabel;
using WindowControls::MakeScrollBar;
using WindowControls::SetEnabledIfChanged;

// Lines end in "\r" here, the same line end the message texts below use.
const QString kNewScriptTemplate = QStringLiteral(
    "//\r// Method description goes here\r//\r\rDim inputData, resultData as String\r\rinputData = Input(\"\")\r\r"
    "// Your code goes here ...\r\rPrint resultData");

const QString kCloseQuestion = QStringLiteral(
    "Changes have been made to this BASIC script?;This script has been changed since it was originally loaded.\rDo you wish to "
    "save those changes before proceeding?';Save,Don't Save,Cancel");
const QString kRevertQuestion = QStringLiteral(
    "Changes have been made to this BASIC script?;This script (*) has been changed since it was originally loaded, If you reload "
    "the script those changes will be lost and the script will revert to its original state.\rDo you wish to continue?;Yes,No");
const QString kDeleteQuestion = QStringLiteral(
    "Are you sure?;Are you sure that you want to delete this BASIC script (*) since deleting it will permanently remove it from "
    "the list of available scripts.;Yes,No");
const QString kDeleteLoadedQuestion = QStringLiteral(
    "Are you sure?;The BASIC script (*) is currently being edited! Deleting it will permanently remove it from the list of "
    "available scripts.\rDo you wish to continue?;Yes,No");
const QString kBasicNewNameInUse = QStringLiteral(
    "BASIC script name already used.;+ is unabled to create a new script because the name supplied '*' is already in use. "
    "Please select a unique name.");
const QString kBasicDuplicateNameInUse = QStringLiteral(
    "BASIC script name already used.;+ is unabled to duplicate the selected BASIC script because the new name supplied '*' is "
    "already in use. Please select a unique name.");
const QString kBasicRenameNameInUse = QStringLiteral(
    "BASIC script name already used.;+ is unabled to rename the selected script because the new name supplied '*' is already in "
    "use. Please select a unique name.");
// The texts are handed to ScriptLibraryWindow in the order its ScriptWindowMessages takes them.
// The last item is the prefix for a script's name.
const ScriptWindowMessages kMessages{kCloseQuestion,     kRevertQuestion,     kDeleteQuestion,
                                     kDeleteLoadedQuestion, kBasicNewNameInUse,    kBasicDuplicateNameInUse,
                                     kBasicRenameNameInUse,   QStringLiteral("BASIC Script '")};

// Tolerates a null item, so a menu that lacks one of the commands is passed over.
void Enable(MenuItem *item, bool enabled)
{
    if (item)
        item->SetEnabled(enabled);
}

}

// The library is also kept as a UDRFolder for the BASIC-only calls: script VMs and renaming.
ScriptWindow::ScriptWindow(UDRFolder *library)
    : ScriptLibraryWindow(library, kMessages), pLibrary(library)
{
    SetIdentifier(QStringLiteral("BASIC Scripts"));
    Build([this] {
        Layout();
        CreateControls();
    });
}

ScriptWindow::~ScriptWindow() = default;

void ScriptWindow::Register()
{
    // After this, each window the library asks for is a new ScriptWindow on that library.
    UDRFolder::SetScriptWindowFactory([](UDRFolder *library) -> QWidget * { return new ScriptWindow(library); });
}

void ScriptWindow::Layout()
{
    LayOutScriptWindow(QStringLiteral("BASIC Scripts"), 776, 510);
}

void ScriptWindow::CreateControls()
{
    // The bold caption may be wider here than in the design's font: it keeps its whole text and
    // the script's name moves right by as much.
    const QString nameCaption = QStringLiteral("Script Name :");
    // Example: if the bold caption needs 84 px where the design gave 74, the widening is 10. The
    // name caption becomes 84 wide, and the loaded-script label starts at 337 and is 287 wide, so
    // its right edge stays at 624.
    const int widening = CaptionWidening(nameCaption, 11, 74);
    const int nameWidth = 74 + widening;

    QLabel *loaded = MakeLabel(this, QString(), 11, false, false, Qt::black);
    Place(loaded, QStringLiteral("LoadedScript_ST"), 327 + widening, 12, 297 - widening, 16, LockLeft | LockTop | LockRight);
    // Hidden until a script is loaded, together with its caption below.
    loaded->hide();

    pIdle = new QTimer(this);
    pIdle->setObjectName(QStringLiteral("Idle_TM"));
    // The timer is started only at the end of CreateControls, after every control its handler
    // looks up exists.
    pIdle->setInterval(300);

    ScriptNameListBox *list = MakeScriptList(
        UDRFolder::kNotifyName,
        QStringLiteral("The list of BASIC scripts available for editing. ") + kEndOfLine
            + QStringLiteral("Double-Click or drag-and-drop a line to the editing pane (on the right) to edit the script. ")
            + kEndOfLine + QStringLiteral("Drag-and-drop a line outside of the window to export the script."));
    Place(list, QStringLiteral("Scripts_LB"), 20, 33, 208, 380, LockLeft | LockTop | LockBottom);

    QPushButton *create = MakeButton(this, QStringLiteral("New"), QStringLiteral("Create a new BASIC Script"));
    Place(create, QStringLiteral("New_PB"), 20, 423, 93, 17, LockLeft | LockBottom);
    QPushButton *rename = MakeButton(this, QStringLiteral("Rename"), QStringLiteral("Rename the selected BASIC Script"));
    Place(rename, QStringLiteral("Rename_PB"), 135, 423, 93, 17, LockLeft | LockBottom);
    QPushButton *remove = MakeButton(this, QStringLiteral("Delete"), QStringLiteral("Delete the selected BASIC Script"));
    Place(remove, QStringLiteral("Delete_PB"), 135, 448, 93, 17, LockLeft | LockBottom);
    QPushButton *duplicate = MakeButton(this, QStringLiteral("Duplicate"), QStringLiteral("Duplicate the selected BASIC Script"));
    Place(duplicate, QStringLiteral("Duplicate_PB"), 20, 448, 93, 17, LockLeft | LockBottom);

    QLabel *caption = MakeLabel(this, QStringLiteral("BASIC Scripts"), 11, true, false, QColor(25, 25, 25));
    Place(caption, QStringLiteral("ScriptList_ST"), 20, 11, 122, 20, LockLeft | LockTop);
    SetControlIndex(caption, 0);

    QPushButton *edit = MakeButton(this, QStringLiteral("Edit"), QStringLiteral("Edit the selected BASIC Script"));
    edit->setDefault(true);
    Place(edit, QStringLiteral("Edit_PB"), 20, 473, 208, 17, LockLeft | LockBottom);

    QLabel *name = MakeLabel(this, nameCaption, 11, true, false, QColor(25, 25, 25));
    Place(name, QStringLiteral("ScriptName_ST"), 248, 9, nameWidth, 20, LockLeft | LockTop);
    name->hide();

    QPushButton *test = MakeButton(this, QStringLiteral("Test"), QStringLiteral("Test the displayed BASIC script"));
    Place(test, QStringLiteral("Test_PB"), 353, 473, 93, 17, LockLeft | LockBottom);
    QPushButton *print = MakeButton(this, QStringLiteral("Print"), QStringLiteral("Print the displayed BASIC script"));
    Place(print, QStringLiteral("Print_PB"), 663, 473, 93, 17, LockRight | LockBottom);
    QPushButton *save = MakeButton(this, QStringLiteral("Save"), QStringLiteral("Save the displayed BASIC script"));
    Place(save, QStringLiteral("Save_PB"), 248, 473, 93, 17, LockLeft | LockBottom);
    // These start disabled; Idle enables them once a script is selected or the editor holds text.
    for (QPushButton *button : {rename, remove, duplicate, edit, test, print, save})
        button->setEnabled(false);

    QScrollBar *vertical = MakeScrollBar(this, Qt::Vertical);
    Place(vertical, QStringLiteral("ScriptVert_SB"), 740, 33, 16, 431, LockTop | LockRight | LockBottom);
    QScrollBar *horizontal = MakeScrollBar(this, Qt::Horizontal);
    Place(horizontal, QStringLiteral("ScriptHorz_SB"), 248, 448, 492, 16, LockLeft | LockRight | LockBottom);

    FieldEditor *code = MakeScriptEditor(QStringLiteral("BASIC"), QColor(0xA6, 0x00, 0x00), true, 5, 4);
    Place(code, QStringLiteral("ScriptCode_EF"), 248, 33, 492, 415, LockLeft | LockTop | LockRight | LockBottom);

    setTabOrder(list, create);
    setTabOrder(create, rename);
    setTabOrder(rename, remove);
    setTabOrder(remove, duplicate);
    setTabOrder(duplicate, edit);
    setTabOrder(edit, test);
    setTabOrder(test, print);
    setTabOrder(print, save);
    setTabOrder(save, vertical);
    setTabOrder(vertical, horizontal);
    setTabOrder(horizontal, code);

    connect(pIdle, &QTimer::timeout, this, &ScriptWindow::Idle_TM_Action);
    ConnectScriptControls(create, rename, remove, duplicate, edit, save, print);
    connect(test, &QPushButton::clicked, this, &ScriptWindow::OpenTestScriptWindow);
    connect(code, &FieldEditor::ConstructContextualMenu, this, &ScriptWindow::ScriptCode_EF_ConstructContextualMenu);
    connect(code, &FieldEditor::ContextualMenuAction, this, &ScriptWindow::ScriptCode_EF_ContextualMenuAction);
    // Menu handlers are added after the controls exist, since their handlers use ScriptCode_EF.
    AddMenuHandlers();
    pIdle->start();
}

void ScriptWindow::AddMenuHandlers()
{
    // Each handler runs its command and leaves the command to others as well.
    Menu::AddMenuHandler(this, QStringLiteral("ScriptsCompile"), [this] { CompileScript(true); return false; });
    Menu::AddMenuHandler(this, QStringLiteral("ScriptsTest"), [this] { OpenTestScriptWindow(); return false; });
    // The menu update calls EnableMenuItemsImpl each time it refreshes the items' states.
    Menu::SetEnableMenuItems(this, [this] { EnableMenuItemsImpl(); });
}

QPushButton *ScriptWindow::New_PB() const { return Control<QPushButton>(QStringLiteral("New_PB")); }
QPushButton *ScriptWindow::Rename_PB() const { return Control<QPushButton>(QStringLiteral("Rename_PB")); }
QPushButton *ScriptWindow::Delete_PB() const { return Control<QPushButton>(QStringLiteral("Delete_PB")); }
QPushButton *ScriptWindow::Duplicate_PB() const { return Control<QPushButton>(QStringLiteral("Duplicate_PB")); }
QLabel *ScriptWindow::ScriptList_ST(int index) const { return Control<QLabel>(QStringLiteral("ScriptList_ST"), index); }
QPushButton *ScriptWindow::Edit_PB() const { return Control<QPushButton>(QStringLiteral("Edit_PB")); }
QPushButton *ScriptWindow::Test_PB() const { return Control<QPushButton>(QStringLiteral("Test_PB")); }
QPushButton *ScriptWindow::Print_PB() const { return Control<QPushButton>(QStringLiteral("Print_PB")); }
QPushButton *ScriptWindow::Save_PB() const { return Control<QPushButton>(QStringLiteral("Save_PB")); }
QScrollBar *ScriptWindow::ScriptVert_SB() const { return Control<QScrollBar>(QStringLiteral("ScriptVert_SB")); }
QScrollBar *ScriptWindow::ScriptHorz_SB() const { return Control<QScrollBar>(QStringLiteral("ScriptHorz_SB")); }

ScriptCompilationWindow *ScriptWindow::CompilationWindow() const { return pScriptCompilationWindow; }
ScriptTestWindow *ScriptWindow::TestWindow() const { return pScriptTestWindow; }
ScriptPaletteWindow *ScriptWindow::PaletteWindow() const { return pScriptPaletteWindow; }

// ---- window events ----

void ScriptWindow::Event_Open()
{
    FollowOpenProtocol(true);
    setAcceptDrops(true);
}

void ScriptWindow::Event_Close()
{
    // Companions close before the window's own close protocol, so none remains pointing at a
    // closing editor.
    CloseCompanion(pScriptCompilationWindow);
    CloseCompanion(pScriptPaletteWindow);
    CloseCompanion(pScriptTestWindow);
    CloseScriptWindow();
}

void ScriptWindow::EnableMenuItemsImpl()
{
    // Edit needs a selected row, since ListIndex is -1 when none is selected. New is always
    // available.
    Enable(ScriptsEdit(), Scripts_LB()->ListIndex() >= 0);
    Enable(ScriptsNew(), true);
    if (MenuItem *compile = ScriptsCompile())
        compile->setVisible(true);
    // With no text the four items keep the state the menu update gave them: off.
    if (ScriptCode_EF()->HasText()) {
        Enable(ScriptsCompile(), true);
        Enable(ScriptsTest(), true);
        Enable(FilePrint(), true);
        // Save is offered only when the text holds unsaved changes.
        Enable(ScriptsSave(), pDirty);
    }
}

// ---- idle ----

void ScriptWindow::Idle_TM_Action()
{
    Idle();
}

void ScriptWindow::Idle()
{
    // Buttons that depend on the list selection or unsaved state are handled by the library
    // window. This class adds only the two that need editor text.
    IdleScriptButtons(Rename_PB(), Delete_PB(), Edit_PB(), Duplicate_PB(), Save_PB());
    const bool hasText = ScriptCode_EF()->HasText();
    SetEnabledIfChanged(Print_PB(), hasText);
    SetEnabledIfChanged(Test_PB(), hasText);
    // Items dropped on the window are imported here, on the next timer tick, rather than inside
    // the drop event.
    ImportDroppedItems();
}

// ---- the script list ----

// ---- the editor ----

void ScriptWindow::ScriptCode_EF_ConstructContextualMenu(QMenu *base, int, int)
{
    FieldEditor *code = ScriptCode_EF();
    // A read-only or disabled editor gets no script commands in its menu.
    if (code->ReadOnly() || !code->isEnabled())
        return;
    // Whether the palette is open is passed on, so the menu can show the command that fits that
    // state.
    ScriptEditing::AppendCommands(base, ScriptEditing::IsOpen(pScriptPaletteWindow));
}

void ScriptWindow::ScriptCode_EF_ContextualMenuAction(QAction *hitItem)
{
    // Each added action carries its command name in its data. That name selects what RunCommand
    // does to the editor.
    ScriptEditing::RunCommand(ScriptCode_EF(), hitItem->data().toString(), pScriptPaletteWindow, this);
}

void ScriptWindow::ScriptCode_EF_DropObject(const QMimeData *item, int action)
{
    if (!item)
        return;
    // The library window handles the drop first; then the same data is tried as a palette element
    // for the editor.
    ScriptLibraryWindow::ScriptCode_EF_DropObject(item, action);
    ScriptEditing::DropElement(ScriptCode_EF(), item);
}

// ---- loading and saving ----

// ---- list commands ----

// ---- the library's hooks ----

void ScriptWindow::ScriptUnloading()
{
    // The palette stays open because it lists the language's functions rather than anything from
    // the script. Errors and test output belong to the unloaded script.
    CloseCompanion(pScriptCompilationWindow);
    CloseCompanion(pScriptTestWindow);
}

QString ScriptWindow::NewScriptText() const
{
    return kNewScriptTemplate;
}

bool ScriptWindow::RenameInLibrary(const QString &name, const QString &newName)
{
    // The library passes a refused rename over; the window takes the new name all the same.
    pLibrary->ChangeScriptName(name, newName);
    return true;
}

// ---- printing, compiling and testing ----

bool ScriptWindow::CompileScript(bool showErrors)
{
    // The errors object is shared with the VM, so the compile's findings stay readable through
    // GetCompileErrors after it throws.
    auto errors = std::make_shared<CompileErrors>();
    UDRScript *script = nullptr;
    try {
        // The VM is fetched for the current name and the editor's present text, not the saved
        // text, so unsaved edits are what compiles.
        script = pLibrary->GetScriptVM(pScriptName, ScriptCode_EF()->Text(), true, errors);
        // The lock is held for the compile and released when the try block is left, whether
        // normally or by an exception.
        BasicScript::Lock hold(*script);
        script->Compile();
        // True only when the compile raised nothing. Any caught failure falls through to false.
        return true;
    } catch (const ScriptExecutionException &) {
        if (showErrors)
            OpenCompilationWindow(*script->GetCompileErrors());
    } catch (const ScriptException &error) {
        // Other script failures are reported in a message rather than in the compilation window,
        // and regardless of showErrors.
        gError->Display(error, this);
    }
    return false;
}

void ScriptWindow::ExecuteScript(const QString &input, FieldEditor *result)
{
    auto errors = std::make_shared<CompileErrors>();
    // The test window runs the same text the editor shows, including unsaved edits.
    UDRScript *script = pLibrary->GetScriptVM(pScriptName, ScriptCode_EF()->Text(), true, errors);
    QString output;
    try {
        BasicScript::Lock hold(*script);
        script->Compile();
        // Output is whatever the script produced for the given input. It is assigned only if both
        // compile and execution succeed.
        output = script->Execute(input);
    } catch (const ScriptExecutionException &) {
        // On failure the result pane keeps its old text and the errors window opens instead.
        OpenCompilationWindow(*script->GetCompileErrors());
        return;
    }
    // Success clears any earlier error listing before the new output is shown.
    CloseCompanion(pScriptCompilationWindow);
    result->SetText(output);
    result->setFocus();
}

void ScriptWindow::OpenCompilationWindow(const CompileErrors &errors)
{
    ScriptEditing::ShowErrors(pScriptCompilationWindow, this, ScriptCode_EF(), errors);
}

void ScriptWindow::OpenTestScriptWindow()
{
    // Any errors window is closed first, whether or not a test window is already open.
    CloseCompanion(pScriptCompilationWindow);
    // Only one test window exists at a time; a second request leaves the open one as it is.
    if (ScriptEditing::IsOpen(pScriptTestWindow))
        return;
    // The window is its test window's opener, so Execute comes back to ExecuteScript.
    pScriptTestWindow = new ScriptTestWindow(this);
    pScriptTestWindow->Initialise();
}

void ScriptWindow::CloseCompanion(QWidget *window)
{
    ScriptEditing::CloseIfOpen(window);
}

// ---- IBasicScript ----

void ScriptWindow::ResetErrors()
{
    // These three are the IBasicScript calls made by the companions; each acts on the code editor.
    ScriptEditing::ResetErrors(ScriptCode_EF());
}

void ScriptWindow::HighlightLines(qint32 first, qint32 last)
{
    ScriptEditing::HighlightLines(ScriptCode_EF(), first, last);
}

void ScriptWindow::InsertScriptElement(const QString &element)
{
    ScriptEditing::InsertElement(ScriptCode_EF(), element);
}

// ---- questions ----

