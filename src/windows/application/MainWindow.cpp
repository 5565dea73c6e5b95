/*
 * Runs the "Definition Control" window: a list of scanning definitions, each with a checkbox that
 * queues it, plus buttons and menu commands to edit, create, duplicate, rename, delete, schedule
 * and process them. The list is rebuilt by RefreshDefinitionList whenever the notify listener
 * reports ListChanged. Row order comes from the folder's display order and the ticks come from its
 * processing list. Every refill, reorder or tick writes both lists back to the folder. A 200 ms
 * idle timer keeps the buttons' enabled state current and imports files that dropEvent set aside.
 * The name commands ask through a replaceable NameQuestionSlot, report problems through gError,
 * then call ForceUpdate on the folder and reselect a row.
 */
#include "windows/application/MainWindow.h"

#include "BuildInfo.h"
#include "common/Globals.h"
#include "common/Pictures.h"
#include "definitions/Definition.h"
#include "definitions/DefinitionEditor.h"
#include "definitions/DefinitionsFolder.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "errors/FileXMLException.h"
#include "platform/Keyboard.h"
#include "platform/LayoutFont.h"
#include "platform/Thread.h"
#include "processing/ProcessingControlWindow.h"
#include "processing/ScheduleWindow.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "ui/base/DefinitionListBox.h"
#include "ui/base/KeyCodes.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/base/RoundRectangle.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/WindowControls.h"
#include "ui/base/WindowMenuController.h"
#include "ui/base/WindowState.h"
#include "ui/dialogs/QueryInputWindow.h"
#include "ui/dialogs/QueryOptionWindow.h"
#include "ui/dialogs/WindowHandler.h"
#include "windows/shared/ImportDroppedFiles.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace {
using WindowControls::DroppedFiles;
using WindowControls::SetEnabledIfChanged;
using WindowControls::SetWhiteBackground;
// A row moved inside the list: its index.
const QString kRowFlavour = QStringLiteral("tyDefnRow");

// Shown by NewDefinition when the name asked for already exists; the single '*' is filled from the
// one-name Errors::Arguments list passed with it. The duplicate and rename messages below follow
// the same pattern.
const QString kNewNameInUse = QStringLiteral(
    "Definition name already used.;+ is unabled to create a new definition because the name supplied '*' is already in use. "
    "Please select a unique name.");
const QString kDuplicateNameInUse = QStringLiteral(
    "Definition name already used.;+ is unabled to duplicate the selected definition because the new name supplied '*' is already "
    "in use. Please select a unique name.");
const QString kRenameNameInUse = QStringLiteral(
    "Definition name already used.;+ is unabled to rename the selected definition because the new name supplied '*' is already in "
    "use. Please select a unique name.");

// A function-local static that holds the name-asking function. It starts as QueryInputWindow::Ask
// and SetNameQuestion replaces it. New, Duplicate and Rename all ask through whatever function is
// installed, and each of them does nothing if that function is empty.
MainWindow::NameQuestion &NameQuestionSlot()
{
    static MainWindow::NameQuestion question = &QueryInputWindow::Ask;
    return question;
}

// Every label is plain, non-interactive text anchored top-left, with its colour set through the
// palette's WindowText role.
QLabel *MakeLabel(QWidget *parent, const QString &text, bool bold, const QColor &colour, bool wrap)
{
    auto *label = new QLabel(text, parent);
    label->setFont(LayoutFont(11, bold));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setWordWrap(wrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A button that is not a tab stop only takes focus when clicked, so Tab moves past it.
QPushButton *MakeButton(QWidget *parent, const QString &caption, const QString &help, bool tabStop)
{
    QPushButton *button = WindowControls::MakeButton(parent, caption, help);
    if (!tabStop)
        button->setFocusPolicy(Qt::ClickFocus);
    return button;
}

// Only ever switches an item on: passing false leaves the item as it is, and a null item is
// ignored.
void EnableItem(MenuItem *item, bool enabled)
{
    if (item && enabled)
        item->SetEnabled(true);
}

// The help texts use carriage returns; turning them into newlines lets QLabel break lines, and
// "\r\r" becomes a blank line.
QString Unwrap(const QString &text)
{
    QString plain = text;
    return plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}
}

// The order matters: Layout sets the window's sizes, then CreateControls builds the list that
// Definitions_LB_Open registers.
MainWindow::MainWindow(DefinitionsFolder *folder)
    : BaseWindow(nullptr, Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    Layout();
    CreateControls();
    SetIdentifier(QStringLiteral("Definition Control"));
    Version_ST()->setText(QStringLiteral("Version ") + QString::fromLatin1(BuildInfo::kShortVersion));
    // This must be set before the list is opened, because refilling the list reads the folder's
    // display order and processing list.
    pDefinitionsFolder = folder;
    // The framework's open: the controls' and the window's open events, so the list is filled
    // and the window placed before the constructor returns; showing it later opens nothing again.
    Definitions_LB_Open();
    OpenWindow();
    Definitions_LB()->setFocus();
}

// Unregisters the list in case the window is destroyed without Event_Close having run; both the
// global listener and the list lookup are checked for null first.
MainWindow::~MainWindow()
{
    if (gNotifyListener && Definitions_LB())
        gNotifyListener->RemoveListener(nullptr, Definitions_LB());
}

// The folder calls this factory to build its control window, and hands itself in as the store.
void MainWindow::Register()
{
    DefinitionsFolder::SetControlWindowFactory([](DefinitionsFolder *store) -> QWidget * { return new MainWindow(store); });
}

void MainWindow::SetNameQuestion(NameQuestion question)
{
    NameQuestionSlot() = std::move(question);
}

// The content can grow from its 600×470 design size up to 700×570, but never shrinks below the
// design size.
void MainWindow::Layout()
{
    setWindowTitle(QStringLiteral("Definition Control"));
    SetDesignSize(600, 470);
    SetMinimumContentSize(600, 470);
    SetMaximumContentSize(700, 570);
    SetPlacement(kPlacementMainScreen);
    SetMenuBarVisible(true);
    SetWhiteBackground(this);
    setAcceptDrops(true);
}

void MainWindow::CreateControls()
{
    auto *logo = new QLabel(this);
    // Our logo is drawn larger than the canvas: shown whole at the canvas's height.
    const QPixmap picture = AppNameKVW_HZ();
    // Example: a 100-pixel-high picture is scaled to 25 pixels high with its aspect kept; one 25
    // pixels high or less is used as it is.
    logo->setPixmap(picture.height() > 25 ? picture.scaledToHeight(25, Qt::SmoothTransformation) : picture);
    logo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    logo->setFocusPolicy(Qt::NoFocus);
    logo->setEnabled(false);
    Place(logo, QStringLiteral("Name_CV"), 346, 210, 190, 25, LockTop | LockRight);

    QLabel *infoA = MakeLabel(this,
                              Unwrap(QStringLiteral(
                                  "Processing of email by this application is controlled by the settings contained within a "
                                  "scanning definition. \r\rThe list of available scanning definitions is contained in the "
                                  "scrolling list to the left. The buttons beneath the list provide facilities for editing, "
                                  "renaming, duplicating, deleting and creating new definitions. To edit the contents of a "
                                  "definition, selected the required definition and then click the 'Edit' button; a new editing "
                                  "window will appear.")),
                              false, QColor(0, 0, 0), true);
    Place(infoA, QStringLiteral("InfoA_ST"), 321, 30, 254, 168, LockTop | LockRight);

    // The timer is started only at the end of CreateControls, once every connection is in place,
    // and Idle pauses it while importing dropped files.
    pIdle = new QTimer(this);
    pIdle->setObjectName(QStringLiteral("Idle_TM"));
    pIdle->setInterval(200);

    auto *editArea = new RoundRectangle(this);
    Place(editArea, QStringLiteral("EditArea"), 20, 14, 270, 318, LockLeft | LockTop | LockRight | LockBottom);

    const QColor captionColour(0x19, 0x19, 0x19);
    QPushButton *edit = MakeButton(this, QStringLiteral("Edit"), QStringLiteral("Edit the selected Scanning Definition"), true);
    Place(edit, QStringLiteral("Edit_PB"), 37, 298, 238, 17, LockLeft | LockRight | LockBottom);
    edit->setEnabled(false);
    QLabel *caption0 = MakeLabel(this, QStringLiteral("Scanning Definitions"), true, captionColour, false);
    // This platform's fonts run wider than the layout's: the caption takes the width it needs.
    Place(caption0, QStringLiteral("Caption_ST"), 27, 19, qMax(122, caption0->sizeHint().width()), 20, LockLeft | LockTop);
    // Both captions are placed under the name "Caption_ST"; this index, 0 here and 1 for
    // "Actions", is how Caption_ST(index) tells them apart.
    SetControlIndex(caption0, 0);
    QPushButton *duplicate =
        MakeButton(this, QStringLiteral("Duplicate"), QStringLiteral("Duplicate the selected Scanning Definition"), false);
    Place(duplicate, QStringLiteral("Duplicate_PB"), 37, 273, 105, 17, LockLeft | LockBottom);
    duplicate->setEnabled(false);
    QPushButton *remove = MakeButton(this, QStringLiteral("Delete"), QStringLiteral("Delete the selected Scanning Definition"), false);
    Place(remove, QStringLiteral("Delete_PB"), 170, 273, 105, 17, LockRight | LockBottom);
    remove->setEnabled(false);
    QPushButton *rename = MakeButton(this, QStringLiteral("Rename"), QStringLiteral("Rename the selected Scanning Definition"), false);
    Place(rename, QStringLiteral("Rename_PB"), 170, 248, 105, 17, LockRight | LockBottom);
    rename->setEnabled(false);
    QPushButton *create = MakeButton(this, QStringLiteral("New"), QStringLiteral("Create a new Scanning Definition"), false);
    Place(create, QStringLiteral("New_PB"), 37, 248, 105, 17, LockLeft | LockBottom);

    // Column 0 holds the queue checkbox and column 1 the definition name, which every lookup reads
    // with Cell(row, 1).
    auto *list = new DefinitionListBox(this);
    list->setFont(LayoutFont(11));
    list->setToolTip(QStringLiteral("Drag definition name outside of window to export the definition, \n"
                                    "Option-Drag definition name to re-order definitions in list (to determine processing order)."));
    list->SetColumnCount(2);
    list->SetColumnWidths(QStringLiteral("10%,90%"));
    list->SetHasHeading(false);
    list->SetSelectionType(0);
    list->SetEnableDrag(true);
    list->ParentNotifyName = QStringLiteral("DefinitionNames");
    list->viewport()->setAcceptDrops(true);
    // Drags over the list's viewport pass through eventFilter first, so drops that reorder rows
    // are handled by this window.
    list->viewport()->installEventFilter(this);
    Place(list, QStringLiteral("Definitions_LB"), 37, 41, 238, 197, LockLeft | LockTop | LockRight | LockBottom);

    auto *actionArea = new RoundRectangle(this);
    Place(actionArea, QStringLiteral("ActionArea"), 20, 339, 270, 111, LockLeft | LockRight | LockBottom);
    QLabel *caption1 = MakeLabel(this, QStringLiteral("Actions"), true, captionColour, false);
    // The caption follows its area down when the window grows.
    Place(caption1, QStringLiteral("Caption_ST"), 27, 344, 122, 20, LockLeft | LockBottom);
    SetControlIndex(caption1, 1);
    QPushButton *preferences =
        MakeButton(this, QStringLiteral("Preferences"), QStringLiteral("Display/Edit Application Preferences"), true);
    Place(preferences, QStringLiteral("Preferences_PB"), 37, 368, 238, 17, LockLeft | LockRight | LockBottom);
    QPushButton *schedule =
        MakeButton(this, QStringLiteral("Set Schedule"), QStringLiteral("Schedule processing of queued Scanning Definitions"), true);
    Place(schedule, QStringLiteral("Schedule_PB"), 37, 392, 238, 17, LockLeft | LockRight | LockBottom);
    QPushButton *process =
        MakeButton(this, QStringLiteral("Process Definition(s)"), QStringLiteral("Process queued Scanning Definitions"), true);
    Place(process, QStringLiteral("Process_PB"), 37, 417, 238, 17, LockLeft | LockRight | LockBottom);

    QLabel *infoB = MakeLabel(this,
                              Unwrap(QStringLiteral(
                                  "In order to process a definition it must firstly be 'queued'. To queue a definition place a "
                                  "tick alongside its name by clicking the associated checkbox. When one or more definitions have "
                                  "been queued the 'Process Definition(s)' button will be enabled. Click this button to process "
                                  "the selected definitions. \r\rScheduling of delayed and repeated processing may be set by "
                                  "clicking the 'Set Schedule' button.\r")),
                              false, QColor(0, 0, 0), true);
    Place(infoB, QStringLiteral("InfoB_ST"), 321, 260, 254, 144, LockTop | LockRight);
    QLabel *version = MakeLabel(this, QString(), true, captionColour, false);
    version->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Place(version, QStringLiteral("Version_ST"), 453, 430, 122, 20, LockRight | LockBottom);

    // The areas lie beneath the controls placed on them.
    editArea->lower();
    actionArea->lower();
    // Only the list, Edit and the three action buttons are chained; the smaller buttons are
    // click-focus only and stay out of the Tab order.
    setTabOrder(list, edit);
    setTabOrder(edit, preferences);
    setTabOrder(preferences, schedule);
    setTabOrder(schedule, process);

    connect(pIdle, &QTimer::timeout, this, &MainWindow::Idle_TM_Action);
    connect(edit, &QPushButton::clicked, this, &MainWindow::Edit_PB_Action);
    connect(duplicate, &QPushButton::clicked, this, &MainWindow::Duplicate_PB_Action);
    connect(remove, &QPushButton::clicked, this, &MainWindow::Delete_PB_Action);
    connect(rename, &QPushButton::clicked, this, &MainWindow::Rename_PB_Action);
    connect(create, &QPushButton::clicked, this, &MainWindow::New_PB_Action);
    connect(list, &BoundListBox::ListChanged, this, &MainWindow::Definitions_LB_ListChanged);
    // itemChanged also fires for the programmatic AddRow, setCheckState and row moves, which is
    // why UTCheckClicked checks pRefilling.
    connect(list, &QTreeWidget::itemChanged, this, &MainWindow::UTCheckClicked);
    connect(list, &ExtdListbox::DoubleClick, this, &MainWindow::Definitions_LB_DoubleClick);
    // The list calls these handlers for its key presses and for the start of a row drag, and uses
    // their return values.
    list->SetKeyDownHandler([this](const QString &key) { return Definitions_LB_KeyDown(key); });
    list->SetDragRowHandler([this](QMimeData *drag, int row) { return Definitions_LB_DragRow(drag, row); });
    connect(preferences, &QPushButton::clicked, this, &MainWindow::Preferences_PB_Action);
    connect(schedule, &QPushButton::clicked, this, &MainWindow::Schedule_PB_Action);
    connect(process, &QPushButton::clicked, this, &MainWindow::Process_PB_Action);

    // The menu handlers are keyed by command name; only DefnProcess returns true, which marks the
    // command as handled.
    Menu::AddMenuHandler(this, QStringLiteral("DefnEdit"), [this] { return _DefnEdit_Action(); });
    Menu::AddMenuHandler(this, QStringLiteral("DefnNew"), [this] { return _DefnNew_Action(); });
    Menu::AddMenuHandler(this, QStringLiteral("DefnProcess"), [this] { return _DefnProcess_Action(); });
    Menu::SetEnableMenuItems(this, [this] { EnableMenuItemsImpl(); });
    pIdle->start();
}

// Each accessor finds a control by the object name that Place gave it; Caption_ST also takes an
// index because two labels share that name.
QLabel *MainWindow::Name_CV() const { return Control<QLabel>(QStringLiteral("Name_CV")); }
QLabel *MainWindow::InfoA_ST() const { return Control<QLabel>(QStringLiteral("InfoA_ST")); }
QFrame *MainWindow::EditArea() const { return Control<QFrame>(QStringLiteral("EditArea")); }
QPushButton *MainWindow::Edit_PB() const { return Control<QPushButton>(QStringLiteral("Edit_PB")); }
QLabel *MainWindow::Caption_ST(int index) const { return Control<QLabel>(QStringLiteral("Caption_ST"), index); }
QPushButton *MainWindow::Duplicate_PB() const { return Control<QPushButton>(QStringLiteral("Duplicate_PB")); }
QPushButton *MainWindow::Delete_PB() const { return Control<QPushButton>(QStringLiteral("Delete_PB")); }
QPushButton *MainWindow::Rename_PB() const { return Control<QPushButton>(QStringLiteral("Rename_PB")); }
QPushButton *MainWindow::New_PB() const { return Control<QPushButton>(QStringLiteral("New_PB")); }
DefinitionListBox *MainWindow::Definitions_LB() const { return Control<DefinitionListBox>(QStringLiteral("Definitions_LB")); }
QFrame *MainWindow::ActionArea() const { return Control<QFrame>(QStringLiteral("ActionArea")); }
QPushButton *MainWindow::Preferences_PB() const { return Control<QPushButton>(QStringLiteral("Preferences_PB")); }
QPushButton *MainWindow::Schedule_PB() const { return Control<QPushButton>(QStringLiteral("Schedule_PB")); }
QPushButton *MainWindow::Process_PB() const { return Control<QPushButton>(QStringLiteral("Process_PB")); }
QLabel *MainWindow::InfoB_ST() const { return Control<QLabel>(QStringLiteral("InfoB_ST")); }
QLabel *MainWindow::Version_ST() const { return Control<QLabel>(QStringLiteral("Version_ST")); }

// ---- opening and closing ----

void MainWindow::Event_Open()
{
    FollowOpenProtocol(true);
}

void MainWindow::Definitions_LB_Open()
{
    // The string gWindowState keeps for this window, or empty if there is no window state, is
    // handed to the listener along with the list it fills.
    const QString saved = gWindowState ? gWindowState->GetRefCon(this) : QString();
    if (gNotifyListener)
        gNotifyListener->AddAndLoadListener(nullptr, Definitions_LB(), saved);
}

void MainWindow::Definitions_LB_Close()
{
    if (gNotifyListener)
        gNotifyListener->RemoveListener(nullptr, Definitions_LB());
}

// Returns true, which cancels the close, when any loaded definition refuses to close.
bool MainWindow::Event_CancelClose(bool)
{
    return !CloseAllDefinitions();
}

void MainWindow::Event_Close()
{
    pIdle->stop();
    FollowCloseProtocol(SelectedName(), true);
    Definitions_LB_Close();
}

// Walks the cached definitions in reverse key order and stops at the first one whose Close fails,
// leaving the rest open; Thread::Yield runs between closes. With no gDefinition there is nothing
// to close.
bool MainWindow::CloseAllDefinitions()
{
    if (!gDefinition)
        return true;
    const QStringList names = gDefinition->Keys();
    for (int index = names.size() - 1; index >= 0; --index) {
        Definition *definition = gDefinition->Lookup(names.at(index), nullptr);
        if (definition && !definition->Close())
            return false;
        Thread::Yield();
    }
    return true;
}

// No key is handled at window level; list keys go through Definitions_LB_KeyDown.
bool MainWindow::Event_KeyDown(const QString &)
{
    return false;
}

// ---- the list ----

QString MainWindow::SelectedName() const
{
    // Returns an empty string when no row is selected.
    const int row = Definitions_LB()->ListIndex();
    return row >= 0 ? Definitions_LB()->Cell(row, 1) : QString();
}

void MainWindow::Definitions_LB_ListChanged(const QString &data, const QString &selection)
{
    RefreshDefinitionList(Definitions_LB(), data, selection);
    // Idle runs straight away so the buttons match the new list without waiting for the next timer
    // tick.
    Idle();
}

void MainWindow::RefreshDefinitionList(ExtdListbox *list, const QString &names, const QString &selection)
{
    // Wrapping the list in commas makes the lookup below match whole names only. Example: stored
    // "A,AB" becomes ",A,AB,", so the name "B" searches for ",B," and is not found, even though
    // "B" appears inside "AB".
    const QString processing = QLatin1Char(',') + pDefinitionsFolder->GetDefinitionProcessingList() + QLatin1Char(',');
    // Without a string handler, the names keep the order they arrived in.
    const QString ordered = gStringHandler ? gStringHandler->OrderStrings(names, QStringLiteral(","),
                                                                           pDefinitionsFolder->GetDefinitionDisplayOrder())
                                           : names;
    QString select = selection;
    // Without an explicit selection, the current row's name is captured before DeleteAllRows wipes
    // the rows, so the same definition stays selected after the refill.
    if (select.isEmpty() && list->ListIndex() >= 0)
        select = list->Cell(list->ListIndex(), 1);

    // Suppresses UTCheckClicked while rows and ticks are set, so no half-built processing list is
    // saved.
    pRefilling = true;
    list->DeleteAllRows();
    int target = -1;
    // Empty entries are skipped, so an empty names string yields an empty list.
    for (const QString &name : ordered.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        list->AddRow(QStringList{QString(), name});
        QTreeWidgetItem *item = list->topLevelItem(list->LastIndex());
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const bool queued = processing.contains(QLatin1Char(',') + name + QLatin1Char(','), Qt::CaseInsensitive);
        item->setCheckState(0, queued ? Qt::Checked : Qt::Unchecked);
        // The first name that matches case-insensitively wins.
        if (target < 0 && name.compare(select, Qt::CaseInsensitive) == 0)
            target = list->LastIndex();
    }
    pRefilling = false;
    // If the selection is not found, target stays -1 and row 0 is selected; an empty list selects
    // nothing (-1).
    list->SetListIndex(list->ListCount() > 0 ? qMax(target, 0) : -1);
    // Writing both lists back from the rows drops any stored name that is no longer in the list.
    SaveDisplayOrder(list);
    SaveProcessingList(list);
}

void MainWindow::UTCheckClicked(QTreeWidgetItem *, int column)
{
    // Only checkbox changes in column 0, made outside a refill, rewrite the queue.
    if (!pRefilling && column == 0)
        SaveProcessingList(Definitions_LB());
}

void MainWindow::SaveDisplayOrder(ExtdListbox *list)
{
    QStringList names;
    for (int row = 0; row < list->ListCount(); ++row)
        names << list->Cell(row, 1);
    // The rows' names are joined with commas in row order, which is the order OrderStrings
    // receives on the next refill.
    pDefinitionsFolder->SaveDefinitionDisplayOrderList(names.join(QLatin1Char(',')));
}

void MainWindow::SaveProcessingList(ExtdListbox *list)
{
    QStringList names;
    for (int row = 0; row < list->ListCount(); ++row)
        if (list->topLevelItem(row)->checkState(0) == Qt::Checked)
            names << list->Cell(row, 1);
    pDefinitionsFolder->SaveDefinitionProcessingList(names.join(QLatin1Char(',')));
}

// A moved row carries its tick with it, so both the order and the queue are saved.
void MainWindow::Definitions_LB_DropObject()
{
    SaveDisplayOrder(Definitions_LB());
    SaveProcessingList(Definitions_LB());
}

// ---- idle and menus ----

bool MainWindow::ProcessingMayStart() const
{
    return ProcessingControlWindow::MayStart(pDefinitionsFolder);
}

void MainWindow::Idle_TM_Action()
{
    Idle();
}

void MainWindow::Idle()
{
    // The same enabling rules are applied every 200 ms, so buttons follow selection, editor
    // availability and processing state without extra events.
    const bool selected = Definitions_LB()->ListIndex() >= 0;
    // Edit and New open the definition editor, which may not be there.
    const bool editor = DefinitionEditor::Available();
    SetEnabledIfChanged(Rename_PB(), selected);
    SetEnabledIfChanged(Delete_PB(), selected);
    SetEnabledIfChanged(Duplicate_PB(), selected);
    SetEnabledIfChanged(Edit_PB(), selected && editor);
    SetEnabledIfChanged(New_PB(), editor);
    SetEnabledIfChanged(Process_PB(), ProcessingMayStart());

    // Files are imported here rather than in dropEvent. The timer is stopped so no timeout can
    // call Idle again while ImportDroppedFiles runs. The pending list is cleared before the
    // import, so a drop that arrives during the import is kept for a later pass and is not
    // imported twice.
    if (!pDragItem.isEmpty()) {
        pIdle->stop();
        const QStringList files = pDragItem;
        pDragItem.clear();
        ImportDroppedFiles(files, this);
        pIdle->start();
    }
}

// Edit and New are only switched on here; Process is set either way from the same rule as its
// button.
void MainWindow::EnableMenuItemsImpl()
{
    const bool editor = DefinitionEditor::Available();
    EnableItem(DefnEdit(), editor && Definitions_LB()->ListIndex() >= 0);
    EnableItem(DefnNew(), editor);
    // An item that starts enabled: the window turns it off by the button's rule.
    if (MenuItem *process = DefnProcess())
        process->SetEnabled(ProcessingMayStart());
}

// An empty drop is ignored; otherwise this replaces any list still waiting for Idle.
void MainWindow::Event_DropObject(const QStringList &files)
{
    if (!files.isEmpty())
        pDragItem = files;
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags that carry URLs, meaning files, are accepted on the window itself.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    Event_DropObject(DroppedFiles(event->mimeData()));
    event->acceptProposedAction();
}

// ---- commands ----

void MainWindow::Edit_PB_Action() { EditDefinition(Definitions_LB()); }
void MainWindow::Duplicate_PB_Action() { DuplicateDefinition(Definitions_LB()); }
void MainWindow::Delete_PB_Action() { DeleteDefinition(Definitions_LB()); }
void MainWindow::Rename_PB_Action() { RenameDefinition(Definitions_LB()); }
void MainWindow::New_PB_Action() { NewDefinition(Definitions_LB()); }
void MainWindow::Definitions_LB_DoubleClick() { EditDefinition(Definitions_LB()); }
void MainWindow::Preferences_PB_Action()
{
    if (gPreferences)
        gPreferences->Edit(0);
}
void MainWindow::Schedule_PB_Action() { ScheduleProcessing(); }
void MainWindow::Process_PB_Action() { ProcessDefinitions(); }

// Returns false, so the command is not marked as handled.
bool MainWindow::_DefnEdit_Action()
{
    EditDefinition(Definitions_LB());
    return false;
}

bool MainWindow::_DefnNew_Action()
{
    NewDefinition(Definitions_LB());
    return false;
}

bool MainWindow::_DefnProcess_Action()
{
    ProcessDefinitions();
    // Handled: the application's own Process command would otherwise follow.
    return true;
}

// Only the list's viewport is filtered. Any drag without the row flavour returns false, so the
// list handles it in its usual way.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    DefinitionListBox *list = Definitions_LB();
    if (!list || watched != list->viewport())
        return BaseWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (!ExtdListbox::HasFlavour(drag->mimeData(), kRowFlavour))
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!ExtdListbox::HasFlavour(drop->mimeData(), kRowFlavour))
            return false;
        bool ok = false;
        // Non-numeric flavour text leaves ok false: nothing moves, but the drop is still accepted.
        const int from = ExtdListbox::FlavourText(drop->mimeData(), kRowFlavour).toInt(&ok);
        const QModelIndex at = list->indexAt(drop->position().toPoint());
        if (ok)
            UTMoveRow(from, at.isValid() ? at.row() : list->ListCount() - 1);
        drop->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

// Indices that are out of range, or equal, change nothing. The item is removed first and then
// inserted at `to` in the shortened list. With 5 rows, moving 0→4 places it last and 4→0 places it
// first. The selection follows the moved row, and the new order is saved.
void MainWindow::UTMoveRow(int from, int to)
{
    DefinitionListBox *list = Definitions_LB();
    if (from < 0 || from >= list->ListCount() || to < 0 || to >= list->ListCount() || from == to)
        return;
    // Taking and inserting items emits item changes, so pRefilling stops UTCheckClicked from
    // saving in between.
    pRefilling = true;
    QTreeWidgetItem *item = list->takeTopLevelItem(from);
    list->insertTopLevelItem(to, item);
    pRefilling = false;
    list->SetListIndex(to);
    Definitions_LB_DropObject();
}

bool MainWindow::Definitions_LB_KeyDown(const QString &key)
{
    // The first callback deletes the selected definition and the second edits it;
    // KeyCodes::HandleListKey decides which keys trigger them.
    return KeyCodes::HandleListKey(key, [this] { DeleteDefinition(Definitions_LB()); }, [this] { EditDefinition(Definitions_LB()); });
}

bool MainWindow::Definitions_LB_DragRow(QMimeData *drag, int row)
{
    // With Option held, the drag is a move inside the list: its payload is just the row index as
    // text, which eventFilter reads back.
    if (Keyboard::AsyncOptionKey()) {
        ExtdListbox::SetFlavourText(drag, kRowFlavour, QString::number(row));
        return true;
    }
    // A plain drag exports a copy of the definition's file; the rows keep their order.
    const QString name = Definitions_LB()->Cell(row, 1);
    const QString file = name.isEmpty() ? QString() : pDefinitionsFolder->GetDefinitionFile(name);
    // Returns false when the row has no name or its file is missing, so no file is offered.
    if (file.isEmpty() || !QFileInfo::exists(file))
        return false;
    drag->setUrls({QUrl::fromLocalFile(file)});
    return true;
}

// Reuses the definition already cached under this name. Otherwise it builds one from the folder's
// file and caches it in gDefinition, where later calls, CloseAllDefinitions and
// ForceCloseDefinition can find it. With no gDefinition, the new object is not cached.
Definition *MainWindow::LoadedDefinition(const QString &name)
{
    if (Definition *loaded = gDefinition ? gDefinition->Lookup(name, nullptr) : nullptr)
        return loaded;
    auto *definition = new Definition(pDefinitionsFolder->GetDefinitionFile(name));
    if (gDefinition)
        gDefinition->Value(name, definition);
    return definition;
}

void MainWindow::EditDefinition(ExtdListbox *list)
{
    const int row = list->ListIndex();
    // Does nothing without a selection or when the definition editor is unavailable.
    if (row < 0 || !DefinitionEditor::Available())
        return;
    const QString name = list->Cell(row, 1);
    // The wait cursor is restored on every handled path: before Edit, so the editor opens with the
    // normal cursor, and first thing in each catch.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        Definition *definition = LoadedDefinition(name);
        QApplication::restoreOverrideCursor();
        definition->Edit();
    } catch (const FileXMLException &error) {
        QApplication::restoreOverrideCursor();
        if (gWindowHandler)
            gWindowHandler->HandleXMLError(error.GetXMLString(), error.GetFileType(), error.GetFile(), this);
    } catch (const FileIOException &error) {
        QApplication::restoreOverrideCursor();
        // The two '*' are filled in order with the file name and the reason for the failure.
        gError->Display(QStringLiteral("Unable to read the scanning definition.;+ is unable to read the scanning definition file '*' because *."),
                        2, Errors::Arguments({error.GetFileName(), error.GetReason()}), this);
    }
}

// Returns true only when a definition was created. The order is: ask for a name, trim it, treat
// empty (Cancel) as giving up, reject a name already in use, then reject a name the Definition
// class refuses. Only after all that is the file written by Save and the definition cached.
bool MainWindow::NewDefinition(ExtdListbox *list)
{
    if (!DefinitionEditor::Available() || !NameQuestionSlot())
        return false;
    const QString name = NameQuestionSlot()(this, QStringLiteral("Please enter a name for the new scanning definition")).trimmed();
    if (name.isEmpty())
        return false;
    if (pDefinitionsFolder->FindDefinitionName(name)) {
        gError->Display(kNewNameInUse, 2, Errors::Arguments({name}), this);
        return false;
    }
    // A name the store refuses has no file to become.
    try {
        Definition::ThrowIfNameInvalid(name);
    } catch (const ApplicationException &error) {
        gError->Display(error, this);
        return false;
    }
    auto *definition = new Definition(pDefinitionsFolder->GetDefinitionFile(name));
    definition->Save();
    if (gDefinition)
        gDefinition->Value(name, definition);
    definition->SetOriginalName(QString());
    // After ForceUpdate, the last row is selected and opened for editing.
    pDefinitionsFolder->ForceUpdate();
    list->SetListIndex(list->ListCount() - 1);
    EditDefinition(list);
    return true;
}

// The source file must exist before the user is asked anything. Copy failures and refused names
// end the command with a message, without changing the selection.
void MainWindow::DuplicateDefinition(ExtdListbox *list)
{
    const int row = list->ListIndex();
    if (row < 0 || !NameQuestionSlot())
        return;
    const QString name = list->Cell(row, 1);
    const QString file = pDefinitionsFolder->GetDefinitionFile(name);
    if (!QFileInfo::exists(file))
        return;
    const QString newName = NameQuestionSlot()(this, QStringLiteral("Please enter a name for the duplicated definition")).trimmed();
    if (newName.isEmpty())
        return;
    if (pDefinitionsFolder->FindDefinitionName(newName)) {
        // A window of its own, not a sheet.
        gError->Display(kDuplicateNameInUse, 2, Errors::Arguments({newName}), nullptr);
        return;
    }
    try {
        pDefinitionsFolder->DuplicateDefinition(name, newName);
    } catch (const FileIOException &error) {
        gError->Display(QStringLiteral("Unable to copy definition file;+ has been unable to copy the definition file (*) because *. "),
                        2, Errors::Arguments({QFileInfo(file).fileName(), error.GetReason()}), this);
        return;
    } catch (const ApplicationException &error) {
        // A name the store refuses.
        gError->Display(error, this);
        return;
    }
    pDefinitionsFolder->ForceUpdate();
    list->SetListIndex(list->ListCount() - 1);
    EditDefinition(list);
}

// An editor window open under the definition's name blocks the action: the message is shown, the
// editor is brought to the front, and true is returned.
bool MainWindow::UTRefusedWhileEdited(const QString &name, const QString &messageTemplate)
{
    QWidget *editor = gWindowHandler ? gWindowHandler->FindWindow(name) : nullptr;
    if (!editor)
        return false;
    gError->Display(messageTemplate, 2, Errors::Arguments({name}), this);
    editor->raise();
    editor->activateWindow();
    return true;
}

// Refuses while the definition is being edited, before asking for a name. Then it rejects an empty
// or already used name, or a missing source file, and only then asks the folder to rename.
void MainWindow::RenameDefinition(ExtdListbox *list)
{
    const int row = list->ListIndex();
    if (row < 0 || !NameQuestionSlot())
        return;
    const QString name = list->Cell(row, 1);
    if (UTRefusedWhileEdited(name, QStringLiteral("Unable to rename the selected definition.;+ is unable to rename the selected definition (*) because it is "
                                                  "currently being edited. You must complete editing of the definition before it can be renamed.")))
        return;
    const QString newName = NameQuestionSlot()(this, QStringLiteral("Please enter a new name for the definition")).trimmed();
    if (newName.isEmpty())
        return;
    if (pDefinitionsFolder->FindDefinitionName(newName)) {
        gError->Display(kRenameNameInUse, 2, Errors::Arguments({newName}), this);
        return;
    }
    if (!QFileInfo::exists(pDefinitionsFolder->GetDefinitionFile(name)))
        return;
    try {
        pDefinitionsFolder->RenameDefinition(name, newName);
    } catch (const ApplicationException &error) {
        gError->Display(error, this);
        return;
    }
    // The old name must not point at the renamed file any more.
    ForceCloseDefinition(name);
    pDefinitionsFolder->ForceUpdate();
    // The selection goes with the definition to its new row; when the file kept its old name,
    // the row keeps it.
    int renamed = -1;
    for (int index = 0; index < list->ListCount() && renamed < 0; ++index)
        if (list->Cell(index, 1).compare(newName, Qt::CaseInsensitive) == 0)
            renamed = index;
    // Example: when newName is not found and the old row 3 is beyond a 3-row list, qMin picks row
    // 2.
    list->SetListIndex(renamed >= 0 ? renamed : qMin(row, list->ListCount() - 1));
}

// Refuses while the definition is being edited or queued; the wording depends on whether
// gProcessingController exists. Deletion then needs a Yes, which is option 1, and an existing
// file. Afterwards the same row index stays selected if it still exists, otherwise the last row;
// an empty list is left with no selection change.
void MainWindow::DeleteDefinition(ExtdListbox *list)
{
    const int row = list->ListIndex();
    if (row < 0)
        return;
    const QString name = list->Cell(row, 1);
    if (UTRefusedWhileEdited(name, QStringLiteral("Unable to delete the selected definition.;+ is unable to delete the selected definition (*) because it is "
                                                  "currently being edited. You must close the editing window before the definition can be deleted.")))
        return;
    if (pDefinitionsFolder->FindProcessingName(name)) {
        const QString message =
            gProcessingController
                ? QStringLiteral("Unable to delete the selected definition.;+ is unable to delete the selected definition (*) since it is currently being "
                                 "processing. In order to delete the definition you must firstly cancel the definition processing job and then remove "
                                 "the definition from the list of definitions to be processed (remove the asterisk against its name).")
                : QStringLiteral("Unable to delete the selected definition.;+ is unable to delete the selected definition (*) since it is currently queued "
                                 "for processing. In order to delete the definition you must remove the definition from the list of definitions to be "
                                 "processed (remove the tick against its name).");
        gError->Display(message, 2, Errors::Arguments({name}), this);
        return;
    }
    QPointer<QueryOptionWindow> question = new QueryOptionWindow(
        QStringLiteral("Are you sure?;Are you sure that you want to delete this scanning definition since deleting it will permanently "
                       "remove it from the list of available definitions.;Yes,No"),
        QString());
    // Return keeps the definition.
    question->SetDefaultOption(2);
    question->ShowModalWithin(this);
    // If the question window is destroyed while modal, the QPointer becomes null, the option
    // counts as 0, and nothing is deleted; deleting a null pointer on the next line does nothing.
    const qint32 option = question ? question->GetOption() : 0;
    delete question.data();
    if (option != 1)
        return;
    const QString file = pDefinitionsFolder->GetDefinitionFile(name);
    if (!QFileInfo::exists(file))
        return;
    try {
        // The cached object is closed and dropped first, so nothing still refers to the removed
        // file.
        ForceCloseDefinition(name);
        pDefinitionsFolder->DeleteDefinition(name);
    } catch (const FileIOException &error) {
        gError->Display(QStringLiteral("Unable to  delete definition file;+ has been unable to delete the definition file (*) because *. "),
                        2, Errors::Arguments({QFileInfo(file).fileName(), error.GetReason()}), nullptr);
        return;
    }
    pDefinitionsFolder->ForceUpdate();
    if (list->ListCount() > 0)
        list->SetListIndex(row < list->ListCount() ? row : list->ListCount() - 1);
}

// Order matters: ForceClose, then remove the entry from gDefinition, then delete it, so no later
// Lookup can return the freed object. This window owns and deletes definitions it takes out of the
// cache.
void MainWindow::ForceCloseDefinition(const QString &name)
{
    if (!gDefinition)
        return;
    Definition *definition = gDefinition->Lookup(name, nullptr);
    if (!definition)
        return;
    definition->ForceClose();
    gDefinition->Remove(name);
    delete definition;
}

void MainWindow::ProcessDefinitions()
{
    ProcessingControlWindow::Process(pDefinitionsFolder);
}

// One shared schedule window is created on first use and kept in gScheduleWindow; later calls just
// show it again and raise it.
void MainWindow::ScheduleProcessing()
{
    if (!gScheduleWindow)
        gScheduleWindow = new ScheduleWindow();
    gScheduleWindow->show();
    gScheduleWindow->raise();
}
