#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QProcess;
class QTimer;

// Helpers shared by every test program.
namespace TestSupport {
void SetHomeFolder(const QString &path);
// The scratch home folder the test program runs in.
QString HomeFolder();
// Path of a file under tests/fixtures.
QString FixturePath(const QString &relative);
QByteArray ReadFixture(const QString &relative);
// Path of the ODBC driver library of that file name (such as "psqlodbca.so"), for the
// architecture the tests are built for.
QString ODBCDriver(const QString &library);
// A time-out no loaded machine reaches: a wait for a state that must come gives up only here.
constexpr int kFarTimeoutMs = 30000;
// Runs the event loop until the condition holds or the time is up; returns the condition.
// (Qt's QTRY_ macros return silently from a GoogleTest body, so they are not used.)
bool WaitFor(const std::function<bool()> &condition, int timeoutMs = kFarTimeoutMs);
// Runs the event loop until the timer has fired once more and what it drives has run (the slots
// connected before this call); false when it never does.
bool WaitForTick(QTimer *timer);

// A name no other process uses, now or later, for whatever a test shares with a server or another
// program (users, mailboxes, tables, recipients, subjects): the stem, this process's tag and a
// count, so two calls never give the same name. Adds letters, digits and '_' only.
QString UniqueName(const QString &stem);
// The same for the whole process: its id and a random part, so that a later process given the
// same id (while this one's mail, users or tables remain) has another tag.
QString ProcessTag();

// Runs one test of this program (its full name, DISABLED_ ones too) in a child process that finds
// no secret service of the other tests: no session bus, or the busAddress (unreachable, or an
// OwnSecretService's). The child's temporary and runtime folders are scratch. Gives the child's
// output; exitCode its exit code (-1: it hung).
QString RunWithoutSecretService(const QString &testName, const QString &scratch, int &exitCode,
                                const char *busAddress = nullptr);

// A session bus with a Secret Service (gnome-keyring) of one test's own, in its scratch folder,
// for a child that locks it: the other tests share theirs. No display is given to it, so an
// unlock prompt it raises fails at once, as one nobody answers. Stopped with the object.
class OwnSecretService {
public:
    explicit OwnSecretService(const QString &scratch);
    ~OwnSecretService();
    OwnSecretService(const OwnSecretService &) = delete;
    OwnSecretService &operator=(const OwnSecretService &) = delete;
    // Empty when it did not start (the output says why).
    QByteArray BusAddress() const { return pAddress; }
    QString Output() const { return pOutput; }

private:
    QString pScratch;
    QByteArray pAddress;
    QString pOutput;
};
// RunWithoutSecretService where the secret store cannot give a password: no secret service
// answers, or (ownService) a Secret Service of the child's own, which the child may lock. The
// service's folders are made in scratch; one that did not start gives its output, exitCode -1.
QString RunWhereTheSecretStoreCannotGive(const QString &testName, const QString &scratch, bool ownService,
                                         int &exitCode);
// Runs the test so where no secret service answers and with a keyring of the child's own (which it
// may lock), as asked, each in a scratch folder; a child that did not pass fails the calling test,
// with its case and its output.
void ExpectPassesWhereTheSecretStoreCannotGive(const QString &testName, bool withoutService = true,
                                               bool withOwnKeyring = true);
// Locks the login keyring of the Secret Service on this process's session bus, or on the bus of
// the address given, as a desktop does after a while; false when no service answered.
bool LockSecretStore(const QByteArray &busAddress = QByteArray());

// The calls on a session bus that ask a keyring to unlock (the Secret Service's Unlock, and the
// calls of the prompt that asks the user), as the bus's monitor sees them. Stopped with the object.
class UnlockCalls {
public:
    // Watches the bus of the address given, or this process's session bus; Watching() is false
    // when the monitor did not come up.
    explicit UnlockCalls(const QByteArray &busAddress = QByteArray());
    ~UnlockCalls();
    UnlockCalls(const UnlockCalls &) = delete;
    UnlockCalls &operator=(const UnlockCalls &) = delete;
    bool Watching() const { return pWatching; }
    // What the monitor saw since the last time asked, up to a call made now that it sees after
    // every earlier one.
    QByteArray SinceLast();

private:
    void Read();

    QByteArray pAddress;
    QProcess *pMonitor = nullptr;
    QByteArray pSeen;
    qsizetype pFrom = 0;
    bool pWatching = false;
};

// While it lives, the file cannot be deleted: immutable for root (whom folder rights do not
// stop), its folder read-only for anyone else. Holds() is false where neither can be done.
class Undeletable {
public:
    explicit Undeletable(const QString &file);
    ~Undeletable();
    Undeletable(const Undeletable &) = delete;
    Undeletable &operator=(const Undeletable &) = delete;
    bool Holds() const { return pHolds; }

private:
    QString pFile;
    bool pHolds = false;
};
}
