/*
 * Keeps the documents folder's Databases folder and two comma-separated name lists of its
 * FileMaker entries, held in a FolderStore: one list for fp5 files, one for fp7 or fmp files. The
 * constructor registers both lists and starts an Idle timer. Each Idle tick recreates a missing
 * folder and hands the store a function that recomputes the lists. ImportDatabase adds a file as
 * an alias, or as a copy when the file is locked, and asks before replacing an entry with the same
 * name.
 */
#include "database/DBFolder.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "services/FileHandler.h"
#include "ui/base/Idle.h"
#include "platform/Thread.h"
#include "services/ApplicationFolder.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/dialogs/QueryOptionWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString kFolderName = QStringLiteral("Databases");
const QString kFM5Names = QStringLiteral("FM5Names");
const QString kFM7Names = QStringLiteral("FM7Names");

const QString kUnreadableFolder = QStringLiteral(
    "Unable to read databases;+ is unable to read the FileMaker databases contained in the dedicated application "
    "folder '*' contained within your documents folder, within your account area. Please adjust the access rights "
    "and try again.");
const QString kNoFile = QStringLiteral(
    "Unable to import FileMaker database;+ has been unable to import the FileMaker database (*) to the Database folder "
    "because it represents a non-existant file.");
const QString kUnreadableFile = QStringLiteral(
    "Unable to import FileMaker database;+ has been unable to import the FileMaker database (*) to the Database folder "
    "because it represents either an unreadable file. The file permissions need to be adjusted before continuing.");
const QString kReplace = QStringLiteral(
    "FileMaker database already available.;An FileMaker database with the same name (*) already exists, do you want "
    "to replace it?;Yes,No");
const QString kNoAlias = QStringLiteral(
    "Unable to import database file;+ has been unable to import the FileMaker database file (*) to the database "
    "folder because an alias to the file could not be created.. ");

// The folder's entries as themselves (an alias is not followed), in name order.
QFileInfoList entries(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Without the file handler, the name is split at its last dot and both parts are trimmed:
// "Orders.fp7" gives "Orders" and "fp7", and "Notes" gives "Notes" and an empty extension.
void split(const QString &name, QString &base, QString &extension)
{
    if (gFileHandler) {
        gFileHandler->SplitFileName(name, base, extension);
        return;
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    base = (dot < 0 ? name : name.left(dot)).trimmed();
    extension = dot < 0 ? QString() : name.mid(dot + 1).trimmed();
}
}

DBFolder::DBFolder() : pStore(kFolderName, {kFM5Names, kFM7Names}, kUnreadableFolder, QString())
{
    // The lists go in the same order as their names, FM5 then FM7, and the Poll in Idle keeps that
    // order. Called from the constructor, these run DBFolder's own versions even in a subclass.
    pStore.Register({LoadFM5Names(), LoadFM7Names()});
    pTimer = std::make_unique<::Idle>(kIdlePeriod, this);
}

DBFolder::~DBFolder() = default;

QString DBFolder::DatabasesFolder()
{
    if (gDBFolder)
        return gDBFolder->GetFolder();
    return gAppFolder ? QDir(gAppFolder->GetFolder()).filePath(kFolderName) : QString();
}

QString DBFolder::LoadFM5Names()
{
    return UTLoadNames({QStringLiteral("fp5")});
}

QString DBFolder::LoadFM7Names()
{
    return UTLoadNames({QStringLiteral("fp7"), QStringLiteral("fmp")});
}

QString DBFolder::UTLoadNames(const QStringList &extensions)
{
    QStringList names;
    for (const QFileInfo &entry : entries(pStore.Folder())) {
        // Real folders are skipped, but a link is kept even when it leads to a folder; it is
        // judged by its target's extension.
        if (entry.isDir() && !entry.isSymLink())
            continue;
        const QString target = entry.isSymLink() ? QFileInfo(entry.symLinkTarget()).fileName() : entry.fileName();
        QString base, extension;
        split(target, base, extension);
        if (extensions.contains(extension, Qt::CaseInsensitive)) {
            // The name listed is the entry's own base: a link named Clients that leads to
            // Clients.fp7 is listed as Clients in the FM7 list.
            split(entry.fileName(), base, extension);
            names.append(base);
        }
        Thread::Yield();
    }
    return names.join(kComma);
}

void DBFolder::Idle()
{
    // A folder removed while the program runs is made again, empty.
    const QString folder = pStore.Folder();
    // mkpath also makes any missing parent folders.
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    pStore.Poll([this] { return QStringList{LoadFM5Names(), LoadFM7Names()}; });
}

void DBFolder::ForceUpdate()
{
    Idle();
}

void DBFolder::ImportDatabase(const QString &file)
{
    const QFileInfo source(file);
    if (!source.exists()) {
        gError->Display(kNoFile, 2, Errors::Arguments({source.fileName()}));
        return;
    }
    if (!source.isReadable()) {
        gError->Display(kUnreadableFile, 2, Errors::Arguments({source.fileName()}));
        return;
    }
    for (const QFileInfo &entry : entries(pStore.Folder())) {
        Thread::Yield();
        // Names are compared case-insensitively, and only the first match is considered.
        if (entry.fileName().compare(source.fileName(), Qt::CaseInsensitive) != 0)
            continue;
        // The file is already the folder's own entry (or the entry leads to it): replacing it
        // would delete the database itself.
        if (entry.canonicalFilePath() == source.canonicalFilePath())
            return;
        QString base, extension;
        split(source.fileName(), base, extension);
        // Declining leaves the folder unchanged; accepting removes only that one entry before the
        // new one is made.
        if (!pStore.AskToReplace(kReplace, Errors::Arguments({base})))
            return;
        QFile::remove(entry.absoluteFilePath());
        break;
    }
    // The permission bits too: an administrator may write any file, locked or not.
    const bool lockedByBits =
        !(source.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther));
    // Example: a file with permissions r--r--r-- counts as locked even when isWritable is true for
    // the current user, so it is copied rather than aliased.
    if (source.isWritable() && !lockedByBits)
        CreateAliasInFolder(file);
    else
        gFileHandler->CopyFile(file, pStore.Folder());
}

void DBFolder::CreateAliasInFolder(const QString &file)
{
    // An empty path from CreateAlias means no alias was made. The failure is reported with the
    // file's name, and nothing else is tried.
    if (gFileHandler->CreateAlias(file, pStore.Folder()).isEmpty())
        gError->Display(kNoAlias, 2, Errors::Arguments({QFileInfo(file).fileName()}));
}
