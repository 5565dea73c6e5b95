/*
 * Lets the user pick one of the given ODBC data sources, and add, edit or remove entries in the
 * user's own ODBC file. Each add, edit or removal runs a modal form through DialogSeam::Exec, then
 * refills the list from ODBCDatabase::DataSources() so it shows the file as it now stands. The
 * current row drives everything: OK is enabled only while a row is current, and Edit and Remove
 * only while ODBCUserDataSources::Read finds that name. Callers read the result through
 * SelectedDataSource or SelectedConnectionText.
 */
#include "platform/ODBCDataSourceDialog.h"

#include "platform/DialogSeam.h"
#include "platform/ODBCNewDataSourceDialog.h"
#include "platform/ODBCUserDataSources.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

ODBCDataSourceDialog::ODBCDataSourceDialog(const QList<ODBCDataSourceEntry> &sources, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Select Data Source"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Choose the ODBC data source to connect to:"), this));

    pList = new QTreeWidget(this);
    pList->setColumnCount(2);
    pList->setHeaderLabels({tr("Data Source"), tr("Driver")});
    pList->setRootIsDecorated(false);
    pList->setSelectionMode(QAbstractItemView::SingleSelection);
    pList->header()->setStretchLastSection(true);
    // Fill sets the current row before the signal connections below exist, so the button states
    // are set by hand afterwards rather than by currentItemChanged.
    Fill(sources);
    layout->addWidget(pList);

    auto *addRow = new QHBoxLayout;
    pAddSQLite = new QPushButton(tr("Add SQLite File..."), this);
    pAddSQLite->setObjectName(QStringLiteral("AddSQLite_PB"));
    pAddPostgreSQL = new QPushButton(tr("Add PostgreSQL Server..."), this);
    pAddPostgreSQL->setObjectName(QStringLiteral("AddPostgreSQL_PB"));
    pAddMariaDB = new QPushButton(tr("Add MariaDB/MySQL Server..."), this);
    pAddMariaDB->setObjectName(QStringLiteral("AddMariaDB_PB"));
    for (QPushButton *button : {pAddSQLite, pAddPostgreSQL, pAddMariaDB}) {
        // Without this, a focused button would become the default and Enter would open a form
        // instead of pressing OK.
        button->setAutoDefault(false);
        addRow->addWidget(button);
    }
    addRow->addStretch();
    layout->addLayout(addRow);
    auto *changeRow = new QHBoxLayout;
    pEdit = new QPushButton(tr("Edit..."), this);
    pEdit->setObjectName(QStringLiteral("Edit_PB"));
    pRemove = new QPushButton(tr("Remove"), this);
    pRemove->setObjectName(QStringLiteral("Remove_PB"));
    for (QPushButton *button : {pEdit, pRemove}) {
        button->setAutoDefault(false);
        changeRow->addWidget(button);
    }
    changeRow->addStretch();
    layout->addLayout(changeRow);
    using Kind = ODBCUserDataSources::Kind;
    connect(pAddSQLite, &QPushButton::clicked, this, [this] { AddDataSource(Kind::SQLite); });
    connect(pAddPostgreSQL, &QPushButton::clicked, this, [this] { AddDataSource(Kind::PostgreSQL); });
    connect(pAddMariaDB, &QPushButton::clicked, this, [this] { AddDataSource(Kind::MariaDB); });
    connect(pEdit, &QPushButton::clicked, this, [this] { EditDataSource(); });
    connect(pRemove, &QPushButton::clicked, this, [this] { RemoveDataSource(); });
    connect(pList, &QTreeWidget::currentItemChanged, this, [this] { EnableButtons(); });
    // Needed once here: the currentItemChanged that Fill caused fired before this connection was
    // made.
    EnableButtons();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    // For the same reason, OK starts out matching the row Fill already selected.
    ok->setEnabled(pList->currentItem() != nullptr);
    connect(pList, &QTreeWidget::currentItemChanged, ok,
            [ok](QTreeWidgetItem *current) { ok->setEnabled(current != nullptr); });
    connect(pList, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(460, 320);
}

void ODBCDataSourceDialog::Fill(const QList<ODBCDataSourceEntry> &sources)
{
    pList->clear();
    for (const ODBCDataSourceEntry &source : sources)
        pList->addTopLevelItem(new QTreeWidgetItem(pList, {source.name, source.description}));
    // Selecting the first row means OK is ready at once whenever there is any source; an empty
    // list leaves OK disabled.
    if (pList->topLevelItemCount() > 0)
        pList->setCurrentItem(pList->topLevelItem(0));
}

void ODBCDataSourceDialog::AddDataSource(ODBCUserDataSources::Kind kind)
{
    ODBCNewDataSourceDialog form(kind, this);
    // An empty added name means nothing was written, so the list is left as it is.
    if (DialogSeam::Exec(&form) != QDialog::Accepted || form.AddedName().isEmpty())
        return;
    Fill(ODBCDatabase::DataSources());
    // Fill selected the first row; this moves the selection to the new entry, and if its name is
    // not listed the first row stays current.
    SelectDataSource(form.AddedName());
}

void ODBCDataSourceDialog::EditDataSource()
{
    const QString name = SelectedDataSource();
    ODBCUserDataSources::Entry entry;
    // Names missing from the user's own file (Read fails) and entries of kind Other are not opened
    // in the form, matching the disabled Edit button.
    if (name.isEmpty() || !ODBCUserDataSources::Read(name, entry) || entry.kind == ODBCUserDataSources::Kind::Other)
        return;
    ODBCNewDataSourceDialog form(name, entry, this);
    if (DialogSeam::Exec(&form) != QDialog::Accepted)
        return;
    Fill(ODBCDatabase::DataSources());
    // Reselects the edited entry, since the refill moved the selection to the first row.
    SelectDataSource(name);
}

void ODBCDataSourceDialog::RemoveDataSource()
{
    const QString name = SelectedDataSource();
    if (name.isEmpty())
        return;
    QMessageBox question(QMessageBox::Question, tr("Remove Data Source"),
                         tr("Remove the data source '%1' from your ODBC data sources?").arg(name),
                         QMessageBox::Yes | QMessageBox::Cancel, this);
    // Cancel is the default, so pressing Enter never removes anything.
    question.setDefaultButton(QMessageBox::Cancel);
    if (DialogSeam::Exec(&question) != QMessageBox::Yes)
        return;
    QString error;
    // On failure the driver's reason is shown and the list is left unchanged.
    if (!ODBCUserDataSources::Remove(name, error)) {
        QMessageBox refusal(QMessageBox::Warning, tr("Remove Data Source"), error, QMessageBox::Ok, this);
        DialogSeam::Exec(&refusal);
        return;
    }
    // After the refill the first row is current; with no rows left, OK, Edit and Remove all become
    // disabled.
    Fill(ODBCDatabase::DataSources());
}

void ODBCDataSourceDialog::EnableButtons()
{
    const QString name = SelectedDataSource();
    ODBCUserDataSources::Entry entry;
    // Remove needs only an entry in the user's own file; Edit also needs a kind the form can show.
    const bool own = !name.isEmpty() && ODBCUserDataSources::Read(name, entry);
    pEdit->setEnabled(own && entry.kind != ODBCUserDataSources::Kind::Other);
    pRemove->setEnabled(own);
}

QString ODBCDataSourceDialog::SelectedConnectionText() const
{
    const QString name = SelectedDataSource();
    // With no selection this returns empty text without asking ODBCUserDataSources.
    return name.isEmpty() ? QString() : ODBCUserDataSources::ConnectionText(name);
}

QString ODBCDataSourceDialog::SelectedDataSource() const
{
    const QTreeWidgetItem *item = pList->currentItem();
    return item ? item->text(0) : QString();
}

bool ODBCDataSourceDialog::SelectDataSource(const QString &name)
{
    // Column 0 holds the name; the first exact, case-sensitive match wins.
    for (int i = 0; i < pList->topLevelItemCount(); ++i) {
        if (pList->topLevelItem(i)->text(0) == name) {
            pList->setCurrentItem(pList->topLevelItem(i));
            return true;
        }
    }
    return false;
}
