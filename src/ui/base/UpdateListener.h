#pragma once

#include <QString>

// A control that shows a name list kept by the change-notification hub (UpdateNotifier).
// The hub calls only GetParentNotifyName, Refresh and Load.
class UpdateListener {
public:
    virtual ~UpdateListener() = default;

    // Rebuilds the control from the list published under the name.
    virtual void Refresh(const QString &data, const QString &name) = 0;
    // Fills the control from the list and selects the entry `selection`.
    virtual void Load(const QString &data, const QString &name, const QString &selection) = 0;
    virtual QString GetDependantNotifyName() const = 0;
    // The notify names the control follows, joined by kComma.
    virtual QString GetParentNotifyName() const = 0;
    virtual void SelectItem(const QString &text) = 0;
};
