/*
 * Builds and runs the machinery the table pickers share. The constructor makes the window modal to
 * the whole program from the start and creates a repeating timer whose ticks call the virtual
 * Idle. CreateControls places the lists, buttons and status line, wires their signals and only
 * then starts that timer. RunPicker owns a picker from start to end: it calls Initialise, runs the
 * modal loop only if the window is still open, and reads GetResult before the window is destroyed.
 * Highlighting a table stores its name and asks the subclass to load its fields. A double-click
 * does the same and closes. Cancel clears the choice before closing.
 */
#include "windows/pages/TablePickerWindow.h"

#include "common/Globals.h"
#include "database/DatabaseController.h"
#include "definitions/DefnParams.h"
#include "platform/DialogSeam.h"
#include "platform/LayoutFont.h"
#include "platform/Thread.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/WindowControls.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

TablePickerWindow::TablePickerWindow(std::shared_ptr<DefnParams> databaseDetails, const QString &title,
                                     const QSize &designSize, const QSize &minimumSize)
    : BaseWindow(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                              | Qt::WindowMinMaxButtonsHint),
      pDatabaseDetails(std::move(databaseDetails))
{
    // The caller reads the result after the window has closed, then releases it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Modal from its first showing: a window withdrawn and mapped again at once to become modal
    // can stay unmapped under a window manager, its modal loop then blocking the whole program.
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(title);
    SetDesignSize(designSize.width(), designSize.height());
    SetMinimumContentSize(minimumSize.width(), minimumSize.height());
    // In effect no upper limit: the window can be stretched as far as the screen allows.
    SetMaximumContentSize(32000, 32000);
    // pFinished lets RunPicker skip the modal run when Initialise has already closed the window,
    // and stopping the timer ends the Idle calls once the window is gone.
    connect(this, &BaseWindow::windowClosed, this, [this] {
        pFinished = true;
        pIdle_TM->stop();
    });
    pIdle_TM = new QTimer(this);
    pIdle_TM->setObjectName(QStringLiteral("Idle_TM"));
    pIdle_TM->setInterval(kIdlePeriod);
    connect(pIdle_TM, &QTimer::timeout, this, &TablePickerWindow::Idle_TM_Action);
}

TablePickerWindow::~TablePickerWindow() = default;

QLabel *TablePickerWindow::AddCaption(int index, const QString &text, bool bold, const QRect &place)
{
    QLabel *caption = WindowControls::MakeLabel(this, text, 11, bold, false, Qt::black);
    Place(caption, QStringLiteral("CaptionP0_ST"), place.x(), place.y(), place.width(), place.height(),
          LockLeft | LockTop);
    SetControlIndex(caption, index);
    return caption;
}

void TablePickerWindow::CreateControls(const Places &places, const QString &okCaption, const QString &okHelp,
                                       const QString &cancelHelp, const QString &tablesHelp,
                                       const QString &fieldsHelp)
{
    // Turns a QRect into the left, top, width and height that Place takes, so the design places in
    // Places can be handed over as they are.
    const auto place = [this](QWidget *control, const char *name, const QRect &at, int anchors) {
        Place(control, QLatin1String(name), at.x(), at.y(), at.width(), at.height(), anchors);
    };
    const auto makeList = [this](const QString &help) {
        auto *list = new ExtdListbox(this);
        list->setFont(LayoutFont(11));
        list->SetSelectionType(0);
        list->SetColumnCount(1);
        list->SetHasHeading(false);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setToolTip(help);
        return list;
    };
    ExtdListbox *tables = makeList(tablesHelp);
    place(tables, "Tables_LB", places.tables, places.tablesAnchors);
    ExtdListbox *fields = makeList(fieldsHelp);
    place(fields, "Fields_LB", places.fields, places.fieldsAnchors);

    auto *ok = new QPushButton(okCaption, this);
    ok->setFont(LayoutFont(12));
    ok->setToolTip(okHelp);
    ok->setDefault(true);
    place(ok, "OK_PB", places.ok, LockLeft | LockBottom);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setFont(LayoutFont(12));
    cancel->setToolTip(cancelHelp);
    cancel->setAutoDefault(false);
    place(cancel, "Cancel_PB", places.cancel, LockLeft | LockBottom);
    SetCancelButton(cancel);

    auto *status = new ActionStatusControl(this);
    status->setFocusPolicy(Qt::NoFocus);
    place(status, "Progress_ASC", places.progress, LockLeft | LockRight | LockBottom);

    setTabOrder(tables, fields);
    setTabOrder(fields, ok);
    setTabOrder(ok, cancel);
    connect(tables, &ExtdListbox::Change, this, &TablePickerWindow::Tables_LB_Change);
    connect(tables, &ExtdListbox::DoubleClick, this, &TablePickerWindow::Tables_LB_DoubleClick);
    connect(ok, &QPushButton::clicked, this, &TablePickerWindow::OK_PB_Action);
    connect(cancel, &QPushButton::clicked, this, &TablePickerWindow::Cancel_PB_Action);
    // Started only now because Idle looks up OK_PB and Tables_LB by name; a tick before the
    // controls exist would find neither.
    pIdle_TM->start();
}

// Each accessor finds its control by the object name given to Place, on every call, so those names
// must stay the same in both places.
ActionStatusControl *TablePickerWindow::Progress_ASC() const { return Control<ActionStatusControl>(QStringLiteral("Progress_ASC")); }
// All captions share one object name; the index set by SetControlIndex in AddCaption tells them
// apart.
QLabel *TablePickerWindow::CaptionP0_ST(int index) const { return Control<QLabel>(QStringLiteral("CaptionP0_ST"), index); }
ExtdListbox *TablePickerWindow::Tables_LB() const { return Control<ExtdListbox>(QStringLiteral("Tables_LB")); }
ExtdListbox *TablePickerWindow::Fields_LB() const { return Control<ExtdListbox>(QStringLiteral("Fields_LB")); }
QPushButton *TablePickerWindow::OK_PB() const { return Control<QPushButton>(QStringLiteral("OK_PB")); }
QPushButton *TablePickerWindow::Cancel_PB() const { return Control<QPushButton>(QStringLiteral("Cancel_PB")); }

void TablePickerWindow::ShowModal()
{
    DialogSeam::Exec(this);
}

QString TablePickerWindow::RunPicker(TablePickerWindow *picker)
{
    // Takes ownership because WA_DeleteOnClose is off. The picker is then deleted on every way
    // out, including a false Initialise or an exception thrown from it.
    const std::unique_ptr<TablePickerWindow> owned(picker);
    // An Initialise that reported a failure has already closed the window; running the modal loop
    // on it would open a dialog that nobody closes.
    if (picker->Initialise() && !picker->Finished())
        picker->ShowModal();
    return picker->GetResult();
}

bool TablePickerWindow::MakeBackEnd()
{
    // Null when there are no details, or when the group's process object is not a
    // DatabaseController.
    pDatabase = pDatabaseDetails ? std::dynamic_pointer_cast<DatabaseController>(
                                       pDatabaseDetails->GetProcessObject(Progress_ASC()))
                                 : nullptr;
    return pDatabase != nullptr;
}

int TablePickerWindow::FillTableRows(const QString &wanted)
{
    ExtdListbox *tables = Tables_LB();
    tables->DeleteAllRows();
    // Needed because splitting an empty string would still give one empty row.
    if (pTableNames.isEmpty())
        return -1;
    // Later matches overwrite earlier ones, so the last match wins. For example, names "A,b,B"
    // with wanted "b" give rows 0, 1 and 2, and 2 is returned. With no match, row 0 is
    // highlighted.
    int highlight = 0;
    for (const QString &name : pTableNames.split(kComma)) {
        tables->AddRow(name);
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            highlight = tables->LastIndex();
        Thread::Yield();
    }
    return highlight;
}

void TablePickerWindow::ForgetTable()
{
    pTableName.clear();
    pFieldNames.clear();
}

void TablePickerWindow::Tables_LB_Change()
{
    const QString table = Tables_LB()->Text();
    // Empty text means no row is highlighted. A subclass can refuse the change through
    // TableChangeAllowed, in which case the stored table stays as it was.
    if (table.isEmpty() || !TableChangeAllowed())
        return;
    pTableName = table;
    LoadFieldList();
}

void TablePickerWindow::Tables_LB_DoubleClick()
{
    // Unlike a single click, a double-click does not ask TableChangeAllowed: it always loads the
    // fields and closes.
    const QString table = Tables_LB()->Text();
    if (table.isEmpty())
        return;
    pTableName = table;
    LoadFieldList();
    close();
}

void TablePickerWindow::Idle_TM_Action()
{
    Idle();
}

void TablePickerWindow::Idle()
{
    // Select stays available only while some row of the table list is highlighted.
    WindowControls::SetEnabledIfChanged(OK_PB(), Tables_LB()->ListIndex() >= 0);
}

void TablePickerWindow::OK_PB_Action()
{
    close();
}

void TablePickerWindow::Cancel_PB_Action()
{
    // Clearing both names makes the result read as nothing chosen.
    pTableName.clear();
    pFieldNames.clear();
    close();
}
