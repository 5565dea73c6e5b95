#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The form of a new data source in the user's ODBC file: a SQLite database file, or a
// PostgreSQL server with its database and user. OK writes the data source and closes; a
// refusal is shown on the form, which stays open.
class ODBCNewDataSourceDialog : public QDialog {
    Q_OBJECT
public:
    enum class Kind { SQLite, PostgreSQL };

    explicit ODBCNewDataSourceDialog(Kind kind, QWidget *parent = nullptr);

    Kind DataSourceKind() const { return pKind; }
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
    void ChooseFile();

    Kind pKind;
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
