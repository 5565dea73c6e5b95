#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include "platform/FileLock.h"

// One copy of the program per documents folder: two copies would process the same definitions
// at once. The first start holds a lock the system lets go when its process ends, however it
// ends, and listens for the requests of later starts; a later start hands its request over.
// The lock is the kernel's lock on the lock file, not what the file says: a file left by a copy
// that was killed (empty, or naming a process that is gone or is another now) holds nothing.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &documentsFolder);
    ~SingleInstance() override;

    // Takes the lock and starts listening for later starts. Busy while another live copy holds
    // it, from the moment it opened the file. Where the documents folder's lock file cannot be
    // opened or locked (a folder that cannot be written, a file system without locks) the lock
    // file in the temporary folder, named after the documents folder, stands in for it; Unknown
    // when that fails too: whether another copy runs cannot be told.
    enum class Lock { Held, Busy, Unknown };
    Lock Acquire();
    // What failed at the last Acquire, for the user: why the temporary folder's lock stands in
    // (Held), or why neither could be taken (Unknown). Empty otherwise.
    QString Failure() const { return pFailure; }
    // Hands the request to the copy that holds the lock, trying until the bound is reached (that
    // copy may be starting still, or ending and about to let go). Acquired when the holder went
    // meanwhile: this copy then holds the lock and the request stays its own.
    enum class Outcome { HandedOver, Acquired, NoAnswer };
    Outcome HandOver(const QByteArray &request, int boundMs);

    QString LockFile() const { return pLock.Path(); }
    QString StandInLockFile() const { return pStandInLock.Path(); }

signals:
    // A later start's request, as it sent it.
    void requestReceived(const QByteArray &request);

private:
    bool Listen();
    void Serve();

    QString pDocuments;
    QString pServerName;
    FileLock pLock;
    FileLock pStandInLock;
    QString pFailure;
    QLocalServer pServer;
};
