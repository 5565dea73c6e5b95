/*
 * Tests for FileHandler against real files in a fresh QTemporaryDir for each test. They cover
 * reading with encoding detection, writing that replaces content whole, copying and moving files,
 * folders and bundles, splitting names, converting to colon-separated paths and back, importing
 * dropped items, and making aliases. FailureOf turns a raised FileIOException into 'file
 * name|reason' so failures can be compared as strings. FileHandlerTest points gStringHandler at
 * its own handler during each test. FileImportTest builds on it, sending imports to
 * RecordingTargets, swapping gError, and capturing through DialogSeam the messages a dialog would
 * have shown.
 */
#include "services/FileHandler.h"

#include "TestSupport.h"
#include "common/Globals.h"
#include "errors/ApplicationException.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "platform/AppleScriptBridge.h"
#include "platform/DialogSeam.h"
#include "services/FileImportTargets.h"
#include "services/StringHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Reaches the private reason table.
class OpenFileHandler : public FileHandler {
public:
    using FileHandler::HandleFileError;
};

// Taking ints lets byte values above 0x7F be written without casts; each value is narrowed to a
// char.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

// Missing parent folders are created first. An ASSERT in a void helper only returns from this
// helper, so the calling test carries on after a failed open.
void Put(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(data);
}

// A marker is returned when the file cannot be opened, so a missing file never compares equal to
// an expected empty content.
QByteArray Get(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Everything in a folder, hidden items included, in plain code-point order.
QStringList Entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Sorting here fixes the order, so expected lists can be written out literally.
    names.sort(Qt::CaseSensitive);
    return names;
}

// Runs action and gives back the FileIOException it raised, as "name|reason".
template <typename Action>
std::string FailureOf(Action action)
{
    // Only FileIOException is caught, and any other exception passes on to the test. When nothing
    // is raised, 'no failure' is returned, so a missing throw shows up as a string mismatch.
    try {
        action();
    } catch (const FileIOException &error) {
        return (error.GetFileName() + QLatin1Char('|') + error.GetReason()).toStdString();
    }
    return "no failure";
}

// Each test gets its own scratch folder, which QTemporaryDir removes when the fixture is
// destroyed, plus one FileHandler shared by all calls within that test.
class FileHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        savedStringHandler = gStringHandler;
        gStringHandler = &strings;
    }
    void TearDown() override { gStringHandler = savedStringHandler; }

    // Only builds a path under the scratch folder; nothing is created on disk.
    QString Path(const QString &relative) const { return QDir(scratch.path()).filePath(relative); }

    QTemporaryDir scratch;
    StringHandler strings;
    StringHandler *savedStringHandler = nullptr;
    FileHandler handler;
};

}

TEST_F(FileHandlerTest, ReadFileChoosesTheEncodingByMarkThenCallerThenGuess)
{
    const QString e = QStringLiteral("\u00E9");
    const QString mark = QString(QChar(0xFEFF));
    // The order of choice is: a byte-order mark first, then the caller's encoding if it is known,
    // then a guess from the bytes, then a default. The mark itself stays in the text as U+FEFF.
    // The four bytes FF FE 00 00 count as a UTF-32 mark, not as a UTF-16 mark followed by a null.
    // An empty file with no encoding given reports US-ASCII.
    const struct {
        const char *what;
        QByteArray data;
        QByteArray callerEncoding;
        QString text;
        QByteArray chosen;
    } cases[] = {
        {"UTF-16 mark, low byte first", Bytes({0xFF, 0xFE, 0x41, 0x00, 0xE9, 0x00}), "", mark + "A" + e, "UTF-16LE"},
        {"UTF-16 mark, high byte first, decoded rather than refused", Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0xE9}), "", mark + "A" + e, "UTF-16BE"},
        {"the two bytes FF FE alone are UTF-16", Bytes({0xFF, 0xFE}), "UTF-8", mark, "UTF-16LE"},
        {"FF FE 00 00 alone is UTF-32", Bytes({0xFF, 0xFE, 0x00, 0x00}), "", mark, "UTF-32LE"},
        {"FF FE 00 00 followed by more is UTF-32", Bytes({0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00}), "", mark + "A", "UTF-32LE"},
        {"UTF-32 mark, high byte first", Bytes({0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41}), "", mark + "A", "UTF-32BE"},
        {"UTF-8 mark wins over the caller's encoding", Bytes({0xEF, 0xBB, 0xBF, 0x43, 0xC3, 0xA9}), "ISO-8859-1", mark + "C" + e, "UTF-8"},
        {"caller's encoding without a mark", Bytes({0x43, 0x61, 0x66, 0xE9}), "ISO-8859-1", "Caf" + e, "ISO-8859-1"},
        {"caller's UTF-16 is this machine's order", Bytes({0x41, 0x00, 0xE9, 0x00}), "UTF-16", "A" + e, "UTF-16LE"},
        {"unknown caller encoding: the guess decides", Bytes({0x43, 0xC3, 0xA9}), "x-no-such-charset", "C" + e, "UTF-8"},
        {"guess: UTF-8", Bytes({0x43, 0xC3, 0xA9}), "", "C" + e, "UTF-8"},
        {"guess: UTF-16 low byte first", Bytes({0xE9, 0x00, 0x41, 0x00}), "", e + "A", "UTF-16LE"},
        {"guess: UTF-16 in the other byte order is decoded", Bytes({0x00, 0xE9, 0x00, 0x41}), "", e + "A", "UTF-16BE"},
        {"no guess fits: the system default", Bytes({0x43, 0x61, 0x66, 0xE9}), "", QStringLiteral("Caf\uFFFD"), "UTF-8"},
        {"UTF-16 cut short by one byte", Bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), "", mark + QStringLiteral("A\uFFFD"), "UTF-16LE"},
        {"line ends stay as they are", QByteArray("a\r\nb\rc\n"), "UTF-8", "a\r\nb\rc\n", "UTF-8"},
        {"empty file in the caller's encoding", QByteArray(), "ISO-8859-1", "", "ISO-8859-1"},
        {"empty file without encoding", QByteArray(), "", "", "US-ASCII"},
    };
    // Each case writes its own numbered file so one case's content cannot carry into the next.
    int n = 0;
    for (const auto &c : cases) {
        const QString file = Path(QStringLiteral("read%1.txt").arg(++n));
        Put(file, c.data);
        QByteArray chosen;
        // The third argument receives the name of the encoding actually used, which is checked as
        // well as the decoded text.
        EXPECT_EQ(handler.ReadFile(file, c.callerEncoding, &chosen), c.text) << c.what;
        EXPECT_EQ(chosen, c.chosen) << c.what;
    }
}

TEST_F(FileHandlerTest, ReadFileReadsTheEncodingFixtures)
{
    // The two fixtures are expected to decode to the same text once mid(1) drops each one's
    // leading mark, despite their opposite byte orders.
    EXPECT_EQ(handler.ReadFile(TestSupport::FixturePath(QStringLiteral("services/utf-16be-bom.txt")), kDefaultEncoding).mid(1),
              handler.ReadFile(TestSupport::FixturePath(QStringLiteral("services/utf-16le-bom.txt")), kDefaultEncoding).mid(1));
}

TEST_F(FileHandlerTest, ReadFileFailures)
{
    // A folder named like a text file makes the open fail after the lookup succeeds, which gives a
    // different reason from a missing file.
    QDir().mkpath(Path(QStringLiteral("folder.txt")));
    // Failures name only the last path element, or nothing for an empty path. The bracketed codes
    // are compared literally as the handler reports them.
    EXPECT_EQ(FailureOf([&] { handler.ReadFile(QString(), kDefaultEncoding); }), "|the file cannot be located on permanent store");
    EXPECT_EQ(FailureOf([&] { handler.ReadFile(Path(QStringLiteral("missing.tyDs")), kDefaultEncoding); }),
              "missing.tyDs|the file cannot be located on permanent store");
    EXPECT_EQ(FailureOf([&] { handler.ReadFile(Path(QStringLiteral("folder.txt")), kDefaultEncoding); }),
              "folder.txt|the file cannot be opened for reading [Error code = -21]");
    // A file that opens but fails on reading: Linux's view of a process's memory at offset 0.
    if (QFileInfo::exists(QStringLiteral("/proc/self/mem"))) {
        EXPECT_EQ(FailureOf([&] { handler.ReadFile(QStringLiteral("/proc/self/mem"), kDefaultEncoding); }),
                  "mem|data cannot be read from the opened file [Error code = -5]");
    }
}

TEST_F(FileHandlerTest, WriteFileReplacesTheWholeContentAndLeavesNothingElse)
{
    const QString file = Path(QStringLiteral("Orders.tyDs"));
    // The longer first content is overwritten by a shorter one, so the check below also shows that
    // no tail of the old content remains.
    handler.WriteFile(file, QStringLiteral("a longer first content\r\r"));
    handler.WriteFile(file, QStringLiteral("Caf\u00E9\r"));
    EXPECT_EQ(Get(file), Bytes({0x43, 0x61, 0x66, 0xC3, 0xA9, 0x0D})); // UTF-8, no mark, CR kept
    // Writing an empty string still leaves an existing, empty file.
    handler.WriteFile(file, QString());
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(Get(file), QByteArray());

    // Bytes go out exactly as they stand, invalid UTF-8 included.
    const QByteArray raw = Bytes({0x00, 0xFF, 0xFE, 0x0D, 0x0A, 0x80});
    handler.WriteFile(file, raw);
    EXPECT_EQ(Get(file), raw);
    // Nothing but the target appears in the folder, so the write leaves no side file behind.
    EXPECT_EQ(Entries(scratch.path()),
              QStringList{QStringLiteral("Orders.tyDs")});
}

TEST_F(FileHandlerTest, AFailedWriteLeavesTheOldContent)
{
    const QString file = Path(QStringLiteral("Orders.tyDs"));
    Put(file, "old content");
    const QString big = Path(QStringLiteral("in/big.tyDs"));
    Put(big, QByteArray(200, 'y'));
    // A file-size limit makes the write fail half-way, as a full disk would.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedSignal = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string failure = FailureOf([&] { handler.WriteFile(file, QString(200, QLatin1Char('x'))); });
    const std::string copyFailure = FailureOf([&] { handler.CopyFile(big, file); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, savedSignal);

    // Writing and copying report the same condition differently: WriteFile gives a full reason
    // with the code, while CopyFile gives only the code. The old content survives both, and
    // nothing else appears in the folder.
    EXPECT_EQ(failure, "Orders.tyDs|data cannot be written to the opened file [Error code = -27]");
    EXPECT_EQ(copyFailure, "big.tyDs|of error code -27");
    EXPECT_EQ(Get(file), "old content");
    EXPECT_EQ(Entries(scratch.path()),
              (QStringList{QStringLiteral("Orders.tyDs"), QStringLiteral("in")}));
}

TEST_F(FileHandlerTest, WriteFileKeepsTheFilesPermissions)
{
    const QString file = Path(QStringLiteral("script.tySs"));
    Put(file, "old");
    // Owner-only permissions set before the write must still hold after it, so group and others
    // still get no read bit.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    handler.WriteFile(file, QStringLiteral("new"));
    EXPECT_EQ(Get(file), "new");
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

TEST_F(FileHandlerTest, WriteFileFailures)
{
    QDir().mkpath(Path(QStringLiteral("Reports")));
    Put(Path(QStringLiteral("plain")), "x");
    // A missing folder and a path that runs through a plain file both fail on open with code 100.
    // Writing onto a folder fails with a different code, and the folder is left as it was.
    EXPECT_EQ(FailureOf([&] { handler.WriteFile(QString(), QStringLiteral("x")); }), "|the file cannot be located on permanent store");
    EXPECT_EQ(FailureOf([&] { handler.WriteFile(Path(QStringLiteral("no folder/a.tyRs")), QStringLiteral("x")); }),
              "a.tyRs|the file cannot be opened for writing [Error code = 100]");
    EXPECT_EQ(FailureOf([&] { handler.WriteFile(Path(QStringLiteral("plain/a.tyRs")), QStringLiteral("x")); }),
              "a.tyRs|the file cannot be opened for writing [Error code = 100]");
    EXPECT_EQ(FailureOf([&] { handler.WriteFile(Path(QStringLiteral("Reports")), QStringLiteral("x")); }),
              "Reports|the file cannot be opened for writing [Error code = -21]");
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("Reports"))).isDir());
}

TEST_F(FileHandlerTest, HandleFileErrorReasons)
{
    // Codes 100 to 105 have their own wording. Every other code, zero and negatives included,
    // becomes 'of error code N', which fits after 'because' in messages such as the import failure
    // below.
    const struct {
        qint32 code;
        const char *reason;
    } cases[] = {
        {100, "the file destination does not exist"}, {101, "the file was not found"},
        {102, "access to the file was denied"},       {103, "the operation ran out of memory"},
        {104, "the file is already in use"},          {105, "the file has an invalid name"},
        {-1303, "of error code -1303"},               {0, "of error code 0"},
        {7, "of error code 7"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OpenFileHandler::HandleFileError(c.code).toStdString(), c.reason) << c.code;
}

// When the destination is a folder, the copy keeps the source name inside it. When it names a
// file, that file's content is replaced with no tail of the longer old content. The source is
// unchanged and no other entries appear.
TEST_F(FileHandlerTest, CopyFileIntoAFolderOrOntoANamedPlace)
{
    const QString source = Path(QStringLiteral("in/Orders.tyDs"));
    Put(source, "definition");
    QDir().mkpath(Path(QStringLiteral("Definitions")));

    handler.CopyFile(source, Path(QStringLiteral("Definitions")));
    EXPECT_EQ(Get(Path(QStringLiteral("Definitions/Orders.tyDs"))), "definition");
    EXPECT_EQ(Get(source), "definition");

    Put(Path(QStringLiteral("Definitions/Copy.tyDs")), "an older and longer content");
    handler.CopyFile(source, Path(QStringLiteral("Definitions/Copy.tyDs")));
    EXPECT_EQ(Get(Path(QStringLiteral("Definitions/Copy.tyDs"))), "definition");
    EXPECT_EQ(Entries(Path(QStringLiteral("Definitions"))),
              (QStringList{QStringLiteral("Copy.tyDs"), QStringLiteral("Orders.tyDs")}));
}

// A bundle is a folder tree. The copy must keep the inner file's executable bit and keep the
// relative symbolic link as a link, one that resolves inside the copy rather than to the original.
TEST_F(FileHandlerTest, CopyFileCopiesAnApplicationBundleWhole)
{
    const QString bundle = Path(QStringLiteral("in/Report Tool.app"));
    Put(bundle + QStringLiteral("/Contents/MacOS/Report Tool"), "#!/bin/sh\n");
    ASSERT_TRUE(QFile::setPermissions(bundle + QStringLiteral("/Contents/MacOS/Report Tool"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ASSERT_TRUE(QFile::link(QStringLiteral("MacOS/Report Tool"), bundle + QStringLiteral("/Contents/Current")));
    QDir().mkpath(Path(QStringLiteral("AppleScripts")));

    handler.CopyFile(bundle, Path(QStringLiteral("AppleScripts")));
    const QString copy = Path(QStringLiteral("AppleScripts/Report Tool.app/Contents"));
    EXPECT_EQ(Get(copy + QStringLiteral("/MacOS/Report Tool")), "#!/bin/sh\n");
    EXPECT_TRUE(QFileInfo(copy + QStringLiteral("/MacOS/Report Tool")).isExecutable());
    EXPECT_TRUE(QFileInfo(copy + QStringLiteral("/Current")).isSymLink());
    EXPECT_EQ(QFileInfo(copy + QStringLiteral("/Current")).symLinkTarget(), QFileInfo(copy + QStringLiteral("/MacOS/Report Tool")).absoluteFilePath());
}

// Copy and move share their failure wording. A missing source reports 'not found' and a missing
// destination folder 'destination does not exist'. Putting a folder inside its own subfolder is
// refused with code -22, and the last two checks show nothing was created or disturbed.
TEST_F(FileHandlerTest, CopyAndMoveFailures)
{
    Put(Path(QStringLiteral("a.tySq")), "x");
    QDir().mkpath(Path(QStringLiteral("folder/inner")));
    const QString missing = Path(QStringLiteral("gone.tySq"));
    const QString nowhere = Path(QStringLiteral("no such folder/a.tySq"));
    EXPECT_EQ(FailureOf([&] { handler.CopyFile(missing, scratch.path()); }), "gone.tySq|the file was not found");
    EXPECT_EQ(FailureOf([&] { handler.MoveFile(missing, scratch.path()); }), "gone.tySq|the file was not found");
    EXPECT_EQ(FailureOf([&] { handler.CopyFile(Path(QStringLiteral("a.tySq")), nowhere); }), "a.tySq|the file destination does not exist");
    EXPECT_EQ(FailureOf([&] { handler.MoveFile(Path(QStringLiteral("a.tySq")), nowhere); }), "a.tySq|the file destination does not exist");
    // A folder into itself: refused, and nothing half-made is left inside.
    EXPECT_EQ(FailureOf([&] { handler.CopyFile(Path(QStringLiteral("folder")), Path(QStringLiteral("folder/inner"))); }),
              "folder|of error code -22");
    EXPECT_EQ(FailureOf([&] { handler.MoveFile(Path(QStringLiteral("folder")), Path(QStringLiteral("folder/inner"))); }),
              "folder|of error code -22");
    EXPECT_EQ(Entries(Path(QStringLiteral("folder/inner"))), QStringList());
    EXPECT_EQ(Get(Path(QStringLiteral("a.tySq"))), "x");
}

TEST_F(FileHandlerTest, MoveFileWithinAndAcrossVolumes)
{
    const QString source = Path(QStringLiteral("Weekly.tyRs"));
    Put(source, "report");
    QDir().mkpath(Path(QStringLiteral("Old Reports")));
    // Within one file system the file simply leaves its old place and appears under the folder.
    handler.MoveFile(source, Path(QStringLiteral("Old Reports")));
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(Get(Path(QStringLiteral("Old Reports/Weekly.tyRs"))), "report");

    // Another file system: the move is a copy and a removal, and only a complete one succeeds.
    struct stat here {}, there {};
    // Comparing st_dev tells whether both paths lie on one file system. If either stat fails or
    // the devices match, the cross-volume part is skipped, which happens after the first part has
    // already run.
    if (::stat(QFile::encodeName(scratch.path()).constData(), &here) != 0 || ::stat("/dev/shm", &there) != 0
        || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    QTemporaryDir other(QStringLiteral("/dev/shm/tillerby-test-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    const QString folder = Path(QStringLiteral("Mail Folder"));
    Put(folder + QStringLiteral("/in/1.eml"), "one");
    // A whole folder moves across with its subfolders, and the source folder is gone afterwards.
    handler.MoveFile(folder, other.path());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(Get(other.path() + QStringLiteral("/Mail Folder/in/1.eml")), "one");
    // A destination that is not an existing folder is taken as the new name, so the file arrives
    // renamed.
    handler.MoveFile(Path(QStringLiteral("Old Reports/Weekly.tyRs")), other.path() + QStringLiteral("/Renamed.tyRs"));
    EXPECT_EQ(Get(other.path() + QStringLiteral("/Renamed.tyRs")), "report");
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("Old Reports/Weekly.tyRs"))));
}

// SplitFileName splits at the last dot, and trims spaces from both parts only when there is a dot.
// An empty side comes back empty.
TEST_F(FileHandlerTest, SplitFileName)
{
    const struct {
        QString name;
        QString namePart;
        QString extension;
    } cases[] = {
        {QStringLiteral("Weekly.old.tyRs"), QStringLiteral("Weekly.old"), QStringLiteral("tyRs")},
        {QStringLiteral(" notes . txt "), QStringLiteral("notes"), QStringLiteral("txt")},
        {QStringLiteral(".profile"), QString(), QStringLiteral("profile")},
        {QStringLiteral("archive."), QStringLiteral("archive"), QString()},
        {QStringLiteral(" README "), QStringLiteral(" README "), QString()},
        {QStringLiteral("a.b.c"), QStringLiteral("a.b"), QStringLiteral("c")},
        {QString(), QString(), QString()},
    };
    for (const auto &c : cases) {
        // Starting both outputs as 'stale' shows they are always overwritten, even with empty
        // text.
        QString namePart = QStringLiteral("stale");
        QString extension = QStringLiteral("stale");
        handler.SplitFileName(c.name, namePart, extension);
        EXPECT_EQ(namePart, c.namePart) << qPrintable(c.name);
        EXPECT_EQ(extension, c.extension) << qPrintable(c.name);
    }
}

TEST_F(FileHandlerTest, ColonPathsRoundTrip)
{
    // The name includes '#', '%' and an accented letter so that any URL escaping would show up in
    // the result.
    const QString file = Path(QStringLiteral("Mail Files/caf\u00E9 #1%.txt"));
    Put(file, "x");
    const QString macPath = handler.ConvertURLToMacPath(file);
    const QString winPath = handler.ConvertURLToWinPath(file);
    // The volume's name, then the path with its own separator and no URL escapes.
    const QString tail = QFileInfo(file).absoluteFilePath().mid(1);
    EXPECT_TRUE(winPath.endsWith(QLatin1Char('/') + tail)) << qPrintable(winPath);
    EXPECT_EQ(macPath, QString(winPath).replace(QLatin1Char('/'), QLatin1Char(':')));
    // One colon per slash in the tail, plus one, shows that only the volume name and a single
    // separator come before the tail.
    EXPECT_EQ(macPath.count(QLatin1Char(':')), tail.count(QLatin1Char('/')) + 1);
    EXPECT_EQ(handler.CreateFolderItemFromPath(macPath), QFileInfo(file).absoluteFilePath());

    const QString folderPath = handler.ConvertURLToMacPath(Path(QStringLiteral("Mail Files")));
    // A folder's colon path ends with a colon, and it still converts back to the folder's absolute
    // path.
    EXPECT_TRUE(folderPath.endsWith(QStringLiteral(":Mail Files:"))) << qPrintable(folderPath);
    EXPECT_EQ(handler.CreateFolderItemFromPath(folderPath), QFileInfo(Path(QStringLiteral("Mail Files"))).absoluteFilePath());
}

TEST_F(FileHandlerTest, ColonPathsThatNameNothing)
{
    Put(Path(QStringLiteral("Mail Files/a.txt")), "x");
    const QString folder = handler.ConvertURLToMacPath(Path(QStringLiteral("Mail Files")));
    // Paths that name nothing give an empty string instead of raising an exception. These include
    // an unknown volume, a missing child, an empty field from a doubled colon, and a '..' field.
    EXPECT_EQ(handler.CreateFolderItemFromPath(QString()), QString());
    EXPECT_EQ(handler.CreateFolderItemFromPath(QStringLiteral("No Such Volume 9f3e:tmp")), QString());
    EXPECT_EQ(handler.CreateFolderItemFromPath(folder + QStringLiteral("b.txt")), QString());
    // Fields name children only: ".." does not climb out even where the item exists.
    EXPECT_EQ(handler.CreateFolderItemFromPath(folder + QStringLiteral("..:Mail Files:a.txt")), QString());
    EXPECT_EQ(handler.CreateFolderItemFromPath(folder + QStringLiteral(":a.txt")), QString());
    EXPECT_EQ(handler.CreateFolderItemFromPath(folder + QStringLiteral("a.txt")), QFileInfo(Path(QStringLiteral("Mail Files/a.txt"))).absoluteFilePath());
}

namespace {

// Records what the import hands to each store; can fail for one file name.
class RecordingTargets : public FileImportTargets {
public:
    // Each override records its store name and the item, then may throw through Take.
    void ImportDefinition(const QString &file) override { Take(QStringLiteral("definition"), file); }
    void ImportDatabase(const QString &file) override { Take(QStringLiteral("database"), file); }
    void ImportAppleScript(const QString &item) override { Take(QStringLiteral("applescript"), item); }
    void ImportBasicScript(const QString &file) override { Take(QStringLiteral("basic"), file); }
    void ImportSqlScript(const QString &file) override { Take(QStringLiteral("sql"), file); }

    // Holds one 'store item' entry per call, in call order.
    QStringList calls;
    // When set, Take calls failure for the item with this file name, so failure must also be set
    // whenever failFor is.
    QString failFor;
    std::function<void(const QString &)> failure;
    // When empty, items are shown by file name alone. Otherwise they are shown relative to this
    // folder, which tells apart same-named files in different subfolders.
    QString root;

private:
    void Take(const QString &store, const QString &item)
    {
        const QString shown = root.isEmpty() ? QFileInfo(item).fileName() : QDir(root).relativeFilePath(item);
        calls.append(store + QLatin1Char(' ') + shown);
        // The call is recorded before failure runs, so a failing item still appears in calls.
        if (!failFor.isEmpty() && QFileInfo(item).fileName() == failFor)
            failure(item);
    }
};

// Adds recording targets and a private Errors object as gError. It also adds a dialog answerer
// that, each time a dialog would be shown, copies the messages of gError's list and answers 0.
// TearDown undoes these steps in reverse order.
class FileImportTest : public FileHandlerTest {
protected:
    void SetUp() override
    {
        FileHandlerTest::SetUp();
        handler.SetImportTargets(&targets);
        savedError = gError;
        gError = &errors;
        DialogSeam::SetAnswerer([this](QDialog *) {
            shown.append(gError->GetErrorList()->GetMessages());
            return 0;
        });
    }
    void TearDown() override
    {
        DialogSeam::ClearAnswerers();
        gError = savedError;
        FileHandlerTest::TearDown();
    }

    RecordingTargets targets;
    Errors errors;
    Errors *savedError = nullptr;
    QStringList shown;
};

}

TEST_F(FileImportTest, DroppedFolderGoesToTheStoresBySuffix)
{
    const QString drop = TestSupport::FixturePath(QStringLiteral("services/files/drop"));
    targets.root = drop;
    handler.ImportFile(drop);
    // The expected list fixes both which items each store receives and the order of the walk. A
    // .app bundle is handed over as one item rather than being walked into.
    EXPECT_EQ(targets.calls, (QStringList{
                                 QStringLiteral("database Data/Orders.fp7"),
                                 QStringLiteral("definition Orders.tyDs"),
                                 QStringLiteral("sql Queries/Totals.tySq"),
                                 QStringLiteral("applescript Report Tool.app"),
                                 QStringLiteral("applescript Scripts/Hello.scpt"),
                                 QStringLiteral("basic Scripts/Lookup.tySs"),
                             }));
    // A clean walk shows no dialog.
    EXPECT_EQ(shown, QStringList());
}

// Items are handed over one at a time. Suffixes match regardless of case, and a bundle is taken
// whole. Unsupported, missing, hidden and empty names are skipped without error, and ' .tyDs',
// which has only a space before its suffix, is not imported either.
TEST_F(FileImportTest, SingleItemsAndCaseOfSuffixes)
{
    const QString drop = TestSupport::FixturePath(QStringLiteral("services/files/drop"));
    handler.ImportFile(drop + QStringLiteral("/Report Tool.app"));
    handler.ImportFile(drop + QStringLiteral("/archive"));
    handler.ImportFile(drop + QStringLiteral("/Notes.txt"));
    handler.ImportFile(drop + QStringLiteral("/.DS_Store"));
    handler.ImportFile(drop + QStringLiteral("/no such file.tyDs"));
    handler.ImportFile(QString());
    Put(Path(QStringLiteral("LOUD.TYDS")), "x");
    Put(Path(QStringLiteral("Old.FP5")), "x");
    Put(Path(QStringLiteral("Tool.AppleScript")), "x");
    Put(Path(QStringLiteral(" .tyDs")), "x");
    for (const char *name : {"LOUD.TYDS", "Old.FP5", "Tool.AppleScript", " .tyDs"})
        handler.ImportFile(Path(QString::fromLatin1(name)));
    EXPECT_EQ(targets.calls, (QStringList{QStringLiteral("applescript Report Tool.app"), QStringLiteral("definition LOUD.TYDS"),
                                          QStringLiteral("database Old.FP5"), QStringLiteral("applescript Tool.AppleScript")}));
}

// A FileIOException from one store is reported through a dialog, and the walk then carries on, so
// all six items are still handed over. The message includes the exception's file name and its
// reason after 'because'.
TEST_F(FileImportTest, AFailedCopyIsShownAndTheWalkGoesOn)
{
    const QString drop = TestSupport::FixturePath(QStringLiteral("services/files/drop"));
    targets.root = drop;
    targets.failFor = QStringLiteral("Orders.tyDs");
    targets.failure = [](const QString &) {
        throw FileIOException(QStringLiteral("Orders.tyDs"), QStringLiteral("the file destination does not exist"));
    };
    handler.ImportFile(drop);
    EXPECT_EQ(targets.calls.size(), 6);
    EXPECT_EQ(targets.calls.last(), QStringLiteral("basic Scripts/Lookup.tySs"));
    EXPECT_EQ(shown, QStringList{QStringLiteral(
                         "2;Unable to import definition file;Tillerby has been unable to import the definition file "
                         "(Orders.tyDs) to the definitions folder because the file destination does not exist. ")});
}

// Exceptions other than FileIOException are not caught. The walk stops at the failing item, the
// exception reaches the caller, and no dialog appears.
TEST_F(FileImportTest, OtherFailuresReachTheCaller)
{
    const QString drop = TestSupport::FixturePath(QStringLiteral("services/files/drop"));
    targets.failFor = QStringLiteral("Totals.tySq");
    targets.failure = [](const QString &) { throw ScriptException(0, QStringLiteral("2;Unable to copy;script")); };
    EXPECT_THROW(handler.ImportFile(drop), ScriptException);
    EXPECT_EQ(targets.calls.last(), QStringLiteral("sql Totals.tySq"));
    EXPECT_EQ(shown, QStringList());
}

// Symbolic links are followed to their targets. A link back to an ancestor or to the folder itself
// is not walked again, and a broken link is skipped. The file link is recorded under its target's
// path, outside the dropped folder.
TEST_F(FileImportTest, LinksAreFollowedButNeverRoundInACircle)
{
    Put(Path(QStringLiteral("drop/Orders.tyDs")), "x");
    Put(Path(QStringLiteral("elsewhere/Query.tySq")), "x");
    QDir().mkpath(Path(QStringLiteral("drop/sub")));
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("drop")), Path(QStringLiteral("drop/sub/back up"))));
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("drop/sub")), Path(QStringLiteral("drop/sub/itself"))));
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("elsewhere/Query.tySq")), Path(QStringLiteral("drop/alias"))));
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("nowhere.tyDs")), Path(QStringLiteral("drop/broken.tyDs"))));
    targets.root = scratch.path();
    handler.ImportFile(Path(QStringLiteral("drop")));
    EXPECT_EQ(targets.calls, (QStringList{QStringLiteral("sql elsewhere/Query.tySq"), QStringLiteral("definition drop/Orders.tyDs")}));
}

// With no script handler and no AppleScript on the system, CreateAlias makes a symbolic link
// inside the folder and returns its path. A missing target gives an empty string.
TEST_F(FileHandlerTest, CreateAliasMakesALinkWhereThereIsNoAppleScript)
{
    AppleScriptBridge::SetHandler({});
    if (AppleScriptBridge::IsAvailable())
        GTEST_SKIP() << "this system runs AppleScript";
    Put(Path(QStringLiteral("db/Orders.fp7")), "FMP7");
    QDir().mkpath(Path(QStringLiteral("Databases")));
    const QString alias = handler.CreateAlias(Path(QStringLiteral("db/Orders.fp7")), Path(QStringLiteral("Databases")));
    ASSERT_FALSE(alias.isEmpty());
    EXPECT_EQ(QFileInfo(alias).absolutePath(), QFileInfo(Path(QStringLiteral("Databases"))).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(alias).isSymLink());
    EXPECT_EQ(Get(alias), "FMP7");
    EXPECT_EQ(handler.CreateAlias(Path(QStringLiteral("db/missing.fp7")), Path(QStringLiteral("Databases"))), QString());
}

// The script receives the two absolute paths as separate arguments, unchanged even with quotes,
// semicolons and spaces in the name. Afterwards CreateAlias looks in the folder for a link to the
// target. That is why the older alias 'A' wins over the script's new 'Z', and the link to 'db'
// does not count.
TEST_F(FileHandlerTest, CreateAliasHandsThePathsToTheScriptAsTheyAre)
{
    const QString target = Path(QStringLiteral("db/Jo's \"Orders\"; rm -rf.fp7"));
    const QString folder = Path(QStringLiteral("Data bases"));
    Put(target, "FMP7");
    QDir().mkpath(folder);
    // An older alias to the same target, first in the folder's order, is what comes back.
    ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/A older alias")));
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("db")), folder + QStringLiteral("/0 other alias")));
    QList<AppleScriptCall> calls;
    AppleScriptBridge::SetHandler([&](const AppleScriptCall &call) {
        calls.append(call);
        QFile::link(call.arguments.value(0), call.arguments.value(1) + QStringLiteral("/Z new alias"));
        AppleScriptResult result;
        result.Succeeded = true;
        return result;
    });
    const QString alias = handler.CreateAlias(target, folder);
    // The handler is reset before any ASSERT can end the test, so no later test sees this one.
    AppleScriptBridge::SetHandler({});
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().resource, 200);
    EXPECT_EQ(calls.first().arguments, (QStringList{QFileInfo(target).absoluteFilePath(), QFileInfo(folder).absoluteFilePath()}));
    EXPECT_EQ(alias, folder + QStringLiteral("/A older alias"));
}

// A failing script gives an empty result, even though the folder holds a plain file with the
// target's name, because only a link to the target counts.
TEST_F(FileHandlerTest, CreateAliasGivesNoneWhenTheScriptLeavesNoAlias)
{
    Put(Path(QStringLiteral("db/Orders.fp7")), "FMP7");
    QDir().mkpath(Path(QStringLiteral("Databases")));
    Put(Path(QStringLiteral("Databases/Orders.fp7")), "a copy, not an alias");
    AppleScriptBridge::SetHandler([](const AppleScriptCall &) {
        AppleScriptResult result;
        result.ErrorText = QStringLiteral("Finder got an error");
        return result;
    });
    const QString alias = handler.CreateAlias(Path(QStringLiteral("db/Orders.fp7")), Path(QStringLiteral("Databases")));
    AppleScriptBridge::SetHandler({});
    EXPECT_EQ(alias, QString());
}
