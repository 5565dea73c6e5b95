/*
 * Makes a QTreeWidget behave as a flat list of rows with one or more text cells, and adds the
 * framework's list-box calls on top of it. Keys go through Event_KeyDown, which lets the window
 * handle paging and passes every other key to the host's handler. A drag asks the host's DragRow
 * handler for its data through DragRowData. Column widths come from a comma list in pColumnWidths
 * and are worked out again on each resize. A whole-shown column (pWholeColumn) takes width from
 * the widest other column whenever its texts need more room.
 */
#include "ui/base/ExtdListbox.h"

#include "ui/base/BaseWindow.h"
#include "ui/base/KeyCodes.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"

#include <QDrag>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <memory>

ExtdListbox::ExtdListbox(QWidget *parent)
    : QTreeWidget(parent)
{
    // A flat list, not a tree: no branch decorations, one line per row.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    header()->setStretchLastSection(true);
    // Every change of selection, by the user or by code, is passed on as Change.
    connect(this, &QTreeWidget::itemSelectionChanged, this, &ExtdListbox::Change);
    // The callback runs this list's Event_EnableMenuItems, which overrides the edit items while
    // the list is in charge of the menus.
    Menu::SetEnableMenuItems(this, [this] { Event_EnableMenuItems(); });
}

ExtdListbox::~ExtdListbox() = default;

// ---- the list's own event handlers ----

void ExtdListbox::Event_EnableMenuItems()
{
    // Nothing in a list can be undone, selected as a whole or searched.
    if (MenuItem *undo = EditUndo()) {
        // Each item getter may give null, so each item is changed only when it exists.
        undo->SetText(QStringLiteral("Can't Undo"));
        undo->SetEnabled(false);
    }
    if (MenuItem *selectAll = EditSelectAll())
        selectAll->SetEnabled(false);
    if (MenuItem *find = EditFind())
        find->SetEnabled(false);
}

bool ExtdListbox::Event_KeyDown(const QString &key)
{
    const int code = KeyCodes::Asc(key);
    if (code == KeyCodes::kPageUp || code == KeyCodes::kPageDown) {
        // The window pages, also when the list sits on one of its panels.
        if (auto *owner = qobject_cast<BaseWindow *>(window())) {
            if (code == KeyCodes::kPageUp)
                owner->PageUp();
            else
                owner->PageDown();
        }
        // Page keys count as handled even when the window is not a BaseWindow, so the list itself
        // never pages on them.
        return true;
    }
    // With no host handler set, the key counts as unhandled and goes on to the tree.
    return pKeyDownHandler ? pKeyDownHandler(key) : false;
}

void ExtdListbox::Event_LostFocus()
{
    HasFocus = false;
}

void ExtdListbox::Event_GotFocus()
{
    HasFocus = true;
}

bool ExtdListbox::Event_DragRow(QMimeData *drag, int row)
{
    return pDragRowHandler ? pDragRowHandler(drag, row) : false;
}

void ExtdListbox::Event_DoubleClick()
{
    emit DoubleClick();
}

// ---- Qt's events ----

void ExtdListbox::keyPressEvent(QKeyEvent *event)
{
    // When a key has no text form, it goes straight to the tree's own handling.
    const QString key = KeyCodes::KeyString(event);
    if (!key.isEmpty() && Event_KeyDown(key)) {
        event->accept();
        return;
    }
    // Arrows and type-to-select stay the list's; what it ignores goes on to the window.
    QTreeWidget::keyPressEvent(event);
}

void ExtdListbox::focusInEvent(QFocusEvent *event)
{
    QTreeWidget::focusInEvent(event);
    // The flag is set after the base class has handled focus, so a host that reads it inside
    // Event_GotFocus sees it already true.
    Event_GotFocus();
}

void ExtdListbox::focusOutEvent(QFocusEvent *event)
{
    QTreeWidget::focusOutEvent(event);
    Event_LostFocus();
}

void ExtdListbox::mousePressEvent(QMouseEvent *event)
{
    // A click on empty space below the rows, with a row already selected, only takes the focus:
    // the press is swallowed so the tree cannot clear the selection.
    if (pRequiresSelection && ListIndex() >= 0 && !itemAt(event->position().toPoint())) {
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void ExtdListbox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    // Only a left double click is reported; the tree's own handling runs first.
    if (event->button() == Qt::LeftButton)
        Event_DoubleClick();
}

void ExtdListbox::resizeEvent(QResizeEvent *event)
{
    QTreeWidget::resizeEvent(event);
    // Percent and share widths depend on the viewport width, so they are worked out again after
    // every resize.
    ApplyColumnWidths();
}

void ExtdListbox::startDrag(Qt::DropActions supportedActions)
{
    // A drag always offers only a copy, whatever actions the view would allow.
    Q_UNUSED(supportedActions);
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    // DragRowData returns null when the host refuses the drag or adds no formats, so no drag
    // starts then.
    QMimeData *data = DragRowData(current.row());
    if (!data)
        return;
    auto *drag = new QDrag(this);
    // The drag object takes the mime data over, and exec does not return until the drop ends.
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

// ---- the framework's list box ----

void ExtdListbox::SetColumnCount(int count)
{
    // A list always keeps at least one column; a count of zero or less becomes 1.
    setColumnCount(qMax(1, count));
    ApplyColumnWidths();
}

void ExtdListbox::SetColumnWidths(const QString &widths)
{
    pColumnWidths = widths;
    ApplyColumnWidths();
}

void ExtdListbox::ApplyColumnWidths()
{
    const int columns = columnCount();
    // Without a width list the tree's own widths are left as they are.
    if (pColumnWidths.isEmpty() || columns < 1)
        return;
    const QStringList given = pColumnWidths.split(QLatin1Char(','));
    const int total = viewport()->width();
    QList<int> widths(columns, -1);
    int used = 0;
    int shares = 0;
    for (int column = 0; column < columns; ++column) {
        // Columns beyond the given entries count as "*". A bad number stays -1, so it also gets a
        // share.
        const QString width = column < given.size() ? given[column].trimmed() : QString();
        bool ok = false;
        if (width.endsWith(QLatin1Char('%'))) {
            const double percent = width.chopped(1).toDouble(&ok);
            if (ok)
                widths[column] = int(total * percent / 100.0);
        } else if (!width.isEmpty() && width != QLatin1String("*")) {
            const int pixels = width.toInt(&ok);
            if (ok)
                widths[column] = pixels;
        }
        if (widths[column] < 0)
            ++shares;
        else
            used += widths[column];
    }
    // Example: "40,25%,*" across 4 columns on a 400-pixel viewport gives 40 and 100, and two
    // shares of (400-140)/2 = 130. Too many pixels gives a share of 0.
    const int share = shares > 0 ? qMax(0, total - used) / shares : 0;
    // The last column stretches to the edge (set up in the constructor); setting it would only
    // fight the header.
    for (int column = 0; column < columns - 1; ++column)
        setColumnWidth(column, widths[column] < 0 ? share : widths[column]);
    // The whole-shown column may then take width back from the others.
    WidenWholeColumn();
}

void ExtdListbox::SetColumnShowsWhole(int column)
{
    pWholeColumn = column;
    ApplyColumnWidths();
}

// Only the row's own cell is measured: a list filled row by row would otherwise measure the
// whole column again for each row.
void ExtdListbox::UTWidenFor(QTreeWidgetItem *item)
{
    // Only a valid whole-shown column is handled; -1, the default, turns this off.
    if (pWholeColumn < 0 || pWholeColumn >= columnCount())
        return;
    if (sizeHintForIndex(indexFromItem(item, pWholeColumn)).width() > columnWidth(pWholeColumn))
        WidenWholeColumn();
}

void ExtdListbox::WidenWholeColumn()
{
    const int columns = columnCount();
    if (pWholeColumn < 0 || pWholeColumn >= columns)
        return;
    // The last column's width is taken as whatever the viewport leaves, because it stretches
    // rather than keeping a set width.
    QList<int> widths(columns);
    int used = 0;
    for (int column = 0; column < columns - 1; ++column)
        used += widths[column] = columnWidth(column);
    widths[columns - 1] = qMax(0, viewport()->width() - used);
    // The need covers both the widest cell and the heading.
    const int needed = qMax(sizeHintForColumn(pWholeColumn), header()->sectionSizeHint(pWholeColumn));
    const int lack = needed - widths[pWholeColumn];
    if (lack <= 0)
        return;
    int donor = -1;
    for (int column = 0; column < columns; ++column)
        if (column != pWholeColumn && (donor < 0 || widths[column] > widths[donor]))
            donor = column;
    if (donor < 0)
        return;
    // The donor keeps half its width: a list too narrow for all stays readable in each column.
    const int taken = qMin(lack, widths[donor] / 2);
    if (pWholeColumn < columns - 1)
        setColumnWidth(pWholeColumn, widths[pWholeColumn] + taken);
    // The last column stretches: it gives or takes what the others leave.
    if (donor < columns - 1)
        setColumnWidth(donor, widths[donor] - taken);
}

void ExtdListbox::SetHasHeading(bool hasHeading)
{
    setHeaderHidden(!hasHeading);
}

QString ExtdListbox::Heading(int column) const
{
    return headerItem()->text(column);
}

void ExtdListbox::SetHeading(int column, const QString &text)
{
    if (column >= 0 && column < columnCount())
        headerItem()->setText(column, text);
}

int ExtdListbox::SelectionType() const
{
    // Any mode other than single selection reads as 1.
    return selectionMode() == QAbstractItemView::SingleSelection ? 0 : 1;
}

void ExtdListbox::SetSelectionType(int type)
{
    // Any type other than 0 gives extended selection.
    setSelectionMode(type == 0 ? QAbstractItemView::SingleSelection
                               : QAbstractItemView::ExtendedSelection);
}

void ExtdListbox::SetEnableDrag(bool enable)
{
    setDragEnabled(enable);
    // The list can be dragged from but never dropped on.
    setDragDropMode(enable ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
}

QTreeWidgetItem *ExtdListbox::NewRow(const QStringList &cells) const
{
    auto *item = new QTreeWidgetItem(cells);
    // Rows cannot be edited and never have children, which keeps the tree flat.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled
                   | Qt::ItemNeverHasChildren);
    return item;
}

void ExtdListbox::AddRow(const QString &text)
{
    AddRow(QStringList{text});
}

void ExtdListbox::AddRow(const QStringList &cells)
{
    QTreeWidgetItem *item = NewRow(cells);
    addTopLevelItem(item);
    // LastIndex is the new row's index; InsertRow sets it to the clamped place it used.
    pLastIndex = topLevelItemCount() - 1;
    UTWidenFor(item);
}

void ExtdListbox::InsertRow(int row, const QString &text)
{
    // An index out of range is clamped: a negative index inserts at the top, and one past the end
    // appends.
    const int at = qBound(0, row, topLevelItemCount());
    insertTopLevelItem(at, NewRow(QStringList{text}));
    pLastIndex = at;
}

void ExtdListbox::RemoveRow(int row)
{
    if (row >= 0 && row < topLevelItemCount())
        delete takeTopLevelItem(row);
}

void ExtdListbox::DeleteAllRows()
{
    clear();
    // clear() also deletes every item, and LastIndex goes back to -1.
    pLastIndex = -1;
}

int ExtdListbox::ListIndex() const
{
    // Read from the selection itself: a row's own selected flag can lag behind it once rows
    // have been removed.
    int first = -1;
    for (QTreeWidgetItem *item : selectedItems()) {
        const int row = indexOfTopLevelItem(item);
        // The lowest selected row wins, so "the first one when several are" means first by
        // position.
        if (row >= 0 && (first < 0 || row < first))
            first = row;
    }
    return first;
}

void ExtdListbox::SetListIndex(int row)
{
    // topLevelItem gives null for an index out of range, including -1, and that clears the
    // selection.
    QTreeWidgetItem *item = topLevelItem(row);
    if (!item) {
        clearSelection();
        return;
    }
    // The row becomes current and the only selected row, whatever the selection type.
    setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollToItem(item);
}

bool ExtdListbox::Selected(int row) const
{
    const QTreeWidgetItem *item = topLevelItem(row);
    return item && item->isSelected();
}

void ExtdListbox::SetSelected(int row, bool selected)
{
    QTreeWidgetItem *item = topLevelItem(row);
    if (!item)
        return;
    // The item's own flag would ignore the selection type: one row at a time stays one row.
    QItemSelectionModel::SelectionFlags flags = selected ? QItemSelectionModel::Select
                                                         : QItemSelectionModel::Deselect;
    // In one-at-a-time mode, selecting a row clears the others; deselecting always touches only
    // this row.
    if (selected && SelectionType() == 0)
        flags = QItemSelectionModel::ClearAndSelect;
    selectionModel()->select(indexFromItem(item), flags | QItemSelectionModel::Rows);
}

int ExtdListbox::SelCount() const
{
    return int(selectedItems().size());
}

QString ExtdListbox::Text() const
{
    return Cell(ListIndex(), 0);
}

QString ExtdListbox::Cell(int row, int column) const
{
    const QTreeWidgetItem *item = topLevelItem(row);
    // A row or column out of range gives an empty text, not a failure.
    if (!item || column < 0 || column >= columnCount())
        return QString();
    return item->text(column);
}

void ExtdListbox::SetCell(int row, int column, const QString &text)
{
    QTreeWidgetItem *item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount())
        return;
    item->setText(column, text);
    // Only the whole-shown column can need more width after its text changes.
    if (column == pWholeColumn)
        UTWidenFor(item);
}

bool ExtdListbox::CellBold(int row, int column) const
{
    const QTreeWidgetItem *item = topLevelItem(row);
    return item && column >= 0 && column < columnCount() && item->font(column).bold();
}

void ExtdListbox::SetCellBold(int row, int column, bool bold)
{
    QTreeWidgetItem *item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount())
        return;
    QFont font = item->font(column);
    font.setBold(bold);
    item->setFont(column, font);
}

QVariant ExtdListbox::RowTag(int row) const
{
    const QTreeWidgetItem *item = topLevelItem(row);
    // The tag is kept in column 0 under Qt::UserRole; a missing row gives an invalid QVariant.
    return item ? item->data(0, Qt::UserRole) : QVariant();
}

void ExtdListbox::SetRowTag(int row, const QVariant &tag)
{
    if (QTreeWidgetItem *item = topLevelItem(row))
        item->setData(0, Qt::UserRole, tag);
}

QMimeData *ExtdListbox::DragRowData(int row)
{
    auto data = std::make_unique<QMimeData>();
    // The unique_ptr deletes the data when the host refuses it or adds nothing to it; on success
    // ownership goes to the caller.
    if (!Event_DragRow(data.get(), row) || data->formats().isEmpty())
        return nullptr;
    return data.release();
}

// ---- drag flavours ----

QString ExtdListbox::FlavourMimeType(const QString &flavour)
{
    // Example: the flavour "tyND" becomes the prefix followed by "tyND", so each flavour is its
    // own format.
    return QStringLiteral("application/x-tillerby-") + flavour;
}

void ExtdListbox::SetFlavourText(QMimeData *drag, const QString &flavour, const QString &text)
{
    // A null drag is ignored here, and the static helpers below accept it too.
    if (drag)
        drag->setData(FlavourMimeType(flavour), text.toUtf8());
}

bool ExtdListbox::HasFlavour(const QMimeData *drag, const QString &flavour)
{
    return drag && drag->hasFormat(FlavourMimeType(flavour));
}

QString ExtdListbox::FlavourText(const QMimeData *drag, const QString &flavour)
{
    // A missing flavour or a null drag gives an empty text.
    return HasFlavour(drag, flavour) ? QString::fromUtf8(drag->data(FlavourMimeType(flavour)))
                                     : QString();
}
