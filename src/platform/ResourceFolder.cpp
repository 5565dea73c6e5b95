/*
 * Finds the resources folder. Path passes the executable's folder and the TILLERBY_RESOURCES
 * variable to Locate, and FilePath joins a relative name onto the result. Every result is absolute
 * and cleaned, or empty when no folder is found.
 */
#include "platform/ResourceFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString existingFolder(const QString &path)
{
    const QFileInfo info(path);
    // Only a folder counts; a file with that name gives empty. cleanPath folds "..", so
    // /opt/app/bin/../resources becomes /opt/app/resources.
    return info.isDir() ? QDir::cleanPath(info.absoluteFilePath()) : QString();
}
}

QString ResourceFolder::Path()
{
    return Locate(QCoreApplication::applicationDirPath(), qEnvironmentVariable("TILLERBY_RESOURCES"));
}

QString ResourceFolder::FilePath(const QString &relative)
{
    const QString folder = Path();
    // An empty folder stays empty rather than turning into a relative path.
    return folder.isEmpty() ? QString() : QDir(folder).filePath(relative);
}

QString ResourceFolder::Locate(const QString &executableFolder, const QString &environmentValue)
{
    // An explicit setting that is wrong must show, not be papered over by another folder.
    if (!environmentValue.isEmpty())
        return existingFolder(environmentValue);
    // QDir of an empty string would mean the current directory.
    if (executableFolder.isEmpty())
        return {};
    const QDir exe(executableFolder);
    // Order matters: the first candidate that exists wins.
    QStringList candidates{exe.filePath(QStringLiteral("resources")), exe.filePath(QStringLiteral("../resources"))};
#ifdef Q_OS_MACOS
    candidates.append(exe.filePath(QStringLiteral("../Resources")));
#endif
    for (const QString &candidate : candidates) {
        const QString found = existingFolder(candidate);
        if (!found.isEmpty())
            return found;
    }
    return {};
}
