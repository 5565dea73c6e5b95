#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

// One copy of the program per documents folder: two copies would process the same definitions
// at once. The first start holds a lock the system lets go when its process ends, however it
// ends, and listens for the requests of later starts; a later start hands its request over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &documentsFolder);
    ~SingleInstance() override;

    // Takes the lock and starts listening for later starts; false while another live copy
    // holds it.
    bool Acquire();
    // Hands the request to the copy that holds the lock, trying until the bound is reached (that
    // copy may be starting still, or ending and about to let go). Acquired when the holder went
    // meanwhile: this copy then holds the lock and the request stays its own.
    enum class Outcome { HandedOver, Acquired, NoAnswer };
    Outcome HandOver(const QByteArray &request, int boundMs);

    QString LockFile() const { return pLockFile; }

signals:
    // A later start's request, as it sent it.
    void requestReceived(const QByteArray &request);

private:
    bool Listen();
    void Serve();

    QString pLockFile;
    QString pServerName;
    std::unique_ptr<QLockFile> pLock;
    QLocalServer pServer;
};
