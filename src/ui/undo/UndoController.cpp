#include "ui/undo/UndoController.h"

#include "ui/undo/IUndoControl.h"

namespace {
bool SameName(const QString &first, const QString &second)
{
    return first.compare(second, Qt::CaseInsensitive) == 0;
}

// One character: one UTF-16 unit or a surrogate pair.
bool IsOneCharacter(const QString &text)
{
    return text.size() == 1 || (text.size() == 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate());
}
}

UndoController::UndoController(IUndoControl *target) : pTarget(target)
{
    Reset();
}

void UndoController::Reset()
{
    pUndoStack.clear();
    RecordAction(nullptr, kCantUndo, 0, 0, QStringLiteral(""), 0, 0, QStringLiteral(""));
}

QString UndoController::GetUndoMenuText() const
{
    if (pUndoStack.size() < 2)
        return kCantUndo;
    return QStringLiteral("Undo ") + pUndoStack.back().GetAction();
}

void UndoController::UndoAction()
{
    if (pUndoStack.size() < 2)
        return;
    // Off the stack first: a target that fails has still used the record up.
    const UndoDetails record = std::move(pUndoStack.back());
    pUndoStack.pop_back();
    if (pTarget)
        pTarget->UndoAction(record);
}

void UndoController::RecordAction(IUndoControl *target, const QString &action, int origSelPara, int origSelStart,
                                  const UndoData &origData, int newSelPara, int newSelStart,
                                  const UndoData &newData)
{
    Q_UNUSED(target);
    if (action.isEmpty())
        return;
    const bool typing = SameName(action, QStringLiteral("Typing"));
    const bool backSpace = SameName(action, QStringLiteral("BackSpace"));
    const bool forwardDelete = SameName(action, QStringLiteral("Delete"));
    if (typing || backSpace || forwardDelete) {
        // Nothing typed or nothing removed is no edit (an undo of it would do nothing).
        if (typing && newData.Text().isEmpty())
            return;
        if (!typing && origData.Text().isEmpty())
            return;
        UndoDetails &top = pUndoStack.back();
        if (SameName(top.GetAction(), action) && top.GetOrigSelPara() == origSelPara) {
            if (typing && JoinTyping(top, origSelPara, origSelStart, origData, newData))
                return;
            if (backSpace && JoinBackSpace(top, origSelPara, origSelStart, origData))
                return;
            if (forwardDelete && JoinDelete(top, origSelPara, origSelStart, origData))
                return;
        }
    }
    pUndoStack.emplace_back(action, origSelPara, origSelStart, origData, newSelPara, newSelStart, newData);
}

bool UndoController::JoinTyping(UndoDetails &top, int, int origSelStart, const UndoData &origData,
                                const UndoData &newData) const
{
    // A return starts a record of its own. Typing over a selection does too: the run keeps
    // only its own old data, and undo has to bring the replaced selection back.
    if (newData.Text() == QStringLiteral("\r") || !origData.Text().isEmpty())
        return false;
    if (top.GetOrigSelStart() + top.GetNewData().Length() != origSelStart)
        return false;
    top.SetNewData(top.GetNewData().Text() + newData.Text());
    return true;
}

bool UndoController::JoinBackSpace(UndoDetails &top, int, int origSelStart, const UndoData &origData) const
{
    // Only a single removed character right before the run joins; a removed selection is a
    // step of its own.
    if (!IsOneCharacter(origData.Text()) || origSelStart + origData.Length() != top.GetOrigSelStart())
        return false;
    top.SetOrigData(UndoData::Join(origData, top.GetOrigData()));
    top.SetOrigSelStart(origSelStart);
    return true;
}

bool UndoController::JoinDelete(UndoDetails &top, int, int origSelStart, const UndoData &origData) const
{
    if (origSelStart != top.GetOrigSelStart())
        return false;
    top.SetOrigData(UndoData::Join(top.GetOrigData(), origData));
    return true;
}
