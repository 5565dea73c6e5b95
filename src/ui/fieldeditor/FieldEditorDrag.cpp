// Drag and drop: the selection dragged out as plain text, and dropped text taken in.
#include "ui/fieldeditor/FieldEditor.h"

#include "common/Globals.h"
#include "ui/base/Clipboard.h"
#include "ui/undo/UndoController.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>

namespace {

// HDDropObject compares against this code to tell a move. actionOf turns every other Qt action,
// copy and link included, into 1.
constexpr int kMoveAction = 2;

int actionOf(Qt::DropAction action)
{
    return action == Qt::MoveAction ? kMoveAction : 1;
}

// Positions are ordered by line first, then by character. An equal position is not before itself,
// so both ends of a range count as outside it.
bool before(int l1, int c1, int l2, int c2)
{
    return l1 < l2 || (l1 == l2 && c1 < c2);
}

} // namespace

void FieldEditor::UTDragOut(QMimeData *item, const QRect &)
{
    auto *drag = new QDrag(this);
    drag->setMimeData(item);
    drag->setDragCursor(QCursor(Qt::PointingHandCursor).pixmap(), Qt::MoveAction);
    // The drag offers copy and move, with move as the default. exec runs until the drag ends.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

void FieldEditor::dragEnterEvent(QDragEnterEvent *event)
{
    Event_DragEnter(event->mimeData(), actionOf(event->proposedAction()));
    // The proposed action is accepted whatever Event_DragEnter returns.
    event->acceptProposedAction();
}

void FieldEditor::dragMoveEvent(QDragMoveEvent *event)
{
    const QPoint p = event->position().toPoint();
    Event_DragOver(p.x(), p.y(), event->mimeData(), actionOf(event->proposedAction()));
    event->acceptProposedAction();
}

void FieldEditor::dragLeaveEvent(QDragLeaveEvent *)
{
    // Only the in-progress flag is cleared. pDragLine and pDragChar keep the last hovered point.
    Event_DragExit(nullptr, 0);
}

void FieldEditor::dropEvent(QDropEvent *event)
{
    Event_DropObject(event->mimeData(), actionOf(event->proposedAction()));
    event->acceptProposedAction();
}

bool FieldEditor::Event_DragEnter(const QMimeData *, int)
{
    pLastLine = 0;
    pLastChar = 0;
    mDragInProgress = true;
    return false;
}

void FieldEditor::Event_DragExit(const QMimeData *, int)
{
    mDragInProgress = false;
}

bool FieldEditor::Event_DragOver(int x, int y, const QMimeData *item, int action)
{
    HDDragOver(x, y, item, action);
    emit DragOver(x, y, item, action);
    return false;
}

void FieldEditor::Event_DropObject(const QMimeData *item, int action)
{
    mDragInProgress = false;
    // Text is dropped at the point HDDragOver last stored. Anything without text goes to
    // RaiseDropObject unchanged.
    if (item && item->hasText())
        HDDropObject(GetDroppedText(item), action);
    else
        RaiseDropObject(item, action);
}

void FieldEditor::HDDragOver(int x, int y, const QMimeData *, int)
{
    if (!mFocus)
        setFocus(Qt::OtherFocusReason);
    // The pixel position becomes a line and character in pDragLine and pDragChar. HDDropObject
    // later uses these as the drop point.
    UTGetSelectionPoint(x, y, pDragLine, pDragChar);
    if (pDragLine == pLastLine && pDragChar == pLastChar)
        return;
    // For a drag that started in this field, hovering inside the polygon stored for that line sets
    // the point to -1, -1. HDDropObject then drops nothing.
    if (pDragInternal && pDragLine < int(pLinePolygons.size()) && pLinePolygons[pDragLine]
        && pLinePolygons[pDragLine]->ContainsPoint(Point(x, y))) {
        pDragLine = -1;
        pDragChar = -1;
        return;
    }
    UTCursorStop();
    pLastLine = pDragLine;
    pLastChar = pDragChar;
    UTCursorStart(pDragLine, pDragChar);
}

QString FieldEditor::GetDroppedText(const QMimeData *item)
{
    // Single-line fields turn each line end into a space, so the drop stays on one line.
    QString text = Clipboard::FromSystem(item->text());
    if (!mMultipleline)
        text.replace(kEndOfLine, kSpace);
    return text;
}

bool FieldEditor::AllowDrop(int, int)
{
    return true;
}

void FieldEditor::HDDropObject(const QString &text, int action)
{
    if (mReadonly)
        return;
    if (!AllowDrop(pDragLine, pDragChar)) {
        QApplication::beep();
        return;
    }
    UTCursorStop();
    // The point is -1 when HDDragOver found the pointer inside the line polygon.
    if (pDragLine == -1)
        return;
    if (!text.isEmpty()) {
        const int dl = pDragLine;
        const int dc = pDragChar;
        if (pDragInternal && action == kMoveAction) {
            // A move onto a point inside the moved text itself would tear it apart.
            const bool inside = before(pSelStrLine, pSelStrChar, dl, dc) && before(dl, dc, pSelEndLine, pSelEndChar);
            if (inside) {
                setFocus(Qt::OtherFocusReason);
                return;
            }
            // When the source lies before the target, the text is pasted first and the original
            // removed after. Example: line "abcdef" with "bc" at 1..3 dropped at 5 becomes
            // "abcdebcf". Deleting at 1 gives "adebcf", and UTDeleteText shifts the selection
            // start from 5 to 3, which is what gets recorded.
            if (before(pSelStrLine, pSelStrChar, dl, dc)) {
                const int oldLine = pSelStrLine;
                const int oldChar = pSelStrChar;
                UTSelectionSet(dl, dc, dl, dc);
                UTPasteText(text, dl, dc);
                UTDeleteText(text, oldLine, oldChar);
                UTRecord(QStringLiteral("Drag (Move)"), oldLine, oldChar, text, pSelStrLine, pSelStrChar, text);
            } else {
                // When the target lies before the source, the record is written while pSelStr
                // still marks the source. UTPasteText then shifts pSelStr past the inserted text,
                // so the old values still name the original text to delete.
                UTRecord(QStringLiteral("Drag (Move)"), pSelStrLine, pSelStrChar, text, dl, dc, text);
                UTPasteText(text, dl, dc);
                const int oldLine = pSelStrLine;
                const int oldChar = pSelStrChar;
                UTSelectionSet(dl, dc, dl, dc);
                UTDeleteText(text, oldLine, oldChar);
            }
        } else if (pDragInternal) {
            // A copy is recorded as a pure insertion: empty old data at 0, 0.
            UTRecord(QStringLiteral("Drag (Copy)"), 0, 0, QString(), dl, dc, text);
            UTPasteText(text, dl, dc);
            UTSelectionSet(dl, dc, dl, dc);
        } else {
            // For an external drop, the selection is collapsed to the drop point before pasting,
            // so UTPasteText's selection shifting has a known start.
            UTSelectionSet(dl, dc, dl, dc);
            UTRecord(QStringLiteral("Drag (Copy)"), 0, 0, QString(), dl, dc, text);
            UTPasteText(text, dl, dc);
            UTSelectionSet(dl, dc, dl, dc);
        }
        Repaint(true);
    }
    // Every drop that passes the read-only and AllowDrop checks ends here, including an empty text
    // or a -1 point.
    setFocus(Qt::OtherFocusReason);
}
