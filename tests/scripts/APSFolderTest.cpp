/*
 * Checks the AppleScript library folder, the "AppleScripts" folder of the documents. The folder
 * lists scripts and applications and resolves names to files, following symbolic links. It runs
 * scripts through AppleScriptBridge, either silently or with a message on failure, launches
 * applications, and imports files as aliases or, when they are locked, as copies. FakeOsascript
 * installs a bridge handler that records each call and picks the result from the script file's
 * name. TearDown removes that handler and destroys the library before the base fixture cleans up.
 * Library creates the APSFolder lazily, so a test can arrange files or the handler before the
 * folder object exists.
 */
#include "ScriptsTestSupport.h"

#include "errors/FileIOException.h"
#include "platform/AppleScriptBridge.h"
#include "scripts/APSFolder.h"

#include <QElapsedTimer>
#include <QThread>
#include <unistd.h>

namespace {

class APSFolderTest : public ScriptFolderTestBase {
protected:
    // osascript stands in: a script's output is what its file name says. (Aliases are made
    // through the bridge as well, so only the runs use it.)
    void FakeOsascript()
    {
        // Each call is recorded as the script path followed by its space-joined arguments. A name
        // starting "fails" fails with fixed error text, and a name starting "answers" succeeds
        // with "42" as its output; both checks are case-sensitive on the file name.
        AppleScriptBridge::SetHandler([this](const AppleScriptCall &call) {
            pCalls.append(call.scriptPath + (call.arguments.isEmpty() ? QString() : " " + call.arguments.join(' ')));
            const QString name = QFileInfo(call.scriptPath).fileName();
            AppleScriptResult result;
            result.Succeeded = !name.startsWith("fails");
            if (name.startsWith("answers"))
                result.Output = QStringLiteral("42");
            if (!result.Succeeded)
                result.ErrorText = QStringLiteral("execution error: boom (-2700)");
            return result;
        });
    }
    void TearDown() override
    {
        // An empty handler replaces the fake, so later tests do not inherit it.
        AppleScriptBridge::SetHandler({});
        pLibrary.reset();
        ScriptFolderTestBase::TearDown();
    }

    APSFolder &Library()
    {
        if (!pLibrary)
            pLibrary = std::make_unique<APSFolder>();
        return *pLibrary;
    }
    QString Scripts() const { return Documents(QStringLiteral("AppleScripts")); }
    QString Item(const QString &name) const { return QDir(Scripts()).filePath(name); }

    std::unique_ptr<APSFolder> pLibrary;
    QStringList pCalls;
};

}

TEST_F(APSFolderTest, ListsScriptsAndApplicationsByTheirOwnNames)
{
    FakeOsascript();
    Library();
    // Creating the library creates the folder, but nothing has been published under the notify
    // name yet.
    EXPECT_TRUE(QFileInfo(Scripts()).isDir());
    EXPECT_EQ(pNotifier.GetListenerData(nullptr, APSFolder::kNotifyName), QString());
    EXPECT_FALSE(Library().ExecuteAppleScript(QStringLiteral("Anything")));

    for (const char *name : {"Backup.scpt", "Notes.APPLESCRIPT", "Two, parts.scpt", "readme.txt", "NoSuffix"})
        WriteBytes(Item(name), "x");
    ASSERT_TRUE(QDir().mkpath(Item("Tool.app/Contents")));
    WriteBytes(Outside("real.scpt"), "x");
    ASSERT_TRUE(QFile::link(Outside("real.scpt"), Item("Nightly")));
    ASSERT_TRUE(QFile::link(Outside("gone.scpt"), Item("Broken.scpt")));

    // Suffixes .scpt and .applescript count in any letter case, as do .app bundle folders and a
    // link without a suffix whose target is a script. The .txt file, the file without a suffix and
    // the broken link are left out. "Two, parts.scpt" becomes two names, split at the comma, the
    // second keeping its leading space.
    EXPECT_EQ(Sorted(Library().LoadScriptNames()), QStringList({" parts", "Backup", "Nightly", "Notes", "Tool", "Two"}));
    // Lookup ignores letter case, follows the link to its target, accepts a name that still has
    // its suffix, and gives an empty path for a broken link.
    EXPECT_EQ(Library().FindScriptFile(QStringLiteral("nightly")), Outside("real.scpt"));
    EXPECT_EQ(Library().FindScriptFile(QStringLiteral("Backup.scpt")), Item("Backup.scpt"));
    EXPECT_EQ(Library().FindScriptFile(QStringLiteral("Broken")), QString());
}

TEST_F(APSFolderTest, RunsCompiledScriptsSilentlyOrWithMessages)
{
    FakeOsascript();
    for (const char *name : {"Quiet.scpt", "answers.scpt", "fails.scpt", "Text.applescript"})
        WriteBytes(Item(name), "x");
    const struct {
        const char *name;
        bool succeeds;
        // Names are looked up in any case ("quiet" finds Quiet.scpt). "Answers" succeeds in the
        // bridge but produces output, and that output becomes the reason for the failure. The
        // uncompiled .applescript file is not recognised as runnable. Each shown message reads as
        // level, title and text joined by ";".
        QString shown;
    } cases[] = {
        {"quiet", true, ""},
        {"Answers", false, "2;Unable to execute AppleScript/Application file;Tillerby has been unable to execute the "
                           "AppleScript/Application file (Answers) because 42."},
        {"fails", false, "2;Unable to execute AppleScript/Application file;Tillerby has been unable to execute the "
                         "AppleScript/Application file (fails) because execution error: boom (-2700)."},
        {"Text", false, "2;Script type cannot be recognised;The selected script (Text.applescript) cannot be "
                        "recognised as either a 'runnable' AppleScript or as an application, consequently the script "
                        "cannot be executed."},
        {"Missing", false, "2;Specified AppleScript/Application unknown;The specified AppleScript/Application "
                           "(Missing) does not appear in the list of available AppleScripts/Applications."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pShown.clear();
        EXPECT_EQ(Library().ExecuteAppleScript(QString::fromUtf8(c.name)), c.succeeds);
        // ExecuteAppleScript reports the outcome only through its return value; TestAppleScript
        // runs the same script and shows the message.
        EXPECT_TRUE(pShown.isEmpty()) << "the silent run shows nothing";
        Library().TestAppleScript(QString::fromUtf8(c.name));
        EXPECT_EQ(pShown.join('|'), c.shown);
    }
    // The script file is osascript's own argument, with no further ones.
    EXPECT_TRUE(pCalls.contains(Item("Quiet.scpt")));
}

TEST_F(APSFolderTest, LaunchesApplicationsWhereThePlatformCan)
{
    // No fake handler is installed here, so the launch is real: a shell script named like an
    // application, made executable and linked into the folder.
    Library();
    const QString marker = Outside("launched");
    WriteBytes(Outside("Starter.app"), ("#!/bin/sh\ntouch '" + marker + "'\n").toUtf8());
    ASSERT_TRUE(QFile::setPermissions(Outside("Starter.app"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ASSERT_TRUE(QFile::link(Outside("Starter.app"), Item("Starter.app")));
    EXPECT_TRUE(Library().ExecuteAppleScript(QStringLiteral("Starter")));
    QElapsedTimer clock;
    clock.start();
    // The launch does not wait for the program, so the test polls for the marker file until the
    // far timeout.
    while (!QFileInfo::exists(marker) && clock.elapsed() < TestSupport::kFarTimeoutMs)
        QThread::msleep(10);
    EXPECT_TRUE(QFileInfo::exists(marker));

#if !defined(Q_OS_MACOS)
    // A bundle cannot be launched off the Mac: a failure, shown by the test run.
    ASSERT_TRUE(QDir().mkpath(Item("Bundle.app/Contents")));
    EXPECT_FALSE(Library().ExecuteAppleScript(QStringLiteral("Bundle")));
    Library().TestAppleScript(QStringLiteral("Bundle"));
    EXPECT_EQ(pShown.join('|'), "2;Unable to execute AppleScript/Application file;Tillerby has been unable to execute "
                                "the AppleScript/Application file (Bundle) because applications cannot be launched "
                                "on this system.");
#endif
}

TEST_F(APSFolderTest, ImportsAsAnAliasOrACopy)
{
    Library();
    WriteBytes(Outside("Backup.scpt"), "one");
    // Importing a file from elsewhere leaves a symbolic link to it in the folder.
    Library().ImportScript(Outside("Backup.scpt"));
    EXPECT_EQ(QFileInfo(Item("Backup.scpt")).symLinkTarget(), Outside("Backup.scpt"));

    // The same name again: "No" changes nothing, "Yes" replaces the alias, never its target.
    QTemporaryDir elsewhere;
    const QString other = QDir(elsewhere.path()).filePath("BACKUP.scpt");
    WriteBytes(other, "two");
    // pAnswer is the reply the fixture gives to the replace question: 2 refuses it and 1 accepts
    // it.
    pAnswer = 2;
    Library().ImportScript(other);
    EXPECT_EQ(QFileInfo(Item("Backup.scpt")).symLinkTarget(), Outside("Backup.scpt"));
    pAnswer = 1;
    Library().ImportScript(other);
    // The accepted import replaces the link under the new name's letter case, while the old target
    // keeps its bytes. The question names the script without its suffix.
    EXPECT_EQ(Entries(Scripts()), QStringList{"BACKUP.scpt"});
    EXPECT_EQ(QFileInfo(Item("BACKUP.scpt")).symLinkTarget(), other);
    EXPECT_EQ(ReadBytes(Outside("Backup.scpt")), "one");
    ASSERT_EQ(pQuestions.size(), 2);
    EXPECT_TRUE(pQuestions[0].contains("(BACKUP)"));

    // The folder's own item: nothing asked, nothing lost.
    Library().ImportScript(Item("BACKUP.scpt"));
    EXPECT_EQ(pQuestions.size(), 2);
    EXPECT_EQ(ReadBytes(other), "two");

    // A locked file is copied in.
    WriteBytes(Outside("Locked.scpt"), "locked");
    QFile::setPermissions(Outside("Locked.scpt"), QFileDevice::ReadOwner);
    Library().ImportScript(Outside("Locked.scpt"));
    QFile::setPermissions(Outside("Locked.scpt"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Root ignores the owner-only permission, so the copy-instead-of-link check runs only for
    // other users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(QFileInfo(Item("Locked.scpt")).isSymLink());
        EXPECT_EQ(ReadBytes(Item("Locked.scpt")), "locked");
    }

    EXPECT_TRUE(pShown.isEmpty());
    // A missing source is reported, and nothing is imported.
    Library().ImportScript(Outside("none.scpt"));
    EXPECT_EQ(pShown, QStringList{"2;Unable to import AppleScript/Application file;Tillerby has been unable to import "
                                  "the AppleScript/Application file (none.scpt) to the AppleScript folder because it "
                                  "represents a non-existant file."});
}
