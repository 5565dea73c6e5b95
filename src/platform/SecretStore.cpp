#include "platform/SecretStore.h"

#include "BuildInfo.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <qt6keychain/keychain.h>
#ifndef Q_OS_MACOS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#endif

namespace {
// A locked keychain may ask the user to unlock it, so give a person time to answer.
constexpr int kTimeoutMs = 60000;
// Read to learn whether a service answers; it is never written.
const QString kProbeKey = QStringLiteral("(availability probe)");

QString &lastErrorSlot()
{
    static QString error;
    return error;
}

struct Outcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorText;
    QString text;
};

// Runs the job to its end (or the time limit) in a local loop. The job deletes itself when it
// finishes, also after a time-out, so nothing here outlives the call.
Outcome run(QKeychain::Job *job)
{
    Outcome outcome;
    outcome.errorText = QStringLiteral("the secret store did not answer in time");
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&outcome, &loop](QKeychain::Job *finished) {
        outcome.error = finished->error();
        outcome.errorText = finished->errorString();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            outcome.text = read->textData();
        loop.quit();
    });
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    return outcome;
}

void noteError(const Outcome &outcome)
{
    lastErrorSlot() = outcome.error == QKeychain::NoError ? QString() : outcome.errorText;
}

// qtkeychain reports an entry of a locked keyring whose unlock prompt was dismissed, or could not
// be shown, as not found; the Secret Service still lists it to a search, as locked. Why an entry
// held under the key was not given; empty when the service holds none (or does not run).
QString heldButNotGiven(const QString &key)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(key);
    return QString();
#else
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // A service that was not running holds nothing it could have given: none is started.
    search.setAutoStartService(false);
    // The attributes qtkeychain stores an entry under.
    const QMap<QString, QString> attributes{{QStringLiteral("server"), SecretStore::ServiceName()},
                                            {QStringLiteral("user"), key}};
    search << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(search, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return QString();
    if (!qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty())
        return QStringLiteral("the keyring that holds it is locked");
    if (!qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).isEmpty())
        return QStringLiteral("the secret store did not give it");
    return QString();
#endif
}

// Whether a secret service is there to be asked at all, once a read has failed: a session bus,
// and on it a service that keeps secrets (a keyring daemon, or KDE's wallet).
bool serviceReachable()
{
#ifdef Q_OS_MACOS
    return true;
#else
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    for (const char *name : {"org.freedesktop.secrets", "org.kde.kwalletd5", "org.kde.kwalletd6"})
        if (bus.interface()->isServiceRegistered(QString::fromLatin1(name)))
            return true;
    return false;
#endif
}
}

QString SecretStore::ServiceName()
{
    return QString::fromLatin1(BuildInfo::kProductName);
}

bool SecretStore::IsAvailable()
{
    auto *job = new QKeychain::ReadPasswordJob(ServiceName());
    job->setKey(kProbeKey);
    const Outcome outcome = run(job);
    noteError(outcome);
    return outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound;
}

bool SecretStore::Write(const QString &key, const QString &secret)
{
    auto *job = new QKeychain::WritePasswordJob(ServiceName());
    job->setKey(key);
    job->setTextData(secret);
    const Outcome outcome = run(job);
    noteError(outcome);
    return outcome.error == QKeychain::NoError;
}

bool SecretStore::Read(const QString &key, QString &secret)
{
    return Find(key, secret) == Lookup::Found;
}

SecretStore::Lookup SecretStore::Find(const QString &key, QString &secret)
{
    auto *job = new QKeychain::ReadPasswordJob(ServiceName());
    job->setKey(key);
    const Outcome outcome = run(job);
    noteError(outcome);
    secret = outcome.error == QKeychain::NoError ? outcome.text : QString();
    if (outcome.error == QKeychain::NoError)
        return Lookup::Found;
    if (outcome.error == QKeychain::NoBackendAvailable)
        return Lookup::Unreachable;
    if (outcome.error != QKeychain::EntryNotFound)
        return serviceReachable() ? Lookup::Unreadable : Lookup::Unreachable;
    const QString why = heldButNotGiven(key);
    if (why.isEmpty())
        return Lookup::Absent;
    lastErrorSlot() = why;
    return Lookup::Unreadable;
}

SecretStore::Record SecretStore::RecordFrom(const QString &text, const QString &inStore, const QString &notInStore)
{
    if (text.compare(inStore, Qt::CaseInsensitive) == 0)
        return Record::InStore;
    if (text.compare(notInStore, Qt::CaseInsensitive) == 0)
        return Record::NotInStore;
    return Record::None;
}

SecretStore::Answer SecretStore::Resolve(const QString &key, Record record, Owner owner, const Finder &find)
{
    Answer answer;
    if (record == Record::NotInStore)
        return answer;
    Lookup found = Lookup::Absent;
    if (find) {
        found = find(key, answer.secret, answer.reason);
    } else {
        found = Find(key, answer.secret);
        answer.reason = LastError();
    }
    switch (found) {
    case Lookup::Found:
        answer.use = Use::Secret;
        answer.reason.clear();
        return answer;
    case Lookup::Absent: {
        answer.secret.clear();
        // Nothing was ever stored for a value without the record: there is no password. A data
        // source connects without one even where its record says otherwise: its own settings
        // may hold one, and its server says whether it needs one.
        const bool lost = record == Record::InStore && owner == Owner::MailAccount;
        answer.use = lost ? Use::Stop : Use::AsWritten;
        answer.reason = lost ? QStringLiteral("it holds none") : QString();
        return answer;
    }
    case Lookup::Unreadable:
        answer.secret.clear();
        answer.use = Use::Stop;
        return answer;
    case Lookup::Unreachable:
        answer.secret.clear();
        answer.use = record == Record::None && owner == Owner::DataSource ? Use::Without : Use::Stop;
        return answer;
    }
    return answer;
}

bool SecretStore::Remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(ServiceName());
    job->setKey(key);
    const Outcome outcome = run(job);
    noteError(outcome);
    return outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound;
}

QString SecretStore::LastError()
{
    return lastErrorSlot();
}

bool SecretStore::RestrictToOwner(const QString &path)
{
    if (path.isEmpty() || !QFile::exists(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
