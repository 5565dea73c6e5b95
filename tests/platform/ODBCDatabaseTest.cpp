/*
 * Exercises ODBCDatabase against an SQLite file through the installed SQLite ODBC driver. It
 * covers connecting, values, catalogue reads, errors, transactions, record sets, kept prepared
 * statements, the data source chooser and waits on a file another program locks. ODBCSQLiteTest
 * opens pDb on a fresh file before each test and clears the dialog answerers after it.
 * ODBCChooserTest adds an ini file naming two data sources, points ODBCINI at it, and points
 * ODBCSYSINI at a path never created.
 */
#include "ODBCTestSupport.h"
#include "TestSupport.h"
#include "ScopedEnvironment.h"
#include "platform/DialogSeam.h"
#include "platform/ODBCDataSourceDialog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTreeWidget>
#include <functional>

using namespace ODBCTestSupport;

namespace {
// An SQLite file reached through its ODBC driver, without any ini file.
class ODBCSQLiteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the driver every test here would fail at Connect, so the cause is stated first.
        ASSERT_TRUE(QFile::exists(kSQLiteDriver)) << "the SQLite ODBC driver (libsqliteodbc) is not installed";
        ASSERT_TRUE(pDir.isValid());
        pFile = pDir.filePath(QStringLiteral("test.db"));
        // pFile has to be set before Open, which builds the connection text from it.
        ASSERT_TRUE(Open(pDb));
    }
    // Answerers set by one test would otherwise answer the dialogs of the next.
    void TearDown() override { DialogSeam::ClearAnswerers(); }

    bool Open(ODBCDatabase &db)
    {
        db.SetDataSource(sqliteConnection(pFile));
        const bool connected = db.Connect();
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function returning a value;
        // callers assert on the result.
        EXPECT_TRUE(connected) << db.ErrorMessage().toStdString();
        return connected;
    }

    QTemporaryDir pDir;
    QString pFile;
    ODBCDatabase pDb;
};

// Writes an ini file naming one SQLite data source and points the driver manager at it.
class ODBCChooserTest : public ODBCSQLiteTest {
protected:
    void SetUp() override
    {
        ODBCSQLiteTest::SetUp();
        pIni = pDir.filePath(QStringLiteral("odbc.ini"));
        QFile ini(pIni);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Both sources use the SQLite driver; chooser_sqlite points at pFile, and chooser_other at
        // a file never created.
        ini.write(QStringLiteral("[ODBC Data Sources]\nchooser_sqlite = SQLite3\nchooser_other = SQLite3\n\n"
                                 "[chooser_sqlite]\nDriver = %1\nDatabase = %2\n\n"
                                 "[chooser_other]\nDriver = %1\nDatabase = %3\n")
                      .arg(kSQLiteDriver, pFile, pDir.filePath(QStringLiteral("other.db")))
                      .toUtf8());
        ini.close();
        // Kept as members so the variables stay set for the fixture's lifetime and not just for
        // SetUp.
        pOdbcIni = std::make_unique<ScopedEnvironment>("ODBCINI", pIni);
        pSysIni = std::make_unique<ScopedEnvironment>("ODBCSYSINI", pDir.filePath(QStringLiteral("no-system")));
    }

    QString pIni;
    std::unique_ptr<ScopedEnvironment> pOdbcIni;
    std::unique_ptr<ScopedEnvironment> pSysIni;
};
}

TEST_F(ODBCSQLiteTest, ConnectsAndNamesTheSystemAndItsQuote)
{
    EXPECT_TRUE(pDb.IsConnected());
    EXPECT_EQ(pDb.ErrorCode(), 0);
    EXPECT_EQ(pDb.DBMS(), QStringLiteral("SQLite"));
    EXPECT_EQ(pDb.IdentifierQuote(), QStringLiteral("\""));
    // Embedded quotes are doubled and the whole name is wrapped: a "b" c becomes "a ""b"" c".
    EXPECT_EQ(pDb.QuoteIdentifier(QStringLiteral("a \"b\" c")), QStringLiteral("\"a \"\"b\"\" c\""));
    // DataSource gives back the connection text given to SetDataSource.
    EXPECT_EQ(pDb.DataSource(), sqliteConnection(pFile));
}

TEST_F(ODBCSQLiteTest, RoundTripsValuesThroughBoundParameters)
{
    checkRoundTrip(pDb, QStringLiteral("Order Items"));
}

TEST_F(ODBCSQLiteTest, CatalogueListsTablesColumnsTypesAndKeys)
{
    checkCatalog(pDb, QStringLiteral("Cat"));
}

// A data source in the user's own ~/.odbc.ini, with no ODBCINI set: the driver must find its
// database file there, not open an empty one.
TEST_F(ODBCSQLiteTest, ADataSourceInTheUsersOwnFileOpensItsDatabase)
{
    // The table marks pFile, so finding it later proves the driver opened that file and not a new
    // empty one.
    execOrFail(pDb, QStringLiteral("CREATE TABLE orders (v INTEGER)"));
    pDb.Commit();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QFile ini(home.filePath(QStringLiteral(".odbc.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[ODBC Data Sources]\nhome_sqlite = SQLite3\n\n[home_sqlite]\nDriver = %1\nDatabase = %2\n")
                  .arg(kSQLiteDriver, pFile)
                  .toUtf8());
    ini.close();
    // HOME names the folder holding .odbc.ini, ODBCINI is cleared and the system ini path names
    // nothing, so only the user's own file can define home_sqlite.
    const ScopedEnvironment homeDir("HOME", home.path());
    const ScopedEnvironment odbcIni("ODBCINI", QString(), true);
    const ScopedEnvironment systemIni("ODBCSYSINI", pDir.filePath(QStringLiteral("no-system")));

    ODBCDatabase db;
    db.SetDataSource(QStringLiteral("DSN=home_sqlite"));
    ASSERT_TRUE(db.Connect()) << db.ErrorMessage().toStdString();
    auto rows = db.SQLSelect(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'orders'"));
    ASSERT_TRUE(rows) << db.ErrorMessage().toStdString();
    EXPECT_FALSE(rows->IsEOF());
}

TEST_F(ODBCSQLiteTest, BadStatementGivesCodeAndMessage)
{
    checkBadStatement(pDb);
}

TEST_F(ODBCSQLiteTest, CommitKeepsAndRollbackDrops)
{
    ODBCDatabase other;
    ASSERT_TRUE(Open(other));
    checkCommitAndRollback(pDb, other, QStringLiteral("Tx"));
}

TEST_F(ODBCSQLiteTest, RecordSetReadsForwardAndEndsWithTheConnection)
{
    execOrFail(pDb, QStringLiteral("CREATE TABLE t (v INTEGER)"));
    for (int i = 1; i <= 3; ++i)
        execOrFail(pDb, QStringLiteral("INSERT INTO t (v) VALUES (?)"), {i});
    pDb.Commit();

    auto empty = pDb.SQLSelect(QStringLiteral("SELECT v FROM t WHERE v > 10"));
    ASSERT_TRUE(empty) << pDb.ErrorMessage().toStdString();
    EXPECT_TRUE(empty->IsEOF());
    EXPECT_EQ(empty->FieldCount(), 1);
    // An empty result may report 0 rows or -1, so both are accepted.
    EXPECT_TRUE(empty->RecordCount() == 0 || empty->RecordCount() == -1) << empty->RecordCount();

    auto rs = pDb.SQLSelect(QStringLiteral("SELECT v FROM t ORDER BY v"));
    ASSERT_TRUE(rs);
    EXPECT_TRUE(rs->RecordCount() == 3 || rs->RecordCount() == -1) << rs->RecordCount();
    rs->MoveFirst();
    // Fields are numbered from 1; the integer comes back as the text "1" through StringValue and
    // Value alike.
    EXPECT_EQ(rs->IdxField(1).StringValue(), QStringLiteral("1"));
    EXPECT_EQ(rs->IdxField(1).Value(), QVariant(QStringLiteral("1")));
    // Field 2 of a one-column set reads as null rather than failing.
    EXPECT_TRUE(rs->IdxField(2).IsNull());
    rs->MoveNext();
    EXPECT_EQ(rs->IdxField(1).StringValue(), QStringLiteral("2"));

    // Closing the connection ends its record sets; reading them is then harmless.
    pDb.Close();
    // Close ends the record set as well: it reads as at its end, with null fields, and MoveNext
    // leaves it there.
    EXPECT_FALSE(pDb.IsConnected());
    EXPECT_TRUE(rs->IsEOF());
    EXPECT_TRUE(rs->IdxField(1).IsNull());
    rs->MoveNext();
    EXPECT_TRUE(rs->IsEOF());

    // A statement on the closed connection sets a non-zero error code.
    pDb.SQLExecute(QStringLiteral("SELECT 1"));
    EXPECT_NE(pDb.ErrorCode(), 0);
}

// A statement with parameters is kept prepared for the next run of its text.
TEST_F(ODBCSQLiteTest, PreparedStatementsServeEveryRunOfTheirText)
{
    execOrFail(pDb, QStringLiteral("CREATE TABLE t (v INTEGER, w TEXT)"));
    const QString insert = QStringLiteral("INSERT INTO t (v, w) VALUES (?, ?)");
    for (int i = 1; i <= 3; ++i)
        execOrFail(pDb, insert, {i, QStringLiteral("w%1").arg(i)});
    pDb.Commit();

    // Two open sets of one text each read their own rows.
    const QString select = QStringLiteral("SELECT w FROM t WHERE v >= ? ORDER BY v");
    // Two sets from one statement text with different parameters, read in the other order, must
    // each keep their own rows.
    auto fromOne = pDb.SQLSelect(select, {1});
    auto fromThree = pDb.SQLSelect(select, {3});
    ASSERT_TRUE(fromOne && fromThree) << pDb.ErrorMessage().toStdString();
    EXPECT_EQ(show(readAll(*fromThree)), "w3");
    fromThree->Close();
    // Running the text again after fromThree is closed gives a third set with its own rows, while
    // fromOne is still unread.
    auto fromTwo = pDb.SQLSelect(select, {2});
    ASSERT_TRUE(fromTwo) << pDb.ErrorMessage().toStdString();
    EXPECT_EQ(show(readAll(*fromTwo)), "w2;w3");
    EXPECT_EQ(show(readAll(*fromOne)), "w1;w2;w3");

    // A failed run is not kept; the same text runs again once the fault is gone.
    const QString insertInto = QStringLiteral("INSERT INTO u (v) VALUES (?)");
    // Table u does not exist yet, so this run fails. The same text must run once u is created,
    // rather than reusing the failed attempt.
    pDb.SQLExecute(insertInto, {1});
    EXPECT_NE(pDb.ErrorCode(), 0);
    execOrFail(pDb, QStringLiteral("CREATE TABLE u (v INTEGER)"));
    execOrFail(pDb, insertInto, {1});
    pDb.Commit();

    // Kept statements end with their connection; a new one prepares them afresh.
    pDb.Close();
    // After reopening, the same texts are run again and must still give the right rows.
    ASSERT_TRUE(Open(pDb));
    execOrFail(pDb, insert, {4, QStringLiteral("w4")});
    pDb.Commit();
    auto all = pDb.SQLSelect(select, {0});
    ASSERT_TRUE(all) << pDb.ErrorMessage().toStdString();
    EXPECT_EQ(show(readAll(*all)), "w1;w2;w3;w4");
}

// True is read from 1, true in any case, t, yes and -1; every other text, the empty text included,
// reads false. Only the field built without text is null.
TEST(ODBCFieldTest, BooleanValueReadsTheUsualSpellings)
{
    const struct {
        std::optional<QByteArray> text;
        bool expected;
    } cases[] = {
        {QByteArray("1"), true},     {QByteArray("true"), true}, {QByteArray("TRUE"), true},
        {QByteArray("t"), true},     {QByteArray("yes"), true},  {QByteArray("-1"), true},
        {QByteArray("0"), false},    {QByteArray("false"), false}, {QByteArray("f"), false},
        {QByteArray(""), false},     {std::nullopt, false},      {QByteArray("no"), false},
    };
    for (const auto &c : cases) {
        const ODBCField field(QStringLiteral("x"), c.text);
        EXPECT_EQ(field.BooleanValue(), c.expected) << (c.text ? c.text->constData() : "<NULL>");
        EXPECT_EQ(field.IsNull(), !c.text.has_value());
    }
}

// Each pair maps an ODBC SQL type number to the program's own code, and numbers with no mapping,
// such as 0, -11, 13 and 100, give 255.
TEST(ODBCTypeCodeTest, MapsODBCTypesToTheProgramsCodes)
{
    const struct {
        int sqlType;
        int code;
    } cases[] = {
        {5, 2},    {-6, 2},   {4, 3},    {1, 5},    {12, 5},  {-8, 5},  {-9, 5},  {6, 6},
        {2, 7},    {3, 7},    {7, 7},    {8, 7},    {9, 8},   {10, 9},  {11, 10}, {91, 8},
        {92, 9},   {93, 10},  {-7, 12},  {-2, 14},  {-3, 14}, {-1, 15}, {-10, 15}, {-4, 16},
        {-5, 19},  {0, 255},  {-11, 255}, {13, 255}, {100, 255},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ODBCDatabase::TypeCode(c.sqlType), c.code) << "SQL type " << c.sqlType;
}

// Three connections fail before they are made: a driver file that does not exist, a DSN no ini
// names, and a server driver sent to port 1 on the local host. Each must give a non-zero code
// other than the cancel code and a message. Each must also keep the data source text and leave
// later statements failing too.
TEST(ODBCConnectTest, UnreachableDataSourceFailsWithoutTheCancelCode)
{
    const struct {
        const char *label;
        QString connection;
    } cases[] = {
        {"missing driver", QStringLiteral("DRIVER=/nonexistent/libnothing.so;Database=/tmp/x.db")},
        {"unknown DSN", QStringLiteral("DSN=no_such_data_source_here")},
        {"server not running", QStringLiteral("DRIVER=%1;Servername=127.0.0.1;Port=1;Database=x;Username=x;Password=x;"
                                              "SSLmode=disable")
                                   .arg(TestSupport::ODBCDriver(QStringLiteral("psqlodbca.so")))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ODBCDatabase db;
        db.SetDataSource(c.connection);
        EXPECT_FALSE(db.Connect());
        EXPECT_FALSE(db.IsConnected());
        EXPECT_TRUE(db.Error());
        EXPECT_NE(db.ErrorCode(), 0);
        EXPECT_NE(db.ErrorCode(), ODBCDatabase::kCancelledErrorCode);
        EXPECT_FALSE(db.ErrorMessage().isEmpty());
        EXPECT_EQ(db.DataSource(), c.connection);
        EXPECT_FALSE(db.SQLSelect(QStringLiteral("SELECT 1")));
        EXPECT_NE(db.ErrorCode(), 0);
    }
}

TEST_F(ODBCChooserTest, ListsTheDataSourcesAndConnectsToTheChosenOne)
{
    execOrFail(pDb, QStringLiteral("CREATE TABLE marker (v VARCHAR(10))"));
    execOrFail(pDb, QStringLiteral("INSERT INTO marker VALUES ('here')"));
    pDb.Commit();

    QStringList listed;
    // Stands in for the user: records the names the chooser lists and accepts only if selecting
    // chooser_sqlite succeeds; any other dialog is rejected.
    DialogSeam::SetAnswerer([&listed](QDialog *dialog) {
        auto *chooser = qobject_cast<ODBCDataSourceDialog *>(dialog);
        if (!chooser)
            return int(QDialog::Rejected);
        auto *list = chooser->findChild<QTreeWidget *>();
        for (int i = 0; list && i < list->topLevelItemCount(); ++i)
            listed.append(list->topLevelItem(i)->text(0));
        return chooser->SelectDataSource(QStringLiteral("chooser_sqlite")) ? int(QDialog::Accepted)
                                                                         : int(QDialog::Rejected);
    });

    ODBCDatabase db;
    ASSERT_TRUE(db.DataSource().isEmpty());
    // WhenNoDataSource lets Connect show the chooser, since no data source is set yet.
    ASSERT_TRUE(db.Connect(ODBCDatabase::Chooser::WhenNoDataSource))
        << db.ErrorCode() << " " << db.ErrorMessage().toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("chooser_sqlite"))) << listed.join(u',').toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("chooser_other"))) << listed.join(u',').toStdString();
    // The choice is kept as DSN=name, and reading the marker table proves the connection reached
    // pFile.
    EXPECT_EQ(db.DataSource(), QStringLiteral("DSN=chooser_sqlite"));
    EXPECT_EQ(db.DBMS(), QStringLiteral("SQLite"));
    auto rs = db.SQLSelect(QStringLiteral("SELECT v FROM marker"));
    ASSERT_TRUE(rs) << db.ErrorMessage().toStdString();
    EXPECT_EQ(show(readAll(*rs)), "here");

    // Connecting again reuses the chosen source without asking.
    listed.clear();
    ASSERT_TRUE(db.Connect(ODBCDatabase::Chooser::WhenNoDataSource));
    // The second Connect shows no chooser, so nothing is listed.
    EXPECT_TRUE(listed.isEmpty());
}

// A run, a schedule or a start-up has nobody to answer the chooser: a plain Connect with no
// data source fails with its reason at once.
TEST_F(ODBCChooserTest, APlainConnectNeverShowsTheChooser)
{
    int shown = 0;
    DialogSeam::SetAnswerer([&shown](QDialog *dialog) {
        ++shown;
        auto *chooser = qobject_cast<ODBCDataSourceDialog *>(dialog);
        return chooser && chooser->SelectDataSource(QStringLiteral("chooser_sqlite")) ? int(QDialog::Accepted)
                                                                                     : int(QDialog::Rejected);
    });
    ODBCDatabase db;
    // A plain Connect with no data source fails at once without showing the chooser, and its fixed
    // message is not the cancel code.
    EXPECT_FALSE(db.Connect());
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(db.IsConnected());
    EXPECT_NE(db.ErrorCode(), 0);
    EXPECT_NE(db.ErrorCode(), ODBCDatabase::kCancelledErrorCode);
    EXPECT_EQ(db.ErrorMessage(), QStringLiteral("No ODBC data source has been chosen"));
    EXPECT_TRUE(db.DataSource().isEmpty());
}

TEST_F(ODBCChooserTest, CancelledChoiceIsErrorCodeOne)
{
    int shown = 0;
    DialogSeam::SetAnswerer([&shown](QDialog *dialog) {
        // Counts only chooser dialogs and rejects every dialog.
        shown += qobject_cast<ODBCDataSourceDialog *>(dialog) != nullptr;
        return int(QDialog::Rejected);
    });
    ODBCDatabase db;
    EXPECT_FALSE(db.Connect(ODBCDatabase::Chooser::WhenNoDataSource));
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(db.Error());
    EXPECT_EQ(db.ErrorCode(), ODBCDatabase::kCancelledErrorCode);
    EXPECT_FALSE(db.IsConnected());
    EXPECT_TRUE(db.DataSource().isEmpty());
}

TEST_F(ODBCChooserTest, AcceptingWithNothingSelectedCountsAsCancel)
{
    DialogSeam::SetAnswerer([](QDialog *dialog) {
        // Clearing the current item before accepting leaves nothing chosen, which Connect treats
        // as a cancel.
        if (auto *list = dialog->findChild<QTreeWidget *>())
            list->setCurrentItem(nullptr);
        return int(QDialog::Accepted);
    });
    ODBCDatabase db;
    EXPECT_FALSE(db.Connect(ODBCDatabase::Chooser::WhenNoDataSource));
    EXPECT_EQ(db.ErrorCode(), ODBCDatabase::kCancelledErrorCode);
}

namespace {
// Another program, holding the file locked with a change it has not committed until it is told
// to let go or its time is up.
class LockingProgram {
public:
    // Runs python3 on a script that opens the file and begins an immediate transaction with an
    // uncommitted insert. It prints held, waits on its standard input for up to the given seconds,
    // then rolls back.
    LockingProgram(const QString &file, int holdMs)
    {
        static const char script[] = "import select, sqlite3, sys\n"
                                     "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                     "db.execute('BEGIN IMMEDIATE')\n"
                                     "db.execute('INSERT INTO t VALUES (1)')\n"
                                     "print('held', flush=True)\n"
                                     "select.select([sys.stdin], [], [], float(sys.argv[2]))\n"
                                     "db.execute('ROLLBACK')\n";
        // The script's errors go to the test's own error output, keeping standard output for the
        // held line.
        pProgram.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // holdMs / 1000.0 gives the script seconds: 6000 becomes 6.
        pProgram.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-c"), QString::fromLatin1(script), file, QString::number(holdMs / 1000.0)});
    }
    ~LockingProgram()
    {
        // Closing its input wakes the script's select at once, so it rolls back and exits; it is
        // killed only if it still runs after the far timeout.
        pProgram.closeWriteChannel();
        if (!pProgram.waitForFinished(TestSupport::kFarTimeoutMs))
            pProgram.kill();
    }
    bool Holds()
    {
        // Blocks until the script prints a line, and gives false if no line comes within the far
        // timeout or the line is not held.
        while (!pProgram.canReadLine())
            if (!pProgram.waitForReadyRead(TestSupport::kFarTimeoutMs))
                return false;
        return pProgram.readLine().trimmed() == "held";
    }

private:
    QProcess pProgram;
};
}

// A file another program holds locked fails the statement within a bounded wait, with the
// driver's reason; a wait the connection string or the data source's own entry names is kept.
// Which wait a statement had shows in what ended it, not in its time: the other program lets go
// after the bounded wait (2.5 s, which the driver may wait twice) could have ended, and a named
// wait of a minute outlasts that; without a named wait the statement fails long before.
TEST_F(ODBCSQLiteTest, LockedFileFailsWithinTheBoundedWaitWithTheDriversReason)
{
    execOrFail(pDb, QStringLiteral("CREATE TABLE t (k INTEGER)"));
    pDb.Commit();

    // Data sources of an ini file of the test's own: one names its wait, one does not.
    const QString ini = pDir.filePath(QStringLiteral("odbc.ini"));
    QFile iniFile(ini);
    ASSERT_TRUE(iniFile.open(QIODevice::WriteOnly));
    // waits names Timeout = 60000 in its entry and plain names none; both point at pFile.
    iniFile.write(QStringLiteral("[ODBC Data Sources]\nwaits = SQLite3\nplain = SQLite3\n\n"
                                 "[waits]\nDriver = %1\nDatabase = %2\nTimeout = 60000\n\n"
                                 "[plain]\nDriver = %1\nDatabase = %2\n")
                      .arg(kSQLiteDriver, pFile)
                      .toUtf8());
    iniFile.close();
    const ScopedEnvironment odbcIni("ODBCINI", ini);
    const ScopedEnvironment systemIni("ODBCSYSINI", pDir.filePath(QStringLiteral("no-system")));

    const struct {
        const char *label;
        QString dataSource;
        bool ownWait;
    } cases[] = {
        {"no wait named", sqliteConnection(pFile), false},
        {"the connection's own wait", sqliteConnection(pFile) + QStringLiteral(";Timeout=60000"), true},
        {"a key that only ends in Timeout", sqliteConnection(pFile) + QStringLiteral(";QueryTimeout=60000"), false},
        {"a data source that names no wait", QStringLiteral("DSN=plain"), false},
        {"the data source's own wait", QStringLiteral("DSN=waits"), true},
        {"the data source's own wait, named in lower case", QStringLiteral("dsn=waits;"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Past the bounded wait's two turns; far past them where the statement is to fail first.
        LockingProgram other(pFile, c.ownWait ? 6000 : TestSupport::kFarTimeoutMs * 2);
        ASSERT_TRUE(other.Holds());
        ODBCDatabase writer;
        writer.SetDataSource(c.dataSource);
        ASSERT_TRUE(writer.Connect()) << writer.ErrorMessage().toStdString();
        QElapsedTimer clock;
        clock.start();
        writer.SQLExecute(QStringLiteral("INSERT INTO t VALUES (2)"));
        const qint64 waited = clock.elapsed();
        // With a named wait the insert succeeds once the program lets go, so error code 0 shows
        // the wait was not cut short.
        if (c.ownWait) {
            EXPECT_EQ(writer.ErrorCode(), 0) << "the named wait was cut short: " << writer.ErrorMessage().toStdString();
            continue;
        }
        EXPECT_NE(writer.ErrorCode(), 0) << "the statement waited for the other program to let go";
        EXPECT_TRUE(writer.ErrorMessage().contains(QLatin1String("locked"))) << writer.ErrorMessage().toStdString();
        // A locked file must not be reported as a lost link.
        EXPECT_FALSE(writer.LinkLost());
        // At least 2000 ms shows the statement waited before failing instead of failing at once.
        EXPECT_GE(waited, 2000) << "the statement did not wait";
    }
}

// Another program holds the file locked, for readers too, as long as it runs: reading the
// catalogue says the file is locked, where the driver alone lists no tables and no columns.
TEST_F(ODBCSQLiteTest, ACatalogueReadMeetingAnotherProgramsLockSaysTheFileIsLocked)
{
    execOrFail(pDb, QStringLiteral("CREATE TABLE t (k INTEGER)"));
    pDb.Commit();
    ODBCDatabase reader;
    // Timeout=200 keeps the reader's waits short.
    reader.SetDataSource(sqliteConnection(pFile) + QStringLiteral(";Timeout=200"));
    ASSERT_TRUE(reader.Connect()) << reader.ErrorMessage().toStdString();
    // In exclusive locking mode SQLite keeps the lock after pDb's write commits, shutting readers
    // out until the connection closes.
    execOrFail(pDb, QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
    execOrFail(pDb, QStringLiteral("INSERT INTO t VALUES (1)"));
    pDb.Commit();

    const struct {
        const char *label;
        std::function<std::unique_ptr<ODBCRecordSet>()> read;
        // The first row's name: the table, the column.
        const char *name;
    } reads[] = {
        {"tables", [&] { return reader.TableSchema(); }, "t"},
        {"columns", [&] { return reader.FieldSchema(QStringLiteral("t")); }, "k"},
    };
    for (const auto &r : reads) {
        const std::unique_ptr<ODBCRecordSet> rows = r.read();
        // Each read must fail instead of returning empty rows; any rows it did return are printed.
        EXPECT_FALSE(rows) << r.label << ": " << (rows ? show(readAll(*rows)) : std::string());
        EXPECT_TRUE(reader.ErrorMessage().contains(QLatin1String("locked"))) << r.label << ": "
                                                                              << reader.ErrorMessage().toStdString();
        // The failure must read as a timeout and not as a lost link.
        EXPECT_TRUE(reader.TimedOut()) << r.label;
        EXPECT_FALSE(reader.LinkLost()) << r.label;
    }
    // The same connection reads it all once the other program has let go.
    pDb.Close();
    for (const auto &r : reads) {
        const std::unique_ptr<ODBCRecordSet> rows = r.read();
        ASSERT_TRUE(rows) << r.label << ": " << reader.ErrorMessage().toStdString();
        const QList<QStringList> read = readAll(*rows);
        // The first value of the first row is t for the table list and k for the column list.
        EXPECT_EQ(read.value(0).value(0), QString::fromLatin1(r.name)) << r.label << ": " << show(read);
    }
}

// Between the reads and changes of one connection another writes the file at once: nothing is
// left open, a kept prepared statement included.
TEST_F(ODBCSQLiteTest, NothingHoldsTheFileBetweenStatements)
{
    execOrFail(pDb, QStringLiteral("CREATE TABLE t (k INTEGER)"));
    execOrFail(pDb, QStringLiteral("INSERT INTO t VALUES (?)"), {1});
    pDb.Commit();
    ODBCDatabase other;
    other.SetDataSource(sqliteConnection(pFile) + QStringLiteral(";Timeout=200"));
    ASSERT_TRUE(other.Connect()) << other.ErrorMessage().toStdString();

    const struct {
        const char *label;
        std::function<void()> step;
    } steps[] = {
        {"a prepared read, read to its end", [this] {
             auto rows = pDb.SQLSelect(QStringLiteral("SELECT k FROM t WHERE k >= ?"), {0});
             ASSERT_TRUE(rows);
             readAll(*rows);
         }},
        {"a prepared read left on its first row", [this] {
             // The record set is dropped at once, left on its first row.
             ASSERT_TRUE(pDb.SQLSelect(QStringLiteral("SELECT k FROM t WHERE k >= ?"), {0}));
         }},
        {"a plain read", [this] { ASSERT_TRUE(pDb.SQLSelect(QStringLiteral("SELECT COUNT(*) FROM t"))); }},
        {"the catalogue", [this] {
             ASSERT_TRUE(pDb.TableSchema());
             ASSERT_TRUE(pDb.FieldSchema(QStringLiteral("t")));
         }},
        {"a committed change, then a read", [this] {
             execOrFail(pDb, QStringLiteral("INSERT INTO t VALUES (?)"), {3});
             pDb.Commit();
             ASSERT_TRUE(pDb.SQLSelect(QStringLiteral("SELECT k FROM t WHERE k = ?"), {3}));
         }},
    };
    for (const auto &s : steps) {
        s.step();
        // The insert and the commit are checked apart, so a lock met at either shows in its own
        // message.
        other.SQLExecute(QStringLiteral("INSERT INTO t VALUES (2)"));
        EXPECT_EQ(other.ErrorCode(), 0) << s.label << ": " << other.ErrorMessage().toStdString();
        other.Commit();
        EXPECT_EQ(other.ErrorCode(), 0) << s.label << ": " << other.ErrorMessage().toStdString();
    }
}

// A change not yet committed stays in its transaction while it is read back.
TEST_F(ODBCSQLiteTest, AReadDoesNotEndAChangeAwaitingItsCommit)
{
    execOrFail(pDb, QStringLiteral("CREATE TABLE t (k INTEGER)"));
    pDb.Commit();
    // The insert stays uncommitted while a read runs, then is rolled back; a count of 0 proves the
    // read did not commit it.
    execOrFail(pDb, QStringLiteral("INSERT INTO t VALUES (?)"), {1});
    ASSERT_TRUE(pDb.SQLSelect(QStringLiteral("SELECT k FROM t")));
    pDb.Rollback();
    auto rows = pDb.SQLSelect(QStringLiteral("SELECT COUNT(*) FROM t"));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->IdxField(1).StringValue(), "0");
}

// A DECIMAL column, which SQLite's driver reports as text, has the number type that the other
// systems' drivers give it, as NUMERIC has; a text column stays text.
TEST_F(ODBCSQLiteTest, ADecimalColumnIsANumberInTheColumnList)
{
    execOrFail(pDb, QStringLiteral("CREATE TABLE prices (amount DECIMAL(10,2), price NUMERIC(8,3), note VARCHAR(20))"));
    pDb.Commit();
    auto fields = pDb.FieldSchema(QStringLiteral("prices"));
    ASSERT_TRUE(fields) << pDb.ErrorMessage().toStdString();
    QStringList types;
    // Each row's first two values are taken as the column name and its type code.
    for (const QStringList &row : readAll(*fields))
        types << row.value(0) + QLatin1Char('=') + row.value(1);
    // TypeCode(3) is the number code that DECIMAL and NUMERIC must both report, and TypeCode(12)
    // the text code VARCHAR keeps.
    const QString number = QString::number(ODBCDatabase::TypeCode(3));
    EXPECT_EQ(types, (QStringList{QStringLiteral("amount=") + number, QStringLiteral("price=") + number,
                                  QStringLiteral("note=") + QString::number(ODBCDatabase::TypeCode(12))}));
}
