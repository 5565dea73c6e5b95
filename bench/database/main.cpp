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
#include "services/StringHandler.h"
#include "ui/dialogs/ErrorWindowBase.h"

#include "../common/Measure.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const QString kTable = QStringLiteral("Bench Items");

// A message whose variables have the values of one record.
class RecordEmail : public Email {
public:
    RecordEmail() : Email(nullptr, 1, QByteArrayLiteral("Subject: bench\r\n\r\nbody\r\n")) {}
    QString ExtractVariableValue(DefnParams &, const QString &name) override { return Values.value(name); }
    QMap<QString, QString> Values;
};

void fill(RecordEmail &email, int i, int round)
{
    email.Values = {{"vKey", QStringLiteral("K%1").arg(i, 6, 10, QLatin1Char('0'))},
                    {"vName", QStringLiteral("Name %1 – Grüße %2").arg(i).arg(round)},
                    {"vAmount", QStringLiteral("%1.25").arg(i % 1000)},
                    {"vQty", QString::number(i % 97 + round)},
                    {"vDay", QStringLiteral("2026-12-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0'))}};
}

struct Rates {
    double insert = 0;
    double update = 0;
    // CPU microseconds per record.
    double insertCPU = 0;
    double updateCPU = 0;
    // Records not added or not read back: rates with any are not valid.
    int failed = 0;
};

bool prepareTable(const QString &connection)
{
    ODBCDatabase admin;
    admin.SetDataSource(connection);
    if (!admin.Connect()) {
        std::fprintf(stderr, "cannot connect to %s: %s\n", qPrintable(connection), qPrintable(admin.ErrorMessage()));
        return false;
    }
    admin.SQLExecute(QStringLiteral("DROP TABLE \"Bench Items\""));
    admin.SQLExecute(QStringLiteral("CREATE TABLE \"Bench Items\" (\"Key\" VARCHAR(40) NOT NULL, \"Name\" "
                                    "VARCHAR(200), \"Amount\" DOUBLE PRECISION, \"Qty\" INTEGER, \"Day\" DATE)"));
    // A table looked up by its key has an index the key condition can use. SQLite uses one only
    // on the condition's own expression; PostgreSQL drops the cast of a VARCHAR to VARCHAR and
    // uses the column's index.
    const bool sqlite = admin.DBMS().compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0;
    admin.SQLExecute(QStringLiteral("CREATE INDEX \"Bench Items Key\" ON \"Bench Items\" (%1)")
                         .arg(sqlite ? QStringLiteral("CAST(\"Key\" as VARCHAR)") : QStringLiteral("\"Key\"")));
    if (admin.ErrorCode() != 0) {
        std::fprintf(stderr, "cannot index the key: %s\n", qPrintable(admin.ErrorMessage()));
        return false;
    }
    admin.Commit();
    return admin.ErrorCode() == 0;
}

Rates runOurs(const QString &connection, int count)
{
    Rates rates;
    if (!prepareTable(connection))
        return rates;
    DefnParams group(QStringLiteral("DatabaseDetails"));
    group.SetAttribute(QStringLiteral("ODBCDatabaseName"), QStringLiteral("bench"));
    group.SetAttribute(QStringLiteral("ODBCDataSource"), connection);
    group.SetAttribute(QStringLiteral("ODBCTableName"), kTable);
    group.SetAttribute(QStringLiteral("DatabaseTableFieldNames"), QStringLiteral("Key,Name,Amount,Qty,Day"));
    group.SetAttribute(QStringLiteral("DatabaseTableFieldTypes"), QStringLiteral("5,5,7,3,8"));
    DefnParams map(QStringLiteral("DatabaseFieldsDetails"));
    for (const char *field : {"Key", "Name", "Amount", "Qty", "Day"})
        map.SetAttribute(QString::fromLatin1(field), QStringLiteral("v") + QString::fromLatin1(field));
    DefnParams updateMap(QStringLiteral("DatabaseFieldsDetails"));
    for (const char *field : {"Name", "Amount", "Qty", "Day"})
        updateMap.SetAttribute(QString::fromLatin1(field), QStringLiteral("v") + QString::fromLatin1(field));
    DefnParams variables(QStringLiteral("VariablesDetails"));

    DatabaseODBC db(&group, nullptr);
    db.Connect();
    RecordEmail email;
    QElapsedTimer timer;
    timer.start();
    double cpu = Measure::CpuSeconds();
    for (int i = 0; i < count; ++i) {
        fill(email, i, 0);
        if (db.DBCreateNewRecord(false, QStringLiteral("Key"), QStringLiteral("vKey"), &variables, &map, &email)
                .isEmpty())
            ++rates.failed;
    }
    rates.insert = count / (timer.nsecsElapsed() / 1e9);
    rates.insertCPU = (Measure::CpuSeconds() - cpu) * 1e6 / count;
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

// The higher rate and the lower CPU time of each figure; failures add up.
void keepBest(Rates &best, const Rates &round)
{
    const auto lower = [](double kept, double next) { return kept > 0 ? qMin(kept, next) : next; };
    best.insert = qMax(best.insert, round.insert);
    best.update = qMax(best.update, round.update);
    best.insertCPU = lower(best.insertCPU, round.insertCPU);
    best.updateCPU = lower(best.updateCPU, round.updateCPU);
    best.failed += round.failed;
}

// Python's rate and CPU microseconds per record, by "<system> <operation>".
QMap<QString, std::pair<double, double>> runPython(const QStringList &arguments)
{
    QMap<QString, std::pair<double, double>> rates;
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(TB_BENCH_PYTHON)} + arguments);
    python.waitForFinished(-1);
    for (const QByteArray &line : python.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 4)
            rates.insert(QString::fromLatin1(parts.at(0) + ' ' + parts.at(1)),
                         {parts.at(2).toDouble(), parts.at(3).toDouble()});
    }
    return rates;
}

void report(const char *system, const Rates &ours, const QMap<QString, std::pair<double, double>> &python,
            const QString &prefix)
{
    const auto line = [&](const char *operation, double rate, double cpu) {
        const auto theirs = python.value(prefix + QLatin1Char(' ') + QLatin1String(operation));
        if (python.isEmpty())
            std::printf("%-10s %s: %8.0f records/s, CPU %6.1f us/record\n", system, operation, rate, cpu);
        else
            std::printf("%-10s %s: %8.0f records/s (Python %8.0f, %.2fx), CPU %6.1f us/record (Python %6.1f)\n",
                        system, operation, rate, theirs.first, theirs.first > 0 ? rate / theirs.first : 0.0, cpu,
                        theirs.second);
    };
    line("insert", ours.insert, ours.insertCPU);
    line("update", ours.update, ours.updateCPU);
}

}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    Errors errors;
    StringHandler strings;
    Preferences preferences;
    ErrorWindowBase::Register();
    gError = &errors;
    gStringHandler = &strings;
    gPreferences = &preferences;

    QTemporaryDir scratch;
    const QString sqliteFile = scratch.filePath(QStringLiteral("ours.db"));
    // SyncPragma=FULL: SQLite's own default, which Python keeps; the driver's default (NORMAL)
    // would sync the journal once per commit where Python syncs it twice.
    const QString sqliteConnection =
        QStringLiteral("DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=%1;SyncPragma=FULL")
            .arg(sqliteFile);
    // Protocol=7.4-1: psqlODBC rolls back the transaction of a failed statement, as the program
    // itself does, instead of wrapping each change in a savepoint of its own, which costs a round
    // trip per change (the driver's default).
    const QString pgDSN = qEnvironmentVariable("TILLERBY_TEST_PG_DSN", QStringLiteral("DSN=testpg"))
                          + QStringLiteral(";Protocol=7.4-1");
    const QString pgPython = QStringLiteral("host=%1 port=%2 dbname=mailtest user=%3 password=%4")
                                 .arg(qEnvironmentVariable("TILLERBY_TEST_PG_HOST", QStringLiteral("127.0.0.1")),
                                      qEnvironmentVariable("TILLERBY_TEST_PG_PORT", QStringLiteral("55432")),
                                      qEnvironmentVariable("TILLERBY_BENCH_PG_USER", QStringLiteral("mailuser")),
                                      qEnvironmentVariable("TILLERBY_BENCH_PG_PASSWORD", QStringLiteral("secret")));
    // After the count: "sqlite" or "pg" runs only our side on that system, for a profiler; a
    // number is the rounds of both sides, one after the other (3 by default).
    const QByteArray second = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    bool roundsGiven = false;
    const int rounds = qMax(1, second.isEmpty() ? 3 : second.toInt(&roundsGiven));
    const QByteArray only = roundsGiven ? QByteArray() : second;
    std::printf("%d records, a commit per record\n", count);
    try {
        if (!only.isEmpty()) {
            const Rates rates = runOurs(only == "pg" ? pgDSN : sqliteConnection, count);
            report(only.constData(), rates, {}, QString());
            return rates.failed > 0 ? 1 : 0;
        }
        // A machine shared with other work slows either side at random moments: each side's best
        // round is the figure to compare.
        Rates sqlite, pg;
        QMap<QString, std::pair<double, double>> python;
        for (int round = 1; round <= rounds; ++round) {
            const Rates sqliteRound = runOurs(sqliteConnection, count);
            const Rates pgRound = runOurs(pgDSN, count);
            const QMap<QString, std::pair<double, double>> pythonRound =
                runPython({QStringLiteral("--count"), QString::number(count), QStringLiteral("--sqlite"),
                           scratch.filePath(QStringLiteral("python.db")), QStringLiteral("--pg"), pgPython});
            std::printf("round %d\n", round);
            report("SQLite", sqliteRound, pythonRound, QStringLiteral("sqlite"));
            report("PostgreSQL", pgRound, pythonRound, QStringLiteral("pg"));
            keepBest(sqlite, sqliteRound);
            keepBest(pg, pgRound);
            for (auto it = pythonRound.cbegin(); it != pythonRound.cend(); ++it) {
                auto &best = python[it.key()];
                best = {qMax(best.first, it->first), best.second > 0 ? qMin(best.second, it->second) : it->second};
            }
        }
        if (rounds > 1) {
            std::printf("best of %d rounds\n", rounds);
            report("SQLite", sqlite, python, QStringLiteral("sqlite"));
            report("PostgreSQL", pg, python, QStringLiteral("pg"));
        }
        if (sqlite.failed + pg.failed > 0) {
            std::fprintf(stderr, "records that were not written or not read back: SQLite %d, PostgreSQL %d\n",
                         sqlite.failed, pg.failed);
            return 1;
        }
    } catch (const ApplicationException &exception) {
        std::fprintf(stderr, "%s\n", qPrintable(exception.Message));
        return 1;
    }
    return 0;
}
