#include "app/SingleInstance.h"

#include "BuildInfo.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kAccepted = "ok\n";

QString lockName()
{
    return QStringLiteral(".%1.lock").arg(QString::fromLatin1(BuildInfo::kProductName));
}

// A folder that cannot be written (a read-only mount) still has one copy: its lock then lies in
// the temporary folder, named after the folder.
QString lockFileFor(const QString &documents, const QByteArray &key)
{
    if (QFileInfo(documents).isWritable())
        return QDir(documents).filePath(lockName());
    return QDir(QDir::tempPath()).filePath(QStringLiteral("%1-%2.lock").arg(QString::fromLatin1(BuildInfo::kProductName), QString::fromLatin1(key)));
}

}

SingleInstance::SingleInstance(const QString &documentsFolder)
{
    QDir().mkpath(documentsFolder);
    const QFileInfo folder(documentsFolder);
    const QString path = folder.canonicalFilePath().isEmpty() ? folder.absoluteFilePath() : folder.canonicalFilePath();
    // The user's id keeps two accounts with the same path (a shared temporary folder) apart.
    const QByteArray key = QCryptographicHash::hash(QByteArray::number(::getuid()) + '\0' + path.toUtf8(), QCryptographicHash::Sha256)
                               .toHex()
                               .left(24);
    pLockFile = lockFileFor(path, key);
    pServerName = QStringLiteral("%1-%2").arg(QString::fromLatin1(BuildInfo::kProductName), QString::fromLatin1(key));
    connect(&pServer, &QLocalServer::newConnection, this, &SingleInstance::Serve);
}

SingleInstance::~SingleInstance()
{
    pServer.close();
    if (pLock >= 0) {
        // Removed while still held, so that no start takes a file about to be let go.
        ::unlink(QFile::encodeName(pLockFile).constData());
        ::close(pLock);
    }
}

bool SingleInstance::Acquire()
{
    if (pLock >= 0)
        return true;
    const QByteArray path = QFile::encodeName(pLockFile);
    // Each pass either ends or found the file replaced under it by a copy letting go.
    for (int pass = 0; pass < 100; ++pass) {
        // Not inherited by the programs a run starts: they would hold the lock after this copy.
        const int file = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (file < 0)
            return false;
        if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
            ::close(file);
            return false;
        }
        // The copy before may have removed the file between the open and the lock: a lock on a
        // file no longer at the path holds nothing.
        struct stat held = {};
        struct stat named = {};
        if (::fstat(file, &held) != 0 || ::stat(path.constData(), &named) != 0 || held.st_dev != named.st_dev
            || held.st_ino != named.st_ino) {
            ::close(file);
            continue;
        }
        pLock = file;
        // For whoever looks, the process that holds it; the lock holds without this note.
        const QByteArray holder = QByteArray::number(qint64(::getpid())) + '\n';
        const bool noted = ::ftruncate(file, 0) == 0 && ::pwrite(file, holder.constData(), size_t(holder.size()), 0) == holder.size();
        Q_UNUSED(noted);
        // Without a listener later starts cannot hand over; they still find the lock and end.
        Listen();
        return true;
    }
    return false;
}

bool SingleInstance::Listen()
{
    // Only the holder of the lock gets here: a socket left by a copy that was killed is its own.
    QLocalServer::removeServer(pServerName);
    pServer.setSocketOptions(QLocalServer::UserAccessOption);
    return pServer.listen(pServerName);
}

void SingleInstance::Serve()
{
    while (QLocalSocket *socket = pServer.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QByteArray request = socket->readLine().trimmed();
            // Answered before the request is acted on: acting may open windows and wait.
            socket->write(kAccepted);
            socket->flush();
            socket->disconnectFromServer();
            emit requestReceived(request);
        });
    }
}

SingleInstance::Outcome SingleInstance::HandOver(const QByteArray &request, int boundMs)
{
    const QDeadlineTimer deadline(boundMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(pServerName);
        if (socket.waitForConnected(int(qMin<qint64>(1000, deadline.remainingTime())))) {
            socket.write(request + '\n');
            QByteArray answer;
            while (!answer.endsWith('\n') && socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                answer += socket.readAll();
            answer += socket.readAll();
            if (answer == kAccepted)
                return Outcome::HandedOver;
        }
        if (Acquire())
            return Outcome::Acquired;
        QThread::msleep(100);
    }
    return Outcome::NoAnswer;
}
