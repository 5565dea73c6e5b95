#pragma once

#include <QString>

// What a rich text editor remembers of a drag over it, so the change that follows the drop
// can be taken back or recorded as a move or a copy.
class DragUndoDetails {
public:
    DragUndoDetails(int dragStart, const QString &dragText, bool dragInternal, int dragAction)
        : pDragInternal(dragInternal), pDragAction(dragAction), pDragText(dragText), pDragStart(dragStart)
    {
    }

    // The platform's move action.
    static constexpr int kMoveAction = 2;

    int GetDragAction() const { return pDragAction; }
    bool GetDragInternal() const { return pDragInternal; }
    QString GetDragText() const { return pDragText; }
    int GetDragStart() const { return pDragStart; }

private:
    bool pDragInternal = false;
    int pDragAction = 0;
    QString pDragText;
    int pDragStart = 0;
};
