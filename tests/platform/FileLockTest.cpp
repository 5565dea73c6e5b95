#include "platform/FileLock.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

// The lock on a file named by a path, where the path and the file part: a holder letting go or
// another start between the open and the lock, a file put in its place while it is held, file
// systems that cannot lock.
namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class FileLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pFolder.isValid()); }
    void TearDown() override { FileLock::SetBeforeLock({}); }
    QString Path() const { return pFolder.filePath(QStringLiteral("held.lock")); }

    QTemporaryDir pFolder;
};

// The holder lets go (removes the file, then closes it) after this start opened the file and
// before it locked it; the path may then name nothing or another start's file.
struct RaceCase {
    const char *name;
    bool anotherStartComes;
    FileLock::State expected;
};

const RaceCase kRaceCases[] = {
    {"HolderLetGo", false, FileLock::State::Held},
    {"AnotherStartTookThePath", true, FileLock::State::HeldElsewhere},
};

void PrintTo(const RaceCase &c, std::ostream *stream)
{
    *stream << c.name;
}

class FileLockRaceTest : public FileLockTest, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(FileLockRaceTest, ALockOnAFileNoLongerAtThePathHoldsNothing)
{
    auto holder = std::make_unique<FileLock>(Path());
    ASSERT_EQ(holder->Lock(), FileLock::State::Held);
    std::unique_ptr<FileLock> other;
    bool between = false;
    FileLock::SetBeforeLock([&](const QString &) {
        if (between || !holder)
            return 0;
        between = true;
        holder.reset();
        if (GetParam().anotherStartComes) {
            other = std::make_unique<FileLock>(Path());
            EXPECT_EQ(other->Lock(), FileLock::State::Held);
        }
        between = false;
        return 0;
    });

    FileLock start(Path());
    ASSERT_EQ(start.Lock(), GetParam().expected);
    ASSERT_FALSE(holder);
    // One holder of the path at a time: whoever comes next finds it held.
    FileLock next(Path());
    EXPECT_EQ(next.Lock(), FileLock::State::HeldElsewhere) << "two holders of " << Path().toStdString();
    EXPECT_EQ(ReadAll(Path()).toStdString(), std::to_string(::getpid()) + '\n');
}

INSTANTIATE_TEST_SUITE_P(Race, FileLockRaceTest, ::testing::ValuesIn(kRaceCases),
                         [](const ::testing::TestParamInfo<RaceCase> &info) { return std::string(info.param.name); });

// Let go, the holder removes its file, but not a file put at the path meanwhile (a sync tool's
// copy, the user's): that one is someone else's, and nobody holds it.
TEST_F(FileLockTest, LettingGoRemovesTheFileOnlyWhileThePathNamesIt)
{
    {
        FileLock lock(Path());
        ASSERT_EQ(lock.Lock(), FileLock::State::Held);
    }
    EXPECT_FALSE(QFile::exists(Path()));

    FileLock lock(Path());
    ASSERT_EQ(lock.Lock(), FileLock::State::Held);
    QSaveFile replacement(Path());
    ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
    replacement.write("theirs\n");
    ASSERT_TRUE(replacement.commit());
    lock.Release();
    EXPECT_EQ(ReadAll(Path()).toStdString(), "theirs\n");
    FileLock next(Path());
    EXPECT_EQ(next.Lock(), FileLock::State::Held);
}

// Held by another open of the file is not a failure; a file that cannot be opened or a file
// system that cannot lock is, and says which file and why.
struct FailureCase {
    const char *name;
    const char *file;  // under the test's folder
    int lockError;     // answered for the lock's system call; 0: the system's own
    bool heldByAnother;
    int expectedError; // 0: held elsewhere, no failure
};

const FailureCase kFailureCases[] = {
    {"HeldByAnother", "held.lock", 0, true, 0},
    {"MissingFolder", "gone/held.lock", 0, false, ENOENT},
    {"FolderIsAFile", "plain/held.lock", 0, false, ENOTDIR},
    {"NoLocks", "held.lock", ENOLCK, false, ENOLCK},
    {"LocksNotSupported", "held.lock", EOPNOTSUPP, false, EOPNOTSUPP},
    {"LockInvalid", "held.lock", EINVAL, false, EINVAL},
};

void PrintTo(const FailureCase &c, std::ostream *stream)
{
    *stream << c.name;
}

class FileLockFailureTest : public FileLockTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FileLockFailureTest, AFailureIsToldApartFromAnotherHolder)
{
    const FailureCase &c = GetParam();
    {
        QFile plain(pFolder.filePath(QStringLiteral("plain")));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    const QString path = pFolder.filePath(QString::fromLatin1(c.file));
    FileLock holder(path);
    if (c.heldByAnother) {
        ASSERT_EQ(holder.Lock(), FileLock::State::Held);
    }
    if (c.lockError != 0)
        FileLock::SetBeforeLock([&](const QString &) { return c.lockError; });

    FileLock lock(path);
    if (c.expectedError == 0) {
        EXPECT_EQ(lock.Lock(), FileLock::State::HeldElsewhere);
        EXPECT_TRUE(lock.Failure().isEmpty()) << lock.Failure().toStdString();
        return;
    }
    EXPECT_EQ(lock.Lock(), FileLock::State::Failed);
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_TRUE(lock.Failure().contains(QStringLiteral("'%1': %2").arg(path, qt_error_string(c.expectedError)))) << lock.Failure().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Failure, FileLockFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// A lock that could not be taken leaves no file it made (a start as root would leave a file in
// the shared temporary folder that nobody else may remove); a file that was there stays.
TEST_F(FileLockTest, AFailedLockRemovesOnlyTheFileItMade)
{
    FileLock::SetBeforeLock([](const QString &) { return ENOLCK; });
    for (const bool there : {false, true}) {
        SCOPED_TRACE(there ? "the file was there" : "the file was made");
        if (there) {
            QFile file(Path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("theirs\n");
        }
        FileLock lock(Path());
        EXPECT_EQ(lock.Lock(), FileLock::State::Failed);
        EXPECT_EQ(QFile::exists(Path()), there);
        if (there) {
            EXPECT_EQ(ReadAll(Path()).toStdString(), "theirs\n");
        }
    }
}

} // namespace
