#pragma once

#include <QString>

// The user's standard folders, as absolute paths without a trailing separator.
class SystemFolders {
public:
    static QString Documents();
    // Where the program keeps its preferences files (on macOS ~/Library/Preferences).
    static QString Preferences();
    static QString Temporary();
    // The user's Trash: ~/.Trash on macOS, the freedesktop.org home trash elsewhere.
    static QString Trash();
    static QString UserHome();
};
