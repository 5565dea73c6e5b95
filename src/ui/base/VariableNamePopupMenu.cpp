/*
 * Rebuilds the rows from a published list under an AllowChangeGuard. Refresh reselects the last
 * row holding the earlier text; Load selects the given entry among the new rows.
 */
#include "ui/base/VariableNamePopupMenu.h"

#include "ui/base/AllowChangeGuard.h"

VariableNamePopupMenu::VariableNamePopupMenu(QWidget *parent)
    : BoundPopupMenu(parent)
{
}

void VariableNamePopupMenu::Refresh(const QString &data, const QString &)
{
    AllowChangeGuard guard;
    // The text is read before BuildRows replaces the rows, because afterwards the old choice is
    // gone.
    const QString previous = Text();
    BuildRows(ListText(data));
    SelectLastRowHolding(previous);
}

void VariableNamePopupMenu::Load(const QString &data, const QString &, const QString &selection)
{
    AllowChangeGuard guard;
    SelectLastRowOfPiece(BuildRows(ListText(data)), selection);
}

QString VariableNamePopupMenu::GetData()
{
    // Looks up the list under the widget's top-level window.
    return ListenerData(window());
}
