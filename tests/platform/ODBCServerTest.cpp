#include "ODBCTestSupport.h"

using namespace ODBCTestSupport;

namespace {
// A database server reached through a data source that tests/servers/start-odbc.sh writes,
// started by tests/servers/start-all; ./test starts them and passes their variables on.
struct Server {
    const char *name;
    const char *dsnVariable;
    const char *dbms;
    const char *quote;
};

const Server kServers[] = {
    {"PostgreSQL", "TILLERBY_TEST_PG_DSN", "PostgreSQL", "\""},
    // The same server through the driver that takes only wide characters.
    {"PostgreSQLUnicode", "TILLERBY_TEST_PGW_DSN", "PostgreSQL", "\""},
    {"MariaDB", "TILLERBY_TEST_MARIADB_DSN", "MariaDB", "`"},
};

class ODBCServerTest : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(pDb)); }

    // Extra options go after the data source's name.
    static void Open(ODBCDatabase &db, const QString &options = QString())
    {
        const QString dsn = qEnvironmentVariable(GetParam().dsnVariable);
        ASSERT_FALSE(dsn.isEmpty()) << GetParam().dsnVariable << " is not set: these tests need the "
                                    << GetParam().name << " test server and its ODBC data source (run ./test, or "
                                       "tests/servers/start-all and read its env file)";
        db.SetDataSource(dsn + options);
        ASSERT_TRUE(db.Connect()) << "cannot reach the " << GetParam().name << " test server through "
                                  << dsn.toStdString() << " (ODBCINI=" << qEnvironmentVariable("ODBCINI").toStdString()
                                  << "): " << db.ErrorMessage().toStdString();
    }

    // Each server's tests have tables of their own: ctest runs them side by side.
    static QString Table(const char *name) { return QString::fromUtf8(name) + QString::fromUtf8(GetParam().name); }

    ODBCDatabase pDb;
};

void checkStatementAfterFailure(ODBCDatabase &db, const QString &tableName)
{
    const QString table = db.QuoteIdentifier(tableName);
    db.SQLExecute(QStringLiteral("DROP TABLE %1").arg(table));
    execOrFail(db, QStringLiteral("CREATE TABLE %1 (v INTEGER PRIMARY KEY)").arg(table));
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
    int next = 2;
    for (const auto &f : failures) {
        SCOPED_TRACE(f.label);
        auto rs = db.SQLSelect(f.statement);
        EXPECT_FALSE(rs);
        EXPECT_NE(db.ErrorCode(), 0);
        execOrFail(db, QStringLiteral("INSERT INTO %1 (v) VALUES (?)").arg(table), {next++});
        db.Commit();
        EXPECT_EQ(db.ErrorCode(), 0) << db.ErrorMessage().toStdString();
    }
    auto rs = db.SQLSelect(QStringLiteral("SELECT v FROM %1 ORDER BY v").arg(table));
    ASSERT_TRUE(rs) << db.ErrorMessage().toStdString();
    EXPECT_EQ(show(readAll(*rs)), "1;2;3;4");
}
}

TEST_P(ODBCServerTest, ConnectsAndNamesTheSystemAndItsQuote)
{
    EXPECT_EQ(pDb.DBMS(), QString::fromUtf8(GetParam().dbms));
    EXPECT_EQ(pDb.IdentifierQuote(), QString::fromUtf8(GetParam().quote));
}

TEST_P(ODBCServerTest, RoundTripsValuesThroughBoundParameters)
{
    checkRoundTrip(pDb, Table("Order Items "));
}

TEST_P(ODBCServerTest, CatalogueListsTablesColumnsTypesAndKeys)
{
    checkCatalog(pDb, Table("Cat"));
}

TEST_P(ODBCServerTest, BadStatementGivesCodeAndMessage)
{
    checkBadStatement(pDb);
}

TEST_P(ODBCServerTest, CommitKeepsAndRollbackDrops)
{
    ODBCDatabase other;
    ASSERT_NO_FATAL_FAILURE(Open(other));
    checkCommitAndRollback(pDb, other, Table("Tx"));
}

// PostgreSQL refuses every statement of a transaction after a failed one. The driver rolls back
// the failed statement alone by default; where it is set to leave that to the program
// (Protocol=7.4-0), the failure rolls the transaction back so that the next statement runs.
TEST_P(ODBCServerTest, StatementAfterAFailedOneIsAccepted)
{
    if (pDb.DBMS() != QLatin1String("PostgreSQL"))
        GTEST_SKIP() << "only PostgreSQL refuses the statements after a failed one";
    for (const QString &options : {QString(), QStringLiteral(";Protocol=7.4-0")}) {
        SCOPED_TRACE(options.toStdString());
        ODBCDatabase db;
        ASSERT_NO_FATAL_FAILURE(Open(db, options));
        checkStatementAfterFailure(db, Table("AfterFailure"));
    }
}

TEST_P(ODBCServerTest, NoRowTouchedIsNotAFailure)
{
    const QString table = pDb.QuoteIdentifier(Table("NoRow"));
    pDb.SQLExecute(QStringLiteral("DROP TABLE %1").arg(table));
    execOrFail(pDb, QStringLiteral("CREATE TABLE %1 (v INTEGER)").arg(table));
    execOrFail(pDb, QStringLiteral("UPDATE %1 SET v = 2 WHERE v = ?").arg(table), {1});
    execOrFail(pDb, QStringLiteral("DELETE FROM %1 WHERE v = ?").arg(table), {1});
    pDb.Commit();
    EXPECT_EQ(pDb.ErrorCode(), 0) << pDb.ErrorMessage().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, ODBCServerTest, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<Server> &info) { return std::string(info.param.name); });
