/*
 * Rebuilds the bound pop-up's rows from published data while an AllowChangeGuard is held. Refresh
 * keeps the chosen field selected, and Load selects the given one.
 */
#include "ui/base/FieldNamePopupMenu.h"

#include "ui/base/AllowChangeGuard.h"

FieldNamePopupMenu::FieldNamePopupMenu(QWidget *parent)
    : BoundPopupMenu(parent)
{
}

void FieldNamePopupMenu::Refresh(const QString &data, const QString &)
{
    AllowChangeGuard guard;
    // The held text is read before the rows are replaced, so it can be selected again afterwards.
    const QString previous = Text();
    BuildRows(ListText(data));
    SelectLastRowHolding(previous);
}

void FieldNamePopupMenu::Load(const QString &data, const QString &, const QString &selection)
{
    AllowChangeGuard guard;
    SelectLastRowOfPiece(BuildRows(ListText(data)), selection);
}

QString FieldNamePopupMenu::GetData()
{
    return ListenerData(window());
}

void FieldNamePopupMenu::SelectItem(const QString &name)
{
    const QString target = name.isEmpty() ? QStringLiteral("None") : name;
    int found = 0;
    for (int row = count() - 1; row >= 1; --row) {
        // Compared as held, without undoing the doubling: "A&&B" matches a row showing "A&B", but
        // "A&B" does not.
        if (RowText(row).compare(target, Qt::CaseInsensitive) == 0) {
            found = row;
            break;
        }
    }
    setCurrentIndex(count() > 0 ? found : -1);
}
