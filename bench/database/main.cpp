// Inserts and updates records through DatabaseODBC into SQLite and PostgreSQL and prints the
// records per second beside a Python script running the same statements (bench.py).
#include "common/Globals.h"
#include "database/DatabaseODBC.h"
#include "definitions/DefnParams.h"
#include "email/Email.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "platform/ODBCDatabase.h"
#include "services/Preferences.h"
#include "services/SharedServices.h"
#include "ui/dialogs/ErrorWindowBase.h"

#include "../common/Measure.h"
#include "../common/Rounds.h"
#include "../../tests/ScratchHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// The run's own table (the parent names it for its sides, Python's too, through the
// environment), so that a run beside other users of the test servers never shares one.
QString Table()
{
    // The fallback applies only when the variable is unset. The parent sets it at startup, before
    // any side starts, so every child, Python's too, inherits the same per-run name.
    return qEnvironmentVariable("TILLERBY_BENCH_TABLE", QStringLiteral("Bench Items"));
}

// A message whose variables have the values of one record.
class RecordEmail : public Email {
public:
    // ExtractVariableValue ignores the DefnParams and looks the name up in Values, so a variable
    // that fill did not set comes back as an empty string.
    RecordEmail() : Email(nullptr, 1, QByteArrayLiteral("Subject: bench\r\n\r\nbody\r\n")) {}
    QString ExtractVariableValue(DefnParams &, const QString &name) override { return Values.value(name); }
    QMap<QString, QString> Values;
};

// The key is zero-padded to six digits and does not depend on the round: i=42 gives "K000042" in
// both the insert and the update, so the update finds the row inserted. Round changes Name and
// Qty; round 1 gives Qty 42 % 97 + 1 = 43, with Amount "42.25". The day of month is i % 28 + 1 in
// two digits, so always 01 to 28.
void fill(RecordEmail &email, int i, int round)
{
    email.Values = {{"vKey", QStringLiteral("K%1").arg(i, 6, 10, QLatin1Char('0'))},
                    {"vName", QStringLiteral("Name %1 – Grüße %2").arg(i).arg(round)},
                    {"vAmount", QStringLiteral("%1.25").arg(i % 1000)},
                    {"vQty", QString::number(i % 97 + round)},
                    {"vDay", QStringLiteral("2026-12-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0'))}};
}

// Records per second of the insert and the update loops, by the wall clock.
struct Rates {
    double insert = 0;
    double update = 0;
    // CPU microseconds per record.
    double insertCPU = 0;
    double updateCPU = 0;
    // Records not added or not read back: rates with any are not valid.
    int failed = 0;
};

// Drops and recreates the run's table, then indexes its key. The DROP is allowed to fail when the
// table is not there yet. ErrorCode is read after the index statement and after the commit; either
// error, or a failed connection, gives false.
bool prepareTable(const QString &connection)
{
    ODBCDatabase admin;
    admin.SetDataSource(connection);
    if (!admin.Connect()) {
        std::fprintf(stderr, "cannot connect to %s: %s\n", qPrintable(connection), qPrintable(admin.ErrorMessage()));
        return false;
    }
    admin.SQLExecute(QStringLiteral("DROP TABLE \"%1\"").arg(Table()));
    admin.SQLExecute(QStringLiteral("CREATE TABLE \"%1\" (\"Key\" VARCHAR(40) NOT NULL, \"Name\" "
                                    "VARCHAR(200), \"Amount\" DOUBLE PRECISION, \"Qty\" INTEGER, \"Day\" DATE)")
                         .arg(Table()));
    // A table looked up by its key has an index the key condition can use. SQLite uses one only
    // on the condition's own expression; PostgreSQL drops the cast of a VARCHAR to VARCHAR and
    // uses the column's index.
    const bool sqlite = admin.DBMS().compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0;
    // The index is named after the table plus " Key"; %1 appears twice and both take Table().
    admin.SQLExecute(QStringLiteral("CREATE INDEX \"%1 Key\" ON \"%1\" (%2)")
                         .arg(Table(), sqlite ? QStringLiteral("CAST(\"Key\" as VARCHAR)") : QStringLiteral("\"Key\"")));
    if (admin.ErrorCode() != 0) {
        std::fprintf(stderr, "cannot index the key: %s\n", qPrintable(admin.ErrorMessage()));
        return false;
    }
    admin.Commit();
    return admin.ErrorCode() == 0;
}

// A table that cannot be prepared returns all-zero Rates. The "--ours" branch turns those into
// status 1 because insert is not above 0.
Rates runOurs(const QString &connection, int count)
{
    Rates rates;
    if (!prepareTable(connection))
        return rates;
    // The five field names and the five types are given in the order of the columns prepareTable
    // creates.
    DefnParams group(QStringLiteral("DatabaseDetails"));
    group.SetAttribute(QStringLiteral("ODBCDatabaseName"), QStringLiteral("bench"));
    group.SetAttribute(QStringLiteral("ODBCDataSource"), connection);
    group.SetAttribute(QStringLiteral("ODBCTableName"), Table());
    group.SetAttribute(QStringLiteral("DatabaseTableFieldNames"), QStringLiteral("Key,Name,Amount,Qty,Day"));
    group.SetAttribute(QStringLiteral("DatabaseTableFieldTypes"), QStringLiteral("5,5,7,3,8"));
    // Maps each column to a variable, e.g. Key to vKey, which RecordEmail resolves from the Values
    // that fill sets.
    DefnParams map(QStringLiteral("DatabaseFieldsDetails"));
    for (const char *field : {"Key", "Name", "Amount", "Qty", "Day"})
        map.SetAttribute(QString::fromLatin1(field), QStringLiteral("v") + QString::fromLatin1(field));
    // Leaves Key out: in the update it is the column looked up by vKey, not one written.
    DefnParams updateMap(QStringLiteral("DatabaseFieldsDetails"));
    for (const char *field : {"Name", "Amount", "Qty", "Day"})
        updateMap.SetAttribute(QString::fromLatin1(field), QStringLiteral("v") + QString::fromLatin1(field));
    DefnParams variables(QStringLiteral("VariablesDetails"));

    // Connect's result is not looked at; each record whose call returns an empty string is counted
    // in rates.failed instead.
    DatabaseODBC db(&group, nullptr);
    db.Connect();
    RecordEmail email;
    QElapsedTimer timer;
    timer.start();
    // Counts the CPU time of this process only. A PostgreSQL server's work, done in its own
    // process, shows in the wall-clock rate alone.
    double cpu = Measure::CpuSeconds();
    for (int i = 0; i < count; ++i) {
        fill(email, i, 0);
        if (db.DBCreateNewRecord(false, QStringLiteral("Key"), QStringLiteral("vKey"), &variables, &map, &email)
                .isEmpty())
            ++rates.failed;
    }
    // 10,000 records in 4 s give 2,500 records/s; 2 CPU seconds spent on them give 200
    // microseconds per record.
    rates.insert = count / (timer.nsecsElapsed() / 1e9);
    rates.insertCPU = (Measure::CpuSeconds() - cpu) * 1e6 / count;
    // Both clocks restart so the updates are timed alone. The updates must follow the inserts,
    // since each one updates the row its key inserted.
    timer.restart();
    cpu = Measure::CpuSeconds();
    for (int i = 0; i < count; ++i) {
        fill(email, i, 1);
        if (db.DBUpdateRecord(true, QStringLiteral("Key"), QStringLiteral("vKey"), &variables, &updateMap, &email)
                .isEmpty())
            ++rates.failed;
    }
    rates.update = count / (timer.nsecsElapsed() / 1e9);
    rates.updateCPU = (Measure::CpuSeconds() - cpu) * 1e6 / count;
    return rates;
}

}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made before QApplication, so the application object and every child side see the scratch
    // HOME.
    const ScratchHome home;
    QApplication application(argc, argv);
    SharedServices::Start();
    Errors errors;
    Preferences preferences;
    ErrorWindowBase::Register();
    // The globals point at locals of main, which outlive every use in the "--ours" branch and in
    // the cleanup below.
    gError = &errors;
    gPreferences = &preferences;

    // SyncPragma=FULL: SQLite's own default, which Python keeps; the driver's default (NORMAL)
    // would sync the journal once per commit where Python syncs it twice.
    const auto sqliteConnection = [](const QString &file) {
        // The driver path comes from the TB_ODBC_DRIVERS build macro; the database file is the %1
        // argument.
        return QStringLiteral("DRIVER=" TB_ODBC_DRIVERS "/libsqlite3odbc.so;Database=%1;SyncPragma=FULL").arg(file);
    };
    // Protocol=7.4-1: psqlODBC rolls back the transaction of a failed statement, as the program
    // itself does, instead of wrapping each change in a savepoint of its own, which costs a round
    // trip per change (the driver's default).
    const QString pgDSN = qEnvironmentVariable("TILLERBY_TEST_PG_DSN", QStringLiteral("DSN=testpg"))
                          + QStringLiteral(";Protocol=7.4-1");
    // The same server for the Python side, in libpq's key=value form, each part taken from the
    // environment with a fallback.
    const QString pgPython = QStringLiteral("host=%1 port=%2 dbname=mailtest user=%3 password=%4")
                                 .arg(qEnvironmentVariable("TILLERBY_TEST_PG_HOST", QStringLiteral("127.0.0.1")),
                                      qEnvironmentVariable("TILLERBY_TEST_PG_PORT", QStringLiteral("55432")),
                                      qEnvironmentVariable("TILLERBY_BENCH_PG_USER", QStringLiteral("mailuser")),
                                      qEnvironmentVariable("TILLERBY_BENCH_PG_PASSWORD", QStringLiteral("secret")));
    // "--ours sqlite FILE COUNT" or "--ours pg - COUNT": our side of one round (or alone, for a
    // profiler), in a process of its own.
    if (argc == 5 && QByteArray(argv[1]) == "--ours") {
        // argv[3] is the SQLite file; for "pg" it is a placeholder ("-") and left unused.
        const bool pg = QByteArray(argv[2]) == "pg";
        const int count = QByteArray(argv[4]).toInt();
        try {
            const Rates rates = runOurs(pg ? pgDSN : sqliteConnection(QString::fromLocal8Bit(argv[3])), count);
            std::printf("insert %.1f\nupdate %.1f\ninsert_cpu_us %.1f\nupdate_cpu_us %.1f\nfailed %d\n", rates.insert,
                        rates.update, rates.insertCPU, rates.updateCPU, rates.failed);
            // Status 1 on any failed record, or on a rate of 0 or less, so RunSide marks the round
            // failed even though the figures were printed.
            return rates.failed > 0 || rates.insert <= 0 ? 1 : 0;
        } catch (const ApplicationException &exception) {
            std::fprintf(stderr, "%s\n", qPrintable(exception.Message));
            return 1;
        }
    }
    // [COUNT [ROUNDS]]
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    // A missing round count gives 5, and one below 1 gives 1; count defaults to 10,000.
    const int rounds = qMax(1, argc > 2 ? QByteArray(argv[2]).toInt() : 5);
    QTemporaryDir scratch;
    // Unless the caller set a name, the run names its table after its process id, e.g. "Bench
    // Items 4711"; this qputenv is what Table() and the children read.
    if (qEnvironmentVariableIsEmpty("TILLERBY_BENCH_TABLE"))
        qputenv("TILLERBY_BENCH_TABLE", QStringLiteral("Bench Items %1").arg(QCoreApplication::applicationPid()).toUtf8());
    std::printf("%d records, a commit per record, %d rounds\n", count, rounds);
    const QString self = QCoreApplication::applicationFilePath();
    const QString countText = QString::number(count);
    const QString python = QStringLiteral("/usr/bin/python3");
    // One database and its two sides, ours at index 0 and Python at 1, the order the ratio below
    // relies on.
    struct System {
        const char *name;
        std::vector<Rounds::Side> sides;
    };
    // Separate files, so the two sides never write the same SQLite database; both go when scratch
    // is removed at the end of main.
    const QString ourFile = scratch.filePath(QStringLiteral("ours.db"));
    const QString pythonFile = scratch.filePath(QStringLiteral("python.db"));
    const System systems[] = {
        {"SQLite",
         {{QStringLiteral("Tillerby"), [&] { return Rounds::RunSide(self, {QStringLiteral("--ours"), QStringLiteral("sqlite"), ourFile, countText}); }},
          {QStringLiteral("Python"), [&] {
               return Rounds::RunSide(python, {QStringLiteral(TB_BENCH_PYTHON), QStringLiteral("--count"), countText,
                                               QStringLiteral("--sqlite"), pythonFile});
           }}}},
        {"PostgreSQL",
         {{QStringLiteral("Tillerby"), [&] { return Rounds::RunSide(self, {QStringLiteral("--ours"), QStringLiteral("pg"), QStringLiteral("-"), countText}); }},
          {QStringLiteral("Python"), [&] {
               return Rounds::RunSide(python, {QStringLiteral(TB_BENCH_PYTHON), QStringLiteral("--count"), countText,
                                               QStringLiteral("--pg"), pgPython});
           }}}},
    };
    int failed = 0;
    for (const System &system : systems) {
        // failed is shared by both systems, so a failure in either one makes the exit status 1.
        const auto results = Rounds::Run(system.sides, rounds, [&](int round, const Rounds::Side &side, const Rounds::Figures &f) {
            if (!f.error.isEmpty())
                ++failed;
            std::printf("%-10s round %d %-8s insert %7.0f/s (CPU %6.1f us)  update %7.0f/s (CPU %6.1f us) %s\n",
                        system.name, round, qPrintable(side.name), f.Value("insert"), f.Value("insert_cpu_us"),
                        f.Value("update"), f.Value("update_cpu_us"), qPrintable(f.error));
            std::fflush(stdout);
        });
        std::printf("%s, medians of %d rounds (lowest-highest):\n", system.name, rounds);
        for (std::size_t k = 0; k < system.sides.size(); ++k)
            std::printf("  %-8s insert %s records/s, CPU %s us/record; update %s records/s, CPU %s us/record\n",
                        qPrintable(system.sides[k].name), qPrintable(Rounds::Text(Rounds::Of(results[k], "insert"), 0)),
                        qPrintable(Rounds::Text(Rounds::Of(results[k], "insert_cpu_us"))),
                        qPrintable(Rounds::Text(Rounds::Of(results[k], "update"), 0)),
                        qPrintable(Rounds::Text(Rounds::Of(results[k], "update_cpu_us"))));
        for (const char *figure : {"insert", "update"}) {
            // Our median rate over Python's: 3,000 against 1,500 records/s prints 2.00, and above
            // 1 means ours is faster. With no Python round left it prints 0.00.
            const double theirs = Rounds::Of(results[1], figure).median;
            std::printf("  Tillerby / Python, %s: %.2f\n", figure, theirs > 0 ? Rounds::Of(results[0], figure).median / theirs : 0.0);
        }
        std::fflush(stdout);
    }
    // Only the PostgreSQL table is dropped here, under the same per-run name. The SQLite files go
    // with the scratch folder, and a failed connection skips the drop.
    ODBCDatabase admin;
    admin.SetDataSource(pgDSN);
    if (admin.Connect()) {
        admin.SQLExecute(QStringLiteral("DROP TABLE \"%1\"").arg(Table()));
        admin.Commit();
    }
    // Counts rounds across both systems; each side's own error is in its printed round line.
    if (failed > 0) {
        std::fprintf(stderr, "%d rounds failed (records not written or not read back)\n", failed);
        return 1;
    }
    return 0;
}
