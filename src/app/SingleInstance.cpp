#include "app/SingleInstance.h"

#include "BuildInfo.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

namespace {

const QByteArray kAccepted = "ok\n";

QString lockName()
{
    return QStringLiteral(".%1.lock").arg(QString::fromLatin1(BuildInfo::kProductName));
}

QString canonical(const QString &folder)
{
    QDir().mkpath(folder);
    const QFileInfo info(folder);
    return info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
}

// Named after the folder; the user's id keeps two accounts with the same path (a shared
// temporary folder) apart.
QString nameAfter(const QString &folder)
{
    const QByteArray key = QCryptographicHash::hash(FileLock::UserId() + '\0' + folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("%1-%2").arg(QString::fromLatin1(BuildInfo::kProductName), QString::fromLatin1(key));
}

}

SingleInstance::SingleInstance(const QString &documentsFolder)
    : pDocuments(canonical(documentsFolder)),
      pServerName(nameAfter(pDocuments)),
      pLock(QDir(pDocuments).filePath(lockName())),
      pStandInLock(QDir(QDir::tempPath()).filePath(nameAfter(pDocuments) + QStringLiteral(".lock")))
{
    connect(&pServer, &QLocalServer::newConnection, this, &SingleInstance::Serve);
}

SingleInstance::~SingleInstance()
{
    // No later start may reach this copy once the lock is let go.
    pServer.close();
}

SingleInstance::Lock SingleInstance::Acquire()
{
    if (pLock.IsHeld() || pStandInLock.IsHeld())
        return Lock::Held;
    pFailure.clear();
    FileLock::State state = pLock.Lock();
    if (state == FileLock::State::Failed) {
        // A folder that cannot be written or a file system without locks fails every start on it
        // alike: they all meet in the temporary folder.
        state = pStandInLock.Lock();
        if (state == FileLock::State::Held)
            pFailure = QStringLiteral("%1; the lock '%2' stands in for it.").arg(pLock.Failure(), pStandInLock.Path());
        else if (state == FileLock::State::Failed)
            pFailure = QStringLiteral("%1; %2; whether another copy runs with the documents folder '%3' cannot be told, and this copy "
                                      "ends without doing anything.")
                           .arg(pLock.Failure(), pStandInLock.Failure(), pDocuments);
    }
    switch (state) {
    case FileLock::State::Held:
        // Without a listener later starts cannot hand over; they still find the lock and end.
        Listen();
        return Lock::Held;
    case FileLock::State::HeldElsewhere:
        return Lock::Busy;
    case FileLock::State::Failed:
        break;
    }
    return Lock::Unknown;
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
        if (Acquire() == Lock::Held)
            return Outcome::Acquired;
        QThread::msleep(100);
    }
    return Outcome::NoAnswer;
}
