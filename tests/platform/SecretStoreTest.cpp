#include "TestSupport.h"
#include "ScopedEnvironment.h"
#include "ODBCTestSupport.h"
#include "platform/DialogSeam.h"
#include "platform/ODBCConnectionText.h"
#include "platform/ODBCDatabase.h"
#include "platform/ODBCDataSourceDialog.h"
#include "platform/ODBCNewDataSourceDialog.h"
#include "platform/ODBCUserDataSources.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>
#include <optional>

namespace {
const QString kChildSecret = QStringLiteral("pl41n-t3xt-n3v3r-%1").arg(QStringLiteral("xyzzy"));
const char kChildTest[] = "SecretStoreChild.DISABLED_WritesFailWithoutASecretService";

// A failed call must not hang the program: qtkeychain answers at once when no service runs. What
// ended a call shows it, not its time: an answer, not the store's own time-out.
const QString kNoAnswer = QStringLiteral("the secret store did not answer in time");

bool secretServiceConfigured()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

// Files under the folder whose bytes hold the text (in UTF-8 or UTF-16).
QStringList filesHolding(const QString &folder, const QString &text)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        if (bytes.contains(text.toUtf8()) || bytes.contains(utf16))
            found.append(file.fileName());
    }
    return found;
}
}

TEST(SecretStoreTest, SecretsRoundTripThroughTheSecretService)
{
    ASSERT_TRUE(secretServiceConfigured())
        << "DBUS_SESSION_BUS_ADDRESS is not set: this test needs the private Secret Service that "
           "tests/servers/start-secrets.sh starts (./test starts it and exports the address).";
    ASSERT_TRUE(SecretStore::IsAvailable())
        << "No secret service answers on " << qgetenv("DBUS_SESSION_BUS_ADDRESS").constData() << ": "
        << SecretStore::LastError().toStdString();

    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString smtpKey = QStringLiteral("SMTP smtp.example.com user ") + unique;
    const QString popKey = QStringLiteral("POP3 pop.example.com user ") + unique;
    const QString secret = QStringLiteral("p\u00e4ss w\u00f6rd;\"'\t\u20ac");

    QString read = QStringLiteral("stale");
    EXPECT_FALSE(SecretStore::Read(smtpKey, read));
    EXPECT_TRUE(read.isEmpty());
    EXPECT_EQ(SecretStore::Find(smtpKey, read), SecretStore::Lookup::Absent) << SecretStore::LastError().toStdString();

    ASSERT_TRUE(SecretStore::Write(smtpKey, secret)) << SecretStore::LastError().toStdString();
    ASSERT_TRUE(SecretStore::Write(popKey, QStringLiteral("other")));
    EXPECT_TRUE(SecretStore::Read(smtpKey, read));
    EXPECT_EQ(read, secret);
    read.clear();
    EXPECT_EQ(SecretStore::Find(smtpKey, read), SecretStore::Lookup::Found);
    EXPECT_EQ(read, secret);

    // Writing again replaces the value; the other key keeps its own.
    ASSERT_TRUE(SecretStore::Write(smtpKey, QStringLiteral("changed")));
    EXPECT_TRUE(SecretStore::Read(smtpKey, read));
    EXPECT_EQ(read, QStringLiteral("changed"));
    EXPECT_TRUE(SecretStore::Read(popKey, read));
    EXPECT_EQ(read, QStringLiteral("other"));

    EXPECT_TRUE(SecretStore::Remove(smtpKey));
    EXPECT_FALSE(SecretStore::Read(smtpKey, read));
    EXPECT_TRUE(read.isEmpty());
    EXPECT_TRUE(SecretStore::Remove(smtpKey)); // already gone is fine
    EXPECT_TRUE(SecretStore::Remove(popKey));
}

// The bus connection of a process is made once, so the case without a service runs in a child
// of this test program with the bus taken away.
TEST(SecretStoreTest, WithoutASecretServiceWritesFailFastAndNothingIsStoredInClear)
{
    struct Case {
        const char *name;
        const char *busAddress; // nullptr: not set at all
    };
    const std::vector<Case> cases{{"no bus", nullptr}, {"unreachable bus", "unix:path=/nonexistent/tillerby-bus"}};
    for (const Case &c : cases) {
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        int exitCode = 0;
        const QString output = TestSupport::RunWithoutSecretService(QString::fromLatin1(kChildTest), scratch.path(),
                                                                    exitCode, c.busAddress);
        ASSERT_NE(exitCode, -1) << c.name;
        EXPECT_EQ(exitCode, 0) << c.name << ":\n" << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << c.name << ":\n" << output.toStdString();
        EXPECT_FALSE(output.contains(kChildSecret)) << c.name;
        EXPECT_EQ(filesHolding(scratch.path(), kChildSecret), QStringList()) << c.name;
    }
}

// Run only as the child of the test above.
TEST(SecretStoreChild, DISABLED_WritesFailWithoutASecretService)
{
    EXPECT_FALSE(SecretStore::IsAvailable());
    EXPECT_NE(SecretStore::LastError(), kNoAnswer);
    EXPECT_FALSE(SecretStore::Write(QStringLiteral("SMTP smtp.example.com someone"), kChildSecret));
    EXPECT_NE(SecretStore::LastError(), kNoAnswer);
    EXPECT_FALSE(SecretStore::LastError().isEmpty());
    EXPECT_FALSE(SecretStore::LastError().contains(kChildSecret));
    QString read;
    EXPECT_FALSE(SecretStore::Read(QStringLiteral("SMTP smtp.example.com someone"), read));
    EXPECT_NE(SecretStore::LastError(), kNoAnswer);
    EXPECT_TRUE(read.isEmpty());
    // Not the same as a key that holds nothing: the store could not be asked.
    EXPECT_EQ(SecretStore::Find(QStringLiteral("SMTP smtp.example.com someone"), read), SecretStore::Lookup::Unreachable);
    EXPECT_FALSE(SecretStore::LastError().isEmpty());
    // No fallback copy anywhere in the home folder (settings files included).
    EXPECT_EQ(filesHolding(TestSupport::HomeFolder(), kChildSecret), QStringList());
}

// A locked keyring whose unlock prompt nobody answers: qtkeychain calls its entries missing, yet
// a key it holds is unreadable, not absent; a key it does not hold stays absent. The keyring is
// the test's own, in a child of this program: the other tests share theirs.
TEST(SecretStoreTest, AKeyOfALockedKeyringIsUnreadableNotAbsent)
{
    TestSupport::ExpectPassesWhereTheSecretStoreCannotGive(QStringLiteral("SecretStoreChild.DISABLED_ReadsFromALockedKeyring"), false,
                                                           true);
}

// Run only as the child of the test above. A data source of the user's own whose password went to
// the keyring keeps its password entry, so connecting to it says why it cannot, and nothing goes
// to its server.
TEST(SecretStoreChild, DISABLED_ReadsFromALockedKeyring)
{
    const QString held = QStringLiteral("IMAP imap.example.com anna");
    ASSERT_TRUE(SecretStore::Write(held, QStringLiteral("pw"))) << SecretStore::LastError().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ScopedEnvironment odbcIni("ODBCINI", dir.filePath(QStringLiteral("odbc.ini")));
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QString error;
    ASSERT_TRUE(ODBCUserDataSources::AddServer(ODBCUserDataSources::Kind::PostgreSQL, QStringLiteral("Shop"),
                                               {QStringLiteral("127.0.0.1"), QString::number(server.serverPort()),
                                                QStringLiteral("shop"), QStringLiteral("ann"), QStringLiteral("pw")},
                                               error))
        << error.toStdString();

    ASSERT_TRUE(TestSupport::LockSecretStore());
    QString read = QStringLiteral("stale");
    EXPECT_EQ(SecretStore::Find(held, read), SecretStore::Lookup::Unreadable);
    EXPECT_TRUE(read.isEmpty());
    EXPECT_EQ(SecretStore::LastError(), QStringLiteral("the keyring that holds it is locked"));
    EXPECT_FALSE(SecretStore::Read(held, read));
    EXPECT_EQ(SecretStore::Find(QStringLiteral("IMAP imap.example.com nobody"), read), SecretStore::Lookup::Absent);

    const QString text = ODBCUserDataSources::ConnectionText(QStringLiteral("Shop"));
    EXPECT_EQ(text, QStringLiteral("DSN=Shop;PWD="));
    ODBCDatabase db;
    db.SetDataSource(text);
    EXPECT_FALSE(db.Connect());
    EXPECT_EQ(db.SecretProblem(), QStringLiteral("the keyring that holds it is locked"));
    EXPECT_EQ(db.ErrorMessage(), QStringLiteral("The password of the data source could not be read from the secret "
                                                 "store (the keyring that holds it is locked)."));
    EXPECT_FALSE(server.waitForNewConnection(0)) << "the server was reached";
}

// A write the store answers only after the program stopped waiting (an unlock prompt answered
// late) was taken as failed, and the caller kept the secret elsewhere: the copy that lands in the
// store is taken out as its answer comes, unless the key held a secret before, which others (the
// definitions of the same account) may read.
TEST(SecretStoreTest, ACopyTheStoreTookAfterTheProgramStoppedWaitingIsTakenOutUnlessTheKeyWasInUse)
{
    ASSERT_TRUE(SecretStore::IsAvailable()) << "no secret service: load /tmp/tb-servers/env";
    QList<QPair<QString, bool>> seen;
    SecretStore::SetLateWriteSeen([&seen](const QString &key, bool removed) { seen.append({key, removed}); });
    for (const bool inUse : {false, true}) {
        SCOPED_TRACE(inUse ? "the key in use" : "a new key");
        const QString key = QStringLiteral("POP3 pop.example.com ") + TestSupport::UniqueName(QStringLiteral("late"));
        if (inUse) {
            ASSERT_TRUE(SecretStore::Write(key, QStringLiteral("earlier pw")));
        }
        SecretStore::SetAnswerTime(0);
        EXPECT_FALSE(SecretStore::Write(key, QStringLiteral("late pw")));
        EXPECT_EQ(SecretStore::LastError(), kNoAnswer);
        SecretStore::SetAnswerTime(-1);
        EXPECT_TRUE(TestSupport::WaitFor([&] { return !seen.isEmpty() && seen.last().first == key; }))
            << "the late answer never came";
        EXPECT_EQ(seen.last().second, !inUse);
        QString read;
        EXPECT_EQ(SecretStore::Find(key, read), inUse ? SecretStore::Lookup::Found : SecretStore::Lookup::Absent);
        EXPECT_EQ(read, inUse ? QStringLiteral("late pw") : QString());
        SecretStore::Remove(key);
    }
    SecretStore::SetLateWriteSeen({});
}

// While nobody is at the screen nothing raises the keyring's unlock prompt: a locked entry is not
// read, nothing is written into the locked keyring, and a stray copy in it stays. Somebody at the
// screen is asked (the prompt fails at once here, with no display). The keyring is the test's own.
TEST(SecretStoreTest, AnUnattendedCallRaisesNoUnlockPrompt)
{
    TestSupport::ExpectPassesWhereTheSecretStoreCannotGive(QStringLiteral("SecretStoreChild.DISABLED_UnattendedCallsRaiseNoUnlockPrompt"), false,
                                                           true);
}

// Run only as the child of the test above.
TEST(SecretStoreChild, DISABLED_UnattendedCallsRaiseNoUnlockPrompt)
{
    const QString held = QStringLiteral("IMAP imap.example.com anna");
    ASSERT_TRUE(SecretStore::Write(held, QStringLiteral("pw"))) << SecretStore::LastError().toStdString();
    ASSERT_TRUE(TestSupport::LockSecretStore());
    TestSupport::UnlockCalls unlockCalls;
    ASSERT_TRUE(unlockCalls.Watching());
    const QString nobody = QStringLiteral("the keyring is locked, and nobody is there to unlock it");

    DialogSeam::SetUnattended([](QDialog *) {});
    QString secret = QStringLiteral("stale");
    EXPECT_EQ(SecretStore::Find(held, secret), SecretStore::Lookup::Unreadable);
    EXPECT_EQ(SecretStore::LastError(), nobody);
    EXPECT_TRUE(secret.isEmpty());
    EXPECT_FALSE(SecretStore::Write(QStringLiteral("IMAP imap.example.com bob"), QStringLiteral("pw")));
    EXPECT_EQ(SecretStore::LastError(), nobody);
    SecretStore::ForgetStray(held);
    const QByteArray unattended = unlockCalls.SinceLast();
    EXPECT_FALSE(unattended.contains("member=Unlock") || unattended.contains("Secret.Prompt")) << unattended.toStdString();

    DialogSeam::ClearAnswerers();
    EXPECT_EQ(SecretStore::Find(held, secret), SecretStore::Lookup::Unreadable);
    EXPECT_TRUE(unlockCalls.SinceLast().contains("member=Unlock")) << "an attended read asked nobody: the watch sees nothing";
}

// The one reading of a password by what its file records and what the store answers. A password
// recorded as never put in the store is used as written without asking; a mail account's recorded
// as put there is never taken as empty; a value without the record is read as before, but where
// no store can be reached a data source goes without a password, as it does where the store holds
// none.
TEST(SecretStoreTest, APasswordIsReadAsItsFileRecordsIt)
{
    using Lookup = SecretStore::Lookup;
    using Record = SecretStore::Record;
    using Use = SecretStore::Use;
    using Owner = SecretStore::Owner;
    struct Case {
        Record record;
        Owner owner;
        Lookup lookup;
        Use use;
        bool asked;
    };
    const Case cases[] = {
        {Record::NotInStore, Owner::MailAccount, Lookup::Unreachable, Use::AsWritten, false},
        {Record::NotInStore, Owner::DataSource, Lookup::Found, Use::AsWritten, false},
        {Record::InStore, Owner::DataSource, Lookup::Found, Use::Secret, true},
        {Record::InStore, Owner::MailAccount, Lookup::Absent, Use::Stop, true},
        // A data source's own settings may hold its password, or it needs none.
        {Record::InStore, Owner::DataSource, Lookup::Absent, Use::AsWritten, true},
        {Record::InStore, Owner::DataSource, Lookup::Unreadable, Use::Stop, true},
        {Record::InStore, Owner::DataSource, Lookup::Unreachable, Use::Stop, true},
        {Record::None, Owner::MailAccount, Lookup::Found, Use::Secret, true},
        {Record::None, Owner::MailAccount, Lookup::Absent, Use::AsWritten, true},
        {Record::None, Owner::MailAccount, Lookup::Unreadable, Use::Stop, true},
        {Record::None, Owner::MailAccount, Lookup::Unreachable, Use::Stop, true},
        {Record::None, Owner::DataSource, Lookup::Absent, Use::AsWritten, true},
        {Record::None, Owner::DataSource, Lookup::Unreadable, Use::Stop, true},
        {Record::None, Owner::DataSource, Lookup::Unreachable, Use::Without, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "record " << int(c.record) << ", owner " << int(c.owner)
                                        << ", lookup " << int(c.lookup));
        bool asked = false;
        const SecretStore::Answer answer =
            SecretStore::Resolve(QStringLiteral("POP3 pop.example.com ann"), c.record, c.owner,
                                 [&](const QString &key, QString &secret, QString &reason) {
                                     asked = true;
                                     EXPECT_EQ(key, QStringLiteral("POP3 pop.example.com ann"));
                                     secret = c.lookup == Lookup::Found ? QStringLiteral("pw") : QString();
                                     reason = c.lookup == Lookup::Found || c.lookup == Lookup::Absent
                                                  ? QString()
                                                  : QStringLiteral("why");
                                     return c.lookup;
                                 });
        EXPECT_EQ(answer.use, c.use);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(answer.secret, c.use == Use::Secret ? QStringLiteral("pw") : QString());
        // A stop or a login without the password always says why.
        EXPECT_EQ(answer.reason.isEmpty(), c.use != Use::Stop && c.use != Use::Without) << answer.reason.toStdString();
    }
}

// Data sources are chosen and connected where the secret store cannot give a password: no secret
// service answers, or the keyring is locked and nobody answers its prompt. Those whose password
// was never put in the store (SQLite files, servers whose password is in the ODBC file, a
// connection text typed with an empty password) connect; one recorded as in the store stops
// before its server is reached; a server that refuses a login without one says, where no store
// could be reached, that its password may be there.
TEST(SecretStoreTest, DataSourcesWithoutAStoredPasswordConnectWhereTheStoreCannotGiveOne)
{
    TestSupport::ExpectPassesWhereTheSecretStoreCannotGive(QStringLiteral("SecretStoreChild.DISABLED_ChoosesAndConnectsDataSources"));
}

// Run only as the child of the test above.
TEST(SecretStoreChild, DISABLED_ChoosesAndConnectsDataSources)
{
    // A locked keyring still answers; the password of "Stored" goes into it before it is locked.
    const bool reachable = SecretStore::IsAvailable();
    const QString pgHost = qEnvironmentVariable("TILLERBY_TEST_PG_HOST");
    const QString pgPort = qEnvironmentVariable("TILLERBY_TEST_PG_PORT");
    ASSERT_FALSE(pgHost.isEmpty()) << "the test servers' variables are not set";
    ASSERT_FALSE(qEnvironmentVariable("ODBCSYSINI").isEmpty()) << "the test servers' ODBC files are not set";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QTcpServer untouched;
    ASSERT_TRUE(untouched.listen(QHostAddress::LocalHost));
    const QString psql = ODBCUserDataSources::DriverLibrary(QStringLiteral("psqlodbca"));
    ASSERT_FALSE(psql.isEmpty());
    // Written by hand (no record) but for the one a desktop's save recorded as in the store.
    const QString userIni = dir.filePath(QStringLiteral("odbc.ini"));
    {
        QFile ini(userIni);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[ODBC Data Sources]\nHand SQLite = SQLite3\nNo Password = PostgreSQL\n"
                                 "Stored = PostgreSQL\n\n"
                                 "[Hand SQLite]\nDriver = %1\nDatabase = %2\n\n"
                                 "[No Password]\nDriver = %3\nServername = %4\nPort = %5\nDatabase = mailtest\n"
                                 "Username = mailuser\nSSLmode = disable\n\n"
                                 "[Stored]\nDriver = %3\nServername = 127.0.0.1\nPort = %6\nDatabase = shop\n"
                                 "Username = ann\nSSLmode = disable\n%7 = Yes\n")
                      .arg(ODBCTestSupport::kSQLiteDriver, dir.filePath(QStringLiteral("hand.db")), psql, pgHost, pgPort,
                           QString::number(untouched.serverPort()), ODBCUserDataSources::PasswordRecordKey())
                      .toUtf8());
    }
    const ScopedEnvironment odbcIni("ODBCINI", userIni);
    QString error;
    ASSERT_TRUE(ODBCUserDataSources::AddSQLite(QStringLiteral("Added SQLite"), dir.filePath(QStringLiteral("added.db")), error))
        << error.toStdString();
    if (reachable) {
        ASSERT_TRUE(SecretStore::Write(ODBCConnectionText::SecretKey(QStringLiteral("DSN=Stored;PWD=")), QStringLiteral("pw")));
        ASSERT_TRUE(TestSupport::LockSecretStore());
    }

    QString chosen;
    DialogSeam::SetAnswerer([&chosen](QDialog *dialog) {
        auto *chooser = qobject_cast<ODBCDataSourceDialog *>(dialog);
        return chooser && chooser->SelectDataSource(chosen) ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    struct Case {
        const char *name;        // chosen in the chooser
        const char *typed;       // else the connection text, as typed into a definition
        const char *dbms;        // connected to it; empty: refused
        const char *said;        // in the error message of a refusal
        bool secretProblem;      // stopped before the data source was asked
    };
    const char *unreached = "The password may be in the secret store, which could not be reached";
    const Case cases[] = {
        {"testsqlite", nullptr, "SQLite", "", false},
        {"Added SQLite", nullptr, "SQLite", "", false},
        {"Hand SQLite", nullptr, "SQLite", "", false},
        {"testpg", nullptr, "PostgreSQL", "", false},
        {"testmaria", nullptr, "MariaDB", "", false},
        {nullptr, "DSN=testpg;PWD=", "PostgreSQL", "", false},
        {nullptr, "DSN=testmaria;UID=mailuser;PWD=", "MariaDB", "", false},
        {"No Password", nullptr, "", reachable ? "" : unreached, false},
        {"Stored", nullptr, "", "The password of the data source could not be read from the secret store", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : c.typed);
        chosen = QString::fromUtf8(c.name ? c.name : "");
        ODBCDatabase db;
        if (c.typed)
            db.SetDataSource(QString::fromUtf8(c.typed));
        const bool connected = db.Connect(c.typed ? ODBCDatabase::Chooser::Never : ODBCDatabase::Chooser::WhenNoDataSource);
        EXPECT_EQ(connected, *c.dbms != 0) << db.ErrorMessage().toStdString();
        if (connected) {
            EXPECT_EQ(db.DBMS(), QString::fromLatin1(c.dbms));
            continue;
        }
        EXPECT_TRUE(db.ErrorMessage().contains(QString::fromLatin1(c.said))) << db.ErrorMessage().toStdString();
        if (!*c.said) {
            EXPECT_FALSE(db.ErrorMessage().contains(QString::fromLatin1(unreached))) << db.ErrorMessage().toStdString();
        }
        EXPECT_EQ(!db.SecretProblem().isEmpty(), c.secretProblem) << db.SecretProblem().toStdString();
    }
    DialogSeam::ClearAnswerers();
    EXPECT_FALSE(untouched.waitForNewConnection(0)) << "a data source recorded as in the store was asked without it";
    EXPECT_EQ(ODBCUserDataSources::PasswordRecord(QStringLiteral("Added SQLite")), SecretStore::Record::NotInStore);
    EXPECT_EQ(ODBCUserDataSources::PasswordRecord(QStringLiteral("Hand SQLite")), SecretStore::Record::None);
}

namespace {
// A session bus on which no service runs and none can be started, as on a desktop without a
// keyring or in an ssh login that has a bus of its own. Stopped with the object.
class BareSessionBus {
public:
    explicit BareSessionBus(const QString &folder)
    {
        const QString config = folder + QStringLiteral("/bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // The policy of the system's session bus; without its eavesdrop rules no reply arrives.
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1/bus</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                       .arg(folder)
                       .toUtf8());
        file.close();
        pDaemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address")});
        while (pAddress.isEmpty() && pDaemon.waitForReadyRead(TestSupport::kFarTimeoutMs))
            if (pDaemon.canReadLine())
                pAddress = pDaemon.readLine().trimmed();
    }
    ~BareSessionBus()
    {
        pDaemon.kill();
        pDaemon.waitForFinished();
    }
    BareSessionBus(const BareSessionBus &) = delete;
    BareSessionBus &operator=(const BareSessionBus &) = delete;
    // Empty when it did not start.
    QByteArray Address() const { return pAddress; }

private:
    QProcess pDaemon;
    QByteArray pAddress;
};
}

// Where the secret store does not take a server's password, the chooser's form keeps it in the
// ODBC file and its note says first, in the user's words, why the store did not take it (no
// secret service, a locked keyring, none at all, an error of the store's own), then the store's
// own text; a password the file cannot hold is refused in the same words.
TEST(SecretStoreTest, TheFormSaysInTheUsersWordsWhyTheStoreTookNoPassword)
{
    enum class Store { NoBus, BusWithoutService, LockedKeyring, NoKeyring, KeyringThatCannotBeWritten };
    struct Case {
        const char *name;
        Store store;
        const char *words;  // the reason, in the user's words
        const char *detail; // how the store's own text after them begins
    };
    const char *noService = "no secret service, such as GNOME Keyring, answered";
    const Case cases[] = {
        {"no session bus", Store::NoBus, noService, "Cannot autolaunch D-Bus without X11 $DISPLAY"},
        {"a bus without a secret service", Store::BusWithoutService, noService,
         "The name org.freedesktop.secrets was not provided by any .service files"},
        {"a locked keyring", Store::LockedKeyring, "the keyring is locked, and it was not unlocked",
         "Cannot create an item in a locked collection"},
        {"no keyring", Store::NoKeyring, "there is no keyring, and none was made", "Object does not exist at path"},
        {"a keyring that cannot be written", Store::KeyringThatCannotBeWritten, "the secret store reported an error",
         "Couldn't create item"},
    };
    // The libraries' texts as they are written, whatever the machine's language.
    const ScopedEnvironment language("LC_ALL", QStringLiteral("C.UTF-8"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        QDir(scratch.path()).mkdir(QStringLiteral("child"));
        std::optional<BareSessionBus> bare;
        std::optional<TestSupport::OwnSecretService> service;
        std::optional<TestSupport::Undeletable> keyringFile;
        QByteArray bus;
        if (c.store == Store::BusWithoutService) {
            bare.emplace(scratch.path());
            bus = bare->Address();
            ASSERT_FALSE(bus.isEmpty()) << "the bare session bus did not start";
        } else if (c.store != Store::NoBus) {
            service.emplace(scratch.path());
            bus = service->BusAddress();
            ASSERT_FALSE(bus.isEmpty()) << service->Output().toStdString();
            const ScopedEnvironment onIt("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(bus));
            if (c.store == Store::LockedKeyring) {
                ASSERT_TRUE(TestSupport::LockSecretStore());
            } else if (c.store == Store::NoKeyring) {
                QProcess deletion;
                deletion.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                deletion.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                                             QStringLiteral("--dest=org.freedesktop.secrets"),
                                                             QStringLiteral("/org/freedesktop/secrets/collection/login"),
                                                             QStringLiteral("org.freedesktop.Secret.Collection.Delete")});
                ASSERT_TRUE(deletion.waitForFinished(TestSupport::kFarTimeoutMs));
                ASSERT_EQ(deletion.exitCode(), 0);
            } else {
                keyringFile.emplace(scratch.filePath(QStringLiteral("secrets/home/.local/share/keyrings/login.keyring")));
                ASSERT_TRUE(keyringFile->Holds());
            }
        }
        int exitCode = 0;
        const QString output = TestSupport::RunWithoutSecretService(
            QStringLiteral("SecretStoreChild.DISABLED_AddsServersWhereTheStoreTakesNoPassword"),
            scratch.filePath(QStringLiteral("child")), exitCode, bus.isEmpty() ? nullptr : bus.constData());
        ASSERT_EQ(exitCode, 0) << output.toStdString();
        QFile told(scratch.filePath(QStringLiteral("child/told")));
        ASSERT_TRUE(told.open(QIODevice::ReadOnly)) << output.toStdString();
        QStringList texts;
        QDataStream in(&told);
        in >> texts;
        ASSERT_EQ(texts.size(), 3) << texts.join(u'\n').toStdString();

        const QString words = QString::fromLatin1(c.words);
        const QString because = words + QStringLiteral(" (") + QString::fromUtf8(c.detail);
        EXPECT_EQ(texts[0], QStringLiteral("Password Kept in the ODBC File"));
        EXPECT_TRUE(texts[1].startsWith(because.left(1).toUpper() + because.mid(1))) << texts[1].toStdString();
        EXPECT_TRUE(texts[1].endsWith(QStringLiteral("). The password is kept in your ODBC file '%1' instead, which only "
                                                     "you can read.")
                                          .arg(scratch.filePath(QStringLiteral("child/odbc.ini")))))
            << texts[1].toStdString();
        EXPECT_TRUE(texts[2].startsWith(QStringLiteral("The password was not kept: ") + because)) << texts[2].toStdString();
        EXPECT_TRUE(texts[2].endsWith(QStringLiteral("), and your ODBC file cannot hold a password that begins or ends "
                                                     "with a blank or holds a line break.")))
            << texts[2].toStdString();
    }
}

// Run only as the child of the test above: adds a PostgreSQL server with a password through the
// form, then a MariaDB server with a password its ODBC file cannot hold, and leaves in its
// temporary folder the note's title and text and the second form's refusal.
TEST(SecretStoreChild, DISABLED_AddsServersWhereTheStoreTakesNoPassword)
{
    const ScopedEnvironment odbcIni("ODBCINI", QDir::temp().filePath(QStringLiteral("odbc.ini")));
    QStringList told;
    DialogSeam::SetAnswerer([&told](QDialog *dialog) {
        auto *note = qobject_cast<QMessageBox *>(dialog);
        if (!note)
            return int(QDialog::Rejected);
        told << note->windowTitle() << note->text();
        return int(QMessageBox::Ok);
    });
    const auto add = [](ODBCUserDataSources::Kind kind, const QString &name, const QString &password) {
        ODBCNewDataSourceDialog form(kind);
        QTest::keyClicks(form.Name_EF(), name);
        QTest::keyClicks(form.Database_EF(), QStringLiteral("shop"));
        QTest::keyClicks(form.User_EF(), QStringLiteral("ann"));
        QTest::keyClicks(form.Password_EF(), password);
        QTest::mouseClick(form.OK_PB(), Qt::LeftButton);
        return form.Error_ST()->text();
    };
    EXPECT_EQ(add(ODBCUserDataSources::Kind::PostgreSQL, QStringLiteral("Shop"), QStringLiteral("pw")), QString());
    ASSERT_EQ(told.size(), 2) << "no note was shown";
    told << add(ODBCUserDataSources::Kind::MariaDB, QStringLiteral("Outer Blanks"), QStringLiteral(" pw "));
    DialogSeam::ClearAnswerers();
    QFile file(QDir::temp().filePath(QStringLiteral("told")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out << told;
}

TEST(SecretStoreTest, RestrictToOwnerLeavesOnlyTheOwnersRights)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Tillerby Preferences.plist"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<Preferences/>");
    }
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther));
    EXPECT_TRUE(SecretStore::RestrictToOwner(path));
    const QFileDevice::Permissions rights = QFile::permissions(path);
    EXPECT_EQ(rights & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(SecretStore::RestrictToOwner(dir.filePath(QStringLiteral("missing"))));
}
