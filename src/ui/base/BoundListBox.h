#pragma once

#include "ui/base/ExtdListbox.h"
#include "ui/base/UpdateListener.h"

// What the list boxes that show a list of the change-notification hub share: the two
// notify-name properties set by the host's layout, the ListChanged event, and the rebuild of
// one row per name that keeps a chosen name selected.
class BoundListBox : public ExtdListbox, public UpdateListener {
    Q_OBJECT
public:
    explicit BoundListBox(QWidget *parent = nullptr);

    // The list of names that references are dragged or double-clicked out of: the hub's list
    // of that notify name in one column without heading, one row selected at a time, rows
    // dragged out, scrolled only up and down, and focused only by a click.
    void SetReferenceNameSettings(const QString &notifyName);

    QString GetDependantNotifyName() const override;
    QString GetParentNotifyName() const override;
    // The list boxes leave their selection to the host.
    void SelectItem(const QString &text) override;

    QString DependantNotifyName;
    QString ParentNotifyName;

signals:
    // The list data the control received, and the name the host should select ("" to keep).
    void ListChanged(const QString &data, const QString &selection);

protected:
    // Replaces the rows by one per name of the list, with gAllowChange lowered meanwhile, and
    // selects the last row equal to the selection (letter case ignored), row 0 when none is.
    void RebuildRows(const QString &data, const QString &selection);
    // The hub's list for this control under its own window.
    QString ListenerData();
};
