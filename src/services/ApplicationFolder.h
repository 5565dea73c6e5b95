#pragma once

#include <QString>

// The documents folder: the one folder inside the user's Documents folder under which every
// folder store keeps its own subfolder. Its name carries the major version, so each major
// version works in a folder of its own.
class ApplicationFolder {
public:
    // Finds or creates the folder at once.
    ApplicationFolder();
    virtual ~ApplicationFolder() = default;
    ApplicationFolder(const ApplicationFolder &) = delete;
    ApplicationFolder &operator=(const ApplicationFolder &) = delete;

    // The documents folder; made again first when it has gone.
    virtual QString GetFolder();

    // "Tillerby (Vers. <major>) Documents".
    static QString FolderName(int majorVersion);

private:
    void UTCreateFolder();

    QString pFolder;
};
