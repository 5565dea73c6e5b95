#include "TestSupport.h"
#include "platform/SystemFolders.h"

#include <QDir>
#include <gtest/gtest.h>

// The test program runs in a scratch home (TestMain), so every folder must land inside it.
TEST(SystemFoldersTest, FoldersFollowTheUsersHome)
{
    const QString home = QDir::cleanPath(TestSupport::HomeFolder());
    ASSERT_FALSE(home.isEmpty());
    struct Case {
        const char *name;
        QString actual;
        QString expected;
    };
    const std::vector<Case> cases{
        {"UserHome", SystemFolders::UserHome(), home},
        {"Documents", SystemFolders::Documents(), home + QStringLiteral("/Documents")},
#ifdef Q_OS_MACOS
        {"Preferences", SystemFolders::Preferences(), home + QStringLiteral("/Library/Preferences")},
        {"Trash", SystemFolders::Trash(), home + QStringLiteral("/.Trash")},
#else
        {"Preferences", SystemFolders::Preferences(), home + QStringLiteral("/.config")},
        {"Trash", SystemFolders::Trash(), home + QStringLiteral("/.local/share/Trash")},
#endif
        {"Temporary", SystemFolders::Temporary(), QDir::cleanPath(QDir::tempPath())},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

// A fresh account has no config folder; the preferences must still have somewhere to go.
TEST(SystemFoldersTest, PreferencesFolderIsMadeWhenMissing)
{
    const QString folder = QDir::cleanPath(TestSupport::HomeFolder()) + QStringLiteral("/.config");
    QDir(folder).removeRecursively();
    ASSERT_FALSE(QDir(folder).exists());
    EXPECT_EQ(SystemFolders::Preferences(), folder);
    EXPECT_TRUE(QDir(folder).exists());
}
