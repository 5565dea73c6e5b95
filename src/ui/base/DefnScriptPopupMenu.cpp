#include "ui/base/DefnScriptPopupMenu.h"

#include "common/Globals.h"
#include "ui/base/AllowChangeGuard.h"

DefnScriptPopupMenu::DefnScriptPopupMenu(QWidget *parent)
    : BoundPopupMenu(parent)
{
}

void DefnScriptPopupMenu::Refresh(const QString &data, const QString &)
{
    AllowChangeGuard guard;
    // Kept, not reset to "None": a new script in the folder must not drop the one chosen.
    const QString previous = Text();
    BuildScriptRows(data);
    SelectLastRowHolding(previous);
    emit ListChanged();
}

void DefnScriptPopupMenu::Load(const QString &data, const QString &, const QString &)
{
    AllowChangeGuard guard;
    BuildScriptRows(data);
    setCurrentIndex(0);
}

QString DefnScriptPopupMenu::GetData()
{
    return ListenerData(nullptr);
}

void DefnScriptPopupMenu::BuildScriptRows(const QString &data)
{
    BuildRows(ListText(data) + kComma + QStringLiteral("-") + kComma + QStringLiteral("Edit Scripts..."));
}
