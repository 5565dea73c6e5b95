#include "app/SingleInstance.h"

#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

// The lock of one copy per documents folder as a start meets it: a file left by a copy that died
// at any moment of its start, and a file a live copy holds, named or not yet.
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
    ASSERT_TRUE(first->Acquire()) << "a left file blocks the start: " << ReadAll(lockFile).toStdString();
    EXPECT_TRUE(ReadAll(lockFile).startsWith(QByteArray::number(qint64(::getpid())) + "\n")) << ReadAll(lockFile).toStdString();

    // Taken, it holds: the next start finds it held, until the copy ends and lets go.
    SingleInstance second(pDocuments.path());
    EXPECT_FALSE(second.Acquire());
    first.reset();
    EXPECT_FALSE(QFile::exists(lockFile));
    EXPECT_TRUE(second.Acquire());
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

    EXPECT_FALSE(start.Acquire());
    EXPECT_TRUE(QFile::exists(start.LockFile()));
    EXPECT_EQ(ReadAll(start.LockFile()), QByteArray()) << "the starting copy's file was written over";

    // That copy ended without a word: its lock went with it.
    ::close(starting);
    EXPECT_TRUE(start.Acquire());
}

} // namespace
