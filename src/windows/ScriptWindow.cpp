/*
 * Runs the editor window for the BASIC script library: script names on the left, a code editor on
 * the right, and buttons and menu items for new, rename, duplicate, delete, edit, save, print,
 * compile and test. One script is loaded at a time, named by pScriptName, and pDirty marks unsaved
 * edits. Loading another script or making a new one first goes through CloseScript, and reloading
 * the same one goes through RevertScript. A 300 ms timer enables buttons and runs file imports
 * queued by drops, outside the drop event. The compilation and test windows are made on demand and
 * are closed when another script loads or the loaded one is deleted.
 */
#include "windows/ScriptWindow.h"

#include "app/Globals.h"
#include "app/Menu.h"
#include "app/MenuItem.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "errors/QueryInputWindow.h"
#include "errors/QueryOptionWindow.h"
#include "errors/WindowHandler.h"
#include "errors/WindowState.h"
#include "platform/LayoutFont.h"
#include "scripts/CompileErrors.h"
#include "scripts/UDRFolder.h"
#include "scripts/UDRScript.h"
#include "ui/base/AllowChangeGuard.h"
#include "ui/base/KeyCodes.h"
#include "ui/base/ScriptNameListBox.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/WindowControls.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "windows/ImportDroppedFiles.h"
#include "windows/ScriptCompilationWindow.h"
#include "windows/ScriptPaletteWindow.h"
#include "windows/ScriptTestWindow.h"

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
using WindowControls::DroppedFiles;
using WindowControls::SetEnabledIfChanged;
using WindowControls::SetWhiteBackground;
using WindowControls::WaitCursor;

// New scripts start from this text. Its lines end with a carriage return alone.
const QString kNewScriptTemplate = QStringLiteral(
    "//\r// Method description goes here\r//\r\rDim inputData, resultData as String\r\rinputData = Input(\"\")\r\r"
    "// Your code goes here ...\r\rPrint resultData");

// Question templates for Ask. The parts are separated by semicolons and the last part lists the
// buttons; CloseScript reads Ask's answer as 1 for the first button and 2 for the second.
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
// AskUnusedName shows these, with the refused name as the one argument.
const QString kScriptNewNameInUse = QStringLiteral(
    "BASIC script name already used.;+ is unabled to create a new script because the name supplied '*' is already in use. "
    "Please select a unique name.");
const QString kScriptDuplicateNameInUse = QStringLiteral(
    "BASIC script name already used.;+ is unabled to duplicate the selected BASIC script because the new name supplied '*' is "
    "already in use. Please select a unique name.");
const QString kScriptRenameNameInUse = QStringLiteral(
    "BASIC script name already used.;+ is unabled to rename the selected script because the new name supplied '*' is already in "
    "use. Please select a unique name.;;HELP4");

// The statement templates of the editor's contextual menu: caption, tag, text with its line
// ends written as backslash and r, and how far the caret goes into it.
struct StatementTemplate {
    const char *caption;
    const char *tag;
    const char *text;
    // Characters from the start of the text to where the caret goes. In "If  then" an offset of 3
    // puts the caret between the two spaces, where the condition is typed.
    int caretOffset;
};
// The tag links a menu entry to its template; ScriptCode_EF_ContextualMenuAction matches tags in
// any letter case.
constexpr StatementTemplate kTemplates[] = {
    {"Insert If/End If", "IFCommand", "If  then\\r\\rEnd\\r", 3},
    {"Insert For/Next", "ForCommand", "For \\r\\rNext\\r", 4},
    {"Insert While/Wend", "WhileCommand", "While \\r\\rWend\\r", 6},
    {"Insert Do Until/Loop", "DoACommand", "Do Until \\r\\r Loop\\r", 9},
    {"Insert Do/Loop Until", "DoBCommand", "Do\\r\\r Loop Until \\r", 13},
    {"Insert Select/End Select", "SelectCommand", "Select  \\rCase\\r End Select\\r", 7},
};

// A menu item may be absent, so a null item is skipped.
void Enable(MenuItem *item, bool enabled)
{
    if (item)
        item->SetEnabled(enabled);
}

// With a window handler, the handler decides whether the window still exists. Without one, a null
// or hidden window counts as not open.
bool IsOpen(QWidget *window)
{
    return gWindowHandler ? gWindowHandler->WindowExists(window) : window && window->isVisible();
}

// Turns the two-character backslash-r sequence, used by the templates and palette elements, into
// kEndOfLine.
QString LineEnds(QString text)
{
    return text.replace(QStringLiteral("\\r"), kEndOfLine);
}

// A folder passes, and so does a file with the library's suffix in any letter case. Every other
// dropped file is left out of the import.
bool IsScriptDrop(const QString &file)
{
    const QFileInfo info(file);
    return info.isDir() || info.suffix().compare(UDRFolder::kFileSuffix, Qt::CaseInsensitive) == 0;
}

}

ScriptWindow::ScriptWindow(UDRFolder *library)
    : BaseWindow(nullptr, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    SetIdentifier(QStringLiteral("BASIC Scripts"));
    pScriptFolder = library;
    // The guard is held through layout and control creation, so text set while building is not
    // counted as an edit.
    AllowChangeGuard quiet;
    Layout();
    CreateControls();
    // The framework's open: the list is filled before the window shows.
    if (gNotifyListener)
        gNotifyListener->AddAndLoadListener(nullptr, Scripts_LB(), gWindowState ? gWindowState->GetRefCon(this) : QString());
    show();
}

ScriptWindow::~ScriptWindow()
{
    // Event_Close removes the same listener. This removes it again for a window destroyed without
    // closing.
    if (gNotifyListener && Scripts_LB())
        gNotifyListener->RemoveListener(nullptr, Scripts_LB());
}

void ScriptWindow::Register()
{
    // The library makes windows of this type through the factory, and each one shows itself from
    // its constructor.
    UDRFolder::SetScriptWindowFactory([](UDRFolder *library) -> QWidget * { return new ScriptWindow(library); });
}

void ScriptWindow::Layout()
{
    setWindowTitle(QStringLiteral("BASIC Scripts"));
    SetDesignSize(776, 510);
    // The minimum equals the design size, so the window never shrinks below its layout; 32000
    // leaves it practically unbounded.
    SetMinimumContentSize(776, 510);
    SetMaximumContentSize(32000, 32000);
    SetPlacement(kPlacementMainScreen);
    SetMenuBarVisible(true);
    SetWhiteBackground(this);
}

void ScriptWindow::CreateControls()
{
    // The bold caption may be wider here than in the design's font: it keeps its whole text and
    // the script's name moves right by as much.
    const QString nameCaption = QStringLiteral("Script Name :");
    // If CaptionWidening returns 6, the caption label is 80 wide, and the loaded name starts at
    // 333 and is 291 wide. Its right edge stays at 624.
    const int widening = CaptionWidening(nameCaption, 11, 74);
    const int nameWidth = 74 + widening;

    QLabel *loaded = MakeLabel(this, QString(), 11, false, false, Qt::black);
    Place(loaded, QStringLiteral("LoadedScript_ST"), 327 + widening, 12, 297 - widening, 16, LockLeft | LockTop | LockRight);
    // The loaded name stays hidden until EditScript loads a script.
    loaded->hide();

    pIdle = new QTimer(this);
    pIdle->setObjectName(QStringLiteral("Idle_TM"));
    // Every 300 ms Idle refreshes the buttons and runs any queued import.
    pIdle->setInterval(300);

    auto *list = new ScriptNameListBox(this);
    list->ParentNotifyName = UDRFolder::kNotifyName;
    list->setFont(LayoutFont(11));
    list->SetColumnCount(1);
    list->SetHasHeading(false);
    list->SetSelectionType(0);
    list->SetRequiresSelection(true);
    list->SetEnableDrag(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setToolTip(QStringLiteral("The list of BASIC scripts available for editing. ") + kEndOfLine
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
    // As the default button, Edit is pressed by Return in the window.
    edit->setDefault(true);
    Place(edit, QStringLiteral("Edit_PB"), 20, 473, 208, 17, LockLeft | LockBottom);

    QLabel *name = MakeLabel(this, nameCaption, 11, true, false, QColor(25, 25, 25));
    Place(name, QStringLiteral("ScriptName_ST"), 248, 9, nameWidth, 20, LockLeft | LockTop);
    // Like the loaded name, this caption appears only once a script is loaded.
    name->hide();

    QPushButton *test = MakeButton(this, QStringLiteral("Test"), QStringLiteral("Test the displayed BASIC script"));
    Place(test, QStringLiteral("Test_PB"), 353, 473, 93, 17, LockLeft | LockBottom);
    QPushButton *print = MakeButton(this, QStringLiteral("Print"), QStringLiteral("Print the displayed BASIC script"));
    Place(print, QStringLiteral("Print_PB"), 663, 473, 93, 17, LockRight | LockBottom);
    QPushButton *save = MakeButton(this, QStringLiteral("Save"), QStringLiteral("Save the displayed BASIC script"));
    Place(save, QStringLiteral("Save_PB"), 248, 473, 93, 17, LockLeft | LockBottom);
    // Every button but New starts off. Idle turns them on once there is a selection, editor text
    // or an unsaved change.
    for (QPushButton *button : {rename, remove, duplicate, edit, test, print, save})
        button->setEnabled(false);

    QScrollBar *vertical = MakeScrollBar(this, Qt::Vertical);
    Place(vertical, QStringLiteral("ScriptVert_SB"), 740, 33, 16, 431, LockTop | LockRight | LockBottom);
    QScrollBar *horizontal = MakeScrollBar(this, Qt::Horizontal);
    Place(horizontal, QStringLiteral("ScriptHorz_SB"), 248, 448, 492, 16, LockLeft | LockRight | LockBottom);

    auto *code = new FieldEditor(this);
    code->setToolTip(QStringLiteral("The script editing pane. Right click anywhere within the pane to display the contextual menu."));
    code->SetMultipleLine(true);
    code->SetReadOnly(false);
    code->SetKeywordDetails(QStringLiteral("BASICKeywords.xml"));
    code->SetCodeFormatDetails(QStringLiteral("BASICCodeFormat.xml"));
    code->SetKeywordColour(QColor(0x00, 0x40, 0x80));
    code->SetCommentColour(QColor(0xA6, 0x00, 0x00));
    code->SetLineColour(QColor(0xB3, 0xB3, 0xB3));
    code->SetTextColour(Qt::black);
    code->SetDrawBlockLines(true);
    code->SetLeftMarginWidth(5);
    code->SetTopMarginWidth(4);
    code->SetIgnoreTopBoundary(false);
    code->SetTextFont(QStringLiteral("System"));
    code->SetTextSize(11);
    code->SetTabWidth(20);
    // With tab input off, Tab moves focus instead of typing into the script.
    code->SetAcceptTabInput(false);
    code->SetFindEnabled(true);
    code->SetTrimText(true);
    code->SetRemoveInvalidChars(false);
    code->SetBorder(true);
    code->SetPassword(false);
    // The editor stays disabled until a script is loaded, so no text can be typed without a name
    // to save it under.
    code->setEnabled(false);
    Place(code, QStringLiteral("ScriptCode_EF"), 248, 33, 492, 415, LockLeft | LockTop | LockRight | LockBottom);

    // Focus runs from the list through the buttons and scroll bars to the editor.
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
    connect(list, &ExtdListbox::DoubleClick, this, &ScriptWindow::Scripts_LB_DoubleClick);
    // The list takes its drag and key handlers as callbacks, not signals. Their return values
    // decide whether a drag starts or a key is consumed.
    list->SetDragRowHandler([this](QMimeData *drag, int row) { return Scripts_LB_DragRow(drag, row); });
    list->SetKeyDownHandler([this](const QString &key) { return Scripts_LB_KeyDown(key); });
    connect(create, &QPushButton::clicked, this, [this] { NewScript(Scripts_LB()); });
    connect(rename, &QPushButton::clicked, this, [this] { RenameScript(Scripts_LB()); });
    connect(remove, &QPushButton::clicked, this, [this] { DeleteScript(Scripts_LB()); });
    connect(duplicate, &QPushButton::clicked, this, [this] { DuplicateScript(Scripts_LB()); });
    connect(edit, &QPushButton::clicked, this, [this] { EditScript(Scripts_LB()); });
    connect(test, &QPushButton::clicked, this, &ScriptWindow::OpenTestScriptWindow);
    connect(print, &QPushButton::clicked, this, &ScriptWindow::PrintScript);
    connect(save, &QPushButton::clicked, this, &ScriptWindow::SaveScript);
    // A scroll only redraws: it is no edit.
    connect(vertical, &QScrollBar::valueChanged, code, [code] { code->Repaint(false); });
    connect(horizontal, &QScrollBar::valueChanged, code, [code] { code->Repaint(false); });
    connect(code, &FieldEditor::ConstructContextualMenu, this, &ScriptWindow::ScriptCode_EF_ConstructContextualMenu);
    connect(code, &FieldEditor::ContextualMenuAction, this, &ScriptWindow::ScriptCode_EF_ContextualMenuAction);
    // When the editor opens, it is handed the two scroll bars placed above.
    connect(code, &FieldEditor::Open, this, [this, code] { code->Initialise(ScriptVert_SB(), ScriptHorz_SB()); });
    connect(code, &FieldEditor::TextChanged, this, &ScriptWindow::ScriptCode_EF_TextChanged);
    connect(code, &FieldEditor::DropObject, this, &ScriptWindow::ScriptCode_EF_DropObject);
    // The filter lets eventFilter see drops on the editor before the editor handles them.
    code->installEventFilter(this);
    AddMenuHandlers();
    // The timer starts last, after every control it touches exists.
    pIdle->start();
}

void ScriptWindow::AddMenuHandlers()
{
    // Each handler runs its command and leaves the command to others as well.
    Menu::AddMenuHandler(this, QStringLiteral("ScriptsCompile"), [this] { CompileScript(true); return false; });
    Menu::AddMenuHandler(this, QStringLiteral("ScriptsTest"), [this] { OpenTestScriptWindow(); return false; });
    Menu::AddMenuHandler(this, QStringLiteral("ScriptsSave"), [this] { SaveScript(); return false; });
    Menu::AddMenuHandler(this, QStringLiteral("ScriptsNew"), [this] { NewScript(Scripts_LB()); return false; });
    Menu::AddMenuHandler(this, QStringLiteral("ScriptsEdit"), [this] { EditScript(Scripts_LB()); return false; });
    Menu::AddMenuHandler(this, QStringLiteral("FilePrint"), [this] { PrintScript(); return false; });
    // At each menu update, EnableMenuItemsImpl is called for this window to set the items' states.
    Menu::SetEnableMenuItems(this, [this] { EnableMenuItemsImpl(); });
}

// Each accessor finds its control by the object name given to Place, so a name changed in
// CreateControls must change here too.
QLabel *ScriptWindow::LoadedScript_ST() const { return Control<QLabel>(QStringLiteral("LoadedScript_ST")); }
ScriptNameListBox *ScriptWindow::Scripts_LB() const { return Control<ScriptNameListBox>(QStringLiteral("Scripts_LB")); }
QPushButton *ScriptWindow::New_PB() const { return Control<QPushButton>(QStringLiteral("New_PB")); }
QPushButton *ScriptWindow::Rename_PB() const { return Control<QPushButton>(QStringLiteral("Rename_PB")); }
QPushButton *ScriptWindow::Delete_PB() const { return Control<QPushButton>(QStringLiteral("Delete_PB")); }
QPushButton *ScriptWindow::Duplicate_PB() const { return Control<QPushButton>(QStringLiteral("Duplicate_PB")); }
QLabel *ScriptWindow::ScriptList_ST(int index) const { return Control<QLabel>(QStringLiteral("ScriptList_ST"), index); }
QPushButton *ScriptWindow::Edit_PB() const { return Control<QPushButton>(QStringLiteral("Edit_PB")); }
QLabel *ScriptWindow::ScriptName_ST() const { return Control<QLabel>(QStringLiteral("ScriptName_ST")); }
QPushButton *ScriptWindow::Test_PB() const { return Control<QPushButton>(QStringLiteral("Test_PB")); }
QPushButton *ScriptWindow::Print_PB() const { return Control<QPushButton>(QStringLiteral("Print_PB")); }
QPushButton *ScriptWindow::Save_PB() const { return Control<QPushButton>(QStringLiteral("Save_PB")); }
QScrollBar *ScriptWindow::ScriptVert_SB() const { return Control<QScrollBar>(QStringLiteral("ScriptVert_SB")); }
QScrollBar *ScriptWindow::ScriptHorz_SB() const { return Control<QScrollBar>(QStringLiteral("ScriptHorz_SB")); }
FieldEditor *ScriptWindow::ScriptCode_EF() const { return Control<FieldEditor>(QStringLiteral("ScriptCode_EF")); }

ScriptCompilationWindow *ScriptWindow::CompilationWindow() const { return pScriptCompilationWindow; }
ScriptTestWindow *ScriptWindow::TestWindow() const { return pScriptTestWindow; }
ScriptPaletteWindow *ScriptWindow::PaletteWindow() const { return pScriptPaletteWindow; }

// ---- window events ----

void ScriptWindow::Event_Open()
{
    FollowOpenProtocol(true);
    // From here on, drops onto the window itself reach dragEnterEvent and dropEvent.
    setAcceptDrops(true);
}

bool ScriptWindow::Event_CancelClose(bool)
{
    // A false from CloseScript (Cancel, or a save that failed) cancels the close.
    return !CloseScript();
}

void ScriptWindow::Event_Close()
{
    // The timer stops first, so no idle pass runs while the companion windows close.
    pIdle->stop();
    CloseCompanion(pScriptCompilationWindow);
    CloseCompanion(pScriptPaletteWindow);
    CloseCompanion(pScriptTestWindow);
    FollowCloseProtocol(Scripts_LB()->Text(), true);
    if (gNotifyListener)
        gNotifyListener->RemoveListener(nullptr, Scripts_LB());
}

void ScriptWindow::Event_Resized()
{
    ScriptCode_EF()->Resize();
}

void ScriptWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    // A row of the script list carries its file too; dropped back on the window it is no import.
    if (data->hasUrls() && !ExtdListbox::HasFlavour(data, QString::fromLatin1(kScriptFlavour)))
        event->acceptProposedAction();
}

void ScriptWindow::dropEvent(QDropEvent *event)
{
    // Files that are neither folders nor script files are removed. An empty result queues nothing.
    QStringList files = DroppedFiles(event->mimeData());
    files.removeIf([this](const QString &file) { return !IsScriptDrop(file); });
    // The import is left to the next Idle pass and is not run inside the drop.
    Event_DropObject(files);
    event->acceptProposedAction();
}

bool ScriptWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A row of the script list also carries its file for a file manager, and Qt counts a file
    // as text: the editor would type its address in. The row opens its script instead.
    if (watched == ScriptCode_EF() && event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        if (ExtdListbox::HasFlavour(drop->mimeData(), QString::fromLatin1(kScriptFlavour))) {
            // The editor never receives this drop, so a leave event is sent to end its drag
            // feedback.
            QDragLeaveEvent leave;
            QApplication::sendEvent(ScriptCode_EF(), &leave);
            drop->acceptProposedAction();
            // Opens the named script, as dropping a list row on the editor does.
            ScriptCode_EF_DropObject(drop->mimeData(), 0);
            return true;
        }
    }
    return BaseWindow::eventFilter(watched, event);
}

void ScriptWindow::Event_DropObject(const QStringList &files)
{
    // A second drop before the next idle pass replaces the queued files; it does not add to them.
    if (!files.isEmpty())
        pDragItem = files;
}

void ScriptWindow::EnableMenuItemsImpl()
{
    // Edit needs a selected row; New is always on.
    Enable(ScriptsEdit(), Scripts_LB()->ListIndex() >= 0);
    Enable(ScriptsNew(), true);
    if (MenuItem *compile = ScriptsCompile())
        compile->setVisible(true);
    // With no text the four items keep the state the menu update gave them: off.
    if (ScriptCode_EF()->HasText()) {
        Enable(ScriptsCompile(), true);
        Enable(ScriptsTest(), true);
        Enable(FilePrint(), true);
        // Save is on only while there are unsaved changes.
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
    const bool selected = Scripts_LB()->ListIndex() >= 0;
    // The four list commands depend only on whether a row is selected.
    for (QPushButton *button : {Rename_PB(), Delete_PB(), Edit_PB(), Duplicate_PB()})
        SetEnabledIfChanged(button, selected);
    const bool hasText = ScriptCode_EF()->HasText();
    SetEnabledIfChanged(Print_PB(), hasText);
    SetEnabledIfChanged(Test_PB(), hasText);
    SetEnabledIfChanged(Save_PB(), pDirty);
    if (pDragItem.isEmpty())
        return;
    // The timer stops during the import, so no other idle pass starts while it runs. The files are
    // copied and cleared first, so a drop made during the import is queued anew.
    pIdle->stop();
    const QStringList files = pDragItem;
    pDragItem.clear();
    ImportDroppedFiles(files, this);
    pIdle->start();
}

// ---- the script list ----

void ScriptWindow::Scripts_LB_DoubleClick()
{
    EditScript(Scripts_LB());
}

bool ScriptWindow::Scripts_LB_KeyDown(const QString &key)
{
    // With no row selected (an empty list) there is nothing to act on.
    return KeyCodes::HandleListKey(key, [this] { DeleteScript(Scripts_LB()); }, [this] { EditScript(Scripts_LB()); });
}

bool ScriptWindow::Scripts_LB_DragRow(QMimeData *drag, int row)
{
    // A row with no name starts no drag.
    const QString name = Scripts_LB()->Cell(row, 0);
    if (name.isEmpty())
        return false;
    // The flavour carries the name. The editor's drop handler and eventFilter read it back, and
    // dragEnterEvent uses it to refuse re-importing the row.
    ExtdListbox::SetFlavourText(drag, QString::fromLatin1(kScriptFlavour), name);
    // Dropped on a file manager's folder the saved file is copied there: the export. The
    // platform does not tell where a drag ended, so the file manager asks about replacing.
    const QString file = QDir(pScriptFolder->GetFolder()).filePath(name + QLatin1Char('.') + UDRFolder::kFileSuffix);
    // The file is attached only if it exists in the library folder.
    if (QFileInfo::exists(file))
        drag->setUrls({QUrl::fromLocalFile(file)});
    return true;
}

// ---- the editor ----

void ScriptWindow::ScriptCode_EF_ConstructContextualMenu(QMenu *base, int, int)
{
    FieldEditor *code = ScriptCode_EF();
    // A read-only or disabled editor (before any script is loaded) gets no insertion items.
    if (code->ReadOnly() || !code->isEnabled())
        return;
    base->addSeparator();
    for (const StatementTemplate &entry : kTemplates)
        base->addAction(QString::fromLatin1(entry.caption))->setData(QString::fromLatin1(entry.tag));
    base->addSeparator();
    // The palette item's caption and tag follow whether the palette is open, so one entry both
    // shows and hides it.
    if (IsOpen(pScriptPaletteWindow))
        base->addAction(QStringLiteral("Hide Function Pallette"))->setData(QStringLiteral("HideFunctions"));
    else
        base->addAction(QStringLiteral("Show Function Pallette"))->setData(QStringLiteral("ShowFunctions"));
}

void ScriptWindow::ScriptCode_EF_ContextualMenuAction(QAction *hitItem)
{
    const QString tag = hitItem->data().toString();
    for (const StatementTemplate &entry : kTemplates) {
        if (tag.compare(QLatin1String(entry.tag), Qt::CaseInsensitive) == 0) {
            // The text still holds its backslash-r sequences. The caret offset comes from the
            // table.
            ScriptCode_EF()->InsertText(QString::fromLatin1(entry.text), entry.caretOffset);
            return;
        }
    }
    if (tag.compare(QLatin1String("ShowFunctions"), Qt::CaseInsensitive) == 0)
        OpenPaletteWindow();
    else if (tag.compare(QLatin1String("HideFunctions"), Qt::CaseInsensitive) == 0)
        CloseCompanion(pScriptPaletteWindow);
}

void ScriptWindow::ScriptCode_EF_TextChanged()
{
    // Text set while gAllowChange is off, as when a script loads or is cleared, leaves pDirty
    // unchanged.
    if (gAllowChange)
        pDirty = true;
}

void ScriptWindow::ScriptCode_EF_DropObject(const QMimeData *item, int)
{
    if (!item)
        return;
    // A script name loads that script. There is no return here, so the same item is then checked
    // for a palette element.
    if (ExtdListbox::HasFlavour(item, QString::fromLatin1(kScriptFlavour)))
        EditScript(ExtdListbox::FlavourText(item, QString::fromLatin1(kScriptFlavour)));
    const QString paletteFlavour = QString::fromLatin1(ScriptPaletteWindow::kPaletteFlavour);
    if (!ExtdListbox::HasFlavour(item, paletteFlavour))
        return;
    FieldEditor *code = ScriptCode_EF();
    if (!code->isEnabled() || code->ReadOnly())
        return;
    const QString element = ExtdListbox::FlavourText(item, paletteFlavour);
    // The drop point is an offset in the text, compared with the selection's start and end below.
    const int drop = code->DropPoint();
    const int start = code->SelStart();
    // A drop inside the selection (both ends included) replaces it.
    if (code->SelLength() == 0 || drop < start || drop > start + code->SelLength()) {
        // Example: with a selection starting at 10 of length 5, a drop at 15 replaces the
        // selection, while a drop at 16 inserts at 16.
        code->SetSelStart(drop);
        code->SetSelLength(0);
    }
    code->SetSelText(LineEnds(element));
    // For an element ending in ")", the caret steps back one from where SetSelText leaves it,
    // landing between the parentheses.
    if (element.endsWith(QLatin1Char(')')))
        code->SetSelStart(code->SelStart() - 1);
    code->SetSelLength(0);
    code->setFocus();
}

// ---- loading and saving ----

bool ScriptWindow::CloseScript()
{
    // A script with no changes closes at once.
    if (!pDirty)
        return true;
    // 1 saves and closes only if the save works; 2 discards the changes; any other answer, Cancel
    // included, keeps the script open.
    switch (Ask(kCloseQuestion, QString())) {
    case 1:
        return SaveScript();
    case 2:
        return true;
    default:
        return false;
    }
}

bool ScriptWindow::RevertScript()
{
    // With no changes there is nothing to revert. The false return also stops EditScript, so
    // double-clicking the loaded, unchanged script does nothing.
    if (!pDirty)
        return false;
    // After Yes, the compilation and test windows close because they belong to the text being
    // replaced.
    if (Ask(kRevertQuestion, pScriptName) != 1)
        return false;
    CloseCompanion(pScriptCompilationWindow);
    CloseCompanion(pScriptTestWindow);
    return true;
}

void ScriptWindow::EditScript(ExtdListbox *list)
{
    // With no row selected nothing happens.
    if (list->ListIndex() >= 0)
        EditScript(list->Cell(list->ListIndex(), 0));
}

void ScriptWindow::EditScript(const QString &name)
{
    if (name.isEmpty())
        return;
    bool proceed = true;
    // A different name must pass CloseScript. The same name in any letter case counts as a reload
    // and must pass RevertScript.
    if (!pScriptName.isEmpty())
        proceed = name.compare(pScriptName, Qt::CaseInsensitive) != 0 ? CloseScript() : RevertScript();
    if (!proceed)
        return;
    CloseCompanion(pScriptCompilationWindow);
    CloseCompanion(pScriptTestWindow);
    QString text;
    // If the read fails, pScriptName and the editor keep the script already loaded.
    try {
        text = pScriptFolder->ReadScript(name);
    } catch (const ScriptException &error) {
        gError->Display(error, this);
        return;
    }
    {
        // The guard keeps SetText from marking the fresh text as an edit.
        AllowChangeGuard quiet;
        pScriptName = name;
        ScriptName_ST()->show();
        LoadedScript_ST()->setText(name);
        LoadedScript_ST()->show();
        ScriptCode_EF()->setEnabled(true);
        ScriptCode_EF()->SetText(text);
        ScriptCode_EF()->setFocus();
    }
    // The text now matches what is stored, whatever pDirty was before.
    pDirty = false;
}

bool ScriptWindow::SaveScript()
{
    // The library writes the text as UTF-8.
    try {
        pScriptFolder->WriteScript(pScriptName, ScriptCode_EF()->Text());
    } catch (const ScriptException &error) {
        gError->Display(error, this);
        return false;
    }
    pDirty = false;
    return true;
}

// ---- list commands ----

void ScriptWindow::NewScript(ExtdListbox *)
{
    // The new script will replace the loaded one in the editor, so the loaded one must close
    // first.
    if (!CloseScript())
        return;
    // The window comes to the front so the name prompt shows over it.
    raise();
    activateWindow();
    const QString name = AskUnusedName(QStringLiteral("Please enter a name for the new script"), kScriptNewNameInUse);
    // An empty name means the prompt was cancelled or the name was refused for being in use.
    if (name.isEmpty())
        return;
    try {
        pScriptFolder->WriteNewScript(name, kNewScriptTemplate);
    } catch (const ScriptException &error) {
        gError->Display(error, this);
        return;
    }
    // The list is refreshed so the new name appears.
    pScriptFolder->ForceUpdate();
    // Clearing the name makes EditScript load without asking again, since CloseScript has already
    // run; EditScript also resets pDirty if the user chose not to save.
    pScriptName.clear();
    EditScript(name);
}

void ScriptWindow::DuplicateScript(ExtdListbox *list)
{
    // Duplicating needs a selected row to copy.
    if (list->ListIndex() < 0)
        return;
    const QString old = list->Cell(list->ListIndex(), 0);
    const QString name = AskUnusedName(QStringLiteral("Please enter a name for the duplicated script"), kScriptDuplicateNameInUse);
    if (name.isEmpty())
        return;
    try {
        pScriptFolder->DuplicateScript(old, name);
    } catch (const ScriptException &error) {
        gError->Display(error, this);
        return;
    }
    // The list is refreshed to show the copy; the loaded script is unaffected.
    pScriptFolder->ForceUpdate();
}

void ScriptWindow::RenameScript(ExtdListbox *list)
{
    if (list->ListIndex() < 0)
        return;
    const QString old = list->Cell(list->ListIndex(), 0);
    // The sheet starts empty, not with the old name.
    const QString name = AskUnusedName(QStringLiteral("Please enter a new name for the script"), kScriptRenameNameInUse);
    if (name.isEmpty())
        return;
    pScriptFolder->ChangeScriptName(old, name);
    // If the renamed script is the loaded one, the editor takes the new name, so a later save
    // writes under it.
    if (old.compare(pScriptName, Qt::CaseInsensitive) == 0) {
        pScriptName = name;
        LoadedScript_ST()->setText(name);
    }
    // The row index is kept across the refresh and selected again afterwards.
    const int row = list->ListIndex();
    pScriptFolder->ForceUpdate();
    list->SetListIndex(row);
}

void ScriptWindow::DeleteScript(ExtdListbox *list)
{
    const int row = list->ListIndex();
    if (row < 0)
        return;
    const QString name = list->Cell(row, 0);
    const bool loaded = name.compare(pScriptName, Qt::CaseInsensitive) == 0;
    // Return keeps the script.
    if (Ask(loaded ? kDeleteLoadedQuestion : kDeleteQuestion, name, 2) != 1)
        return;
    try {
        pScriptFolder->RemoveScript(name);
    } catch (const ScriptException &error) {
        gError->Display(error, this);
        return;
    }
    // Deleting the loaded script closes its companion windows, clears its name and text, disables
    // the editor and drops the unsaved state.
    if (loaded) {
        CloseCompanion(pScriptCompilationWindow);
        CloseCompanion(pScriptTestWindow);
        {
            AllowChangeGuard quiet;
            pScriptName.clear();
            ScriptCode_EF()->SetText(QString());
        }
        ScriptCode_EF()->setEnabled(false);
        LoadedScript_ST()->hide();
        list->setFocus();
        pDirty = false;
    }
    pScriptFolder->ForceUpdate();
    // The selection stays on the same row, or moves to the new last row. Example: deleting row 4
    // of 5 leaves 4 rows, and row 3 is selected.
    if (list->ListCount() > 0)
        list->SetListIndex(row < list->ListCount() ? row : list->ListCount() - 1);
}

// ---- printing, compiling and testing ----

void ScriptWindow::PrintScript()
{
    // The date and time are shown in the locale's short formats in the second line passed to
    // Print.
    const QDateTime now = QDateTime::currentDateTime();
    WaitCursor wait;
    const QLocale locale;
    ScriptCode_EF()->Print(QStringLiteral("BASIC Script '") + pScriptName + QLatin1Char('\''),
                           QStringLiteral("Printed on ") + locale.toString(now.date(), QLocale::ShortFormat) + QStringLiteral(" at ")
                               + locale.toString(now.time(), QLocale::ShortFormat),
                           true);
}

bool ScriptWindow::CompileScript(bool showErrors)
{
    // A fresh error list is made for each compile.
    auto errors = std::make_shared<CompileErrors>();
    UDRScript *script = nullptr;
    try {
        script = pScriptFolder->GetScriptVM(pScriptName, ScriptCode_EF()->Text(), true, errors);
        // The lock holds the script while it compiles and is released when hold leaves scope, even
        // on an exception.
        BasicScript::Lock hold(*script);
        script->Compile();
        return true;
    } catch (const ScriptExecutionException &) {
        if (showErrors)
            OpenCompilationWindow(*script->GetCompileErrors());
    } catch (const ScriptException &error) {
        gError->Display(error, this);
    }
    return false;
}

void ScriptWindow::ExecuteScript(const QString &input, FieldEditor *result)
{
    auto errors = std::make_shared<CompileErrors>();
    // GetScriptVM is outside the try, so any exception it throws goes to the caller.
    UDRScript *script = pScriptFolder->GetScriptVM(pScriptName, ScriptCode_EF()->Text(), true, errors);
    QString output;
    try {
        BasicScript::Lock hold(*script);
        script->Compile();
        output = script->Execute(input);
    } catch (const ScriptExecutionException &) {
        // The script output is left untouched when compiling or running fails.
        OpenCompilationWindow(*script->GetCompileErrors());
        return;
    }
    // On success, any earlier error list closes and the output goes into result with focus.
    CloseCompanion(pScriptCompilationWindow);
    result->SetText(output);
    result->setFocus();
}

void ScriptWindow::OpenCompilationWindow(const CompileErrors &errors)
{
    // An open compilation window is reused; a new one is made only when none is open.
    if (!IsOpen(pScriptCompilationWindow))
        pScriptCompilationWindow = new ScriptCompilationWindow(this);
    errors.DisplayErrors(pScriptCompilationWindow->ScriptErrors_LB(), ScriptCode_EF());
    pScriptCompilationWindow->Initialise();
}

void ScriptWindow::OpenTestScriptWindow()
{
    // Any error list closes first. An open test window is left as it is.
    CloseCompanion(pScriptCompilationWindow);
    if (IsOpen(pScriptTestWindow))
        return;
    pScriptTestWindow = new ScriptTestWindow(this);
    pScriptTestWindow->Initialise();
}

void ScriptWindow::OpenPaletteWindow()
{
    if (IsOpen(pScriptPaletteWindow))
        return;
    pScriptPaletteWindow = new ScriptPaletteWindow(this);
    pScriptPaletteWindow->Initialise();
}

void ScriptWindow::CloseCompanion(QWidget *window)
{
    // A window that is closed or was never made is skipped.
    if (IsOpen(window))
        window->close();
}

// ---- IBasicScript ----

void ScriptWindow::ResetErrors()
{
    // The margin goes from the 5 set at creation to 3, and its images are cleared.
    ScriptCode_EF()->SetLeftMarginWidth(3);
    ScriptCode_EF()->ResetMarginImages();
}

void ScriptWindow::HighlightLines(qint32 first, qint32 last)
{
    FieldEditor *code = ScriptCode_EF();
    // An error may name a line the script no longer has.
    if (first < 0 || last > code->LastLineNo()) {
        QApplication::beep();
        return;
    }
    // Selects lines first to last and focuses the editor, so the failing code shows.
    code->SelectLines(first, last);
    code->setFocus();
}

void ScriptWindow::InsertScriptElement(const QString &element)
{
    FieldEditor *code = ScriptCode_EF();
    if (!code->isEnabled() || code->ReadOnly())
        return;
    // n is the caret's distance into the element: its length, less one for a trailing ")". For
    // "Abs()", n is 4, so the caret stops after "Abs(".
    const int n = int(element.size()) - (element.endsWith(QLatin1Char(')')) ? 1 : 0);
    const int start = code->SelStart();
    code->SetSelText(LineEnds(element));
    code->SetSelStart(start + n);
    code->SetSelLength(0);
    code->setFocus();
}

// ---- questions ----

QString ScriptWindow::AskUnusedName(const QString &prompt, const QString &nameInUse)
{
    const QString name = QueryInputWindow::Ask(this, prompt);
    // The library's names match in any letter case, so a change of case alone is refused too.
    if (!name.isEmpty() && pScriptFolder->FindScriptName(name)) {
        // The refused name is the message's one argument.
        gError->Display(nameInUse, 2, Errors::Arguments({name}), this);
        // An empty result tells callers to stop, as a cancelled prompt does.
        return QString();
    }
    return name;
}

qint32 ScriptWindow::Ask(const QString &messageTemplate, const QString &arguments, qint32 defaultOption)
{
    // The QPointer becomes null if the question window is destroyed while shown. The answer is
    // then 0, which every caller here treats as No or Cancel.
    QPointer<QueryOptionWindow> question = new QueryOptionWindow(messageTemplate, arguments);
    question->SetDefaultOption(defaultOption);
    question->ShowModalWithin(this);
    const qint32 option = question ? question->GetOption() : 0;
    // Deleting through a null QPointer does nothing, so this line works in both cases.
    delete question.data();
    return option;
}
