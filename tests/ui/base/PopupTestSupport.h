#pragma once

#include "common/Globals.h"
#include "ui/base/ExtdPopupMenu.h"
#include "ui/base/UpdateNotifier.h"

#include <QStringList>

// The rows of a pop-up as they are held ("&" doubled).
inline QStringList HeldRows(const ExtdPopupMenu &menu)
{
    QStringList rows;
    for (int row = 0; row < menu.count(); ++row)
        rows.append(menu.RowText(row));
    return rows;
}

// Puts gAllowChange back after each test.
class AllowChangeRestorer {
public:
    AllowChangeRestorer() : pSaved(gAllowChange) {}
    ~AllowChangeRestorer() { gAllowChange = pSaved; }

private:
    bool pSaved;
};

// Makes the hub the application's hub of name lists for as long as it lives.
class HubInstaller {
public:
    explicit HubInstaller(UpdateNotifier *hub) : pSaved(gNotifyListener) { gNotifyListener = hub; }
    ~HubInstaller() { gNotifyListener = pSaved; }
    HubInstaller(const HubInstaller &) = delete;
    HubInstaller &operator=(const HubInstaller &) = delete;

private:
    UpdateNotifier *pSaved;
};
