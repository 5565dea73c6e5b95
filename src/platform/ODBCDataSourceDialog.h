#pragma once

#include "platform/ODBCDatabase.h"
#include "platform/ODBCUserDataSources.h"

#include <QDialog>

class QPushButton;
class QTreeWidget;

// The chooser of an ODBC data source among those the driver manager lists (the user's and the
// system's), shown when a connection has no data source yet. It can add a data source for a
// SQLite file or a PostgreSQL or MariaDB server to the user's own ODBC file, and change or
// remove one of the user's own (a mistyped password put right).
class ODBCDataSourceDialog : public QDialog {
    Q_OBJECT
public:
    explicit ODBCDataSourceDialog(const QList<ODBCDataSourceEntry> &sources, QWidget *parent = nullptr);

    // The chosen name; empty when none is selected.
    QString SelectedDataSource() const;
    // Selects the entry of that name; false when there is none.
    bool SelectDataSource(const QString &name);
    // The connection text of the chosen data source (ODBCUserDataSources::ConnectionText).
    QString SelectedConnectionText() const;

    QTreeWidget *List() const { return pList; }
    QPushButton *AddSQLite_PB() const { return pAddSQLite; }
    QPushButton *AddPostgreSQL_PB() const { return pAddPostgreSQL; }
    QPushButton *AddMariaDB_PB() const { return pAddMariaDB; }
    QPushButton *Edit_PB() const { return pEdit; }
    QPushButton *Remove_PB() const { return pRemove; }

private:
    void Fill(const QList<ODBCDataSourceEntry> &sources);
    // Shows the form of a new data source; a data source added is listed and selected.
    void AddDataSource(ODBCUserDataSources::Kind kind);
    // Shows the form of the selected data source of the user's own file.
    void EditDataSource();
    // Asks, then takes the selected data source out of the user's own file.
    void RemoveDataSource();
    // Edit and Remove serve only the user's own data sources.
    void EnableButtons();

    QTreeWidget *pList = nullptr;
    QPushButton *pAddSQLite = nullptr;
    QPushButton *pAddPostgreSQL = nullptr;
    QPushButton *pAddMariaDB = nullptr;
    QPushButton *pEdit = nullptr;
    QPushButton *pRemove = nullptr;
};
