/*
 * Runs real processing end to end. Each test writes definitions and arranges test doubles or a
 * scripted mail server, then checks three things: the report outline, the table rows, and what
 * happened to each message. ProcessingRunTest registers MailboxDouble and TableDouble as the POP3
 * and ODBC controllers, over the shared pMailbox and pTable, so the state survives each double.
 * NotificationRunTest adds notification settings, and ProcessingWindowRunTest drives
 * ProcessingControlWindow with its schedule and auto-start. The IMAP and POP3 tests use
 * ScriptedServer dialogues, in which "C:" lines are the client's expected commands and "S:" lines
 * are the server's replies. Order, Literal, IMAPLogin, OrderHeader, OrderBody and IMAPOrders build
 * those messages and dialogues.
 */
#include "ProcessingRunSupport.h"

#include "definitions/VariableParams.h"
#include "errors/ErrorList.h"
#include "platform/AppleScriptBridge.h"
#include "services/StringHandler.h"
#include "sources/clients/ClientSources.h"
#include "sources/server/EmailServerController.h"
#include "sources/server/POP3Renumbered.h"
#include "sources/server/ScriptedServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>

namespace {

QByteArray Order(int number, const char *total)
{
    return QStringLiteral("From: shop@example.com\r\nTo: orders@example.com\r\nSubject: Order %1\r\n"
                          "Message-Id: <%1@example.com>\r\n\r\nTotal: %2\r\nThank you.\r\n")
        .arg(number)
        .arg(QString::fromLatin1(total))
        .toUtf8();
}

// A literal of a scripted IMAP server's answer, its lines as the script writes them, and the
// closing parenthesis of the FETCH it ends.
QByteArray Literal(const QByteArray &text)
{
    // The byte count is taken on the raw text, CRLFs included. For example, "Total: 1.00\r\n" is
    // 13 bytes, which gives "{13}".
    QByteArray lines = "{" + QByteArray::number(text.size()) + "}\n";
    // chopped(2) drops the final CRLF, so split yields no empty last piece, and each piece then
    // loses its "\r". For example, "Subject: Order 1001\r\n\r\n" becomes the lines "S: Subject:
    // Order 1001" and "S: ".
    for (const QByteArray &line : text.chopped(2).split('\n'))
        lines += "S: " + line.chopped(line.endsWith('\r') ? 1 : 0) + "\n";
    // The FETCH's closing parenthesis goes on its own server line, after the literal.
    return lines + "S: )\n";
}

// The login and mailbox list of a scripted IMAP session with the tag letter.
QByteArray IMAPLogin(char tag)
{
    // The tag letter prefixes every tag. 'B' gives B0001 and B0002, and the rest of that session's
    // script continues at B0003.
    const QByteArray t(1, tag);
    // The listing names INBOX and Done, the input and success mailboxes that WriteIMAPDefinition
    // sets.
    return "C: " + t + "0001 LOGIN \"anna\" \"secret\"\nS: " + t + "0001 OK in\nC: " + t + "0002 LIST \"\" \"*\"\n"
           "S: * LIST () \"/\" INBOX\nS: * LIST () \"/\" Done\nS: " + t + "0002 OK\n";
}

// Its subject names no order, so the Orders definition does not select it. In the first test, its
// message number 2 is neither deleted nor moved.
const QByteArray kNewsletter = "From: news@example.com\r\nSubject: Newsletter\r\n\r\nNothing to see.\r\n";

// The Definition line that the Orders fixture produces in an outline. Many expectations begin with
// it.
const QString kSource = QStringLiteral("Definition DefinitionName=Orders DatabaseName=Shop EmailType=POP3 server (pop.example)");

class ProcessingRunTest : public ProcessingRunTestBase {
protected:
    void SetUp() override
    {
        ProcessingRunTestBase::SetUp();
        pSavedStrings = gStringHandler;
        pStrings = std::make_unique<StringHandler>();
        gStringHandler = pStrings.get();
        EmailParams::SetSecretAccess({[](const QString &, const QString &) { return false; },
                                      [](const QString &, QString &) { return false; }});
        // Each controller created during a run wraps the same pMailbox (and pTable below). Tests
        // therefore read connects, deletions and rows after the run, once the double itself is
        // gone.
        EmailParams::RegisterController(EmailParams::kPOP3, [this](DefnParams *, ActionStatusControl *) {
            return std::make_shared<MailboxDouble>(pMailbox);
        });
        DatabaseParams::RegisterController(DatabaseParams::kODBC, [this](DefnParams *, ActionStatusControl *) {
            return std::make_shared<TableDouble>(pTable);
        });
    }
    // The doubles are unregistered before the base teardown, so no later test gets them.
    void TearDown() override
    {
        EmailParams::RegisterController(EmailParams::kPOP3, {});
        DatabaseParams::RegisterController(DatabaseParams::kODBC, {});
        EmailParams::SetSecretAccess({});
        gStringHandler = pSavedStrings;
        ProcessingRunTestBase::TearDown();
    }

    // The lines of the report's transactions, without the transaction lines themselves.
    static QStringList TransactionEntries(const QString &outline)
    {
        QStringList entries;
        for (const QString &line : outline.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("    ")))
                entries << line.trimmed();
        return entries;
    }

    // The definition "Orders" reading INBOX of the scripted IMAP server, moving the written
    // orders to "Done"; with more edits where given.
    void WriteIMAPDefinition(const ScriptedServer &server, const std::function<void(Definition &)> &more = {})
    {
        // Installs the real server sources, so an IMAP definition connects to the scripted server
        // on the port set next.
        EmailServerController::RegisterSources();
        SetPreference("IMAPPort", QString::number(server.Port()));
        gTagPrefixSequence = 0; // the scripted sessions use the tag letters A and B
        WriteDefinition("Orders", "Orders.tyDs", [&more](Definition &d) {
            Set(d, "EmailDetails", "EmailMode", "2");
            Set(d, "EmailDetails", "IMAPSSLProtocol", "false");
            Set(d, "EmailDetails", "IMAPServerHost", "127.0.0.1");
            Set(d, "EmailDetails", "IMAPServerAccount", "anna");
            Set(d, "EmailDetails", "IMAPServerPassword", "c2VjcmV0"); // "secret"
            Set(d, "EmailDetails", "IMAPServerInputMailbox", "INBOX");
            Set(d, "EmailDetails", "IMAPServerSuccessOutputMailbox", "Done");
            Set(d, "EmailDetails", "IMAPServerFailedOutputMailbox", "None");
            if (more)
                more(d);
        });
    }

    // Both states are shared with every double made during a test. Tests reset them between cases
    // by assigning a fresh state.
    std::shared_ptr<MailboxState> pMailbox = std::make_shared<MailboxState>();
    std::shared_ptr<TableState> pTable = std::make_shared<TableState>();
    std::unique_ptr<StringHandler> pStrings;
    StringHandler *pSavedStrings = nullptr;
};

TEST_F(ProcessingRunTest, SelectedMessagesBecomeRecordsAndLeaveTheSourceTheOthersStay)
{
    // The AppleScript library publishes the name that the definition's validation looks for.
    pNotifier.SetListenerData(nullptr, QStringLiteral("AppleScriptNames"), QStringLiteral("Done"));
    WriteDefinition("Orders", "Orders.tyDs", [](Definition &d) { Set(d, "AppleScriptDetails", "AppleScriptName", "Done"); });
    QStringList scripts;
    // Records each script name the run asks for, and reports success for each one.
    ProcessingController::SetAppleScriptRunner([&](const QString &name) {
        scripts << name;
        return true;
    });
    // Messages are numbered 1 to 3 in this order, with the newsletter as number 2.
    pMailbox->messages = {Order(1001, "25.00"), kNewsletter, Order(1002, "7.50")};

    const QString outline = RunProcessing("Orders");
    // Messages are handled from the highest number down, so 1002 is reported (and written) before
    // 1001. The function entry follows the transactions, at definition level.
    EXPECT_EQ(outline.toStdString(), (kSource + R"(
  Transaction MailboxName=INBOX MessageID=<1002@example.com>
    Action: Record added to database.
    Action: Deleted email from the POP3 server
  Transaction MailboxName=INBOX MessageID=<1001@example.com>
    Action: Record added to database.
    Action: Deleted email from the POP3 server
  Function: AppleScript/Application 'Done' executed successfully.)").toStdString());
    EXPECT_EQ(pTable->rows, (QList<QStringList>{{"1002", "7.50", "web"}, {"1001", "25.00", "web"}}));
    // Only the two orders (messages 1 and 3) are deleted. Message 2 is left in place.
    EXPECT_EQ(pMailbox->deleted, (QSet<qint32>{1, 3}));
    EXPECT_TRUE(pMailbox->moved.isEmpty()) << "an unselected message is left alone";
    EXPECT_EQ(pMailbox->bodiesFetched, 2) << "headers first; a body only where a variable needs it";
    EXPECT_EQ(scripts, QStringList{"Done"});
    // Every connection the run opened was closed again, for both the mailbox and the table.
    EXPECT_EQ(pMailbox->connects, pMailbox->disconnects);
    EXPECT_EQ(pTable->connects, pTable->disconnects);
    EXPECT_EQ(pParent->Finished, 1);
    EXPECT_EQ(pParent->Cancelled, 0);
    EXPECT_TRUE(pUnhandled.isEmpty());
}

TEST_F(ProcessingRunTest, StatisticsCountSuccessesAndFailures)
{
    SetPreference("DisplayProcessingStatistics", "true");
    WriteDefinition("Orders", "Orders.tyDs");
    // A row with key 1001 already exists, so writing order 1001 fails, while 1002 is added. That
    // gives one success and one failure.
    pTable->rows = {{"1001", "1", "old"}};
    pMailbox->messages = {Order(1001, "25.00"), Order(1002, "7.50")};

    const QString outline = RunProcessing("Orders");
    EXPECT_TRUE(outline.contains("  Statistic: Total number of email processed without error  =  1")) << outline.toStdString();
    EXPECT_TRUE(outline.contains("  Statistic: Total number of email processed with errors  =  1")) << outline.toStdString();
    // The failed message, 1001, is message 1. It is moved, not deleted.
    EXPECT_EQ(pMailbox->moved.keys(), QList<qint32>{1});
}

TEST_F(ProcessingRunTest, EachDatabaseModeWritesItsRecordAndDecidesTheOutcome)
{
    const QStringList old{"1001", "1.00", "old"};
    const QStringList other{"2000", "9.99", "shop"};
    // Each case gives a DatabaseMode, the two key settings, the table before the run, the entries
    // expected in the transaction, the table after, and whether the message succeeds. For example,
    // the second case has an existing 1001 row and no duplicates allowed: it expects the "NOT
    // added" error, leaves the table unchanged and moves the message to Failed.
    const struct {
        const char *mode;
        bool duplicates;
        bool exact;
        QList<QStringList> before;
        QStringList entries;
        QList<QStringList> after;
        // Success means the message is deleted; failure means it is moved to "Failed".
        bool success;
    } cases[] = {
        {"1", false, true, {}, {"Action: Record added to database."}, {{"1001", "25.00", "web"}}, true},
        {"1", false, true, {old},
         {"NonFatalError:    Record NOT added to database because a record with the same key exists and duplicates are NOT allowed."},
         {old}, false},
        {"1", true, true, {old}, {"Action: Record added to database."}, {old, {"1001", "25.00", "web"}}, true},
        {"2", false, true, {old, other}, {"Action: Matching record located and updated on the database."},
         {{"1001", "25.00", "web"}, other}, true},
        {"2", false, true, {other},
         {"NonFatalError:    No matching record found on database, record has NOT been updated."}, {other}, false},
        {"2", false, false, {{"A1001-X", "1.00", "old"}}, {"Action: Matching record located and updated on the database."},
         {{"A1001-X", "25.00", "web"}}, true},
        {"2", false, true, {{"A1001-X", "1.00", "old"}},
         {"NonFatalError:    No matching record found on database, record has NOT been updated."},
         {{"A1001-X", "1.00", "old"}}, false},
        {"3", false, true, {old, other}, {"Action: Matching record located and deleted from the database"}, {other}, true},
        {"3", false, true, {other},
         {"NonFatalError:    No matching record found on database, record has NOT been deleted."}, {other}, false},
        {"4", false, true, {old}, {"Action: Matching record located and updated on the database."},
         {{"1001", "25.00", "web"}}, true},
        {"4", false, true, {}, {"Action: No matching record found on database, a new record has been added;"},
         {{"1001", "25.00", "web"}}, true},
        {"5", false, true, {old}, {"Action: Matching record located and read from the database"}, {old}, true},
        {"5", false, true, {}, {"NonFatalError:    No matching record found on database."}, {}, false},
        {"7", false, true, {old}, {}, {old}, false},
    };
    for (const auto &c : cases) {
        // Builds a case name for failure output, such as "mode 2 loose with 1 rows".
        const std::string name = std::string("mode ") + c.mode + (c.duplicates ? " duplicates" : "")
            + (c.exact ? "" : " loose") + " with " + std::to_string(c.before.size()) + " rows";
        WriteDefinition("Orders", "Orders.tyDs", [&](Definition &d) {
            Set(d, "DatabaseDetails", "DatabaseMode", QString::fromLatin1(c.mode));
            Set(d, "DatabaseSelectionDetails", "KeyAllowDuplicates", c.duplicates ? "true" : "false");
            Set(d, "DatabaseSelectionDetails", "KeyExactMatching", c.exact ? "TRUE" : "false");
        });
        *pMailbox = MailboxState();
        pMailbox->messages = {Order(1001, "25.00")};
        pTable->rows = c.before;

        QStringList expected = c.entries;
        // Every case ends with the source action: deletion after success, a move to "Failed"
        // otherwise.
        expected << (c.success ? "Action: Deleted email from the POP3 server" : "Action: Moved email to mailbox Failed");
        EXPECT_EQ(TransactionEntries(RunProcessing("Orders")), expected) << name;
        EXPECT_EQ(pTable->rows, c.after) << name;
        EXPECT_EQ(pMailbox->deleted.contains(1), c.success) << name;
        EXPECT_EQ(pMailbox->moved.contains(1), !c.success) << name;
    }
}

TEST_F(ProcessingRunTest, WithoutADatabaseModeEveryMessageSucceedsAndNoDatabaseIsMade)
{
    // Each of these mode values runs without a database step: the message succeeds and the table
    // is never connected.
    for (const char *mode : {"0", "", "-2", "add"}) {
        WriteDefinition("Orders", "Orders.tyDs",
                        [&](Definition &d) { Set(d, "DatabaseDetails", "DatabaseMode", QString::fromLatin1(mode)); });
        *pMailbox = MailboxState();
        *pTable = TableState();
        pMailbox->messages = {Order(1001, "25.00")};
        // Unlike kSource, this Definition line has no DatabaseName attribute.
        EXPECT_EQ(RunProcessing("Orders").toStdString(), R"(Definition DefinitionName=Orders EmailType=POP3 server (pop.example)
  Transaction MailboxName=INBOX MessageID=<1001@example.com>
    Action: Deleted email from the POP3 server)")
            << "mode '" << mode << "'";
        EXPECT_EQ(pTable->connects, 0) << mode;
    }
}

TEST_F(ProcessingRunTest, AFailedValidationIsReportedAndTheRunGoesOnWithTheNextDefinition)
{
    // The two edits make two validation failures, reported as numbered items 1 and 2 under the
    // first FatalError line.
    WriteDefinition("Broken", "Orders.tyDs", [](Definition &d) {
        Set(d, "EmailDetails", "EmailMode", "0");
        Set(d, "DatabaseDetails", "DatabaseType", "0");
    });
    WriteDefinition("Orders", "Orders.tyDs");
    pMailbox->messages = {Order(1001, "25.00")};

    // Both definitions run in list order: the broken one fails, and then Orders runs.
    const QStringList lines = RunProcessing("Broken,Orders").split('\n');
    // Asserted first, so the indexed checks below stay in range.
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines.at(0), "Definition DefinitionName=Broken");
    EXPECT_EQ(lines.at(1), "  FatalError:    Validation testing failed ...");
    EXPECT_TRUE(lines.at(2).startsWith("  FatalError:       1. ")) << lines.at(2).toStdString();
    EXPECT_TRUE(lines.at(3).startsWith("  FatalError:       2. ")) << lines.at(3).toStdString();
    EXPECT_EQ(lines.at(4), kSource);
    // The one row comes from Orders, which shows that the run went on after the broken definition.
    EXPECT_EQ(pTable->rows.size(), 1);
    EXPECT_EQ(pMailbox->connects, 1) << "nothing is connected for the definition that failed";
}

TEST_F(ProcessingRunTest, AValidationEntryKeepsTheWholeTextOfItsMessage)
{
    // This message's text holds a ";" of its own.
    WriteDefinition("Unmapped", "Orders.tyDs", [](Definition &d) {
        // Clearing the field mappings makes validation fail with a message whose text contains a
        // ";".
        d.GetAttribute(QStringLiteral("DatabaseFieldsDetails")).ToGroup()->Clear();
    });
    const QStringList lines = RunProcessing("Unmapped").split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(1), "  FatalError:    Validation testing failed ...");
    // The whole message, text on both sides of the ";", must appear as one entry line.
    EXPECT_TRUE(lines.contains("  FatalError:       1. The definition does not contain any details of "
                               "database-to-variable mappings; at least one set is required."))
        << lines.join('\n').toStdString();
}

TEST_F(ProcessingRunTest, HandledFailuresEndOnlyTheirDefinition)
{
    // Compared exactly, including the double space inside it.
    const QString lost = QStringLiteral(
        "Tillerby has unexpectedly lost its connection to the email server  and therefore cannot proceed with "
        "processing the current scanning definition.");
    const struct {
        const char *name;
        std::function<void(MailboxState &, TableState &)> arrange;
        QString outline;
    } cases[] = {
        {"source refuses", [](MailboxState &m, TableState &) { m.refuseConnection = true; },
         kSource + "\n  NonFatalError:    The server pop.example refused the connection."},
        // The database is connected before the definition's element opens: the entry goes to the
        // element that is current then, here the report itself.
        {"database refuses", [](MailboxState &, TableState &t) { t.connectsAllowed = 1; },
         "NonFatalError:    Unable to connect to the data source Shop."},
        {"link lost", [](MailboxState &m, TableState &) { m.dropAtMessage = 1; },
         kSource + R"(
  Transaction MailboxName=INBOX MessageID=<1002@example.com>
    Action: Record added to database.
    Action: Deleted email from the POP3 server
  NonFatalError:    )" + lost},
        {"success action fails", [](MailboxState &m, TableState &) { m.failSuccessActionOf = 2; },
         kSource + R"(
  Transaction MailboxName=INBOX MessageID=<1002@example.com>
    Action: Record added to database.
    NonFatalError:    DELE failed for message.)"},
        {"statement fails", [](MailboxState &, TableState &t) { t.failingKey = "1002"; },
         kSource + R"(
  Transaction MailboxName=INBOX MessageID=<1002@example.com>
    NonFatalError:    Statement failed for key 1002.
    Action: Moved email to mailbox Failed
  Transaction MailboxName=INBOX MessageID=<1001@example.com>
    Action: Record added to database.
    Action: Deleted email from the POP3 server)"},
        // A database busy past the statement time-out would hold the next message as long: the
        // definition ends there, its messages left at the source for the next run.
        {"database busy", [](MailboxState &, TableState &t) { t.busyKey = "1002"; },
         kSource + R"(
  Transaction MailboxName=INBOX MessageID=<1002@example.com>
    NonFatalError:    Statement timed out for key 1002.)"},
    };
    // Each case starts from fresh doubles, holding two orders.
    for (const auto &c : cases) {
        WriteDefinition("Orders", "Orders.tyDs");
        *pMailbox = MailboxState();
        *pTable = TableState();
        pMailbox->messages = {Order(1001, "25.00"), Order(1002, "7.50")};
        c.arrange(*pMailbox, *pTable);
        EXPECT_EQ(RunProcessing("Orders").toStdString(), c.outline.toStdString()) << c.name;
        EXPECT_EQ(pParent->Finished, 1) << c.name;
        // Even when a fault ends the definition, every connection opened is closed.
        EXPECT_EQ(pMailbox->connects, pMailbox->disconnects) << c.name;
        EXPECT_EQ(pTable->connects, pTable->disconnects) << c.name;
    }
}

// A definition file dropped or copied into the folder that holds no readable definition fails
// only its own definition: the report names it and says why, and the run goes on.
TEST_F(ProcessingRunTest, AnUnreadableDefinitionFileFailsOnlyItsDefinition)
{
    // Each case leaves Bad.tyDs unreadable in a different way. The expected reason is the end of
    // the FatalError line.
    const struct {
        const char *name;
        std::function<void(const QString &file)> arrange;
        QString reason;
    } cases[] = {
        {"not XML", [](const QString &file) { WriteBytes(file, "this is no definition"); }, "it contains invalid XML"},
        {"cut short", [](const QString &file) { WriteBytes(file, "<?xml version=\"1.0\"?>\n<ScanningDefinition>\n  <EmailDetails>"); },
         "it contains invalid XML"},
        {"a group out of place",
         [](const QString &file) {
             // Well-formed XML, but EmailDetails sits inside VariablesDetails. It is still
             // reported as invalid XML.
             WriteBytes(file, "<ScanningDefinition><VariablesDetails><EmailDetails/></VariablesDetails></ScanningDefinition>");
         },
         "it contains invalid XML"},
        {"missing", [](const QString &file) { QFile::remove(file); }, "it does not exist"},
    };
    for (const auto &c : cases) {
        // Cleared for each case, so the check below covers this run only.
        pUnhandled.clear();
        c.arrange(InFolder("Bad.tyDs"));
        WriteDefinition("Orders", "Orders.tyDs");
        *pMailbox = MailboxState();
        *pTable = TableState();
        pMailbox->messages = {Order(1001, "25.00")};

        const QStringList lines = RunProcessing("Bad,Orders").split('\n');
        ASSERT_GE(lines.size(), 4) << c.name;
        EXPECT_EQ(lines.at(0), "Definition DefinitionName=Bad") << c.name;
        EXPECT_EQ(lines.at(1), "  FatalError:    Tillerby is unable to read the Scanning Definition file 'Bad.tyDs' because "
                                   + c.reason + ".")
            << c.name;
        EXPECT_EQ(lines.at(2), kSource) << c.name << ": the run goes on with the next definition";
        EXPECT_EQ(pParent->Finished, 1) << c.name;
        EXPECT_EQ(pParent->Cancelled, 0) << c.name;
        // A file that cannot be read goes into the report and never reaches the last-resort
        // handler.
        EXPECT_TRUE(pUnhandled.isEmpty()) << c.name << ": " << pUnhandled.join(' ').toStdString();
        // The single row comes from Orders, which ran after the bad definition.
        EXPECT_EQ(pTable->rows.size(), 1) << c.name;
    }
}

// Scripted mail clients need AppleScript: where there is none, the definition fails its
// validation with the reason, and the run goes on.
TEST_F(ProcessingRunTest, AScriptedClientWithoutAppleScriptFailsOnlyItsDefinition)
{
    // Registers the mail client sources, which need AppleScript.
    ClientSources::Register();
    // Without a handler, and with an osascript path that does not exist, AppleScript is
    // unavailable for the whole test.
    AppleScriptBridge::SetHandler({});
    AppleScriptBridge::SetOsascriptProgram(QStringLiteral("/nonexistent/osascript"));
    // Each client name must fail validation in the same way, with its own name in the reason.
    for (const QString &client : {QStringLiteral("OSX Mail"), QStringLiteral("Eudora (Classic)")}) {
        WriteDefinition("Mail", "Orders.tyDs", [&client](Definition &d) {
            Set(d, "EmailDetails", "EmailMode", "3");
            Set(d, "EmailDetails", "EmailClientName", client);
            Set(d, "EmailDetails", "EmailClientInputMailbox", "Orders");
        });
        WriteDefinition("Orders", "Orders.tyDs");
        // Cleared for each client, so the check below covers this run only.
        pUnhandled.clear();
        *pMailbox = MailboxState();
        *pTable = TableState();
        pMailbox->messages = {Order(1001, "25.00")};

        const QStringList lines = RunProcessing("Mail,Orders").split('\n');
        ASSERT_GE(lines.size(), 4) << client.toStdString();
        EXPECT_EQ(lines.at(0), "Definition DefinitionName=Mail");
        EXPECT_EQ(lines.at(1), "  FatalError:    Validation testing failed ...");
        // The numbered validation item names the client and gives the unavailability as the
        // reason.
        EXPECT_EQ(lines.at(2), "  FatalError:       1. Tillerby is unable to reach the email client '" + client
                                   + "' because AppleScript is not available on this system.");
        EXPECT_EQ(lines.at(3), kSource);
        EXPECT_EQ(pParent->Finished, 1);
        EXPECT_TRUE(pUnhandled.isEmpty()) << pUnhandled.join(' ').toStdString();
        EXPECT_EQ(pTable->rows.size(), 1);
    }
    // Unregisters the client kinds and the file kind, and restores the default osascript program,
    // so that later tests find neither.
    for (const QString &kind : EmailParams::ClientNames() + QStringList{EmailParams::kFile})
        EmailParams::RegisterController(kind, {});
    AppleScriptBridge::SetOsascriptProgram(QString());
}

TEST_F(ProcessingRunTest, ACancelledRunReportsTheCancellationInTheDefinitionAndDisconnects)
{
    WriteDefinition("Orders", "Orders.tyDs");
    pMailbox->messages = {Order(1001, "25.00")};
    // Set before the run starts, so the run stops inside the Orders definition before any message
    // is deleted.
    gCancelled = true;

    EXPECT_EQ(RunProcessing("Orders").toStdString(), (kSource + "\n  Cancellation:    Cancelled by user").toStdString());
    // A cancelled run calls only the cancel callback.
    EXPECT_EQ(pParent->Cancelled, 1);
    EXPECT_EQ(pParent->Finished, 0);
    // The run resets the flag once it has handled it.
    EXPECT_FALSE(gCancelled);
    EXPECT_EQ(pMailbox->connects, pMailbox->disconnects);
    EXPECT_TRUE(pMailbox->deleted.isEmpty());
}

TEST_F(ProcessingRunTest, AnUnreadableDateIsStoredAsTheTimeOfProcessingAndReported)
{
    WriteDefinition("Orders", "Orders.tyDs", [](Definition &d) {
        // The Source variable now takes the message date in the "Local SQL DateTime" form, first
        // occurrence. The third column then holds a date instead of the fixture's value.
        const auto source = d.GetAttribute("VariablesDetails").ToGroup()->GetAttribute("Source").ToGroup();
        source->SetAttribute("EmailFieldName", QStringLiteral("Local SQL DateTime"));
        source->SetAttribute("ExtractOccurence", QStringLiteral("1"));
    });
    QByteArray undated = Order(1001, "25.00");
    // A Date header in a long form the reader cannot parse.
    undated.prepend("Date: Tuesday, 5 January 2008 10:20\r\n");
    QByteArray dated = Order(1002, "7.50");
    // A standard Date header. The row below keeps its clock time, 10:20:30, as written.
    dated.prepend("Date: Tue, 5 Jan 2008 10:20:30 +0100\r\n");
    pMailbox->messages = {undated, dated};

    // The one-second margins on each side allow for the stored value's whole-second precision.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QStringList entries = TransactionEntries(RunProcessing("Orders"));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    // Order 1002 comes first and is clean. Order 1001 carries the warning between its record and
    // its deletion.
    EXPECT_EQ(entries, (QStringList{"Action: Record added to database.", "Action: Deleted email from the POP3 server",
                                    "Action: Record added to database.",
                                    "Warning:    The message's Date header (Tuesday, 5 January 2008 10:20) could not "
                                    "be read, so the date and time of processing were used in its place.",
                                    "Action: Deleted email from the POP3 server"}));
    ASSERT_EQ(pTable->rows.size(), 2);
    EXPECT_EQ(pTable->rows.at(0), (QStringList{"1002", "7.50", "2008-01-05 10:20:30"}));
    const QDateTime stored = QDateTime::fromString(pTable->rows.at(1).at(2), "yyyy-MM-dd HH:mm:ss");
    EXPECT_TRUE(before <= stored && stored <= after) << pTable->rows.at(1).at(2).toStdString();
    EXPECT_EQ(pMailbox->deleted, (QSet<qint32>{1, 2})) << "a warning does not fail the message";
}

class NotificationRunTest : public ProcessingRunTest {
protected:
    // The subject and the letter use variable ({VR:}) and database ({DB:}) placeholders. The
    // letter has a bare CR line break and is stored base64-encoded, as both the HTML body and the
    // text body.
    void WriteNotifyingDefinition()
    {
        WriteDefinition("Orders", "Orders.tyDs", [](Definition &d) {
            Set(d, "NotificationEmailDetails", "NotificationSendEmail", "true");
            Set(d, "NotificationEmailDetails", "NotificationToAddress", "clerk@example.com");
            Set(d, "NotificationEmailDetails", "NotificationFromAddress", "tillerby@example.com");
            Set(d, "NotificationEmailDetails", "NotificationSubject", "Order {VR:OrderNo} of {DB:total}");
            const QString letter = QString::fromLatin1(QByteArray("Order {VR:OrderNo}\rSource {DB:source}").toBase64());
            Set(d, "NotificationEmailDetails", "NotificationMessageHTML", letter);
            Set(d, "NotificationEmailDetails", "NotificationMessageText", letter);
        });
    }
    // The files waiting in today's queued folder. Each queued notification counts as one file.
    QStringList Queued() const
    {
        return QDir(pNotifications->TodaysQueuedFolder()).entryList(QDir::Files);
    }
};

TEST_F(NotificationRunTest, EachSuccessfulMessageQueuesItsNotification)
{
    WriteNotifyingDefinition();
    pMailbox->messages = {Order(1001, "25.00")};

    EXPECT_EQ(TransactionEntries(RunProcessing("Orders")),
              (QStringList{"Action: Record added to database.",
                           "Action: Notification email created and saved for subsequent transmission.",
                           "Action: Deleted email from the POP3 server"}));
    const QStringList queued = Queued();
    ASSERT_EQ(queued.size(), 1);
    QFile file(QDir(pNotifications->TodaysQueuedFolder()).filePath(queued.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The subject travels encoded.
    EXPECT_TRUE(text.contains("Subject: =?UTF-8?B?" + QByteArray("Order 1001 of 25.00").toBase64() + "?=")) << text.constData();
    // "web" comes from the {DB:source} placeholder in the letter.
    EXPECT_TRUE(text.contains("Source web")) << text.constData();
    EXPECT_TRUE(text.contains("clerk@example.com"));
}

// The sender of a processed message writes the values: an address line made from one must hold
// addresses and nothing else, or the sender would choose who gets the notification.
TEST_F(NotificationRunTest, ARecipientTakenFromTheMessageMustBeAnAddressAndNothingElse)
{
    WriteNotifyingDefinition();
    // Reloads the definition and takes the "to" address from the message's Total variable. Each
    // message's total thus becomes its recipient.
    Definition definition(InFolder(QStringLiteral("Orders.tyDs")));
    Set(definition, "NotificationEmailDetails", "NotificationToAddress", QStringLiteral("{VR:Total}"));
    definition.Save(InFolder(QStringLiteral("Orders.tyDs")));
    // The first total is a bare address. The second adds a display name and a second address.
    pMailbox->messages = {Order(1001, "clerk@example.com"), Order(1002, "clerk@example.com <spy@evil.com>")};

    const QString outline = RunProcessing("Orders");
    const QStringList entries = TransactionEntries(outline);
    // Three entries per message: a record, then a notification entry or error, then the deletion.
    ASSERT_EQ(entries.size(), 6) << outline.toStdString();
    EXPECT_EQ(entries.count("Action: Notification email created and saved for subsequent transmission."), 1);
    EXPECT_EQ(entries.count("NonFatalError:    A notification email has been specified however the 'to' email "
                            "address (clerk@example.com <spy@evil.com>) is not of the correct format."),
              1);
    ASSERT_EQ(Queued().size(), 1);
    // The one queued file must not hold any part of the rejected address line.
    EXPECT_FALSE(gFileHandler->ReadFile(QDir(pNotifications->TodaysQueuedFolder()).filePath(Queued().first()), {})
                     .contains(QLatin1String("evil")));
}

// Once its record is written, a message processed again would be written again (a source
// without a failure action keeps it, duplicates may be allowed): a notification that cannot be
// made then is reported, and the message goes on to its success action. Without a record the
// message stays at its source, for a later run to make its notification.
TEST_F(NotificationRunTest, ANotificationThatCannotBeQueuedIsReportedAndTheMessageIsNotProcessedTwice)
{
    const QString badAddress = QStringLiteral("NonFatalError:    A notification email has been specified however the "
                                              "'to' email address (clerk@example.com <spy@evil.com>) is not of the "
                                              "correct format.");
    // Each case sets the database mode, breaks the queue or the recipient, and lists the entries,
    // the deletion and the row count it expects.
    const struct {
        const char *what;
        const char *databaseMode;
        bool queueBroken;
        const char *total; // the recipient
        QStringList entries; // "NonFatalError" alone: any such line
        bool deleted;
        qsizetype rows;
    } cases[] = {
        {"the queue cannot be written after an add", "1", true, "clerk@example.com",
         {"Action: Record added to database.", "NonFatalError", "Action: Deleted email from the POP3 server"}, true, 1},
        {"a recipient that is no address after an add", "1", false, "clerk@example.com <spy@evil.com>",
         {"Action: Record added to database.", badAddress, "Action: Deleted email from the POP3 server"}, true, 1},
        {"the queue cannot be written without a database step", "0", true, "clerk@example.com",
         {"NonFatalError", "Action: Moved email to mailbox Failed"}, false, 0},
    };
    for (const auto &c : cases) {
        // Names the case in any failure reported inside the loop.
        SCOPED_TRACE(c.what);
        WriteNotifyingDefinition();
        // Duplicates are allowed and the "to" address comes from Total, as the comment above the
        // test describes.
        Definition definition(InFolder(QStringLiteral("Orders.tyDs")));
        Set(definition, "NotificationEmailDetails", "NotificationToAddress", QStringLiteral("{VR:Total}"));
        Set(definition, "DatabaseDetails", "DatabaseMode", QString::fromLatin1(c.databaseMode));
        Set(definition, "DatabaseSelectionDetails", "KeyAllowDuplicates", QStringLiteral("true"));
        definition.Save(InFolder(QStringLiteral("Orders.tyDs")));
        *pMailbox = MailboxState();
        *pTable = TableState();
        pMailbox->messages = {Order(1001, c.total)};
        // A file where the queue folder should be: no e-mail can be written into it.
        const QString queue = pNotifications->TodaysQueuedFolder();
        if (c.queueBroken) {
            ASSERT_TRUE(QDir(queue).removeRecursively());
            WriteBytes(queue, "not a folder");
        }

        QStringList entries = TransactionEntries(RunProcessing("Orders"));
        // Error lines whose wording the case does not list are turned into the bare
        // "NonFatalError", so only the fact of an error is compared.
        for (QString &entry : entries) {
            if (entry.startsWith(QLatin1String("NonFatalError:    ")) && !c.entries.contains(entry))
                entry = QStringLiteral("NonFatalError");
        }
        EXPECT_EQ(entries, c.entries) << entries.join('\n').toStdString();
        EXPECT_EQ(pMailbox->deleted.contains(1), c.deleted);
        EXPECT_EQ(pMailbox->moved.contains(1), !c.deleted);
        EXPECT_EQ(pTable->rows.size(), c.rows);
        // Puts a real folder back, so that later cases and tests can queue into it.
        if (c.queueBroken) {
            QFile::remove(queue);
            QDir().mkpath(queue);
        }
    }
}

TEST_F(NotificationRunTest, AVariableWhoseSearchFailsIsReportedAndTheRunGoesOn)
{
    // Letters, then the "x" the engine looks for first: the search gives up on them.
    const QString pattern = QStringLiteral("Order ((a|a)*x|)");
    // Each of the 40 letters can match either branch of "(a|a)", so a backtracking engine would
    // try on the order of 2^40 paths before failing. That is beyond its step limit.
    const QByteArray letters = "Order " + QByteArray(40, 'a') + "!x";
    const QString entry = "NonFatalError:    Tillerby is unable to perform the specified search because an error (the "
                          "search of this message's text needs more steps than the engine allows) has been detected "
                          "with the regular expression (" + pattern + ") used.";
    // Each case makes the search of one variable fail on message 2 (order 1002). It then checks
    // that message's entries, the rows, the deletions and the moves.
    const struct {
        const char *what;
        const char *variable; // the variable whose search fails
        QStringList entries;  // of the failing message
        QList<QStringList> rows;
        QSet<qint32> deleted;
        QList<qint32> moved;
    } cases[] = {
        {"the key of the database step", "OrderNo", {entry, "Action: Moved email to mailbox Failed"},
         {{"1001", "25.00", "web"}}, {1}, {2}},
        // Its record is written: processed again, the message would be written again.
        {"a variable of the notification only", "Note",
         {"Action: Record added to database.", entry, "Action: Deleted email from the POP3 server"},
         {{"1002", "7.50", "web"}, {"1001", "25.00", "web"}}, {1, 2}, {}},
    };
    for (const auto &c : cases) {
        WriteNotifyingDefinition();
        {
            Definition definition(InFolder("Orders.tyDs"));
            const auto variables = definition.GetAttribute("VariablesDetails").ToGroup();
            // Adds the variable Note, which reads the first X-Note header. Only the notification's
            // subject uses it.
            auto note = std::make_shared<VariableParams>("VariableDetails");
            note->SetAttribute("VariableName", QStringLiteral("Note"));
            note->SetAttribute("EmailFieldName", QStringLiteral("X-Note"));
            note->SetAttribute("ExtractOccurence", QStringLiteral("1"));
            variables->SetAttribute("Note", note);
            // Only the case's variable gets the failing pattern as its start extraction string.
            variables->GetAttribute(QString::fromLatin1(c.variable)).ToGroup()->SetAttribute("StartExtractString", pattern);
            Set(definition, "NotificationEmailDetails", "NotificationSubject", "Order {VR:OrderNo} {VR:Note}");
            definition.Save(InFolder("Orders.tyDs"));
        }
        *pMailbox = MailboxState();
        *pTable = TableState();
        QByteArray failing = Order(1002, "7.50");
        // Both cases put the letters in X-Note. For the OrderNo case, the subject is replaced as
        // well, so the key's search meets them.
        failing.prepend("X-Note: " + letters + "\r\n");
        if (c.variable == QLatin1String("OrderNo"))
            failing.replace("Subject: Order 1002", "Subject: " + letters);
        // Removes notifications queued by earlier cases, so the count below is this run's.
        for (const QString &file : Queued())
            QFile::remove(QDir(pNotifications->TodaysQueuedFolder()).filePath(file));
        pMailbox->messages = {Order(1001, "25.00"), failing};

        const QStringList entries = TransactionEntries(RunProcessing("Orders"));
        // Order 1002 is handled first, so its entries lead, and 1001's three clean entries follow.
        EXPECT_EQ(entries.mid(0, c.entries.size()), c.entries) << c.what << "\n" << entries.join('\n').toStdString();
        EXPECT_EQ(entries.mid(c.entries.size()),
                  (QStringList{"Action: Record added to database.",
                               "Action: Notification email created and saved for subsequent transmission.",
                               "Action: Deleted email from the POP3 server"}))
            << c.what;
        EXPECT_EQ(pTable->rows, c.rows) << c.what;
        EXPECT_EQ(pMailbox->deleted, c.deleted) << c.what;
        EXPECT_EQ(pMailbox->moved.keys(), c.moved) << c.what;
        EXPECT_EQ(Queued().size(), 1) << c.what << ": the failed message has no notification";
        EXPECT_EQ(pParent->Finished, 1) << c.what;
        EXPECT_TRUE(pUnhandled.isEmpty()) << c.what;
    }
}

} // namespace

namespace {

// The processing status window around real runs.
class ProcessingWindowRunTest : public ProcessingRunTest {
protected:
    // Each window test starts with Orders saved as the processing list and holding one order.
    void SetUp() override
    {
        ProcessingRunTest::SetUp();
        WriteDefinition("Orders", "Orders.tyDs");
        Store().SaveDefinitionProcessingList(QStringLiteral("Orders"));
        pMailbox->messages = {Order(1001, "25.00")};
    }
    // The window refuses to close unless closing is allowed, so it is allowed first, then closed
    // and deleted.
    void TearDown() override
    {
        if (pWindow) {
            pWindow->SetAllowClose(true);
            pWindow->close();
            delete pWindow.data();
        }
        ProcessingRunTest::TearDown();
    }
    // Closed means deleted or hidden.
    bool WaitClosed(int milliseconds = TestSupport::kFarTimeoutMs)
    {
        return TestSupport::WaitFor([this] { return !pWindow || !pWindow->isVisible(); }, milliseconds);
    }

    // Becomes null if the window deletes itself.
    QPointer<ProcessingControlWindow> pWindow;
};

TEST_F(ProcessingWindowRunTest, AnAutomaticRunOnceEndsByClosingTheWindowAndQuitting)
{
    // The run starts as soon as the window opens.
    gAutoStartProcessing = true;
    pWindow = ProcessingControlWindow::OpenFor(&Store());
    ASSERT_TRUE(TestSupport::WaitFor([this] { return pTable->rows.size() == 1; }));
    // Waits for the last status text of the run, at which point the end-of-run callback is still
    // in progress.
    ASSERT_TRUE(TestSupport::WaitFor([this] {
        return pWindow && pWindow->ProcessProgress_ASC->Message_ST()->text() == "Terminating process...";
    }));
    EXPECT_FALSE(pWindow->GetAllowClose()) << "closing stays refused until the end-of-run callback has finished";
    ASSERT_TRUE(WaitClosed());
    // One automatic run quits the program once.
    EXPECT_EQ(pProgramQuits, 1);
    EXPECT_EQ(gProcessingController, nullptr);
    // The schedule's start mode is left at "Immediately" after the automatic run.
    EXPECT_EQ(Preference("ScheduleStartMode"), "Immediately");
}

// Nobody is there to close the program after an unattended run: a fault that ends the run (one
// that no definition handles) quits it too, with the fault in the run's report.
TEST_F(ProcessingWindowRunTest, AnAutomaticRunEndedByAFaultStillQuits)
{
    // The same fault is raised in both modes. Only the automatic start may quit the program.
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic start" : "started by hand");
        gAutoStartProcessing = automatic;
        pProgramQuits = 0;
        pUnhandled.clear();
        // Throws once: the hook clears itself before throwing, so later fetches run normally.
        pMailbox->onFetch = [this] {
            pMailbox->onFetch = {};
            throw NilObjectException(QStringLiteral("a fault of the program"));
        };
        pWindow = ProcessingControlWindow::OpenFor(&Store());
        ASSERT_TRUE(WaitClosed());
        EXPECT_EQ(pProgramQuits, automatic ? 1 : 0);
        EXPECT_EQ(gProcessingController, nullptr);
        // The fault appears in the run's own report as a FatalError.
        EXPECT_TRUE(ReportOutline().contains("FatalError:    ")) << ReportOutline().toStdString();
        EXPECT_EQ(pUnhandled.size(), 1) << "the fault still reaches the program's last-resort handler";
        // Deleted here, so the next iteration opens a new window.
        delete pWindow.data();
    }
}

TEST_F(ProcessingWindowRunTest, ARepeatingScheduleRearmsAfterTheRun)
{
    SetPreference("ScheduleRepeatMode", "repeatedly");
    // Ten minutes, which the check below expects as 600000 ms on the schedule timer.
    SetPreference("ScheduleRepeatMinutes", "10");
    pWindow = ProcessingControlWindow::OpenFor(&Store());
    // The idle timer running means the run has ended and the window is waiting for the next one.
    ASSERT_TRUE(TestSupport::WaitFor([this] { return pWindow->Idle_TM->isActive(); }));
    EXPECT_EQ(pWindow->Schedule_TM->interval(), 600 * 1000);
    EXPECT_TRUE(pWindow->GetAllowClose());
    EXPECT_EQ(gProcessingController, nullptr);
    EXPECT_EQ(pTable->rows.size(), 1);
    EXPECT_EQ(pProgramQuits, 0);
    // A repeating schedule keeps the window open and does not quit the program.
    EXPECT_TRUE(pWindow->isVisible());
}

TEST_F(ProcessingWindowRunTest, DuringARunTheWindowRefusesToCloseAndCancelStopsTheRun)
{
    gAutoStartProcessing = true;
    bool openDuringRun = false;
    // On the first fetch it tries to close the window mid-run, notes whether the window is still
    // shown, and then presses Cancel.
    pMailbox->onFetch = [&] {
        pMailbox->onFetch = {};
        pWindow->close();
        openDuringRun = pWindow->isVisible();
        pWindow->CancelPB->click();
    };
    pWindow = ProcessingControlWindow::OpenFor(&Store());
    ASSERT_TRUE(WaitClosed());
    EXPECT_TRUE(openDuringRun);
    EXPECT_EQ(pProgramQuits, 0) << "a cancelled run never quits the program";
    EXPECT_EQ(gProcessingController, nullptr);
    EXPECT_FALSE(gCancelled);
    // No override cursor is left set.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is gone";
    EXPECT_TRUE(ReportOutline().endsWith("Cancellation:    Cancelled by user"));
}

} // namespace

// The real POP3 source against a server without UIDL whose mailbox another client changed while
// the run's first session was open: after the reconnect that makes its deletions final the run
// cannot tell the messages apart, hands none out, and its report says how many it left. The
// definition allows duplicates, so its deletions go one at a time and a session ends every so
// many of them.
TEST_F(ProcessingRunTest, APOP3RunThatCannotFollowAChangedMailboxSaysHowManyMessagesItLeft)
{
    // Headers first, then the body the total is cut from, as large as listed.
    const auto fetch = [](int number, int subject, int size) {
        const QByteArray n = QByteArray::number(number);
        const QByteArray header = "Subject: Order " + QByteArray::number(1000 + subject) + "\r\n\r\n";
        return "C: TOP " + n + " 0\nS: +OK\n" + ScriptedServer::POP3Data(header) + "C: RETR " + n + "\nS: +OK\n"
            + ScriptedServer::POP3Data(header + "Total: " + QByteArray::number(subject) + ".00\r\n", size);
    };
    // Ids::None selects the server variant without UIDL.
    ScriptedServer server(POP3Renumbered::Dialogue(POP3Renumbered::Ids::None, fetch));
    EmailServerController::RegisterSources();
    SetPreference("POP3Port", QString::number(server.Port()));
    WriteDefinition("Orders", "Orders.tyDs", [](Definition &d) {
        Set(d, "EmailDetails", "POP3ServerHost", "127.0.0.1");
        Set(d, "EmailDetails", "POP3ServerAccount", "anna");
        Set(d, "EmailDetails", "POP3ServerPassword", "c2U7Y3JldA=="); // "se;cret"
        // With duplicates allowed, deletions go one at a time, which is what makes this dialogue
        // end sessions in the middle of the run.
        Set(d, "DatabaseSelectionDetails", "KeyAllowDuplicates", "true");
    });

    // A sixty-second bound, because the run goes through several scripted sessions.
    const QString outline = RunProcessing("Orders", 60000);
    EXPECT_TRUE(outline.endsWith("\n  Warning:    The POP3 mailbox was changed by another program during processing, "
                                 "3 emails were NOT processed and left on the server for the next run."))
        << outline.toStdString();
    QList<QStringList> written;
    // Rows are expected for orders kMessages down to 4, highest first. The three lowest are the
    // ones the warning counts as left.
    for (int n = POP3Renumbered::kMessages; n >= 4; --n)
        written.append({QString::number(1000 + n), QStringLiteral("%1.00").arg(n), "web"});
    EXPECT_EQ(pTable->rows, written);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
}

// A scan listing may hold more after the size (RFC 1939): such a line, a trailing blank too, lists
// its message, and the orders are written. A line of the listing that names no message is said in
// the report, with the server and the line (short, on one line), and the orders listed beside it
// are written all the same.
TEST_F(ProcessingRunTest, APOP3ListingIsReadByNumberAndSizeAndALineThatNamesNoMessageIsReported)
{
    // Order n as a full message. For example, order(2) has "Subject: Order 1002" and "Total:
    // 2.00".
    const auto order = [](int n) {
        return "Subject: Order " + QByteArray::number(1000 + n) + "\r\n\r\nTotal: " + QByteArray::number(n) + ".00\r\n";
    };
    // A listing line giving the number and the exact size of order n, with optional text after the
    // size.
    const auto entry = [&order](int n, const QByteArray &after = {}) {
        return "S: " + QByteArray::number(n) + ' ' + QByteArray::number(order(n).size()) + after + "\n";
    };
    // Headers first, then the body the total is cut from; each deletion once its record is written.
    QByteArray fetches;
    // Messages are handled from 2 down to 1: header by TOP, whole message by RETR, then DELE.
    for (int n = 2; n >= 1; --n) {
        const QByteArray number = QByteArray::number(n);
        // The TOP reply is the message cut after the blank line that ends the header.
        fetches += "C: TOP " + number + " 0\nS: +OK\n" + ScriptedServer::POP3Data(order(n).left(order(n).indexOf("\r\n\r\n") + 4))
            + "C: RETR " + number + "\nS: +OK\n" + ScriptedServer::POP3Data(order(n)) + "C: DELE " + number + "\nS: +OK\n";
    }
    // Every expected warning starts with this text, and each case's warning follows it.
    const QString told = QStringLiteral("\n  Warning:    The POP3 server '127.0.0.1' listed ");
    const struct {
        const char *name;
        QByteArray listing; // between the status line and the "."
        QString warning;    // after told; none when empty
    } cases[] = {
        {"more after the size", entry(1, " seen flagged") + entry(2, " "), {}},
        {"a line that names no message", entry(1) + "S: \x1b[31m" + QByteArray(100, 'x') + "\x07\n" + entry(2),
         "\"[31m" + QString(56, QLatin1Char('x')) + "...\", which is not an email's number and size, so any email that line "
         "stands for was NOT processed and stays on the server."},
        {"lines that name no message", entry(1) + "S: three 120\nS: 0 40\n" + entry(2),
         "2 lines that are not an email's number and size (the first: \"three 120\"), so any email those lines stand for "
         "was NOT processed and stays on the server."},
    };
    EmailServerController::RegisterSources();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The login, the case's listing, the end of the listing, the fetches and deletions, and
        // then QUIT.
        ScriptedServer server(POP3Renumbered::Login(false) + c.listing + "S: .\n" + fetches + "C: QUIT\nS: +OK\nX:\n");
        SetPreference("POP3Port", QString::number(server.Port()));
        WriteDefinition("Orders", "Orders.tyDs", [](Definition &d) {
            Set(d, "EmailDetails", "POP3ServerHost", "127.0.0.1");
            Set(d, "EmailDetails", "POP3ServerAccount", "anna");
            Set(d, "EmailDetails", "POP3ServerPassword", "c2U7Y3JldA=="); // "se;cret"
        });
        // The table persists across cases, so it is emptied before each run.
        pTable->rows.clear();

        const QString outline = RunProcessing("Orders", 60000);
        EXPECT_EQ(pTable->rows, (QList<QStringList>{{"1002", "2.00", "web"}, {"1001", "1.00", "web"}}));
        if (c.warning.isEmpty())
            EXPECT_FALSE(outline.contains(QStringLiteral("Warning"))) << outline.toStdString();
        else
            EXPECT_EQ(outline.count(told + c.warning), 1) << outline.toStdString();
        // Neither the warning nor the rejected lines may produce an error entry.
        EXPECT_FALSE(outline.contains(QStringLiteral("Error"))) << outline.toStdString();
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
    }
}

// The real IMAP source: another client expunges the newest order while its body is fetched for
// the total. That order is skipped (nothing written, nothing to move) and the run goes on with
// the next; the alert of the server's greeting is in the report.
TEST_F(ProcessingRunTest, AnIMAPRunSkipsAnOrderExpungedWhileReadAndReportsTheServersAlert)
{
    // Two message headers. The second (order 1002, UID 8) is expunged before its body arrives.
    const QByteArray header1 = "Subject: Order 1001\r\n\r\n";
    const QByteArray header2 = "Subject: Order 1002\r\n\r\n";
    // The validation's session lists the mailboxes; the run's own follows.
    ScriptedServer server(
        "S: * OK ready\n" + IMAPLogin('A') + "C: A0003 LOGOUT\nS: A0003 OK\nX:\n"
        "S: * OK [ALERT] Maintenance tonight at 22:00\n" + IMAPLogin('B')
        + "C: B0003 SELECT \"INBOX\"\nS: * 2 EXISTS\nS: B0003 OK\nC: B0004 FETCH 1:* (UID FLAGS RFC822.SIZE)\n"
          "S: * 1 FETCH (UID 7 FLAGS () RFC822.SIZE 40)\nS: * 2 FETCH (UID 8 FLAGS () RFC822.SIZE 40)\nS: B0004 OK\n"
          "C: B0005 UID FETCH 8,7 (UID BODY.PEEK[HEADER])\nS: * 2 FETCH (UID 8 BODY[HEADER] " + Literal(header2)
        + "S: * 1 FETCH (UID 7 BODY[HEADER] " + Literal(header1) + "S: B0005 OK\n"
        "C: B0006 UID FETCH 8,7 (UID BODY.PEEK[TEXT])\nS: * 2 EXPUNGE\nS: * 1 FETCH (UID 7 BODY[TEXT] " + Literal("Total: 1.00\r\n")
        + "S: B0006 OK\nC: B0007 UID COPY 7 \"Done\"\nS: B0007 OK\nC: B0008 UID STORE 7 +FLAGS.SILENT (\\Deleted)\nS: B0008 OK\n"
          "C: B0009 UID SEARCH DELETED\nS: * SEARCH 7\nS: B0009 OK\nC: B0010 EXPUNGE\nS: * 1 EXPUNGE\nS: B0010 OK\n"
          "C: B0011 LOGOUT\nS: B0011 OK\nX:\n");
    // The first scripted session (tag A) serves validation; the run's own session uses tag B.
    WriteIMAPDefinition(server);

    const QString outline = RunProcessing("Orders", 60000);
    EXPECT_TRUE(outline.contains("Warning:    Message from the email server '127.0.0.1': Maintenance tonight at 22:00"))
        << outline.toStdString();
    // The expunge is reported as message 2 having left the mailbox.
    EXPECT_TRUE(outline.contains("message 2 is no longer in the mailbox")) << outline.toStdString();
    EXPECT_FALSE(outline.contains("Error")) << outline.toStdString();
    // Only 1001 is written. Order 1002 was expunged before its body, and with it its total, could
    // be read.
    EXPECT_EQ(pTable->rows, (QList<QStringList>{{"1001", "1.00", "web"}}));
    EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
}

namespace {

// The header and the body of order 1000 + n as a scripted IMAP server sends them.
QByteArray OrderHeader(int n)
{
    // Gives order n the subject 1000 + n and a matching Message-Id, ending with the blank line
    // that ends the header.
    return QStringLiteral("Subject: Order %1\r\nMessage-Id: <%1@example.com>\r\n\r\n").arg(1000 + n).toUtf8();
}

// The body that the total is cut from. For example, OrderBody(3) is "Total: 3.00".
QByteArray OrderBody(int n)
{
    return "Total: " + QByteArray::number(n) + ".00\r\n";
}

// A scripted IMAP server announcing the capabilities: the validation's session lists the
// mailboxes, and the run's own selects INBOX holding orders 1001 up (count of them) at UIDs 11 up
// and reads the headers and bodies of the newest 32 at most; its dialogue goes on at B0007.
QByteArray IMAPOrders(const QByteArray &capabilities, int count = 3)
{
    // One FLAGS/size line per message. Message n has UID 10 + n, so count 3 gives UIDs 11 to 13.
    QByteArray states;
    for (int n = 1; n <= count; ++n)
        states += "S: * " + QByteArray::number(n) + " FETCH (UID " + QByteArray::number(10 + n) + " FLAGS () RFC822.SIZE 80)\n";
    QByteArray uids;
    QByteArray headers;
    QByteArray bodies;
    // At most 32 messages, newest first. Count 3 gives "13,12,11"; count 34 gives UIDs 44 down to
    // 13 (orders 34 down to 3).
    for (int n = count; n >= 1 && n > count - 32; --n) {
        uids += (uids.isEmpty() ? "" : ",") + QByteArray::number(10 + n);
        const QByteArray fetch = "S: * " + QByteArray::number(n) + " FETCH (UID " + QByteArray::number(10 + n);
        headers += fetch + " BODY[HEADER] " + Literal(OrderHeader(n));
        bodies += fetch + " BODY[TEXT] " + Literal(OrderBody(n));
    }
    const QByteArray greeting = "S: * OK [CAPABILITY IMAP4rev1" + capabilities + "] ready\n";
    // The mailbox listing also includes "Failed", for definitions that move failed messages there.
    const auto login = [](char tag) {
        return IMAPLogin(tag).replace("S: * LIST () \"/\" Done\n", "S: * LIST () \"/\" Done\nS: * LIST () \"/\" Failed\n");
    };
    return greeting + login('A') + "C: A0003 LOGOUT\nS: A0003 OK\nX:\n" + greeting + login('B') + "C: B0003 SELECT \"INBOX\"\nS: * "
           + QByteArray::number(count) + " EXISTS\nS: B0003 OK\nC: B0004 FETCH 1:* (UID FLAGS RFC822.SIZE)\n" + states
           + "S: B0004 OK\nC: B0005 UID FETCH " + uids + " (UID BODY.PEEK[HEADER])\n" + headers + "S: B0005 OK\nC: B0006 UID FETCH "
           + uids + " (UID BODY.PEEK[TEXT])\n" + bodies + "S: B0006 OK\n";
}

}

// Servers that move without naming what they moved, as they really answer: Dovecot leaves
// COPYUID out where the mailbox may be written to but not read, Microsoft 365 sends it without
// sets (and no expunge), Exchange with UIDVALIDITY 0. Their OK stands, on the success and the
// failure mailbox alike: order 1002 is on the table already, so it fails and goes to "Failed"
// alone, the other two to "Done" as one set.
TEST_F(ProcessingRunTest, IMAPMovesTheServerDoesNotNameAreReportedMoved)
{
    const struct {
        const char *name;
        QByteArray moves; // of 1002 alone, then of the set
    } cases[] = {
        {"Dovecot", "C: B0007 UID MOVE 12 \"Failed\"\nS: * 2 EXPUNGE\nS: B0007 OK Move completed\n"
                    "C: B0008 UID MOVE 13,11 \"Done\"\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: B0008 OK Move completed\n"},
        {"Microsoft 365", "C: B0007 UID MOVE 12 \"Failed\"\nS: * OK [COPYUID 983  ]\nS: B0007 OK MOVE completed.\n"
                          "C: B0008 UID MOVE 13,11 \"Done\"\nS: * OK [COPYUID 983  ]\nS: B0008 OK MOVE completed.\n"},
        {"Exchange", "C: B0007 UID MOVE 12 \"Failed\"\nS: * OK [COPYUID 0 12 41]\nS: * 2 EXPUNGE\nS: B0007 OK MOVE completed.\n"
                     "C: B0008 UID MOVE 13,11 \"Done\"\nS: * OK [COPYUID 0 11,13 42:43]\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\n"
                     "S: B0008 OK MOVE completed.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The script continues at B0007 with the case's moves, then LOGOUT.
        ScriptedServer server(IMAPOrders(" MOVE UIDPLUS") + c.moves + "C: B0009 LOGOUT\nS: B0009 OK\nX:\n");
        // Failed messages now go to "Failed", so 1002, which is already on the table, is moved
        // there alone.
        WriteIMAPDefinition(server, [](Definition &d) { Set(d, "EmailDetails", "IMAPServerFailedOutputMailbox", "Failed"); });
        // This row makes order 1002 fail as a duplicate key.
        pTable->rows = {{"1002", "2.00", "web"}};

        const QString outline = RunProcessing("Orders", 60000);
        const QString added = QStringLiteral("Action: Record added to database.");
        const QStringList entries = TransactionEntries(outline);
        // Two entries per order: 1003 first, then 1002, then 1001.
        ASSERT_EQ(entries.size(), 6) << outline.toStdString();
        EXPECT_EQ(entries.mid(0, 2), (QStringList{added, "Action: Moved email to mailbox Done"})) << outline.toStdString();
        EXPECT_TRUE(entries.at(2).startsWith("NonFatalError:    Record NOT added")) << outline.toStdString();
        EXPECT_EQ(entries.at(3), "Action: Moved email to mailbox Failed") << outline.toStdString();
        EXPECT_EQ(entries.mid(4), (QStringList{added, "Action: Moved email to mailbox Done"})) << outline.toStdString();
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
    }
}

// Cyrus, another client on the mailbox: the run moves a first window of 32 orders to Done as one
// set, which the server names; before the set of the last two goes, the other client expunges
// them, and the server answers their move with the expunges and OK, naming nothing. Having named
// its moves into Done, it moved nothing: both are reported no longer in the mailbox, their
// records stand, and the definition goes to its end (status 0).
TEST_F(ProcessingRunTest, IMAPOrdersAnotherClientTookFromANamingServerAreNotReportedMoved)
{
    // The UIDs of the first window: 44 down to 13, which is 32 orders.
    QByteArray first;
    for (int n = 34; n >= 3; --n)
        first += (first.isEmpty() ? "" : ",") + QByteArray::number(10 + n);
    // The window occupies sequence numbers 3 to 34. Expunging sequence 3 thirty-two times removes
    // all of them, since each expunge shifts the rest down by one.
    QByteArray expunges;
    for (int n = 0; n < 32; ++n)
        expunges += "S: * 3 EXPUNGE\n";
    QByteArray last;
    // One FETCH per message carries both the header and the body. chopped(5) drops the header
    // literal's closing "S: )\n", so the body follows within the same FETCH.
    for (int n = 2; n >= 1; --n)
        last += "S: * " + QByteArray::number(n) + " FETCH (UID " + QByteArray::number(10 + n) + " BODY[HEADER] "
                + Literal(OrderHeader(n)).chopped(5) + "S:  BODY[TEXT] " + Literal(OrderBody(n));
    ScriptedServer server(IMAPOrders(" MOVE UIDPLUS", 34) + "C: B0007 UID MOVE " + first
                          + " \"Done\"\nS: * OK [COPYUID 7 13:44 1:32] Completed\n" + expunges
                          + "S: B0007 OK Completed\nC: B0008 UID FETCH 12,11 (UID BODY.PEEK[HEADER] BODY.PEEK[TEXT])\n" + last
                          + "S: B0008 OK\nC: B0009 UID MOVE 12,11 \"Done\"\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: B0009 OK Completed\n"
                            "C: B0010 LOGOUT\nS: B0010 OK\nX:\n");
    WriteIMAPDefinition(server);
    pTable->rows.clear();
    int stopped = 0;
    // Counts definitions that the run stops before their end. A normal end leaves the count at 0.
    ProcessingController::SetStoppedDefinitionSink([&stopped] { ++stopped; });
    // Clears the sink even if an assertion leaves the test early.
    const auto unset = qScopeGuard([] { ProcessingController::SetStoppedDefinitionSink({}); });

    const QString outline = RunProcessing("Orders", 60000);
    const QString added = QStringLiteral("Action: Record added to database.");
    QStringList expected;
    for (int n = 34; n >= 3; --n)
        expected << added << QStringLiteral("Action: Moved email to mailbox Done");
    for (int n = 2; n >= 1; --n)
        expected << added
                 << QStringLiteral("Warning:    The current IMAP server (127.0.0.1) operation has failed because message %1 is "
                                   "no longer in the mailbox.")
                        .arg(n);
    EXPECT_EQ(TransactionEntries(outline), expected) << outline.toStdString();
    // All 34 records stand, including the two orders that were not moved.
    EXPECT_EQ(pTable->rows.size(), 34);
    EXPECT_EQ(stopped, 0);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
}

// A server that refuses a move and then fails the search for which orders it still holds (a
// command it does not know): each order's report keeps the move's refusal with the search's
// reason after it, and the run goes on with the next order, for a set and one at a time.
TEST_F(ProcessingRunTest, AnIMAPMoveRefusedThenASearchFailedReportsBothReasons)
{
    // Each search is answered BAD, so the server's refusal of the move cannot be narrowed to the
    // orders it still holds.
    const QByteArray unknown = " BAD Error in IMAP command UID SEARCH: Unknown command.\n";
    const struct {
        const char *name;
        bool single;
        QByteArray moves;
    } cases[] = {
        {"a set", false,
         "C: B0007 UID MOVE 13,12,11 \"Done\"\nS: B0007 NO [OVERQUOTA] Quota exceeded\nC: B0008 UID SEARCH UID 13,12,11\nS: B0008"
             + unknown + "C: B0009 LOGOUT\nS: B0009 OK\nX:\n"},
        {"one at a time", true,
         "C: B0007 UID MOVE 13 \"Done\"\nS: B0007 NO [OVERQUOTA] Quota exceeded\nC: B0008 UID SEARCH UID 13\nS: B0008" + unknown
             + "C: B0009 UID MOVE 12 \"Done\"\nS: B0009 NO [OVERQUOTA] Quota exceeded\nC: B0010 UID SEARCH UID 12\nS: B0010"
             + unknown + "C: B0011 UID MOVE 11 \"Done\"\nS: B0011 NO [OVERQUOTA] Quota exceeded\nC: B0012 UID SEARCH UID 11\nS: B0012"
             + unknown + "C: B0013 LOGOUT\nS: B0013 OK\nX:\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(IMAPOrders(" MOVE UIDPLUS") + c.moves);
        WriteIMAPDefinition(server, [&c](Definition &d) {
            // Allowing duplicates makes the moves go one at a time, as in the "one at a time"
            // dialogue.
            Set(d, "DatabaseSelectionDetails", "KeyAllowDuplicates", c.single ? "true" : "false");
        });
        pTable->rows.clear();

        const QString outline = RunProcessing("Orders", 60000);
        const QString added = QStringLiteral("Action: Record added to database.");
        // One entry carries both reasons: the refusal of the move first, then the failure of the
        // search.
        const QString refused = QStringLiteral(
            "NonFatalError:    The email server refused to move the email to mailbox 'Done', so it stays in mailbox 'INBOX' (The "
            "current IMAP server (127.0.0.1) operation has failed because of failed operation : [OVERQUOTA] Quota exceeded, "
            "and asked then which of the messages it still holds, the server failed because of incorrect command : Error in "
            "IMAP command UID SEARCH: Unknown command.).");
        // Each of the three orders is written, and each gets the same refusal.
        EXPECT_EQ(TransactionEntries(outline), (QStringList{added, refused, added, refused, added, refused})) << outline.toStdString();
        EXPECT_EQ(pTable->rows.size(), 3);
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
    }
}

// The real IMAP source moves the three orders written as one set (or, where the definition
// allows duplicates, one at a time). Another client expunges the second, so its copy or move is
// refused (NO [EXPUNGEISSUED]) and a set goes again without it, or (Cyrus) the server moves the
// others and names only them: the other two are moved, and that one is reported gone, not moved
// (its record stands). The newsletter another client flagged
// deleted stays: without UIDPLUS the run's own flagged orders stay beside it, and the report says
// how many and why.
TEST_F(ProcessingRunTest, AnIMAPSetSaysWhichOrdersWereMovedAndWhichWait)
{
    // The set's move or copy is refused after sequence 3 (UID 12) is expunged. The search shows
    // that 13 and 11 remain, so the set is sent again without 12.
    const QByteArray refused = "S: * 3 EXPUNGE\nS: B0007 NO [EXPUNGEISSUED] Some of the requested messages no longer exist\n"
                               "C: B0008 UID SEARCH UID 13,12,11\nS: * SEARCH 13 11\nS: B0008 OK\n";
    const struct {
        const char *name;
        QByteArray capabilities;
        QByteArray set; // the dialogue from the first move on
        QString waiting; // the definition's last entry
        // True where the definition allows duplicates, which makes the moves go one at a time.
        bool single = false;
    } cases[] = {
        {"UIDPLUS, one move at a time", " UIDPLUS",
         "C: B0007 UID COPY 13 \"Done\"\nS: B0007 OK\nC: B0008 UID STORE 13 +FLAGS.SILENT (\\Deleted)\nS: B0008 OK\n"
         "C: B0009 UID EXPUNGE 13\nS: * 4 EXPUNGE\nS: B0009 OK\nC: B0010 UID COPY 12 \"Done\"\nS: * 3 EXPUNGE\n"
         "S: B0010 NO [EXPUNGEISSUED] Some of the requested messages no longer exist\nC: B0011 UID SEARCH UID 12\n"
         "S: * SEARCH\nS: B0011 OK\nC: B0012 UID COPY 11 \"Done\"\nS: B0012 OK\n"
         "C: B0013 UID STORE 11 +FLAGS.SILENT (\\Deleted)\nS: B0013 OK\nC: B0014 UID EXPUNGE 11\nS: * 2 EXPUNGE\n"
         "S: B0014 OK\nC: B0015 LOGOUT\nS: B0015 OK\nX:\n",
         QString(), true},
        {"MOVE", " MOVE UIDPLUS",
         "C: B0007 UID MOVE 13,12,11 \"Done\"\n" + refused
             + "C: B0009 UID MOVE 13,11 \"Done\"\nS: * OK [COPYUID 7 13,11 1:2] Moved\nS: * 3 EXPUNGE\nS: * 2 EXPUNGE\nS: B0009 OK\n"
               "C: B0010 LOGOUT\nS: B0010 OK\nX:\n",
         QString()},
        {"UIDPLUS", " UIDPLUS",
         "C: B0007 UID COPY 13,12,11 \"Done\"\n" + refused
             + "C: B0009 UID COPY 13,11 \"Done\"\nS: B0009 OK\nC: B0010 UID STORE 13,11 +FLAGS.SILENT (\\Deleted)\n"
               "S: B0010 OK\nC: B0011 UID EXPUNGE 13,11\nS: * 3 EXPUNGE\nS: * 2 EXPUNGE\nS: B0011 OK\n"
               "C: B0012 LOGOUT\nS: B0012 OK\nX:\n",
         QString()},
        // Cyrus answers OK, naming in COPYUID only what it moved; with nothing to name, it names nothing.
        {"MOVE, answered as Cyrus does", " MOVE UIDPLUS",
         "C: B0007 UID MOVE 13,12,11 \"Done\"\nS: * 3 EXPUNGE\nS: * 3 EXPUNGE\nS: * 2 EXPUNGE\n"
         "S: B0007 OK [COPYUID 7 13,11 1:2] Completed\nC: B0008 LOGOUT\nS: B0008 OK\nX:\n",
         QString()},
        // Named the first move into Done, Cyrus names nothing for the one another client took.
        {"MOVE, one at a time, answered as Cyrus does", " MOVE UIDPLUS",
         "C: B0007 UID MOVE 13 \"Done\"\nS: * OK [COPYUID 7 13 1] Completed\nS: * 4 EXPUNGE\nS: B0007 OK Completed\n"
         "C: B0008 UID MOVE 12 \"Done\"\nS: * 3 EXPUNGE\nS: B0008 OK Completed\n"
         "C: B0009 UID MOVE 11 \"Done\"\nS: * OK [COPYUID 7 11 2] Completed\nS: * 2 EXPUNGE\nS: B0009 OK Completed\n"
         "C: B0010 LOGOUT\nS: B0010 OK\nX:\n",
         QString(), true},
        {"neither", "",
         "C: B0007 UID COPY 13,12,11 \"Done\"\n" + refused
             + "C: B0009 UID COPY 13,11 \"Done\"\nS: B0009 OK\nC: B0010 UID STORE 13,11 +FLAGS.SILENT (\\Deleted)\n"
               "S: B0010 OK\nC: B0011 UID SEARCH DELETED\nS: * SEARCH 10 11 13\nS: B0011 OK\n"
               "C: B0012 LOGOUT\nS: B0012 OK\nX:\n",
         QStringLiteral("Warning:    2 emails already processed are still in the IMAP mailbox 'INBOX', marked as "
                        "deleted: another email program has marked a message there as deleted too, and this server "
                        "(it lacks UIDPLUS) can only remove all marked messages at once, which would also remove "
                        "that program's message.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray headers;
        QByteArray bodies;
        for (int n = 3; n >= 1; --n) {
            // Sequence numbers are n + 1, because message 1 is UID 10, which another client
            // already flagged as deleted.
            const QByteArray fetch = "S: * " + QByteArray::number(n + 1) + " FETCH (UID " + QByteArray::number(10 + n);
            headers += fetch + " BODY[HEADER] " + Literal(OrderHeader(n));
            bodies += fetch + " BODY[TEXT] " + Literal(OrderBody(n));
        }
        const QByteArray greeting = "S: * OK [CAPABILITY IMAP4rev1" + c.capabilities + "] ready\n";
        // The validation's session lists the mailboxes; the run's own follows.
        ScriptedServer server(
            greeting + IMAPLogin('A') + "C: A0003 LOGOUT\nS: A0003 OK\nX:\n" + greeting + IMAPLogin('B')
            + "C: B0003 SELECT \"INBOX\"\nS: * 4 EXISTS\nS: B0003 OK\nC: B0004 FETCH 1:* (UID FLAGS RFC822.SIZE)\n"
              "S: * 1 FETCH (UID 10 FLAGS (\\Deleted) RFC822.SIZE 60)\nS: * 2 FETCH (UID 11 FLAGS () RFC822.SIZE 80)\n"
              "S: * 3 FETCH (UID 12 FLAGS () RFC822.SIZE 80)\nS: * 4 FETCH (UID 13 FLAGS () RFC822.SIZE 80)\nS: B0004 OK\n"
              "C: B0005 UID FETCH 13,12,11 (UID BODY.PEEK[HEADER])\n" + headers + "S: B0005 OK\n"
              "C: B0006 UID FETCH 13,12,11 (UID BODY.PEEK[TEXT])\n" + bodies + "S: B0006 OK\n" + c.set);
        WriteIMAPDefinition(server, [&c](Definition &d) {
            Set(d, "DatabaseSelectionDetails", "KeyAllowDuplicates", c.single ? "true" : "false");
        });
        pTable->rows.clear();

        const QString outline = RunProcessing("Orders", 60000);
        const QString moved = QStringLiteral("Action: Moved email to mailbox Done");
        const QString added = QStringLiteral("Action: Record added to database.");
        EXPECT_EQ(TransactionEntries(outline),
                  (QStringList{added, moved, added,
                               QStringLiteral("Warning:    The current IMAP server (127.0.0.1) operation has "
                                              "failed because message 3 is no longer in the mailbox."),
                               added, moved}))
            << outline.toStdString();
        // The outline's last line, trimmed, is the definition's last entry. Only the "neither"
        // case expects it to be a warning.
        const QString last = outline.section(QLatin1Char('\n'), -1).trimmed();
        if (c.waiting.isEmpty())
            EXPECT_FALSE(last.startsWith(QLatin1String("Warning:"))) << outline.toStdString();
        else
            EXPECT_EQ(last, c.waiting) << outline.toStdString();
        // All three records stand, including 1002's, whose message was gone before it could be
        // moved.
        EXPECT_EQ(pTable->rows, (QList<QStringList>{{"1003", "3.00", "web"}, {"1002", "2.00", "web"}, {"1001", "1.00", "web"}}));
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
    }
}
