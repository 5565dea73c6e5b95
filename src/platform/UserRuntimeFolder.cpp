#include "platform/UserRuntimeFolder.h"

#include <QByteArray>
#include <QtGlobal>
#include <sys/stat.h>
#include <unistd.h>

void UserRuntimeFolder::Adopt()
{
#ifndef Q_OS_MACOS
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QByteArray folder = "/run/user/" + QByteArray::number(::getuid());
    struct stat status = {};
    // What another user made, or left open to others, is not the session's.
    if (::lstat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()
        || (status.st_mode & 07777) != 0700)
        return;
    qputenv("XDG_RUNTIME_DIR", folder);
#endif
}
