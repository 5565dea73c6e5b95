/*
 * Tests MailClientScripts, which runs one numbered script resource through AppleScriptBridge for
 * each mail-client operation and interprets the replies. A handler installed on the bridge stands
 * in for the scripts: it records each call in a FakeMailClient and answers with the resource
 * number. One comparison therefore catches both a wrong resource and a wrong argument list. Reply
 * parsing is checked on replies marked by the character of code 3. The failure test shows that a
 * bridge failure reaches callers as an EmailControllerException naming the client, never as the
 * bridge's own AppleScriptException.
 */
#include "ClientTestSupport.h"
#include "platform/AppleScriptException.h"
#include "sources/clients/MailClientScripts.h"

#include <functional>

namespace {
using Scripts = MailClientScripts;

// Pairs one wrapper call with the resource and argument list it must pass to the bridge; for
// wrappers that return nothing, call returns the number the handler would have given.
struct ScriptCase {
    const char *name;
    std::function<QString()> call;
    int resource;
    QStringList arguments;
};

TEST(MailClientScriptsTest, EachFunctionRunsItsResourceWithItsParametersInOrder)
{
    FakeMailClient client;
    // Every script answers its own number, so a swapped resource shows in the reply too.
    AppleScriptBridge::SetHandler([&client](const AppleScriptCall &call) {
        client.Calls.append(call);
        return AppleScriptResult{true, QString::number(call.resource), {}};
    });
    const QString in = QStringLiteral("In box");
    const QString to = QStringLiteral("2024");
    // The arguments show the conversions: message numbers become decimal text, and the message
    // scripts of OSX Mail and PowerMail get an extra flag, True and false, while Outlook's gets
    // none.
    const ScriptCase cases[] = {
        {"EudoraMailboxNames", [] { return Scripts::EudoraMailboxNames(); }, 169, {}},
        {"EudoraCloseWindow", [&] { Scripts::EudoraCloseWindow(in); return QStringLiteral("170"); }, 170, {in}},
        {"EudoraNoOfMessages", [&] { return Scripts::EudoraNoOfMessages(in); }, 172, {in}},
        {"EudoraTransferMessage", [&] { return Scripts::EudoraTransferMessage(in, to, 7); }, 174, {in, to, "7"}},
        {"OSXMailMessage", [&] { return Scripts::OSXMailMessage(in, 7); }, 175, {in, "7", "True"}},
        {"OSXMailMailboxNames", [] { return Scripts::OSXMailMailboxNames(); }, 177, {}},
        {"OSXMailNoOfMessages", [&] { return Scripts::OSXMailNoOfMessages(in); }, 178, {in}},
        {"OSXMailCloseWindows", [] { Scripts::OSXMailCloseWindows(); return QStringLiteral("179"); }, 179, {}},
        {"OSXMailTransferMessage", [&] { return Scripts::OSXMailTransferMessage(in, to, 7); }, 181, {in, to, "7"}},
        {"PowerMailMessage", [&] { return Scripts::PowerMailMessage(in, 7); }, 182, {in, "7", "false"}},
        {"PowerMailTransferMessage", [&] { return Scripts::PowerMailTransferMessage(in, to, 7); }, 183, {in, to, "7"}},
        {"PowerMailNoOfMessages", [&] { return Scripts::PowerMailNoOfMessages(in); }, 184, {in}},
        {"PowerMailMailboxNames", [] { return Scripts::PowerMailMailboxNames(); }, 185, {}},
        {"OutlookMailboxNames", [] { return Scripts::OutlookMailboxNames(); }, 186, {}},
        {"OutlookMessage", [&] { return Scripts::OutlookMessage(in, 7); }, 187, {in, "7"}},
        {"OutlookNoOfMessages", [&] { return Scripts::OutlookNoOfMessages(in); }, 194, {in}},
        {"OutlookTransferMessage", [&] { return Scripts::OutlookTransferMessage(in, to, 7); }, 195, {in, to, "7"}},
        {"EntourageMailboxNames", [] { return Scripts::EntourageMailboxNames(); }, 196, {}},
        {"EntourageNoOfMessages", [&] { return Scripts::EntourageNoOfMessages(in); }, 198, {in}},
        {"EntourageTransferMessage", [&] { return Scripts::EntourageTransferMessage(in, to, 7); }, 199, {in, to, "7"}},
    };
    for (const ScriptCase &c : cases) {
        // Cleared per case so that the size check proves each wrapper runs exactly one script.
        client.Calls.clear();
        EXPECT_EQ(c.call(), QString::number(c.resource)) << c.name;
        ASSERT_EQ(client.Calls.size(), 1) << c.name;
        EXPECT_EQ(client.Calls.at(0).resource, c.resource) << c.name;
        EXPECT_EQ(client.Calls.at(0).arguments, c.arguments) << c.name;
    }
}

TEST(MailClientScriptsTest, InstalledScriptsExistForEveryResourceNumber)
{
    // The same twenty resource numbers as the table above; each must have an installed script file
    // the bridge can find.
    for (int resource : {169, 170, 172, 174, 175, 177, 178, 179, 181, 182, 183, 184, 185, 186, 187, 194, 195, 196, 198, 199})
        EXPECT_FALSE(AppleScriptBridge::ResourceScriptPath(resource).isEmpty()) << resource;
}

TEST(MailClientScriptsTest, RepliesAreReadByTheirMarkAndLeadingNumber)
{
    // Error replies begin with the character of code 3.
    const QString mark(QChar(3));
    struct Case {
        QString reply;
        bool error;
        qint32 code;
        qint32 leading;
    };
    // Without the mark, a reply is no error and its leading digits give the number, or 0 if there
    // are none. With the mark, ErrorCode reads an optional minus and digits up to the first other
    // character, so 42x gives 42 and oops gives 0.
    const Case cases[] = {
        {"12", false, 0, 12},
        {"12 messages", false, 0, 12},
        {"", false, 0, 0},
        {"none", false, 0, 0},
        {mark, true, 0, 0},
        {mark + "-1728", true, -1728, 0},
        {mark + "-1728 ", true, -1728, 0},
        {mark + "oops", true, 0, 0},
        {mark + "42x", true, 42, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Scripts::IsErrorReply(c.reply), c.error) << c.reply.toStdString();
        EXPECT_EQ(Scripts::ErrorCode(c.reply), c.code) << c.reply.toStdString();
        // LeadingNumber is checked only for replies that are not errors.
        if (!c.error) {
            EXPECT_EQ(Scripts::LeadingNumber(c.reply), c.leading) << c.reply.toStdString();
        }
    }
}

// A script that cannot run is a failure of the client's operation, which every caller of a
// mail source handles, never a fault that ends the program.
class MailClientScriptsFailureTest : public ClientSourceTest {};

TEST_F(MailClientScriptsFailureTest, AScriptThatCannotRunFailsTheOperationWithTheReason)
{
    const struct {
        const char *name;
        std::function<void()> call;
        QString client;
        QString reason;
        bool osascriptMissing;
    } cases[] = {
        {"error of the script", [] { Scripts::OutlookNoOfMessages("Inbox"); }, "Outlook", "Mail got an error", false},
        {"no AppleScript", [] { Scripts::OSXMailMailboxNames(); }, "OSX Mail",
         "AppleScript is not available on this system", true},
        {"no AppleScript to close", [] { Scripts::EudoraCloseWindow("In"); }, "Eudora (Classic)",
         "AppleScript is not available on this system", true},
    };
    for (const auto &c : cases) {
        // There are two ways to fail: with no handler and a missing osascript program the bridge
        // cannot start a script, and otherwise the handler reports failure with its own reason
        // text.
        if (c.osascriptMissing) {
            AppleScriptBridge::SetHandler({});
            AppleScriptBridge::SetOsascriptProgram(QStringLiteral("/nonexistent/osascript"));
        } else {
            AppleScriptBridge::SetHandler(
                [](const AppleScriptCall &) { return AppleScriptResult{false, {}, "Mail got an error"}; });
        }
        try {
            c.call();
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const EmailControllerException &error) {
            // The client's display name appears both as host and in the text, and the bridge's
            // reason ends the message.
            EXPECT_EQ(error.Message, "2;Unable to reach the email client;Tillerby is unable to reach the email client '"
                                         + c.client + "' because " + c.reason + ".")
                << c.name;
            EXPECT_EQ(error.GetServerHost(), c.client) << c.name;
        } catch (const AppleScriptException &) {
            ADD_FAILURE() << c.name << ": the script's own exception escaped";
        }
        // Both bridge settings are cleared after each case so that the next case and later tests
        // start without a handler or program override.
        AppleScriptBridge::SetOsascriptProgram(QString());
        AppleScriptBridge::SetHandler({});
    }
}
}
