#pragma once

#include <QString>

// What the notification e-mail store asks of its window (the window lists, shows and sends the
// queued e-mail). The window implements it; until then the store works without one.
class INotificationEmailWindow {
public:
    virtual ~INotificationEmailWindow() = default;

    virtual bool IsOpen() const = 0;
    // Rebuilds the folder tree from the root's daily folders.
    virtual void DisplayFolderContents(const QString &rootFolder) = 0;
    // Lists the folder's e-mail files and sends each, moving it to "Sent Items" when sent.
    virtual void DisplayAndProcess(const QString &folder) = 0;
    // The list's AddFile: a row for the file when the list shows its folder.
    virtual void AddFile(const QString &file) = 0;
};
