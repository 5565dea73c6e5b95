/*
 * Implements the list boxes bound to the change-notification hub. The two getters report the
 * notify names the host's layout set. ListenerData fetches the hub's list for this control's
 * window, and RebuildRows turns such a list into rows while keeping a chosen name selected.
 * SetReferenceNameSettings configures a box as a one-column list that names are dragged out of.
 */
#include "ui/base/BoundListBox.h"

#include "common/Globals.h"
#include "platform/LayoutFont.h"
#include "platform/RuntimeException.h"
#include "ui/base/AllowChangeGuard.h"
#include "ui/base/UpdateNotifier.h"

BoundListBox::BoundListBox(QWidget *parent)
    : ExtdListbox(parent)
{
}

QString BoundListBox::GetDependantNotifyName() const
{
    return DependantNotifyName;
}

QString BoundListBox::GetParentNotifyName() const
{
    return ParentNotifyName;
}

void BoundListBox::SelectItem(const QString &)
{
}

void BoundListBox::RebuildRows(const QString &data, const QString &selection)
{
    AllowChangeGuard guard;
    DeleteAllRows();
    // Stays -1 when nothing matches. Each match overwrites it, so the last equal row wins: "a,B,b"
    // with selection "b" selects row 2, and no match selects row 0.
    int noted = -1;
    // An empty text is a list without names, not one empty name.
    const QStringList names = data.isEmpty() ? QStringList() : data.split(kComma);
    for (const QString &name : names) {
        AddRow(name);
        if (name.compare(selection, Qt::CaseInsensitive) == 0)
            noted = LastIndex();
    }
    SetListIndex(noted >= 0 ? noted : 0);
}

QString BoundListBox::ListenerData()
{
    // A missing hub is an exception, not an empty list, so a caller never mistakes it for a list
    // without names.
    if (!gNotifyListener)
        throw NilObjectException(QStringLiteral("The change notifier does not exist."));
    // Keyed by the top-level window, so the same notify name can hold a different list in each
    // window.
    return gNotifyListener->GetListenerData(window(), this);
}

void BoundListBox::SetReferenceNameSettings(const QString &notifyName)
{
    ParentNotifyName = notifyName;
    setFont(LayoutFont(11));
    SetColumnCount(1);
    SetHasHeading(false);
    SetSelectionType(0);
    SetRequiresSelection(false);
    SetEnableDrag(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::ClickFocus);
}
