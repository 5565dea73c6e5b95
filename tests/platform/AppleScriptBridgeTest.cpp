/*
 * Tests the bridge that runs AppleScript files either through an external osascript program or
 * through a handler that replaces it. Each test gets a temporary folder holding a
 * resources/applescripts directory of numbered and other files, plus an executable shell script
 * that echoes its arguments. For the fixture's life, TILLERBY_RESOURCES points at the temporary
 * resources folder. Tests pick the program with SetOsascriptProgram, and TearDown resets both the
 * handler and the program so that no test's choice carries into the next.
 */
#include "ScopedEnvironment.h"
#include "platform/AppleScriptBridge.h"
#include "platform/AppleScriptException.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Stands in for osascript: prints each argument on a line of its own; a script path that
// contains "fail" makes it report an error the way osascript does.
const QByteArray kFakeOsascript = R"SH(#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done
case "$1" in
  *fail*) echo "execution error: The script failed. (-1728)" >&2; exit 1 ;;
esac
)SH";

class AppleScriptBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pDir.isValid());
        // The bridge looks up resource scripts under this exact subfolder of the resources folder,
        // so SetUp stops the test if the folder cannot be made.
        ASSERT_TRUE(QDir(pDir.path()).mkpath(QStringLiteral("resources/applescripts")));
        // The names cover each lookup case: 169 and 1690 share a prefix, 200 has text after the
        // number, 17.txt has no script extension, and the last two serve RunScriptFile, with
        // "fail" in the path triggering the fake's error branch.
        for (const char *name : {"169.applescript", "1690.applescript", "200 Finder alias.scpt", "17.txt",
                                 "user script.scpt", "will fail.scpt"})
            write(QStringLiteral("resources/applescripts/") + QString::fromLatin1(name), "-- script");
        write(QStringLiteral("osascript"), kFakeOsascript);
        // Owner read, write and execute are enough for the fake to be started as a program;
        // without execute, IsAvailable would have nothing runnable.
        QFile::setPermissions(path(QStringLiteral("osascript")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void TearDown() override
    {
        AppleScriptBridge::SetHandler({});
        AppleScriptBridge::SetOsascriptProgram({});
    }

    // cleanPath keeps expected paths in the same normalised form the bridge reports, so string
    // comparisons in the tests line up.
    QString path(const QString &relative) const { return QDir::cleanPath(pDir.filePath(relative)); }
    QString script(const char *name) const { return path(QStringLiteral("resources/applescripts/") + QString::fromLatin1(name)); }
    void write(const QString &relative, const QByteArray &content)
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir pDir;
    // Members initialise in declaration order, so pDir exists before its resources path is taken
    // here.
    ScopedEnvironment pResources{"TILLERBY_RESOURCES", pDir.filePath(QStringLiteral("resources"))};
};
}

// With a program path that does not exist, the bridge reports the same fixed text through two
// channels. RunScriptFile returns it in a failed result with empty output, and RunResource throws
// it as an AppleScriptException.
TEST_F(AppleScriptBridgeTest, WithoutOsascriptEveryCallFails)
{
    AppleScriptBridge::SetOsascriptProgram(path(QStringLiteral("no-osascript-here")));
    EXPECT_FALSE(AppleScriptBridge::IsAvailable());

    const AppleScriptResult result = AppleScriptBridge::RunScriptFile(script("user script.scpt"));
    EXPECT_FALSE(result.Succeeded);
    EXPECT_EQ(result.ErrorText, QStringLiteral("AppleScript is not available on this system"));
    EXPECT_TRUE(result.Output.isEmpty());

    try {
        AppleScriptBridge::RunResource(169, {QStringLiteral("Inbox")});
        ADD_FAILURE() << "RunResource did not raise";
    } catch (const AppleScriptException &error) {
        EXPECT_EQ(error.Message, QStringLiteral("AppleScript is not available on this system"));
    }
}

// The argument list holds a path with spaces, a shell substitution, a command separator, text that
// would break out of a spliced AppleScript string, an option-like "-e" and an empty string. Every
// item must reach the program as one literal argument.
TEST_F(AppleScriptBridgeTest, ArgumentsTravelUntouchedAsSeparateArguments)
{
    AppleScriptBridge::SetOsascriptProgram(path(QStringLiteral("osascript")));
    ASSERT_TRUE(AppleScriptBridge::IsAvailable());
    const QString marker = path(QStringLiteral("touched"));
    // Text that a shell line or spliced script text would act on.
    const QStringList arguments{QStringLiteral("/Users/me/Mail Files/a b.txt"),
                                QStringLiteral("$(touch ") + marker + QLatin1Char(')'),
                                QStringLiteral("; touch ") + marker,
                                QStringLiteral("\" & (do shell script \"touch ") + marker + QStringLiteral("\") & \""),
                                QStringLiteral("-e"),
                                QString()};

    const AppleScriptResult result = AppleScriptBridge::RunScriptFile(script("user script.scpt"), arguments);
    EXPECT_TRUE(result.Succeeded) << result.ErrorText.toStdString();
    // The fake prints a newline after every argument, and the last argument is empty. The
    // comparison therefore holds only if exactly the final newline is dropped: "...-e\n\n" must
    // become [..., "-e", ""].
    EXPECT_EQ(result.Output.split(QLatin1Char('\n')), QStringList{script("user script.scpt")} + arguments);
    EXPECT_TRUE(result.ErrorText.isEmpty());
    // If any argument had been run by a shell or by AppleScript, it would have created the marker
    // file.
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(AppleScriptBridgeTest, ScriptErrorsAreReported)
{
    AppleScriptBridge::SetOsascriptProgram(path(QStringLiteral("osascript")));
    const AppleScriptResult failed = AppleScriptBridge::RunScriptFile(script("will fail.scpt"));
    EXPECT_FALSE(failed.Succeeded);
    // The fake writes this line to stderr and exits 1, so the expected error text is stderr taken
    // verbatim.
    EXPECT_EQ(failed.ErrorText, QStringLiteral("execution error: The script failed. (-1728)"));

    // The fake would exit 0 for this path because it lacks "fail", so this failure has to come
    // from the bridge rejecting a script file that does not exist.
    const AppleScriptResult missing = AppleScriptBridge::RunScriptFile(path(QStringLiteral("nothing.scpt")));
    EXPECT_FALSE(missing.Succeeded);
    EXPECT_FALSE(missing.ErrorText.isEmpty());
}

// A number matches a file only when the number is followed by something other than a digit and the
// file has a script extension. An empty QString means no match. For example, 16 must not pick up
// 169.applescript.
TEST_F(AppleScriptBridgeTest, ResourcesAreFoundByNumber)
{
    struct Case {
        int number;
        QString expected;
    };
    const std::vector<Case> cases{
        {169, script("169.applescript")},
        {200, script("200 Finder alias.scpt")},
        {1690, script("1690.applescript")},
        {17, {}},  // not a script file
        {16, {}},  // a prefix of 169 is not 169
        {0, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppleScriptBridge::ResourceScriptPath(c.number), c.expected) << c.number;
}

TEST_F(AppleScriptBridgeTest, ResourceRunsPassTheirParametersInOrder)
{
    AppleScriptBridge::SetOsascriptProgram(path(QStringLiteral("osascript")));
    // Parameters of any type arrive as strings in their given order, and "007" keeps its leading
    // zeros. RunResource returns the output text, here the echoed script path followed by each
    // parameter.
    EXPECT_EQ(AppleScriptBridge::RunResource(169, {QStringLiteral("In box"), 3, QStringLiteral("007")}),
              QStringList({script("169.applescript"), QStringLiteral("In box"), QStringLiteral("3"),
                           QStringLiteral("007")})
                  .join(QLatin1Char('\n')));
    EXPECT_EQ(AppleScriptBridge::RunResource(169), script("169.applescript"));
    try {
        // A resource number with no installed file raises, and the message names the number so the
        // missing script can be found.
        AppleScriptBridge::RunResource(172, {QStringLiteral("Inbox")});
        ADD_FAILURE() << "a missing resource did not raise";
    } catch (const AppleScriptException &error) {
        EXPECT_TRUE(error.Message.contains(QStringLiteral("172"))) << error.Message.toStdString();
    }
}

// An installed handler takes every call in place of osascript, so IsAvailable turns true even
// though the program path is missing. Only the handler's Succeeded flag decides between returning
// Output and throwing. An output that starts with a control character still counts as a reply.
TEST_F(AppleScriptBridgeTest, AHandlerAnswersInsteadOfOsascript)
{
    AppleScriptBridge::SetOsascriptProgram(path(QStringLiteral("no-osascript-here")));
    std::vector<AppleScriptCall> calls;
    AppleScriptBridge::SetHandler([&calls](const AppleScriptCall &call) {
        calls.push_back(call);
        AppleScriptResult result;
        result.Succeeded = call.resource != 174;
        if (call.resource == 182)
            result.Output = QString(QChar(3)) + QStringLiteral("-1728"); // a failure reply is still a reply
        else if (call.resource == 174)
            result.ErrorText = QStringLiteral("Mail got an error");
        else
            result.Output = QStringLiteral("Inbox,Sent");
        return result;
    });
    EXPECT_TRUE(AppleScriptBridge::IsAvailable());
    EXPECT_EQ(AppleScriptBridge::RunResource(185), QStringLiteral("Inbox,Sent"));
    EXPECT_EQ(AppleScriptBridge::RunResource(182, {QStringLiteral("Inbox"), 12, false}),
              QString(QChar(3)) + QStringLiteral("-1728"));
    EXPECT_THROW(AppleScriptBridge::RunResource(174, {QStringLiteral("Inbox"), QStringLiteral("Done"), 1}),
                 AppleScriptException);
    const AppleScriptResult user = AppleScriptBridge::RunScriptFile(script("user script.scpt"), {QStringLiteral("x")});
    EXPECT_TRUE(user.Succeeded);

    // The four calls are 185, 182, 174 and the user script. The throwing call to 174 is still
    // recorded, so the user script's call sits at index 3.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].resource, 185);
    EXPECT_TRUE(calls[0].arguments.isEmpty());
    EXPECT_EQ(calls[1].resource, 182);
    EXPECT_EQ(calls[1].arguments, (QStringList{QStringLiteral("Inbox"), QStringLiteral("12"), QStringLiteral("false")}));
    EXPECT_TRUE(calls[1].scriptPath.isEmpty()); // not installed; the handler answers anyway
    // RunScriptFile calls come to the handler with resource 0 and the file path. Resource calls
    // carry the number, and a script path only if a file was found.
    EXPECT_EQ(calls[3].resource, 0);
    EXPECT_EQ(calls[3].scriptPath, script("user script.scpt"));
    EXPECT_EQ(calls[3].arguments, QStringList{QStringLiteral("x")});
}
