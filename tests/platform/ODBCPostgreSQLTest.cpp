/*
 * Tests ODBCDatabase against the PostgreSQL test server. The fixture opens one connection in
 * SetUp, and most tests pass it to shared checks from ODBCTestSupport. checkStatementAfterFailure
 * runs three failing statements in turn. After each one it checks that an insert and a commit on
 * the same connection still succeed.
 */
#include "ODBCTestSupport.h"

using namespace ODBCTestSupport;

namespace {
// The private cluster of tests/servers/start-postgres.sh, reached through the data source that
// tests/servers/start-odbc.sh writes; ./test starts both and passes their variables on.
class ODBCPostgreSQLTest : public ::testing::Test {
protected:
    // Open's assertions return only from Open; wrapping them makes a fatal failure there end SetUp
    // too, so the test body does not run without a connection.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(pDb)); }

    // Extra options go after the data source's name.
    static void Open(ODBCDatabase &db, const QString &options = QString())
    {
        const QString dsn = qEnvironmentVariable("TILLERBY_TEST_PG_DSN");
        ASSERT_FALSE(dsn.isEmpty()) << "TILLERBY_TEST_PG_DSN is not set: these tests need the PostgreSQL "
                                       "test server and its ODBC data source (run ./test, or "
                                       "tests/servers/start-all and read its env file)";
        // Options are appended as they are, so they must bring their own leading separator, as in
        // ";Protocol=7.4-0".
        db.SetDataSource(dsn + options);
        ASSERT_TRUE(db.Connect()) << "cannot reach the PostgreSQL test server through " << dsn.toStdString()
                                  << " (ODBCINI=" << qEnvironmentVariable("ODBCINI").toStdString()
                                  << "): " << db.ErrorMessage().toStdString();
    }

    ODBCDatabase pDb;
};

void checkStatementAfterFailure(ODBCDatabase &db)
{
    const QString table = db.QuoteIdentifier(QStringLiteral("PgAfterFailure"));
    // Unchecked because the table is absent on a first run; any leftover table from an earlier run
    // is removed.
    db.SQLExecute(QStringLiteral("DROP TABLE %1").arg(table));
    execOrFail(db, QStringLiteral("CREATE TABLE %1 (v INTEGER PRIMARY KEY)").arg(table));
    // Committing the table and its first row here means a failure that rolls back the transaction
    // cannot take them away.
    db.Commit();
    execOrFail(db, QStringLiteral("INSERT INTO %1 (v) VALUES (1)").arg(table));
    db.Commit();

    const struct {
        const char *label;
        QString statement;
    } failures[] = {
        {"duplicate key", QStringLiteral("INSERT INTO %1 (v) VALUES (1)").arg(table)},
        {"syntax", QStringLiteral("INSERT INTO %1 VALUES (").arg(table)},
        {"failed query", QStringLiteral("SELECT v / 0 FROM %1").arg(table)},
    };
    // Each failure is followed by inserting the next value (2, 3, then 4), so a final read other
    // than "1;2;3;4" shows which follow-up insert was lost.
    int next = 2;
    for (const auto &f : failures) {
        SCOPED_TRACE(f.label);
        // Run through SQLSelect even for the inserts: each must come back with no result set and a
        // non-zero error code.
        auto rs = db.SQLSelect(f.statement);
        EXPECT_FALSE(rs);
        EXPECT_NE(db.ErrorCode(), 0);
        execOrFail(db, QStringLiteral("INSERT INTO %1 (v) VALUES (?)").arg(table), {next++});
        db.Commit();
        // The commit must leave the error code at 0, so the earlier failure's error does not
        // linger.
        EXPECT_EQ(db.ErrorCode(), 0) << db.ErrorMessage().toStdString();
    }
    auto rs = db.SQLSelect(QStringLiteral("SELECT v FROM %1 ORDER BY v").arg(table));
    ASSERT_TRUE(rs) << db.ErrorMessage().toStdString();
    EXPECT_EQ(show(readAll(*rs)), "1;2;3;4");
}
}

TEST_F(ODBCPostgreSQLTest, ConnectsAndNamesTheSystemAndItsQuote)
{
    EXPECT_EQ(pDb.DBMS(), QStringLiteral("PostgreSQL"));
    EXPECT_EQ(pDb.IdentifierQuote(), QStringLiteral("\""));
}

TEST_F(ODBCPostgreSQLTest, RoundTripsValuesThroughBoundParameters)
{
    checkRoundTrip(pDb, QStringLiteral("PG Order Items"));
}

TEST_F(ODBCPostgreSQLTest, CatalogueListsTablesColumnsTypesAndKeys)
{
    checkCatalog(pDb, QStringLiteral("PgCat"));
}

TEST_F(ODBCPostgreSQLTest, BadStatementGivesCodeAndMessage)
{
    checkBadStatement(pDb);
}

TEST_F(ODBCPostgreSQLTest, CommitKeepsAndRollbackDrops)
{
    ODBCDatabase other;
    ASSERT_NO_FATAL_FAILURE(Open(other));
    checkCommitAndRollback(pDb, other, QStringLiteral("PgTx"));
}

// PostgreSQL refuses every statement of a transaction after a failed one. The driver rolls back
// the failed statement alone by default; where it is set to leave that to the program
// (Protocol=7.4-0), the failure rolls the transaction back so that the next statement runs.
TEST_F(ODBCPostgreSQLTest, StatementAfterAFailedOneIsAccepted)
{
    // A fresh connection for each option string, so each driver setting applies from the start;
    // the empty string keeps the driver's default.
    for (const QString &options : {QString(), QStringLiteral(";Protocol=7.4-0")}) {
        SCOPED_TRACE(options.toStdString());
        ODBCDatabase db;
        ASSERT_NO_FATAL_FAILURE(Open(db, options));
        checkStatementAfterFailure(db);
    }
}

TEST_F(ODBCPostgreSQLTest, NoRowTouchedIsNotAFailure)
{
    const QString table = pDb.QuoteIdentifier(QStringLiteral("PgNoRow"));
    pDb.SQLExecute(QStringLiteral("DROP TABLE %1").arg(table));
    execOrFail(pDb, QStringLiteral("CREATE TABLE %1 (v INTEGER)").arg(table));
    // The table is empty, so this UPDATE and the DELETE touch no row and must still count as
    // successes.
    execOrFail(pDb, QStringLiteral("UPDATE %1 SET v = 2 WHERE v = ?").arg(table), {1});
    execOrFail(pDb, QStringLiteral("DELETE FROM %1 WHERE v = ?").arg(table), {1});
    pDb.Commit();
    EXPECT_EQ(pDb.ErrorCode(), 0) << pDb.ErrorMessage().toStdString();
}
