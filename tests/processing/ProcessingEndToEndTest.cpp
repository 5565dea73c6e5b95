#include "ProcessingRunSupport.h"
#include "LoopbackProxy.h"

#include "database/DatabaseController.h"
#include "database/DatabaseODBC.h"
#include "errors/EmailControllerException.h"
#include "notification/EmailSMTPServerController.h"
#include "notification/NotificationEmail.h"
#include "platform/DialogSeam.h"
#include "platform/ODBCDatabase.h"
#include "platform/ODBCRecordSet.h"
#include "platform/ODBCTestSupport.h"
#include "scripts/UDRFolder.h"
#include "services/StringHandler.h"
#include "definitions/VariableParams.h"
#include "sources/clients/ClientSources.h"
#include "sources/server/DovecotPeer.h"
#include "sources/server/EmailServerController.h"
#include "sources/server/ScriptedServer.h"

#include "processing/ProcessingControlWindow.h"
#include "reports/ReportWindow.h"
#include "ui/base/DefinitionListBox.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "windows/application/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidgetItem>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

// Real processing runs: definition files for a Dovecot mailbox (IMAP and POP3, plain and SSL)
// and for a folder of mail files, into SQLite and PostgreSQL through ODBC, with constant, cut,
// scripted and complex variables. What each run did is read back from the database, the
// Maildir or the mail files, the report and the queued notification e-mail.
namespace {

using namespace DovecotPeer;

QByteArray Message(const char *from, const char *subject, const char *total, bool fileHeader = false)
{
    return QByteArray(fileHeader ? "X-Mozilla-Status: 0000\r\n" : "") + "From: " + from + "\r\nTo: orders@example.com\r\n"
        + "Subject: " + subject + "\r\nMessage-Id: <" + QByteArray(subject).replace(' ', '.') + "@example.com>\r\n\r\n"
        + "Total: " + total + "\r\nThank you.\r\n";
}

// Oldest first: two orders, a newsletter the selection leaves alone, and a repeated order
// number that the table refuses (duplicates are not allowed).
struct Seeded {
    const char *from;
    const char *subject;
    const char *total;
};
const Seeded kMessages[] = {
    {"ann@example.com", "Order 1001", "25.00"},
    {"news@example.com", "Newsletter", "0"},
    {"bob@example.com", "Order 1002", "7.50"},
    {"eve@example.com", "Order 1001", "99.99"},
};

// The subjects of the messages now in a mailbox, read from the Maildir, sorted.
QStringList Subjects(const QString &user, const char *mailbox)
{
    QStringList subjects;
    for (const QByteArray &message : MaildirMessages(user, QString::fromLatin1(mailbox))) {
        const qsizetype at = message.indexOf("Subject: ");
        subjects << QString::fromUtf8(message.mid(at + 9, message.indexOf('\n', at) - at - 9)).trimmed();
    }
    subjects.sort();
    return subjects;
}

// The entries of the report's transactions whose message id holds the text, in report order.
QStringList TransactionEntriesOf(const QString &outline, const char *messageId)
{
    QStringList entries;
    bool inside = false;
    for (const QString &line : outline.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("  Transaction ")))
            inside = line.contains(QLatin1String(messageId));
        else if (!line.startsWith(QLatin1String("    ")))
            inside = false;
        else if (inside)
            entries << line.trimmed();
    }
    return entries;
}

class ProcessingEndToEndTest : public ProcessingRunTestBase {
protected:
    static void SetUpTestSuite() { sTrust = new TrustTestCA; }
    static void TearDownTestSuite()
    {
        delete sTrust;
        sTrust = nullptr;
    }
    void SetUp() override
    {
        ProcessingRunTestBase::SetUp();
        const QString problem = Problem("TILLERBY_TEST_IMAPS_PORT");
        ASSERT_TRUE(problem.isEmpty()) << "the end-to-end run needs the test servers: " << problem.toStdString();
        ASSERT_FALSE(Env("ODBCINI").isEmpty()) << "ODBCINI is not set: load /tmp/tb-servers/env";
        pSavedStrings = gStringHandler;
        gStringHandler = &pStrings;
        for (const auto &[key, variable] : {std::pair{"POP3Port", "TILLERBY_TEST_POP3_PORT"}, {"POPSSLPort", "TILLERBY_TEST_POP3S_PORT"},
                                            {"IMAPPort", "TILLERBY_TEST_IMAP_PORT"}, {"IMAPSSLPort", "TILLERBY_TEST_IMAPS_PORT"}})
            SetPreference(key, Env(variable));
        const EmailParams::SecretAccess noSecretService{[](const QString &, const QString &) { return false; },
                                                        [](const QString &, QString &) { return false; }};
        EmailParams::SetSecretAccess(noSecretService);
        DatabaseParams::SetSecretAccess(noSecretService);
        EmailServerController::RegisterSources();
        ClientSources::Register();
        DatabaseController::RegisterBackEnds();
        pScripts = std::make_unique<UDRFolder>();
        gBasicScriptFolder = pScripts.get();
        Email::SetScriptRunner(pScripts.get());
        pReferences->SetScriptRunner(pScripts.get());
        pScripts->WriteScript(QStringLiteral("Upper"), QStringLiteral("Print Uppercase(Input)"));
        pScripts->ForceUpdate();
    }
    void TearDown() override
    {
        Email::SetScriptRunner(nullptr);
        gBasicScriptFolder = nullptr;
        pScripts.reset();
        for (const QString &kind : {EmailParams::kPOP3, EmailParams::kIMAP, EmailParams::kFile})
            EmailParams::RegisterController(kind, {});
        DatabaseParams::RegisterController(DatabaseParams::kODBC, {});
        EmailParams::SetSecretAccess({});
        DatabaseParams::SetSecretAccess({});
        gStringHandler = pSavedStrings;
        ProcessingRunTestBase::TearDown();
    }

    // A fresh table of the test's own in the data source.
    void CreateTable(const QString &dataSource, const QString &table)
    {
        ODBCDatabase db;
        db.SetDataSource(dataSource);
        ASSERT_TRUE(db.Connect()) << db.ErrorMessage().toStdString();
        db.SQLExecute(QStringLiteral("DROP TABLE %1").arg(table));
        ODBCTestSupport::execOrFail(db, QStringLiteral("CREATE TABLE %1 (id VARCHAR(20), total VARCHAR(20), source VARCHAR(20), "
                                                       "customer VARCHAR(80), ref VARCHAR(40))")
                                            .arg(table));
        db.Commit();
        db.Close();
    }
    // A table in the shared PostgreSQL database is not left behind.
    static void DropTable(const QString &dataSource, const QString &table)
    {
        ODBCDatabase db;
        db.SetDataSource(dataSource);
        if (db.Connect()) {
            db.SQLExecute(QStringLiteral("DROP TABLE %1").arg(table));
            db.Commit();
        }
    }
    static QList<QStringList> Rows(const QString &dataSource, const QString &table)
    {
        ODBCDatabase db;
        db.SetDataSource(dataSource);
        if (!db.Connect())
            return {{QStringLiteral("cannot connect: ") + db.ErrorMessage()}};
        auto set = db.SQLSelect(QStringLiteral("SELECT id, total, source, customer, ref FROM %1 ORDER BY id, total").arg(table));
        const QList<QStringList> rows = set ? ODBCTestSupport::readAll(*set) : QList<QStringList>{{db.ErrorMessage()}};
        set.reset();
        db.Close();
        return rows;
    }

    // The definition "Orders": the shared fixture with the database given (the test sets the
    // source and whatever else it needs of its own), five
    // variables (cut, cut, constant, scripted, complex) and a notification for each order.
    void WriteOrders(const std::function<void(Definition &)> &source, const QString &dataSource, const QString &table)
    {
        WriteDefinition(QStringLiteral("Orders"), QStringLiteral("Orders.tyDs"), [&](Definition &d) {
            Set(d, "DatabaseDetails", "ODBCDataSource", dataSource);
            Set(d, "DatabaseDetails", "ODBCTableName", table);
            Set(d, "DatabaseDetails", "DatabaseTableFieldNames", "id,total,source,customer,ref");
            // The column types, as the database page of the editor takes them from the table.
            auto table = std::dynamic_pointer_cast<DatabaseController>(
                d.GetAttribute("DatabaseDetails").ToGroup()->GetProcessObject(nullptr));
            ASSERT_TRUE(table);
            table->Connect();
            Set(d, "DatabaseDetails", "DatabaseTableFieldTypes", table->DBGetTableFieldNames().section(';', 1, 1));
            table->Disconnect();
            auto variables = d.GetAttribute("VariablesDetails").ToGroup();
            const auto variable = [&](const QString &name, const QList<std::pair<const char *, QString>> &values) {
                auto group = std::make_shared<VariableParams>(QStringLiteral("VariableDetails"));
                group->SetAttribute(QStringLiteral("VariableName"), name);
                for (const auto &[key, value] : values)
                    group->SetAttribute(QString::fromLatin1(key), value);
                variables->SetAttribute(name, group);
            };
            variable("Customer", {{"EmailFieldName", "From"}, {"ExtractOccurence", "1"}, {"ExtractMethod", "Upper"},
                                  {"NoiseFlag", "true"}});
            variable("Ref", {{"EmailFieldName", "Complex"}, {"ComplexString", "Print {VR:OrderNo} + \"-\" + {VR:Source}"}});
            auto mappings = d.GetAttribute("DatabaseFieldsDetails").ToGroup();
            mappings->SetAttribute("id", QStringLiteral("OrderNo"));
            mappings->SetAttribute("customer", QStringLiteral("Customer"));
            mappings->SetAttribute("ref", QStringLiteral("Ref"));
            Set(d, "NotificationEmailDetails", "NotificationSendEmail", "True");
            Set(d, "NotificationEmailDetails", "NotificationToAddress", "clerk@example.com");
            Set(d, "NotificationEmailDetails", "NotificationFromAddress", "tillerby@example.com");
            Set(d, "NotificationEmailDetails", "NotificationSubject", "Order {VR:OrderNo} from {DB:customer}");
            const QString letter = pStrings.EncryptBase64(QStringLiteral("Reference {VR:Ref}"));
            Set(d, "NotificationEmailDetails", "NotificationMessageHTML", letter);
            Set(d, "NotificationEmailDetails", "NotificationMessageText", letter);
            // Last, so a test's own settings win over the shared ones.
            source(d);
        });
    }
    // The folder "Mail files" holding the messages, one numbered file each, oldest first.
    QString WriteMailFiles(const QList<Seeded> &messages)
    {
        const QString folder = pDocuments.filePath(QStringLiteral("Mail files"));
        QDir().mkpath(folder);
        int n = 0;
        for (const Seeded &m : messages)
            WriteBytes(QDir(folder).filePath(QStringLiteral("%1.eml").arg(++n)), Message(m.from, m.subject, m.total, true));
        return folder;
    }
    // The definition's source: that folder of mail files.
    void SetMailFiles(Definition &d, const QString &folder)
    {
        Set(d, "EmailDetails", "EmailMode", "4");
        Set(d, "EmailDetails", "EmailFolderItemDescriptor", pStrings.EncryptBase64(QStringLiteral("Mail files\t") + folder));
    }
    // The user's inbox holding the orders numbered from first on, one a message, and the
    // mailboxes "Done" and "Failed" beside it; the orders' subjects, in order.
    static QStringList SeedOrders(const QString &user, int first, int count)
    {
        QStringList orders;
        for (int i = 0; i < count; ++i) {
            orders << QStringLiteral("Order %1").arg(first + i);
            EXPECT_TRUE(Seed(user, Message("ann@example.com", orders.last().toLatin1().constData(), "1.00")));
        }
        EXPECT_TRUE(CreateMailbox(user, QStringLiteral("Done")));
        EXPECT_TRUE(CreateMailbox(user, QStringLiteral("Failed")));
        return orders;
    }
    // A Dovecot user of this test's own holding the four messages, an empty queue of
    // notification e-mail, and a server source group set for the user.
    QString SeedServer(const char *kind, const char *ssl)
    {
        // Maildir paths are lower case.
        const QString user = UniqueUser(QStringLiteral("run-%1-%2").arg(QString::fromLatin1(kind).toLower(),
                                                                        QString::fromLatin1(ssl).toLower()));
        for (const Seeded &m : kMessages)
            EXPECT_TRUE(Seed(user, Message(m.from, m.subject, m.total)));
        EXPECT_TRUE(QDir(pNotifications->TodaysQueuedFolder()).removeRecursively());
        QDir().mkpath(pNotifications->TodaysQueuedFolder());
        return user;
    }
    static void SetServer(Definition &d, const char *kind, const char *ssl, const QString &user)
    {
        const QString prefix = QString::fromLatin1(kind);
        const auto group = d.GetAttribute(QStringLiteral("EmailDetails")).ToGroup();
        group->SetAttribute(QStringLiteral("EmailMode"), prefix == QLatin1String("POP3") ? QStringLiteral("1") : QStringLiteral("2"));
        group->SetAttribute(prefix + QStringLiteral("SSLProtocol"), QString::fromLatin1(ssl));
        group->SetAttribute(prefix + QStringLiteral("ServerHost"), Env("TILLERBY_TEST_DOVECOT_HOST"));
        group->SetAttribute(prefix + QStringLiteral("ServerAccount"), user);
        group->SetAttribute(prefix + QStringLiteral("ServerPassword"), QStringLiteral("c2VjcmV0")); // "secret"
    }

    // What the run does with a message it has dealt with: IMAP moves it out of INBOX to "Done"
    // or "Failed", POP3 deletes it once written.
    static void SetActions(Definition &d, bool imap)
    {
        if (imap) {
            Set(d, "EmailDetails", "IMAPServerInputMailbox", "INBOX");
            Set(d, "EmailDetails", "IMAPServerSuccessOutputMailbox", "Done");
            Set(d, "EmailDetails", "IMAPServerFailedOutputMailbox", "Failed");
        } else {
            Set(d, "EmailDetails", "POP3ServerDelete", "true");
        }
    }

    QStringList QueuedNotifications() const
    {
        QStringList texts;
        const QDir queue(pNotifications->TodaysQueuedFolder());
        for (const QString &name : queue.entryList(QDir::Files)) {
            QFile file(queue.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                texts << QString::fromUtf8(file.readAll());
        }
        return texts;
    }
    void ExpectOrdersWritten(const QString &dataSource, const QString &table, const char *label)
    {
        EXPECT_EQ(Rows(dataSource, table),
                  (QList<QStringList>{{"1001", "99.99", "web", "EVE@EXAMPLE.COM", "1001-web"},
                                      {"1002", "7.50", "web", "BOB@EXAMPLE.COM", "1002-web"}}))
            << label;
        const QStringList queued = QueuedNotifications();
        EXPECT_EQ(queued.size(), 2) << label;
        EXPECT_TRUE(queued.join(' ').contains("Reference 1002-web")) << label;
        EXPECT_EQ(pParent->Finished, 1) << label;
    }

    static TrustTestCA *sTrust;
    StringHandler pStrings;
    StringHandler *pSavedStrings = nullptr;
    std::unique_ptr<UDRFolder> pScripts;
};

TrustTestCA *ProcessingEndToEndTest::sTrust = nullptr;

QString SQLiteSource(const QString &folder)
{
    return ODBCTestSupport::sqliteConnection(QDir(folder).filePath(QStringLiteral("orders.db")));
}

// Plain and SSL; and into mailboxes the user may put messages into but not read (the test
// server's "Sealed" ones), where Dovecot names nothing it moved: reported moved all the same,
// also after the moves into a readable mailbox were named.
TEST_F(ProcessingEndToEndTest, IMAPMailboxIntoSQLiteMovesEachMessageByItsOutcome)
{
    const struct {
        const char *ssl;
        QString done;
        QString failed;
    } cases[] = {{"false", QStringLiteral("Done"), QStringLiteral("Failed")},
                 {"True", QStringLiteral("Done"), QStringLiteral("Failed")},
                 {"false", QStringLiteral("Sealed Done"), QStringLiteral("Sealed Failed")},
                 {"false", QStringLiteral("Done"), QStringLiteral("Sealed Failed")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ssl + (" " + c.done + " " + c.failed).toStdString());
        const QString user = SeedServer("IMAP", c.ssl);
        for (const QString &mailbox : {c.done, c.failed}) {
            ASSERT_TRUE(CreateMailbox(user, mailbox));
            if (mailbox.startsWith(QLatin1String("Sealed"))) {
                QString error;
                ASSERT_EQ(Rights(user, mailbox, &error), QStringLiteral("lookup insert"))
                    << "the test Dovecot keeps its \"Sealed\" mailboxes unreadable (tests/servers/start-dovecot.sh): "
                    << error.toStdString();
            }
        }
        const QString folder = pDocuments.filePath(QString::number(&c - cases));
        const QString dataSource = SQLiteSource(folder);
        QDir().mkpath(folder);
        CreateTable(dataSource, QStringLiteral("orders"));

        WriteOrders([&](Definition &d) {
            SetServer(d, "IMAP", c.ssl, user);
            Set(d, "EmailDetails", "IMAPServerInputMailbox", "INBOX");
            Set(d, "EmailDetails", "IMAPServerSuccessOutputMailbox", c.done);
            Set(d, "EmailDetails", "IMAPServerFailedOutputMailbox", c.failed);
        }, dataSource, QStringLiteral("orders"));

        const QString outline = RunProcessing(QStringLiteral("Orders"));
        ExpectOrdersWritten(dataSource, QStringLiteral("orders"), c.ssl);
        EXPECT_EQ(TransactionEntriesOf(outline, "Order.1001"),
                  (QStringList{"Action: Record added to database.",
                               "Action: Notification email created and saved for subsequent transmission.",
                               "Action: Moved email to mailbox " + c.done,
                               "NonFatalError:    Record NOT added to database because a record with the same key "
                               "exists and duplicates are NOT allowed.",
                               "Action: Moved email to mailbox " + c.failed}))
            << outline.toStdString();
        EXPECT_EQ(Subjects(user, "INBOX"), QStringList{"Newsletter"});
        EXPECT_EQ(Subjects(user, c.done.toLatin1().constData()), (QStringList{"Order 1001", "Order 1002"}));
        EXPECT_EQ(Subjects(user, c.failed.toLatin1().constData()), QStringList{"Order 1001"});
    }
}

TEST_F(ProcessingEndToEndTest, POP3MailboxIntoPostgreSQLDeletesOnlyWhatWasWritten)
{
    const QString dataSource = Env("TILLERBY_TEST_PG_DSN");
    const QString table = TestSupport::UniqueName(QStringLiteral("orders"));
    for (const char *ssl : {"false", "True"}) {
        SCOPED_TRACE(ssl);
        const QString user = SeedServer("POP3", ssl);
        CreateTable(dataSource, table);

        WriteOrders([&](Definition &d) {
            SetServer(d, "POP3", ssl, user);
            Set(d, "EmailDetails", "POP3ServerDelete", "true");
        }, dataSource, table);

        RunProcessing(QStringLiteral("Orders"));
        ExpectOrdersWritten(dataSource, table, ssl);
        // The refused duplicate stays on the server with the newsletter.
        EXPECT_EQ(Subjects(user, "INBOX"), (QStringList{"Newsletter", "Order 1001"}));
    }
    DropTable(dataSource, table);
}

TEST_F(ProcessingEndToEndTest, FolderOfMailFilesIntoSQLiteMarksWrittenMessagesRead)
{
    const QString folder = WriteMailFiles(QList<Seeded>(std::begin(kMessages), std::end(kMessages)));
    const QString dataSource = SQLiteSource(pDocuments.path());
    CreateTable(dataSource, QStringLiteral("orders"));

    WriteOrders([&](Definition &d) {
        SetMailFiles(d, folder);
        Set(d, "EmailDetails", "EmailProcessedAsRead", "True");
    }, dataSource, QStringLiteral("orders"));

    const QString outline = RunProcessing(QStringLiteral("Orders"));
    // Files come in their own order: the first 1001 is written, the second refused.
    EXPECT_EQ(Rows(dataSource, QStringLiteral("orders")),
              (QList<QStringList>{{"1001", "25.00", "web", "ANN@EXAMPLE.COM", "1001-web"},
                                  {"1002", "7.50", "web", "BOB@EXAMPLE.COM", "1002-web"}}))
        << outline.toStdString();
    const auto status = [&](int file) {
        return ReadBytes(QDir(folder).filePath(QStringLiteral("%1.eml").arg(file))).left(24);
    };
    EXPECT_EQ(status(1), "X-Mozilla-Status: 0001\r\n");
    EXPECT_EQ(status(2), "X-Mozilla-Status: 0000\r\n") << "not selected";
    EXPECT_EQ(status(3), "X-Mozilla-Status: 0001\r\n");
    EXPECT_EQ(status(4), "X-Mozilla-Status: 0000\r\n") << "refused: left unread";
    EXPECT_EQ(QueuedNotifications().size(), 2);
}

// The report says a message was marked read only once its file holds the mark. Another program
// moves the folder away while the last message's record is written: that mark (in an mbox file,
// every mark of the file) cannot be written, and the message's own transaction says so.
TEST_F(ProcessingEndToEndTest, AReadMarkIsReportedOnlyOnceItIsWritten)
{
    const QString marked = QStringLiteral("Action: Email marked as 'Read' (Mozilla status 1)");
    const QString added = QStringLiteral("Action: Record added to database.");
    const auto notMarked = [](const char *file) {
        return QStringLiteral("NonFatalError:    Tillerby was unable to write the email file '%1' because the file "
                              "cannot be opened for writing [Error code = 5], so the email was not marked as 'Read'.")
            .arg(QLatin1String(file));
    };
    struct Case {
        const char *name;
        bool mbox;       // one file holds the three messages, else a file each
        bool movedAway;  // while the last message's record is written
        QStringList first, second; // the transactions of orders 1001 and 1002
    };
    const Case cases[] = {
        {"files left in place", false, false, {added, marked}, {added, marked}},
        {"folder moved away", false, true, {added, marked}, {added, notMarked("3.eml")}},
        {"mbox moved away", true, true, {added, notMarked("orders.mbox")}, {added, notMarked("orders.mbox")}},
    };
    const QList<Seeded> orders{kMessages[0], kMessages[1], kMessages[2]};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString away = pDocuments.filePath(QStringLiteral("Moved away"));
        QDir(away).removeRecursively();
        QDir(pDocuments.filePath(QStringLiteral("Mail files"))).removeRecursively();
        QString folder;
        if (c.mbox) {
            folder = pDocuments.filePath(QStringLiteral("Mail files"));
            QDir().mkpath(folder);
            QByteArray text;
            for (const Seeded &m : orders)
                text += "From " + QByteArray(m.from) + " Mon Jan  6 10:00:00 2025\r\n" + Message(m.from, m.subject, m.total, true) + "\r\n";
            WriteBytes(QDir(folder).filePath(QStringLiteral("orders.mbox")), text);
        } else {
            folder = WriteMailFiles(orders);
        }
        const QString dataSource = SQLiteSource(pDocuments.path());
        CreateTable(dataSource, QStringLiteral("orders"));
        WriteOrders([&](Definition &d) {
            SetMailFiles(d, folder);
            Set(d, "EmailDetails", "EmailProcessedAsRead", "True");
            Set(d, "NotificationEmailDetails", "NotificationSendEmail", "False");
        }, dataSource, QStringLiteral("orders"));

        int writes = 0;
        pOnProgress = [&](const QString &text) {
            if (c.movedAway && text.endsWith(QLatin1String(" : Writing database ")) && ++writes == 2) {
                EXPECT_TRUE(QDir().rename(folder, away));
            }
        };
        const QString outline = RunProcessing(QStringLiteral("Orders"));
        pOnProgress = {};

        EXPECT_EQ(Rows(dataSource, QStringLiteral("orders")).size(), 2) << outline.toStdString();
        EXPECT_EQ(TransactionEntriesOf(outline, "Order.1001"), c.first) << outline.toStdString();
        EXPECT_EQ(TransactionEntriesOf(outline, "Order.1002"), c.second) << outline.toStdString();
        // Nothing of it is left to the definition's element.
        EXPECT_FALSE(outline.contains(QRegularExpression(QStringLiteral("\n  (NonFatalError|FatalError|Warning):"))))
            << outline.toStdString();
        // What the files hold agrees.
        const QString now = c.movedAway ? away : folder;
        const QByteArray lastFile = ReadBytes(QDir(now).filePath(c.mbox ? QStringLiteral("orders.mbox") : QStringLiteral("3.eml")));
        EXPECT_EQ(lastFile.count("X-Mozilla-Status: 0001"), c.movedAway ? 0 : 1);
    }
}

// A record is read back after its commit only for a notification: its database references
// then show what the database holds (a column's default the run does not write); a run without
// one writes the same rows and reports the same actions.
TEST_F(ProcessingEndToEndTest, TheRecordIsReadBackOnlyForTheNotification)
{
    const QString folder = WriteMailFiles(QList<Seeded>(std::begin(kMessages), std::end(kMessages)));
    QList<QStringList> rows[2];
    QStringList entries[2];
    for (const bool notify : {true, false}) {
        SCOPED_TRACE(notify ? "notification" : "none");
        const QString place = pDocuments.path() + (notify ? "/notify" : "/quiet");
        QDir().mkpath(place);
        const QString dataSource = SQLiteSource(place);
        CreateTable(dataSource, QStringLiteral("orders"));
        {
            ODBCDatabase db;
            db.SetDataSource(dataSource);
            ASSERT_TRUE(db.Connect()) << db.ErrorMessage().toStdString();
            ODBCTestSupport::execOrFail(db, QStringLiteral("ALTER TABLE orders ADD COLUMN note VARCHAR(20) DEFAULT 'stored'"));
            db.Commit();
            db.Close();
        }
        WriteOrders([&](Definition &d) {
            SetMailFiles(d, folder);
            Set(d, "DatabaseDetails", "DatabaseTableFieldNames", "id,total,source,customer,ref,note");
            Set(d, "NotificationEmailDetails", "NotificationSendEmail", notify ? "True" : "false");
            Set(d, "NotificationEmailDetails", "NotificationSubject", "Order {VR:OrderNo} note {DB:note}");
        }, dataSource, QStringLiteral("orders"));

        const QString outline = RunProcessing(QStringLiteral("Orders"));
        rows[notify] = Rows(dataSource, QStringLiteral("orders"));
        for (const char *order : {"Order.1001", "Order.1002"})
            entries[notify] += TransactionEntriesOf(outline, order);
        entries[notify].removeAll(
            QStringLiteral("Action: Notification email created and saved for subsequent transmission."));
        if (notify) {
            const QStringList queued = QueuedNotifications();
            EXPECT_EQ(queued.size(), 2);
            // The subject goes out encoded.
            for (const char *subject : {"Order 1001 note stored", "Order 1002 note stored"})
                EXPECT_TRUE(queued.join(' ').contains(QString::fromLatin1(QByteArray(subject).toBase64())))
                    << subject << "\n" << queued.join('\n').toStdString();
        }
    }
    EXPECT_EQ(rows[false], rows[true]);
    EXPECT_EQ(rows[true].size(), 2);
    EXPECT_EQ(entries[false], entries[true]);
    EXPECT_TRUE(entries[true].contains(QStringLiteral("Action: Record added to database."))) << entries[true].join('\n').toStdString();
}

// A run ended after a message's commit and before its move or delete leaves the message at the
// source with its record written. The next run finds that record as the message writes it: the
// message counts as processed and leaves the source, and the report says why. A record of the
// same key with other values is still refused.
TEST_F(ProcessingEndToEndTest, AMessageWhoseRecordIsAlreadyWrittenLeavesTheSource)
{
    const QString pgTable = TestSupport::UniqueName(QStringLiteral("inflight"));
    const struct {
        const char *kind;
        QString dataSource;
        QString table;
    } runs[] = {{"IMAP", SQLiteSource(pDocuments.path()), QStringLiteral("orders")},
                {"POP3", Env("TILLERBY_TEST_PG_DSN"), pgTable}};
    const QString already =
        QStringLiteral("Action: Record already on the database with the same key and values; not added again.");
    const QString refused = QStringLiteral("NonFatalError:    Record NOT added to database because a record with the "
                                           "same key exists and duplicates are NOT allowed.");
    const QString queued = QStringLiteral("Action: Notification email created and saved for subsequent transmission.");
    for (const auto &r : runs) {
        SCOPED_TRACE(r.kind);
        const bool imap = QLatin1String(r.kind) == QLatin1String("IMAP");
        const QString user = UniqueUser(QStringLiteral("inflight-%1").arg(QString::fromLatin1(r.kind).toLower()));
        ASSERT_TRUE(Seed(user, Message("ann@example.com", "Order 1001", "25.00")));
        ASSERT_TRUE(Seed(user, Message("bob@example.com", "Order 1002", "7.50")));
        if (imap) {
            ASSERT_TRUE(CreateMailbox(user, QStringLiteral("Done")));
            ASSERT_TRUE(CreateMailbox(user, QStringLiteral("Failed")));
        }
        CreateTable(r.dataSource, r.table);
        WriteOrders([&](Definition &d) {
            SetServer(d, r.kind, "false", user);
            SetActions(d, imap);
        }, r.dataSource, r.table);
        RunProcessing(QStringLiteral("Orders"));
        const QList<QStringList> written{{"1001", "25.00", "web", "ANN@EXAMPLE.COM", "1001-web"},
                                         {"1002", "7.50", "web", "BOB@EXAMPLE.COM", "1002-web"}};
        ASSERT_EQ(Rows(r.dataSource, r.table), written);
        ASSERT_TRUE(Subjects(user, "INBOX").isEmpty());

        // Order 1001 as if its move or delete had not happened; another order under the number 1002.
        ASSERT_TRUE(Seed(user, Message("ann@example.com", "Order 1001", "25.00")));
        ASSERT_TRUE(Seed(user, Message("eve@example.com", "Order 1002", "99.99")));
        ASSERT_TRUE(QDir(pNotifications->TodaysQueuedFolder()).removeRecursively());
        QDir().mkpath(pNotifications->TodaysQueuedFolder());
        SetPreference("DisplayProcessingStatistics", "true");
        const QString outline = RunProcessing(QStringLiteral("Orders"));
        SetPreference("DisplayProcessingStatistics", "false");

        EXPECT_EQ(Rows(r.dataSource, r.table), written);
        const QStringList first = TransactionEntriesOf(outline, "Order.1001");
        const QStringList second = TransactionEntriesOf(outline, "Order.1002");
        ASSERT_EQ(first.size(), 3) << outline.toStdString();
        ASSERT_EQ(second.size(), imap ? 2 : 1) << outline.toStdString();
        EXPECT_EQ(first.mid(0, 2), (QStringList{already, queued}));
        EXPECT_EQ(second.at(0), refused);
        if (imap) {
            EXPECT_EQ(first.at(2), "Action: Moved email to mailbox Done");
            EXPECT_EQ(second.at(1), "Action: Moved email to mailbox Failed");
            EXPECT_EQ(Subjects(user, "Done"), (QStringList{"Order 1001", "Order 1001", "Order 1002"}));
            EXPECT_EQ(Subjects(user, "Failed"), QStringList{"Order 1002"});
        } else {
            EXPECT_TRUE(first.at(2).startsWith("Action: Deleted")) << first.at(2).toStdString();
        }
        // Only the refused order is left at the source.
        EXPECT_EQ(Subjects(user, "INBOX"), imap ? QStringList() : QStringList{"Order 1002"});
        EXPECT_TRUE(outline.contains("Statistic: Total number of email processed without error  =  1"))
            << outline.toStdString();
        EXPECT_TRUE(outline.contains("Statistic: Total number of email processed with errors  =  1"))
            << outline.toStdString();
        // The notification quotes the record that is there.
        const QStringList notifications = QueuedNotifications();
        ASSERT_EQ(notifications.size(), 1);
        EXPECT_TRUE(notifications.at(0).contains(gStringHandler->EncryptBase64(QStringLiteral("Order 1001 from ANN@EXAMPLE.COM"))))
            << notifications.at(0).toStdString();
    }
    DropTable(Env("TILLERBY_TEST_PG_DSN"), pgTable);
}

// A POP3 run deleting 30 orders of equal size, whose session ends with QUIT after 25 deletions:
// at the 10th deletion a second client takes Order 1003, which the run has not reached, and an
// Order 1031 of the same size arrives. Every order left is written once, with its own values,
// and deleted; the one taken is not written; the new one waits for the next run.
TEST_F(ProcessingEndToEndTest, POP3MailboxChangedBySecondClientMidRunWritesEachOrderFromItsOwnMessage)
{
    constexpr int kOrders = 30;
    const auto order = [](int n) {
        const QByteArray number = QByteArray::number(1000 + n);
        const QByteArray total = QStringLiteral("%1.00").arg(n, 2, 10, QLatin1Char('0')).toLatin1();
        return Message("ann@example.com", ("Order " + number).constData(), total.constData());
    };
    const QString user = UniqueUser(QStringLiteral("run-pop3-changed"));
    for (int n = 1; n <= kOrders; ++n)
        ASSERT_TRUE(Seed(user, order(n)));
    ASSERT_EQ(order(31).size(), order(3).size());
    QDir(pNotifications->TodaysQueuedFolder()).removeRecursively();
    QDir().mkpath(pNotifications->TodaysQueuedFolder());
    const QString dataSource = SQLiteSource(pDocuments.path());
    CreateTable(dataSource, QStringLiteral("orders"));

    LoopbackProxy proxy("127.0.0.1", quint16(Env("TILLERBY_TEST_POP3_PORT").toInt()));
    ASSERT_NE(proxy.Port(), 0);
    SetPreference("POP3Port", QString::number(proxy.Port()));
    QString secondClient;
    proxy.When(LoopbackProxy::Way::ToServer, "DELE ", 10, LoopbackProxy::Act::Pass, [&] {
        Doveadm({QStringLiteral("expunge"), QStringLiteral("-u"), user, QStringLiteral("mailbox"), QStringLiteral("INBOX"),
                 QStringLiteral("header"), QStringLiteral("Subject"), QStringLiteral("Order 1003")},
                QByteArray(), &secondClient);
        if (secondClient.isEmpty() && !Seed(user, order(31)))
            secondClient = QStringLiteral("Order 1031 was not saved");
    });
    WriteOrders([&](Definition &d) {
        SetServer(d, "POP3", "false", user);
        Set(d, "EmailDetails", "POP3ServerHost", QStringLiteral("127.0.0.1"));
        Set(d, "EmailDetails", "POP3ServerDelete", "true");
    }, dataSource, QStringLiteral("orders"));

    const QString outline = RunProcessing(QStringLiteral("Orders"), 120000);
    ASSERT_TRUE(proxy.Fired());
    EXPECT_TRUE(secondClient.isEmpty()) << secondClient.toStdString();
    QList<QStringList> expected;
    for (int n = 1; n <= kOrders; ++n) {
        if (n == 3)
            continue;
        const QString number = QString::number(1000 + n);
        expected.append({number, QStringLiteral("%1.00").arg(n, 2, 10, QLatin1Char('0')), "web", "ANN@EXAMPLE.COM",
                         number + "-web"});
    }
    EXPECT_EQ(Rows(dataSource, QStringLiteral("orders")), expected);
    EXPECT_EQ(Subjects(user, "INBOX"), QStringList{"Order 1031"});
    EXPECT_EQ(outline.count(QStringLiteral("Action: Deleted email from the POP3 server")), kOrders - 1) << outline.toStdString();
    EXPECT_FALSE(outline.contains(QStringLiteral("Error"))) << outline.toStdString();
    EXPECT_FALSE(outline.contains(QStringLiteral("Warning"))) << outline.toStdString();
}

// The flags of each message now in a mailbox, as Dovecot keeps them in the Maildir file names.
QStringList MaildirFlags(const QString &user, const char *mailbox)
{
    QStringList flags;
    for (const auto &file : MaildirFiles(user, QString::fromLatin1(mailbox)))
        flags << file.first.section(QStringLiteral(":2,"), 1);
    return flags;
}

// The link to the database cut in the middle of a run, just before the third record. When the
// server can be reached again the link is made again once, and every message is written once
// and leaves the source. When it cannot, the definition ends with one clear message, and the
// messages not yet processed stay at the source as they were.
TEST_F(ProcessingEndToEndTest, ADatabaseLinkLostMidRunIsMadeAgainOnceOrEndsTheDefinition)
{
    const QString dataSource = Env("TILLERBY_TEST_PG_DSN");
    const QString table = TestSupport::UniqueName(QStringLiteral("linklost"));
    constexpr int kOrders = 8;
    // A server gone for good is not tried for the whole of the program's patience.
    struct Patience {
        ~Patience() { DatabaseODBC::SetRelinkPatience(DatabaseODBC::kDefaultRelinkPatience); }
    } patience;
    for (const bool comesBack : {true, false}) {
        SCOPED_TRACE(comesBack ? "the link can be made again" : "the server is gone");
        DatabaseODBC::SetRelinkPatience(comesBack ? DatabaseODBC::kDefaultRelinkPatience : 500);
        LoopbackProxy proxy(Env("TILLERBY_TEST_PG_HOST").toUtf8(), quint16(Env("TILLERBY_TEST_PG_PORT").toInt()));
        ASSERT_NE(proxy.Port(), 0);
        const QString user = UniqueUser(comesBack ? QStringLiteral("linkback") : QStringLiteral("linkgone"));
        const QStringList orders = SeedOrders(user, 2001, kOrders);
        CreateTable(dataSource, table);
        WriteOrders([&](Definition &d) {
            SetServer(d, "IMAP", "false", user);
            Set(d, "EmailDetails", "IMAPServerInputMailbox", "INBOX");
            Set(d, "EmailDetails", "IMAPServerSuccessOutputMailbox", "Done");
            Set(d, "EmailDetails", "IMAPServerFailedOutputMailbox", "Failed");
        }, dataSource + QStringLiteral(";Servername=127.0.0.1;Port=%1").arg(proxy.Port()), table);

        int writes = 0;
        int linksBeforeCut = -1;
        pOnProgress = [&](const QString &text) {
            if (!text.endsWith(QLatin1String(" : Writing database ")) || ++writes != 3)
                return;
            linksBeforeCut = proxy.Links();
            if (comesBack)
                proxy.Cut();
            else
                proxy.Close();
        };
        const QString outline = RunProcessing(QStringLiteral("Orders"));
        pOnProgress = {};

        // Every order has its record or is still at the source, never both, never twice.
        QStringList recorded;
        for (const QStringList &row : Rows(dataSource, table))
            recorded << QStringLiteral("Order ") + row.value(0);
        const QStringList done = Subjects(user, "Done");
        const QStringList left = Subjects(user, "INBOX");
        EXPECT_EQ(recorded, done) << outline.toStdString();
        QStringList all = done + left;
        all.sort();
        EXPECT_EQ(all, orders);
        EXPECT_TRUE(Subjects(user, "Failed").isEmpty());

        const QStringList errors = outline.split(u'\n').filter(QStringLiteral("Error:"));
        if (comesBack) {
            EXPECT_EQ(done.size(), kOrders) << outline.toStdString();
            EXPECT_EQ(writes, kOrders);
            EXPECT_EQ(proxy.Links() - linksBeforeCut, 1) << "the link is made again once";
            EXPECT_TRUE(errors.isEmpty()) << outline.toStdString();
            EXPECT_EQ(outline.count(QStringLiteral("Action: Record added to database.")), kOrders);
        } else {
            EXPECT_EQ(done.size(), 2) << outline.toStdString();
            EXPECT_EQ(writes, 3) << "the definition ends at the lost link";
            ASSERT_EQ(errors.size(), 1) << outline.toStdString();
            EXPECT_TRUE(errors.at(0).trimmed().startsWith(QLatin1String(
                "NonFatalError:    Your attempted connection to ODBC datasource 'Shop' failed.")))
                << errors.at(0).toStdString();
            // Left as they were: no flag set, none moved or deleted.
            EXPECT_EQ(MaildirFlags(user, "INBOX"), QStringList(kOrders - 2, QString()));
        }
    }
    DropTable(dataSource, table);
}

// Another session takes the table and keeps it past the statement time-out, just before the
// third record: that record fails with the server's reason, the definition ends there, and that
// message and those after it stay in the inbox as they were, for the next run; none is failed.
TEST_F(ProcessingEndToEndTest, ATableLockedPastTheStatementTimeOutEndsTheDefinitionLeavingItsMessages)
{
    const QString dataSource = Env("TILLERBY_TEST_PG_DSN");
    const QString table = TestSupport::UniqueName(QStringLiteral("locked"));
    struct QueryTimeout {
        QueryTimeout() { ODBCDatabase::SetQueryTimeout(1); }
        ~QueryTimeout() { ODBCDatabase::SetQueryTimeout(ODBCDatabase::kDefaultQueryTimeout); }
    } timeout;
    constexpr int kOrders = 5;
    const QString user = UniqueUser(QStringLiteral("tablelocked"));
    const QStringList orders = SeedOrders(user, 3001, kOrders);
    CreateTable(dataSource, table);
    WriteOrders([&](Definition &d) {
        SetServer(d, "IMAP", "false", user);
        SetActions(d, true);
    }, dataSource, table);

    ODBCDatabase other;
    other.SetDataSource(dataSource);
    ASSERT_TRUE(other.Connect()) << other.ErrorMessage().toStdString();
    int writes = 0;
    pOnProgress = [&](const QString &text) {
        if (text.endsWith(QLatin1String(" : Writing database ")) && ++writes == 3)
            ODBCTestSupport::execOrFail(other, QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(table));
    };
    const QString outline = RunProcessing(QStringLiteral("Orders"));
    pOnProgress = {};
    other.Rollback();

    EXPECT_EQ(writes, 3) << "the definition ends at the locked table";
    // The newest first.
    EXPECT_EQ(Subjects(user, "Done"), orders.mid(kOrders - 2)) << outline.toStdString();
    EXPECT_EQ(Subjects(user, "INBOX"), orders.mid(0, kOrders - 2)) << outline.toStdString();
    EXPECT_TRUE(Subjects(user, "Failed").isEmpty()) << outline.toStdString();
    EXPECT_EQ(MaildirFlags(user, "INBOX"), QStringList(kOrders - 2, QString()));
    EXPECT_EQ(Rows(dataSource, table).size(), 2);
    const QStringList errors = outline.split(u'\n').filter(QStringLiteral("Error:"));
    ASSERT_EQ(errors.size(), 1) << outline.toStdString();
    EXPECT_TRUE(errors.at(0).contains(QLatin1String("A database SQL error"))) << errors.at(0).toStdString();
    EXPECT_TRUE(errors.at(0).contains(QLatin1String("canceling statement due to statement timeout")))
        << errors.at(0).toStdString();
    EXPECT_EQ(pParent->Finished, 1);
    DropTable(dataSource, table);
}

// What the SMTP sink stored of the messages whose text holds the tag: envelope and message.
QList<std::pair<QByteArray, QByteArray>> SinkMessages(const QString &sink, const QByteArray &tag)
{
    QList<std::pair<QByteArray, QByteArray>> found;
    for (QDirIterator it(sink, {QStringLiteral("*.eml")}, QDir::Files); it.hasNext();) {
        const QString path = it.next();
        const auto read = [](const QString &file) {
            QFile in(file);
            return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        };
        const QByteArray text = read(path);
        if (text.contains(tag))
            found.append({read(path.chopped(3) + QStringLiteral("envelope")), text});
    }
    return found;
}

// The modes other than add, each in a real run into SQLite and PostgreSQL: a table holding the
// orders 1001 and 1003 meets the messages of orders 1001 and 1002. What each mode left in the
// table, the report's lines for each message, and the notification's record fields.
TEST_F(ProcessingEndToEndTest, UpdateDeleteAddOrUpdateAndReadModesMeetAnExistingTable)
{
    const QString folder = WriteMailFiles({{"ann@example.com", "Order 1001", "25.00"}, {"bob@example.com", "Order 1002", "7.50"}});
    const QStringList kept{"1001", "10.00", "shop", "OLD", "1001-shop"};
    const QStringList other{"1003", "30.00", "shop", "ZOE", "1003-shop"};
    const QStringList written{"1001", "25.00", "web", "ANN@EXAMPLE.COM", "1001-web"};
    const QStringList added{"1002", "7.50", "web", "BOB@EXAMPLE.COM", "1002-web"};
    const QString notFound = QStringLiteral("NonFatalError:    No matching record found on database");
    const QString queued = QStringLiteral("Action: Notification email created and saved for subsequent transmission.");

    struct Case {
        const char *mode;
        QList<QStringList> rows;
        QStringList first;  // report lines of order 1001
        QStringList second; // and of order 1002
        const char *subject; // of the one notification, order 1001's, with the record's customer
    };
    const Case cases[] = {
        {"2", {written, other},
         {"Action: Matching record located and updated on the database.", queued},
         {notFound + ", record has NOT been updated."}, "Order 1001 from ANN@EXAMPLE.COM"},
        // The notification quotes the record as it was before the delete.
        {"3", {other},
         {"Action: Matching record located and deleted from the database", queued},
         {notFound + ", record has NOT been deleted."}, "Order 1001 from OLD"},
        {"4", {written, added, other},
         {"Action: Matching record located and updated on the database.", queued},
         {"Action: No matching record found on database, a new record has been added;", queued}, nullptr},
        {"5", {kept, other},
         {"Action: Matching record located and read from the database", queued},
         {notFound + "."}, "Order 1001 from OLD"},
    };
    const QString pgTable = TestSupport::UniqueName(QStringLiteral("modes"));
    const std::pair<QString, QString> databases[] = {{SQLiteSource(pDocuments.path()), QStringLiteral("orders")},
                                                     {Env("TILLERBY_TEST_PG_DSN"), pgTable},
                                                     {Env("TILLERBY_TEST_MARIADB_DSN"), pgTable}};
    for (const auto &[dataSource, table] : databases) {
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("mode %1 into %2").arg(QLatin1String(c.mode), dataSource).toStdString());
            CreateTable(dataSource, table);
            {
                ODBCDatabase db;
                db.SetDataSource(dataSource);
                ASSERT_TRUE(db.Connect()) << db.ErrorMessage().toStdString();
                for (const QStringList &row : {kept, other})
                    ODBCTestSupport::execOrFail(db, QStringLiteral("INSERT INTO %1 VALUES ('%2')").arg(table, row.join("', '")));
                db.Commit();
            }
            QDir(pNotifications->TodaysQueuedFolder()).removeRecursively();
            QDir().mkpath(pNotifications->TodaysQueuedFolder());
            WriteOrders([&](Definition &d) {
                SetMailFiles(d, folder);
                Set(d, "DatabaseDetails", "DatabaseMode", QString::fromLatin1(c.mode));
            }, dataSource, table);

            const QString outline = RunProcessing(QStringLiteral("Orders"));
            EXPECT_EQ(Rows(dataSource, table), c.rows);
            EXPECT_EQ(TransactionEntriesOf(outline, "Order.1001"), c.first) << outline.toStdString();
            EXPECT_EQ(TransactionEntriesOf(outline, "Order.1002"), c.second) << outline.toStdString();
            const QStringList notifications = QueuedNotifications();
            EXPECT_EQ(notifications.size(), c.subject ? 1 : 2);
            if (c.subject) {
                EXPECT_TRUE(notifications.value(0).contains(gStringHandler->EncryptBase64(QString::fromLatin1(c.subject))))
                    << notifications.value(0).toStdString();
            }
        }
    }
    for (const char *server : {"TILLERBY_TEST_PG_DSN", "TILLERBY_TEST_MARIADB_DSN"})
        DropTable(Env(server), pgTable);
}

// A run queues one notification per order, and its end sends the queue to a real SMTP server,
// which receives them with their recipients, subject, letter and attachment as queued. The server refuses the address
// of one order: that e-mail stays queued with its failure, and the server's refusal does not
// spoil the messages sent after it on the same connection.
TEST_F(ProcessingEndToEndTest, QueuedNotificationsReachTheSMTPServerAndARefusedOneStaysQueued)
{
    const QString sink = Env("TILLERBY_TEST_SMTP_SINK");
    ASSERT_FALSE(sink.isEmpty()) << "the SMTP sink is not running (tests/servers/start-smtp.sh)";
    SetPreference("SMTPHost", Env("TILLERBY_TEST_SMTP_HOST"));
    SetPreference("SMTPPort", Env("TILLERBY_TEST_SMTP_PORT"));

    // The newest file is sent first: its address, longer than the server takes, is refused.
    const QByteArray tooLong = QByteArray(600, 'a') + "@example.com";
    const QString folder = WriteMailFiles({{"ann@example.com", "Order 3001", "25.00"},
                                           {"bob@example.com", "Order 3002", "7.50"},
                                           {tooLong.constData(), "Order 3003", "1.00"}});
    const QString terms = pDocuments.filePath(QStringLiteral("terms.txt"));
    WriteBytes(terms, "Terms of sale\r\n");
    const QString dataSource = SQLiteSource(pDocuments.path());
    CreateTable(dataSource, QStringLiteral("orders"));
    const QString tag = TestSupport::UniqueName(QStringLiteral("run"));
    WriteOrders([&](Definition &d) {
        SetMailFiles(d, folder);
        Set(d, "NotificationEmailDetails", "NotificationToAddress", "{VR:Customer}");
        Set(d, "NotificationEmailDetails", "NotificationCcAddress", "clerk@example.com");
        Set(d, "NotificationEmailDetails", "NotificationSubject", "Order {VR:OrderNo} " + tag);
        Set(d, "NotificationEmailDetails", "NotificationMessageHTML",
            pStrings.EncryptBase64(QStringLiteral("Reference {VR:Ref}{AT:%1}").arg(terms)));
    }, dataSource, QStringLiteral("orders"));
    // The run as the processing window starts it: at its end the queue goes to the server.
    SetPreference("SendNotificationEmail", "true");
    SetPreference("ScheduleStartMode", "Immediately");
    Store().SaveDefinitionProcessingList(QStringLiteral("Orders"));
    QPointer<ProcessingControlWindow> window = ProcessingControlWindow::OpenFor(&Store());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !window || !window->isVisible(); }, 60000)) << "the run did not end";
    delete window.data();

    // The subject goes out encoded: the sink's files are found by that form.
    const auto ofOrder = [&](const char *order) {
        return SinkMessages(sink, gStringHandler->EncryptBase64(QStringLiteral("Order %1 ").arg(QLatin1String(order)) + tag).toLatin1());
    };
    const auto messages = ofOrder("3001") + ofOrder("3002");
    ASSERT_EQ(messages.size(), 2) << "the sink holds " << messages.size() << " messages of this run";
    const QByteArray attachment = QByteArray("Terms of sale\r\n").toBase64();
    for (int i = 0; i < 2; ++i) {
        const char *customer = i == 0 ? "ANN@EXAMPLE.COM" : "BOB@EXAMPLE.COM";
        const char *order = i == 0 ? "3001" : "3002";
        SCOPED_TRACE(order);
        EXPECT_EQ(messages[i].first, QByteArray("HELO example.com\nMAIL FROM:tillerby@example.com\nRCPT TO:") + customer
                                         + "\nRCPT TO:clerk@example.com\n");
        Email received(nullptr, 0, messages[i].second);
        EXPECT_EQ(received.ExtractField(QStringLiteral("Subject")), QStringLiteral("Order %1 ").arg(QLatin1String(order)) + tag);
        EXPECT_TRUE(received.GetPlainText().contains(QStringLiteral("Reference %1-web").arg(QLatin1String(order))))
            << received.GetPlainText().toStdString();
        EXPECT_TRUE(received.GetAttachmentDetails().contains(QStringLiteral("terms.txt")))
            << received.GetAttachmentDetails().toStdString();
        EXPECT_TRUE(messages[i].second.contains(attachment));
    }

    // What arrived is what was queued: the sent files hold the same headers, letter and attachment.
    const QDir sent(pNotifications->TodaysSentFolder());
    const QStringList sentFiles = sent.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(sentFiles.size(), 2);
    for (const QString &name : sentFiles) {
        const auto email = NotificationEmail::FromFile(sent.filePath(name));
        Email queuedForm(nullptr, 0, email->GetRawSource().toUtf8());
        const auto match = std::find_if(messages.begin(), messages.end(), [&](const auto &message) {
            return Email(nullptr, 0, message.second).ExtractField(QStringLiteral("Subject"))
                   == queuedForm.ExtractField(QStringLiteral("Subject"));
        });
        ASSERT_NE(match, messages.end()) << name.toStdString();
        Email received(nullptr, 0, match->second);
        for (const char *header : {"From", "To", "Cc", "Subject", "Content-Type"})
            EXPECT_EQ(received.ExtractField(QLatin1String(header)), queuedForm.ExtractField(QLatin1String(header))) << header;
        EXPECT_EQ(received.GetPlainText(), queuedForm.GetPlainText());
        EXPECT_EQ(received.GetAttachmentDetails(), queuedForm.GetAttachmentDetails());
        EXPECT_EQ(email->ExtractErrorsFromMime(), QString());
    }
    EXPECT_TRUE(ofOrder("3003").isEmpty());

    // The sent files left the queue for "Sent Items"; the refused one stays, marked.
    const QStringList queued = QueuedNotifications();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_TRUE(queued.first().startsWith(QLatin1String("X-Tillerby-EmailTransmissionError: ")));
    EXPECT_TRUE(queued.first().section(QLatin1Char('\r'), 0, 0).contains(
        QLatin1String(" -- Tillerby has failed to send the highlighted email via the SMTP server '127.0.0.1' because ")))
        << queued.first().toStdString();
    EXPECT_TRUE(queued.first().contains(QLatin1String(tooLong.toUpper())));
    EXPECT_EQ(QDir(pNotifications->TodaysSentFolder()).entryList(QDir::Files).size(), 2);
}

// What a user does: ticks the definition in Definition Control and presses Process; the run
// writes the records and shows its report in the Processing Reports window.
// What the orders of the mail files leave in the table: the first 1001 and 1002 (the second
// 1001 is a refused duplicate).
const QList<QStringList> kFileOrdersWritten = {{"1001", "25.00", "web", "ANN@EXAMPLE.COM", "1001-web"},
                                               {"1002", "7.50", "web", "BOB@EXAMPLE.COM", "1002-web"}};

// The definition as stored in the fixture, with the table's field names but not their types:
// the run takes the types from the table when it checks the definition, so each record holds the
// message's values and a repeated order number is refused, in SQLite and PostgreSQL alike.
TEST_F(ProcessingEndToEndTest, ADefinitionWithoutColumnTypesWritesTheMessagesValues)
{
    const QString folder = WriteMailFiles(QList<Seeded>(std::begin(kMessages), std::end(kMessages)));
    const QString table = TestSupport::UniqueName(QStringLiteral("untyped"));
    for (const QString &dataSource : {SQLiteSource(pDocuments.path()), Env("TILLERBY_TEST_PG_DSN")}) {
        SCOPED_TRACE(dataSource.toStdString());
        CreateTable(dataSource, table);
        WriteOrders([&](Definition &d) {
            SetMailFiles(d, folder);
            d.GetAttribute("DatabaseDetails").ToGroup()->Remove("DatabaseTableFieldTypes");
        }, dataSource, table);

        const QString outline = RunProcessing(QStringLiteral("Orders"));
        EXPECT_EQ(Rows(dataSource, table), kFileOrdersWritten) << outline.toStdString();
        EXPECT_TRUE(outline.contains("Record NOT added to database because a record with the same key exists"))
            << outline.toStdString();
        DropTable(dataSource, table);
    }
}

// A definition that names its data source but holds no connection for it (the fixture as
// stored) cannot be connected without asking: a run never waits on the data-source chooser;
// the definition fails with the reason, and the next one runs.
TEST_F(ProcessingEndToEndTest, ADataSourceThatNeedsAChoiceFailsItsDefinitionWithoutAsking)
{
    const QString folder = WriteMailFiles(QList<Seeded>(std::begin(kMessages), std::end(kMessages)));
    const QString dataSource = SQLiteSource(pDocuments.path());
    CreateTable(dataSource, QStringLiteral("orders"));
    WriteDefinition(QStringLiteral("Unchosen"), QStringLiteral("Orders.tyDs"), [&](Definition &d) {
        SetMailFiles(d, folder);
    });
    WriteOrders([&](Definition &d) { SetMailFiles(d, folder); }, dataSource, QStringLiteral("orders"));
    int dialogs = 0;
    DialogSeam::SetAnswerer([&dialogs](QDialog *) {
        ++dialogs;
        return int(QDialog::Rejected);
    });

    const QString outline = RunProcessing(QStringLiteral("Unchosen,Orders"));
    DialogSeam::ClearAnswerers();
    EXPECT_EQ(dialogs, 0);
    const QStringList lines = outline.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3) << outline.toStdString();
    EXPECT_EQ(lines.at(0), "Definition DefinitionName=Unchosen");
    EXPECT_EQ(lines.at(1), "  FatalError:    Validation testing failed ...");
    EXPECT_TRUE(lines.at(2).startsWith("  FatalError:       1. Your attempted connection to ODBC datasource 'Shop' failed."))
        << outline.toStdString();
    EXPECT_TRUE(lines.at(2).endsWith("(No ODBC data source has been chosen)")) << outline.toStdString();
    EXPECT_EQ(Rows(dataSource, QStringLiteral("orders")), kFileOrdersWritten) << outline.toStdString();
}

TEST_F(ProcessingEndToEndTest, ProcessedFromDefinitionControlTheReportIsShown)
{
    const QString folder = WriteMailFiles(QList<Seeded>(std::begin(kMessages), std::end(kMessages)));
    const QString dataSource = SQLiteSource(pDocuments.path());
    CreateTable(dataSource, QStringLiteral("orders"));
    WriteOrders([&](Definition &d) {
        SetMailFiles(d, folder);
    }, dataSource, QStringLiteral("orders"));
    SetPreference("DisplayProcessingReport", "true");
    StringHandler *savedStrings = gStringHandler;
    MainWindow::Register();
    ReportWindow::Register();

    QPointer<MainWindow> main = qobject_cast<MainWindow *>(Store().GetDefinitionControlWindow());
    ASSERT_TRUE(main);
    QTreeWidgetItem *row = main->Definitions_LB()->topLevelItem(0);
    ASSERT_TRUE(row);
    row->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Store().GetDefinitionProcessingList(), QStringLiteral("Orders"));
    main->Idle();
    ASSERT_TRUE(main->Process_PB()->isEnabled());
    QTest::mouseClick(main->Process_PB(), Qt::LeftButton);

    EXPECT_TRUE(TestSupport::WaitFor([] { return gReportFolder->HasReportWindow(); })) << "no report shown";
    // The run ends by closing its window itself, a moment after its last step.
    const auto processingWindowOpen = [] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (qobject_cast<ProcessingControlWindow *>(window) && window->isVisible())
                return true;
        return false;
    };
    EXPECT_TRUE(TestSupport::WaitFor([&] { return !gProcessingController && !processingWindowOpen(); }))
        << "the run did not end";
    EXPECT_EQ(Rows(dataSource, QStringLiteral("orders")),
              (QList<QStringList>{{"1001", "25.00", "web", "ANN@EXAMPLE.COM", "1001-web"},
                                  {"1002", "7.50", "web", "BOB@EXAMPLE.COM", "1002-web"}}));
    auto *reports = dynamic_cast<ReportWindow *>(gReportFolder->GetReportWindow());
    ASSERT_TRUE(reports);
    EXPECT_TRUE(reports->Report_EF()->Text().contains(QStringLiteral("Definition Name: \tOrders")));
    EXPECT_FALSE(reports->ReportName_ST()->text().isEmpty());

    delete reports;
    delete main.data();
    // What the windows handed over to be freed goes before the seams are given back.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ReportFolder::SetWindowFactory({});
    DefinitionsFolder::SetControlWindowFactory({});
    gStringHandler = savedStrings;
}

// A mail server that stops answering in the middle of a run: the definition ends with the
// time-out alone, since its disconnect sends nothing more on the stuck link and waits for
// nothing; the run ends without a fatal error, and the message whose action never reached the
// server is still in the mailbox.
TEST_F(ProcessingEndToEndTest, AMailServerThatStopsAnsweringEndsItsDefinitionWithTheTimeOut)
{
    const struct {
        const char *kind;
        const char *port;
        QByteArray action;
        QString timedOut;
    } cases[] = {
        {"IMAP", "TILLERBY_TEST_IMAP_PORT", "UID MOVE",
         "NonFatalError:    Your IMAP email server has failed to respond within the specified timeout period."},
        {"POP3", "TILLERBY_TEST_POP3_PORT", "DELE ",
         "NonFatalError:    Your POP email server has failed to respond within the specified timeout period."},
    };
    // Long enough that the connect and the selection never time out on a loaded machine; the
    // held action is the only wait that runs out.
    SetPreference("EmailServerTimeout", QStringLiteral("5"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        const bool imap = QLatin1String(c.kind) == QLatin1String("IMAP");
        LoopbackProxy proxy(Env("TILLERBY_TEST_DOVECOT_HOST").toUtf8(), quint16(Env(c.port).toInt()));
        ASSERT_NE(proxy.Port(), 0);
        SetPreference(imap ? "IMAPPort" : "POP3Port", QString::number(proxy.Port()));
        const QString user = SeedServer(c.kind, "false");
        const QString folder = pDocuments.path() + QStringLiteral("/silent-") + QLatin1String(c.kind);
        QDir().mkpath(folder);
        const QString dataSource = SQLiteSource(folder);
        CreateTable(dataSource, QStringLiteral("orders"));
        WriteOrders([&](Definition &d) {
            SetServer(d, c.kind, "false", user);
            SetActions(d, imap);
        }, dataSource, QStringLiteral("orders"));
        if (imap) {
            ASSERT_TRUE(CreateMailbox(user, QStringLiteral("Done")));
            ASSERT_TRUE(CreateMailbox(user, QStringLiteral("Failed")));
        }
        // The first action on a message stops at the proxy: to the session, the server falls silent.
        proxy.When(LoopbackProxy::Way::ToServer, c.action, 1, LoopbackProxy::Act::Hold);

        const QString outline = RunProcessing(QStringLiteral("Orders"));
        EXPECT_EQ(pParent->Finished, 1);
        EXPECT_TRUE(outline.contains(c.timedOut)) << outline.toStdString();
        for (const QString &line : outline.split(QLatin1Char('\n'))) {
            EXPECT_FALSE(line.trimmed().startsWith(QLatin1String("FatalError:"))) << outline.toStdString();
        }
        EXPECT_EQ(Subjects(user, "INBOX").size(), 4);
    }
}

// The records of the orders of Ann (1001) and Bob (1002).
const QList<QStringList> kAnnAndBob{{"1001", "25.00", "web", "ANN@EXAMPLE.COM", "1001-web"},
                                    {"1002", "7.50", "web", "BOB@EXAMPLE.COM", "1002-web"}};

// The entries that follow the report line holding the text, up to the end of its transaction.
QStringList EntriesFrom(const QString &outline, const QString &text)
{
    QStringList entries;
    for (const QString &line : outline.split(QLatin1Char('\n'))) {
        if (!entries.isEmpty() && !line.startsWith(QLatin1String("    ")))
            break;
        if (!entries.isEmpty() || line.contains(text))
            entries << line.trimmed();
    }
    return entries;
}

// A message with no text at all (IMAP "BODY[] {0}", POP3 an empty RETR) between two orders: it
// fails alone, with a line in the report and the failure action, and the order after it is
// still read, in this run and not only in the next.
TEST_F(ProcessingEndToEndTest, AnEmptyMessageFailsAloneAndTheRunGoesOn)
{
    for (const char *kind : {"IMAP", "POP3"}) {
        SCOPED_TRACE(kind);
        const bool imap = QLatin1String(kind) == QLatin1String("IMAP");
        const QString user = UniqueUser(QStringLiteral("empty-%1").arg(QString::fromLatin1(kind).toLower()));
        ASSERT_TRUE(Seed(user, Message("ann@example.com", "Order 1001", "25.00")));
        ASSERT_TRUE(Seed(user, QByteArray()));
        ASSERT_TRUE(Seed(user, Message("bob@example.com", "Order 1002", "7.50")));
        ASSERT_TRUE(CreateMailbox(user, QStringLiteral("Done")));
        ASSERT_TRUE(CreateMailbox(user, QStringLiteral("Failed")));
        const QString folder = pDocuments.filePath(QString::fromLatin1(kind));
        QDir().mkpath(folder);
        const QString dataSource = SQLiteSource(folder);
        CreateTable(dataSource, QStringLiteral("orders"));
        WriteOrders([&](Definition &d) {
            SetServer(d, kind, "false", user);
            Set(d, "EmailDetails", "IMAPServerInputMailbox", "INBOX");
            Set(d, "EmailDetails", "IMAPServerSuccessOutputMailbox", "Done");
            Set(d, "EmailDetails", "IMAPServerFailedOutputMailbox", "Failed");
            Set(d, "EmailDetails", "POP3ServerDelete", "true");
        }, dataSource, QStringLiteral("orders"));

        const QString outline = RunProcessing(QStringLiteral("Orders"));
        EXPECT_EQ(Rows(dataSource, QStringLiteral("orders")), kAnnAndBob) << outline.toStdString();
        const QString said = QStringLiteral("NonFatalError:    The %1 Email Server '%2' handed out message 2 without any text, "
                                            "so nothing can be read from it.")
                                 .arg(QString::fromLatin1(kind), Env("TILLERBY_TEST_DOVECOT_HOST"));
        QStringList expected{said};
        if (imap)
            expected.append(QStringLiteral("Action: Moved email to mailbox Failed"));
        EXPECT_EQ(EntriesFrom(outline, said), expected)
            << outline.toStdString();
        if (imap) {
            EXPECT_TRUE(MaildirMessages(user).isEmpty());
            EXPECT_EQ(Subjects(user, "Done"), (QStringList{"Order 1001", "Order 1002"}));
            EXPECT_EQ(MaildirMessages(user, QStringLiteral("Failed")), QList<QByteArray>{QByteArray()});
        } else {
            // POP3 has no failure action: the empty message stays, the orders are deleted.
            EXPECT_EQ(MaildirMessages(user), QList<QByteArray>{QByteArray()});
        }
    }
}

// A POP3 server applies a session's deletions only at its QUIT: the report says a message was
// deleted only once QUIT is answered, and otherwise that the deletion was not confirmed, whether
// the QUIT never reached the server or its answer never came back. Deletions sent one at a time
// (a notification is made) and in a held pipeline (none is) alike.
TEST_F(ProcessingEndToEndTest, POP3DeletionsAreReportedOnlyOnceTheServerAnswersQuit)
{
    const struct {
        const char *name;
        LoopbackProxy::Way way; // where the cut happens, when it does
        QByteArray text;
        bool confirmed;
        int leftOnServer;
    } cases[] = {
        {"answered", LoopbackProxy::Way::ToServer, {}, true, 2},
        {"QUIT lost", LoopbackProxy::Way::ToServer, "QUIT", false, 4},
        {"answer lost", LoopbackProxy::Way::ToClient, "+OK Logging out", false, 2},
    };
    int round = 0;
    for (const bool notify : {true, false}) {
        for (const auto &c : cases) {
            const std::string label = std::string(c.name) + (notify ? ", one at a time" : ", held");
            SCOPED_TRACE(label);
            LoopbackProxy proxy(Env("TILLERBY_TEST_DOVECOT_HOST").toUtf8(), quint16(Env("TILLERBY_TEST_POP3_PORT").toInt()));
            ASSERT_NE(proxy.Port(), 0);
            SetPreference("POP3Port", QString::number(proxy.Port()));
            const QByteArray tag = "quit" + QByteArray::number(++round);
            const QString user = SeedServer("POP3", tag.constData());
            const QString folder = pDocuments.filePath(QString::fromLatin1(tag));
            QDir().mkpath(folder);
            const QString dataSource = SQLiteSource(folder);
            CreateTable(dataSource, QStringLiteral("orders"));
            WriteOrders([&](Definition &d) {
                SetServer(d, "POP3", "false", user);
                SetActions(d, false);
                Set(d, "NotificationEmailDetails", "NotificationSendEmail", notify ? "True" : "False");
            }, dataSource, QStringLiteral("orders"));
            if (!c.text.isEmpty())
                proxy.When(c.way, c.text, 1, LoopbackProxy::Act::Cut);

            const QString outline = RunProcessing(QStringLiteral("Orders"));
            EXPECT_EQ(pParent->Finished, 1);
            EXPECT_EQ(Rows(dataSource, QStringLiteral("orders")).size(), 2) << outline.toStdString();
            EXPECT_EQ(MaildirMessages(user).size(), c.leftOnServer);
            const QStringList entries = TransactionEntriesOf(outline, "Order.1002");
            EXPECT_EQ(entries.contains(QStringLiteral("Action: Deleted email from the POP3 server")), c.confirmed)
                << outline.toStdString();
            const bool unconfirmed = std::any_of(entries.cbegin(), entries.cend(), [](const QString &entry) {
                return entry.startsWith(QLatin1String("NonFatalError:")) && entry.contains(QLatin1String("did not confirm"));
            });
            EXPECT_EQ(unconfirmed, !c.confirmed) << outline.toStdString();
            EXPECT_EQ(outline.count(QStringLiteral("Deleted email from the POP3 server")), c.confirmed ? 2 : 0)
                << outline.toStdString();
            EXPECT_EQ(outline.count(QStringLiteral("did not confirm the end of the session")), c.confirmed ? 0 : 2)
                << outline.toStdString();
        }
    }
}

// A POP3 server that does not dot-stuff: Order 1003 holds a line of a single ".", which ends the
// reply to its RETR early, and the rest of it comes where the next reply is due, in the same
// read or after a pause. The run ends the definition there with the error once, and no record
// is written from the order cut short: Order 1004, read before, keeps its record and stays on
// the server (its deletion sent one at a time takes no effect without QUIT; a held one is never
// sent), and no order after it is written. The next run, from the test Dovecot, finds Order
// 1004's record and writes every other order once. One fetch at a time and pipelined.
TEST_F(ProcessingEndToEndTest, APOP3ServerOutOfStepLeavesEveryOrderForTheNextRunToWriteOnce)
{
    const auto order = [](int n) {
        QByteArray text = Message("ann@example.com", ("Order " + QByteArray::number(1000 + n)).constData(),
                                  (QByteArray::number(n) + ".00").constData());
        if (n == 3)
            text.replace("Thank you.", ".\r\nThank you.");
        return text;
    };
    const auto header = [&order](int n) { return order(n).left(order(n).indexOf("\r\n\r\n") + 4); };
    const auto top = [&header](int n) { return "S: +OK\n" + ScriptedServer::POP3Data(header(n)); };
    const auto retr = [&order](int n) { return "S: +OK\n" + ScriptedServer::POP3Data(order(n)); };
    // The reply to RETR 3 up to the line ".", and the rest of it.
    const QByteArray unstuffed = "+OK\r\n" + order(3) + ".\r\n";
    const qsizetype cut = unstuffed.indexOf("\r\n.\r\n") + 5;
    const QByteArray two = "+OK\r\n" + order(2) + ".\r\n";
    const QString written = QStringLiteral("Action: Record added to database.");
    const QByteArray oneAtATime =
        "C: TOP 4 0\n" + top(4) + "C: RETR 4\n" + retr(4) + "C: DELE 4\nS: +OK\nC: TOP 3 0\n" + top(3) + "C: RETR 3\n";
    const QByteArray pipelined = "C: TOP 4 0\nC: TOP 3 0\nC: TOP 2 0\nC: TOP 1 0\n" + top(4) + top(3) + top(2) + top(1)
        + "C: RETR 4\n" + retr(4) + "C: RETR 3\nC: RETR 2\n";
    const QStringList notified{written, "Action: Notification email created and saved for subsequent transmission.",
                               "NonFatalError:    The POP server '127.0.0.1' did not confirm the end of the session in "
                               "which this email was deleted (the session was closed without QUIT), so the email may "
                               "still be on the server, and a later run may read it again."};
    struct Step {
        char kind;
        QByteArray text;
    };
    const struct {
        const char *name;
        bool pipelining;
        bool notify; // a notification makes the deletions go one at a time; without, they are held
        QByteArray dialogue; // from LIST on, up to the RETR of Order 1003
        QList<Step> then;
        QStringList sent;    // the client's lines after LIST, but a LIST 3 (whether the rest came
                             // before it was asked depends on the machine's pace)
        QStringList order1004; // its entries in the report
    } cases[] = {
        {"one at a time", false, true, oneAtATime, {{'P', unstuffed}}, {"TOP 4 0", "RETR 4", "DELE 4", "TOP 3 0", "RETR 3"},
         notified},
        {"pipelined", true, false, pipelined, {{'P', unstuffed + two}},
         {"TOP 4 0", "TOP 3 0", "TOP 2 0", "TOP 1 0", "RETR 4", "RETR 3", "RETR 2"}, {written}},
        {"one at a time, the rest after a pause", false, true, oneAtATime,
         {{'P', unstuffed.left(cut)}, {'W', "50"}, {'P', unstuffed.mid(cut)}},
         {"TOP 4 0", "RETR 4", "DELE 4", "TOP 3 0", "RETR 3"}, notified},
        {"pipelined, the rest after a pause", true, false, pipelined,
         {{'P', unstuffed.left(cut)}, {'W', "50"}, {'P', unstuffed.mid(cut) + two}},
         {"TOP 4 0", "TOP 3 0", "TOP 2 0", "TOP 1 0", "RETR 4", "RETR 3", "RETR 2"}, {written}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString user = UniqueUser(QStringLiteral("step-%1").arg(c.pipelining ? "pipe" : "one"));
        QByteArray list = "C: LIST\nS: +OK\n";
        for (int n = 1; n <= 4; ++n)
            list += "S: " + QByteArray::number(n) + ' ' + QByteArray::number(order(n).size()) + "\n";
        ScriptedServer server("S: +OK ready\nC: USER " + user.toUtf8() + "\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\n"
                              + (c.pipelining ? "S: +OK\nS: PIPELINING\nS: .\n" : "S: -ERR\n") + list + "S: .\n"
                              + c.dialogue);
        for (const Step &step : c.then)
            server.Append(step.kind, step.text);
        const QString folder = pDocuments.filePath(user);
        QDir().mkpath(folder);
        const QString dataSource = SQLiteSource(folder);
        CreateTable(dataSource, QStringLiteral("orders"));
        QDir(pNotifications->TodaysQueuedFolder()).removeRecursively();
        QDir().mkpath(pNotifications->TodaysQueuedFolder());
        const auto source = [&](Definition &d) {
            SetServer(d, "POP3", "false", user);
            SetActions(d, false);
            Set(d, "NotificationEmailDetails", "NotificationSendEmail", c.notify ? "True" : "False");
        };
        SetPreference("POP3Port", QString::number(server.Port()));
        WriteOrders([&](Definition &d) {
            source(d);
            Set(d, "EmailDetails", "POP3ServerHost", QStringLiteral("127.0.0.1"));
        }, dataSource, QStringLiteral("orders"));

        QString outline = RunProcessing(QStringLiteral("Orders"));
        EXPECT_EQ(pParent->Finished, 1);
        const QStringList order1004{"1004", "4.00", "web", "ANN@EXAMPLE.COM", "1004-web"};
        EXPECT_EQ(Rows(dataSource, QStringLiteral("orders")), QList<QStringList>{order1004});
        EXPECT_EQ(TransactionEntriesOf(outline, "Order.1004"), c.order1004) << outline.toStdString();
        EXPECT_EQ(outline.count(QStringLiteral("POP server '127.0.0.1' sent \"Thank you.\" where an answer to a command "
                                               "was due: its answers are out of step with the commands")),
                  1)
            << outline.toStdString();
        EXPECT_EQ(outline.count(QStringLiteral("Error")), c.notify ? 2 : 1) << outline.toStdString();
        ASSERT_TRUE(TestSupport::WaitFor([&] { return server.LinkClosed(); }));
        QStringList sent = server.ClientLines.mid(4);
        sent.removeAll(QStringLiteral("LIST 3"));
        EXPECT_EQ(sent, c.sent);

        // The same mailbox on a server that dot-stuffs.
        for (int n = 1; n <= 4; ++n)
            ASSERT_TRUE(Seed(user, order(n)));
        SetPreference("POP3Port", Env("TILLERBY_TEST_POP3_PORT"));
        WriteOrders(source, dataSource, QStringLiteral("orders"));
        outline = RunProcessing(QStringLiteral("Orders"));
        QList<QStringList> rows;
        for (int n = 1; n <= 4; ++n) {
            const QString number = QString::number(1000 + n);
            rows.append({number, QStringLiteral("%1.00").arg(n), "web", "ANN@EXAMPLE.COM", number + "-web"});
        }
        EXPECT_EQ(Rows(dataSource, QStringLiteral("orders")), rows);
        EXPECT_EQ(TransactionEntriesOf(outline, "Order.1004").value(0),
                  "Action: Record already on the database with the same key and values; not added again.")
            << outline.toStdString();
        EXPECT_FALSE(outline.contains(QStringLiteral("Error"))) << outline.toStdString();
        EXPECT_TRUE(MaildirMessages(user).isEmpty());
    }
}

// Only INBOX is a mailbox name of any case (RFC 3501 5.1): "processed" is not the server's
// "Processed", so the definition fails its check before any record is written, while "inbox"
// still names the inbox.
TEST_F(ProcessingEndToEndTest, AMailboxNameDifferingOnlyInCaseIsAnotherMailbox)
{
    const struct {
        const char *success;
        bool passes;
    } cases[] = {{"processed", false}, {"Processed", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.success);
        const QString user = UniqueUser(QStringLiteral("case-%1").arg(c.passes ? "exact" : "other"));
        ASSERT_TRUE(Seed(user, Message("ann@example.com", "Order 1001", "25.00")));
        ASSERT_TRUE(CreateMailbox(user, QStringLiteral("Processed")));
        const QString folder = pDocuments.filePath(QString::fromLatin1(c.success));
        QDir().mkpath(folder);
        const QString dataSource = SQLiteSource(folder);
        CreateTable(dataSource, QStringLiteral("orders"));
        WriteOrders([&](Definition &d) {
            SetServer(d, "IMAP", "false", user);
            Set(d, "EmailDetails", "IMAPServerInputMailbox", "inbox");
            Set(d, "EmailDetails", "IMAPServerSuccessOutputMailbox", c.success);
            Set(d, "EmailDetails", "IMAPServerFailedOutputMailbox", "None");
        }, dataSource, QStringLiteral("orders"));

        const QString outline = RunProcessing(QStringLiteral("Orders"));
        EXPECT_FALSE(outline.contains(QStringLiteral("input mailbox"))) << outline.toStdString();
        if (c.passes) {
            EXPECT_EQ(Rows(dataSource, QStringLiteral("orders")).size(), 1) << outline.toStdString();
            EXPECT_EQ(Subjects(user, "Processed"), QStringList{"Order 1001"});
            EXPECT_TRUE(Subjects(user, "INBOX").isEmpty());
        } else {
            EXPECT_TRUE(outline.contains(QStringLiteral("The specified 'Successfull' mailbox (processed) associated with "
                                                        "the selected IMAP server does not exist")))
                << outline.toStdString();
            EXPECT_TRUE(Rows(dataSource, QStringLiteral("orders")).isEmpty()) << outline.toStdString();
            EXPECT_EQ(Subjects(user, "INBOX"), QStringList{"Order 1001"});
        }
    }
}

// The success mailbox is deleted by another client after the definition's check, just before
// the first move: each refused move fails only its message, which stays in the inbox with its
// record written, and the run goes on. Once the mailbox is back, the next run finds each record
// already there and moves the message, without a second record.
TEST_F(ProcessingEndToEndTest, AMoveRefusedByTheServerFailsOnlyItsMessage)
{
    const QString user = UniqueUser(QStringLiteral("refused"));
    ASSERT_TRUE(Seed(user, Message("ann@example.com", "Order 1001", "25.00")));
    ASSERT_TRUE(Seed(user, Message("bob@example.com", "Order 1002", "7.50")));
    ASSERT_TRUE(CreateMailbox(user, QStringLiteral("Done")));
    const QString dataSource = SQLiteSource(pDocuments.path());
    CreateTable(dataSource, QStringLiteral("orders"));
    WriteOrders([&](Definition &d) {
        SetServer(d, "IMAP", "false", user);
        Set(d, "EmailDetails", "IMAPServerInputMailbox", "INBOX");
        Set(d, "EmailDetails", "IMAPServerSuccessOutputMailbox", "Done");
        Set(d, "EmailDetails", "IMAPServerFailedOutputMailbox", "None");
    }, dataSource, QStringLiteral("orders"));
    QString deleteError = QStringLiteral("never deleted");
    pOnProgress = [&](const QString &text) {
        if (!text.startsWith(QLatin1String("moving message ")) || !deleteError.startsWith(QLatin1String("never")))
            return;
        deleteError.clear();
        Doveadm({QStringLiteral("mailbox"), QStringLiteral("delete"), QStringLiteral("-u"), user, QStringLiteral("Done")},
                QByteArray(), &deleteError);
    };

    SetPreference("DisplayProcessingStatistics", "true");
    const QString outline = RunProcessing(QStringLiteral("Orders"));
    pOnProgress = {};
    ASSERT_TRUE(deleteError.isEmpty()) << deleteError.toStdString();
    EXPECT_EQ(Rows(dataSource, QStringLiteral("orders")), kAnnAndBob) << outline.toStdString();
    EXPECT_EQ(Subjects(user, "INBOX"), (QStringList{"Order 1001", "Order 1002"}));
    for (const char *order : {"Order.1001", "Order.1002"}) {
        const QStringList entries = TransactionEntriesOf(outline, order);
        ASSERT_EQ(entries.size(), 3) << order << "\n" << outline.toStdString();
        EXPECT_EQ(entries.at(0), "Action: Record added to database.");
        EXPECT_TRUE(entries.at(2).startsWith("NonFatalError:    The email server refused to move the email to mailbox "
                                             "'Done', so it stays in mailbox 'INBOX' ("))
            << entries.at(2).toStdString();
        EXPECT_TRUE(entries.at(2).contains("TRYCREATE")) << entries.at(2).toStdString();
    }
    EXPECT_TRUE(outline.contains("Statistic: Total number of email processed with errors  =  2")) << outline.toStdString();

    ASSERT_TRUE(CreateMailbox(user, QStringLiteral("Done")));
    const QString again = RunProcessing(QStringLiteral("Orders"));
    SetPreference("DisplayProcessingStatistics", "false");
    EXPECT_EQ(Rows(dataSource, QStringLiteral("orders")), kAnnAndBob) << again.toStdString();
    EXPECT_TRUE(Subjects(user, "INBOX").isEmpty());
    EXPECT_EQ(Subjects(user, "Done"), (QStringList{"Order 1001", "Order 1002"}));
    for (const char *order : {"Order.1001", "Order.1002"}) {
        const QStringList entries = TransactionEntriesOf(again, order);
        ASSERT_EQ(entries.size(), 3) << order << "\n" << again.toStdString();
        EXPECT_EQ(entries.at(0), "Action: Record already on the database with the same key and values; not added again.");
        EXPECT_EQ(entries.at(2), "Action: Moved email to mailbox Done");
    }
    EXPECT_TRUE(again.contains("Statistic: Total number of email processed with errors  =  0")) << again.toStdString();
}

// The UIDs of each UID MOVE the client sent, in order.
QList<QList<qint64>> MoveSets(const QByteArray &sent)
{
    QList<QList<qint64>> sets;
    for (qsizetype at = sent.indexOf(" UID MOVE "); at >= 0; at = sent.indexOf(" UID MOVE ", at + 1)) {
        const qsizetype from = at + 10;
        QList<qint64> uids;
        for (const QByteArray &uid : sent.mid(from, sent.indexOf(' ', from) - from).split(','))
            uids.append(uid.toLongLong());
        sets.append(uids);
    }
    return sets;
}

// The order number of each UID, from the messages the server sent.
QHash<qint64, int> OrdersByUid(const QByteArray &received)
{
    QHash<qint64, int> orders;
    static const QRegularExpression answer(QStringLiteral(R"(UID (\d+) BODY\[(?:HEADER)?\] \{\d+\}\r\n[^)]*?Subject: Order (\d+))"));
    for (auto it = answer.globalMatch(QString::fromLatin1(received)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        orders.insert(match.captured(1).toLongLong(), match.captured(2).toInt());
    }
    return orders;
}

// Moves of messages whose records are committed go in sets: with more orders than a window reads
// ahead, the first window's moves leave as one UID MOVE once its last record is committed. While
// the commit of the next record is held at the database's proxy, no set sent names a message
// whose record is not committed; each message is moved once, and the report says so per message.
TEST_F(ProcessingEndToEndTest, CommittedMessagesMoveInSetsAndNoOtherIsInOne)
{
    constexpr int kOrders = 40; // more than one window of 32
    constexpr int kHeldCommit = 33; // the first record of the second window
    const QString dataSource = Env("TILLERBY_TEST_PG_DSN");
    const QString table = TestSupport::UniqueName(QStringLiteral("sets"));
    LoopbackProxy database(Env("TILLERBY_TEST_PG_HOST").toUtf8(), quint16(Env("TILLERBY_TEST_PG_PORT").toInt()));
    LoopbackProxy mail(Env("TILLERBY_TEST_DOVECOT_HOST").toUtf8(), quint16(Env("TILLERBY_TEST_IMAP_PORT").toInt()));
    ASSERT_NE(database.Port(), 0);
    ASSERT_NE(mail.Port(), 0);
    SetPreference("IMAPPort", QString::number(mail.Port()));
    const QString user = UniqueUser(QStringLiteral("sets"));
    for (int i = 1; i <= kOrders; ++i)
        ASSERT_TRUE(Seed(user, Message("ann@example.com", QByteArray("Order " + QByteArray::number(3000 + i)).constData(), "1.00")));
    ASSERT_TRUE(CreateMailbox(user, QStringLiteral("Done")));
    ASSERT_TRUE(CreateMailbox(user, QStringLiteral("Failed")));
    CreateTable(dataSource, table);
    WriteOrders([&](Definition &d) {
        SetServer(d, "IMAP", "false", user);
        Set(d, "EmailDetails", "IMAPServerHost", QStringLiteral("127.0.0.1"));
        SetActions(d, true);
        // A notification would be made again for a message found done by its record.
        Set(d, "NotificationEmailDetails", "NotificationSendEmail", "False");
    }, dataSource + QStringLiteral(";Servername=127.0.0.1;Port=%1").arg(database.Port()), table);

    mail.Record();
    QByteArray sentWhileHeld;
    database.When(LoopbackProxy::Way::ToClient, QByteArray("COMMIT\0", 7), kHeldCommit, LoopbackProxy::Act::Hold, [&] {
        sentWhileHeld = mail.Recorded(LoopbackProxy::Way::ToServer);
        database.SetMode(LoopbackProxy::Way::ToClient, LoopbackProxy::Mode::Relay);
    });
    database.After(LoopbackProxy::Way::ToClient, QByteArray("INSERT 0 1\0", 11));
    const QString outline = RunProcessing(QStringLiteral("Orders"), 180000);
    ASSERT_TRUE(database.Fired()) << outline.toStdString();

    const QHash<qint64, int> orderOf = OrdersByUid(mail.Recorded(LoopbackProxy::Way::ToClient));
    ASSERT_EQ(orderOf.size(), kOrders);
    // Processed newest first: the records committed while the 33rd commit was held.
    QList<int> committed;
    for (int i = kOrders; i > kOrders - kHeldCommit + 1; --i)
        committed.append(3000 + i);
    const QList<QList<qint64>> early = MoveSets(sentWhileHeld);
    ASSERT_EQ(early.size(), 1) << sentWhileHeld.toStdString();
    EXPECT_EQ(early.at(0).size(), kHeldCommit - 1);
    for (const qint64 uid : early.at(0))
        EXPECT_TRUE(committed.contains(orderOf.value(uid))) << "UID " << uid << " of order " << orderOf.value(uid);

    QList<qint64> moved;
    for (const QList<qint64> &set : MoveSets(mail.Recorded(LoopbackProxy::Way::ToServer)))
        moved += set;
    std::sort(moved.begin(), moved.end());
    QList<qint64> all = orderOf.keys();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(moved, all) << "each message moved once";
    EXPECT_EQ(MoveSets(mail.Recorded(LoopbackProxy::Way::ToServer)).size(), 2);
    EXPECT_EQ(Subjects(user, "Done").size(), kOrders);
    EXPECT_TRUE(Subjects(user, "INBOX").isEmpty());
    EXPECT_EQ(Rows(dataSource, table).size(), kOrders);
    for (const char *order : {"Order.3040", "Order.3009", "Order.3008", "Order.3001"}) {
        EXPECT_EQ(TransactionEntriesOf(outline, order),
                  (QStringList{"Action: Record added to database.", "Action: Moved email to mailbox Done"}))
            << order << "\n" << outline.toStdString();
    }
    DropTable(dataSource, table);
}

} // namespace
