#include "platform/MacProcess.h"

#include <QApplication>
#include <QWidget>

namespace {
// A visible window of the program, preferring one that is not minimised.
QWidget *frontCandidate()
{
    QWidget *minimised = nullptr;
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = candidate->windowType();
        if (!candidate->isVisible() || (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet))
            continue;
        if (!candidate->isMinimized())
            return candidate;
        if (!minimised)
            minimised = candidate;
    }
    return minimised;
}
}

void MacProcess::BringToFront()
{
    QWidget *window = QApplication::activeWindow();
    if (!window)
        window = frontCandidate();
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    // On macOS activating a window also activates the application.
    window->activateWindow();
}
