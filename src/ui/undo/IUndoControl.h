#pragma once

class UndoDetails;

// What an editor offers its undo stack: reverse one recorded edit, by the same conventions
// under which the editor recorded it.
class IUndoControl {
public:
    virtual ~IUndoControl() = default;
    virtual void UndoAction(const UndoDetails &record) = 0;
};
