#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QVariant>
#include <functional>

class QMimeData;

// The program's list box: rows of one or more cells, optional headings, single or multiple
// selection, rows dragged out through the host's DragRow handler. On top of that it tells its
// host whether it has the keyboard focus, hands Page Up and Page Down to its window's paging,
// passes every other key to the host's KeyDown handler, and keeps Undo, Select All and Find
// off while it has the focus.
class ExtdListbox : public QTreeWidget {
    Q_OBJECT
public:
    explicit ExtdListbox(QWidget *parent = nullptr);
    ~ExtdListbox() override;

    // True while the list has the keyboard focus.
    bool HasFocus = false;

    // The host's KeyDown event: given the key text, true when the host handled the key.
    using KeyDownHandler = std::function<bool(const QString &key)>;
    void SetKeyDownHandler(KeyDownHandler handler) { pKeyDownHandler = std::move(handler); }
    // The host's DragRow event: fills the drag's data for the row; true lets the drag go ahead.
    using DragRowHandler = std::function<bool(QMimeData *drag, int row)>;
    void SetDragRowHandler(DragRowHandler handler) { pDragRowHandler = std::move(handler); }

    // ---- the framework's list box ----
    int ColumnCount() const { return columnCount(); }
    void SetColumnCount(int count);
    // Comma-separated widths: "40" pixels, "25%" of the list's width, "*" or nothing for an
    // equal share of what is left.
    void SetColumnWidths(const QString &widths);
    QString ColumnWidths() const { return pColumnWidths; }
    // A column whose texts must be read whole (a date cut short is misread): once a text is
    // wider than its share, it takes the lack from the widest other column.
    void SetColumnShowsWhole(int column);
    bool HasHeading() const { return !isHeaderHidden(); }
    void SetHasHeading(bool hasHeading);
    QString Heading(int column) const;
    void SetHeading(int column, const QString &text);
    // 0: one row at a time; 1: several rows.
    int SelectionType() const;
    void SetSelectionType(int type);
    bool EnableDrag() const { return dragEnabled(); }
    void SetEnableDrag(bool enable);
    // Once a row is selected, a click below the rows keeps it selected.
    bool RequiresSelection() const { return pRequiresSelection; }
    void SetRequiresSelection(bool on) { pRequiresSelection = on; }

    // Adds a row with the text in column 0, or one text per column; LastIndex is its index.
    void AddRow(const QString &text);
    void AddRow(const QStringList &cells);
    void InsertRow(int row, const QString &text);
    void RemoveRow(int row);
    void DeleteAllRows();
    int ListCount() const { return topLevelItemCount(); }
    int LastIndex() const { return pLastIndex; }

    // The selected row (the first one when several are), -1 for none.
    int ListIndex() const;
    // Selects only that row and makes it current; an index outside the rows leaves none.
    void SetListIndex(int row);
    bool Selected(int row) const;
    void SetSelected(int row, bool selected);
    int SelCount() const;
    // Column 0 of the selected row; empty when none is selected.
    QString Text() const;

    // Empty for a cell outside the rows or columns.
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString &text);
    bool CellBold(int row, int column) const;
    void SetCellBold(int row, int column, bool bold);
    QVariant RowTag(int row) const;
    void SetRowTag(int row, const QVariant &tag);

    // The drag data the host gives for the row; nullptr when it refuses the drag.
    QMimeData *DragRowData(int row);

    // The program's private drag flavours ("tyND", "tyNS", ...) travel as MIME types of their
    // own; the data is the text itself in UTF-8, with nothing added.
    static QString FlavourMimeType(const QString &flavour);
    static void SetFlavourText(QMimeData *drag, const QString &flavour, const QString &text);
    static bool HasFlavour(const QMimeData *drag, const QString &flavour);
    static QString FlavourText(const QMimeData *drag, const QString &flavour);

signals:
    // The framework's events that need no answer.
    void DoubleClick();
    void Change();

protected:
    // The framework's list box events, handled by the list itself.
    virtual void Event_EnableMenuItems();
    virtual bool Event_KeyDown(const QString &key);
    virtual void Event_LostFocus();
    virtual void Event_GotFocus();
    virtual bool Event_DragRow(QMimeData *drag, int row);
    virtual void Event_DoubleClick();

    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    QTreeWidgetItem *NewRow(const QStringList &cells) const;
    void ApplyColumnWidths();
    void WidenWholeColumn();
    void UTWidenFor(QTreeWidgetItem *item);

    KeyDownHandler pKeyDownHandler;
    DragRowHandler pDragRowHandler;
    QString pColumnWidths;
    int pWholeColumn = -1;
    int pLastIndex = -1;
    bool pRequiresSelection = false;
};
