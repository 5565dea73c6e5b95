#include "ui/base/DatabasePopupMenu.h"

#include "ui/base/AllowChangeGuard.h"

DatabasePopupMenu::DatabasePopupMenu(QWidget *parent)
    : BoundPopupMenu(parent)
{
}

void DatabasePopupMenu::Refresh(const QString &data, const QString &)
{
    AllowChangeGuard guard;
    // Kept, not reset to "None": a new database in the folder must not drop the one chosen.
    const QString previous = Text();
    BuildRows(ListText(data));
    SelectLastRowHolding(previous);
    emit ListChanged();
}

void DatabasePopupMenu::Load(const QString &data, const QString &, const QString &)
{
    AllowChangeGuard guard;
    BuildRows(ListText(data));
    setCurrentIndex(0);
}

QString DatabasePopupMenu::GetData()
{
    return ListenerData(nullptr);
}

void DatabasePopupMenu::SetValue(const QString &name)
{
    AllowChangeGuard guard;
    // Unlike SelectItem: the first equal row wins, row 0 included, and "" is not "None".
    setCurrentIndex(count() > 0 ? 0 : -1);
    for (int row = 0; row < count(); ++row) {
        if (RowText(row).compare(name, Qt::CaseInsensitive) == 0) {
            setCurrentIndex(row);
            break;
        }
    }
}
