#include "platform/SystemFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString clean(const QString &path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(QDir(path).absolutePath());
}
}

QString SystemFolders::Documents()
{
    return clean(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString SystemFolders::Preferences()
{
    // Always there on the Mac; a fresh Linux account may not have its config folder yet.
    const QString folder = clean(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    return folder;
}

QString SystemFolders::Temporary()
{
    return clean(QDir::tempPath());
}

QString SystemFolders::Trash()
{
#ifdef Q_OS_MACOS
    return clean(QDir::homePath() + QStringLiteral("/.Trash"));
#else
    // XDG_DATA_HOME/Trash, where QFile::moveToTrash puts the user's own files.
    return clean(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash"));
#endif
}

QString SystemFolders::UserHome()
{
    return clean(QDir::homePath());
}
