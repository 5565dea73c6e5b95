/*
 * Exercises DBFolder, which keeps a Databases folder of entries leading to database files, lists
 * them by kind, publishes the lists through the update notifier and imports new files. SetUp
 * removes any folder left behind before constructing DBFolder, which makes it again; TearDown
 * destroys the store, removes the folder and clears any dialog answerer a test installed. Files
 * outside the folder live in the temporary pOutside. Replace questions are answered through
 * DialogSeam by clicking a named button, and pQuestions counts them.
 */
#include "DatabaseTestSupport.h"

#include "database/DBFolder.h"
#include "errors/ErrorList.h"
#include "platform/DialogSeam.h"
#include "ui/base/UpdateListener.h"
#include "ui/dialogs/QueryOptionWindow.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

class DBFolderTest : public DatabaseTestBase {
protected:
    void SetUp() override
    {
        DatabaseTestBase::SetUp();
        ASSERT_TRUE(pOutside.isValid());
        QDir(DBFolder::DatabasesFolder()).removeRecursively();
        pStore = std::make_unique<DBFolder>();
        pFolder = pStore->GetFolder();
    }
    void TearDown() override
    {
        pStore.reset();
        QDir(pFolder).removeRecursively();
        DialogSeam::ClearAnswerers();
        DatabaseTestBase::TearDown();
    }

    static void Touch(const QString &path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("db");
    }
    QString Outside(const QString &name)
    {
        const QString path = pOutside.filePath(name);
        Touch(path);
        return path;
    }
    // Answers the replace question with the button of that caption and counts the questions.
    void Answer(const QString &caption)
    {
        // The answer is given by clicking the button whose caption matches; if none matches, no
        // button is clicked.
        DialogSeam::SetAnswerer([this, caption](QDialog *dialog) {
            ++pQuestions;
            for (QPushButton *button : dialog->findChildren<QPushButton *>())
                if (button->text() == caption)
                    button->click();
            return 0;
        });
    }

    QTemporaryDir pOutside;
    std::unique_ptr<DBFolder> pStore;
    QString pFolder;
    int pQuestions = 0;
};

}

TEST_F(DBFolderTest, ListsFileMakerFilesByTheirTargetsExtension)
{
    EXPECT_EQ(QFileInfo(pFolder).fileName(), "Databases");
    EXPECT_TRUE(QFileInfo(pFolder).isDir());
    ASSERT_TRUE(QFile::link(Outside("Shop.fp7"), QDir(pFolder).filePath("Shop.fp7")));
    ASSERT_TRUE(QFile::link(Outside("Target.fmp"), QDir(pFolder).filePath("Other Name")));
    ASSERT_TRUE(QFile::link(Outside("Archive.fp7"), QDir(pFolder).filePath("Old.fp5")));
    Touch(QDir(pFolder).filePath("Legacy.FP5"));
    Touch(QDir(pFolder).filePath("notes.txt"));
    QDir(pFolder).mkdir("Folder.fp7");
    // Shop counts by its own extension, 'Other Name' because its target ends in .fmp, and Old
    // because its target is an fp7 file despite its own .fp5 name. Legacy.FP5 is a plain file
    // whose upper-case extension still counts as fp5. notes.txt and the Folder.fp7 directory are
    // left out. Names lose their extension and come out alphabetically, comma-separated.
    EXPECT_EQ(pStore->LoadFM7Names(), "Old,Other Name,Shop");
    EXPECT_EQ(pStore->LoadFM5Names(), "Legacy");
}

TEST_F(DBFolderTest, PublishesChangesOnceTheFolderChanged)
{
    // Nothing is in the folder yet, so the published list is empty.
    EXPECT_EQ(pNotifier.GetListenerData(nullptr, "FM7Names"), "");
    Touch(QDir(pFolder).filePath("Shop.fp7"));
    // Each ForceUpdate rescans the folder; the notifier then holds the FM7Names and FM5Names lists
    // it found.
    pStore->ForceUpdate();
    EXPECT_EQ(pNotifier.GetListenerData(nullptr, "FM7Names"), "Shop");
    // A change of letter case alone is not news.
    ASSERT_TRUE(QFile::rename(QDir(pFolder).filePath("Shop.fp7"), QDir(pFolder).filePath("SHOP.fp7")));
    pStore->ForceUpdate();
    EXPECT_EQ(pNotifier.GetListenerData(nullptr, "FM7Names"), "Shop");
    Touch(QDir(pFolder).filePath("Old.fp5"));
    pStore->ForceUpdate();
    EXPECT_EQ(pNotifier.GetListenerData(nullptr, "FM5Names"), "Old");
    // A folder removed while the program runs is made again, empty, and both lists say so.
    ASSERT_TRUE(QDir(pFolder).removeRecursively());
    pStore->ForceUpdate();
    EXPECT_TRUE(QFileInfo(pFolder).isDir());
    EXPECT_EQ(pNotifier.GetListenerData(nullptr, "FM5Names"), "");
    EXPECT_EQ(pNotifier.GetListenerData(nullptr, "FM7Names"), "");
}

TEST_F(DBFolderTest, ImportsAnAliasAsksBeforeReplacingAndKeepsItsOwnEntry)
{
    const QString shop = Outside("Shop.fp7");
    pStore->ImportDatabase(shop);
    const QString entry = QDir(pFolder).filePath("Shop.fp7");
    // Importing an outside file makes a symbolic link of the same name in the folder, leading to
    // the file's canonical path.
    EXPECT_EQ(QFileInfo(entry).symLinkTarget(), QFileInfo(shop).canonicalFilePath());

    // Another file of the same name: "No" keeps the entry, "Yes" replaces it.
    QTemporaryDir elsewhere;
    const QString other = elsewhere.filePath("Shop.fp7");
    Touch(other);
    Answer("No");
    pStore->ImportDatabase(other);
    // The name clash asks once, and answering No leaves the link pointing at the first file.
    EXPECT_EQ(pQuestions, 1);
    EXPECT_EQ(QFileInfo(entry).symLinkTarget(), QFileInfo(shop).canonicalFilePath());
    Answer("Yes");
    pStore->ImportDatabase(other);
    EXPECT_EQ(pQuestions, 2);
    EXPECT_EQ(QFileInfo(entry).symLinkTarget(), QFileInfo(other).canonicalFilePath());

    // The folder's own entry, or a file it already leads to, is left alone without a question.
    const QString copy = QDir(pFolder).filePath("Copy.fp7");
    Touch(copy);
    // Importing a file that is already in the folder, or one an entry already leads to, asks
    // nothing. pQuestions stays at 2, and Copy.fp7 remains a plain file rather than becoming a
    // link.
    pStore->ImportDatabase(copy);
    pStore->ImportDatabase(other);
    EXPECT_EQ(pQuestions, 2);
    EXPECT_TRUE(QFileInfo(copy).isFile());
    EXPECT_FALSE(QFileInfo(copy).isSymLink());
}

TEST_F(DBFolderTest, AReadOnlyFileIsCopiedAndAMissingOneReported)
{
    const QString locked = Outside("Locked.fp7");
    // With only owner read permission, the import copies the file into the folder instead of
    // linking it.
    QFile::setPermissions(locked, QFileDevice::ReadOwner);
    pStore->ImportDatabase(locked);
    const QFileInfo entry(QDir(pFolder).filePath("Locked.fp7"));
    EXPECT_TRUE(entry.isFile());
    EXPECT_FALSE(entry.isSymLink());

    QStringList shown;
    // The error list is read while the message dialog is up, which is when the failed import has
    // recorded its message.
    DialogSeam::SetAnswerer([&](QDialog *) {
        shown = pErrors.GetErrorList()->GetMessages();
        return 0;
    });
    pStore->ImportDatabase(pOutside.filePath("Missing.fp7"));
    // The message has the '2;title;text' form, and its text names the file that does not exist.
    EXPECT_EQ(shown.value(0),
              "2;Unable to import FileMaker database;Tillerby has been unable to import the FileMaker database "
              "(Missing.fp7) to the Database folder because it represents a non-existant file.");
}
