#pragma once

// The user-cancel test: Cmd+period on the Mac, Ctrl+period elsewhere, seen by an application
// event filter that is installed when the application object is made. The key press still
// reaches its window (a Cancel button bound to it is pressed as well).
class UserCancel {
public:
    UserCancel() = delete;

    // Whether the user pressed it since the last call; a press is reported once. A press
    // nobody asked about within a second is forgotten, so one made while nothing ran does not
    // cancel the next long operation.
    static bool UserCancelled();
    // The same question without using the press up.
    static bool IsPending();
    static void Clear();

    static void Install();
};

// Set by a Cancel button (or a report read that is stopped) to end the running operation at its
// next wait; the wait that throws clears it. Touched only from the GUI thread and its fibers.
inline bool gCancelled = false;
