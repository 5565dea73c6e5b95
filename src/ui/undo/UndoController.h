#pragma once

#include "ui/undo/UndoData.h"
#include "ui/undo/UndoDetails.h"

#include <QString>
#include <vector>

class IUndoControl;

// One editor's edit history. Consecutive typing, backspace and forward-delete keystrokes join
// into one record each; Undo hands the newest record back to the editor. There is no redo.
// The bottom entry is always the placeholder "Can't Undo", which is never undone.
class UndoController {
public:
    explicit UndoController(IUndoControl *target);
    UndoController(const UndoController &) = delete;
    UndoController &operator=(const UndoController &) = delete;

    // Takes the newest record off and passes it to the target; nothing with none recorded.
    void UndoAction();
    // "Undo " and the newest record's action, or "Can't Undo".
    QString GetUndoMenuText() const;
    // Records one edit. The target is the calling editor; undo always goes to the one given
    // at construction.
    void RecordAction(IUndoControl *target, const QString &action, int origSelPara, int origSelStart,
                      const UndoData &origData, int newSelPara, int newSelStart, const UndoData &newData);
    // Forgets every record, as after a whole new text.
    void Reset();

    static inline const QString kCantUndo = QStringLiteral("Can't Undo");

private:
    bool JoinTyping(UndoDetails &top, int origSelPara, int origSelStart, const UndoData &origData,
                    const UndoData &newData) const;
    bool JoinBackSpace(UndoDetails &top, int origSelPara, int origSelStart, const UndoData &origData) const;
    bool JoinDelete(UndoDetails &top, int origSelPara, int origSelStart, const UndoData &origData) const;

    IUndoControl *pTarget = nullptr;
    std::vector<UndoDetails> pUndoStack;
};
