#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

// What the folder stores (script libraries, scanning definitions, databases) share: their
// subfolder of the documents folder, made when missing (a level-3 message when it cannot be read,
// or written where that is checked); the poll that reads the folder again when its date changed
// and republishes each name list application-wide when it differs, ignoring case; and the one
// window a store makes to list its folder.
class FolderStore {
public:
    // One name list is published under each notify name, in that order. An empty unwritable
    // template leaves writing unchecked.
    FolderStore(const QString &folderName, const QStringList &notifyNames, const QString &unreadableTemplate,
                const QString &unwritableTemplate);

    QString Folder() const { return pFolder; }
    // The list published under the notify name of that place.
    QString Names(qsizetype list = 0) const { return pNames.value(list); }
    // Holds the first lists, one per notify name, and registers them without notifying anybody.
    void Register(const QStringList &names);
    void Register(const QString &names) { Register(QStringList{names}); }
    // One poll: load is asked for the lists only when the folder's date changed.
    void Poll(const std::function<QStringList()> &load);
    void Poll(const std::function<QString()> &load);

    // Whether the window this store made is open.
    bool HasWindow() const;
    // The store's window, made by make and shown when none is open; make may give nullptr.
    QWidget *Window(const std::function<QWidget *()> &make);
    // Asks whether an entry of the folder is to be replaced, within the store's window while it
    // is open; true for the first option.
    bool AskToReplace(const QString &questionTemplate, const QString &arguments) const;
    // Whether both paths reach the same file (an alias and its target do).
    static bool SameFile(const QString &first, const QString &second);

private:
    QString pFolder;
    QStringList pNotifyNames;
    QStringList pNames;
    // The folder's date at the last poll; invalid before the first and while a date is too
    // recent to trust (another change may follow within the same tick and carry the same date).
    QDateTime pFolderDate;
    QPointer<QWidget> pWindow;
};
