#include "ui/base/WindowMenuController.h"

#include "platform/WindowList.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/Menu.h"

#include <QMenu>
#include <QWidget>

namespace {
// Takes the item out of the Window menu at once; the object goes when control returns to the
// event loop, as it may be the item whose choice is being handled.
void dropItem(MenuItem *menu, WindowMenuItem *item)
{
    if (menu)
        menu->Submenu()->removeAction(item);
    item->deleteLater();
}
}

WindowMenuItem::WindowMenuItem(QWidget *window, QObject *parent)
    : MenuItem(QString(), parent)
{
    Constructor(window);
    setCheckable(true);
    // The Window menu does not enable its items by itself.
    SetAutoEnable(false);
    connect(this, &QAction::triggered, this, [this] { Action(); });
}

void WindowMenuItem::Constructor(QWidget *window)
{
    pWindow = window;
}

bool WindowMenuItem::Action()
{
    if (QWidget *window = pWindow)
        BaseWindow::BringToFront(window);
    return false;
}

void WindowMenuItem::Event_EnableMenu()
{
    SetEnabled(true);
    setChecked(pWindow && pWindow == WindowList::Window(0));
}

bool WindowMenuItem::IsWindow(const QWidget *window) const
{
    return window && pWindow == window;
}

MenuItem *WindowMenuController::WindowMenu()
{
    return Menu::Instance()->FindItem(QStringLiteral("WindowMenu"));
}

void WindowMenuController::AddWindowToMenu(QWidget *window)
{
    MenuItem *menu = WindowMenu();
    if (!menu || !window)
        return;
    auto *item = new WindowMenuItem(window);
    item->SetText(window->windowTitle());
    menu->Append(item);
    // Qt deletes a window when it closes; one that goes without its close step must not leave
    // an item behind that stands for nothing.
    QObject::connect(window, &QObject::destroyed, item, [item] { dropItem(WindowMenu(), item); });
}

void WindowMenuController::RemoveWindowFromMenu(QWidget *window)
{
    MenuItem *menu = WindowMenu();
    if (!menu)
        return;
    const QList<MenuItem *> items = menu->Children();
    const qsizetype count = items.size();
    for (qsizetype index = 0; index < count; ++index) {
        auto *item = qobject_cast<WindowMenuItem *>(items.at(index));
        if (item && item->IsWindow(window)) {
            dropItem(menu, item);
            return;
        }
    }
}
