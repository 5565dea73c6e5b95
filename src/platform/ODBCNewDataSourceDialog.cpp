/*
 * Builds the form for one data source in the user's ODBC file and writes that data source on OK.
 * Build lays out either a file row for SQLite or the server fields, so which widget pointers stay
 * null tells the kind everywhere after. The changing constructor fills the fields only once they
 * are built. accept gathers the fields into an ODBCUserDataSources entry and hands it to Change,
 * AddSQLite or AddServer. A refusal leaves the form open with the message; a success records the
 * name and closes the form.
 */
#include "platform/ODBCNewDataSourceDialog.h"

#include "platform/DialogSeam.h"
#include "platform/ODBCUserDataSources.h"
#include "platform/SystemFolders.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

ODBCNewDataSourceDialog::ODBCNewDataSourceDialog(Kind kind, QWidget *parent)
    : QDialog(parent), pKind(kind)
{
    Build();
}

// pChanging is set in the initializer list, before Build reads it for the window title. The
// password field is left empty with an "unchanged" hint, so an untouched field reaches Change as
// empty text.
ODBCNewDataSourceDialog::ODBCNewDataSourceDialog(const QString &name, const ODBCUserDataSources::Entry &entry,
                                                 QWidget *parent)
    : QDialog(parent), pKind(entry.kind), pChanging(true)
{
    Build();
    pName->setText(name);
    pName->setReadOnly(true);
    // Only the SQLite layout creates pFile, so whether it exists decides which fields get filled.
    if (pFile) {
        pFile->setText(entry.file);
    } else {
        pHost->setText(entry.server.host);
        pPort->setText(entry.server.port);
        pDatabase->setText(entry.server.database);
        pUser->setText(entry.server.user);
        pPassword->setPlaceholderText(tr("unchanged"));
    }
}

void ODBCNewDataSourceDialog::Build()
{
    // Any kind other than SQLite or PostgreSQL is titled MariaDB.
    const QString system = pKind == Kind::SQLite       ? QStringLiteral("SQLite")
                           : pKind == Kind::PostgreSQL ? QStringLiteral("PostgreSQL")
                                                       : QStringLiteral("MariaDB");
    setWindowTitle(pChanging ? tr("Change %1 Data Source").arg(system) : tr("New %1 Data Source").arg(system));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    // Each field's object name matches its accessor's name, so the field can also be found by
    // name.
    const auto field = [this, form](const QString &label, const QString &name) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        form->addRow(label, edit);
        return edit;
    };
    pName = field(tr("Data source name:"), QStringLiteral("Name_EF"));
    if (pKind == Kind::SQLite) {
        pFile = new QLineEdit(this);
        pFile->setObjectName(QStringLiteral("File_EF"));
        pChoose = new QPushButton(tr("Choose..."), this);
        // Turning off autoDefault keeps Choose from becoming the default button while it has
        // focus, so Enter goes to OK rather than opening the file dialog.
        pChoose->setAutoDefault(false);
        auto *row = new QHBoxLayout;
        row->addWidget(pFile);
        row->addWidget(pChoose);
        form->addRow(tr("Database file:"), row);
        connect(pChoose, &QPushButton::clicked, this, [this] { ChooseFile(); });
    } else {
        pHost = field(tr("Host:"), QStringLiteral("Host_EF"));
        pHost->setText(QStringLiteral("localhost"));
        pPort = field(tr("Port:"), QStringLiteral("Port_EF"));
        // The port defaults to 3306 for MariaDB and 5432 for PostgreSQL.
        pPort->setText(pKind == Kind::MariaDB ? QStringLiteral("3306") : QStringLiteral("5432"));
        pDatabase = field(tr("Database:"), QStringLiteral("Database_EF"));
        pUser = field(tr("User:"), QStringLiteral("User_EF"));
        pPassword = field(tr("Password:"), QStringLiteral("Password_EF"));
        // Password mode also refuses copy, cut and drag of the text.
        pPassword->setEchoMode(QLineEdit::Password);
    }
    pError = new QLabel(this);
    pError->setObjectName(QStringLiteral("Error_ST"));
    pError->setWordWrap(true);
    pError->setStyleSheet(QStringLiteral("color: #b00000"));
    layout->addWidget(pError);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pOK = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The width is fixed at 440, and the height is just what the laid-out rows need.
    resize(440, sizeHint().height());
}

void ODBCNewDataSourceDialog::ChooseFile()
{
    FileDialogRequest request;
    // SQLite makes a file that is not there yet: a new user starts with a new name.
    request.kind = FileDialogRequest::Kind::OpenOrNewFile;
    request.parent = this;
    request.title = tr("SQLite Database File");
    request.filter = tr("SQLite databases (*.db *.sqlite *.sqlite3);;All files (*)");
    request.actionCaption = tr("Choose");
    const QString typed = pFile->text().trimmed();
    // When a path is typed, the dialog opens in its folder with its file name offered.
    if (!typed.isEmpty()) {
        const QFileInfo file(typed);
        request.startPath = file.absolutePath();
        request.suggestedName = file.fileName();
    } else {
        // Somewhere the user owns, never the folder the program happened to start in.
        const QString documents = SystemFolders::Documents();
        request.startPath = QFileInfo(documents).isDir() ? documents : SystemFolders::UserHome();
    }
    const QString file = DialogSeam::ChooseFile(request);
    // An empty result, such as a cancelled dialog, keeps what was typed.
    if (!file.isEmpty())
        pFile->setText(file);
}

void ODBCNewDataSourceDialog::accept()
{
    const QString name = pName->text();
    QString error;
    QString note;
    bool written = false;
    ODBCUserDataSources::Entry entry;
    entry.kind = pKind;
    // The server entry takes the password field as typed, including when it is empty.
    if (pFile)
        entry.file = pFile->text();
    else
        entry.server = {pHost->text(), pPort->text(), pDatabase->text(), pUser->text(), pPassword->text()};
    if (pChanging)
        written = ODBCUserDataSources::Change(name, entry, error, &note);
    else if (pKind == Kind::SQLite)
        written = ODBCUserDataSources::AddSQLite(name, entry.file, error);
    else
        written = ODBCUserDataSources::AddServer(pKind, name, entry.server, error, &note);
    // QDialog::accept is skipped here, so the form stays open, AddedName stays empty, and the user
    // can correct the fields.
    if (!written) {
        pError->setText(error);
        return;
    }
    pAddedName = name;
    // Said once, where the password was given: it is no error, the data source is there.
    if (!note.isEmpty()) {
        QMessageBox told(QMessageBox::Information, tr("Password Kept in the ODBC File"), note, QMessageBox::Ok, this);
        DialogSeam::Exec(&told);
    }
    QDialog::accept();
}
