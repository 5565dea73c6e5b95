/*
 * Tests how ResourceFolder finds the resource folder. Locate is checked against a temporary tree
 * of install and build layouts, with and without an override folder. Path and FilePath are checked
 * while the TILLERBY_RESOURCES environment variable is set through ScopedEnvironment.
 */
#include "ScopedEnvironment.h"
#include "platform/ResourceFolder.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ResourceFolderTest, LocateSearchesInItsOrder)
{
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    // Every case path lives under this temporary root, so it is removed with the test.
    const QDir root(tree.path());
    // installed/: the executable with resources beside it, and an unrelated ../resources;
    // build/bin/: a build tree whose resources are one level up; bare/: nothing at all.
    for (const char *folder : {"installed/bin/resources", "installed/resources", "build/bin", "build/resources",
                               "bare/bin", "custom"})
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(folder)));
    const QString installed = root.filePath(QStringLiteral("installed/bin"));
    const QString build = root.filePath(QStringLiteral("build/bin"));
    const QString bare = root.filePath(QStringLiteral("bare/bin"));
    const QString custom = root.filePath(QStringLiteral("custom"));

    struct Case {
        const char *name;
        QString exe;
        QString env;
        QString expected;
    };
    // "installed" has both bin/resources and ../resources, and the expected result shows that the
    // folder beside the executable comes first. An existing override folder beats both. An
    // override that does not exist gives an empty result rather than falling back to a search.
    const std::vector<Case> cases{
        {"beside the executable", installed, {}, root.filePath(QStringLiteral("installed/bin/resources"))},
        {"build tree", build, {}, root.filePath(QStringLiteral("build/resources"))},
        {"none", bare, {}, {}},
        {"environment wins", installed, custom, custom},
        {"wrong environment is not papered over", installed, root.filePath(QStringLiteral("missing")), {}},
        {"relative environment is made absolute", bare, QDir(QDir::currentPath()).relativeFilePath(custom), custom},
    };
    // cleanPath normalises the expected path, and an empty expected path stays empty.
    for (const Case &c : cases)
        EXPECT_EQ(ResourceFolder::Locate(c.exe, c.env), QDir::cleanPath(c.expected)) << c.name;
}

TEST(ResourceFolderTest, PathAndFilePathUseTheEnvironment)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        ScopedEnvironment env("TILLERBY_RESOURCES", folder.path());
        EXPECT_EQ(ResourceFolder::Path(), QDir::cleanPath(folder.path()));
        EXPECT_EQ(ResourceFolder::FilePath(QStringLiteral("pictures/AppLogo.png")),
                  QDir::cleanPath(folder.path()) + QStringLiteral("/pictures/AppLogo.png"));
    }
    // Set after the inner scope has restored the old value. A folder that does not exist makes
    // both Path and FilePath empty, not a path to nothing.
    ScopedEnvironment env("TILLERBY_RESOURCES", folder.path() + QStringLiteral("/nothing-here"));
    EXPECT_TRUE(ResourceFolder::Path().isEmpty());
    EXPECT_TRUE(ResourceFolder::FilePath(QStringLiteral("pictures/AppLogo.png")).isEmpty());
}
