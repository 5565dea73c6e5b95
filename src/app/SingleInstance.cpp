#include "app/SingleInstance.h"

#include "BuildInfo.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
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
}

bool SingleInstance::Acquire()
{
    auto lock = std::make_unique<QLockFile>(pLockFile);
    // Never stale by age: a run may go on for hours. A lock whose process is gone is stale.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    pLock = std::move(lock);
    // Without a listener later starts cannot hand over; they still find the lock and end.
    Listen();
    return true;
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
