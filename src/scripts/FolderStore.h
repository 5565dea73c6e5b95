#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

// What the script libraries share as folder stores: their subfolder of the documents folder,
// made when missing (a level-3 message when it cannot be read, or written where that is
// checked), and the poll that reads the folder again when its date changed and republishes the
// name list application-wide when it differs, ignoring case.
class FolderStore {
public:
    // An empty unwritable template leaves writing unchecked.
    FolderStore(const QString &folderName, const QString &notifyName, const QString &unreadableTemplate,
                const QString &unwritableTemplate);

    QString Folder() const { return pFolder; }
    QString Names() const { return pNames; }
    // Holds the first list and registers it without notifying anybody.
    void Register(const QString &names);
    // One poll: load is asked for the names only when the folder's date changed.
    void Poll(const std::function<QString()> &load);

private:
    QString pFolder;
    QString pNotifyName;
    QString pNames;
    // The folder's date at the last poll; invalid before the first and while a date is too
    // recent to trust (another change may follow within the same tick and carry the same date).
    QDateTime pFolderDate;
};
