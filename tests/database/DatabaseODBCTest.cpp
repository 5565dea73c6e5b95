#include "DatabaseTestSupport.h"
#include "LoopbackProxy.h"

#include "database/DatabaseODBC.h"
#include "definitions/DatabaseParams.h"
#include "errors/ErrorList.h"
#include "platform/CancelException.h"
#include "platform/DialogSeam.h"
#include "platform/UserCancel.h"
#include "platform/ODBCDatabase.h"
#include "platform/ODBCRecordSet.h"
#include "platform/ODBCTestSupport.h"
#include "platform/ScopedEnvironment.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QWidget>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kSQLiteDriver = TestSupport::ODBCDriver(QStringLiteral("libsqlite3odbc.so"));
// ctest runs each test in a process of its own, several at once, against one PostgreSQL
// database: each process has a table of its own.
const QString kTable = TestSupport::UniqueName(QStringLiteral("Order Items"));

// One data source every test runs against.
struct Backend {
    const char *name;
    // The connection text, or "" when the data source is missing (the message says why).
    std::function<QString(const QTemporaryDir &, QString &why)> connection;
};

const Backend kSQLite{"SQLite", [](const QTemporaryDir &dir, QString &) {
                          return QStringLiteral("DRIVER=%1;Database=%2").arg(kSQLiteDriver, dir.filePath("shop.db"));
                      }};
const Backend kPostgreSQL{"PostgreSQL", [](const QTemporaryDir &, QString &why) {
                              const QString dsn = qEnvironmentVariable("TILLERBY_TEST_PG_DSN");
                              if (dsn.isEmpty())
                                  why = QStringLiteral("TILLERBY_TEST_PG_DSN is not set: these tests need the "
                                                       "PostgreSQL test server (run ./test, or read "
                                                       "/tmp/tb-servers/env)");
                              return dsn;
                          }};
// The same server through the driver that takes only wide characters.
const Backend kPostgreSQLUnicode{"PostgreSQLUnicode", [](const QTemporaryDir &, QString &why) {
                                     const QString dsn = qEnvironmentVariable("TILLERBY_TEST_PGW_DSN");
                                     if (dsn.isEmpty())
                                         why = QStringLiteral("TILLERBY_TEST_PGW_DSN is not set: these tests need "
                                                              "the PostgreSQL test server (run ./test)");
                                     return dsn;
                                 }};
const Backend kMariaDB{"MariaDB", [](const QTemporaryDir &, QString &why) {
                           const QString dsn = qEnvironmentVariable("TILLERBY_TEST_MARIADB_DSN");
                           if (dsn.isEmpty())
                               why = QStringLiteral("TILLERBY_TEST_MARIADB_DSN is not set: these tests need the "
                                                    "MariaDB test server (run ./test)");
                           return dsn;
                       }};
// The driver's rollback level set to the transaction (no savepoint around each statement), as
// the benchmark runs it: the program's own rollback keeps a refused record from spoiling the next.
const Backend kPostgreSQLTransactionRollback{"PostgreSQLTransactionRollback",
                                             [](const QTemporaryDir &dir, QString &why) {
                                                 const QString dsn = kPostgreSQL.connection(dir, why);
                                                 return dsn.isEmpty() ? dsn : dsn + QStringLiteral(";Protocol=7.4-1");
                                             }};

// How the processing run drives a back end by the definition's database mode.
struct Selection {
    bool exact = true;
    bool allowDuplicates = false;
    QString keyField = QStringLiteral("Order");
    QString keyVariable = QStringLiteral("vOrder");
};

QString RunMode(DatabaseController &db, int mode, const Selection &s, DefnParams *variables, DefnParams *map,
                Email *email)
{
    const auto found = [](const QString &record) { return !record.trimmed().isEmpty(); };
    QString record;
    switch (mode) {
    case 1:
        return db.DBCreateNewRecord(s.allowDuplicates, s.keyField, s.keyVariable, variables, map, email);
    case 2:
        record = db.DBReadRecordByKey(s.exact, s.keyField, s.keyVariable, variables, email);
        return found(record) ? db.DBUpdateRecord(s.exact, s.keyField, s.keyVariable, variables, map, email) : QString();
    case 3:
        record = db.DBReadRecordByKey(s.exact, s.keyField, s.keyVariable, variables, email);
        if (found(record))
            db.DBDeleteRecord(s.exact, s.keyField, s.keyVariable, variables, email);
        return record;
    case 4:
        record = db.DBReadRecordByKey(s.exact, s.keyField, s.keyVariable, variables, email);
        return found(record) ? db.DBUpdateRecord(s.exact, s.keyField, s.keyVariable, variables, map, email)
                             : db.DBCreateNewRecord(s.allowDuplicates, s.keyField, s.keyVariable, variables, map, email);
    default:
        return db.DBReadRecordByKey(s.exact, s.keyField, s.keyVariable, variables, email);
    }
}

// Waits of the program made short while a test lives: statements at the data source, and the
// tries of a link lost.
struct ShortWaits {
    explicit ShortWaits(int querySeconds, int relinkMs = DatabaseODBC::kDefaultRelinkPatience)
    {
        ODBCDatabase::SetQueryTimeout(querySeconds);
        DatabaseODBC::SetRelinkPatience(relinkMs);
    }
    ~ShortWaits()
    {
        ODBCDatabase::SetQueryTimeout(ODBCDatabase::kDefaultQueryTimeout);
        DatabaseODBC::SetRelinkPatience(DatabaseODBC::kDefaultRelinkPatience);
    }
};

// A record text's values, without the (empty) record id; timestamps cut to seconds.
QStringList Values(const QString &record)
{
    if (record.isEmpty())
        return {QStringLiteral("(no record)")};
    EXPECT_TRUE(record.startsWith(u'\t')) << record.toStdString();
    QStringList values = record.split(u'\t').mid(1);
    if (values.size() > 5)
        values[5] = values[5].left(19);
    return values;
}

// A message's values for every mapped column, under the key.
QMap<QString, QString> RecordValues(const QString &key)
{
    return {{"vOrder", key}, {"vName", "Ann"}, {"vAmount", "1.5"}, {"vQty", "2"},
            {"vDay", "2026-12-14"}, {"vAt", "2026-12-14 08:05:09"}, {"vNotes", "n"}};
}

class DatabaseODBCTest : public DatabaseTestBase, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override
    {
        DatabaseTestBase::SetUp();
        ASSERT_TRUE(pDir.isValid());
        QString why;
        pConnection = GetParam().connection(pDir, why);
        ASSERT_FALSE(pConnection.isEmpty()) << why.toStdString();
        pAdmin.SetDataSource(pConnection);
        ASSERT_TRUE(pAdmin.Connect()) << "cannot reach " << GetParam().name << ": "
                                      << pAdmin.ErrorMessage().toStdString();
        pAdmin.SQLExecute(QStringLiteral("DROP TABLE %1").arg(pAdmin.QuoteIdentifier(kTable)));
        const auto q = [this](const char *name) { return pAdmin.QuoteIdentifier(QString::fromUtf8(name)); };
        pAdmin.SQLExecute(QStringLiteral("CREATE TABLE %1 (%2 VARCHAR(40) NOT NULL, %3 VARCHAR(200), %4 DOUBLE "
                                         "PRECISION, %5 INTEGER, %6 DATE, %7 TIMESTAMP, %8 TEXT, %9 VARCHAR(20))")
                              .arg(pAdmin.QuoteIdentifier(kTable), q("Order"), q("Customer Name"), q("Amount"),
                                   q("Qty"), q("Day"), q("At"), q("Notes"), q("Select")));
        ASSERT_EQ(pAdmin.ErrorCode(), 0) << pAdmin.ErrorMessage().toStdString();
        pAdmin.Commit();
    }

    // A connected back end whose field lists come from its own catalog, as the editor stores them.
    std::unique_ptr<DatabaseODBC> Connected(bool caseInsensitive = false, const QString &table = kTable,
                                            const QString &dataSource = QString())
    {
        auto group = Group({{"ODBCDatabaseName", "Shop"},
                            {"ODBCDataSource", dataSource.isEmpty() ? pConnection : dataSource},
                            {"ODBCTableName", table},
                            {"ODBCCaseInsensitiveMatch", caseInsensitive ? "true" : "false"}});
        auto db = std::make_unique<DatabaseODBC>(group.get(), nullptr);
        db->Connect();
        const QStringList lists = db->DBGetTableFieldNames().split(u';');
        EXPECT_EQ(lists.size(), 4);
        group->SetAttribute(QStringLiteral("DatabaseTableFieldNames"), lists.value(0));
        group->SetAttribute(QStringLiteral("DatabaseTableFieldTypes"), lists.value(1));
        auto withFields = std::make_unique<DatabaseODBC>(group.get(), nullptr);
        withFields->Connect();
        return withFields;
    }

    bool FileDatabase() const { return pAdmin.DBMS() == QLatin1String("SQLite"); }
    bool MariaDB() const { return pAdmin.DBMS() == QLatin1String("MariaDB"); }

    // A back end whose server link passes through a relay the test controls (pRelay); none
    // when the relay cannot listen.
    std::unique_ptr<DatabaseODBC> ThroughRelay()
    {
        const char *host = MariaDB() ? "TILLERBY_TEST_MARIADB_HOST" : "TILLERBY_TEST_PG_HOST";
        const char *port = MariaDB() ? "TILLERBY_TEST_MARIADB_PORT" : "TILLERBY_TEST_PG_PORT";
        pRelay = std::make_unique<LoopbackProxy>(qEnvironmentVariable(host).toUtf8(), quint16(qEnvironmentVariableIntValue(port)));
        if (pRelay->Port() == 0)
            return nullptr;
        const QString at = MariaDB() ? QStringLiteral(";Server=127.0.0.1;Port=%1") : QStringLiteral(";Servername=127.0.0.1;Port=%1");
        return Connected(false, kTable, pConnection + at.arg(pRelay->Port()));
    }

    int RowCount()
    {
        auto rows = pAdmin.SQLSelect(QStringLiteral("SELECT COUNT(*) FROM %1").arg(pAdmin.QuoteIdentifier(kTable)));
        const int count = rows ? rows->IdxField(1).StringValue().toInt() : -1;
        // SQLite holds its read lock until the transaction ends.
        pAdmin.Commit();
        return count;
    }

    QTemporaryDir pDir;
    QString pConnection;
    ODBCDatabase pAdmin;
    std::unique_ptr<LoopbackProxy> pRelay;
    DefnParams pVariables;
    std::shared_ptr<DefnParams> pMap = Group({{"Order", "vOrder"},
                                              {"Customer Name", "vName"},
                                              {"Amount", "vAmount"},
                                              {"Qty", "vQty"},
                                              {"Day", "vDay"},
                                              {"At", "vAt"},
                                              {"Notes", "vNotes"}});
};

}

TEST_P(DatabaseODBCTest, CatalogListsTablesAndTheTablesColumns)
{
    auto db = Connected();
    EXPECT_TRUE((kComma + db->DBGetTableNames() + kComma).contains(kComma + kTable + kComma));
    const QStringList lists = db->DBGetTableFieldNames().split(u';');
    ASSERT_EQ(lists.size(), 4);
    EXPECT_EQ(lists.at(0), "Order,Customer Name,Amount,Qty,Day,At,Notes,Select");
    const QStringList types = lists.at(1).split(u',');
    ASSERT_EQ(types.size(), 8);
    EXPECT_EQ(types.at(0), "5");
    EXPECT_TRUE(types.at(2) == "6" || types.at(2) == "7") << types.at(2).toStdString();
    EXPECT_EQ(types.at(3), "3");
    EXPECT_EQ(types.at(4), "8");
    EXPECT_EQ(types.at(5), "10");
    EXPECT_TRUE(types.at(6) == "5" || types.at(6) == "15") << types.at(6).toStdString();
    EXPECT_EQ(lists.at(2), "false,false,false,false,false,false,false,false");
    EXPECT_EQ(lists.at(3), "false,true,true,true,true,true,true,true");

    db->SetTableName("No Such Table");
    EXPECT_EQ(db->DBGetTableFieldNames(), ";;;");
}

TEST_P(DatabaseODBCTest, StoredTextThatIsNotUTF8ReadsWithReplacementCharacters)
{
    if (std::string(GetParam().name) != "SQLite")
        GTEST_SKIP() << "a server stores only valid text";
    // Latin-1 written by another program: "café" ends in a byte that would start a sequence.
    const auto q = [this](const char *name) { return pAdmin.QuoteIdentifier(QString::fromUtf8(name)); };
    pAdmin.SQLExecute(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES ('L-1', CAST(X'636166E9' AS TEXT), "
                                     "CAST(X'61E97A' AS TEXT))")
                          .arg(pAdmin.QuoteIdentifier(kTable), q("Order"), q("Customer Name"), q("Notes")));
    ASSERT_EQ(pAdmin.ErrorCode(), 0) << pAdmin.ErrorMessage().toStdString();
    pAdmin.Commit();
    auto db = Connected();
    ValuesEmail email({{"vOrder", "L-1"}});
    const QStringList values = Values(RunMode(*db, 0, {}, &pVariables, pMap.get(), &email));
    ASSERT_EQ(values.size(), 8);
    EXPECT_EQ(values.at(1), QStringLiteral("caf\uFFFD"));
    EXPECT_EQ(values.at(6), QStringLiteral("a\uFFFDz"));
}

TEST_P(DatabaseODBCTest, EveryModeEndToEnd)
{
    auto db = Connected();
    ValuesEmail first({{"vOrder", "A-1"},
                       {"vName", "O'Brien \"Ørsted\" – 日本語 😀"},
                       {"vAmount", "12.5"},
                       {"vQty", "7"},
                       {"vDay", "2026-12-14"},
                       {"vAt", "2026-12-14 08:05:09"},
                       {"vNotes", "x'); DROP TABLE t; --"}});
    const QStringList added = {"A-1", "O'Brien \"Ørsted\" – 日本語 😀", "12.5", "7", "2026-12-14",
                               "2026-12-14 08:05:09", "x'); DROP TABLE t; --", ""};

    // Add; the same key again is a refused duplicate.
    EXPECT_EQ(Values(RunMode(*db, 1, {}, &pVariables, pMap.get(), &first)), added);
    EXPECT_EQ(RunMode(*db, 1, {}, &pVariables, pMap.get(), &first), "");
    EXPECT_EQ(RowCount(), 1);

    // Read, exactly and by prefix.
    EXPECT_EQ(Values(RunMode(*db, 5, {}, &pVariables, pMap.get(), &first)), added);
    ValuesEmail prefix({{"vOrder", "A-"}});
    Selection byPrefix;
    byPrefix.exact = false;
    EXPECT_EQ(Values(RunMode(*db, 5, byPrefix, &pVariables, pMap.get(), &prefix)), added);
    EXPECT_EQ(RunMode(*db, 5, {}, &pVariables, pMap.get(), &prefix), "");

    // Update: mapped fields change, the unmapped one keeps its NULL (read as "").
    ValuesEmail changed({{"vOrder", "A-1"}, {"vName", "Zoë"}, {"vAmount", "-0.25"}, {"vQty", "0"}});
    auto someFields = Group({{"Customer Name", "vName"}, {"Amount", "vAmount"}, {"Qty", "vQty"}});
    EXPECT_EQ(Values(RunMode(*db, 2, {}, &pVariables, someFields.get(), &changed)),
              QStringList({"A-1", "Zoë", "-0.25", "0", "2026-12-14", "2026-12-14 08:05:09", "x'); DROP TABLE t; --",
                           ""}));
    ValuesEmail missing({{"vOrder", "Z-9"}, {"vName", "nobody"}});
    EXPECT_EQ(RunMode(*db, 2, {}, &pVariables, someFields.get(), &missing), "");

    // Update or add: an existing key is updated, a new one added.
    ValuesEmail again({{"vOrder", "A-1"}, {"vName", "again"}, {"vAmount", "2"}, {"vQty", "1"}});
    EXPECT_EQ(Values(RunMode(*db, 4, {}, &pVariables, someFields.get(), &again)).value(1), "again");
    ValuesEmail fresh({{"vOrder", "B-2"}, {"vName", "new"}, {"vQty", "3"}, {"vAmount", "1.5"}});
    auto freshFields = Group({{"Order", "vOrder"}, {"Customer Name", "vName"}, {"Amount", "vAmount"}, {"Qty", "vQty"}});
    EXPECT_EQ(Values(RunMode(*db, 4, {}, &pVariables, freshFields.get(), &fresh)),
              QStringList({"B-2", "new", "1.5", "3", "", "", "", ""}));
    EXPECT_EQ(RowCount(), 2);

    // Delete: a key of "%" that is not exact matches only keys that begin with "%".
    ValuesEmail wildcard({{"vOrder", "%"}});
    EXPECT_EQ(RunMode(*db, 3, byPrefix, &pVariables, pMap.get(), &wildcard), "");
    db->DBDeleteRecord(false, "Order", "vOrder", &pVariables, &wildcard);
    EXPECT_EQ(RowCount(), 2);
    EXPECT_EQ(Values(RunMode(*db, 3, {}, &pVariables, pMap.get(), &fresh)).value(0), "B-2");
    EXPECT_EQ(RowCount(), 1);
    EXPECT_EQ(RunMode(*db, 5, {}, &pVariables, pMap.get(), &fresh), "");
}

TEST_P(DatabaseODBCTest, KeyConditionsMatchExactlyOrByPrefixWithOrWithoutCase)
{
    auto plain = Connected(false);
    auto anyCase = Connected(true);
    auto keyOnly = Group({{"Order", "vOrder"}});
    for (const char *key : {"AB-1", "ab-2", "A_B", "AXB", "Müller-9", "Ab"}) {
        ValuesEmail email({{"vOrder", key}});
        ASSERT_FALSE(plain->DBCreateNewRecord(true, "Order", "vOrder", &pVariables, keyOnly.get(), &email).isEmpty());
    }
    const struct {
        const char *key;
        bool exact;
        bool caseInsensitive;
        const char *found; // the first column of the row found, "" for none
    } cases[] = {
        {"AB-1", true, false, "AB-1"}, {"ab-1", true, false, ""},   {"ab-1", true, true, "AB-1"},
        {"AB-", true, false, ""},      {"ab-", false, true, "AB-1"}, {"A_B", true, false, "A_B"},
        {"A_", false, false, "A_B"},   {"AB-2", false, true, "ab-2"}, {"X", false, true, ""},
        // Exact means every character: another accent, or a trailing blank, is another key.
        {"Müller-9", true, false, "Müller-9"}, {"muller-9", true, false, ""}, {"müller-9", true, false, ""},
        {"Muller-9", true, true, ""},          {"müller-9", true, true, "Müller-9"},
        {"Muller", false, true, ""},           {"Ab ", true, false, ""},     {"Ab ", true, true, ""},
        {"Ab ", false, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.exact ? " exact" : " prefix") + (c.caseInsensitive ? " any case" : ""));
        ValuesEmail email({{"vOrder", c.key}});
        DatabaseODBC &db = c.caseInsensitive ? *anyCase : *plain;
        EXPECT_EQ(Values(db.DBReadRecordByKey(c.exact, "Order", "vOrder", &pVariables, &email)).value(0),
                  *c.found ? QString::fromUtf8(c.found) : QStringLiteral("(no record)"));
    }
}

TEST_P(DatabaseODBCTest, RefusedValuesAndStatementsFailTheRecordAndLeaveTheConnectionUsable)
{
    auto db = Connected();
    // Not a number for a numeric column: nothing is sent.
    ValuesEmail bad({{"vOrder", "C-3"}, {"vQty", "7 pcs"}});
    auto wrongColumn = Group({{"Order", "vOrder"}, {"Qty", "vQty"}});
    EXPECT_EQ(ThrownMessage<DatabaseControllerException>(
                  [&] { db->DBCreateNewRecord(false, "Order", "vOrder", &pVariables, wrongColumn.get(), &bad); }),
              QStringLiteral("2;Invalid numeric value;The value '7 pcs' cannot be written to the numeric field 'Qty' of table "
                             "'%1' in database 'Shop' because it is not a number.")
                  .arg(kTable));
    EXPECT_EQ(RowCount(), 0);

    // A statement the data source refuses names the statement with its values written in.
    auto group = Group({{"ODBCDatabaseName", "Shop"},
                        {"ODBCDataSource", pConnection},
                        {"ODBCTableName", kTable},
                        {"DatabaseTableFieldNames", "Order,Quantity"},
                        {"DatabaseTableFieldTypes", "5,3"}});
    DatabaseODBC stale(group.get(), nullptr);
    stale.Connect();
    ValuesEmail good({{"vOrder", "C;3"}, {"vQty", "7"}});
    auto staleMap = Group({{"Order", "vOrder"}, {"Quantity", "vQty"}});
    try {
        stale.DBCreateNewRecord(true, "Order", "vOrder", &pVariables, staleMap.get(), &good);
        ADD_FAILURE() << "the insert into a missing column was not refused";
    } catch (const DatabaseControllerException &exception) {
        EXPECT_NE(exception.GetErrorCode(), 0);
        const QString expected = QStringLiteral(
            "2;Unable to create new database record;A database SQL error (error = %1) has occured and as a result "
            "Tillerby has been unable to create a new record for database 'Shop' and table '%2'.  (SQL = "
            "INSERT INTO %3 (%4, %5) VALUES ('C；3', 7))")
                                     .arg(exception.GetErrorCode())
                                     .arg(kTable, pAdmin.QuoteIdentifier(kTable), pAdmin.QuoteIdentifier("Order"),
                                          pAdmin.QuoteIdentifier("Quantity"));
        // The driver's own reason follows.
        EXPECT_TRUE(exception.Message.startsWith(expected + QStringLiteral(" ("))) << exception.Message.toStdString();
        EXPECT_TRUE(exception.Message.endsWith(QLatin1Char(')'))) << exception.Message.toStdString();
    }
    // The failed transaction is gone: the next statement runs.
    ValuesEmail next({{"vOrder", "D-4"}, {"vQty", "4"}});
    EXPECT_FALSE(db->DBCreateNewRecord(false, "Order", "vOrder", &pVariables, wrongColumn.get(), &next).isEmpty());
    EXPECT_EQ(RowCount(), 1);
}

// The record statements are prepared once and run again for every record: each run must
// write its own values, whatever kind of number it binds, and a refused run must not spoil the
// next one.
TEST_P(DatabaseODBCTest, EveryRecordOfARunWritesItsOwnValues)
{
    pAdmin.SQLExecute(QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)")
                          .arg(pAdmin.QuoteIdentifier(kTable + QStringLiteral(" key")), pAdmin.QuoteIdentifier(kTable),
                               pAdmin.QuoteIdentifier(QStringLiteral("Order"))));
    ASSERT_EQ(pAdmin.ErrorCode(), 0) << pAdmin.ErrorMessage().toStdString();
    pAdmin.Commit();
    auto db = Connected();
    auto fields = Group({{"Order", "vOrder"}, {"Amount", "vAmount"}, {"Qty", "vQty"}, {"Day", "vDay"}});
    struct Row {
        const char *key;
        const char *amount; // bound as an integer, a decimal or a double
        const char *qty;
        const char *day;
    };
    const auto check = [](const QString &record, const Row &row) {
        const QStringList values = Values(record);
        EXPECT_EQ(values.value(0), QString::fromUtf8(row.key));
        EXPECT_DOUBLE_EQ(values.value(2).toDouble(), QByteArray(row.amount).toDouble()) << values.value(2).toStdString();
        EXPECT_EQ(values.value(3), QString::fromUtf8(row.qty));
        EXPECT_EQ(values.value(4), QString::fromUtf8(row.day));
    };
    const auto email = [](const Row &row) {
        return ValuesEmail({{"vOrder", row.key}, {"vAmount", row.amount}, {"vQty", row.qty}, {"vDay", row.day}});
    };

    const Row duplicate{"R-1", "5", "3", "2026-03-01"};
    const Row added[] = {{"R-1", "3", "1", "2026-01-31"},
                         {"R-2", "4.75", "-2", "2026-02-28"},
                         {"R-3", "1e2", "0", "2026-12-31"},
                         {"R-4", "-0.5", "7", "2025-06-15"}};
    for (const Row &row : added) {
        SCOPED_TRACE(std::string("add ") + row.key);
        ValuesEmail message = email(row);
        check(db->DBCreateNewRecord(true, "Order", "vOrder", &pVariables, fields.get(), &message), row);
        if (&row == &added[1]) {
            // A key that is already there: the insert is refused, the next record goes in.
            ValuesEmail refused = email(duplicate);
            EXPECT_TRUE(ThrownMessage<DatabaseControllerException>([&] {
                            db->DBCreateNewRecord(true, "Order", "vOrder", &pVariables, fields.get(), &refused);
                        }).contains("Unable to create new database record"));
        }
    }
    EXPECT_EQ(RowCount(), 4);

    // The same statements again in another order, each number of another kind than before.
    const Row updated[] = {{"R-4", "2.5E-1", "0", "2027-01-01"},
                           {"R-3", "8", "1", "2027-01-02"},
                           {"R-2", "0.125", "2", "2027-01-03"},
                           {"R-1", "-3", "3", "2027-01-04"}};
    for (const Row &row : updated) {
        SCOPED_TRACE(std::string("update ") + row.key);
        ValuesEmail message = email(row);
        check(db->DBUpdateRecord(true, "Order", "vOrder", &pVariables, fields.get(), &message), row);
    }
    EXPECT_EQ(RowCount(), 4);
}

TEST_P(DatabaseODBCTest, ScriptFailuresNameTheOperationAndTheKeyVariable)
{
    auto db = Connected();
    ValuesEmail email({{"vOrder", "E-5"}});
    email.Failing = {"vNotes"};
    auto notes = Group({{"Order", "vOrder"}, {"Notes", "vNotes"}});
    const QString create = ThrownMessage<ScriptExecutionException>(
        [&] { db->DBCreateNewRecord(false, "Order", "vOrder", &pVariables, notes.get(), &email); });
    EXPECT_EQ(create, "2;BASIC script error encountered.;A BASIC script compilation or runtime error has been detected "
                      "whilst attempting to create a database record for key variable 'vOrder'. Please correct the "
                      "associated (embedded) BASIC script and try again.");
    EXPECT_EQ(RowCount(), 0);
    email.Failing = {"vOrder"};
    EXPECT_TRUE(ThrownMessage<ScriptExecutionException>([&] {
                    db->DBDeleteRecord(true, "Order", "vOrder", &pVariables, &email);
                }).contains("whilst attempting to delete a database record using the key variable 'vOrder'"));
    EXPECT_TRUE(ThrownMessage<ScriptExecutionException>([&] {
                    db->DBUpdateRecord(true, "Order", "vOrder", &pVariables, pMap.get(), &email);
                }).contains("whilst attempting to update a database record for key variable 'vOrder'"));
    EXPECT_TRUE(ThrownMessage<ScriptExecutionException>([&] {
                    db->DBReadRecordByKey(true, "Order", "vOrder", &pVariables, &email);
                }).contains("whilst attempting to read a database record using the key variable 'vOrder'"));
}

TEST_P(DatabaseODBCTest, ARecordWhoseKeyIsNotMappedIsStillReportedAsAdded)
{
    auto db = Connected();
    ValuesEmail email({{"vOrder", "F-6"}, {"vName", "no key"}});
    auto noKey = Group({{"Order", "vName"}});
    // The key field takes the name's value: the row cannot be found by the key variable.
    const QString record = db->DBCreateNewRecord(true, "Order", "vOrder", &pVariables, noKey.get(), &email);
    EXPECT_EQ(Values(record), QStringList({"no key", "", "", "", "", "", "", ""}));
    EXPECT_EQ(RowCount(), 1);
}

// A NUL byte in a header or the body: PostgreSQL's driver would keep the text before it, SQLite
// the whole text. Every data source gets the text without it, and finds the record by it again.
TEST_P(DatabaseODBCTest, NulCharactersOfAMessageAreLeftOutOfEveryValue)
{
    auto db = Connected();
    const QString nul(QChar(0));
    ValuesEmail email({{"vOrder", "N" + nul + "-1"},
                       {"vName", "Ann" + nul + " Lee"},
                       {"vQty", "7"},
                       {"vNotes", nul + "from the body" + nul + nul}});
    auto fields = Group({{"Order", "vOrder"}, {"Customer Name", "vName"}, {"Qty", "vQty"}, {"Notes", "vNotes"}});
    const QStringList written = {"N-1", "Ann Lee", "", "7", "", "", "from the body", ""};
    EXPECT_EQ(Values(db->DBCreateNewRecord(false, "Order", "vOrder", &pVariables, fields.get(), &email)), written);

    const auto q = [this](const char *name) { return pAdmin.QuoteIdentifier(QString::fromUtf8(name)); };
    auto rows = pAdmin.SQLSelect(QStringLiteral("SELECT %2, %3, %4 FROM %1")
                                     .arg(pAdmin.QuoteIdentifier(kTable), q("Order"), q("Customer Name"), q("Notes")));
    ASSERT_TRUE(rows) << pAdmin.ErrorMessage().toStdString();
    EXPECT_EQ(ODBCTestSupport::show(ODBCTestSupport::readAll(*rows)), "N-1|Ann Lee|from the body");
    rows.reset();
    pAdmin.Commit();

    EXPECT_EQ(Values(db->DBReadRecordByKey(true, "Order", "vOrder", &pVariables, &email)), written);
    EXPECT_EQ(db->DBCreateNewRecord(false, "Order", "vOrder", &pVariables, fields.get(), &email), "");
    EXPECT_EQ(RowCount(), 1);
}

// PostgreSQL's bigint and bigserial and MySQL's BIGINT take whole numbers of 64 bits.
TEST_P(DatabaseODBCTest, BigIntColumnsTakeSixtyFourBitIntegers)
{
    const QString table = kTable + QStringLiteral(" big");
    const auto q = [this](const QString &name) { return pAdmin.QuoteIdentifier(name); };
    pAdmin.SQLExecute(QStringLiteral("DROP TABLE %1").arg(q(table)));
    ODBCTestSupport::execOrFail(pAdmin, QStringLiteral("CREATE TABLE %1 (%2 VARCHAR(40), %3 BIGINT)")
                                            .arg(q(table), q(QStringLiteral("Order")), q(QStringLiteral("Big"))));
    pAdmin.Commit();
    auto db = Connected(false, table);
    EXPECT_EQ(db->DBGetTableFieldNames().section(u';', 1, 1), "5,19");

    auto fields = Group({{"Order", "vOrder"}, {"Big", "vBig"}});
    const QStringList numbers = {"4294967296", "-9223372036854775808", "9223372036854775807", "-12", "+5"};
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE(numbers.at(i).toStdString());
        ValuesEmail email({{"vOrder", QStringLiteral("B-%1").arg(i)}, {"vBig", numbers.at(i)}});
        EXPECT_EQ(Values(db->DBCreateNewRecord(false, "Order", "vOrder", &pVariables, fields.get(), &email)).value(1),
                  QString::number(numbers.at(i).toLongLong()));
    }
    ValuesEmail text({{"vOrder", "B-x"}, {"vBig", "12 pcs"}});
    EXPECT_TRUE(ThrownMessage<DatabaseControllerException>([&] {
                    db->DBCreateNewRecord(false, "Order", "vOrder", &pVariables, fields.get(), &text);
                }).startsWith("2;Invalid numeric value;"));

    auto rows = pAdmin.SQLSelect(QStringLiteral("SELECT %2 FROM %1 ORDER BY %3")
                                     .arg(q(table), q(QStringLiteral("Big")), q(QStringLiteral("Order"))));
    ASSERT_TRUE(rows) << pAdmin.ErrorMessage().toStdString();
    EXPECT_EQ(ODBCTestSupport::show(ODBCTestSupport::readAll(*rows)),
              "4294967296;-9223372036854775808;9223372036854775807;-12;5");
    rows.reset();
    // The back end's read leaves its transaction open, which would hold the table.
    db.reset();
    pAdmin.SQLExecute(QStringLiteral("DROP TABLE %1").arg(q(table)));
    pAdmin.Commit();
}

// A definition that holds its table's field names but not their types (written by hand, or
// kept from before the table was looked at): each mapped field gets the message's own value.
TEST_P(DatabaseODBCTest, MappedFieldsWithoutStoredTypesTakeTheMessagesValues)
{
    auto group = Group({{"ODBCDatabaseName", "Shop"},
                        {"ODBCDataSource", pConnection},
                        {"ODBCTableName", kTable},
                        {"DatabaseTableFieldNames", "Order,Customer Name,Amount,Qty,Day,At,Notes,Select"}});
    DatabaseODBC db(group.get(), nullptr);
    db.Connect();
    auto fields = Group({{"Order", "vOrder"}, {"Customer Name", "vName"}, {"Qty", "vQty"}, {"Day", "vDay"}});
    ValuesEmail email({{"vOrder", "T-1"}, {"vName", "Ann"}, {"vQty", "7"}, {"vDay", "2026-12-14"}});
    EXPECT_EQ(Values(db.DBCreateNewRecord(false, "Order", "vOrder", &pVariables, fields.get(), &email)),
              QStringList({"T-1", "Ann", "", "7", "2026-12-14", "", "", ""}));
    // The key holds the message's value, so the same key again is a refused duplicate.
    EXPECT_EQ(db.DBCreateNewRecord(false, "Order", "vOrder", &pVariables, fields.get(), &email), "");
    EXPECT_EQ(RowCount(), 1);
}

// Between two records another program changes the database at once: the back end leaves no
// statement or transaction open, in any of the run's database modes.
TEST_P(DatabaseODBCTest, AnotherProgramChangesTheDatabaseBetweenRecords)
{
    auto db = Connected();
    const bool postgreSQL = pAdmin.DBMS() == QLatin1String("PostgreSQL");
    // SQLite: a writer that waits for a lock only briefly. PostgreSQL: a change of the table
    // itself, which waits for every transaction that read it.
    ODBCDatabase other;
    other.SetDataSource(postgreSQL ? pConnection : pConnection + QStringLiteral(";Timeout=200"));
    ASSERT_TRUE(other.Connect()) << other.ErrorMessage().toStdString();
    const auto otherChanges = [&](const char *label) {
        const QString table = other.QuoteIdentifier(kTable);
        if (postgreSQL) {
            other.SQLExecute(QStringLiteral("SET lock_timeout = 1000"));
            other.SQLExecute(QStringLiteral("ALTER TABLE %1 ADD COLUMN extra INTEGER").arg(table));
            EXPECT_EQ(other.ErrorCode(), 0) << label << ": " << other.ErrorMessage().toStdString();
            other.Rollback();
        } else {
            other.SQLExecute(QStringLiteral("INSERT INTO %1 (%2) VALUES ('other')")
                                 .arg(table, other.QuoteIdentifier(QStringLiteral("Order"))));
            EXPECT_EQ(other.ErrorCode(), 0) << label << ": " << other.ErrorMessage().toStdString();
            other.Commit();
            EXPECT_EQ(other.ErrorCode(), 0) << label << ": " << other.ErrorMessage().toStdString();
        }
    };
    const struct {
        const char *label;
        int mode;
        const char *key;
    } records[] = {
        {"add", 1, "B-1"}, {"add again, refused", 1, "B-1"}, {"update", 2, "B-1"},
        {"update or add", 4, "B-2"}, {"read", 5, "B-2"}, {"read, none found", 5, "B-9"},
        {"delete", 3, "B-2"},
    };
    for (const auto &r : records) {
        ValuesEmail email(RecordValues(QString::fromLatin1(r.key)));
        // A refused add is followed by the look for the record as this message writes it.
        if (RunMode(*db, r.mode, {}, &pVariables, pMap.get(), &email).isEmpty() && r.mode == 1) {
            EXPECT_FALSE(db->DBReadRecordAsWritten("Order", "vOrder", &pVariables, pMap.get(), &email).isEmpty());
        }
        otherChanges(r.label);
    }
}

// A message whose record is already there, written as this message writes it (its run ended
// after the commit, before the message left its source), is told from another record of the
// same key: every mapped field compared as the data source stores it.
TEST_P(DatabaseODBCTest, TheRecordAMessageWouldWriteIsToldFromAnotherOfTheSameKey)
{
    auto db = Connected();
    const auto q = [this](const char *name) { return pAdmin.QuoteIdentifier(QString::fromUtf8(name)); };
    const struct {
        const char *label;
        QMap<QString, QString> written; // changed from RecordValues, for the record written first
        const char *column = nullptr;   // then changed by another program to the SQL value
        const char *value = nullptr;
        QMap<QString, QString> message; // changed from what was written, for the message in hand
        bool same;
        // SQLite keeps a time's text as it was written, so there the text itself must match.
        bool differsInSQLite = false;
    } cases[] = {
        {"the same message", {}, nullptr, nullptr, {}, true},
        {"another name", {}, nullptr, nullptr, {{"vName", "Bob"}}, false},
        {"the name in another case", {}, nullptr, nullptr, {{"vName", "ANN"}}, false},
        {"a trailing space", {}, nullptr, nullptr, {{"vName", "Ann "}}, false},
        {"a stored trailing space", {{"vName", "Ann "}}, nullptr, nullptr, {{"vName", "Ann"}}, false},
        {"the same numbers written otherwise", {}, nullptr, nullptr, {{"vAmount", "1.50"}, {"vQty", "+2"}}, true},
        {"another amount", {}, nullptr, nullptr, {{"vAmount", "1.51"}}, false},
        {"another day", {}, nullptr, nullptr, {{"vDay", "2026-12-15"}}, false},
        {"another second", {}, nullptr, nullptr, {{"vAt", "2026-12-14 08:05:10"}}, false},
        {"the same time with its fraction", {}, nullptr, nullptr, {{"vAt", "2026-12-14 08:05:09.000"}}, true, true},
        {"empty notes stored empty", {{"vNotes", ""}}, nullptr, nullptr, {}, true},
        {"empty notes where NULL is stored", {{"vNotes", ""}}, "Notes", "NULL", {}, false},
        {"notes where NULL is stored", {}, "Notes", "NULL", {}, false},
        {"an unmapped field set by another program", {}, "Select", "'checked'", {}, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QString key = QStringLiteral("W-%1").arg(++n);
        QMap<QString, QString> values = RecordValues(key);
        values.insert(c.written);
        ValuesEmail written(values);
        ASSERT_EQ(Values(db->DBCreateNewRecord(false, "Order", "vOrder", &pVariables, pMap.get(), &written)).value(0),
                  key);
        if (c.column) {
            ODBCTestSupport::execOrFail(pAdmin, QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4 = ?")
                                                    .arg(pAdmin.QuoteIdentifier(kTable), q(c.column),
                                                         QString::fromLatin1(c.value), q("Order")),
                                        {key});
            pAdmin.Commit();
        }
        values.insert(c.message);
        ValuesEmail message(values);
        // A duplicate either way; only the record as written counts as this message's.
        EXPECT_EQ(db->DBCreateNewRecord(false, "Order", "vOrder", &pVariables, pMap.get(), &message), "");
        const QString found = db->DBReadRecordAsWritten("Order", "vOrder", &pVariables, pMap.get(), &message);
        if (c.same && !(c.differsInSQLite && pAdmin.DBMS() == QLatin1String("SQLite")))
            EXPECT_EQ(found, db->DBReadRecordByKey(true, "Order", "vOrder", &pVariables, &message));
        else
            EXPECT_EQ(found, "");
    }
    EXPECT_EQ(RowCount(), n);

    // A message whose values this table cannot take is not the one there.
    ValuesEmail notANumber(RecordValues("W-1"));
    notANumber.Values.insert("vQty", "two");
    EXPECT_EQ(db->DBReadRecordAsWritten("Order", "vOrder", &pVariables, pMap.get(), &notANumber), "");
    ValuesEmail failing(RecordValues("W-1"));
    failing.Failing << "vName";
    EXPECT_EQ(db->DBReadRecordAsWritten("Order", "vOrder", &pVariables, pMap.get(), &failing), "");
    // Nor is one of another key.
    ValuesEmail unknown(RecordValues("W-0"));
    EXPECT_EQ(db->DBReadRecordAsWritten("Order", "vOrder", &pVariables, pMap.get(), &unknown), "");
}

// The program's connection cut between two records (its server process ended): the next record
// connects again and is written.
TEST_P(DatabaseODBCTest, ALinkLostBetweenRecordsIsMadeAgain)
{
    if (FileDatabase())
        GTEST_SKIP() << "a file database has no link to lose";
    if (MariaDB()) {
        // Cut between the two (the test cannot pick out the program's session among the others
        // on the shared server to end it there).
        auto db = ThroughRelay();
        ASSERT_TRUE(db) << "the relay could not listen";
        ValuesEmail first(RecordValues("C-1"));
        ASSERT_EQ(Values(RunMode(*db, 4, {}, &pVariables, pMap.get(), &first)).value(0), "C-1");
        pRelay->Cut();
        for (const auto &[mode, key] : {std::pair{4, "C-2"}, std::pair{1, "C-3"}}) {
            ValuesEmail next(RecordValues(QString::fromLatin1(key)));
            EXPECT_EQ(Values(RunMode(*db, mode, {}, &pVariables, pMap.get(), &next)).value(0), key);
        }
        EXPECT_EQ(RowCount(), 3);
        EXPECT_GE(pRelay->Links(), 2) << "no second link was made";
        return;
    }
    // Named, so that its server process can be found and ended.
    const QString name = TestSupport::UniqueName(QStringLiteral("tblost"));
    auto db = Connected(false, kTable, pConnection + QStringLiteral(";ConnSettings=SET application_name TO ") + name);
    ValuesEmail first(RecordValues("C-1"));
    ASSERT_EQ(Values(RunMode(*db, 4, {}, &pVariables, pMap.get(), &first)).value(0), "C-1");

    auto sessions = pAdmin.SQLSelect(
        QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = ?"), {name});
    ASSERT_TRUE(sessions) << pAdmin.ErrorMessage().toStdString();
    ASSERT_FALSE(sessions->IsEOF());
    sessions.reset();
    // Ended once its server process is gone.
    QElapsedTimer clock;
    clock.start();
    int left = 1;
    while (left > 0 && clock.elapsed() < TestSupport::kFarTimeoutMs) {
        auto rows = pAdmin.SQLSelect(
            QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = ?"), {name});
        left = rows ? rows->IdxField(1).StringValue().toInt() : -1;
        rows.reset();
        pAdmin.Commit();
        QThread::msleep(50);
    }
    ASSERT_EQ(left, 0);

    // A read first (update or add), then an add whose duplicate check reads first.
    for (const auto &[mode, key] : {std::pair{4, "C-2"}, std::pair{1, "C-3"}}) {
        ValuesEmail next(RecordValues(QString::fromLatin1(key)));
        EXPECT_EQ(Values(RunMode(*db, mode, {}, &pVariables, pMap.get(), &next)).value(0), key);
    }
    EXPECT_EQ(RowCount(), 3);
}

// The link cut and the server out of reach: every record operation fails with one clear message
// of the kind that ends the definition, and nothing is written twice.
TEST_P(DatabaseODBCTest, ALinkThatCannotBeMadeAgainEndsWithTheConnectionFailure)
{
    if (FileDatabase())
        GTEST_SKIP() << "a file database has no link to lose";
    // The tries themselves are another test's.
    const ShortWaits waits(ODBCDatabase::kDefaultQueryTimeout, 500);
    auto db = ThroughRelay();
    ASSERT_TRUE(db) << "the relay could not listen";
    LoopbackProxy &proxy = *pRelay;
    ValuesEmail first(RecordValues("D-1"));
    ASSERT_EQ(Values(RunMode(*db, 1, {}, &pVariables, pMap.get(), &first)).value(0), "D-1");

    proxy.Close();
    for (int mode : {1, 5, 2, 3}) {
        ValuesEmail next(RecordValues("D-2"));
        try {
            RunMode(*db, mode, {}, &pVariables, pMap.get(), &next);
            ADD_FAILURE() << "mode " << mode << ": no failure";
        } catch (const DatabaseLinkLostException &exception) {
            EXPECT_TRUE(exception.GetMessageText().contains(QLatin1String("ODBC datasource 'Shop' failed")))
                << mode << ": " << exception.GetMessageText().toStdString();
        } catch (const std::exception &exception) {
            ADD_FAILURE() << "mode " << mode << ": " << exception.what();
        }
    }
    EXPECT_EQ(RowCount(), 1);
}

// A statement the data source refuses ends its message with the driver's own reason: a file that
// another program holds locked (SQLite), a right taken away (PostgreSQL).
TEST_P(DatabaseODBCTest, RefusedStatementsEndWithTheDriversOwnReason)
{
    // The test user holds its rights on the whole database: a table's cannot be taken away.
    if (pAdmin.DBMS() == QLatin1String("MariaDB"))
        GTEST_SKIP() << "no right of one table to take away from the MariaDB test user";
    const bool sqlite = pAdmin.DBMS() != QLatin1String("PostgreSQL");
    // A short wait for the lock: the test need not sit out the program's own.
    auto db = Connected(false, kTable, sqlite ? pConnection + QStringLiteral(";Timeout=200") : pConnection);
    ValuesEmail first(RecordValues("E-1"));
    ASSERT_EQ(Values(RunMode(*db, 1, {}, &pVariables, pMap.get(), &first)).value(0), "E-1");

    const QString table = pAdmin.QuoteIdentifier(kTable);
    struct Restore {
        ODBCDatabase &admin;
        QString table;
        bool sqlite;
        ~Restore()
        {
            if (sqlite) {
                admin.Rollback();
            } else {
                admin.SQLExecute(QStringLiteral("GRANT ALL ON %1 TO CURRENT_USER").arg(table));
                admin.Commit();
            }
        }
    } restore{pAdmin, table, sqlite};
    QString reason;
    if (sqlite) {
        // Another program's change waits for its commit: the file is locked for writing.
        pAdmin.SQLExecute(QStringLiteral("INSERT INTO %1 (%2) VALUES ('other')").arg(table, pAdmin.QuoteIdentifier("Order")));
        reason = QStringLiteral("database is locked");
    } else {
        pAdmin.SQLExecute(QStringLiteral("REVOKE ALL ON %1 FROM CURRENT_USER").arg(table));
        pAdmin.Commit();
        reason = QStringLiteral("permission denied");
    }
    ASSERT_EQ(pAdmin.ErrorCode(), 0) << pAdmin.ErrorMessage().toStdString();

    ValuesEmail message(RecordValues("E-1"));
    const std::vector<std::pair<QString, std::function<void()>>> operations{
        {"Unable to create new database record",
         [&] { db->DBCreateNewRecord(true, "Order", "vOrder", &pVariables, pMap.get(), &message); }},
        {"Unable to update database record",
         [&] { db->DBUpdateRecord(true, "Order", "vOrder", &pVariables, pMap.get(), &message); }},
        {"Unable to delete database record", [&] { db->DBDeleteRecord(true, "Order", "vOrder", &pVariables, &message); }},
        {"Unable to retrieve database record", [&] { db->DBReadRecordByKey(true, "Order", "vOrder", &pVariables, &message); }},
    };
    for (const auto &[title, operation] : operations) {
        // A lock held for writing leaves reading free.
        if (sqlite && title.contains(QLatin1String("retrieve")))
            continue;
        SCOPED_TRACE(title.toStdString());
        try {
            operation();
            ADD_FAILURE() << "not refused";
        } catch (const DatabaseControllerException &exception) {
            const QString text = exception.Message;
            EXPECT_NE(exception.GetErrorCode(), 0);
            EXPECT_TRUE(text.startsWith(QStringLiteral("2;") + title + QLatin1Char(';'))) << text.toStdString();
            const qsizetype statement = text.indexOf(QLatin1String("(SQL = "));
            const qsizetype said = text.indexOf(reason, 0, Qt::CaseInsensitive);
            EXPECT_GT(statement, 0) << text.toStdString();
            EXPECT_GT(said, statement) << "the driver's reason is missing or not at the end: " << text.toStdString();
            EXPECT_TRUE(text.endsWith(QLatin1Char(')'))) << text.toStdString();
        }
    }
}

// The server has made a change and its answer to the commit is lost with the link: whether the
// change is in cannot be told. The message says so, ends the definition like a lost link, and the
// change is never run again as if it had failed.
TEST_P(DatabaseODBCTest, ACommitWhoseAnswerIsLostIsReportedAsUnknownAndNotRunAgain)
{
    if (FileDatabase())
        GTEST_SKIP() << "a file database has no link to lose";
    auto db = ThroughRelay();
    ASSERT_TRUE(db) << "the relay could not listen";
    LoopbackProxy &proxy = *pRelay;
    ValuesEmail message(RecordValues("U-1"));
    ValuesEmail renamed({{"vOrder", "U-1"}, {"vName", "Zoë"}});
    auto nameOnly = Group({{"Order", "vOrder"}, {"Customer Name", "vName"}});
    const auto names = [this] {
        QStringList found;
        auto rows = pAdmin.SQLSelect(QStringLiteral("SELECT %1 FROM %2")
                                         .arg(pAdmin.QuoteIdentifier("Customer Name"), pAdmin.QuoteIdentifier(kTable)));
        if (rows)
            for (const QStringList &row : ODBCTestSupport::readAll(*rows))
                found << row.value(0);
        rows.reset();
        pAdmin.Commit();
        return found;
    };
    struct Case {
        QByteArray reply;     // the PostgreSQL server's answer to the change, before the commit's
        QByteArray statement; // the change as it goes to the MariaDB server, before the commit
        QString change;
        std::function<void()> run;
        QStringList after;
        QString then; // what the message says becomes of the record
    };
    // Duplicates allowed: an insert run again would show as a second row, and no later run can
    // tell it from another message's: the message says so instead of promising a check.
    const std::vector<Case> cases{
        {QByteArray("INSERT 0 1\0", 11), "INSERT INTO", "created",
         [&] { db->DBCreateNewRecord(true, "Order", "vOrder", &pVariables, pMap.get(), &message); }, {"Ann"},
         "As this definition allows duplicate records, the next run will add its record again, so look for it in "
         "table '" + kTable + "' first."},
        {QByteArray("UPDATE 1\0", 9), "UPDATE ", "updated",
         [&] { db->DBUpdateRecord(true, "Order", "vOrder", &pVariables, nameOnly.get(), &renamed); }, {"Zoë"},
         "the next run will find out whether the change was made."},
        {QByteArray("DELETE 1\0", 9), "DELETE FROM", "deleted", [&] { db->DBDeleteRecord(true, "Order", "vOrder", &pVariables, &message); },
         {}, "the next run will find out whether the change was made."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change.toStdString());
        if (MariaDB()) {
            // The commit reaches the server; the link is cut at the first byte of its answer, so
            // the server has finished the commit when the client learns of the cut (a cut as the
            // commit goes out leaves the test reading before the server has committed).
            proxy.When(LoopbackProxy::Way::ToServer, "COMMIT", 1, LoopbackProxy::Act::Pass, [&proxy] {
                proxy.AtByte(LoopbackProxy::Way::ToClient, proxy.Bytes(LoopbackProxy::Way::ToClient) + 1,
                             LoopbackProxy::Act::Cut);
            });
            proxy.After(LoopbackProxy::Way::ToServer, c.statement);
        } else {
            proxy.When(LoopbackProxy::Way::ToClient, QByteArray("COMMIT\0", 7), 1, LoopbackProxy::Act::Cut);
            proxy.After(LoopbackProxy::Way::ToClient, c.reply);
        }
        try {
            c.run();
            ADD_FAILURE() << "the lost answer went unnoticed";
        } catch (const DatabaseControllerException &exception) {
            EXPECT_NE(dynamic_cast<const DatabaseLinkLostException *>(&exception), nullptr)
                << "not of the kind that ends the definition";
            EXPECT_TRUE(exception.GetMessageText().contains(QStringLiteral("may or may not have been ") + c.change))
                << exception.GetMessageText().toStdString();
            EXPECT_TRUE(exception.GetMessageText().contains(c.then)) << exception.GetMessageText().toStdString();
        }
        EXPECT_TRUE(proxy.Fired());
        proxy.Reset();
        EXPECT_EQ(names(), c.after);
    }
}

// The link cut and the server refusing for a while (restarting): the back end tries again, further
// apart each time, and the record is written, after a moment's refusal as after several seconds'
// (a service restarted); a user who cancels meanwhile ends the wait.
TEST_P(DatabaseODBCTest, ALinkIsMadeAgainWhenTheServerIsBackFromARestart)
{
    if (FileDatabase())
        GTEST_SKIP() << "a file database has no link to lose";
    auto db = ThroughRelay();
    ASSERT_TRUE(db) << "the relay could not listen";
    LoopbackProxy &proxy = *pRelay;
    ValuesEmail first(RecordValues("B-1"));
    ASSERT_EQ(Values(RunMode(*db, 1, {}, &pVariables, pMap.get(), &first)).value(0), "B-1");

    int rows = 1;
    for (const int downMs : {1000, 8000}) {
        SCOPED_TRACE(downMs);
        proxy.Cut();
        proxy.RefuseFor(downMs);
        const int refusedBefore = proxy.Refused();
        ValuesEmail next(RecordValues(QStringLiteral("B-%1").arg(downMs)));
        EXPECT_EQ(Values(RunMode(*db, 1, {}, &pVariables, pMap.get(), &next)).value(0), QStringLiteral("B-%1").arg(downMs));
        EXPECT_GE(proxy.Refused() - refusedBefore, 1) << "the server was never met down";
        EXPECT_EQ(RowCount(), ++rows);
    }

    proxy.Cut();
    proxy.RefuseFor(600000);
    gCancelled = true;
    ValuesEmail third(RecordValues("B-3"));
    EXPECT_THROW(RunMode(*db, 1, {}, &pVariables, pMap.get(), &third), CancelException);
    gCancelled = false;
    EXPECT_EQ(RowCount(), rows);
}

// Another session holds the table locked longer than a statement may wait: every record
// operation fails within that wait with the driver's reason, as a busy database (which ends the
// definition, its messages left at the source), and writes again once the lock is gone.
TEST_P(DatabaseODBCTest, ATableLockedPastTheStatementTimeOutFailsEachRecordAsBusy)
{
    const QString dbms = pAdmin.DBMS();
    const bool sqlite = dbms == QLatin1String("SQLite");
    const bool postgreSQL = dbms == QLatin1String("PostgreSQL");
    const ShortWaits waits(1);
    auto db = Connected(false, kTable, sqlite ? pConnection + QStringLiteral(";Timeout=200") : pConnection);
    ValuesEmail first(RecordValues("L-1"));
    ASSERT_EQ(Values(RunMode(*db, 1, {}, &pVariables, pMap.get(), &first)).value(0), "L-1");

    const QString table = pAdmin.QuoteIdentifier(kTable);
    QString reason;
    if (sqlite) {
        // The file stays locked, for readers too, until that connection closes.
        ODBCTestSupport::execOrFail(pAdmin, QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        ODBCTestSupport::execOrFail(pAdmin, QStringLiteral("CREATE TABLE %1 (k INTEGER)").arg(pAdmin.QuoteIdentifier("Lock")));
        pAdmin.Commit();
        reason = QStringLiteral("database is locked");
    } else if (postgreSQL) {
        ODBCTestSupport::execOrFail(pAdmin, QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(table));
        reason = QStringLiteral("statement timeout");
    } else {
        ODBCTestSupport::execOrFail(pAdmin, QStringLiteral("LOCK TABLES %1 WRITE").arg(table));
        reason = QStringLiteral("max_statement_time exceeded");
    }
    ValuesEmail message(RecordValues("L-1"));
    const std::vector<std::pair<QString, std::function<void()>>> operations{
        {"Unable to retrieve database record", [&] { db->DBReadRecordByKey(true, "Order", "vOrder", &pVariables, &message); }},
        {"Unable to create new database record",
         [&] { db->DBCreateNewRecord(true, "Order", "vOrder", &pVariables, pMap.get(), &message); }},
        {"Unable to update database record",
         [&] { db->DBUpdateRecord(true, "Order", "vOrder", &pVariables, pMap.get(), &message); }},
        {"Unable to delete database record", [&] { db->DBDeleteRecord(true, "Order", "vOrder", &pVariables, &message); }},
    };
    for (const auto &[title, operation] : operations) {
        SCOPED_TRACE(title.toStdString());
        try {
            operation();
            ADD_FAILURE() << "not refused";
        } catch (const DatabaseBusyException &exception) {
            EXPECT_TRUE(exception.Message.startsWith(QStringLiteral("2;") + title + QLatin1Char(';')))
                << exception.Message.toStdString();
            EXPECT_TRUE(exception.Message.contains(reason)) << exception.Message.toStdString();
        } catch (const std::exception &exception) {
            ADD_FAILURE() << "not as busy: " << exception.what();
        }
    }

    if (sqlite) {
        pAdmin.Close();
        ASSERT_TRUE(pAdmin.Connect()) << pAdmin.ErrorMessage().toStdString();
    } else {
        if (!postgreSQL)
            ODBCTestSupport::execOrFail(pAdmin, QStringLiteral("UNLOCK TABLES"));
        pAdmin.Rollback();
    }
    ValuesEmail second(RecordValues("L-2"));
    EXPECT_EQ(Values(RunMode(*db, 1, {}, &pVariables, pMap.get(), &second)).value(0), "L-2");
    EXPECT_EQ(RowCount(), 2);
}

namespace {
// A server on loopback that accepts every connection and never sends a byte, on a thread of its
// own. Cut ends every connection it holds.
class SilentServer {
public:
    SilentServer()
    {
        pListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (pListener < 0 || ::bind(pListener, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(pListener, 16) != 0 || ::getsockname(pListener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        pPort = ntohs(address.sin_port);
        pThread = std::thread([this] {
            for (;;) {
                const int link = ::accept4(pListener, nullptr, nullptr, SOCK_CLOEXEC);
                if (link < 0)
                    return;
                const std::lock_guard<std::mutex> guard(pLock);
                pLinks.push_back(link);
            }
        });
    }
    ~SilentServer()
    {
        if (pListener >= 0)
            ::shutdown(pListener, SHUT_RDWR); // ends the accept
        if (pThread.joinable())
            pThread.join();
        for (const int link : pLinks)
            ::close(link);
        if (pListener >= 0)
            ::close(pListener);
    }
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    quint16 Port() const { return pPort; }
    int Links() const
    {
        const std::lock_guard<std::mutex> guard(pLock);
        return int(pLinks.size());
    }
    void Cut()
    {
        const std::lock_guard<std::mutex> guard(pLock);
        for (const int link : pLinks)
            ::shutdown(link, SHUT_RDWR);
    }

private:
    int pListener = -1;
    quint16 pPort = 0;
    std::thread pThread;
    mutable std::mutex pLock;
    std::vector<int> pLinks;
};

// Connects the back end while a safety limit far beyond any wait of the program stands by to
// cut the server's links; false when that cut had to end the connect. The message is the
// connect's failure, or "(connected)".
bool ConnectEndsByItself(DatabaseODBC &db, SilentServer &server, QString &message)
{
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    bool cut = false;
    std::thread safety([&] {
        std::unique_lock<std::mutex> guard(lock);
        if (!changed.wait_for(guard, std::chrono::seconds(120), [&] { return finished; })) {
            cut = true;
            server.Cut();
        }
    });
    message = QStringLiteral("(connected)");
    try {
        db.Connect();
    } catch (const DatabaseControllerException &exception) {
        message = exception.GetMessageText();
    }
    {
        const std::lock_guard<std::mutex> guard(lock);
        finished = true;
    }
    changed.notify_all();
    safety.join();
    return !cut;
}
}

// A server that takes the connection and never answers it: connecting fails by the program's
// wait (psqlODBC keeps ODBC's login time-out, MariaDB's driver only its own CONN_TIMEOUT), or by
// the wait the user set for MariaDB's driver in the connection text or the data source's entry,
// which the program's own does not replace.
TEST_P(DatabaseODBCTest, AServerThatNeverAnswersTheLoginFailsTheConnection)
{
    if (FileDatabase())
        GTEST_SKIP() << "a file has no login to wait for";
    SilentServer server;
    ASSERT_NE(server.Port(), 0);
    const QString at = (MariaDB() ? QStringLiteral(";Server=127.0.0.1;Port=%1") : QStringLiteral(";Servername=127.0.0.1;Port=%1"))
                           .arg(server.Port());

    // A data source of this test's own whose entry sets MariaDB's wait.
    const QString ownName = QStringLiteral("silent%1").arg(QCoreApplication::applicationPid());
    QFile ownIni(pDir.filePath(QStringLiteral("odbc.ini")));
    ASSERT_TRUE(ownIni.open(QIODevice::WriteOnly));
    ownIni.write(QStringLiteral("[%1]\nDriver = MariaDB Unicode\nServer = 127.0.0.1\nPort = %2\nDatabase = mailtest\n"
                                "User = mailuser\nConn_Timeout = 1\n")
                     .arg(ownName)
                     .arg(server.Port())
                     .toUtf8());
    ownIni.close();

    struct Case {
        const char *name;
        bool mariaDBOnly;
        int programSeconds; // where the user's wait must end the connect, one far beyond the safety limit
        QString dataSource;
        QString odbcIni; // the user's data sources, when not the test servers' own
    };
    const std::vector<Case> cases{
        {"the program's wait", false, 1, pConnection + at, QString()},
        {"CONN_TIMEOUT in the connection text", true, 3600, pConnection + at + QStringLiteral(";CONN_TIMEOUT=1"), QString()},
        {"Conn_Timeout in the data source's entry", true, 3600, QStringLiteral("DSN=") + ownName, ownIni.fileName()},
    };
    for (const Case &c : cases) {
        if (c.mariaDBOnly && !MariaDB())
            continue;
        SCOPED_TRACE(c.name);
        const ShortWaits waits(c.programSeconds);
        std::optional<ScopedEnvironment> odbcIni;
        if (!c.odbcIni.isEmpty())
            odbcIni.emplace("ODBCINI", c.odbcIni);
        const int linksBefore = server.Links();
        auto group = Group({{"ODBCDatabaseName", "Shop"}, {"ODBCDataSource", c.dataSource}, {"ODBCTableName", kTable}});
        DatabaseODBC db(group.get(), nullptr);
        QString message;
        EXPECT_TRUE(ConnectEndsByItself(db, server, message)) << "still connecting at the safety limit";
        EXPECT_TRUE(message.contains(QLatin1String("ODBC datasource 'Shop' failed"))) << message.toStdString();
        EXPECT_GT(server.Links(), linksBefore) << "the server was never reached";
    }
}

// A SQLite file another program holds locked when a definition is checked: the check says that
// the table list could not be read and why, not that the table is missing from it.
TEST_P(DatabaseODBCTest, ADefinitionCheckedWhileTheFileIsLockedSaysItIsLocked)
{
    if (pAdmin.DBMS() != QLatin1String("SQLite"))
        GTEST_SKIP() << "a server answers its catalogue past a lock";
    DatabaseController::RegisterBackEnds();
    DatabaseParams params(QStringLiteral("DatabaseDetails"));
    for (const auto &[key, value] : QList<std::pair<QString, QString>>{
             {"DatabaseMode", "1"},
             {"DatabaseType", "2"},
             {"ODBCDatabaseName", "Shop"},
             {"ODBCDataSource", pConnection + QStringLiteral(";Timeout=200")},
             {"ODBCTableName", kTable},
             {"DatabaseTableFieldNames", "Order,Customer Name,Amount,Qty,Day,At,Notes,Select"}})
        params.SetAttribute(key, value);
    ODBCTestSupport::execOrFail(pAdmin, QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
    ODBCTestSupport::execOrFail(pAdmin, QStringLiteral("CREATE TABLE %1 (k INTEGER)").arg(pAdmin.QuoteIdentifier("Lock")));
    pAdmin.Commit();

    params.Validate(nullptr);
    const std::shared_ptr<ErrorList> list = pErrors.GetErrorList();
    ASSERT_TRUE(list);
    QStringList messages;
    for (qint32 i = 0; i <= list->GetMessageCount(); ++i)
        messages << list->GetMessage(i);
    ASSERT_EQ(messages.size(), 1) << messages.join(u'\n').toStdString();
    EXPECT_TRUE(messages.at(0).startsWith(QLatin1String("2;Unable to retrieve list of database tables.;")))
        << messages.at(0).toStdString();
    EXPECT_TRUE(messages.at(0).contains(QLatin1String("database is locked"))) << messages.at(0).toStdString();

    // Once the other program lets go, the same check passes.
    pAdmin.Close();
    pErrors.Clear();
    params.Validate(nullptr);
    EXPECT_LT(pErrors.GetErrorCount(), 0);
}

// A record is read back after its commit only while a later step reads it (a notification):
// without, the statements that reach the server are the duplicate check, the change and its
// commit, and the row written is the same.
TEST_P(DatabaseODBCTest, ARecordIsReadBackOnlyWhenALaterStepReadsIt)
{
    if (FileDatabase())
        GTEST_SKIP() << "a file database has no link to count round trips on";
    if (pAdmin.DBMS() != QLatin1String("PostgreSQL"))
        GTEST_SKIP() << "round trips are counted by PostgreSQL's ready-for-query message";
    auto db = ThroughRelay();
    ASSERT_TRUE(db) << "the relay could not listen";
    LoopbackProxy &proxy = *pRelay;
    proxy.Record();
    // Round trips to the server since the last call: each ends with the server's ReadyForQuery.
    size_t seen = 0;
    const auto roundTrips = [&] {
        const std::vector<LoopbackProxy::Chunk> chunks = proxy.Transcript();
        int count = 0;
        for (size_t i = seen; i < chunks.size(); ++i)
            if (chunks[i].way == LoopbackProxy::Way::ToClient)
                count += int(chunks[i].bytes.count(QByteArray("Z\0\0\0\x05", 5)));
        seen = chunks.size();
        return count;
    };
    auto fewer = Group({{"Order", "vOrder"}, {"Customer Name", "vName"}});
    // Statements prepared and the catalog read once, before anything is counted.
    ValuesEmail warm(RecordValues(QStringLiteral("R-0")));
    RunMode(*db, 1, {}, &pVariables, pMap.get(), &warm);
    RunMode(*db, 2, {}, &pVariables, fewer.get(), &warm);
    int addTrips[2] = {0, 0};
    int updateTrips[2] = {0, 0};
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "read back" : "not read back");
        db->SetRecordRead(read);
        const QString key = read ? QStringLiteral("R-1") : QStringLiteral("R-2");
        ValuesEmail message(RecordValues(key));
        roundTrips();
        const QString added = RunMode(*db, 1, {}, &pVariables, pMap.get(), &message);
        addTrips[read] = roundTrips();
        const QStringList row = {key, "Ann", "1.5", "2", "2026-12-14", "2026-12-14 08:05:09", "n", ""};
        EXPECT_EQ(Values(added), row);
        EXPECT_EQ(Values(RunMode(*db, 5, {}, &pVariables, pMap.get(), &message)), row);

        ValuesEmail changed({{"vOrder", key}, {"vName", "Zoë"}});
        roundTrips();
        const QString updated = RunMode(*db, 2, {}, &pVariables, fewer.get(), &changed);
        updateTrips[read] = roundTrips();
        EXPECT_EQ(Values(updated).value(1), "Zoë");
        QStringList changedRow = row;
        changedRow[1] = QStringLiteral("Zoë");
        EXPECT_EQ(Values(RunMode(*db, 5, {}, &pVariables, pMap.get(), &message)), changedRow);
    }
    EXPECT_EQ(RowCount(), 3);
    // The read back is a transaction of its own: its start, the SELECT and its end.
    EXPECT_EQ(addTrips[true] - addTrips[false], 3) << addTrips[true];
    EXPECT_EQ(updateTrips[true] - updateTrips[false], 3) << updateTrips[true];
}

INSTANTIATE_TEST_SUITE_P(Databases, DatabaseODBCTest,
                         ::testing::Values(kSQLite, kPostgreSQL, kPostgreSQLTransactionRollback,
                                           kPostgreSQLUnicode, kMariaDB),
                         [](const ::testing::TestParamInfo<Backend> &info) { return std::string(info.param.name); });

// A processing run has nobody to answer the data-source chooser or a driver's prompt: a data
// source that cannot be reached as it stands fails at once, the driver's reason after the message.
TEST_F(DatabaseTestBase, ODBCConnectFailureGivesTheReasonNeverTheConnectionTextNorTheChooser)
{
    const QString failed = "2;ODBC Datasource connection  failed;Your attempted connection to ODBC datasource 'Shop' "
                           "failed. This may be because Tillerby was unable to locate an active (running) database "
                           "described by the datasource. Before trying again make sure that the required database "
                           "is active and can be reached from your computer. (";
    const struct {
        const char *dataSource;
        const char *reason;
    } cases[] = {
        {"DSN=no-such-source;UID=me;PWD=topsecret", "Data source name not found"},
        {"", "No ODBC data source has been chosen"},
    };
    int dialogs = 0;
    DialogSeam::SetAnswerer([&dialogs](QDialog *) {
        ++dialogs;
        return int(QDialog::Rejected);
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dataSource);
        auto group = Group({{"ODBCDatabaseName", "Shop"}, {"ODBCDataSource", c.dataSource}, {"ODBCTableName", "t"}});
        DatabaseODBC db(group.get(), nullptr);
        const QString message = ThrownMessage<DatabaseControllerException>([&] { db.Connect(); });
        EXPECT_TRUE(message.startsWith(failed)) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.reason))) << message.toStdString();
        EXPECT_TRUE(message.endsWith(u')')) << message.toStdString();
        // The reason stays inside the message's text.
        EXPECT_EQ(message.count(u';'), 2) << message.toStdString();
        EXPECT_FALSE(message.contains("topsecret")) << message.toStdString();
        EXPECT_FALSE(db.IsConnected());
        // Releasing an unconnected back end, or disconnecting twice, does nothing.
        db.Disconnect();
        db.Disconnect();
    }
    DialogSeam::ClearAnswerers();
    EXPECT_EQ(dialogs, 0);
}

TEST_F(DatabaseTestBase, DisplaySQLPutsTheStatementOnTheClipboardOnlyWhenAsked)
{
    auto group = Group({{"ODBCDatabaseName", "Shop"}});
    DatabaseODBC db(group.get(), nullptr);
    for (const char *answer : {"Cancel", "Place on Clipboard"}) {
        SCOPED_TRACE(answer);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QString asked;
        DialogSeam::SetAnswerer([&](QDialog *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            EXPECT_TRUE(box);
            if (!box)
                return 0;
            asked = box->text();
            for (QAbstractButton *button : box->buttons())
                if (button->text() == QString::fromLatin1(answer))
                    button->click();
            return 0;
        });
        db.DisplaySQL(QStringLiteral("SELECT 1"));
        DialogSeam::ClearAnswerers();
        EXPECT_EQ(asked, "Place the current SQL command string on the clipboard ?");
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  QString::fromLatin1(answer) == QLatin1String("Cancel") ? "before" : "SELECT 1");
    }
}

TEST_F(DatabaseTestBase, DefinitionsMakeTheRegisteredBackEnds)
{
    DatabaseController::RegisterBackEnds();
    DatabaseParams params(QStringLiteral("DatabaseDetails"));
    params.SetAttribute(QStringLiteral("DatabaseType"), QStringLiteral("2"));
    params.SetAttribute(QStringLiteral("ODBCDatabaseName"), QStringLiteral("Shop"));
    auto odbc = std::dynamic_pointer_cast<DatabaseODBC>(params.GetProcessObject(nullptr));
    ASSERT_TRUE(odbc);
    EXPECT_EQ(odbc->GetDatabaseName(), "Shop");
    EXPECT_EQ(odbc->GetDatabaseFile(), "");
    params.SetAttribute(QStringLiteral("DatabaseType"), QStringLiteral("3"));
    EXPECT_FALSE(params.GetProcessObject(nullptr));
    params.SetAttribute(QStringLiteral("DatabaseType"), QStringLiteral("1"));
    EXPECT_TRUE(std::dynamic_pointer_cast<DatabaseController>(params.GetProcessObject(nullptr)));
}
