#pragma once

// The program as a process among others on the desktop.
class MacProcess {
public:
    // Makes the program the front process: its active (or else its first visible) window is
    // restored when minimised, raised and activated. Without a visible window nothing happens.
    static void BringToFront();
};
