/*
 * Shows the tables of the shared database connection and the columns of the chosen table, and
 * hands names to the parent SQL window. The constructor only builds the controls; Initialise reads
 * the catalogue. Choosing a table, whether by the user or by the first-row selection after
 * loading, reloads the column list. A double-click inserts the selected text through the parent's
 * InsertScriptElement, and a drag carries the bare name in the schema flavour. Any catalogue
 * failure shows a message through gError and closes the window.
 */
#include "windows/scripting/SQLDBDetailsWindow.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "platform/LayoutFont.h"
#include "platform/ODBCConnectionText.h"
#include "platform/ODBCDatabase.h"
#include "platform/ODBCRecordSet.h"
#include "platform/Thread.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/WindowControls.h"
#include "windows/scripting/SQLWindow.h"

#include <QLabel>
#include <QMimeData>
#include <QPointer>

namespace SQLDBDetailsWindowLocal {

// Fail supplies the one argument, the source name, for the '*'.
const QString kTablesFailed = QStringLiteral(
    "Unable to retrieve list of database tables.;+ has been unable to retrieve a list of tables from the selected data "
    "source '*'.");
// The two '*' are filled in order from Errors::Arguments: the table first, then the source name.
const QString kFieldsFailed = QStringLiteral(
    "Unable to retrieve list of table field names;+ has been unable to retrieve a list of field names for table '*' "
    "from the selected data source '*'.");

// Code 15 is what ODBC drivers report for long text (TEXT, CLOB); binary columns have codes of
// their own, so the framework's name for it, "Blob", would mislead.
const char *const kTypeNames[] = {"Null",     "Byte",     "Small Int", "Integer", "Char",    "VarChar", "Float",
                                  "Double",   "Date",     "Time",      "Timestamp", "Currency", "Boolean", "Decimal",
                                  "Binary",   "Text",     "Var Binary", "MacPict", "String"};

// Settings both lists share: selection type 0, dragging on so the DragRow handlers supply the
// data, and no horizontal scrolling.
ExtdListbox *MakeNameList(QWidget *parent, const QString &help)
{
    auto *list = new ExtdListbox(parent);
    list->setFont(LayoutFont(11));
    list->SetSelectionType(0);
    list->SetEnableDrag(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setToolTip(help);
    return list;
}

}

using namespace SQLDBDetailsWindowLocal;

// Fields_LB_Open finds the column list by the name Place gave it, so it must run after
// CreateControls. Both lists stay empty until Initialise.
SQLDBDetailsWindow::SQLDBDetailsWindow(std::shared_ptr<ODBCDatabase> database, SQLWindow *parentWindow)
    : BaseWindow(parentWindow, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      pDatabase(std::move(database)), pParentWindow(parentWindow)
{
    Layout();
    CreateControls();
    Fields_LB_Open();
}

void SQLDBDetailsWindow::Layout()
{
    setWindowTitle(QStringLiteral("Database Details Window"));
    // The design size is also the minimum, so the window can grow but never shrink below 534 by
    // 257.
    SetDesignSize(534, 257);
    SetMinimumContentSize(534, 257);
    SetMaximumContentSize(32000, 32000);
    SetPlacement(kPlacementStaggered);
}

void SQLDBDetailsWindow::CreateControls()
{
    using WindowControls::MakeLabel;
    auto *status = new ActionStatusControl(this);
    status->setFocusPolicy(Qt::NoFocus);
    // Locked left, right and bottom, the status bar stays at the foot and stretches with the
    // width.
    Place(status, QStringLiteral("Progress_ASC"), 14, 230, 500, 27, LockLeft | LockRight | LockBottom);
    QLabel *tablesCaption = MakeLabel(this, QStringLiteral("Tables :"), 11, true, false, Qt::black);
    Place(tablesCaption, QStringLiteral("CaptionP0_ST"), 18, 4, 50, 15, LockTop | LockLeft);
    // Both captions share the name "CaptionP0_ST"; CaptionP0_ST(index) tells them apart by these
    // indexes, 0 and 1.
    SetControlIndex(tablesCaption, 0);
    QLabel *columnsCaption = MakeLabel(this, QStringLiteral("Columns :"), 11, true, false, Qt::black);
    Place(columnsCaption, QStringLiteral("CaptionP0_ST"), 205, 4, 64, 15, LockTop | LockLeft);
    SetControlIndex(columnsCaption, 1);
    // Each caption keeps at least its text's width, so resizing never cuts it short.
    for (QLabel *caption : {tablesCaption, columnsCaption})
        caption->setMinimumWidth(caption->sizeHint().width());

    ExtdListbox *tables = MakeNameList(
        this, QStringLiteral("Contains the list of tables contained within the database.Either double-click or drag & drop "
                             "a table name to the editing pain to include it in an SQL script"));
    tables->SetColumnCount(1);
    tables->SetHasHeading(false);
    // The table list grows only in height. The column list is also locked right, so it takes all
    // extra width.
    Place(tables, QStringLiteral("Tables_LB"), 20, 20, 175, 205, LockTop | LockLeft | LockBottom);
    ExtdListbox *fields = MakeNameList(
        this, QStringLiteral("Contains a list of all the column names contained in the selected table. Either double-click "
                             "or drag & drop a column name to the editing pain to include it in an SQL script"));
    Place(fields, QStringLiteral("Fields_LB"), 207, 20, 307, 205, LockTop | LockLeft | LockBottom | LockRight);

    setTabOrder(tables, fields);
    connect(tables, &ExtdListbox::Change, this, &SQLDBDetailsWindow::Tables_LB_Change);
    connect(tables, &ExtdListbox::DoubleClick, this, &SQLDBDetailsWindow::Tables_LB_DoubleClick);
    // The handler's answer is DragName's, which is always true.
    tables->SetDragRowHandler([this](QMimeData *drag, int row) { return Tables_LB_DragRow(drag, row); });
    connect(fields, &ExtdListbox::DoubleClick, this, &SQLDBDetailsWindow::Fields_LB_DoubleClick);
    fields->SetDragRowHandler([this](QMimeData *drag, int row) { return Fields_LB_DragRow(drag, row); });
}

// Each accessor looks up the control registered under that name by Place.
ActionStatusControl *SQLDBDetailsWindow::Progress_ASC() const { return Control<ActionStatusControl>(QStringLiteral("Progress_ASC")); }
QLabel *SQLDBDetailsWindow::CaptionP0_ST(int index) const { return Control<QLabel>(QStringLiteral("CaptionP0_ST"), index); }
ExtdListbox *SQLDBDetailsWindow::Tables_LB() const { return Control<ExtdListbox>(QStringLiteral("Tables_LB")); }
ExtdListbox *SQLDBDetailsWindow::Fields_LB() const { return Control<ExtdListbox>(QStringLiteral("Fields_LB")); }

void SQLDBDetailsWindow::Fields_LB_Open()
{
    ExtdListbox *fields = Fields_LB();
    fields->SetColumnCount(4);
    fields->SetHasHeading(true);
    // The type's column is wider than the design's 15%, which cuts "VarChar" short in this font.
    fields->SetColumnWidths(QStringLiteral("40%, 25%, 15%, 20%"));
    fields->SetHeading(0, QStringLiteral("Name"));
    fields->SetHeading(1, QStringLiteral("Type"));
    fields->SetHeading(2, QStringLiteral("Key"));
    fields->SetHeading(3, QStringLiteral("Nullable"));
}

void SQLDBDetailsWindow::Event_Open()
{
    // Kept under the empty identifier; not listed in the Window menu.
    FollowOpenProtocol(false);
}

void SQLDBDetailsWindow::Event_Close()
{
    // The empty identifier matches the one used on opening.
    FollowCloseProtocol(QString(), false);
}

void SQLDBDetailsWindow::Initialise()
{
    LoadTableList();
}

QString SQLDBDetailsWindow::SourceName() const
{
    // The name shown in messages is taken from the connection text of the database's data source.
    return ODBCConnectionText::DataSourceName(pDatabase->DataSource());
}

void SQLDBDetailsWindow::LoadTableList()
{
    const QString source = SourceName();
    Progress_ASC()->ShowProgress(QStringLiteral("retrieving table names for data source '") + source + QStringLiteral("'..."));
    ExtdListbox *tables = Tables_LB();
    // The list is cleared before the query, so a failed query leaves it empty.
    tables->DeleteAllRows();
    std::unique_ptr<ODBCRecordSet> records = pDatabase->TableSchema();
    // Either a driver error code or a missing record set counts as failure. Fail closes the
    // window, and the progress display is not reset.
    if (pDatabase->ErrorCode() != 0 || !records) {
        Fail(kTablesFailed, source);
        return;
    }
    records->MoveFirst();
    while (!records->IsEOF()) {
        tables->AddRow(records->IdxField(1).StringValue());
        records->MoveNext();
        // Yields after each row, so a long catalogue does not hold the thread.
        Thread::Yield();
    }
    records->Close();
    Progress_ASC()->Reset(false);
    // Selecting the first table loads its columns. An empty catalogue leaves both lists empty.
    if (tables->ListCount() > 0)
        tables->SetListIndex(0);
}

void SQLDBDetailsWindow::LoadFieldList(const QString &table)
{
    Progress_ASC()->ShowProgress(QStringLiteral("retrieving field names for table '") + table + QStringLiteral("'..."));
    ExtdListbox *fields = Fields_LB();
    fields->DeleteAllRows();
    std::unique_ptr<ODBCRecordSet> records = pDatabase->FieldSchema(table);
    if (pDatabase->ErrorCode() != 0 || !records) {
        Fail(kFieldsFailed, Errors::Arguments({table, SourceName()}));
        return;
    }
    records->MoveFirst();
    while (!records->IsEOF()) {
        // Field 4 is a not-null flag, and the Nullable cell shows its inverse: a not-null column
        // reads "false".
        const bool notNull = records->IdxField(4).BooleanValue();
        // The type code in field 2 becomes a name through UTTypeDescription; the key cell shows
        // field 3 unchanged.
        fields->AddRow(QStringList{records->IdxField(1).StringValue(), UTTypeDescription(records->IdxField(2).StringValue()),
                                   records->IdxField(3).StringValue(), notNull ? QStringLiteral("false") : QStringLiteral("true")});
        records->MoveNext();
        Thread::Yield();
    }
    records->Close();
    Progress_ASC()->Reset(false);
}

QString SQLDBDetailsWindow::UTTypeDescription(const QString &type)
{
    // The framework's Val: the number the text begins with, 0 when it begins with none.
    const QString text = type.trimmed();
    qsizetype end = 0;
    // Scans the leading number. " 12abc" trims to "12abc", the scan stops at 2, and 12 gives
    // "Boolean".
    if (end < text.size() && (text[end] == u'-' || text[end] == u'+'))
        ++end;
    while (end < text.size() && (text[end].isDigit() || text[end] == u'.'))
        ++end;
    bool ok = false;
    const double number = text.left(end).toDouble(&ok);
    const double value = ok ? number : 0;
    // Keeps the index within the 19 names, 0 to 18. Inputs such as "-3", "19" or "5.5" give an
    // empty string.
    if (value < 0 || value > 18 || value != double(int(value)))
        return QString();
    return QString::fromLatin1(kTypeNames[int(value)]);
}

void SQLDBDetailsWindow::Tables_LB_Change()
{
    const QString table = Tables_LB()->Text();
    // With no table selected the text is empty, and the column list keeps its earlier rows.
    if (!table.isEmpty())
        LoadFieldList(table);
}

bool SQLDBDetailsWindow::DragName(ExtdListbox *list, QMimeData *drag, int row)
{
    // The bare name: no table before a column's name, no quotes, no line end.
    ExtdListbox::SetFlavourText(drag, QString::fromLatin1(SQLWindow::kSchemaFlavour), list->Cell(row, 0));
    return true;
}

bool SQLDBDetailsWindow::Tables_LB_DragRow(QMimeData *drag, int row)
{
    return DragName(Tables_LB(), drag, row);
}

bool SQLDBDetailsWindow::Fields_LB_DragRow(QMimeData *drag, int row)
{
    return DragName(Fields_LB(), drag, row);
}

void SQLDBDetailsWindow::InsertSelected(ExtdListbox *list)
{
    // Without a parent window a double-click does nothing.
    if (pParentWindow)
        pParentWindow->InsertScriptElement(list->Text());
}

void SQLDBDetailsWindow::Tables_LB_DoubleClick()
{
    InsertSelected(Tables_LB());
}

void SQLDBDetailsWindow::Fields_LB_DoubleClick()
{
    InsertSelected(Fields_LB());
}

void SQLDBDetailsWindow::Fail(const QString &messageTemplate, const QString &arguments)
{
    // Display may let events run. The QPointer shows whether this window still exists afterwards,
    // so close() is skipped if it was deleted meanwhile.
    QPointer<SQLDBDetailsWindow> self(this);
    // With no gError the window closes without any message.
    if (gError)
        gError->Display(messageTemplate, 2, arguments, this);
    if (self)
        close();
}
