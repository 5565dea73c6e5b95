#pragma once

#include "app/tbTY.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"

#include <QStringList>
#include <functional>

// The application's menu bar for one test, also when an assertion ends it early.
struct MenuBarScope {
    MenuBarScope()
    {
        app.SetMenuBar(Menu::Instance());
        app._ApplicationAddMenuHandlers();
    }
    ~MenuBarScope() { Menu::Release(); }
    tbTY app;
};

// Which of the Edit, Find and File items an editor's enabling step turns on, every item off
// before it runs.
inline QStringList EnabledEditItems(const std::function<void()> &enablingStep)
{
    const QList<MenuItem *> items = {EditUndo(), EditCut(), EditCopy(), EditPaste(), EditClear(), EditSelectAll(),
                                     EditFind(), FindFind(), FindNext(), FindReplaceFind(), FindReplaceAll(),
                                     FilePageSetup(), FilePrint()};
    for (MenuItem *item : items)
        item->SetEnabled(false);
    enablingStep();
    QStringList on;
    for (MenuItem *item : items)
        if (item->Enabled())
            on << item->Name();
    return on;
}
