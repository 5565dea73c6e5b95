#pragma once

#include <Qt>

// Whether keys are held down at this moment. Qt can ask the window system only for the
// modifiers; other keys are followed through an application event filter, so only keys
// pressed while the program had focus count. The filter is installed when the application
// object is made.
class Keyboard {
public:
    Keyboard() = delete;

    // The command key: Cmd on the Mac, Ctrl elsewhere.
    static bool AsyncOSKey();
    static bool AsyncCommandKey();
    // Option on the Mac, Alt elsewhere.
    static bool AsyncOptionKey();
    static bool AsyncShiftKey();
    // The Control key itself, on the Mac too.
    static bool AsyncControlKey();
    // By the Mac's virtual key code; known: 47, the period key.
    static bool AsyncKeyDown(int macKeyCode);

    static void Install();
};
