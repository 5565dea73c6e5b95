#pragma once

#include <QString>

// The installed resources folder (syntax rule files, pictures, AppleScripts).
class ResourceFolder {
public:
    // Absolute path of the resources folder, or empty when none is found.
    static QString Path();
    // Path of an item inside the resources folder; empty when there is no resources folder.
    static QString FilePath(const QString &relative);

    // The search behind Path(): the folder named by environmentValue when it is not empty
    // (and only that one); else "resources" beside the executable; else "../resources" (a
    // build tree beside the sources); else, on macOS, the bundle's "Contents/Resources".
    static QString Locate(const QString &executableFolder, const QString &environmentValue);
};
