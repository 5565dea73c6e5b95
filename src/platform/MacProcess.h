#pragma once

#include <QString>

// The program as a process among others on the desktop.
class MacProcess {
public:
    // Makes the program the front process: its active (or else its first visible) window is
    // restored when minimised, raised and activated. Without a visible window nothing happens.
    static void BringToFront();
    // Starts an application (on the Mac brings it to the front when it runs already) without
    // waiting for it; the path is its own argument, never part of a command line. Off the Mac
    // only an executable file can be started. False, with the reason when asked, when it could
    // not be started.
    static bool LaunchApplication(const QString &path, QString *failure = nullptr);
};
