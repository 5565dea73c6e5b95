#include "platform/ODBCDataSourceDialog.h"

#include "platform/DialogSeam.h"
#include "platform/ODBCNewDataSourceDialog.h"
#include "platform/ODBCUserDataSources.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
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
    Fill(sources);
    layout->addWidget(pList);

    auto *addRow = new QHBoxLayout;
    pAddSQLite = new QPushButton(tr("Add SQLite File..."), this);
    pAddSQLite->setObjectName(QStringLiteral("AddSQLite_PB"));
    pAddPostgreSQL = new QPushButton(tr("Add PostgreSQL Server..."), this);
    pAddPostgreSQL->setObjectName(QStringLiteral("AddPostgreSQL_PB"));
    for (QPushButton *button : {pAddSQLite, pAddPostgreSQL}) {
        button->setAutoDefault(false);
        addRow->addWidget(button);
    }
    addRow->addStretch();
    layout->addLayout(addRow);
    connect(pAddSQLite, &QPushButton::clicked, this, [this] { AddDataSource(true); });
    connect(pAddPostgreSQL, &QPushButton::clicked, this, [this] { AddDataSource(false); });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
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
    if (pList->topLevelItemCount() > 0)
        pList->setCurrentItem(pList->topLevelItem(0));
}

void ODBCDataSourceDialog::AddDataSource(bool sqlite)
{
    ODBCNewDataSourceDialog form(sqlite ? ODBCNewDataSourceDialog::Kind::SQLite : ODBCNewDataSourceDialog::Kind::PostgreSQL,
                                 this);
    if (DialogSeam::Exec(&form) != QDialog::Accepted || form.AddedName().isEmpty())
        return;
    Fill(ODBCDatabase::DataSources());
    SelectDataSource(form.AddedName());
}

QString ODBCDataSourceDialog::SelectedConnectionText() const
{
    const QString name = SelectedDataSource();
    return name.isEmpty() ? QString() : ODBCUserDataSources::ConnectionText(name);
}

QString ODBCDataSourceDialog::SelectedDataSource() const
{
    const QTreeWidgetItem *item = pList->currentItem();
    return item ? item->text(0) : QString();
}

bool ODBCDataSourceDialog::SelectDataSource(const QString &name)
{
    for (int i = 0; i < pList->topLevelItemCount(); ++i) {
        if (pList->topLevelItem(i)->text(0) == name) {
            pList->setCurrentItem(pList->topLevelItem(i));
            return true;
        }
    }
    return false;
}
