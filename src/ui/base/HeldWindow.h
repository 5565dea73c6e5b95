#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

// The one window a store shows, known through its interface (Window has IsOpen): held while it
// is open; a window that closed or was deleted is made anew when next asked for.
template <typename Window>
class HeldWindow {
public:
    // The window while it is open, else nullptr.
    Window *Open() const { return pWindow && pObject && pWindow->IsOpen() ? pWindow : nullptr; }
    // The open window, made by make when none is open; nullptr when make gives none or the one it
    // gives is not open.
    Window *Get(const std::function<Window *()> &make)
    {
        if (!Open()) {
            pWindow = make();
            pObject = dynamic_cast<QObject *>(pWindow);
        }
        return Open();
    }

private:
    Window *pWindow = nullptr;
    // Tells when the window above has gone.
    QPointer<QObject> pObject;
};
