#pragma once

#include "ui/base/ExtdPopupMenu.h"
#include "ui/base/UpdateListener.h"

#include <QStringList>

// What the pop-up menus that show a list of the change-notification hub share: the two
// notify-name properties set by the host's layout, and the building of the rows "None", "-"
// and the names. The hub replaces all rows at every change of the list.
class BoundPopupMenu : public ExtdPopupMenu, public UpdateListener {
    Q_OBJECT
public:
    explicit BoundPopupMenu(QWidget *parent = nullptr);

    QString GetDependantNotifyName() const override;
    QString GetParentNotifyName() const override;
    void SelectItem(const QString &name) override;
    // The list the hub now holds for the control's first notify name.
    virtual QString GetData() = 0;

    QString DependantNotifyName;
    QString ParentNotifyName;

protected:
    // "None", followed by "-" and the names when there are any.
    static QString ListText(const QString &data);
    // Replaces all rows by one row per piece of the list text; returns the pieces.
    QStringList BuildRows(const QString &listText);
    // Selects the last row holding the text, row 0 when none does.
    void SelectLastRowHolding(const QString &text);
    // Selects the last row built from a piece equal to the selection, row 0 when none is.
    void SelectLastRowOfPiece(const QStringList &pieces, const QString &selection);
    // The hub's list for this control under the window (null: application-wide).
    QString ListenerData(QObject *window);
};
