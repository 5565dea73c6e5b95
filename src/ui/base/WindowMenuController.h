#pragma once

#include "ui/base/MenuItem.h"

#include <QPointer>

class QWidget;

// An item of the Window menu: stands for one open window and brings it forward when chosen.
class WindowMenuItem : public MenuItem {
    Q_OBJECT
public:
    explicit WindowMenuItem(QWidget *window, QObject *parent = nullptr);

    // Shows the window (raising it, and making a hidden one visible); the choice counts as
    // not handled, so false.
    virtual bool Action();
    // Always enabled; checked while its window is the frontmost one.
    void Event_EnableMenu() override;
    void Constructor(QWidget *window);
    // Identity, not title.
    virtual bool IsWindow(const QWidget *window) const;

    QWidget *Window() const { return pWindow; }

private:
    QPointer<QWidget> pWindow;
};

// Keeps the menu bar's Window menu listing the windows that registered themselves, in the
// order they opened. The Window menu's QMenu is shared by every window's own menu bar, so one
// change shows on all of them.
class WindowMenuController {
public:
    WindowMenuController() = default;
    virtual ~WindowMenuController() = default;
    WindowMenuController(const WindowMenuController &) = delete;
    WindowMenuController &operator=(const WindowMenuController &) = delete;

    // Appends an item captioned with the window's title as it is now.
    virtual void AddWindowToMenu(QWidget *window);
    // Removes the first item of that very window; nothing when it has none.
    virtual void RemoveWindowFromMenu(QWidget *window);

    // The "WindowMenu" menu of the menu bar; nullptr when there is no menu bar.
    static MenuItem *WindowMenu();
};
