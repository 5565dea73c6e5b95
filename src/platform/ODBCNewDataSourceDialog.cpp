#include "platform/ODBCNewDataSourceDialog.h"

#include "platform/DialogSeam.h"
#include "platform/ODBCUserDataSources.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ODBCNewDataSourceDialog::ODBCNewDataSourceDialog(Kind kind, QWidget *parent)
    : QDialog(parent), pKind(kind)
{
    setWindowTitle(kind == Kind::SQLite ? tr("New SQLite Data Source") : tr("New PostgreSQL Data Source"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    const auto field = [this, form](const QString &label, const QString &name) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        form->addRow(label, edit);
        return edit;
    };
    pName = field(tr("Data source name:"), QStringLiteral("Name_EF"));
    if (kind == Kind::SQLite) {
        pFile = new QLineEdit(this);
        pFile->setObjectName(QStringLiteral("File_EF"));
        pChoose = new QPushButton(tr("Choose..."), this);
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
        pPort->setText(QStringLiteral("5432"));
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
    resize(440, sizeHint().height());
}

void ODBCNewDataSourceDialog::ChooseFile()
{
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::OpenFile;
    request.parent = this;
    request.title = tr("SQLite Database File");
    request.filter = tr("SQLite databases (*.db *.sqlite *.sqlite3);;All files (*)");
    request.startPath = pFile->text();
    const QString file = DialogSeam::ChooseFile(request);
    if (!file.isEmpty())
        pFile->setText(file);
}

void ODBCNewDataSourceDialog::accept()
{
    const QString name = pName->text();
    QString error;
    bool added = false;
    if (pKind == Kind::SQLite) {
        added = ODBCUserDataSources::AddSQLite(name, pFile->text(), error);
    } else {
        added = ODBCUserDataSources::AddPostgreSQL(
            name, {pHost->text(), pPort->text(), pDatabase->text(), pUser->text(), pPassword->text()}, error);
    }
    if (!added) {
        pError->setText(error);
        return;
    }
    pAddedName = name;
    QDialog::accept();
}
