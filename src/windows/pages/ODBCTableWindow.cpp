/*
 * Picks a table of a SQL database in the frame that TablePickerWindow provides, loading on idle
 * rather than at start. Initialise only makes the back end and leaves pInitialised false. The
 * first Idle call then connects and lists the tables, and every later call goes to the base
 * picker. The field list has four columns, filled from the controller's semicolon-separated answer
 * of names, types, keys and nullability. GetResult returns these lists with the table and its text
 * encoding. Each database error goes through Fail, which shows it over this window and then closes
 * the window if it still exists.
 */
#include "windows/pages/ODBCTableWindow.h"

#include "common/Globals.h"
#include "database/DatabaseController.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "platform/Thread.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ExtdListbox.h"
#include "windows/scripting/SQLDBDetailsWindow.h"

#include <QHeaderView>
#include <QPointer>

namespace {

// Shown in the status line when LoadTableList finds no row to highlight.
const QString kNoTablesHint = QStringLiteral("No tables yet: make one in File \u203A SQL Script Maintenance.");

}

ODBCTableWindow::ODBCTableWindow(std::shared_ptr<DefnParams> databaseDetails)
    : TablePickerWindow(std::move(databaseDetails), QStringLiteral("Database Table Window"), QSize(534, 257),
                        QSize(534, 257))
{
    AddCaption(0, QStringLiteral("Tables :"), true, QRect(18, 4, 50, 15));
    AddCaption(1, QStringLiteral("Fields :"), true, QRect(205, 4, 50, 15));
    CreateControls({QRect(20, 20, 175, 145), QRect(207, 20, 307, 205), QRect(20, 175, 175, 20),
                    QRect(18, 205, 175, 20), QRect(14, 230, 500, 27), LockLeft | LockTop | LockBottom,
                    LockLeft | LockTop | LockRight | LockBottom},
                   QStringLiteral("Select Table"),
                   QStringLiteral("Click this button to select the highlighted table above and dismiss the dialog window"),
                   QStringLiteral("Click this button to dismiss this dialog window without selecting a table"),
                   QStringLiteral("Contains the list of tables in the selected database. Double-click a name to select "
                                  "that table and dismiss this dialog window"),
                   QStringLiteral("Contains the list of columns in the selected table"));
    // The fields list gets its columns and headings before the window is shown.
    Fields_LB_Open();
    show();
}

QString ODBCTableWindow::SelectTable(std::shared_ptr<DefnParams> databaseDetails)
{
    return RunPicker(new ODBCTableWindow(std::move(databaseDetails)));
}

void ODBCTableWindow::Fields_LB_Open()
{
    ExtdListbox *fields = Fields_LB();
    fields->SetColumnCount(4);
    fields->SetHasHeading(true);
    fields->header()->setSectionsMovable(false);
    // Fixed sections with the last one stretched keep the four percentage widths in place.
    fields->header()->setSectionResizeMode(QHeaderView::Fixed);
    fields->header()->setStretchLastSection(true);
    // Wider type and null columns than the design's 15%, which cut "Timestamp" and "Nullable"
    // short in this font.
    fields->SetColumnWidths(QStringLiteral("40%, 25%, 15%, 20%"));
    fields->SetHeading(0, QStringLiteral("Name"));
    fields->SetHeading(1, QStringLiteral("Type"));
    fields->SetHeading(2, QStringLiteral("Key"));
    fields->SetHeading(3, QStringLiteral("Nullable"));
}

bool ODBCTableWindow::Initialise()
{
    try {
        // The window is closed here, because on this path no Fail call closes it.
        if (!MakeBackEnd()) {
            // Nothing would ever load: no window is left standing.
            close();
            return false;
        }
    } catch (const DatabaseControllerException &exception) {
        Fail(exception);
        return false;
    }
    // Left false so that the next Idle call makes the connection.
    pInitialised = false;
    return true;
}

void ODBCTableWindow::Fail(const RuntimeException &exception)
{
    // Display may return after the window is gone; the guard then skips close.
    QPointer<ODBCTableWindow> self(this);
    gError->Display(exception, this);
    if (self)
        close();
}

void ODBCTableWindow::Idle()
{
    if (pInitialised) {
        TablePickerWindow::Idle();
        return;
    }
    // Set first: the connection is tried once per window.
    pInitialised = true;
    try {
        pDatabase->Connect();
    } catch (const DatabaseControllerException &exception) {
        Fail(exception);
        return;
    }
    LoadTableList(pDatabase->GetTableName());
}

void ODBCTableWindow::LoadTableList(const QString &wanted)
{
    Tables_LB()->DeleteAllRows();
    try {
        pTableNames = pDatabase->DBGetTableNames();
    } catch (const DatabaseControllerException &exception) {
        ForgetTable();
        Fail(exception);
        return;
    }
    // No table's encoding is known until its fields load, so until then GetResult gives an empty
    // encoding.
    pTextEncoding.reset();
    const int highlight = FillTableRows(wanted);
    if (highlight >= 0) {
        Tables_LB()->SetListIndex(highlight);
        return;
    }
    // A new SQLite file has no table: without a word, empty lists and a dimmed "Select Table"
    // leave a new user guessing what to do and where.
    Progress_ASC()->ShowStatus(kNoTablesHint);
}

void ODBCTableWindow::LoadFieldList()
{
    ExtdListbox *fields = Fields_LB();
    fields->DeleteAllRows();
    QString answer;
    try {
        pDatabase->SetTableName(pTableName);
        answer = pDatabase->DBGetTableFieldNames();
    } catch (const DatabaseControllerException &exception) {
        // A table whose columns are not known is no answer: taken, it would wipe the mappings.
        ForgetTable();
        Fail(exception);
        return;
    }
    // The encoding is set only after a successful field load.
    pTextEncoding = kUTF8EncodingCode;
    // Each missing part becomes empty. For example, "a,b;INT" gives names "a,b", types "INT" and
    // empty keys and nulls. Row b then gets an empty type, key and nullability through value().
    const QStringList parts = answer.split(kSemiColon);
    const auto part = [&parts](int index) { return index < parts.size() ? parts.at(index) : QString(); };
    pFieldNames = part(0);
    pFieldTypes = part(1);
    pFieldKeys = part(2);
    pFieldNulls = part(3);
    // An empty list gives no pieces, where split would give one empty piece.
    const auto pieces = [](const QString &list) { return list.isEmpty() ? QStringList() : list.split(kComma); };
    const QStringList names = pieces(pFieldNames);
    const QStringList types = pieces(pFieldTypes);
    const QStringList keys = pieces(pFieldKeys);
    const QStringList nulls = pieces(pFieldNulls);
    for (int i = 0; i < names.size(); ++i) {
        fields->AddRow(QStringList{names.at(i), UTTypeDescription(types.value(i)), keys.value(i), nulls.value(i)});
        Thread::Yield();
    }
}

// Also clears the type, key and null lists, so the next table starts with none left over from the
// last one.
void ODBCTableWindow::ForgetTable()
{
    TablePickerWindow::ForgetTable();
    pFieldTypes.clear();
    pFieldKeys.clear();
    pFieldNulls.clear();
}

// Uses the type wording of the SQL details window, so both windows describe a type the same way.
QString ODBCTableWindow::UTTypeDescription(const QString &type)
{
    return SQLDBDetailsWindow::UTTypeDescription(type);
}

// Always six parts joined by the separator, for example "orders;id,total;INTEGER,REAL;PK,;NO,YES;"
// followed by the number of kUTF8EncodingCode. The last part is empty while no field load has
// succeeded.
QString ODBCTableWindow::GetResult()
{
    if (pTableName.isEmpty())
        return QString();
    const QString encoding = pTextEncoding ? QString::number(*pTextEncoding) : QString();
    return QStringList{pTableName, pFieldNames, pFieldTypes, pFieldKeys, pFieldNulls, encoding}.join(kSemiColon);
}
