/*
 * Shared helpers for the test programs: paths of fixtures and ODBC drivers, waits that run the
 * event loop, names unique across processes, and re-running one test of this program in a child
 * process that reaches no Secret Service of the others. RunWhereTheSecretStoreCannotGive builds on
 * RunWithoutSecretService and, when asked, first starts an OwnSecretService through the servers'
 * start script and hands its bus address to the child. ExpectPassesWhereTheSecretStoreCannotGive
 * runs one or both of these cases. UnlockCalls runs dbus-monitor on a bus and cuts its output at
 * GetId calls it sends itself. Undeletable holds a file against deletion until it is destroyed.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// Empty until the test program's main sets it through SetHomeFolder; HomeFolder only reads it
// back.
QString gHome;

// Sets or clears the file's immutable flag; false where the file system or the rights refuse.
bool SetImmutable(const QString &file, bool on)
{
    // The flag ioctls need only an open descriptor, not write access to the file, so a read-only
    // open is enough.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    // Read, change one bit, write back, so the file's other flags stay as they were; a failed read
    // skips the write and gives false.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// The rights the Undeletable destructor gives the folder when not running as root: owner read,
// write and search, set as a fixed value rather than from a saved copy of the earlier rights.
constexpr QFileDevice::Permissions kFolderRights = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
}

namespace TestSupport {

void SetHomeFolder(const QString &path)
{
    gHome = path;
}

QString HomeFolder()
{
    return gHome;
}

QString FixturePath(const QString &relative)
{
    // Joined at compile time with the fixtures folder; the relative path is not checked, so
    // "mail/a.eml" gives TB_FIXTURES/mail/a.eml.
    return QStringLiteral(TB_FIXTURES "/") + relative;
}

QString ODBCDriver(const QString &library)
{
    return QStringLiteral(TB_ODBC_DRIVERS "/") + library;
}

QByteArray ReadFixture(const QString &relative)
{
    QFile file(FixturePath(relative));
    // A missing or unreadable fixture gives an empty array, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool WaitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds returns true without
    // running the loop, and a timeout of 0 still tests it once.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Runs events for 5 ms between tests, so timers, queued signals and deferred deletes the
        // condition waits on can happen.
        QTest::qWait(5);
    }
    return true;
}

bool WaitForTick(QTimer *timer)
{
    // Tracks whether the timer is deleted during the wait; a deleted timer ends the wait at once
    // with false unless it fired first.
    const QPointer<QTimer> watched(timer);
    bool fired = false;
    // Connected after every earlier slot, so Qt calls it last for the tick; fired being set
    // therefore means those slots have already run.
    const QMetaObject::Connection counting = QObject::connect(timer, &QTimer::timeout, [&fired] { fired = true; });
    const bool ticked = WaitFor([&] { return fired || !watched; }) && fired;
    // Disconnected before returning, because the lambda refers to fired on this stack frame.
    QObject::disconnect(counting);
    return ticked;
}

QString ProcessTag()
{
    // Built once per process: the pid, 'r', and the first 8 hex digits of a random UUID (Id128 has
    // no braces or dashes), such as "4242r1a2b3c4d".
    static const QString tag = QString::number(QCoreApplication::applicationPid()) + QLatin1Char('r')
                               + QUuid::createUuid().toString(QUuid::Id128).left(8);
    return tag;
}

QString UniqueName(const QString &stem)
{
    // Atomic so that threads calling at once still get distinct counts; pre-increment makes the
    // first count 1, for example UniqueName("user") gives "user_4242r1a2b3c4d_1".
    static std::atomic<int> count{0};
    return stem + QLatin1Char('_') + ProcessTag() + QLatin1Char('_') + QString::number(++count);
}

QString RunWithoutSecretService(const QString &testName, const QString &scratch, int &exitCode, const char *busAddress)
{
    // The child starts from this process's environment without its session bus and displays, so it
    // neither finds the shared Secret Service nor opens a window.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    // A null address leaves the child with no bus variable at all; a given one replaces it.
    if (busAddress)
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(busAddress));
    // The child's own scratch home is made under TMPDIR; an empty runtime folder holds no bus.
    env.insert(QStringLiteral("TMPDIR"), scratch);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child is this same test program; the extra flag lets the filter select a DISABLED_ test,
    // which the normal run skips.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + testName});
    // A child still running after 60 s gets -1 and is killed; its output so far is still returned.
    exitCode = child.waitForFinished(60000) ? child.exitCode() : -1;
    if (exitCode == -1)
        child.kill();
    return QString::fromLocal8Bit(child.readAll());
}

OwnSecretService::OwnSecretService(const QString &scratch) : pScratch(scratch)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    QProcess start;
    start.setProcessEnvironment(env);
    start.setProcessChannelMode(QProcess::MergedChannels);
    start.start(QStringLiteral(TB_FIXTURES "/../servers/start-secrets.sh"), {scratch});
    const bool ended = start.waitForFinished(60000);
    pOutput = QString::fromLocal8Bit(start.readAll());
    QFile file(scratch + QStringLiteral("/env"));
    if (!ended || start.exitCode() != 0 || !file.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("DBUS_SESSION_BUS_ADDRESS="))
            pAddress = line.mid(line.indexOf('=') + 1).trimmed();
}

OwnSecretService::~OwnSecretService()
{
    // Runs the stop script for the same scratch folder whether or not the start succeeded.
    QProcess::execute(QStringLiteral(TB_FIXTURES "/../servers/stop-secrets.sh"), {pScratch});
}

QString RunWhereTheSecretStoreCannotGive(const QString &testName, const QString &scratch, bool ownService,
                                         int &exitCode)
{
    // Separate subfolders keep the service's files apart from the child's temporary and runtime
    // folders.
    QDir().mkpath(scratch + QStringLiteral("/service"));
    QDir().mkpath(scratch + QStringLiteral("/child"));
    // Held in an optional so that the service, when started, outlives the child's run and is
    // stopped by its destructor on return.
    std::optional<OwnSecretService> service;
    // The unreachable bus address used when no service of the child's own is wanted.
    QByteArray bus = "unix:path=/nonexistent/tillerby-bus";
    if (ownService) {
        service.emplace(scratch + QStringLiteral("/service"));
        if (service->BusAddress().isEmpty()) {
            exitCode = -1;
            return QStringLiteral("The test's own secret service did not start: ") + service->Output();
        }
        bus = service->BusAddress();
    }
    return RunWithoutSecretService(testName, scratch + QStringLiteral("/child"), exitCode, bus.constData());
}

void ExpectPassesWhereTheSecretStoreCannotGive(const QString &testName, bool withoutService, bool withOwnKeyring)
{
    // false stands for the case with no secret service and true for the one with the child's own
    // keyring; each runs only when its flag asks for it.
    for (const bool locked : {false, true}) {
        if (!(locked ? withOwnKeyring : withoutService))
            continue;
        SCOPED_TRACE(locked ? "locked keyring" : "no secret service");
        // A fresh folder for each case, removed when the iteration ends.
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        int exitCode = 0;
        const QString output = RunWhereTheSecretStoreCannotGive(testName, scratch.path(), locked, exitCode);
        EXPECT_EQ(exitCode, 0) << output.toStdString();
        // Matching GoogleTest's summary text fails a filter that selected no test or several, not
        // only a failing test.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    }
}

// dbus-send's choice of bus: the session bus of this process, or the one of the address.
static QString BusArgument(const QByteArray &busAddress)
{
    // For example, an empty address gives "--session" and "unix:path=/run/x" gives
    // "--bus=unix:path=/run/x".
    return busAddress.isEmpty() ? QStringLiteral("--session") : QStringLiteral("--bus=") + QString::fromUtf8(busAddress);
}

bool LockSecretStore(const QByteArray &busAddress)
{
    // True only when dbus-send exits with 0; QProcess::execute gives a negative value when the
    // program cannot start or crashes, which also counts as false.
    return QProcess::execute(QStringLiteral("dbus-send"),
                             {BusArgument(busAddress), QStringLiteral("--print-reply"),
                              QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                              QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                              QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")})
           == 0;
}

UnlockCalls::UnlockCalls(const QByteArray &busAddress)
    : pAddress(busAddress.isEmpty() ? qgetenv("DBUS_SESSION_BUS_ADDRESS") : busAddress), pMonitor(new QProcess())
{
    // Three match rules: the Secret Service's Unlock calls, any call on a Prompt, and any GetId
    // call; the last matches the marker that SinceLast sends.
    pMonitor->start(QStringLiteral("dbus-monitor"),
                    {QStringLiteral("--address"), QString::fromUtf8(pAddress),
                     QStringLiteral("type='method_call',interface='org.freedesktop.Secret.Service',member='Unlock'"),
                     QStringLiteral("type='method_call',interface='org.freedesktop.Secret.Prompt'"),
                     QStringLiteral("type='method_call',member='GetId'")});
    // The monitor's first words on the bus come once it listens.
    pWatching = WaitFor([this] {
        Read();
        return pSeen.contains("member=NameLost") || pMonitor->state() == QProcess::NotRunning;
    }) && pMonitor->state() != QProcess::NotRunning;
    // Later slices start after the monitor's start-up output.
    pFrom = pSeen.size();
}

UnlockCalls::~UnlockCalls()
{
    // Killed and reaped before the object it owns is deleted.
    pMonitor->kill();
    pMonitor->waitForFinished();
    delete pMonitor;
}

void UnlockCalls::Read()
{
    // Waits at most 50 ms for output and appends whatever has arrived, possibly nothing.
    pMonitor->waitForReadyRead(50);
    pSeen += pMonitor->readAll();
}

QByteArray UnlockCalls::SinceLast()
{
    // GetId is sent to the bus itself; the monitor sees it after every call made earlier, so it
    // marks the end of this slice.
    QProcess::execute(QStringLiteral("dbus-send"), {BusArgument(pAddress), QStringLiteral("--print-reply"),
                                                     QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                                                     QStringLiteral("org.freedesktop.DBus.GetId")});
    EXPECT_TRUE(WaitFor([this] {
        Read();
        return pSeen.indexOf("member=GetId", pFrom) >= 0;
    })) << "the monitor never saw the marker: " << pSeen.toStdString();
    const qsizetype marker = pSeen.indexOf("member=GetId", pFrom);
    // Example: pFrom 10 and the marker at 40 give bytes 10 to 39, and pFrom becomes 41, so the
    // next search skips this marker. With no marker, the rest is returned and pFrom moves to the
    // end.
    const QByteArray seen = pSeen.mid(pFrom, marker < 0 ? -1 : marker - pFrom);
    pFrom = marker < 0 ? pSeen.size() : marker + 1;
    return seen;
}

Undeletable::Undeletable(const QString &file) : pFile(file)
{
    // Root ignores folder rights, so root sets the immutable flag on the file instead; any other
    // user takes write access away from the folder holding the file.
    if (::geteuid() == 0)
        pHolds = SetImmutable(pFile, true);
    else
        pHolds = QFile::setPermissions(QFileInfo(pFile).path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

Undeletable::~Undeletable()
{
    // Undoes whichever way the current effective user takes, the same test as in the constructor.
    if (::geteuid() == 0)
        SetImmutable(pFile, false);
    else
        QFile::setPermissions(QFileInfo(pFile).path(), kFolderRights);
}

}
