/*
 * Checks the SQL scripts folder, the "SQL Scripts" folder of the documents, where each script is a
 * .tySq file named after the script. Scripts are listed, published to listeners by ForceUpdate,
 * and written, read, duplicated, renamed and deleted by name in any letter case. Names that would
 * leave the folder, hide the file or split the comma-separated list are refused, and an existing
 * file is never overwritten. File-system refusals come back as messages. Failure, from the shared
 * support, runs a call and returns the message it raised, or "none". Library creates the SQLFolder
 * lazily and TearDown destroys it before the base fixture cleans up.
 */
#include "ScriptsTestSupport.h"
#include "TestSupport.h"

#include "errors/ApplicationException.h"
#include "scripts/SQLFolder.h"

#include <unistd.h>

namespace {

class SQLFolderTest : public ScriptFolderTestBase {
protected:
    void TearDown() override
    {
        pLibrary.reset();
        ScriptFolderTestBase::TearDown();
    }

    SQLFolder &Library()
    {
        if (!pLibrary)
            pLibrary = std::make_unique<SQLFolder>();
        return *pLibrary;
    }
    QString Scripts() const { return Documents(QStringLiteral("SQL Scripts")); }
    QString Script(const QString &fileName) const { return QDir(Scripts()).filePath(fileName); }

    std::unique_ptr<SQLFolder> pLibrary;
};

}

TEST_F(SQLFolderTest, ListsTheScriptFilesOfItsFolderInTheFoldersOrder)
{
    Library();
    EXPECT_TRUE(QFileInfo(Scripts()).isDir());
    // Nothing is published and no name is found before any script exists.
    EXPECT_EQ(pNotifier.GetListenerData(nullptr, SQLFolder::kNotifyName), QString());
    EXPECT_FALSE(Library().FindScriptName(QStringLiteral("a")));

    for (const char *name : {"a.tySq", "B.TYSQ", "c.txt", "x,y.tySq"})
        WriteBytes(Script(name), "SELECT 1");
    ASSERT_TRUE(QDir().mkpath(Script("d.tySq")));
    // The suffix counts in any letter case, the .txt file and the "d.tySq" folder are left out,
    // and "x,y" is split at the comma into two names.
    EXPECT_EQ(Sorted(Library().LoadScriptNames()), QStringList({"B", "a", "x", "y"}));

    Listen(SQLFolder::kNotifyName);
    // ForceUpdate publishes the names once to the listener, and from then on FindScriptName
    // matches them in any letter case.
    Library().ForceUpdate();
    ASSERT_EQ(pListener.Published.size(), 1);
    EXPECT_TRUE(Library().FindScriptName(QStringLiteral("A")));
    EXPECT_TRUE(Library().FindScriptName(QStringLiteral("b")));
    EXPECT_FALSE(Library().FindScriptName(QStringLiteral("d")));
    EXPECT_FALSE(Library().FindScriptName(QStringLiteral("c")));
}

TEST_F(SQLFolderTest, StoresRenamesDuplicatesAndDeletesScripts)
{
    // An empty body makes an empty file.
    Library().WriteNewScript(QStringLiteral("Totals"), QString());
    EXPECT_EQ(ReadBytes(Script("Totals.tySq")), QByteArray());
    // Writes go to the existing file whatever the letter case of the name, and the text is stored
    // as UTF-8.
    Library().WriteScript(QStringLiteral("totals"), QString::fromUtf8("SELECT 'Grüße' FROM t"));
    EXPECT_EQ(Library().ReadScript(QStringLiteral("TOTALS")), QString::fromUtf8("SELECT 'Grüße' FROM t"));
    EXPECT_EQ(ReadBytes(Script("Totals.tySq")), QByteArray("SELECT 'Gr\xC3\xBC\xC3\x9F" "e' FROM t"));

    Library().DuplicateScript(QStringLiteral("Totals"), QStringLiteral("Copy"));
    EXPECT_EQ(ReadBytes(Script("Copy.tySq")), ReadBytes(Script("Totals.tySq")));

    EXPECT_TRUE(Library().ChangeScriptName(QStringLiteral("Copy"), QStringLiteral("Renamed")));
    EXPECT_EQ(Entries(Scripts()), QStringList({"Renamed.tySq", "Totals.tySq"}));
    // A change of letter case alone renames the file itself.
    EXPECT_TRUE(Library().ChangeScriptName(QStringLiteral("renamed"), QStringLiteral("RENAMED")));
    EXPECT_EQ(Entries(Scripts()), QStringList({"RENAMED.tySq", "Totals.tySq"}));

    Library().RemoveScript(QStringLiteral("renamed"));
    EXPECT_EQ(Entries(Scripts()), QStringList({"Totals.tySq"}));

    // A name without a file: nothing happens and nothing is raised.
    EXPECT_EQ(Failure([this] { Library().DuplicateScript(QStringLiteral("Gone"), QStringLiteral("Other")); }), QStringLiteral("none"));
    EXPECT_FALSE(Library().ChangeScriptName(QStringLiteral("Gone"), QStringLiteral("Other")));
    Library().RemoveScript(QStringLiteral("Gone"));
    EXPECT_EQ(Entries(Scripts()), QStringList({"Totals.tySq"}));
    EXPECT_EQ(Failure([this] { Library().ReadScript(QStringLiteral("Gone")); }),
              QStringLiteral("2;Unable to read SQL script file ;Tillerby has been unable to retrieve the script (Gone.tySq) "
                             "because the file cannot be located on permanent store. Please check the 'Tillerby SQL scripts' "
                             "folder in your document folder."));
}

TEST_F(SQLFolderTest, ANameThatWouldLeaveItsFolderOrSplitTheListIsRefused)
{
    WriteBytes(Script("Totals.tySq"), "SELECT 1");
    WriteBytes(Outside("secret.tySq"), "outside");
    struct Case {
        const char *name;
        const char *reason;
    };
    // Each name is refused by create, duplicate and rename, and each message gives the reason. A
    // rename failure also starts with its own title.
    const Case cases[] = {
        {"../escaped", "its name contains a path separator (/, \\ or :)"},
        {"sub/name", "its name contains a path separator (/, \\ or :)"},
        {"back\\slash", "its name contains a path separator (/, \\ or :)"},
        {"..", "its name contains \"..\" or begins with \".\""},
        {".hidden", "its name contains \"..\" or begins with \".\""},
        {"bell\x07", "its name contains a control character"},
        {"two, names", "its name contains a comma, which would split it in the list of scripts"},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(c.name);
        const QString reason = QString::fromUtf8(c.reason);
        EXPECT_TRUE(Failure([&] { Library().WriteNewScript(name, QString()); }).contains(reason));
        EXPECT_TRUE(Failure([&] { Library().DuplicateScript(QStringLiteral("Totals"), name); }).contains(reason));
        EXPECT_TRUE(Failure([&] { Library().ChangeScriptName(QStringLiteral("Totals"), name); })
                        .startsWith(QStringLiteral("2;Unable to rename SQL script file;")));
        EXPECT_TRUE(Failure([&] { Library().ChangeScriptName(QStringLiteral("Totals"), name); }).contains(reason));
    }
    // Nothing was written anywhere, and the script kept its name.
    EXPECT_EQ(Entries(Scripts()), QStringList({"Totals.tySq"}));
    // No file was made in the documents folder and the file outside was not touched.
    EXPECT_EQ(Entries(pDocuments.path()), QStringList({"SQL Scripts"}));
    EXPECT_EQ(ReadBytes(Outside("secret.tySq")), QByteArray("outside"));
    // A read whose name climbs out of the folder must fail rather than return the outside file's
    // text.
    EXPECT_NE(Failure([this] { Library().ReadScript(QStringLiteral("../") + pOutside.path() + QStringLiteral("/secret")); }),
              QStringLiteral("none"));
}

TEST_F(SQLFolderTest, ANewOrDuplicatedScriptNeverReplacesAFileAndAFailedRenameIsReported)
{
    WriteBytes(Script("Totals.tySq"), "SELECT 1");
    // Made by another program since the last poll: the library's names do not hold it yet.
    WriteBytes(Script("late.tySq"), "kept");
    // Create checks the disk itself, so a file the library's names do not yet hold is still never
    // replaced.
    const QString taken = Failure([this] { Library().WriteNewScript(QStringLiteral("Late"), QString()); });
    EXPECT_EQ(taken, QStringLiteral("2;Unable to create new SQL script file;Tillerby has been unable to create a new script "
                                    "file (Late.tySq) because a script file of that name already exists. "));
    // Duplicate and rename refuse the taken name too, whatever its letter case.
    EXPECT_TRUE(Failure([this] { Library().DuplicateScript(QStringLiteral("Totals"), QStringLiteral("LATE")); })
                    .startsWith(QStringLiteral("2;Unable to copy SQL script file;")));
    EXPECT_EQ(Failure([this] { Library().ChangeScriptName(QStringLiteral("Totals"), QStringLiteral("late")); }),
              QStringLiteral("2;Unable to rename SQL script file;Tillerby has been unable to rename the script file "
                             "(Totals.tySq) because a script file of the new name already exists. "));
    EXPECT_EQ(ReadBytes(Script("late.tySq")), QByteArray("kept"));
    EXPECT_EQ(ReadBytes(Script("Totals.tySq")), QByteArray("SELECT 1"));

    // The file system refuses: the folder may not be written.
    QFile::setPermissions(Scripts(), QFile::ReadOwner | QFile::ExeOwner);
    const QString refused = Failure([this] { Library().ChangeScriptName(QStringLiteral("Totals"), QStringLiteral("Sums")); });
    QFile::setPermissions(Scripts(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Root can write regardless of the permissions, so the refusal is checked only for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_TRUE(refused.startsWith(QStringLiteral("2;Unable to rename SQL script file;"))) << refused.toStdString();
    }
}

TEST_F(SQLFolderTest, ADeleteTheFileSystemRefusesIsReportedAndTheScriptStays)
{
    WriteBytes(Script("Totals.tySq"), "SELECT 1");
    QString refused;
    {
        // The file is undeletable only while held is in scope; the test skips where the file
        // system cannot do this.
        const TestSupport::Undeletable held(Script("Totals.tySq"));
        if (!held.Holds())
            GTEST_SKIP() << "this file system cannot make a file undeletable";
        refused = Failure([this] { Library().RemoveScript(QStringLiteral("totals")); });
    }
    const QString expected = QStringLiteral("2;Unable to delete SQL script file;Tillerby has been unable to delete the "
                                            "script file (Totals.tySq) because ");
    EXPECT_TRUE(refused.startsWith(expected)) << refused.toStdString();
    // More than a few characters must follow "because", so the system's reason is part of the
    // message.
    EXPECT_GT(refused.size(), expected.size() + 4) << "the reason is given";
    EXPECT_EQ(ReadBytes(Script("Totals.tySq")), QByteArray("SELECT 1"));
    // The failed delete leaves the script both on disk and among the library's names.
    EXPECT_TRUE(Library().FindScriptName(QStringLiteral("Totals")));
}

TEST_F(SQLFolderTest, ImportsDroppedScriptFilesAskingBeforeItReplacesOne)
{
    WriteBytes(Script("q.tySq"), "old");
    WriteBytes(Outside("Q.tySq"), "new");
    WriteBytes(Outside("fresh.tySq"), "fresh");

    // A file whose name differs only in letter case counts as the same script; with the answer 2
    // the replace question is refused and the old file stays.
    pAnswer = 2;
    Library().ImportScript(Outside("Q.tySq"));
    ASSERT_EQ(pQuestions.size(), 1);
    EXPECT_EQ(pQuestions[0], QStringLiteral("A script with the same name (Q) already exists, do you want to replace it?"));
    EXPECT_EQ(Entries(Scripts()), QStringList({"q.tySq"}));

    pAnswer = 1;
    // With the answer 1 the old file is replaced, and it takes the imported file's letter case and
    // bytes.
    Library().ImportScript(Outside("Q.tySq"));
    EXPECT_EQ(Entries(Scripts()), QStringList({"Q.tySq"}));
    EXPECT_EQ(ReadBytes(Script("Q.tySq")), QByteArray("new"));

    Library().ImportScript(Outside("fresh.tySq"));
    EXPECT_EQ(ReadBytes(Script("fresh.tySq")), QByteArray("fresh"));

    // A missing file is reported as an invalid script, and nothing is added to the folder.
    Library().ImportScript(Outside("missing.tySq"));
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown[0].contains(QStringLiteral("Invalid SQL script file.")));
    EXPECT_EQ(Entries(Scripts()), QStringList({"Q.tySq", "fresh.tySq"}));
}
