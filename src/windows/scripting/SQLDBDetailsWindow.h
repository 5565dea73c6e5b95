#pragma once

#include "ui/base/BaseWindow.h"

#include <memory>

class ActionStatusControl;
class ExtdListbox;
class ODBCDatabase;
class QLabel;
class QMimeData;
class SQLWindow;

// "Database Details Window": a floating companion of the SQL Scripts window listing the tables
// of its connected data source and the columns of the selected table. A double-click or a drag
// puts a name into the script. It only reads the catalogue, on the SQL Scripts window's own
// connection.
class SQLDBDetailsWindow : public BaseWindow {
    Q_OBJECT
public:
    SQLDBDetailsWindow(std::shared_ptr<ODBCDatabase> database, SQLWindow *parentWindow);

    ActionStatusControl *Progress_ASC() const;
    QLabel *CaptionP0_ST(int index) const;
    ExtdListbox *Tables_LB() const;
    ExtdListbox *Fields_LB() const;

    // Fills the table list and, by selecting the first table, the column list.
    void Initialise();

    void Tables_LB_Change();
    bool Tables_LB_DragRow(QMimeData *drag, int row);
    void Tables_LB_DoubleClick();
    void Fields_LB_Open();
    bool Fields_LB_DragRow(QMimeData *drag, int row);
    void Fields_LB_DoubleClick();

    // The name shown for a catalogue type number; empty for a number it does not know.
    static QString UTTypeDescription(const QString &type);

protected:
    void Event_Open() override;
    void Event_Close() override;

private:
    void Layout();
    void CreateControls();
    void LoadTableList();
    void LoadFieldList(const QString &table);
    QString SourceName() const;
    bool DragName(ExtdListbox *list, QMimeData *drag, int row);
    void InsertSelected(ExtdListbox *list);
    // Shows the message on this window, then closes it.
    void Fail(const QString &messageTemplate, const QString &arguments);

    std::shared_ptr<ODBCDatabase> pDatabase;
    SQLWindow *pParentWindow = nullptr;
};
