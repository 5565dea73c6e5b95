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
const QByteArray kRefused = "refused ";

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
    // Neither lock is waited for, so two starts taking them in the same order never wait on each
    // other; a copy counts as holding only once it has tried both.
    const FileLock::State own = pLock.Lock();
    if (own == FileLock::State::HeldElsewhere)
        return Lock::Busy;
    const FileLock::State standIn = pStandInLock.Lock();
    if (standIn == FileLock::State::HeldElsewhere) {
        // A copy that started while the documents folder's lock could not be taken runs on the
        // stand-in alone.
        pLock.Release();
        return Lock::Busy;
    }
    if (own == FileLock::State::Failed && standIn == FileLock::State::Failed) {
        pFailure = QStringLiteral("%1; %2; whether another copy runs with the documents folder '%3' cannot be told, and this copy "
                                  "ends without doing anything.")
                       .arg(pLock.Failure(), pStandInLock.Failure(), pDocuments);
        return Lock::Unknown;
    }
    if (own == FileLock::State::Failed)
        pFailure = QStringLiteral("%1; the lock '%2' stands in for it.").arg(pLock.Failure(), pStandInLock.Path());
    else if (standIn == FileLock::State::Failed)
        pFailure = QStringLiteral("%1; only the lock '%2' keeps other copies away.").arg(pStandInLock.Failure(), pLock.Path());
    // Without a listener later starts cannot hand over; they still find the locks and end.
    Listen();
    return Lock::Held;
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
            const QString refusal = pScreen ? pScreen(request).simplified() : QString();
            // Answered before the request is acted on: acting may open windows and wait.
            socket->write(refusal.isEmpty() ? kAccepted : kRefused + refusal.toUtf8() + '\n');
            socket->flush();
            socket->disconnectFromServer();
            if (refusal.isEmpty())
                emit requestReceived(request);
        });
    }
}

SingleInstance::Outcome SingleInstance::HandOver(const QByteArray &request, int boundMs)
{
    pRefusal.clear();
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
            if (answer.startsWith(kRefused) && answer.endsWith('\n')) {
                pRefusal = QString::fromUtf8(answer.mid(kRefused.size()).trimmed());
                return Outcome::Refused;
            }
        }
        if (Acquire() == Lock::Held)
            return Outcome::Acquired;
        QThread::msleep(100);
    }
    return Outcome::NoAnswer;
}
