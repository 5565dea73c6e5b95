// The folder tree of the "Notification Email" window: the daily folders of the store, each
// opening into its "Queued Items" and "Sent Items", and what starts from it.

#include "windows/notifications/NotificationEmailWindow.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "notification/NotificationEmailFolder.h"
#include "platform/LayoutFont.h"
#include "services/Extensions.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/KeyCodes.h"
#include "windows/browsing/EmailDisplayControl.h"
#include "windows/browsing/EmailListControl.h"

#include <QDir>
#include <functional>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <QUrl>

namespace NotificationEmailWindowFolders {

// The visible subfolders of a folder, by name (daily folders then come in date order).
QFileInfoList Subfolders(const QString &folder)
{
    // QDir::Dirs without QDir::Hidden leaves hidden folders out, and NoDotAndDotDot drops "." and
    // "..". Names are compared without regard to letter case.
    return QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

// The rows as the list shows them, top to bottom.
QList<QTreeWidgetItem *> ShownRows(QTreeWidget *list)
{
    // A depth-first walk in display order that descends only into expanded rows, so children of
    // collapsed rows are left out. Example: daily A expanded with "Queued Items" and "Sent Items",
    // then daily B collapsed, gives [A, Queued Items, Sent Items, B].
    QList<QTreeWidgetItem *> rows;
    // A std::function rather than a plain lambda, because the lambda has to call itself through
    // the captured reference.
    std::function<void(QTreeWidgetItem *)> add = [&](QTreeWidgetItem *row) {
        rows << row;
        if (row->isExpanded())
            for (int child = 0; child < row->childCount(); ++child)
                add(row->child(child));
    };
    for (int top = 0; top < list->topLevelItemCount(); ++top)
        add(list->topLevelItem(top));
    return rows;
}

// Both paths are normalised (doubled separators, "." and ".." and a trailing separator are
// removed) and then compared ignoring case, so "/Store/D1/" and "/store/d1" count as the same.
bool SamePath(const QString &first, const QString &second)
{
    return QDir::cleanPath(first).compare(QDir::cleanPath(second), Qt::CaseInsensitive) == 0;
}

}

void NotificationEmailWindow::CreateFinder()
{
    auto *finder = new ExtdListbox(this);
    finder->setFont(LayoutFont(11));
    finder->setToolTip(QStringLiteral("Contains the daily folders of queued and sent email folders. Double-click or "
                                      "drag-and-drop an email folder to the listing pain (on the right) to display "
                                      "the contents."));
    // A tree, unlike the program's other lists; a double-click is the window's to answer.
    finder->setRootIsDecorated(true);
    finder->setItemsExpandable(true);
    finder->setExpandsOnDoubleClick(false);
    finder->setIndentation(14);
    finder->SetColumnCount(1);
    finder->SetHasHeading(false);
    finder->SetSelectionType(0);
    finder->SetRequiresSelection(true);
    finder->SetEnableDrag(true);
    finder->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list goes in under the name "Finder_LB" and is fixed to the left and top edges.
    Place(finder, QStringLiteral("Finder_LB"), 14, 14, 200, 190, LockLeft | LockTop);

    connect(finder, &ExtdListbox::Change, this, &NotificationEmailWindow::Finder_LB_Change);
    connect(finder, &ExtdListbox::DoubleClick, this, &NotificationEmailWindow::Finder_LB_DoubleClick);
    // Children are read from disk only when a row expands, and are deleted again when it
    // collapses.
    connect(finder, &QTreeWidget::itemExpanded, this, &NotificationEmailWindow::UTExpandFolder);
    connect(finder, &QTreeWidget::itemCollapsed, this, &NotificationEmailWindow::UTCollapseFolder);
    // Backspace and Delete on a selected daily folder lead to UTDeleteFolder.
    finder->SetKeyDownHandler([this](const QString &key) { return Finder_LB_KeyDown(key); });
    // Only an email folder row can be dragged; the drag carries that folder as a file URL.
    finder->SetDragRowHandler([this](QMimeData *drag, int) { return Finder_LB_DragRow(drag); });
}

QString NotificationEmailWindow::RowFolder(const QTreeWidgetItem *row)
{
    // The full path that UTAddFolderRow stored in the row. It is empty for a null row.
    return row ? row->data(0, Qt::UserRole).toString() : QString();
}

QTreeWidgetItem *NotificationEmailWindow::UTAddFolderRow(QTreeWidgetItem *parent, const QString &folder, bool daily)
{
    // The row shows only the last path component, while the full path is kept in the row's data.
    auto *row = new QTreeWidgetItem(QStringList(QFileInfo(folder).fileName()));
    row->setData(0, Qt::UserRole, folder);
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    // A daily row gets an expand indicator before it has any children, since its children are made
    // only by UTExpandFolder. An email folder row is marked as never having children.
    if (daily)
        row->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    else
        flags |= Qt::ItemNeverHasChildren;
    row->setFlags(flags);
    if (parent)
        parent->addChild(row);
    else
        Finder_LB()->addTopLevelItem(row);
    return row;
}

void NotificationEmailWindow::DisplayFolderContents(const QString &rootFolder)
{
    ExtdListbox *finder = Finder_LB();
    // Clearing the list changes its selection, and Finder_LB_Change then empties
    // pCurrentEmailFolder. The value is saved here and put back after the clear.
    const QString remembered = pCurrentEmailFolder;
    // The selection the rebuild restores is not the user's: it loads nothing.
    const QScopedValueRollback<bool> filling(pFilling, true);
    finder->clear();
    pCurrentEmailFolder = remembered;
    pCurrentTodayFolder.clear();
    for (const QFileInfo &entry : NotificationEmailWindowFolders::Subfolders(rootFolder)) {
        if (!pNotificationEmailFolder->CheckIfADailyFolder(entry.absoluteFilePath()))
            continue;
        QTreeWidgetItem *row = UTAddFolderRow(nullptr, entry.absoluteFilePath(), true);
        // The daily row is expanded when its name matches the parent folder of the remembered
        // email folder. For example, "/store/D1/Sent Items" expands row "D1". The expansion runs
        // UTExpandFolder, which selects that folder again while pFilling keeps it from loading.
        if (!pCurrentEmailFolder.isEmpty()
            && QFileInfo(QFileInfo(pCurrentEmailFolder).absolutePath()).fileName().compare(entry.fileName(), Qt::CaseInsensitive) == 0)
            row->setExpanded(true);
    }
}

void NotificationEmailWindow::UTExpandFolder(QTreeWidgetItem *row)
{
    // A row that still has children is not read again; a collapse empties it, so each new
    // expansion shows the disk as it is then.
    if (row->childCount() > 0)
        return;
    for (const QFileInfo &entry : NotificationEmailWindowFolders::Subfolders(RowFolder(row))) {
        const QString folder = entry.absoluteFilePath();
        const bool daily = pNotificationEmailFolder->CheckIfADailyFolder(folder);
        // A nested daily folder is listed and can expand. Any other subfolder is listed only if it
        // is an email folder.
        if (!daily && !pNotificationEmailFolder->CheckIfAEmailFolder(folder))
            continue;
        QTreeWidgetItem *child = UTAddFolderRow(row, folder, daily);
        // Restores the remembered email folder as the current row.
        if (!daily && NotificationEmailWindowFolders::SamePath(folder, pCurrentEmailFolder))
            Finder_LB()->setCurrentItem(child);
    }
}

void NotificationEmailWindow::UTCollapseFolder(QTreeWidgetItem *row)
{
    // The rows the expansion made go, whatever has changed on disk since.
    const QList<QTreeWidgetItem *> children = row->takeChildren();
    // takeChildren hands the rows over to the caller, so they are deleted here.
    qDeleteAll(children);
}

void NotificationEmailWindow::Finder_LB_Change()
{
    // Both folders are cleared first, so with no selection the double-click, key and drag handlers
    // find nothing to act on.
    pCurrentEmailFolder.clear();
    pCurrentTodayFolder.clear();
    const QList<QTreeWidgetItem *> selected = Finder_LB()->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem *row = selected.first();
    const QString folder = RowFolder(row);
    if (folder.isEmpty()) {
        gError->Display(QStringLiteral("Unable to construct selected email folder;+ was unable to construct the "
                                       "specified notification email folder '*' indicating that the underlying folder "
                                       "structure is corrupt. It is suggested that you reboot your system."),
                        3, row->text(0), this);
        return;
    }
    if (!QFileInfo(folder).isDir()) {
        gError->Display(QStringLiteral("Unable to locate selected email folder;+ was unable to locate the specified "
                                       "notification email folder (*) indicating that the underlying folder/file "
                                       "structure has been changed."),
                        2, Extensions::FileName(QFileInfo(folder).fileName()), this);
        // The tree shows the folders as they now are; not from within the list's own selection
        // change, which is still under way.
        QPointer<NotificationEmailWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            // The window may have gone, or may have lost its folder store, by the time the
            // zero-length timer fires.
            if (self && self->pNotificationEmailFolder)
                self->DisplayFolderContents(self->pNotificationEmailFolder->GetFolder());
        });
        return;
    }
    // A valid folder that is not an email folder is taken as a daily folder. It is kept for
    // deletion and for the double-click toggle.
    if (!pNotificationEmailFolder->CheckIfAEmailFolder(folder)) {
        pCurrentTodayFolder = folder;
        return;
    }
    pCurrentEmailFolder = folder;
    // The folder the user picks shows its e-mail and count at once: a selected folder beside a
    // list of another one reads as that folder being empty.
    if (!pFilling && !NotificationEmailWindowFolders::SamePath(folder, EmailList_NEL()->LoadedFolder()))
        UTOpenEmailFolder();
}

void NotificationEmailWindow::UTOpenEmailFolder()
{
    if (IsBusy() || pCurrentEmailFolder.isEmpty())
        return;
    // Refuses the close and a run's send for the time of a read-error message.
    const QScopedValueRollback<int> busy(pBusy, pBusy + 1);
    // The email display is reset before the list loads the new folder.
    Display_DT()->setChecked(false);
    Email_EDC()->Reset();
    EmailList_NEL()->Load(pCurrentEmailFolder);
}

void NotificationEmailWindow::Finder_LB_DoubleClick()
{
    if (IsBusy())
        return;
    // An email folder loads again even if it is already shown. A daily folder's double-click
    // toggles its expansion, and that goes through UTExpandFolder or UTCollapseFolder.
    if (!pCurrentEmailFolder.isEmpty()) {
        UTOpenEmailFolder();
    } else if (!pCurrentTodayFolder.isEmpty()) {
        if (QTreeWidgetItem *row = Finder_LB()->currentItem())
            row->setExpanded(!row->isExpanded());
    }
}

bool NotificationEmailWindow::Finder_LB_KeyDown(const QString &key)
{
    const int code = KeyCodes::Asc(key);
    // Backspace and Delete are reported as taken whether or not a daily folder is selected; only a
    // selected daily folder is deleted.
    if (code != KeyCodes::kBackspace && code != KeyCodes::kDelete)
        return false;
    if (!pCurrentTodayFolder.isEmpty())
        UTDeleteFolder();
    return true;
}

bool NotificationEmailWindow::Finder_LB_DragRow(QMimeData *drag)
{
    if (pCurrentEmailFolder.isEmpty())
        return false;
    drag->setUrls({QUrl::fromLocalFile(pCurrentEmailFolder)});
    return true;
}

void NotificationEmailWindow::UTDeleteFolder()
{
    // Nothing is deleted while email is being sent.
    if (EmailBeingSent() || pCurrentTodayFolder.isEmpty())
        return;
    const QString daily = pCurrentTodayFolder;
    EmailList_NEL()->Clear(daily);
    Email_EDC()->Reset();
    ExtdListbox *finder = Finder_LB();
    // The current row's place in display order is remembered before the deletion. If the row is
    // not found, the -1 becomes 0 further down.
    const int remembered = int(NotificationEmailWindowFolders::ShownRows(finder).indexOf(finder->currentItem()));
    pNotificationEmailFolder->DeleteFolder(daily);
    pNotificationEmailFolder->ForceUpdate();
    // The rows are read again after the deletion, because they may have changed. The same place is
    // then selected, clamped to the last row. Example: the current row was 3 and 3 rows remain, so
    // row 2 is selected.
    const QList<QTreeWidgetItem *> rows = NotificationEmailWindowFolders::ShownRows(finder);
    const int last = int(rows.size()) - 1;
    if (last < 0)
        finder->clearSelection();
    else
        finder->setCurrentItem(rows.at(qMin(qMax(remembered, 0), last)));
}
