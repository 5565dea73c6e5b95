#include "TestSupport.h"
#include "app/LaterStart.h"
#include "app/SingleInstance.h"
#include "platform/DialogSeam.h"
#include "platform/WindowSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

// The lock of one copy per documents folder as a start meets it: a file left by a copy that died
// at any moment of its start, a file a live copy holds, named or not yet, and a documents folder
// whose lock file cannot be taken.
namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The note a copy leaves in the file: its process id, the program's and the machine's names.
QByteArray Note(qint64 pid)
{
    return QByteArray::number(pid) + "\nTillerby\n" + QHostInfo::localHostName().toUtf8() + "\n";
}

// The process id of a child that has ended: nobody's now.
qint64 EndedProcess()
{
    QProcess child;
    child.start(QStringLiteral("true"), {});
    const qint64 pid = child.waitForStarted() ? child.processId() : 0;
    child.waitForFinished();
    return pid;
}

struct LeftCase {
    const char *name;
    std::function<QByteArray()> content;
};

const LeftCase kLeftCases[] = {
    // Killed between creating the file and writing its note.
    {"Empty", [] { return QByteArray(); }},
    {"CutShort", [] { return QByteArray("12"); }},
    {"DeadProcess", [] { return Note(EndedProcess()); }},
    // Its process id taken since by another process, alive.
    {"ProcessIdReused", [] { return Note(::getppid()); }},
};

void PrintTo(const LeftCase &c, std::ostream *stream)
{
    *stream << c.name;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void TearDown() override { FileLock::SetBeforeLock({}); }
    QTemporaryDir pDocuments;
};

class LeftLockTest : public SingleInstanceTest, public ::testing::WithParamInterface<LeftCase> {};

TEST_P(LeftLockTest, AFileNoLiveCopyHoldsIsTakenOver)
{
    ASSERT_TRUE(pDocuments.isValid());
    auto first = std::make_unique<SingleInstance>(pDocuments.path());
    const QString lockFile = first->LockFile();
    {
        QFile file(lockFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().content());
    }
    ASSERT_EQ(first->Acquire(), SingleInstance::Lock::Held) << "a left file blocks the start: " << ReadAll(lockFile).toStdString();
    EXPECT_TRUE(ReadAll(lockFile).startsWith(QByteArray::number(qint64(::getpid())) + "\n")) << ReadAll(lockFile).toStdString();

    // Taken, it holds: the next start finds it held, until the copy ends and lets go.
    SingleInstance second(pDocuments.path());
    EXPECT_EQ(second.Acquire(), SingleInstance::Lock::Busy);
    first.reset();
    EXPECT_FALSE(QFile::exists(lockFile));
    EXPECT_EQ(second.Acquire(), SingleInstance::Lock::Held);
}

INSTANTIATE_TEST_SUITE_P(Left, LeftLockTest, ::testing::ValuesIn(kLeftCases),
                         [](const ::testing::TestParamInfo<LeftCase> &info) { return std::string(info.param.name); });

// A copy starting now has created the file and not yet written its note: the file is empty, and
// still it is that copy's.
TEST_F(SingleInstanceTest, ALockHeldBeforeItNamesItsHolderIsRespected)
{
    ASSERT_TRUE(pDocuments.isValid());
    SingleInstance start(pDocuments.path());
    const QByteArray path = QFile::encodeName(start.LockFile());
    const int starting = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(starting, 0);
    ASSERT_EQ(::flock(starting, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(start.Acquire(), SingleInstance::Lock::Busy);
    EXPECT_TRUE(QFile::exists(start.LockFile()));
    EXPECT_EQ(ReadAll(start.LockFile()), QByteArray()) << "the starting copy's file was written over";

    // That copy ended without a word: its lock went with it.
    ::close(starting);
    EXPECT_EQ(start.Acquire(), SingleInstance::Lock::Held);
}

// Where the documents folder's lock file cannot be opened or locked, every start meets at the
// temporary folder's instead, and the copy that holds it says why.
struct StandInCase {
    const char *name;
    int lockError;        // the lock's system call answers it for the documents folder's file
    bool linkToNowhere;   // the documents folder's lock file is a link into a missing folder
    int expectedError;
};

const StandInCase kStandInCases[] = {
    {"NoLocks", ENOLCK, false, ENOLCK},
    {"LocksNotSupported", EOPNOTSUPP, false, EOPNOTSUPP},
    {"MissingFolder", 0, true, ENOENT},
};

void PrintTo(const StandInCase &c, std::ostream *stream)
{
    *stream << c.name;
}

class StandInLockTest : public SingleInstanceTest, public ::testing::WithParamInterface<StandInCase> {};

TEST_P(StandInLockTest, TheTemporaryFoldersLockStandsIn)
{
    const StandInCase &c = GetParam();
    ASSERT_TRUE(pDocuments.isValid());
    auto first = std::make_unique<SingleInstance>(pDocuments.path());
    const QString lockFile = first->LockFile();
    const QString standIn = first->StandInLockFile();
    ASSERT_NE(QFileInfo(standIn).absolutePath(), QFileInfo(lockFile).absolutePath());
    if (c.linkToNowhere) {
        ASSERT_TRUE(QFile::link(pDocuments.filePath(QStringLiteral("gone/lock")), lockFile));
    }
    if (c.lockError != 0)
        FileLock::SetBeforeLock([&](const QString &path) { return path == lockFile ? c.lockError : 0; });

    ASSERT_EQ(first->Acquire(), SingleInstance::Lock::Held) << first->Failure().toStdString();
    EXPECT_TRUE(first->Failure().contains(QStringLiteral("'%1': %2").arg(lockFile, qt_error_string(c.expectedError))))
        << first->Failure().toStdString();
    EXPECT_TRUE(first->Failure().contains(standIn)) << first->Failure().toStdString();
    EXPECT_TRUE(ReadAll(standIn).startsWith(QByteArray::number(qint64(::getpid())) + "\n"));

    SingleInstance second(pDocuments.path());
    EXPECT_EQ(second.Acquire(), SingleInstance::Lock::Busy);
    first.reset();
    EXPECT_FALSE(QFile::exists(standIn));
    EXPECT_EQ(QFileInfo(lockFile).isSymLink(), c.linkToNowhere);
    EXPECT_EQ(second.Acquire(), SingleInstance::Lock::Held);
}

INSTANTIATE_TEST_SUITE_P(StandIn, StandInLockTest, ::testing::ValuesIn(kStandInCases),
                         [](const ::testing::TestParamInfo<StandInCase> &info) { return std::string(info.param.name); });

// Neither lock can be taken: the start cannot tell whether another copy works on the folder, and
// leaves no file it made behind.
TEST_F(SingleInstanceTest, WithNeitherLockTheStartCannotTell)
{
    ASSERT_TRUE(pDocuments.isValid());
    FileLock::SetBeforeLock([](const QString &) { return ENOLCK; });
    SingleInstance start(pDocuments.path());
    EXPECT_EQ(start.Acquire(), SingleInstance::Lock::Unknown);
    for (const QString &named : {start.LockFile(), start.StandInLockFile(), QFileInfo(pDocuments.path()).canonicalFilePath()})
        EXPECT_TRUE(start.Failure().contains(named)) << start.Failure().toStdString();
    EXPECT_TRUE(start.Failure().contains(qt_error_string(ENOLCK))) << start.Failure().toStdString();
    EXPECT_FALSE(QFile::exists(start.LockFile()));
    EXPECT_FALSE(QFile::exists(start.StandInLockFile()));
}

// Every copy takes both locks it can: two copies meet whichever of the two each could take, also
// when the documents folder's lock could not be taken by the one and can by the other (the folder
// became writable again, or stopped being so).
struct MeetCase {
    const char *name;
    bool firstHasDocumentsLock;
    bool secondHasDocumentsLock;
};

const MeetCase kMeetCases[] = {
    {"BothTakeBoth", true, true},
    {"FirstOnTheStandIn", false, true},
    {"SecondOnTheStandIn", true, false},
    {"BothOnTheStandIn", false, false},
};

void PrintTo(const MeetCase &c, std::ostream *stream)
{
    *stream << c.name;
}

class MeetTest : public SingleInstanceTest, public ::testing::WithParamInterface<MeetCase> {
protected:
    // The documents folder's lock of every start fails from now on, or none does.
    void DocumentsLockFails(const QString &lockFile, bool fails)
    {
        FileLock::SetBeforeLock([lockFile, fails](const QString &path) { return fails && path == lockFile ? ENOLCK : 0; });
    }
};

TEST_P(MeetTest, TwoCopiesAlwaysMeet)
{
    const MeetCase &c = GetParam();
    ASSERT_TRUE(pDocuments.isValid());
    auto first = std::make_unique<SingleInstance>(pDocuments.path());
    const QString lockFile = first->LockFile();
    const QString standIn = first->StandInLockFile();
    DocumentsLockFails(lockFile, !c.firstHasDocumentsLock);
    ASSERT_EQ(first->Acquire(), SingleInstance::Lock::Held) << first->Failure().toStdString();
    const QByteArray holder = QByteArray::number(qint64(::getpid())) + "\n";
    EXPECT_EQ(ReadAll(standIn), holder);
    EXPECT_EQ(ReadAll(lockFile), c.firstHasDocumentsLock ? holder : QByteArray("<unreadable>"));

    DocumentsLockFails(lockFile, !c.secondHasDocumentsLock);
    SingleInstance second(pDocuments.path());
    EXPECT_EQ(second.Acquire(), SingleInstance::Lock::Busy);
    // Turned away, it holds neither lock: the first copy's files are as they were.
    EXPECT_EQ(ReadAll(standIn), holder);
    EXPECT_EQ(QFile::exists(lockFile), c.firstHasDocumentsLock);

    first.reset();
    EXPECT_FALSE(QFile::exists(standIn));
    EXPECT_FALSE(QFile::exists(lockFile));
    EXPECT_EQ(second.Acquire(), SingleInstance::Lock::Held);
    EXPECT_EQ(second.Failure().isEmpty(), c.secondHasDocumentsLock) << second.Failure().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Meet, MeetTest, ::testing::ValuesIn(kMeetCases),
                         [](const ::testing::TestParamInfo<MeetCase> &info) { return std::string(info.param.name); });

// The temporary folder's lock cannot be taken (a temporary folder that cannot be written): the
// documents folder's lock alone keeps other copies away, and the copy says so.
TEST_F(SingleInstanceTest, WithoutTheStandInTheDocumentsLockHoldsAlone)
{
    ASSERT_TRUE(pDocuments.isValid());
    auto first = std::make_unique<SingleInstance>(pDocuments.path());
    const QString standIn = first->StandInLockFile();
    FileLock::SetBeforeLock([&](const QString &path) { return path == standIn ? ENOLCK : 0; });
    ASSERT_EQ(first->Acquire(), SingleInstance::Lock::Held);
    for (const QString &named : {standIn, qt_error_string(ENOLCK), first->LockFile()})
        EXPECT_TRUE(first->Failure().contains(named)) << first->Failure().toStdString();
    EXPECT_FALSE(QFile::exists(standIn));

    SingleInstance second(pDocuments.path());
    EXPECT_EQ(second.Acquire(), SingleInstance::Lock::Busy);
    first.reset();
    EXPECT_FALSE(QFile::exists(second.LockFile()));
    EXPECT_EQ(second.Acquire(), SingleInstance::Lock::Held);
}

// The running copy answers a later start's request before acting on it: served, or refused with
// the reason, which the later start then has at once.
TEST_F(SingleInstanceTest, ARefusedRequestIsToldToTheLaterStart)
{
    ASSERT_TRUE(pDocuments.isValid());
    SingleInstance running(pDocuments.path());
    ASSERT_EQ(running.Acquire(), SingleInstance::Lock::Held);
    QList<QByteArray> received;
    QObject::connect(&running, &SingleInstance::requestReceived, [&](const QByteArray &request) { received << request; });
    running.SetScreen([](const QByteArray &request) {
        return request.contains("option") ? QStringLiteral("its windows need\na display") : QString();
    });

    const struct {
        QByteArray request;
        SingleInstance::Outcome outcome;
        const char *refusal;
    } cases[] = {
        {"start", SingleInstance::Outcome::HandedOver, ""},
        {"start option", SingleInstance::Outcome::Refused, "its windows need a display"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        received.clear();
        // The later start is another process; here a thread that waits as that process would.
        std::atomic<bool> done{false};
        SingleInstance::Outcome outcome = SingleInstance::Outcome::NoAnswer;
        QString refusal;
        std::thread later([&] {
            SingleInstance start(pDocuments.path());
            outcome = start.HandOver(c.request, 10000);
            refusal = start.Refusal();
            done = true;
        });
        const bool ended = TestSupport::WaitFor([&] { return done.load(); });
        later.join();
        ASSERT_TRUE(ended);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(refusal.toStdString(), c.refusal);
        EXPECT_EQ(received, c.outcome == SingleInstance::Outcome::HandedOver ? QList<QByteArray>{c.request} : QList<QByteArray>{});
    }
}

// A later start the running copy refuses says why on the standard error output and in the system
// log, and, where it has a display as a start from a desktop launcher has, in a window as well:
// nobody reads such a start's output. A start without a display (cron) shows none.
class LaterStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DialogSeam::SetAnswerer([this](QDialog *dialog) {
            QStringList texts;
            for (const QLabel *label : dialog->findChildren<QLabel *>()) {
                if (!label->text().isEmpty())
                    texts << label->text();
            }
            shown << dialog->windowTitle() + QStringLiteral(": ") + texts.join(QLatin1Char('|'));
            return int(QMessageBox::Ok);
        });
    }
    void TearDown() override
    {
        DialogSeam::SetAnswerer({});
        WindowSystem::SetAvailable(true);
    }
    QStringList shown;
};

TEST_F(LaterStartTest, ARefusalIsShownInAWindowWhereTheStartHasADisplay)
{
    const QString text = QStringLiteral("Tillerby is already running with the documents folder '/home/ann/Documents' and cannot serve this "
                                        "start: its windows need a display, and none could be opened where it runs; this copy ends "
                                        "without doing anything.");
    for (const bool display : {true, false}) {
        SCOPED_TRACE(display ? "a display" : "no display");
        shown.clear();
        WindowSystem::SetAvailable(display);
        ::testing::internal::CaptureStderr();
        LaterStart::SayRefused(QStringLiteral("/home/ann/Documents"),
                               QStringLiteral("its windows need a display, and none could be opened where it runs"));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Tillerby: " + text.toStdString() + "\n");
        EXPECT_EQ(shown.join(QLatin1Char('\n')).toStdString(), display ? "Tillerby: " + text.toStdString() : "");
    }
}

} // namespace
