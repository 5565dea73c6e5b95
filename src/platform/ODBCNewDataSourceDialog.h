#pragma once

#include "platform/ODBCUserDataSources.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The form of a data source in the user's ODBC file: a SQLite database file, or a PostgreSQL or
// MariaDB server with its database and user. New, or one of the user's own to change (its name
// then fixed, its password left empty to keep it). OK writes the data source and closes; a
// refusal is shown on the form, which stays open. A password the secret store did not take is
// kept in the ODBC file, and a note tells so before the form closes.
class ODBCNewDataSourceDialog : public QDialog {
    Q_OBJECT
public:
    using Kind = ODBCUserDataSources::Kind;

    explicit ODBCNewDataSourceDialog(Kind kind, QWidget *parent = nullptr);
    // The form of the user's data source of that name, filled with its entries.
    ODBCNewDataSourceDialog(const QString &name, const ODBCUserDataSources::Entry &entry, QWidget *parent = nullptr);

    Kind DataSourceKind() const { return pKind; }
    bool Changing() const { return pChanging; }
    // The name of the data source written; empty until OK succeeded.
    QString AddedName() const { return pAddedName; }

    QLineEdit *Name_EF() const { return pName; }
    // SQLite only.
    QLineEdit *File_EF() const { return pFile; }
    QPushButton *Choose_PB() const { return pChoose; }
    // PostgreSQL only.
    QLineEdit *Host_EF() const { return pHost; }
    QLineEdit *Port_EF() const { return pPort; }
    QLineEdit *Database_EF() const { return pDatabase; }
    QLineEdit *User_EF() const { return pUser; }
    QLineEdit *Password_EF() const { return pPassword; }
    QPushButton *OK_PB() const { return pOK; }
    QLabel *Error_ST() const { return pError; }

    void accept() override;

private:
    void Build();
    void ChooseFile();

    Kind pKind;
    bool pChanging = false;
    QString pAddedName;
    QLineEdit *pName = nullptr;
    QLineEdit *pFile = nullptr;
    QPushButton *pChoose = nullptr;
    QLineEdit *pHost = nullptr;
    QLineEdit *pPort = nullptr;
    QLineEdit *pDatabase = nullptr;
    QLineEdit *pUser = nullptr;
    QLineEdit *pPassword = nullptr;
    QPushButton *pOK = nullptr;
    QLabel *pError = nullptr;
};
