#include "app/SingleInstance.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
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

// Neither lock can be taken: the start cannot tell whether another copy works on the folder.
TEST_F(SingleInstanceTest, WithNeitherLockTheStartCannotTell)
{
    ASSERT_TRUE(pDocuments.isValid());
    FileLock::SetBeforeLock([](const QString &) { return ENOLCK; });
    SingleInstance start(pDocuments.path());
    EXPECT_EQ(start.Acquire(), SingleInstance::Lock::Unknown);
    for (const QString &named : {start.LockFile(), start.StandInLockFile(), QFileInfo(pDocuments.path()).canonicalFilePath()})
        EXPECT_TRUE(start.Failure().contains(named)) << start.Failure().toStdString();
    EXPECT_TRUE(start.Failure().contains(qt_error_string(ENOLCK))) << start.Failure().toStdString();
}

} // namespace
