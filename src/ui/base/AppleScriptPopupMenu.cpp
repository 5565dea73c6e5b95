#include "ui/base/AppleScriptPopupMenu.h"

#include "ui/base/AllowChangeGuard.h"

AppleScriptPopupMenu::AppleScriptPopupMenu(QWidget *parent)
    : BoundPopupMenu(parent)
{
}

void AppleScriptPopupMenu::Refresh(const QString &data, const QString &)
{
    AllowChangeGuard guard;
    // Kept, not reset to "None": a new file in the folder must not drop the one chosen.
    const QString previous = Text();
    BuildRows(ListText(data));
    SelectLastRowHolding(previous);
    emit ListChanged();
}

void AppleScriptPopupMenu::Load(const QString &data, const QString &, const QString &)
{
    AllowChangeGuard guard;
    BuildRows(ListText(data));
    setCurrentIndex(0);
}

QString AppleScriptPopupMenu::GetData()
{
    return ListenerData(nullptr);
}
