#pragma once

#include "platform/ODBCDatabase.h"

#include <QDialog>

class QTreeWidget;

// The chooser of an ODBC data source among those the driver manager lists, shown when a
// connection has no data source yet.
class ODBCDataSourceDialog : public QDialog {
    Q_OBJECT
public:
    explicit ODBCDataSourceDialog(const QList<ODBCDataSourceEntry> &sources, QWidget *parent = nullptr);

    // The chosen name; empty when none is selected.
    QString SelectedDataSource() const;
    // Selects the entry of that name; false when there is none.
    bool SelectDataSource(const QString &name);

private:
    QTreeWidget *pList = nullptr;
};
