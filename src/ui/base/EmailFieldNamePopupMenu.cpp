/*
 * Rebuilds the field-name pop-up from a comma list, turning "-" into separators and selecting the
 * row matching the selection.
 */
#include "ui/base/EmailFieldNamePopupMenu.h"

#include "common/Globals.h"
#include "ui/base/AllowChangeGuard.h"

EmailFieldNamePopupMenu::EmailFieldNamePopupMenu(QWidget *parent)
    : ExtdPopupMenu(parent)
{
}

void EmailFieldNamePopupMenu::Load(const QString &list, const QString &selection)
{
    AllowChangeGuard guard;
    DeleteAllRows();
    int chosen = 0;
    // An empty list splits into one empty piece, so it yields one blank row, and that row is
    // selected.
    const QStringList items = list.split(kComma);
    for (const QString &item : items) {
        if (item == QStringLiteral("-")) {
            AddSeparator();
            continue;
        }
        AddRow(item);
        if (item.compare(selection, Qt::CaseInsensitive) == 0)
            chosen = count() - 1;
    }
    setCurrentIndex(count() > 0 ? chosen : -1);
}
