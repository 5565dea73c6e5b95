#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

#include "platform/FileLock.h"

// One copy of the program per documents folder: two copies would process the same definitions
// at once. The first start holds locks the system lets go when its process ends, however it
// ends, and listens for the requests of later starts; a later start hands its request over.
// A lock is the kernel's lock on the lock file, not what the file says: a file left by a copy
// that was killed (empty, or naming a process that is gone or is another now) holds nothing.
// Two locks: the documents folder's own keeps apart the copies of every machine that shares the
// folder; the one in the temporary folder, named after the documents folder, those of this
// machine, also where the documents folder's cannot be taken.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &documentsFolder);
    ~SingleInstance() override;

    // Takes both locks, the documents folder's first, and starts listening for later starts.
    // Busy while another live copy holds either, from the moment it opened the file; this copy
    // then holds neither. Held with one of them where the other cannot be opened or locked (a
    // folder that cannot be written, a file system without locks); Unknown when neither can be
    // taken: whether another copy runs cannot be told.
    enum class Lock { Held, Busy, Unknown };
    Lock Acquire();
    // What failed at the last Acquire, for the user: which lock could not be taken and what
    // keeps other copies away instead (Held), or why neither could be taken (Unknown). Empty
    // otherwise.
    QString Failure() const { return pFailure; }
    // Hands the request to the copy that holds the locks, trying until the bound is reached (that
    // copy may be starting still, or ending and about to let go). Acquired when the holder went
    // meanwhile: this copy then holds the locks and the request stays its own. Refused when the
    // holder cannot serve it; Refusal says why.
    enum class Outcome { HandedOver, Acquired, Refused, NoAnswer };
    Outcome HandOver(const QByteArray &request, int boundMs);
    QString Refusal() const { return pRefusal; }
    // Asked for each later start's request before it is answered: empty serves it (the
    // request is then received), a text refuses it and tells the later start why.
    using Screen = std::function<QString(const QByteArray &request)>;
    void SetScreen(Screen screen) { pScreen = std::move(screen); }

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
    QString pRefusal;
    Screen pScreen;
    QLocalServer pServer;
};
