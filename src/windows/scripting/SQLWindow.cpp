/*
 * Shows the SQL script library as a list of scripts beside an editor for one script, with buttons
 * to save, test and print it, a list for query rows, an error line and a status line. The shared
 * ScriptLibraryWindow code handles the script list, the editor and the script buttons; this file
 * adds the ODBC connection and the running of statements. A 200 ms timer calls UTIdle, which sets
 * which buttons are on from the selection, the editor text and whether pDatabase is set.
 * CreateNewDataSource is the only path here that connects to a data source; SetDatabase takes a
 * connection made elsewhere. UTExecuteSQL runs the statement on pDatabase and reports into the
 * results list or onto the error line, which sits over the top of that list.
 */
#include "windows/scripting/SQLWindow.h"

#include "common/Globals.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "platform/LayoutFont.h"
#include "platform/ODBCConnectionText.h"
#include "platform/ODBCDatabase.h"
#include "platform/ODBCRecordSet.h"
#include "platform/Thread.h"
#include "scripts/SQLFolder.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/base/ScriptNameListBox.h"
#include "ui/base/WindowControls.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/FieldEditor.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <algorithm>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>

namespace SQLWindowLocal {
using WindowControls::CaptionWidening;
using WindowControls::MakeButton;
using WindowControls::MakeLabel;
using WindowControls::MakeScrollBar;
using WindowControls::SetEnabledIfChanged;

// The texts the shared script window shows when asked to save, reload or delete, and on the three
// name clashes for new, duplicate and rename, in the order ScriptWindowMessages declares them; ';'
// separates the parts of each text and '*' marks where a value is filled in.
const ScriptWindowMessages kMessages{
    QStringLiteral("Changes have been made to this SQL script?;This script has been changed since it was originally "
                   "loaded.\rDo you wish to save those changes before proceeding?';Save,Don't Save,Cancel"),
    QStringLiteral("Changes have been made to this SQL script?;This script (*) has been changed since it was originally "
                   "loaded, If you reload the script those changes will be lost and the script will revert to its "
                   "original state.\rDo you wish to continue?;Yes,No"),
    QStringLiteral("Are you sure?;Are you sure that you want to delete this SQL script (*) since deleting it will "
                   "permanently remove it from the list of available scripts.;Yes,No"),
    QStringLiteral("Are you sure?;The SQL script (*) is currently being edited! Deleting it will permanently remove it "
                   "from the list of available scripts.\rDo you wish to continue?;Yes,No"),
    QStringLiteral("SQL script name already used.;+ is unabled to create a new script because the name supplied '*' is "
                   "already in use. Please select a unique name."),
    QStringLiteral("Definition name already used.;+ is unabled to duplicate the selected SQL script because the new name "
                   "supplied '*' is already in use. Please select a unique name."),
    QStringLiteral("SQL script name already used.;+ is unabled to rename the selected script because the new name "
                   "supplied '*' is already in use. Please select a unique name."),
    QStringLiteral("SQL Script '"),
};

// Shown only after the chooser appeared and the user did not cancel; '*' receives the driver's
// message followed by " (Code=n)".
const QString kSelectionFailed = QStringLiteral(
    "ODBC Datasource selection failed;Your selection of an ODBC datasource has failed with the following error message - *.");
// Shown when connecting fails and no chooser appeared.
const QString kODBCUnavailable = QStringLiteral(
    "ODBC database connectivity unavailable;+ is unable to connect to ODBC database sources because ODBC has not been "
    "installed on this computer. Please install ODBC and try again.");
// UTSetErrorMessage fills '*' with the connection's error code.
const QString kInvalidStatement = QStringLiteral("Invalid SQL statement;Invalid SQL statement (error code = *)");
// Marks the editor's "Database Details" menu action; the match is case-insensitive.
const QString kDetailsTag = QStringLiteral("DBDetailsCommand");
// Only failures use this colour; UTShowStatementRan uses the window's plain text colour.
const QColor kErrorColour(0x80, 0x00, 0x40);

// Skips a null item, so a menu that lacks the item is left alone.
void Enable(MenuItem *item, bool enabled)
{
    if (item)
        item->SetEnabled(enabled);
}

// With a window handler, it decides whether the window exists; without one, a null or hidden
// widget counts as closed.
bool IsOpen(QWidget *window)
{
    return gWindowHandler ? gWindowHandler->WindowExists(window) : window && window->isVisible();
}

// A grouping canvas: draws nothing and lets clicks through to the buttons on it.
QWidget *MakeCanvas(QWidget *parent)
{
    auto *canvas = new QWidget(parent);
    canvas->setAttribute(Qt::WA_TransparentForMouseEvents);
    canvas->setFocusPolicy(Qt::NoFocus);
    return canvas;
}

// The status line uses only this name, never the full connection string.
QString SourceName(const QString &dataSource)
{
    return ODBCConnectionText::DataSourceName(dataSource);
}

}

using namespace SQLWindowLocal;

// Build is given Layout and then CreateControls, so the title and the 841 by 510 design size are
// set before any control is placed in that design's coordinates.
SQLWindow::SQLWindow(SQLFolder *library)
    : ScriptLibraryWindow(library, kMessages), pLibrary(library)
{
    SetIdentifier(QStringLiteral("SQL Scripts"));
    Build([this] {
        Layout();
        CreateControls();
    });
}

SQLWindow::~SQLWindow() = default;

// The library calls this factory whenever it needs its window, so Register must run before the
// library first opens one.
void SQLWindow::Register()
{
    SQLFolder::SetScriptWindowFactory([](SQLFolder *library) -> QWidget * { return new SQLWindow(library); });
}

void SQLWindow::Layout()
{
    LayOutScriptWindow(QStringLiteral("SQL Scripts"), 841, 510);
}

void SQLWindow::CreateControls()
{
    const QColor captionColour(0x19, 0x19, 0x19);
    QWidget *scriptButtons = MakeCanvas(this);
    // The name given to Place is the one each accessor below looks up, so a renamed control must
    // be renamed in both places.
    Place(scriptButtons, QStringLiteral("DefnButton_CV"), 13, 418, 223, 82, LockLeft | LockBottom);
    QPushButton *duplicate = MakeButton(this, QStringLiteral("Duplicate"), QStringLiteral("Duplicate the selected SQL Script"));
    Place(duplicate, QStringLiteral("Duplicate_PB"), 20, 449, 93, 17, LockLeft | LockBottom);
    QPushButton *rename = MakeButton(this, QStringLiteral("Rename"), QStringLiteral("Rename the selected SQL Script"));
    Place(rename, QStringLiteral("Rename_PB"), 135, 424, 93, 17, LockLeft | LockBottom);
    QPushButton *remove = MakeButton(this, QStringLiteral("Delete"), QStringLiteral("Delete the selected SQL Script"));
    Place(remove, QStringLiteral("Delete_PB"), 135, 449, 93, 17, LockLeft | LockBottom);
    QPushButton *edit = MakeButton(this, QStringLiteral("Edit"), QStringLiteral("Edit the selected SQL Script"));
    edit->setDefault(true);
    Place(edit, QStringLiteral("Edit_PB"), 20, 474, 208, 17, LockLeft | LockBottom);
    QPushButton *create = MakeButton(this, QStringLiteral("New"), QStringLiteral("Create a new SQL Script"));
    Place(create, QStringLiteral("New_PB"), 20, 424, 93, 17, LockLeft | LockBottom);

    // The bold caption may be wider here than in the design's font: it keeps its whole text and
    // the script's name moves right by as much.
    const QString nameCaption = QStringLiteral("Script Name :");
    // Worked example: if the widening is 6, the caption is 80 wide and the name label starts at
    // 333 and is 311 wide, so its right edge stays at 644.
    const int widening = CaptionWidening(nameCaption, 11, 74);
    QLabel *loaded = MakeLabel(this, QString(), 11, false, false, Qt::black);
    Place(loaded, QStringLiteral("LoadedScript_ST"), 327 + widening, 13, 317 - widening, 16, LockLeft | LockTop | LockRight);
    loaded->hide();

    // Connected and started at the end of this method, after every control UTIdle reads exists.
    pIdle = new QTimer(this);
    pIdle->setObjectName(QStringLiteral("Idle_TM"));
    pIdle->setInterval(200);

    ScriptNameListBox *list = MakeScriptList(
        SQLFolder::kNotifyName,
        QStringLiteral("The list of SQL scripts available for editing. ") + kEndOfLine
            + QStringLiteral("Double-Click or drag-and-drop a line to the editing pane (to the top-right) to edit the script. ")
            + kEndOfLine + QStringLiteral("Drag-and-drop a line outside of the window to export the script."));
    // Lock flags say which window edges a control follows when the window resizes; the list keeps
    // its top and grows downward.
    Place(list, QStringLiteral("Scripts_LB"), 20, 33, 208, 380, LockLeft | LockTop | LockBottom);

    QLabel *caption = MakeLabel(this, QStringLiteral("SQL Scripts"), 11, true, false, captionColour);
    Place(caption, QStringLiteral("SQLScripts_ST"), 20, 11, 122, 20, LockLeft | LockTop);
    QLabel *name = MakeLabel(this, nameCaption, 11, true, false, captionColour);
    Place(name, QStringLiteral("ScriptName_ST"), 248, 11, 74 + widening, 20, LockLeft | LockTop);
    name->hide();

    QScrollBar *vertical = MakeScrollBar(this, Qt::Vertical);
    // The scroll bars run along the editor's right and bottom edges: the editor spans 248 to 805
    // across and 33 to 133 down.
    Place(vertical, QStringLiteral("ScriptVert_SB"), 805, 33, 16, 100, LockTop | LockRight);
    QScrollBar *horizontal = MakeScrollBar(this, Qt::Horizontal);
    Place(horizontal, QStringLiteral("ScriptHorz_SB"), 248, 133, 557, 16, LockLeft | LockTop | LockRight);

    FieldEditor *code = MakeScriptEditor(QStringLiteral("SQL"), QColor(0x9A, 0x00, 0x40), false, 3, 3);
    Place(code, QStringLiteral("ScriptCode_EF"), 248, 33, 557, 100, LockLeft | LockTop | LockRight);

    auto *status = new ActionStatusControl(this);
    status->setFocusPolicy(Qt::NoFocus);
    Place(status, QStringLiteral("Progress_ASC"), 247, 471, 574, 20, LockLeft | LockRight | LockBottom);

    QWidget *actionButtons = MakeCanvas(this);
    Place(actionButtons, QStringLiteral("ActionButton_CV"), 237, 160, 593, 30, LockLeft | LockTop | LockRight);
    QPushButton *save = MakeButton(this, QStringLiteral("Save"), QStringLiteral("Save the displayed SQL script"));
    Place(save, QStringLiteral("Save_PB"), 247, 164, 93, 17, LockLeft | LockTop);
    QPushButton *test = MakeButton(this, QStringLiteral("Test"), QStringLiteral("Test the displayed SQL script"));
    Place(test, QStringLiteral("Test_PB"), 352, 164, 93, 17, LockLeft | LockTop);
    QPushButton *print = MakeButton(this, QStringLiteral("Print"), QStringLiteral("Print the displayed SQL script"));
    Place(print, QStringLiteral("Print_PB"), 728, 164, 93, 17, LockTop | LockRight);
    QPushButton *dataSource = MakeButton(this, QStringLiteral("Data Source"), QStringLiteral("Select a new data source"));
    Place(dataSource, QStringLiteral("DataSource_PB"), 622, 164, 93, 17, LockTop | LockRight);
    // These start off; the first idle tick turns them on as the selection and the editor text
    // allow. New and Data Source stay on.
    for (QPushButton *button : {rename, remove, duplicate, edit, test, print, save})
        button->setEnabled(false);

    // The list starts with no columns, no heading and disabled; UTDisplayResults sets these for
    // each query and UTShowOnErrorLine clears them again.
    auto *results = new ExtdListbox(this);
    results->setFont(LayoutFont(11));
    results->setToolTip(QStringLiteral("The results of the SQL script execution."));
    results->SetSelectionType(0);
    results->header()->setSectionsMovable(false);
    results->header()->setSectionResizeMode(QHeaderView::Interactive);
    results->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    results->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    results->SetColumnCount(0);
    results->SetHasHeading(false);
    results->setEnabled(false);
    Place(results, QStringLiteral("Results_LB"), 248, 199, 573, 267, LockLeft | LockTop | LockRight | LockBottom);

    // Over the top of the result list, which has no columns while it shows.
    QLabel *error = MakeLabel(this, QString(), 11, false, false, kErrorColour);
    error->setFont(LayoutFont(11));
    error->setAlignment(Qt::AlignCenter);
    // Key presses reach the label only once it has focus, and a click is what gives it focus.
    error->setFocusPolicy(Qt::ClickFocus);
    Place(error, QStringLiteral("Error_ST"), 237, 213, 593, 20, LockLeft | LockTop | LockRight);
    error->hide();
    // Routes its clicks and key presses through eventFilter, which hides the line.
    error->installEventFilter(this);

    // Tab order follows the layout: the script buttons, the list, the editor, the action buttons,
    // then the results.
    setTabOrder(create, rename);
    setTabOrder(rename, duplicate);
    setTabOrder(duplicate, remove);
    setTabOrder(remove, edit);
    setTabOrder(edit, list);
    setTabOrder(list, code);
    setTabOrder(code, save);
    setTabOrder(save, test);
    setTabOrder(test, dataSource);
    setTabOrder(dataSource, print);
    setTabOrder(print, results);

    connect(pIdle, &QTimer::timeout, this, &SQLWindow::Idle_TM_Action);
    ConnectScriptControls(create, rename, remove, duplicate, edit, save, print);
    // The ScriptsTest menu handler also calls UTExecuteSQL.
    connect(test, &QPushButton::clicked, this, &SQLWindow::UTExecuteSQL);
    connect(dataSource, &QPushButton::clicked, this, &SQLWindow::CreateNewDataSource);
    connect(code, &FieldEditor::ConstructContextualMenu, this, &SQLWindow::ScriptCode_EF_ConstructContextualMenu);
    connect(code, &FieldEditor::ContextualMenuAction, this, &SQLWindow::ScriptCode_EF_ContextualMenuAction);
    AddMenuHandlers();
    pIdle->start();
}

void SQLWindow::AddMenuHandlers()
{
    // Each handler runs its command and leaves the command to others as well.
    Menu::AddMenuHandler(this, QStringLiteral("ScriptsTest"), [this] { UTExecuteSQL(); return false; });
    // EnableMenuItemsImpl runs when the menus update their items.
    Menu::SetEnableMenuItems(this, [this] { EnableMenuItemsImpl(); });
}

// Each accessor finds the control again by its CreateControls name on every call; none of them is
// cached.
QWidget *SQLWindow::DefnButton_CV() const { return Control<QWidget>(QStringLiteral("DefnButton_CV")); }
QPushButton *SQLWindow::Duplicate_PB() const { return Control<QPushButton>(QStringLiteral("Duplicate_PB")); }
QPushButton *SQLWindow::Rename_PB() const { return Control<QPushButton>(QStringLiteral("Rename_PB")); }
QPushButton *SQLWindow::Delete_PB() const { return Control<QPushButton>(QStringLiteral("Delete_PB")); }
QPushButton *SQLWindow::Edit_PB() const { return Control<QPushButton>(QStringLiteral("Edit_PB")); }
QPushButton *SQLWindow::New_PB() const { return Control<QPushButton>(QStringLiteral("New_PB")); }
QLabel *SQLWindow::SQLScripts_ST() const { return Control<QLabel>(QStringLiteral("SQLScripts_ST")); }
QScrollBar *SQLWindow::ScriptVert_SB() const { return Control<QScrollBar>(QStringLiteral("ScriptVert_SB")); }
QScrollBar *SQLWindow::ScriptHorz_SB() const { return Control<QScrollBar>(QStringLiteral("ScriptHorz_SB")); }
ActionStatusControl *SQLWindow::Progress_ASC() const { return Control<ActionStatusControl>(QStringLiteral("Progress_ASC")); }
QWidget *SQLWindow::ActionButton_CV() const { return Control<QWidget>(QStringLiteral("ActionButton_CV")); }
QPushButton *SQLWindow::Save_PB() const { return Control<QPushButton>(QStringLiteral("Save_PB")); }
QPushButton *SQLWindow::Test_PB() const { return Control<QPushButton>(QStringLiteral("Test_PB")); }
QPushButton *SQLWindow::Print_PB() const { return Control<QPushButton>(QStringLiteral("Print_PB")); }
QPushButton *SQLWindow::DataSource_PB() const { return Control<QPushButton>(QStringLiteral("DataSource_PB")); }
ExtdListbox *SQLWindow::Results_LB() const { return Control<ExtdListbox>(QStringLiteral("Results_LB")); }
QLabel *SQLWindow::Error_ST() const { return Control<QLabel>(QStringLiteral("Error_ST")); }

// ---- window events ----

void SQLWindow::Event_Open()
{
    // Drops are accepted only once the window is open; the idle tick imports what was dropped.
    FollowOpenProtocol(true);
    setAcceptDrops(true);
}

// Returning true cancels the close. CreateNewDataSource turns closing off while it connects.
bool SQLWindow::Event_CancelClose(bool appQuitting)
{
    // No closing while a connection is being made.
    if (!GetAllowClose())
        return true;
    return ScriptLibraryWindow::Event_CancelClose(appQuitting);
}

void SQLWindow::Event_Close()
{
    // The details window works on this window's connection, so it is closed along with this one.
    if (IsOpen(pSQLDBDetailsWindow))
        pSQLDBDetailsWindow->close();
    CloseScriptWindow();
}

void SQLWindow::changeEvent(QEvent *event)
{
    // CreateNewDataSource clears this flag before connecting and reads it afterwards; a chooser
    // window that took the focus in between leaves it set.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        pWindowDeactivated = true;
    ScriptLibraryWindow::changeEvent(event);
}

bool SQLWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the error line, or a key typed on it, puts it away; the event goes on.
    if (watched == Error_ST() && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
        UTResetErrorMessage();
    return ScriptLibraryWindow::eventFilter(watched, event);
}

void SQLWindow::EnableMenuItemsImpl()
{
    // Edit needs a selected script; New is always on; the compile item is hidden in this window.
    Enable(ScriptsEdit(), Scripts_LB()->ListIndex() >= 0);
    Enable(ScriptsNew(), true);
    if (MenuItem *compile = ScriptsCompile())
        compile->setVisible(false);
    // With no text the three items keep the state the menu update gave them: off.
    if (ScriptCode_EF()->HasText()) {
        // Save needs unsaved changes and Test needs a connection.
        Enable(ScriptsSave(), pDirty);
        Enable(ScriptsTest(), pDatabase != nullptr);
        Enable(FilePrint(), true);
    }
}

// ---- idle ----

void SQLWindow::Idle_TM_Action()
{
    UTIdle();
}

void SQLWindow::UTIdle()
{
    // Runs on each 200 ms tick; SetEnabledIfChanged changes a button only when its state differs.
    IdleScriptButtons(Rename_PB(), Delete_PB(), Edit_PB(), Duplicate_PB(), Save_PB());
    const bool hasText = ScriptCode_EF()->HasText();
    SetEnabledIfChanged(Print_PB(), hasText);
    // Text with no connection leaves Test off and Print on.
    SetEnabledIfChanged(Test_PB(), hasText && pDatabase);
    ImportDroppedItems();
}

// ---- the editor ----

void SQLWindow::ScriptCode_EF_TextChanged()
{
    ScriptLibraryWindow::ScriptCode_EF_TextChanged();
    // Any edit clears the error line, so an old message never stands beside a changed statement.
    UTResetErrorMessage();
}

void SQLWindow::ScriptCode_EF_ConstructContextualMenu(QMenu *base, int, int)
{
    FieldEditor *code = ScriptCode_EF();
    // A read-only or disabled editor gets no Database Details item. The item is off when there is
    // no connection or a details window is already open.
    if (code->ReadOnly() || !code->isEnabled())
        return;
    base->addSeparator();
    QAction *details = base->addAction(QStringLiteral("Database Details"));
    details->setData(kDetailsTag);
    details->setEnabled(pDatabase && !IsOpen(pSQLDBDetailsWindow));
}

void SQLWindow::ScriptCode_EF_ContextualMenuAction(QAction *hitItem)
{
    // The editor has applied a font name or size itself.
    if (hitItem && hitItem->data().toString().compare(kDetailsTag, Qt::CaseInsensitive) == 0)
        OpenSQLDBDetailsWindow();
}

void SQLWindow::ScriptCode_EF_DropObject(const QMimeData *item, int action)
{
    if (!item)
        return;
    // The base class handles the drop first; only schema text then goes in at the caret.
    ScriptLibraryWindow::ScriptCode_EF_DropObject(item, action);
    const QString flavour = QString::fromLatin1(kSchemaFlavour);
    if (ExtdListbox::HasFlavour(item, flavour))
        InsertScriptElement(ExtdListbox::FlavourText(item, flavour));
}

void SQLWindow::InsertScriptElement(const QString &text)
{
    FieldEditor *code = ScriptCode_EF();
    // A read-only or disabled editor is never changed.
    if (!code->isEnabled() || code->ReadOnly())
        return;
    const int caret = code->SelStart();
    code->SetSelText(text);
    // SelStart is where the selection began, so replacing characters 10 to 15 with "CUSTOMERS" (9
    // characters) leaves the caret at 19 with nothing selected.
    code->SetSelStart(caret + int(text.size()));
    code->SetSelLength(0);
    code->setFocus();
}

bool SQLWindow::RenameInLibrary(const QString &name, const QString &newName)
{
    // A library error is shown here and reported as a failed rename, so it never reaches the base
    // window.
    try {
        return pLibrary->ChangeScriptName(name, newName);
    } catch (const ScriptException &error) {
        gError->Display(error, this);
        return false;
    }
}

// ---- the data source ----

void SQLWindow::CreateNewDataSource()
{
    // The details window holds the old connection, so it is closed before the connection changes.
    if (IsOpen(pSQLDBDetailsWindow))
        pSQLDBDetailsWindow->close();
    // Whatever way this ends, the window may close again and the pointer is back.
    struct Restore {
        SQLWindow *window;
        ~Restore()
        {
            QApplication::restoreOverrideCursor();
            window->SetAllowClose(true);
        }
    } restore{this};
    // Cleared while connecting, so Event_CancelClose refuses to close until Restore sets it back.
    SetAllowClose(false);
    // The chooser comes up over this window, which then has the focus again.
    raise();
    activateWindow();
    // Kept so that every failure can put the old connection back.
    const std::shared_ptr<ODBCDatabase> previous = pDatabase;
    auto database = std::make_shared<ODBCDatabase>();
    Progress_ASC()->ShowProgress(QStringLiteral("attempting connection to ODBC database ..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    pWindowDeactivated = false;
    // Connect is called with an empty data source and the WhenNoDataSource mode.
    database->SetDataSource(QString());
    bool connected = false;
    // On an exception the old connection and its status come back before it is rethrown; Restore
    // still resets the cursor and closing.
    try {
        connected = database->Connect(ODBCDatabase::Chooser::WhenNoDataSource, this);
    } catch (...) {
        pDatabase = previous;
        previous ? ShowConnected() : Progress_ASC()->ShowStatus(QStringLiteral("No database connection"));
        throw;
    }
    // The new connection replaces the old one, which ends once no other holder keeps it. The old
    // rows came from the old source, so they are cleared.
    if (connected) {
        pDatabase = database;
        pDataSource = database->DataSource();
        pSourceName = SourceName(pDataSource);
        Results_LB()->DeleteAllRows();
        Results_LB()->setEnabled(false);
        ShowConnected();
        return;
    }
    // Our chooser is a window of its own: it takes the focus from this one when it comes up.
    const bool chooserShown = pWindowDeactivated || database->ChooserShown();
    // The cursor count stays balanced: wait is set (one), restored (none), the arrow is set for
    // the message (one), and Restore takes that one away. A cancelled chooser shows no message.
    if (database->Error()) {
        QApplication::restoreOverrideCursor();
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        if (!chooserShown)
            gError->Display(kODBCUnavailable, 2, QString(), this);
        else if (database->ErrorCode() != ODBCDatabase::kCancelledErrorCode)
            gError->Display(kSelectionFailed, 2,
                            database->ErrorMessage() + QStringLiteral(" (Code=") + QString::number(database->ErrorCode())
                                + QLatin1Char(')'),
                            this);
    }
    // Every failure, with or without an error, leaves the previous connection and its status in
    // place.
    pDatabase = previous;
    if (previous)
        ShowConnected();
    else
        Progress_ASC()->ShowStatus(QStringLiteral("No database connection"));
}

void SQLWindow::SetDatabase(std::shared_ptr<ODBCDatabase> database)
{
    pDatabase = std::move(database);
    // A null database empties the stored connection string and name.
    pDataSource = pDatabase ? pDatabase->DataSource() : QString();
    pSourceName = SourceName(pDataSource);
    ShowConnected();
}

void SQLWindow::ShowConnected()
{
    Progress_ASC()->ShowStatus(QStringLiteral("Connected to database '") + pSourceName + QLatin1Char('\''));
}

// ---- running a statement ----

void SQLWindow::UTExecuteSQL()
{
    // Without a connection nothing runs, and Test is off.
    if (!pDatabase)
        return;
    // The status line shows the connection again however the run ends.
    struct Restore {
        ActionStatusControl *status;
        ~Restore() { status->Reset(true); }
    } restore{Progress_ASC()};
    Progress_ASC()->ShowProgress(QStringLiteral("executing SQL statement..."));
    // Any old message and rows are cleared before the run, so a failure shows only its own error.
    Error_ST()->setText(QString());
    Error_ST()->hide();
    Results_LB()->DeleteAllRows();
    const QString statement = ScriptCode_EF()->Text().trimmed();
    // The first word after any white space, a line end included.
    const QString firstWord = statement.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0).toUpper();
    if (firstWord == QLatin1String("SELECT")) {
        std::unique_ptr<ODBCRecordSet> rows = pDatabase->SQLSelect(statement);
        // A query failure is either an error code or no record set; either one puts the error on
        // the line.
        if (pDatabase->ErrorCode() != 0 || !rows) {
            UTSetErrorMessage(QString());
            return;
        }
        UTDisplayResults(*rows);
        rows->Close();
        return;
    }
    // Any statement other than SELECT is executed and then committed.
    pDatabase->SQLExecute(statement);
    if (pDatabase->ErrorCode() != 0) {
        UTSetErrorMessage(QString());
        return;
    }
    // Drivers count 0 rows for a statement that defines rather than changes rows.
    static const QStringList kChangingWords{QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"),
                                            QStringLiteral("REPLACE"), QStringLiteral("MERGE")};
    // Only the five changing words get a count; for example "CREATE TABLE" gives -1, and then no
    // count is shown.
    const qint64 rowsAffected = kChangingWords.contains(firstWord) ? pDatabase->RowsAffected() : -1;
    // A failed commit is shown like a failed statement.
    pDatabase->Commit();
    if (pDatabase->ErrorCode() != 0)
        UTSetErrorMessage(QString());
    else
        UTShowStatementRan(rowsAffected);
}

void SQLWindow::UTDisplayResults(ODBCRecordSet &recordSet)
{
    ExtdListbox *results = Results_LB();
    results->setEnabled(true);
    results->SetHasHeading(true);
    results->SetColumnCount(recordSet.FieldCount());
    // Record set fields count from 1 and list columns from 0, so field 1's name heads column 0.
    for (int i = 1; i <= recordSet.FieldCount(); ++i)
        results->SetHeading(i - 1, recordSet.FieldName(i));
    recordSet.MoveFirst();
    while (!recordSet.IsEOF()) {
        QStringList cells;
        for (int i = 1; i <= recordSet.FieldCount(); ++i)
            cells << recordSet.IdxField(i).StringValue();
        results->AddRow(cells);
        recordSet.MoveNext();
        // Yields after each row while a large result is listed.
        Thread::Yield();
    }
    // Each column as wide as its widest value, up to most of the list: the rest scrolls.
    const int widest = std::max(80, results->viewport()->width() * 2 / 3);
    for (int column = 0; column < results->ColumnCount(); ++column) {
        results->resizeColumnToContents(column);
        results->setColumnWidth(column, std::min(results->columnWidth(column) + 8, widest));
    }
}

void SQLWindow::UTSetErrorMessage(const QString &)
{
    // Used only when the global error handler is not set.
    static Errors own;
    const Errors &errors = gError ? *gError : own;
    // The data source's own reason follows the code: the code alone tells the user nothing.
    QString text = errors.BuildMessageText(kInvalidStatement, QString::number(pDatabase->ErrorCode()));
    // simplified joins the driver's lines into one, so the reason fits on the single error line.
    const QString reason = pDatabase->ErrorMessage().simplified();
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    UTShowOnErrorLine(text, kErrorColour);
}

void SQLWindow::UTShowStatementRan(qint64 rowsAffected)
{
    QString text = QStringLiteral("The statement ran.");
    // A count of 1 takes the singular, 0 gives "0 rows affected.", and -1 adds nothing.
    if (rowsAffected == 1)
        text += QStringLiteral(" 1 row affected.");
    else if (rowsAffected >= 0)
        text += QStringLiteral(" %1 rows affected.").arg(rowsAffected);
    UTShowOnErrorLine(text, palette().color(QPalette::WindowText));
}

void SQLWindow::UTShowOnErrorLine(const QString &text, const QColor &colour)
{
    QLabel *line = Error_ST();
    // The colour is set on every call, so the line switches between the error colour and the plain
    // one.
    QPalette colours = line->palette();
    colours.setColor(QPalette::WindowText, colour);
    line->setPalette(colours);
    line->setToolTip(text);
    // The tooltip holds the full text, and the label shows it cut to its width less 8 px.
    line->setText(QFontMetrics(line->font()).elidedText(text, Qt::ElideRight, line->width() - 8));
    line->show();
    line->raise();
    // The line stands over the top of the list, where the headings of an earlier query would be.
    Results_LB()->SetColumnCount(0);
    Results_LB()->SetHasHeading(false);
}

void SQLWindow::UTResetErrorMessage()
{
    // Called on every text change; a hidden line needs nothing done.
    if (!Error_ST()->isVisible())
        return;
    Error_ST()->setText(QString());
    Error_ST()->setToolTip(QString());
    Error_ST()->hide();
}

// ---- the Database Details window ----

void SQLWindow::OpenSQLDBDetailsWindow()
{
    // Without a connection no details window opens.
    if (!pDatabase)
        return;
    // An open window is reused; otherwise a new one is made on the current connection. Initialise
    // runs each time.
    if (!IsOpen(pSQLDBDetailsWindow))
        pSQLDBDetailsWindow = new SQLDBDetailsWindow(pDatabase, this);
    pSQLDBDetailsWindow->show();
    pSQLDBDetailsWindow->raise();
    pSQLDBDetailsWindow->Initialise();
}
