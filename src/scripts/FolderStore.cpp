/*
 * Implements the folder store shared by the script libraries. The constructor finds the documents
 * folder, makes the named subfolder when it is missing and shows a level-3 message when the folder
 * cannot be read or, given a template, written. Register sets one name list per notify name
 * without notifying anyone. Poll compares the folder's modification date with the one it kept,
 * reloads through its callback only after a change, and notifies only the lists that differ. The
 * window helpers keep the one window the store made and ask the window handler whether it still
 * exists.
 */
#include "scripts/FolderStore.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "services/ApplicationFolder.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/dialogs/QueryOptionWindow.h"
#include "ui/dialogs/WindowHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

FolderStore::FolderStore(const QString &folderName, const QStringList &notifyNames, const QString &unreadableTemplate,
                         const QString &unwritableTemplate)
    : pNotifyNames(notifyNames), pNames(notifyNames.size())
{
    // Falls back to a local ApplicationFolder while the global one is not set.
    const QString documents = gAppFolder ? gAppFolder->GetFolder() : ApplicationFolder().GetFolder();
    if (!documents.isEmpty()) {
        pFolder = QDir(documents).filePath(folderName);
        // A dangling alias does not exist but is still a symlink, so no folder is made in its
        // place.
        if (!QFileInfo(pFolder).exists() && !QFileInfo(pFolder).isSymLink())
            QDir(documents).mkdir(folderName);
    }
    const QFileInfo folder(pFolder);
    // A folder has to be listable and enterable as well as readable; an empty path, when no
    // documents folder was found, counts as unreadable.
    const bool readable = !pFolder.isEmpty() && folder.isDir() && folder.isReadable() && folder.isExecutable();
    // One message at most: a folder that cannot be read is not also checked for writing.
    if (gError && !readable)
        gError->Display(unreadableTemplate, 3, Errors::Arguments({folderName}));
    else if (gError && !unwritableTemplate.isEmpty() && !folder.isWritable())
        gError->Display(unwritableTemplate, 3, Errors::Arguments({folderName}));
}

void FolderStore::Register(const QStringList &names)
{
    for (qsizetype list = 0; list < pNotifyNames.size(); ++list) {
        // value() gives an empty string for a missing list, so passing fewer lists than notify
        // names clears the rest.
        pNames[list] = names.value(list);
        if (gNotifyListener)
            gNotifyListener->SetListenerData(nullptr, pNotifyNames[list], pNames[list]);
    }
    // No date yet: the first poll reads the folder again.
    pFolderDate = QDateTime();
}

void FolderStore::Poll(const std::function<QStringList()> &load)
{
    // A missing folder gives an invalid date, which never equals a kept date, so every poll
    // reloads.
    const QDateTime folderDate = QFileInfo(pFolder).lastModified();
    if (pFolderDate.isValid() && folderDate == pFolderDate)
        return;
    const QStringList names = load();
    for (qsizetype list = 0; list < pNotifyNames.size(); ++list) {
        const QString listed = names.value(list);
        // A change of letter case alone is not published, and the old spelling is kept.
        if (listed.compare(pNames[list], Qt::CaseInsensitive) == 0)
            continue;
        pNames[list] = listed;
        if (gNotifyListener)
            gNotifyListener->Notify(nullptr, pNotifyNames[list], listed);
    }
    // A date less than 2000 ms old is not kept, so the polls keep reloading until it is; a folder
    // changed 1.5 s ago is read again on the next poll as well.
    const bool settled = folderDate.isValid() && folderDate.msecsTo(QDateTime::currentDateTime()) > 2000;
    pFolderDate = settled ? folderDate : QDateTime();
}

void FolderStore::Poll(const std::function<QString()> &load)
{
    Poll([&load] { return QStringList{load()}; });
}

bool FolderStore::HasWindow() const
{
    // Without a global window handler a local one answers.
    static WindowHandler own;
    return (gWindowHandler ? *gWindowHandler : own).WindowExists(pWindow);
}

QWidget *FolderStore::Window(const std::function<QWidget *()> &make)
{
    if (!HasWindow()) {
        // make is asked only when no window is open; a nullptr from it leaves the store without a
        // window.
        pWindow = make();
        if (pWindow)
            pWindow->show();
    }
    return pWindow;
}

bool FolderStore::AskToReplace(const QString &questionTemplate, const QString &arguments) const
{
    // On the heap: a parent window that closes while the question is up takes the question along.
    QPointer<QueryOptionWindow> question = new QueryOptionWindow(questionTemplate, arguments);
    if (HasWindow())
        question->ShowModalWithin(pWindow);
    else
        question->ShowModal();
    // The pointer is null when the question went away with its parent window, and that reads as
    // option 0, a refusal.
    const qint32 option = question ? question->GetOption() : 0;
    delete question.data();
    // Option 1 is the first option of the template.
    return option == 1;
}

bool FolderStore::SameFile(const QString &first, const QString &second)
{
    // The error_code overload makes a missing or unreadable path give false instead of throwing.
    std::error_code error;
    return std::filesystem::equivalent(QFile::encodeName(first).toStdString(),
                                       QFile::encodeName(second).toStdString(), error);
}
