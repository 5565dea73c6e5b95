#pragma once

#include <QString>

// Whether the program's windows can be shown. Started where no display can be opened (cron, a
// systemd timer, a display that has gone), the program comes up on Qt's offscreen platform
// instead of ending in Qt, and then does only what needs no window.
class WindowSystem {
public:
    // Before the application object exists: where neither QT_QPA_PLATFORM nor -platform chose a
    // platform, Qt's own order is tried with the offscreen platform after it. Nothing changes on
    // macOS.
    static void PrepareStart(int argc, char **argv);
    // Once the application object exists: notes whether only the offscreen platform came up, and
    // takes the list back out of the environment, so that the programs it starts choose alone.
    static void Started();
    // False where no display could be opened: no window can reach anybody.
    static bool IsAvailable();
    // Why no display could be opened, in Qt's words ("could not connect to display :99"); empty
    // where one was, or Qt gave none.
    static QString WhyUnavailable();
    // Tests: a start that found no display, or one that did.
    static void SetAvailable(bool available);
};
