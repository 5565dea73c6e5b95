/*
 * Checks MacFile's Mac-style file handling against items in a temporary folder. Type and creator
 * codes are read from a name's last suffix, and setting a type renames the file. Aliases are made
 * and followed to their targets, with symbolic links counted as aliases too. The tests also move a
 * file to the trash and reveal an item's folder. path cleans the joined name so results compare as
 * exact strings, and readFile gives an empty array for a file it cannot open.
 */
#include "platform/MacFile.h"
#include "platform/SystemFolders.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {
void writeFile(const QString &path, const QByteArray &content = QByteArrayLiteral("data"))
{
    QFile file(path);
    // An ASSERT in a void helper only returns from the helper; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class MacFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pDir.isValid()); }
    QString path(const QString &name) const { return QDir::cleanPath(pDir.filePath(name)); }

    QTemporaryDir pDir;
};
}

TEST_F(MacFileTest, TypeAndCreatorComeFromTheSuffix)
{
    // Files with program suffixes in both letter cases, with other suffixes, and with none.
    for (const char *name : {"Orders.tyDs", "Orders.TYDS", "Weekly.old.tyRs", "Notify.tyEs", "Script.tySs",
                             "Query.tySq", "Orders.txt", "archive", "Orders.tyDs.bak", "Orders.fp7"})
        writeFile(path(QString::fromLatin1(name)));
    // Folders report type fold and no creator, even one whose name ends in a program suffix.
    QDir(pDir.path()).mkpath(QStringLiteral("Folder.tyDs"));
    QDir(pDir.path()).mkpath(QStringLiteral("Report Tool.app"));

    struct Case {
        const char *name;
        const char *type;
        const char *creator;
    };
    // Only the last suffix counts, and its case is ignored: Orders.TYDS reads as tyDs, while
    // Orders.tyDs.bak has no type. Every program suffix here gets creator tbTY, and an item that
    // does not exist has no codes even with a program suffix.
    const std::vector<Case> cases{
        {"Orders.tyDs", "tyDs", "tbTY"},    {"Orders.TYDS", "tyDs", "tbTY"}, {"Weekly.old.tyRs", "tyRs", "tbTY"},
        {"Notify.tyEs", "tyEs", "tbTY"},    {"Script.tySs", "tySs", "tbTY"}, {"Query.tySq", "tySq", "tbTY"},
        {"Orders.txt", "", ""},             {"archive", "", ""},             {"Orders.tyDs.bak", "", ""},
        {"Orders.fp7", "", ""},             {"Folder.tyDs", "fold", ""},     {"Report Tool.app", "fold", ""},
        {"missing.tyDs", "", ""},
    };
    for (const Case &c : cases) {
        const QString item = path(QString::fromLatin1(c.name));
        EXPECT_EQ(MacFile::MacType(item), QString::fromLatin1(c.type)) << c.name;
        EXPECT_EQ(MacFile::MacCreator(item), QString::fromLatin1(c.creator)) << c.name;
    }
}

TEST_F(MacFileTest, SettingAProgramTypeRenamesTheFile)
{
    struct Case {
        const char *before;
        const char *code;
        const char *after;
    };
    const std::vector<Case> cases{
        {"Orders", "tyDs", "Orders.tyDs"},           // code added
        {"Notes.txt", "tyRs", "Notes.txt.tyRs"},     // another suffix is kept
        {"Script.tySs", "tySq", "Script.tySq"},      // one program code replaces another
        {"Upper.TYDS", "tyDs", "Upper.tyDs"},        // only the letter case changes
        {"Same.tyEs", "tyEs", "Same.tyEs"},          // nothing to do
        {"Plain.txt", "TEXT", "Plain.txt"},          // other codes cannot be kept off the Mac
        {"Blunt.txt", "TYDS", "Blunt.txt"},          // codes are case-sensitive
    };
    for (const Case &c : cases) {
        const QString before = path(QString::fromLatin1(c.before));
        // The content names the file, so a rename onto the wrong file would show when it is read
        // back.
        const QByteArray content = QByteArray("content of ") + c.before;
        writeFile(before, content);
        const QString after = MacFile::SetMacType(before, QString::fromLatin1(c.code));
        EXPECT_EQ(after, path(QString::fromLatin1(c.after))) << c.before;
        EXPECT_EQ(readFile(after), content) << c.before;
        // Lists the files whose names contain the base name, the text before the first dot.
        // Exactly one must remain, the one renamed, with no copy left beside the original.
        EXPECT_EQ(QDir(pDir.path()).entryList(QDir::Files).filter(QString::fromLatin1(c.before).section('.', 0, 0)),
                  QStringList{QString::fromLatin1(c.after)})
            << c.before;
    }
}

TEST_F(MacFileTest, SettingATypeNeverOverwritesAnotherFile)
{
    writeFile(path(QStringLiteral("Orders")), "new");
    writeFile(path(QStringLiteral("Orders.tyDs")), "old");
    // An empty result means nothing was done: the existing Orders.tyDs blocks the rename, and both
    // files keep their contents.
    EXPECT_TRUE(MacFile::SetMacType(path(QStringLiteral("Orders")), QStringLiteral("tyDs")).isEmpty());
    EXPECT_EQ(readFile(path(QStringLiteral("Orders"))), "new");
    EXPECT_EQ(readFile(path(QStringLiteral("Orders.tyDs"))), "old");
    EXPECT_TRUE(MacFile::SetMacType(path(QStringLiteral("missing")), QStringLiteral("tyDs")).isEmpty());
}

TEST_F(MacFileTest, AliasesAreMadeTestedAndResolved)
{
    QDir(pDir.path()).mkpath(QStringLiteral("Databases"));
    QDir(pDir.path()).mkpath(QStringLiteral("Elsewhere"));
    const QString folder = path(QStringLiteral("Databases"));
    const QString target = path(QStringLiteral("Elsewhere/Orders.fp7"));
    const QString plainTarget = path(QStringLiteral("Elsewhere/README"));
    writeFile(target);
    writeFile(plainTarget);

    // Repeated aliases of one target in one folder get distinct names. The first takes the plain
    // name, then alias, then alias 2, each put before the suffix when there is one.
    const QString first = MacFile::CreateAlias(target, folder);
    const QString second = MacFile::CreateAlias(target, folder);
    const QString third = MacFile::CreateAlias(target, folder);
    const QString plain = MacFile::CreateAlias(plainTarget, folder);
    const QString plainAgain = MacFile::CreateAlias(plainTarget, folder);
    const QString ofFolder = MacFile::CreateAlias(path(QStringLiteral("Elsewhere")), folder);
    EXPECT_EQ(first, path(QStringLiteral("Databases/Orders.fp7")));
    EXPECT_EQ(second, path(QStringLiteral("Databases/Orders alias.fp7")));
    EXPECT_EQ(third, path(QStringLiteral("Databases/Orders alias 2.fp7")));
    EXPECT_EQ(plain, path(QStringLiteral("Databases/README")));
    EXPECT_EQ(plainAgain, path(QStringLiteral("Databases/README alias")));
    EXPECT_EQ(ofFolder, path(QStringLiteral("Databases/Elsewhere")));
    for (const QString &alias : {first, second, third}) {
        EXPECT_TRUE(MacFile::IsAlias(alias)) << alias.toStdString();
        EXPECT_EQ(MacFile::ResolveAlias(alias), target) << alias.toStdString();
    }
    EXPECT_EQ(MacFile::ResolveAlias(ofFolder), path(QStringLiteral("Elsewhere")));

    // A plain item is no alias and stands for itself.
    EXPECT_FALSE(MacFile::IsAlias(target));
    // A plain file resolves to itself, and a path naming nothing resolves to empty.
    EXPECT_EQ(MacFile::ResolveAlias(target), target);
    EXPECT_TRUE(MacFile::ResolveAlias(path(QStringLiteral("missing"))).isEmpty());

    // An alias of an alias leads to the file.
    const QString chained = MacFile::CreateAlias(first, path(QStringLiteral("Elsewhere")));
    // Elsewhere already holds Orders.fp7, the target itself, so the alias of first takes the next
    // free name, Orders alias.fp7.
    EXPECT_EQ(chained, path(QStringLiteral("Elsewhere/Orders alias.fp7")));
    EXPECT_EQ(MacFile::ResolveAlias(chained), target);

    // Once the target is gone the alias is still an alias, but resolves to nothing.
    ASSERT_TRUE(QFile::remove(target));
    // With its target removed, an alias is still an alias but resolves to empty, and so does a
    // chain through it.
    EXPECT_TRUE(MacFile::IsAlias(first));
    EXPECT_TRUE(MacFile::ResolveAlias(first).isEmpty());
    EXPECT_TRUE(MacFile::ResolveAlias(chained).isEmpty());

    // Nothing to point at, or nowhere to put it.
    EXPECT_TRUE(MacFile::CreateAlias(target, folder).isEmpty());
    EXPECT_TRUE(MacFile::CreateAlias(plainTarget, path(QStringLiteral("no folder"))).isEmpty());
}

TEST_F(MacFileTest, AliasLoopsResolveToNothing)
{
    // a and b are links to each other, so following them never reaches a file; ResolveAlias must
    // give empty instead of looping.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("b")), path(QStringLiteral("a"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("a")), path(QStringLiteral("b"))));
    EXPECT_TRUE(MacFile::IsAlias(path(QStringLiteral("a"))));
    EXPECT_TRUE(MacFile::ResolveAlias(path(QStringLiteral("a"))).isEmpty());
}

TEST_F(MacFileTest, MoveToTrashPutsTheFileInTheTrash)
{
    const QString file = path(QStringLiteral("Old Report.tyRs"));
    writeFile(file, "report");
    QString failure;
    // failure receives the reason when the move fails, and it is printed if the assertion stops
    // the test.
    ASSERT_TRUE(MacFile::MoveToTrash(file, &failure)) << failure.toStdString();
    EXPECT_FALSE(QFile::exists(file));
#ifdef Q_OS_MACOS
    // On macOS the trash holds the file directly; elsewhere it sits in the trash's files
    // subfolder, as in the freedesktop trash layout.
    const QString trashed = SystemFolders::Trash() + QStringLiteral("/Old Report.tyRs");
#else
    const QString trashed = SystemFolders::Trash() + QStringLiteral("/files/Old Report.tyRs");
#endif
    EXPECT_EQ(readFile(trashed), "report");

    failure.clear();
    // The file is already gone, so a second move fails and fills in a reason.
    EXPECT_FALSE(MacFile::MoveToTrash(file, &failure));
    EXPECT_FALSE(failure.isEmpty());
}

#ifndef Q_OS_MACOS
namespace {
// Stands in for the desktop's file manager.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Each URL handed to open, in the order received.
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};
}

TEST_F(MacFileTest, RevealOpensTheItemsFolder)
{
    UrlCatcher catcher;
    // Routes file URLs given to QDesktopServices to the catcher's open slot, so nothing opens on
    // the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QDir(pDir.path()).mkpath(QStringLiteral("Attachments"));
    const QString file = path(QStringLiteral("Attachments/invoice.pdf"));
    writeFile(file);

    EXPECT_TRUE(MacFile::RevealInFileManager(file));
    // A missing item reveals nothing, so the only URL caught must be the folder of invoice.pdf.
    EXPECT_FALSE(MacFile::RevealInFileManager(path(QStringLiteral("Attachments/missing.pdf"))));
    // Removed before the check so the handler does not outlive the catcher.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(path(QStringLiteral("Attachments")))});
}

#include "MacFileTest.moc"
#endif
