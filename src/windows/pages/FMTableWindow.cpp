/*
 * Fills the layout picker's two lists from the database back end, in the frame that
 * TablePickerWindow provides. Initialise makes the back end, connects and loads the layout names
 * at once. The LoadFieldList override then fetches the fields of pTableName. Both loads show their
 * progress in the status control and reset it when they end. A database error is shown through
 * gError and drops any table chosen so far, while a cancelled field load closes the window. The
 * shared gAllowChange flag, answered through TableChangeAllowed, keeps change handling away from
 * the layout list while its rows are added.
 */
#include "windows/pages/FMTableWindow.h"

#include "common/Globals.h"
#include "database/DatabaseController.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "platform/CancelException.h"
#include "platform/Thread.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/WindowControls.h"
#include "ui/dialogs/WindowHandler.h"

#include <QLabel>

FMTableWindow::FMTableWindow(std::shared_ptr<DefnParams> databaseDetails)
    : TablePickerWindow(std::move(databaseDetails), QStringLiteral("Database Layout Window"), QSize(469, 300),
                        QSize(469, 257))
{
    AddCaption(0, QStringLiteral("Layouts :"), true, QRect(20, 59, 60, 15));
    AddCaption(1, QStringLiteral("Fields :"), true, QRect(239, 59, 50, 15));
    // The bold "NB. " needs more than its design width in this font: the note moves over.
    const int widening = WindowControls::CaptionWidening(QStringLiteral("NB. "), 11, 22);
    AddCaption(2, QStringLiteral("NB. "), true, QRect(20, 12, 22 + widening, 20));
    // The right edge stays put whatever the widening: with a widening of 6 the "NB. " label is 28
    // wide, and the note starts at 50 with width 399, ending at 449 as it does with none.
    QLabel *note = AddCaption(3,
                              QStringLiteral("When selecting a database layout to use ensure that it does not contain any "
                                             "calculation fields. Failing to do so may result in the failure of all "
                                             "operations that write to that database."),
                              false, QRect(44 + widening, 12, 405 - widening, 40));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    CreateControls({QRect(20, 75, 201, 122), QRect(239, 75, 210, 186), QRect(20, 209, 201, 20),
                    QRect(20, 241, 201, 20), QRect(20, 273, 439, 27), LockLeft | LockTop | LockBottom,
                    LockLeft | LockTop | LockRight | LockBottom},
                   QStringLiteral("Select Layout"),
                   QStringLiteral("Click this button to select the highlighted layout above and dismiss the dialog window"),
                   QStringLiteral("Click this button to dismiss this dialog window without selecting a layout"),
                   QStringLiteral("Contains the list of layouts in the selected database. Double-click a name to select "
                                  "that layout and dismiss this dialog window"),
                   QStringLiteral("Contains the list of fields in the selected layout"));
    show();
}

// Hands the new window to RunPicker and returns its answer, which is a string in the form
// GetResult builds.
QString FMTableWindow::SelectLayout(std::shared_ptr<DefnParams> databaseDetails)
{
    return RunPicker(new FMTableWindow(std::move(databaseDetails)));
}

// A false from MakeBackEnd returns at once, with nothing displayed and the window left open. A
// connection failure is displayed and closes the window. Once connected, a failing table load is
// handled inside LoadTableList, so it does not by itself make this return false.
bool FMTableWindow::Initialise()
{
    try {
        if (!MakeBackEnd())
            return false;
        pDatabase->Connect();
    } catch (const DatabaseControllerException &exception) {
        gError->Display(exception);
        close();
        return false;
    }
    // Passes the layout the group already names, so FillTableRows can give its row for
    // highlighting.
    LoadTableList(pDatabase->GetTableName());
    if (gWindowHandler)
        gWindowHandler->BringToForeground();
    // A cancelled field load has closed the window: there is nothing left to choose from.
    return !Finished();
}

// The base picker asks this before acting on a change; it is false only while LoadTableList is
// adding rows.
bool FMTableWindow::TableChangeAllowed() const
{
    return gAllowChange;
}

void FMTableWindow::LoadTableList(const QString &wanted)
{
    Tables_LB()->DeleteAllRows();
    Progress_ASC()->ShowProgress(QStringLiteral("retrieving layout names for database '") + pDatabase->GetDatabaseName()
                                 + QStringLiteral("'..."));
    try {
        pTableNames = pDatabase->DBGetTableNames();
    } catch (const DatabaseControllerException &exception) {
        // The flag is forced back on so that no later change handling stays blocked after the
        // failed load.
        Progress_ASC()->Reset(false);
        gAllowChange = true;
        ForgetTable();
        gError->Display(exception);
        return;
    }
    // No change handler may act on the rows while they are added.
    gAllowChange = false;
    // FillTableRows gives the row to highlight, or a negative value when there is none to
    // highlight.
    const int highlight = FillTableRows(wanted);
    gAllowChange = true;
    // The index is set only after gAllowChange is back on, so the change handling gated by
    // TableChangeAllowed may act on this selection.
    if (highlight >= 0)
        Tables_LB()->SetListIndex(highlight);
    Progress_ASC()->Reset(false);
}

void FMTableWindow::LoadFieldList()
{
    ExtdListbox *fields = Fields_LB();
    fields->DeleteAllRows();
    Progress_ASC()->ShowProgress(QStringLiteral("retrieving field names for layout '") + pTableName
                                 + QStringLiteral("'..."));
    try {
        // The field query works on the controller's current table, so the table must be set first.
        pDatabase->SetTableName(pTableName);
        pFieldNames = pDatabase->DBGetTableFieldNames();
    } catch (const DatabaseControllerException &exception) {
        Progress_ASC()->Reset(false);
        // A layout whose fields are not known is no answer: taken, it would wipe the mappings.
        ForgetTable();
        gError->Display(exception);
        return;
    } catch (const CancelException &) {
        // The user stopped the load: close without the names of the layout loaded before.
        Progress_ASC()->Reset(false);
        ForgetTable();
        close();
        return;
    }
    // Splitting an empty string would give one empty row. "ID,Name" gives two rows.
    if (!pFieldNames.isEmpty())
        for (const QString &name : pFieldNames.split(kComma)) {
            fields->AddRow(name);
            Thread::Yield();
        }
    // The first field is highlighted only when there is at least one.
    if (fields->ListCount() > 0)
        fields->SetListIndex(0);
    if (gWindowHandler)
        gWindowHandler->BringToForeground();
    Progress_ASC()->Reset(false);
}

// For example, layout "Invoices" with fields "ID,Total" gives "Invoices;ID,Total". A layout with
// no fields gives "Invoices;".
QString FMTableWindow::GetResult()
{
    if (pTableName.isEmpty())
        return QString();
    return pTableName + kSemiColon + pFieldNames;
}
