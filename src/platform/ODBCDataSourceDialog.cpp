#include "platform/ODBCDataSourceDialog.h"

#include <QDialogButtonBox>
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
    for (const ODBCDataSourceEntry &source : sources)
        pList->addTopLevelItem(new QTreeWidgetItem(pList, {source.name, source.description}));
    if (pList->topLevelItemCount() > 0)
        pList->setCurrentItem(pList->topLevelItem(0));
    layout->addWidget(pList);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(pList->currentItem() != nullptr);
    connect(pList, &QTreeWidget::currentItemChanged, ok,
            [ok](QTreeWidgetItem *current) { ok->setEnabled(current != nullptr); });
    connect(pList, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(420, 300);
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
