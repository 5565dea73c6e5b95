/*
 * Exercises the library that keeps BASIC script files in a folder under the scratch documents
 * folder. It covers which directory entries count as scripts, reading, writing, copying and
 * renaming them by name, the failure messages, the cache of script objects, and a run shared
 * between two threads. Library() builds the library lazily, so a test can place files before the
 * library first looks at the folder. Failures are collected as message strings through Failure(),
 * and no test expects anything to reach the dialog answers in pShown.
 */
#include "ScriptsTestSupport.h"
#include "../platform/ThreadTestSupport.h"

#include "errors/ApplicationException.h"
#include "scripts/CompileErrors.h"
#include "scripts/UDRFolder.h"
#include "scripts/UDRScript.h"
#include "ui/base/Idler.h"

#include <unistd.h>

namespace {

class UDRFolderTest : public ScriptFolderTestBase {
protected:
    void TearDown() override
    {
        // Reset before the base class's teardown, so the library object is destroyed while the
        // scratch folders and the test's listener still exist.
        pLibrary.reset();
        ScriptFolderTestBase::TearDown();
    }

    UDRFolder &Library()
    {
        // Created on first use; its construction alone makes the scripts folder, which the first
        // test checks before touching any file.
        if (!pLibrary)
            pLibrary = std::make_unique<UDRFolder>();
        return *pLibrary;
    }
    // The scripts live in this subfolder of the scratch documents folder; Script() builds a full
    // path inside it for a file name.
    QString Scripts() const { return Documents(QStringLiteral("BASIC Scripts")); }
    QString Script(const QString &fileName) const { return QDir(Scripts()).filePath(fileName); }

    std::unique_ptr<UDRFolder> pLibrary;
};

}

TEST_F(UDRFolderTest, CreatesTheFolderAndListsScriptFiles)
{
    // Right after construction the folder exists, nothing has been published yet, and no name is
    // found.
    Library();
    EXPECT_TRUE(QFileInfo(Scripts()).isDir());
    EXPECT_EQ(Library().GetFolder(), Scripts());
    EXPECT_EQ(pNotifier.GetListenerData(nullptr, UDRFolder::kNotifyName), QString());
    EXPECT_FALSE(Library().FindScriptName(QStringLiteral("Anything")));
    EXPECT_TRUE(pShown.isEmpty());

    // Of these six names, only those ending in the script extension in some letter case count:
    // notes.txt and the bare Clean are left out of the list below.
    for (const char *name : {"Clean.tySs", "Upper.TYSS", "Monthly.old.tySs", "Two, names.tySs", "notes.txt", "Clean"})
        WriteBytes(Script(name), "Print \"x\"");
    // A folder with the script extension and a link to a missing file are expected to be left out
    // of the list, while a working link is listed under its own name.
    ASSERT_TRUE(QDir().mkpath(Script("Folder.tySs")));
    ASSERT_TRUE(QFile::link(Script("Clean.tySs"), Script("Linked.tySs")));
    ASSERT_TRUE(QFile::link(Outside("gone.tySs"), Script("Broken.tySs")));

    // The comma in 'Two, names' yields two entries, the second keeping its leading space, and
    // 'Monthly.old' loses only its final extension.
    EXPECT_EQ(Sorted(Library().LoadScriptNames()), QStringList({" names", "Clean", "Linked", "Monthly.old", "Two", "Upper"}));

    // Published by the poll; found without regard to case, a comma splits a name.
    Listen(UDRFolder::kNotifyName);
    // ForceUpdate runs the poll at once instead of waiting for it, and exactly one publication
    // reaches the listener.
    Library().ForceUpdate();
    ASSERT_EQ(pListener.Published.size(), 1);
    EXPECT_TRUE(Library().FindScriptName(QStringLiteral("monthly.OLD")));
    EXPECT_TRUE(Library().FindScriptName(QStringLiteral("Two")));
    // The full comma name is not found because only its parts are names; a folder and an empty
    // name are not found either.
    EXPECT_FALSE(Library().FindScriptName(QStringLiteral("Two, names")));
    EXPECT_FALSE(Library().FindScriptName(QStringLiteral("Folder")));
    EXPECT_FALSE(Library().FindScriptName(QString()));
}

TEST_F(UDRFolderTest, ReadsAndWritesScriptFiles)
{
    WriteBytes(Script("Greeting.tySs"), "\xEF\xBB\xBFPrint \"h\xC3\xA9\"");
    // The byte-order mark stays; the engine reads it as white space.
    EXPECT_EQ(Library().ReadScript(QStringLiteral("greeting")), QChar(0xFEFF) + QString::fromUtf8("Print \"h\xC3\xA9\""));
    // Running by name compiles the file's text and gives its last Print, with the non-ASCII text
    // kept intact.
    EXPECT_EQ(Library().RunScript(QStringLiteral("Greeting"), std::nullopt, QString()), QString::fromUtf8("h\xC3\xA9"));

    // Names match files without regard to case, so GREETING overwrites Greeting.tySs instead of
    // adding a file; the text is stored as UTF-8 with no byte-order mark.
    Library().WriteScript(QStringLiteral("GREETING"), QStringLiteral("Print \"new\""));
    EXPECT_EQ(ReadBytes(Script("Greeting.tySs")), "Print \"new\"");
    Library().WriteNewScript(QStringLiteral("Fresh"), QString::fromUtf8("// caf\xC3\xA9"));
    EXPECT_EQ(ReadBytes(Script("Fresh.tySs")), "// caf\xC3\xA9");
    // The QFileInfo overload writes to any path, here one outside the scripts folder.
    Library().WriteScript(QFileInfo(Outside("Export.tySs")), QStringLiteral("Print 1"));
    EXPECT_EQ(ReadBytes(Outside("Export.tySs")), "Print 1");

    // Copies keep the source bytes unchanged; the source name is matched without regard to case.
    Library().DuplicateScript(QStringLiteral("fresh"), QStringLiteral("Copy"));
    EXPECT_EQ(ReadBytes(Script("Copy.tySs")), "// caf\xC3\xA9");
    Library().ChangeScriptName(QStringLiteral("Copy"), QStringLiteral("Renamed"));
    // Renaming onto a name that already has a file leaves both files as they are.
    Library().ChangeScriptName(QStringLiteral("Renamed"), QStringLiteral("Fresh")); // another's file stays
    // A target with a path separator leaves the file in place. Like the calls on Missing below, it
    // raises nothing, as the entry list and the empty pShown confirm.
    Library().ChangeScriptName(QStringLiteral("Renamed"), QStringLiteral("../Escaped"));
    Library().RemoveScript(QStringLiteral("greeting"));
    Library().RemoveScript(QStringLiteral("Missing"));
    Library().DuplicateScript(QStringLiteral("Missing"), QStringLiteral("Other"));
    Library().ChangeScriptName(QStringLiteral("Missing"), QStringLiteral("Other"));
    EXPECT_EQ(Entries(Scripts()), QStringList({"Fresh.tySs", "Renamed.tySs"}));
    // A rename that differs only in letter case still renames the file on disk.
    Library().ChangeScriptName(QStringLiteral("renamed"), QStringLiteral("RENAMED"));
    EXPECT_EQ(Entries(Scripts()), QStringList({"Fresh.tySs", "RENAMED.tySs"}));
    EXPECT_TRUE(pShown.isEmpty());
}

TEST_F(UDRFolderTest, FileFailuresBecomeScriptExceptions)
{
    Library();
    // Each expected failure message is a number, a title and a text joined by semicolons.
    const QString readMissing = QStringLiteral(
        "2;Unable to read BASIC script file;Tillerby has been unable to retrieve the script (Missing.tySs) because the "
        "file cannot be located on permanent store. Please check the 'Tillerby BASIC scripts' folder in your document "
        "folder.");
    EXPECT_EQ(Failure([&] { Library().ReadScript(QStringLiteral("Missing")); }), readMissing);
    // Asking for the compiled object of an unknown name reports the same read failure as reading
    // it.
    EXPECT_EQ(Failure([&] { Library().GetScriptVM(QStringLiteral("Missing"), false, std::make_shared<CompileErrors>()); }),
              readMissing);

    // Names that would leave the folder name no file of it.
    WriteBytes(Documents("Secret.tySs"), "Print \"secret\"");
    // Secret.tySs lies one level above the scripts folder. Reading or writing through '../' and
    // creating a name with a leading dot must all fail and leave that file unchanged.
    EXPECT_TRUE(Failure([&] { Library().ReadScript(QStringLiteral("../Secret")); }).contains("path separator"));
    EXPECT_TRUE(Failure([&] { Library().WriteScript(QStringLiteral("../Secret"), QStringLiteral("x")); })
                    .startsWith("2;Unable to write BASIC script file;Tillerby has been unable to write the script file "
                                "(../Secret.tySs) because its name contains a path separator"));
    EXPECT_TRUE(Failure([&] { Library().WriteNewScript(QStringLiteral(".hidden"), QStringLiteral("x")); })
                    .startsWith("2;Unable to create new BASIC script file;"));
    EXPECT_EQ(ReadBytes(Documents("Secret.tySs")), "Print \"secret\"");

    // A copy never replaces another script's file.
    WriteBytes(Script("A.tySs"), "a");
    WriteBytes(Script("B.tySs"), "b");
    // The target name is compared without regard to case, so copying to 'b' clashes with B.tySs;
    // the message names the target as it was given.
    EXPECT_EQ(Failure([&] { Library().DuplicateScript(QStringLiteral("A"), QStringLiteral("b")); }),
              "2;Unable to copy BASIC script file;Tillerby has been unable to copy the script file (b.tySs) because a "
              "script file of that name already exists. ");
    EXPECT_EQ(ReadBytes(Script("B.tySs")), "b");

    // A file that cannot be written: the write message with its closing note.
    ASSERT_TRUE(QDir().mkpath(Outside("Locked")));
    // A folder its owner cannot write to makes creating X.tySs fail. Permissions are restored
    // right after the call so the scratch folder can still be removed.
    QFile::setPermissions(Outside("Locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString message = Failure([&] { Library().WriteScript(QFileInfo(Outside("Locked/X.tySs")), QStringLiteral("x")); });
    QFile::setPermissions(Outside("Locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Root ignores the permission bits, so the message is checked only when running as another
    // user.
    if (::geteuid() != 0) {
        EXPECT_TRUE(message.startsWith("2;Unable to write BASIC script file;Tillerby has been unable to write the script "
                                       "file (X.tySs) because "));
        EXPECT_TRUE(message.endsWith(". \r\rNB. Any changes you may have made will not have been saved. "));
    }
}

TEST_F(UDRFolderTest, TheCacheKeepsOneScriptPerName)
{
    WriteBytes(Script("Shout.tySs"), "Print Uppercase(Input(\"\"))");
    auto first = std::make_shared<CompileErrors>();
    // The first request reads and compiles the file and caches the object under its name; the test
    // keeps the pointer and compares later requests against it.
    UDRScript *script = Library().GetScriptVM(QStringLiteral("Shout"), false, first);
    EXPECT_EQ(script->Execute(QStringLiteral("hi")), "HI");
    EXPECT_EQ(script->GetScriptName(), "Shout");

    // Changed on disk: runs without reset keep the first text; the second caller's list is attached.
    WriteBytes(Script("Shout.tySs"), "Print Lowercase(Input(\"\"))");
    auto second = std::make_shared<CompileErrors>();
    // A request in another letter case returns the same object and attaches the new caller's error
    // list to it.
    EXPECT_EQ(Library().GetScriptVM(QStringLiteral("SHOUT"), false, second), script);
    EXPECT_EQ(script->GetCompileErrors(), second);
    // Without a source, RunScript uses the cached text, so the old uppercase script still runs
    // although the file now says Lowercase.
    EXPECT_EQ(Library().RunScript(QStringLiteral("shout"), std::nullopt, QStringLiteral("Hi")), "HI");
    // With reset the file's text replaces it.
    Library().GetScriptVM(QStringLiteral("Shout"), true, second);
    EXPECT_EQ(Library().RunScript(QStringLiteral("Shout"), std::nullopt, QStringLiteral("Hi")), "hi");

    // One entry for every complex variable, each run with its own source.
    EXPECT_EQ(Library().RunScript(QStringLiteral("ComplexVariable"), QStringLiteral("Print \"a\""), QString()), "a");
    EXPECT_EQ(Library().RunScript(QStringLiteral("ComplexVariable"), QStringLiteral("Print \"b\""), QString()), "b");
    // With reset false, this overload returns the entry holding the last run's source, not the 'x
    // =' passed here.
    UDRScript *complex = Library().GetScriptVM(QStringLiteral("complexvariable"), QStringLiteral("x ="), false,
                                               std::make_shared<CompileErrors>());
    EXPECT_EQ(complex->GetSource(), "Print \"b\"");

    // Failures: the script's errors in the failure, the file's in a ScriptException.
    try {
        // The bad second line makes the compile fail: the exception names the script, and the one
        // error text lands in the list attached to the cached object.
        Library().RunScript(QStringLiteral("ComplexVariable"), QStringLiteral("Print \"a\"\nz = 1"), QString());
        ADD_FAILURE() << "no failure";
    } catch (const ScriptExecutionException &failure) {
        EXPECT_TRUE(failure.GetErrorMessage().contains("'ComplexVariable'"));
        EXPECT_EQ(complex->GetCompileErrors()->GetErrors(), QStringList{"Compile Error - Undefined identifier at line 2"});
    }
    // A name with no file fails with ScriptException instead.
    EXPECT_THROW(Library().RunScript(QStringLiteral("Nothing"), std::nullopt, QString()), ScriptException);
}

TEST_F(UDRFolderTest, ACallerWaitsForTheRunOfAnotherThread)
{
    Library();
    // The long empty loop keeps the thread's run busy long enough for the main thread to ask while
    // that run is still going.
    const QString slow = QStringLiteral("For i As Integer = 1 To 3000000\nNext\nPrint \"slow \" + Input(\"\")");
    QString inFiber;
    bool started = false;
    bool done = false;
    FunctionThread thread([&] {
        started = true;
        inFiber = Library().RunScript(QStringLiteral("Shared"), slow, QStringLiteral("fiber"));
        done = true;
    });
    thread.Run();
    // 'started' shows the thread has entered its run. After a short spin it must still be busy, or
    // the wait checked below would prove nothing.
    ASSERT_TRUE(SpinUntil([&] { return started; }));
    SpinFor(5);
    ASSERT_FALSE(done);
    // The main thread's new source waits until the fiber's run has ended.
    EXPECT_EQ(Library().RunScript(QStringLiteral("Shared"), QStringLiteral("Print \"quick \" + Input(\"\")"), QStringLiteral("main")),
              "quick main");
    // The main call returned only after the thread's run had finished, and that run still produced
    // its own source's result.
    EXPECT_TRUE(done);
    EXPECT_EQ(inFiber, "slow fiber");
}

// A run without a source keeps the cached text, but a file that is no longer there or no longer
// readable still fails that run, however often the script ran before.
TEST_F(UDRFolderTest, ACachedScriptStillNeedsItsFile)
{
    const QByteArray text = "Print Uppercase(Input(\"\"))";
    const QString file = Script("Shout.tySs");
    const QString readFailure = QStringLiteral("2;Unable to read BASIC script file;");
    const struct {
        const char *change;
        std::function<void()> apply;
        QString result; // the run's result, or the start of its failure
    } cases[] = {
        {"removed", [&] { QFile::remove(file); }, readFailure},
        {"replaced by a folder", [&] { QFile::remove(file); QDir().mkpath(file); }, readFailure},
        {"moved out of the folder", [&] { QFile::rename(file, Outside("Shout.tySs")); }, readFailure},
        {"rewritten", [&] { WriteBytes(file, "Print Lowercase(Input(\"\"))"); }, QStringLiteral("HI")},
        {"renamed to another letter case", [&] { QFile::rename(file, Script("shout.TYSS")); }, QStringLiteral("HI")},
        {"made unreadable", [&] { QFile::setPermissions(file, QFileDevice::WriteOwner); },
         ::geteuid() == 0 ? QStringLiteral("HI") : readFailure},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        // Each case starts from a scripts folder with nothing in it. Permissions are restored
        // before removal so that an unreadable file or a folder left by the previous case can be
        // deleted.
        for (const QString &entry : Entries(Scripts())) {
            QFile::setPermissions(Script(entry), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QDir(Script(entry)).removeRecursively();
            QFile::remove(Script(entry));
        }
        WriteBytes(file, text);
        const auto run = [&] {
            try {
                return Library().RunScript(QStringLiteral("Shout"), std::nullopt, QStringLiteral("hi"));
            } catch (const ScriptException &failure) {
                return failure.GetErrorMessage();
            }
        };
        // Twice, so the second run is one the library has seen the file for.
        ASSERT_EQ(run(), "HI");
        ASSERT_EQ(run(), "HI");
        c.apply();
        // A rewritten or case-renamed file still gives the cached uppercase result. A removed,
        // replaced, moved or unreadable file fails with the read message, except under root, which
        // can still read the file.
        EXPECT_TRUE(run().startsWith(c.result)) << qPrintable(run());
        // Asking for the object without reset fails in exactly the read-failure cases and raises
        // nothing otherwise.
        EXPECT_TRUE(Failure([&] {
                        Library().GetScriptVM(QStringLiteral("Shout"), false, std::make_shared<CompileErrors>());
                    }).startsWith(c.result == readFailure ? readFailure : QStringLiteral("none")));
    }
}
