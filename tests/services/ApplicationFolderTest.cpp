/*
 * Tests the per-version documents folder the application keeps under the system documents folder:
 * its name, its creation on first use and again after deletion, and the fatal report when it
 * cannot be created or read. SetUp installs a fresh global error object and answers every dialog
 * through DialogSeam, gathering the error list's messages in pShown instead of showing them. Quit
 * requests are counted instead of carried out. The folder path is cleared before and after each
 * test, with owner permissions restored first so that an unreadable folder can still be deleted.
 */
#include "BuildInfo.h"
#include "common/Globals.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "platform/SystemFolders.h"
#include "services/ApplicationFolder.h"
#include "Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class ApplicationFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gError = new Errors;
        DialogSeam::SetAnswerer([this](QDialog *) {
            if (auto list = gError->GetErrorList())
                pShown += list->GetMessages();
            return 0;
        });
        Errors::SetQuitHandler([this](int) { ++pQuits; });
        pPath = QDir(SystemFolders::Documents()).filePath(ApplicationFolder::FolderName(BuildInfo::kMajorVersion));
        removeItem();
    }

    void TearDown() override
    {
        QFile(pPath).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        removeItem();
        DialogSeam::ClearAnswerers();
        Errors::SetQuitHandler({});
        delete gError;
        gError = nullptr;
    }

    void removeItem()
    {
        if (QFileInfo(pPath).isDir())
            QDir(pPath).removeRecursively();
        else
            QFile::remove(pPath);
    }

    QString pPath;
    QStringList pShown;
    int pQuits = 0;
};

}

TEST_F(ApplicationFolderTest, NameCarriesTheMajorVersion)
{
    // The major version number is written into the folder name as given, including two-digit
    // numbers.
    EXPECT_EQ(ApplicationFolder::FolderName(1), QStringLiteral("Tillerby (Vers. 1) Documents"));
    EXPECT_EQ(ApplicationFolder::FolderName(2), QStringLiteral("Tillerby (Vers. 2) Documents"));
    EXPECT_EQ(ApplicationFolder::FolderName(12), QStringLiteral("Tillerby (Vers. 12) Documents"));
}

TEST_F(ApplicationFolderTest, CreatesTheFolderAndMakesItAgainWhenItGoes)
{
    ApplicationFolder folder;
    EXPECT_TRUE(QFileInfo(pPath).isDir());
    EXPECT_EQ(folder.GetFolder(), pPath);

    // After the folder is deleted, GetFolder makes it again, empty, with no dialog and no quit.
    ASSERT_TRUE(QDir(pPath).removeRecursively());
    EXPECT_EQ(folder.GetFolder(), pPath);
    EXPECT_TRUE(QFileInfo(pPath).isDir());
    EXPECT_TRUE(QDir(pPath).isEmpty());
    EXPECT_TRUE(pShown.isEmpty());
    EXPECT_EQ(pQuits, 0);
}

TEST_F(ApplicationFolderTest, ExistingFolderIsUsedAsItIs)
{
    // A folder that is already there keeps its contents.
    ASSERT_TRUE(QDir().mkpath(pPath + "/Definitions"));
    ApplicationFolder folder;
    EXPECT_EQ(folder.GetFolder(), pPath);
    EXPECT_TRUE(QFileInfo(pPath + "/Definitions").isDir());
    EXPECT_TRUE(pShown.isEmpty());
}

TEST_F(ApplicationFolderTest, PlainFileOfThatNameIsKeptAndReportedAsFatal)
{
    {
        QFile file(pPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("user's notes");
    }
    // A plain file with the folder's name is left untouched. Exactly one fatal message naming the
    // folder is gathered, one quit is requested, and GetFolder then points at something that is
    // not a folder.
    ApplicationFolder folder;
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown.first().startsWith("3;Unable to create/access application folder.;Tillerby is unable to create"));
    EXPECT_TRUE(pShown.first().contains("'" + ApplicationFolder::FolderName(BuildInfo::kMajorVersion) + "'"));
    EXPECT_TRUE(pShown.first().contains("because a file of that name is already there"));
    EXPECT_EQ(pQuits, 1);

    QFile file(pPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("user's notes"));
    EXPECT_FALSE(QFileInfo(folder.GetFolder()).isDir());
}

TEST_F(ApplicationFolderTest, UnreadableFolderIsFatal)
{
    if (TestSupport::RanAsUnprivilegedUser())
        return;
    ASSERT_TRUE(QDir().mkpath(pPath));
    // With write permission alone, the folder exists but cannot be listed or entered.
    ASSERT_TRUE(QFile(pPath).setPermissions(QFile::WriteOwner));
    ApplicationFolder folder;
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown.first().startsWith("3;Unable to create/access application folder.;Tillerby is unable to create (or access)"));
    EXPECT_EQ(pQuits, 1);
}
