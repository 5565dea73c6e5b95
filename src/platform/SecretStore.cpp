#include "platform/SecretStore.h"

#include "BuildInfo.h"
#include "platform/DialogSeam.h"

#include <QEventLoop>
#include <QFile>
#include <QHash>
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

// Why nothing is read from or written into a locked keyring while nobody is at the screen.
const QString kNobodyToUnlock = QStringLiteral("the keyring is locked, and nobody is there to unlock it");

QString &lastErrorSlot()
{
    static QString error;
    return error;
}

QString &lastWriteFailureSlot()
{
    static QString failure;
    return failure;
}

int &answerTime()
{
    static int milliseconds = kTimeoutMs;
    return milliseconds;
}

std::function<void(const QString &, bool)> &lateWriteSeen()
{
    static std::function<void(const QString &, bool)> seen;
    return seen;
}

// Per key, the number of the last write asked for: a late answer to an earlier write leaves a
// later one's secret alone.
QHash<QString, quint64> &lastChange()
{
    static QHash<QString, quint64> changes;
    return changes;
}

quint64 noteChange(const QString &key)
{
    static quint64 count = 0;
    lastChange().insert(key, ++count);
    return count;
}

struct Outcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorText;
    QString text;
    bool answered = false;
};

// Runs the job to its end (or the time limit) in a local loop. The job deletes itself when it
// finishes, also after a time-out, so nothing here outlives the call; an answer that comes after
// the time-out goes to late, when given.
Outcome run(QKeychain::Job *job, const std::function<void(QKeychain::Job *)> &late = {})
{
    Outcome outcome;
    outcome.errorText = QStringLiteral("the secret store did not answer in time");
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&outcome, &loop](QKeychain::Job *finished) {
        outcome.answered = true;
        outcome.error = finished->error();
        outcome.errorText = finished->errorString();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            outcome.text = read->textData();
        loop.quit();
    });
    job->start();
    if (!outcome.answered && answerTime() > 0) {
        QTimer::singleShot(answerTime(), &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!outcome.answered && late)
        QObject::connect(job, &QKeychain::Job::finished, job, late);
    return outcome;
}

void noteError(const Outcome &outcome)
{
    lastErrorSlot() = outcome.error == QKeychain::NoError ? QString() : outcome.errorText;
}

// What the Secret Service holds under a key, as a search tells without unlocking anything.
struct Held {
    bool known = false; // a service answered the search
    bool unlocked = false;
    bool locked = false;
};

#ifndef Q_OS_MACOS
// A service that was not running holds nothing: none is started, unless the caller asks for it.
QDBusMessage secretService(const QString &path, const QString &interface, const QString &method, bool start = false)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface, method);
    call.setAutoStartService(start);
    return call;
}
#endif

// With start, a service the bus has not started yet (a keyring the bus starts when first asked, as
// after a restart) is started by the search itself, so its locked entries are known before a
// read or write that would start it asks to unlock them.
Held heldUnder(const QString &key, bool start = false)
{
    Held held;
#ifdef Q_OS_MACOS
    Q_UNUSED(key);
#else
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    QDBusMessage search = secretService(QStringLiteral("/org/freedesktop/secrets"),
                                        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"), start);
    // The attributes qtkeychain stores an entry under.
    const QMap<QString, QString> attributes{{QStringLiteral("server"), SecretStore::ServiceName()},
                                            {QStringLiteral("user"), key}};
    search << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(search, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return held;
    held.known = true;
    held.unlocked = !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).isEmpty();
    held.locked = !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty();
#endif
    return held;
}

// qtkeychain reports an entry of a locked keyring whose unlock prompt was dismissed, or could not
// be shown, as not found; the Secret Service still lists it to a search, as locked. Why an entry
// held under the key was not given; empty when the service holds none (or does not run).
QString heldButNotGiven(const QString &key)
{
    const Held held = heldUnder(key);
    if (held.locked)
        return QStringLiteral("the keyring that holds it is locked");
    if (held.unlocked)
        return QStringLiteral("the secret store did not give it");
    return QString();
}

// The keyring new secrets go to, as the Secret Service tells without asking the user anything. A
// service the bus starts when first asked is started here, as a write would start it.
enum class DefaultKeyring { Unknown, Missing, Locked, Unlocked };

DefaultKeyring defaultKeyring()
{
#ifdef Q_OS_MACOS
    return DefaultKeyring::Unknown;
#else
    const QDBusMessage alias = QDBusConnection::sessionBus().call(
        secretService(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                      QStringLiteral("ReadAlias"), true)
            << QStringLiteral("default"),
        QDBus::Block, kTimeoutMs);
    if (alias.type() != QDBusMessage::ReplyMessage || alias.arguments().isEmpty())
        return DefaultKeyring::Unknown;
    const QString collection = qdbus_cast<QDBusObjectPath>(alias.arguments().at(0)).path();
    if (collection.isEmpty() || collection == QStringLiteral("/"))
        return DefaultKeyring::Missing;
    const QDBusMessage locked = QDBusConnection::sessionBus().call(
        secretService(collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"))
            << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked"),
        QDBus::Block, kTimeoutMs);
    if (locked.type() != QDBusMessage::ReplyMessage || locked.arguments().isEmpty())
        return DefaultKeyring::Unknown;
    return qdbus_cast<QDBusVariant>(locked.arguments().at(0)).variant().toBool() ? DefaultKeyring::Locked
                                                                                  : DefaultKeyring::Unlocked;
#endif
}

// Whether a write would have to unlock the keyring new secrets go to (or make one), which asks
// the user; false where no Secret Service answers, which fails by itself at once.
bool writeWouldPrompt()
{
    const DefaultKeyring keyring = defaultKeyring();
    return keyring == DefaultKeyring::Missing || keyring == DefaultKeyring::Locked;
}

// Takes out what a write the caller took as failed left in the store after all. Not waited on:
// the answer may come while anything runs.
void removeLate(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(SecretStore::ServiceName());
    job->setKey(key);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [key](QKeychain::Job *finished) {
        if (lateWriteSeen())
            lateWriteSeen()(key, finished->error() == QKeychain::NoError);
    });
    job->start();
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

// Why a write failed, told as the user sees it: what is wrong in the user's words, then the
// store's own text, which names what failed to whoever looks further.
QString writeFailure(const Outcome &outcome)
{
    // The program's own words already.
    if (!outcome.answered)
        return outcome.errorText;
    QString words = QStringLiteral("the secret store reported an error");
    if (!serviceReachable()) {
        words = QStringLiteral("no secret service, such as GNOME Keyring, answered");
    } else {
        switch (defaultKeyring()) {
        case DefaultKeyring::Locked:
            words = QStringLiteral("the keyring is locked, and it was not unlocked");
            break;
        case DefaultKeyring::Missing:
            words = QStringLiteral("there is no keyring, and none was made");
            break;
        case DefaultKeyring::Unknown:
        case DefaultKeyring::Unlocked:
            break;
        }
    }
    return outcome.errorText.isEmpty() ? words : QStringLiteral("%1 (%2)").arg(words, outcome.errorText);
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
    if (DialogSeam::IsUnattended() && writeWouldPrompt()) {
        lastErrorSlot() = kNobodyToUnlock;
        lastWriteFailureSlot() = kNobodyToUnlock;
        return false;
    }
    // Whether anything else may read the key: what it held before this write.
    const Held before = heldUnder(key);
    const bool unused = before.known && !before.unlocked && !before.locked;
    auto *job = new QKeychain::WritePasswordJob(ServiceName());
    job->setKey(key);
    job->setTextData(secret);
    const quint64 change = noteChange(key);
    const Outcome outcome = run(job, [key, change, unused](QKeychain::Job *answered) {
        if (answered->error() != QKeychain::NoError)
            return;
        if (unused && lastChange().value(key) == change)
            removeLate(key);
        else if (lateWriteSeen())
            lateWriteSeen()(key, false);
    });
    noteError(outcome);
    lastWriteFailureSlot() = outcome.error == QKeychain::NoError ? QString() : writeFailure(outcome);
    return outcome.error == QKeychain::NoError;
}

bool SecretStore::Read(const QString &key, QString &secret)
{
    return Find(key, secret) == Lookup::Found;
}

SecretStore::Lookup SecretStore::Find(const QString &key, QString &secret)
{
    secret.clear();
    if (DialogSeam::IsUnattended()) {
        // A read of a locked entry raises the unlock prompt; one of none raises nothing.
        const Held held = heldUnder(key, true);
        if (held.known && !held.unlocked) {
            lastErrorSlot() = held.locked ? kNobodyToUnlock : QString();
            return held.locked ? Lookup::Unreadable : Lookup::Absent;
        }
    }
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
    if (DialogSeam::IsUnattended()) {
        const Held held = heldUnder(key, true);
        if (held.known && held.locked) {
            lastErrorSlot() = kNobodyToUnlock;
            return false;
        }
    }
    auto *job = new QKeychain::DeletePasswordJob(ServiceName());
    job->setKey(key);
    const Outcome outcome = run(job);
    noteError(outcome);
    return outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound;
}

void SecretStore::ForgetStray(const QString &key)
{
    // Only what a search shows unlocked: removing that asks nobody anything.
    const Held held = heldUnder(key);
    if (held.unlocked && !held.locked)
        Remove(key);
}

void SecretStore::SetAnswerTime(int milliseconds)
{
    answerTime() = milliseconds < 0 ? kTimeoutMs : milliseconds;
}

void SecretStore::SetLateWriteSeen(std::function<void(const QString &key, bool removed)> seen)
{
    lateWriteSeen() = std::move(seen);
}

QString SecretStore::LastError()
{
    return lastErrorSlot();
}

QString SecretStore::LastWriteFailure()
{
    return lastWriteFailureSlot();
}

bool SecretStore::RestrictToOwner(const QString &path)
{
    if (path.isEmpty() || !QFile::exists(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
