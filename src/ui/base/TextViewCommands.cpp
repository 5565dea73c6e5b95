/*
 * Binds Copy and Select All handlers to a text view, and switches those Edit items on only when
 * the view has a selection or any text.
 */
#include "ui/base/TextViewCommands.h"

#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"

#include <QTextEdit>

void ServeTextViewCommands(QTextEdit *view)
{
    Menu::AddMenuHandler(view, QStringLiteral("EditCopy"), [view] {
        view->copy();
        return true;
    });
    Menu::AddMenuHandler(view, QStringLiteral("EditSelectAll"), [view] {
        view->selectAll();
        return true;
    });
    Menu::SetEnableMenuItems(view, [view] {
        // This only ever enables items and never disables them. Each item is checked for null
        // first.
        if (MenuItem *copy = EditCopy(); copy && view->textCursor().hasSelection())
            copy->SetEnabled(true);
        if (MenuItem *all = EditSelectAll(); all && !view->document()->isEmpty())
            all->SetEnabled(true);
    });
}
