/*
 * Handles the program as one process on the desktop: it brings the program's own window forward
 * and starts other applications detached. BringToFront prefers the active window. Failing that, it
 * takes the first visible window, dialog or sheet, and uses a minimised one only when no other is
 * shown. LaunchApplication goes through /usr/bin/open on macOS and starts the executable directly
 * elsewhere.
 */
#include "platform/MacProcess.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QWidget>

namespace {
// A visible window of the program, preferring one that is not minimised.
QWidget *frontCandidate()
{
    QWidget *minimised = nullptr;
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = candidate->windowType();
        // Tool windows, popups and other kinds are skipped, so only windows, dialogs and sheets
        // can be chosen.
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
    // A minimised window is restored first, because raising it alone would leave it minimised.
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    // On macOS activating a window also activates the application.
    window->activateWindow();
}

bool MacProcess::LaunchApplication(const QString &path, QString *failure)
{
    const QFileInfo item(path);
    bool started = false;
    if (!item.exists()) {
        if (failure)
            *failure = QStringLiteral("the application cannot be found");
        return false;
    }
#if defined(Q_OS_MACOS)
    // open gets the bundle path as its own argument, so the path needs no quoting.
    started = QProcess::startDetached(QStringLiteral("/usr/bin/open"), {item.absoluteFilePath()});
#else
    if (!item.isFile() || !item.isExecutable()) {
        if (failure)
            *failure = QStringLiteral("applications cannot be launched on this system");
        return false;
    }
    started = QProcess::startDetached(item.absoluteFilePath(), {});
#endif
    if (!started && failure)
        *failure = QStringLiteral("the application could not be started");
    return started;
}
