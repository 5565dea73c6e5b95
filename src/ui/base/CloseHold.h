#pragma once

#include "ui/base/BaseWindow.h"

#include <QPointer>

// Holds a window open while one of its handlers runs a nested event loop (a modal picker or
// chooser): a close asked for meanwhile, the program's quit included, is refused, since it would
// free the window and its handler under the loop. The window's own setting comes back at the end.
class CloseHold {
public:
    explicit CloseHold(QWidget *window) : pWindow(qobject_cast<BaseWindow *>(window))
    {
        if (!pWindow)
            return;
        pSaved = pWindow->GetAllowClose();
        pWindow->SetAllowClose(false);
    }
    ~CloseHold()
    {
        if (pWindow)
            pWindow->SetAllowClose(pSaved);
    }
    CloseHold(const CloseHold &) = delete;
    CloseHold &operator=(const CloseHold &) = delete;

private:
    QPointer<BaseWindow> pWindow;
    bool pSaved = true;
};
