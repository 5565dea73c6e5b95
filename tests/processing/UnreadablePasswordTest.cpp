#include "ProcessingRunSupport.h"
#include "LoopbackProxy.h"

#include "database/DatabaseController.h"
#include "platform/ODBCConnectionText.h"
#include "platform/ODBCDatabase.h"
#include "platform/ODBCTestSupport.h"
#include "platform/SecretStore.h"
#include "services/StringHandler.h"
#include "sources/server/DovecotPeer.h"
#include "sources/server/EmailServerController.h"
#include "sources/server/ScriptedServer.h"

#include <QDir>
#include <QTemporaryDir>

// Definitions whose passwords live in the secret store, run while the store cannot give them:
// nothing logs in with an empty password in their place, and the report says why each failed.
// Those that have no password log in without one. The store's state is set up in a child of
// this program, each on a session bus of its own.
namespace {

const char kChild[] = "UnreadablePasswordChild.DISABLED_RunsSendNoLoginAndReportTheSecretStore";
const QString kStoreMessage = QStringLiteral("could not be read from the secret store");

// The report's lines of each definition, by its name.
QMap<QString, QStringList> ByDefinition(const QString &outline)
{
    QMap<QString, QStringList> entries;
    QString current;
    for (const QString &line : outline.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Definition ")))
            current = line.section(QLatin1String("Name="), 1).section(QLatin1Char(' '), 0, 0);
        else if (!current.isEmpty())
            entries[current] << line.trimmed();
    }
    return entries;
}

class UnreadablePasswordChild : public ProcessingRunTestBase {
protected:
    void SetUp() override
    {
        ProcessingRunTestBase::SetUp();
        pSavedStrings = gStringHandler;
        gStringHandler = &pStrings;
        // The real secret store, on the bus the parent gave.
        EmailParams::SetSecretAccess({});
        DatabaseParams::SetSecretAccess({});
        EmailServerController::RegisterSources();
        DatabaseController::RegisterBackEnds();
    }
    void TearDown() override
    {
        gStringHandler = pSavedStrings;
        ProcessingRunTestBase::TearDown();
    }

    // The connection text of a SQLite file with the table the definitions write to; empty when it
    // could not be made.
    QString OrdersDatabase()
    {
        const QString sqlite = ODBCTestSupport::sqliteConnection(pDocuments.filePath(QStringLiteral("orders.db")));
        ODBCDatabase db;
        db.SetDataSource(sqlite);
        EXPECT_TRUE(db.Connect()) << db.ErrorMessage().toStdString();
        if (!db.IsConnected())
            return QString();
        ODBCTestSupport::execOrFail(db, QStringLiteral("CREATE TABLE orders (id VARCHAR(20), total VARCHAR(20), source VARCHAR(20))"));
        db.Commit();
        return sqlite;
    }

    StringHandler pStrings;
    StringHandler *pSavedStrings = nullptr;
};

}

// Three definitions that log in with a password kept in the secret store: an IMAP and a POP3
// mail server, and a PostgreSQL database (the password part of its connection text). Each was
// saved where a secret service took the password, so its file records that it went there. Two
// more were saved with no password at all, with a database text an older file left its empty
// password entry in: they log in without one and write their records.
TEST_F(UnreadablePasswordChild, DISABLED_RunsSendNoLoginAndReportTheSecretStore)
{
    // The only logins: those of the accounts saved without a password (IMAP asks for the
    // mailbox list first).
    ScriptedServer imap("S: * OK ready\n"
                        "C: A0001 LOGIN \"open\" \"\"\nS: A0001 OK Logged in\n"
                        "C: A0002 LIST \"\" \"*\"\nS: * LIST () \"/\" INBOX\nS: A0002 OK done\n"
                        "C: A0003 LOGOUT\nS: * BYE\nS: A0003 OK bye\nX:\n"
                        "S: * OK ready\n"
                        "C: B0001 LOGIN \"open\" \"\"\nS: B0001 OK Logged in\n"
                        "C: B0002 LIST \"\" \"*\"\nS: * LIST () \"/\" INBOX\nS: B0002 OK done\n"
                        "C: B0003 SELECT \"INBOX\"\nS: * 0 EXISTS\nS: B0003 OK [READ-WRITE] done\n"
                        "C: B0004 LOGOUT\nS: * BYE\nS: B0004 OK bye\nX:\n");
    ScriptedServer pop3("S: +OK ready\nC: USER open\nS: +OK\nC: PASS \nS: +OK Logged in.\nC: CAPA\nS: -ERR no\n"
                        "C: LIST\nS: +OK 0 messages:\nS: .\nC: QUIT\nS: +OK Bye\nX:\n");
    LoopbackProxy database(qEnvironmentVariable("TILLERBY_TEST_PG_HOST").toUtf8(),
                           quint16(qEnvironmentVariableIntValue("TILLERBY_TEST_PG_PORT")));
    ASSERT_NE(database.Port(), 0);
    const QString pgDataSource = qEnvironmentVariable("TILLERBY_TEST_PG_DSN");
    ASSERT_FALSE(pgDataSource.isEmpty()) << "the test servers' variables are not set";
    SetPreference("IMAPPort", QString::number(imap.Port()));
    SetPreference("POP3Port", QString::number(pop3.Port()));

    // Where a secret service answers (the locked keyring's case), the passwords go into it first,
    // as a save of the definitions put them there.
    const QString secret = QStringLiteral("s3cret-of-the-store");
    const QString shopSource = pgDataSource + QStringLiteral(";Servername=127.0.0.1;Port=%1;PWD=").arg(database.Port());
    for (const QString &key : {EmailParams::SecretKey(EmailParams::kIMAP, QStringLiteral("127.0.0.1"), QStringLiteral("anna")),
                               EmailParams::SecretKey(EmailParams::kPOP3, QStringLiteral("127.0.0.1"), QStringLiteral("anna")),
                               ODBCConnectionText::SecretKey(shopSource)})
        SecretStore::Write(key, secret);

    const QString mailFolder = pDocuments.filePath(QStringLiteral("Mail files"));
    QDir().mkpath(mailFolder);
    WriteBytes(QDir(mailFolder).filePath(QStringLiteral("1.eml")),
               "X-Mozilla-Status: 0000\r\nFrom: ann@example.com\r\nSubject: Order 1001\r\n\r\nTotal: 1.00\r\n");
    const QString sqlite = OrdersDatabase();
    ASSERT_FALSE(sqlite.isEmpty());
    const auto server = [&](const char *kind, const char *account, const QString &password, Definition &d) {
        const QString prefix = QString::fromLatin1(kind);
        const auto group = d.GetAttribute(QStringLiteral("EmailDetails")).ToGroup();
        group->SetAttribute(QStringLiteral("EmailMode"), prefix == EmailParams::kIMAP ? QStringLiteral("2") : QStringLiteral("1"));
        group->SetAttribute(prefix + QStringLiteral("ServerHost"), QStringLiteral("127.0.0.1"));
        group->SetAttribute(prefix + QStringLiteral("ServerAccount"), QString::fromLatin1(account));
        group->SetAttribute(prefix + QStringLiteral("ServerPassword"), pStrings.EncryptBase64(password));
        group->SetAttribute(prefix + QStringLiteral("SSLProtocol"), QStringLiteral("false"));
        group->SetAttribute(QStringLiteral("IMAPServerInputMailbox"), QStringLiteral("INBOX"));
    };
    WriteDefinition("OpenImap", "Orders.tyDs", [&](Definition &d) {
        server("IMAP", "open", QString(), d);
        Set(d, "DatabaseDetails", "ODBCDataSource", sqlite + QStringLiteral(";PWD="));
    });
    WriteDefinition("OpenPop", "Orders.tyDs", [&](Definition &d) {
        server("POP3", "open", QString(), d);
        Set(d, "DatabaseDetails", "ODBCDataSource", sqlite + QStringLiteral(";PWD="));
    });
    // Saved on a desktop whose secret service took the passwords.
    EmailParams::SetSecretAccess({[](const QString &, const QString &) { return true; }, {}});
    DatabaseParams::SetSecretAccess({[](const QString &, const QString &) { return true; }, {}});
    WriteDefinition("Imap", "Orders.tyDs", [&](Definition &d) {
        server("IMAP", "anna", secret, d);
        Set(d, "DatabaseDetails", "ODBCDataSource", sqlite);
    });
    WriteDefinition("Pop", "Orders.tyDs", [&](Definition &d) {
        server("POP3", "anna", secret, d);
        Set(d, "DatabaseDetails", "ODBCDataSource", sqlite);
    });
    WriteDefinition("Shop", "Orders.tyDs", [&](Definition &d) {
        Set(d, "EmailDetails", "EmailMode", "4");
        Set(d, "EmailDetails", "EmailFolderItemDescriptor", pStrings.EncryptBase64(QStringLiteral("Mail files\t") + mailFolder));
        Set(d, "DatabaseDetails", "ODBCDataSource", ODBCConnectionText::WithPassword(shopSource, secret));
    });
    EmailParams::SetSecretAccess({});
    DatabaseParams::SetSecretAccess({});
    for (const char *name : {"Imap", "Pop", "Shop"})
        EXPECT_FALSE(ReadBytes(InFolder(QString::fromLatin1(name) + QStringLiteral(".tyDs"))).contains(secret.toUtf8())) << name;
    // The desktop locks the keyring; a store that does not answer has nothing to lock.
    TestSupport::LockSecretStore();

    const QMap<QString, QStringList> report = ByDefinition(RunProcessing("Imap,Pop,Shop,OpenImap,OpenPop", 50000));
    for (const char *name : {"Imap", "Pop", "Shop"}) {
        const QStringList entries = report.value(QString::fromLatin1(name));
        SCOPED_TRACE(name);
        ASSERT_FALSE(entries.isEmpty()) << "no report of the definition";
        EXPECT_TRUE(entries.first().startsWith(QLatin1String("FatalError:"))) << entries.join(u'\n').toStdString();
        EXPECT_TRUE(entries.join(u'\n').contains(kStoreMessage)) << entries.join(u'\n').toStdString();
        EXPECT_FALSE(entries.join(u'\n').contains(QLatin1String("s3cret"))) << entries.join(u'\n').toStdString();
    }
    for (const char *name : {"OpenImap", "OpenPop"}) {
        const QStringList entries = report.value(QString::fromLatin1(name));
        SCOPED_TRACE(name);
        EXPECT_FALSE(entries.join(u'\n').contains(QLatin1String("Error"))) << entries.join(u'\n').toStdString();
    }
    EXPECT_TRUE(imap.Finished()) << imap.Report().toStdString();
    EXPECT_TRUE(pop3.Finished()) << pop3.Report().toStdString();
    EXPECT_EQ(imap.Connections, 2) << imap.ClientLines.join(u'\n').toStdString();
    EXPECT_EQ(pop3.Connections, 1) << pop3.ClientLines.join(u'\n').toStdString();
    EXPECT_EQ(database.Links(), 0);
}

// Accounts saved on a machine without a secret service, run there against the test Dovecot: a
// password kept in the definition file logs in; an empty one is sent as it stands, so the
// server's refusal is reported, not the secret store.
TEST_F(UnreadablePasswordChild, DISABLED_AccountsSavedWithoutAStoreLogInToDovecot)
{
    for (const char *port : {"TILLERBY_TEST_IMAP_PORT", "TILLERBY_TEST_POP3_PORT"}) {
        const QString problem = DovecotPeer::Problem(port);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
    ASSERT_FALSE(SecretStore::IsAvailable());
    SetPreference("IMAPPort", DovecotPeer::Env("TILLERBY_TEST_IMAP_PORT"));
    SetPreference("POP3Port", DovecotPeer::Env("TILLERBY_TEST_POP3_PORT"));
    const QString user = DovecotPeer::UniqueUser(QStringLiteral("nostore"));
    const QString sqlite = OrdersDatabase();
    ASSERT_FALSE(sqlite.isEmpty());
    for (const char *kind : {"IMAP", "POP3"}) {
        const QString prefix = QString::fromLatin1(kind);
        for (const bool empty : {false, true}) {
            WriteDefinition(prefix + (empty ? QStringLiteral("Empty") : QStringLiteral("Written")), "Orders.tyDs", [&](Definition &d) {
                const auto group = d.GetAttribute(QStringLiteral("EmailDetails")).ToGroup();
                group->SetAttribute(QStringLiteral("EmailMode"), prefix == EmailParams::kIMAP ? QStringLiteral("2") : QStringLiteral("1"));
                group->SetAttribute(prefix + QStringLiteral("ServerHost"), DovecotPeer::Env("TILLERBY_TEST_DOVECOT_HOST"));
                group->SetAttribute(prefix + QStringLiteral("ServerAccount"), user);
                group->SetAttribute(prefix + QStringLiteral("ServerPassword"), pStrings.EncryptBase64(empty ? QString() : QStringLiteral("secret")));
                group->SetAttribute(prefix + QStringLiteral("SSLProtocol"), QStringLiteral("false"));
                group->SetAttribute(QStringLiteral("IMAPServerInputMailbox"), QStringLiteral("INBOX"));
                Set(d, "DatabaseDetails", "ODBCDataSource", sqlite);
            });
        }
    }
    EXPECT_TRUE(ReadBytes(InFolder(QStringLiteral("IMAPWritten.tyDs"))).contains("<IMAPServerPasswordInSecretStore><![CDATA[false]]>"));

    const QString outline = RunProcessing("IMAPWritten,POP3Written,IMAPEmpty,POP3Empty");
    const QMap<QString, QStringList> report = ByDefinition(outline);
    for (const char *name : {"IMAPWritten", "POP3Written", "IMAPEmpty", "POP3Empty"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(outline.contains(QStringLiteral("DefinitionName=") + QString::fromLatin1(name))) << outline.toStdString();
        const QString entries = report.value(QString::fromLatin1(name)).join(u'\n');
        EXPECT_FALSE(entries.contains(kStoreMessage)) << entries.toStdString();
        // Dovecot's own words for the empty password it was sent.
        if (QByteArray(name).endsWith("Empty"))
            EXPECT_TRUE(entries.contains(QLatin1String("Authentication failed"))) << entries.toStdString();
        else
            EXPECT_FALSE(entries.contains(QLatin1String("Error"))) << entries.toStdString();
    }
}

// The store cannot give the passwords: no secret service answers on the bus, or the keyring
// that holds them is locked and nobody answers its prompt.
TEST(UnreadablePasswordTest, RunsWhoseSecretStoreCannotGiveThePasswordsSendNoLogin)
{
    TestSupport::ExpectPassesWhereTheSecretStoreCannotGive(QString::fromLatin1(kChild));
}

// A machine without a secret service, the test Dovecot as the mail server.
TEST(UnreadablePasswordTest, AccountsSavedWithoutASecretServiceLogInAsWritten)
{
    TestSupport::ExpectPassesWhereTheSecretStoreCannotGive(
        QStringLiteral("UnreadablePasswordChild.DISABLED_AccountsSavedWithoutAStoreLogInToDovecot"), true, false);
}
