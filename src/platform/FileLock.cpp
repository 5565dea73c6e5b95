#include "platform/FileLock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileLock::BeforeLock sBeforeLock;

// Whether the path names the open file: the same device and inode.
bool namesFile(const QByteArray &path, int file)
{
    struct stat opened = {};
    struct stat named = {};
    return ::fstat(file, &opened) == 0 && ::stat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

QString failure(const char *what, const QString &path, int error)
{
    return QStringLiteral("cannot %1 '%2': %3").arg(QLatin1String(what), path, qt_error_string(error));
}

}

FileLock::FileLock(const QString &path) : pPath(path)
{
}

FileLock::~FileLock()
{
    Release();
}

FileLock::State FileLock::Lock()
{
    if (pFile >= 0)
        return State::Held;
    pFailure.clear();
    const QByteArray path = QFile::encodeName(pPath);
    // Each pass either ends or found the file removed or replaced under it by a holder letting go.
    for (int pass = 0; pass < 100; ++pass) {
        // Not inherited by the programs the process starts: they would hold the lock after it.
        // Made here or found: a file this start made and could not lock is not left behind.
        int file = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool made = file >= 0;
        if (!made && errno == EEXIST)
            file = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (file < 0) {
            pFailure = failure("open", pPath, errno);
            return State::Failed;
        }
        int error = sBeforeLock ? sBeforeLock(pPath) : 0;
        if (error == 0 && ::flock(file, LOCK_EX | LOCK_NB) != 0)
            error = errno;
        if (error != 0) {
            if (error == EWOULDBLOCK) {
                ::close(file);
                return State::HeldElsewhere;
            }
            // ENOLCK, EOPNOTSUPP, EINVAL: a file system without locks tells nothing of other
            // holders, and nobody holds the file on it.
            if (made && namesFile(path, file))
                ::unlink(path.constData());
            ::close(file);
            pFailure = failure("lock", pPath, error);
            return State::Failed;
        }
        // The holder before may have removed the file between the open and the lock: a lock on a
        // file no longer at the path holds nothing.
        if (!namesFile(path, file)) {
            ::close(file);
            continue;
        }
        pFile = file;
        const QByteArray holder = QByteArray::number(qint64(::getpid())) + '\n';
        const bool noted = ::ftruncate(file, 0) == 0 && ::pwrite(file, holder.constData(), size_t(holder.size()), 0) == holder.size();
        Q_UNUSED(noted);
        return State::Held;
    }
    return State::HeldElsewhere;
}

void FileLock::Release()
{
    if (pFile < 0)
        return;
    // Checked and removed while still held: a start that opened the file meanwhile finds, once it
    // holds the lock, that the path no longer names it.
    const QByteArray path = QFile::encodeName(pPath);
    if (namesFile(path, pFile))
        ::unlink(path.constData());
    ::close(pFile);
    pFile = -1;
}

QByteArray FileLock::UserId()
{
    return QByteArray::number(qulonglong(::getuid()));
}

void FileLock::SetBeforeLock(BeforeLock hook)
{
    sBeforeLock = std::move(hook);
}
