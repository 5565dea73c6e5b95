#include "services/ApplicationFolder.h"

#include "BuildInfo.h"
#include "common/Globals.h"
#include "errors/Errors.h"
#include "platform/SystemFolders.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kUnableToAccess = QStringLiteral(
    "Unable to create/access application folder.;+ is unable to create (or access) the application's document "
    "folder '*' contained within your documents folder, within your account area. This folder must be created "
    "before the application can proceed. Please adjust the access rights and try again.");

// A file, not a folder, has the folder's name: it is the user's, so it stays, and the program
// cannot go on without its folder.
const QString kFileInTheWay = QStringLiteral(
    "Unable to create/access application folder.;+ is unable to create the application's document folder '*' "
    "contained within your documents folder, within your account area, because a file of that name is already "
    "there. This folder must be created before the application can proceed. Please move or rename that file "
    "and try again.");

void report(const QString &messageTemplate, const QString &name)
{
    if (gError)
        gError->Display(messageTemplate, 3, name);
}

}

ApplicationFolder::ApplicationFolder()
{
    UTCreateFolder();
}

QString ApplicationFolder::GetFolder()
{
    if (pFolder.isEmpty() || !QFileInfo::exists(pFolder))
        UTCreateFolder();
    return pFolder;
}

QString ApplicationFolder::FolderName(int majorVersion)
{
    return QStringLiteral("Tillerby (Vers. %1) Documents").arg(majorVersion);
}

void ApplicationFolder::UTCreateFolder()
{
    const QString name = FolderName(BuildInfo::kMajorVersion);
    const QString documents = SystemFolders::Documents();
    if (documents.isEmpty()) {
        // No Documents folder is known for the user: nothing can be made, and nothing is
        // made in the working folder instead.
        pFolder.clear();
        report(kUnableToAccess, name);
        return;
    }
    pFolder = QDir(documents).filePath(name);

    QFileInfo item(pFolder);
    if (!item.exists() && !item.isSymLink()) {
        QDir().mkpath(pFolder);
        item.refresh();
    }
    if (item.exists() && !item.isDir()) {
        report(kFileInTheWay, name);
        return;
    }
    if (!item.isDir() || !item.isReadable())
        report(kUnableToAccess, name);
}
