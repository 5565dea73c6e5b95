// A processing run of 5,000 messages of about 10 KB from the test Dovecot over IMAP into SQLite
// and into PostgreSQL (five cut variables and one scripted), beside a Python loop doing the same
// work; then 500 messages, to compare peak memory. Directly or through the delay proxy in front
// of Dovecot. See README.md.
#include "common/Globals.h"
#include "database/DatabaseController.h"
#include "definitions/DatabaseParams.h"
#include "definitions/Definition.h"
#include "definitions/DefinitionsFolder.h"
#include "definitions/EmailParams.h"
#include "email/Email.h"
#include "errors/Errors.h"
#include "notification/NotificationEmailFolder.h"
#include "notification/ReferenceHandler.h"
#include "platform/GuardedApplication.h"
#include "platform/ODBCDatabase.h"
#include "platform/ODBCRecordSet.h"
#include "processing/ProcessingController.h"
#include "reports/ReportFolder.h"
#include "scripts/UDRFolder.h"
#include "services/ApplicationFolder.h"
#include "services/FileHandler.h"
#include "services/Preferences.h"
#include "services/SharedServices.h"
#include "sources/server/EmailServerController.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/dialogs/ErrorWindowBase.h"

#include "../common/DelayProxy.h"
#include "../common/DovecotSeed.h"
#include "../common/Measure.h"
#include "../common/Rounds.h"
#include "../../tests/ScratchHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace {

// Message count for the large mailbox; main replaces it with the value of --large before seeding.
// The large and small counts also key programPeak, so the two must differ for that comparison to
// mean anything.
int gLarge = 5000;
int gSmall = 500;
// Lower bound, not exact size: Message appends whole 77-byte item lines until the size reaches
// this, so a message ends up between 10240 and 10316 bytes. The progress line prints it divided by
// 1024, as 10 KB.
constexpr int kMessageBytes = 10 * 1024;

// Gives an empty string when the variable is unset, so the callers test isEmpty rather than a
// separate presence check.
QString Env(const char *name)
{
    return qEnvironmentVariable(name);
}

// ---- the seeded mailboxes ----

QByteArray Message(int n)
{
    // Builds message n so that each field the definition extracts is present and ends in CRLF,
    // which its CR end strings stop at. For n = 1234: Subject "Order 1234", Total 1234 % 997 = 237
    // and 10 + 1234 % 90 = 74, giving "237.74", and Postcode 1234 % 99 = 46, giving "AB46 1CD".
    // The decimal part always lies between 10 and 99, so every total has two digits after the
    // point.
    const QByteArray number = QByteArray::number(n);
    QByteArray message = "From: Buyer " + number + " <buyer" + number + "@example.com>\r\nTo: orders@example.com\r\n"
        "Subject: Order " + number + "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\nMessage-Id: <order" + number
        + "@example.com>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nCustomer: Buyer " + number
        + "\r\nTotal: " + QByteArray::number(n % 997) + "." + QByteArray::number(10 + n % 90) + "\r\nPostcode: AB"
        + QByteArray::number(n % 99) + " 1CD\r\nReference: REF-" + number + "\r\n\r\n";
    const QByteArray line = "Item line with the text a customer writes about the order and its delivery.\r\n";
    // The header and fields come to a few hundred bytes; the filler lines bring each message up to
    // the size being measured.
    while (message.size() < kMessageBytes)
        message.append(line);
    return message;
}

// ---- one run of the program, in a process of its own so that its peak memory is its own ----

const char kDefinition[] = R"(<?xml version="1.0"?>
<ScanningDefinition Application="Tillerby" Version="1.0" File-Type="Scanning Definition" Date-Written="14 Dec 2026" Time-Written="08:05:09">
  <EmailDetails>
    <EmailMode><![CDATA[%MODE%]]></EmailMode>
    <%PROTOCOL%ServerHost><![CDATA[127.0.0.1]]></%PROTOCOL%ServerHost>
    <%PROTOCOL%ServerAccount><![CDATA[%USER%]]></%PROTOCOL%ServerAccount>
    <%PROTOCOL%ServerPassword><![CDATA[c2VjcmV0]]></%PROTOCOL%ServerPassword>
    <IMAPServerInputMailbox><![CDATA[INBOX]]></IMAPServerInputMailbox>
    <IMAPServerSuccessOutputMailbox><![CDATA[%SUCCESS%]]></IMAPServerSuccessOutputMailbox>
    <IMAPServerFailedOutputMailbox><![CDATA[None]]></IMAPServerFailedOutputMailbox>
    <POP3ServerDelete><![CDATA[%DELETE%]]></POP3ServerDelete>
  </EmailDetails>
  <EmailSelectionDetails>
    <SelectionType><![CDATA[2]]></SelectionType>
    <SelectEmailFieldName><![CDATA[Subject]]></SelectEmailFieldName>
    <SelectEmailFieldValue><![CDATA[Order]]></SelectEmailFieldValue>
  </EmailSelectionDetails>
  <VariablesDetails>
    <VariableDetails>
      <VariableName><![CDATA[OrderNo]]></VariableName>
      <EmailFieldName><![CDATA[Subject]]></EmailFieldName>
      <StartExtractString><![CDATA[Order ]]></StartExtractString>
      <ExtractOccurence><![CDATA[1]]></ExtractOccurence>
      <NoiseFlag><![CDATA[true]]></NoiseFlag>
    </VariableDetails>
    <VariableDetails>
      <VariableName><![CDATA[Customer]]></VariableName>
      <EmailFieldName><![CDATA[Body of Email]]></EmailFieldName>
      <StartExtractString><![CDATA[Customer: ]]></StartExtractString>
      <EndExtractString>&#13;</EndExtractString>
      <ExtractOccurence><![CDATA[1]]></ExtractOccurence>
    </VariableDetails>
    <VariableDetails>
      <VariableName><![CDATA[Total]]></VariableName>
      <EmailFieldName><![CDATA[Body of Email]]></EmailFieldName>
      <StartExtractString><![CDATA[Total: ]]></StartExtractString>
      <EndExtractString>&#13;</EndExtractString>
      <ExtractOccurence><![CDATA[1]]></ExtractOccurence>
    </VariableDetails>
    <VariableDetails>
      <VariableName><![CDATA[Postcode]]></VariableName>
      <EmailFieldName><![CDATA[Body of Email]]></EmailFieldName>
      <StartExtractString><![CDATA[Postcode: ]]></StartExtractString>
      <EndExtractString>&#13;</EndExtractString>
      <ExtractOccurence><![CDATA[1]]></ExtractOccurence>
    </VariableDetails>
    <VariableDetails>
      <VariableName><![CDATA[Reference]]></VariableName>
      <EmailFieldName><![CDATA[Body of Email]]></EmailFieldName>
      <StartExtractString><![CDATA[Reference: ]]></StartExtractString>
      <EndExtractString>&#13;</EndExtractString>
      <ExtractOccurence><![CDATA[1]]></ExtractOccurence>
    </VariableDetails>
    <VariableDetails>
      <VariableName><![CDATA[Sender]]></VariableName>
      <EmailFieldName><![CDATA[From]]></EmailFieldName>
      <ExtractOccurence><![CDATA[1]]></ExtractOccurence>
      <ExtractMethod><![CDATA[Upper]]></ExtractMethod>
    </VariableDetails>
  </VariablesDetails>
  <DatabaseDetails>
    <DatabaseMode><![CDATA[1]]></DatabaseMode>
    <DatabaseType><![CDATA[2]]></DatabaseType>
    <ODBCDatabaseName><![CDATA[Orders]]></ODBCDatabaseName>
    <ODBCDataSource><![CDATA[%SOURCE%]]></ODBCDataSource>
    <ODBCTableName><![CDATA[%TABLE%]]></ODBCTableName>
    <DatabaseTableFieldNames><![CDATA[id,customer,total,postcode,reference,sender]]></DatabaseTableFieldNames>
  </DatabaseDetails>
  <DatabaseSelectionDetails>
    <KeyFieldName><![CDATA[id]]></KeyFieldName>
    <KeyVariableName><![CDATA[OrderNo]]></KeyVariableName>
    <KeyAllowDuplicates><![CDATA[%DUPLICATES%]]></KeyAllowDuplicates>
    <KeyExactMatching><![CDATA[true]]></KeyExactMatching>
  </DatabaseSelectionDetails>
  <DatabaseFieldsDetails>
    <DatabaseFieldDetails><FieldName><![CDATA[id]]></FieldName><VariableName><![CDATA[OrderNo]]></VariableName></DatabaseFieldDetails>
    <DatabaseFieldDetails><FieldName><![CDATA[customer]]></FieldName><VariableName><![CDATA[Customer]]></VariableName></DatabaseFieldDetails>
    <DatabaseFieldDetails><FieldName><![CDATA[total]]></FieldName><VariableName><![CDATA[Total]]></VariableName></DatabaseFieldDetails>
    <DatabaseFieldDetails><FieldName><![CDATA[postcode]]></FieldName><VariableName><![CDATA[Postcode]]></VariableName></DatabaseFieldDetails>
    <DatabaseFieldDetails><FieldName><![CDATA[reference]]></FieldName><VariableName><![CDATA[Reference]]></VariableName></DatabaseFieldDetails>
    <DatabaseFieldDetails><FieldName><![CDATA[sender]]></FieldName><VariableName><![CDATA[Sender]]></VariableName></DatabaseFieldDetails>
  </DatabaseFieldsDetails>
  <NotificationEmailDetails>
    <NotificationSendEmail><![CDATA[False]]></NotificationSendEmail>
  </NotificationEmailDetails>
  <AppleScriptDetails>
    <AppleScriptName><![CDATA[None]]></AppleScriptName>
  </AppleScriptDetails>
</ScanningDefinition>
)";

// Makes a fresh, empty table for one side and returns an empty string on success or the driver's
// error text. Both the program run and each Python run call it first, so every side starts from
// the same empty, indexed table.
QString CreateTable(const QString &dataSource, const QString &table)
{
    ODBCDatabase db;
    db.SetDataSource(dataSource);
    if (!db.Connect())
        return db.ErrorMessage();
    // The outcome of the drop is not checked, so a table that does not exist yet does not stop the
    // create. The drop is committed on its own before the create.
    db.SQLExecute(QStringLiteral("DROP TABLE %1").arg(table));
    db.Commit();
    // Every column is text; the definition takes its column types from this table later, so they
    // match whatever is made here.
    db.SQLExecute(QStringLiteral("CREATE TABLE %1 (id VARCHAR(20), customer VARCHAR(80), total VARCHAR(20), "
                                 "postcode VARCHAR(20), reference VARCHAR(40), sender VARCHAR(120))")
                      .arg(table));
    if (db.Error())
        return db.ErrorMessage();
    // The key field is indexed, as a table looked up by its key is: the run reads each record
    // back by its key after adding it, and without the index that read scans the whole table.
    db.SQLExecute(QStringLiteral("CREATE INDEX %1_id ON %1 (id)").arg(table));
    if (db.Error())
        return db.ErrorMessage();
    db.Commit();
    return QString();
}

// Returns the number of rows in the table, or -1 if the connection or the query fails. A result of
// zero or less is what marks a run as failed.
int CountRows(const QString &dataSource, const QString &table)
{
    ODBCDatabase db;
    db.SetDataSource(dataSource);
    if (!db.Connect()) {
        std::fprintf(stderr, "cannot count the rows: %s\n", qPrintable(db.ErrorMessage()));
        return -1;
    }
    auto set = db.SQLSelect(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
    if (!set || set->IsEOF()) {
        std::fprintf(stderr, "cannot count the rows: %s\n", qPrintable(db.ErrorMessage()));
        return -1;
    }
    // COUNT(*) is the only column selected, so index 1 is the count, read as text and converted.
    return set->IdxField(1).StringValue().toInt();
}

// Stands in for the processing status window: its two status lines and the end of the run.
class RunWindow : public BaseWindow {
public:
    // Both controls are handed to the ProcessingController as its operation and progress lines;
    // the window only has to hold them.
    RunWindow()
    {
        Operation = new ActionStatusControl(this);
        Progress = new ActionStatusControl(this);
    }
    // Finish and cancel both end the wait, so a cancelled run still returns and its rows are
    // counted and reported.
    void WindowFinishCallback() override { End(); }
    void WindowCancelCallback() override { End(); }

    ActionStatusControl *Operation = nullptr;
    ActionStatusControl *Progress = nullptr;
    // Set when the run ends. If it ends inside Run() itself, the quit happens before the loop is
    // started, and quitting a loop that is not running has no effect; this flag lets the caller
    // skip exec so it does not wait forever.
    bool Ended = false;
    QEventLoop Loop;

private:
    // Ends the wait for the run without polling for it, which would wake the event loop the
    // run shares and show in its counts.
    void End()
    {
        Ended = true;
        Loop.quit();
    }
};

// The program's side: sets up the services as start-up does, writes the definition and runs it.
int RunProgram(const QString &protocol, const QString &dataSource, const QString &table, const QString &user,
               const QString &port, const QString &action)
{
    // Builds the global services in the order start-up needs them: errors, folders, preferences
    // and references first, then the email and database registries, then the script folder the
    // definition's extract method uses. Only then can the definition be read and a controller made
    // from it.
    ErrorWindowBase::Register();
    gError = new Errors;
    gAppFolder = new ApplicationFolder;
    gNotifyListener = new UpdateNotifier;
    gFileHandler = new FileHandler;
    gPreferences = new Preferences;
    // The port preference is named after the protocol, for example "IMAPPort", and holds either
    // the server's port or the delay proxy's, so the program connects the same way the Python side
    // does.
    gPreferences->SetPreference(protocol + QStringLiteral("Port"), port);
    gPreferences->SetPreference(QStringLiteral("DisplayProcessingReport"), QStringLiteral("false"));
    gReferenceHandler = new ReferenceHandler;
    Email::SetCodeReferences(gReferenceHandler);
    // No secret service in a bench: the stored form is read as it stands.
    const EmailParams::SecretAccess noSecretService{[](const QString &, const QString &) { return false; },
                                                    [](const QString &, QString &) { return false; }};
    EmailParams::SetSecretAccess(noSecretService);
    DatabaseParams::SetSecretAccess(noSecretService);
    EmailServerController::RegisterSources();
    DatabaseController::RegisterBackEnds();
    auto *scripts = new UDRFolder;
    gBasicScriptFolder = scripts;
    Email::SetScriptRunner(scripts);
    // "Upper" is the script the Sender variable names as its ExtractMethod, so it must exist
    // before the run. Writing it and then forcing an update makes the folder take it in at once.
    scripts->WriteScript(QStringLiteral("Upper"), QStringLiteral("Print Uppercase(Input)"));
    scripts->ForceUpdate();
    gNotificationEmailFolder = new NotificationEmailFolder;
    gReportFolder = new ReportFolder;
    DefinitionsFolder store;

    const QString problem = CreateTable(dataSource, table);
    if (!problem.isEmpty()) {
        std::printf("cannot make the table: %s\n", qPrintable(problem));
        return 1;
    }
    const QString file = store.GetDefinitionFile(QStringLiteral("Orders"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            std::printf("cannot write %s\n", qPrintable(file));
            return 1;
        }
        // Fills in the template. Example: protocol "IMAP" with action "move" gives EmailMode 2,
        // IMAPServer… tags, a success mailbox of Processed, no delete and duplicates off. "POP3"
        // with "delete" gives EmailMode 1 and POP3ServerDelete true. Action "none" leaves the
        // success mailbox as None and allows duplicates.
        out.write(QByteArray(kDefinition)
                      .replace("%MODE%", protocol == QStringLiteral("POP3") ? "1" : "2")
                      .replace("%PROTOCOL%", protocol.toUtf8())
                      .replace("%USER%", user.toUtf8())
                      .replace("%SOURCE%", dataSource.toUtf8())
                      .replace("%TABLE%", table.toUtf8())
                      .replace("%SUCCESS%", action == QStringLiteral("move") ? "Processed" : "None")
                      .replace("%DELETE%", action == QStringLiteral("delete") ? "true" : "false")
                      // Held actions go out in sets only where a run after a crash can tell
                      // a message done by its record: by its key, without duplicates.
                      .replace("%DUPLICATES%", action == QStringLiteral("none") ? "true" : "false"));
    }
    {
        // The column types, as the database page of the editor takes them from the table.
        Definition definition(file);
        // The Definition is scoped to this block, so its controller and connection are gone before
        // the run starts.
        auto group = definition.GetAttribute(QStringLiteral("DatabaseDetails")).ToGroup();
        auto database = std::dynamic_pointer_cast<DatabaseController>(group->GetProcessObject(nullptr));
        database->Connect();
        // The field-name query returns names and types separated by ';'. Section 1 is the text
        // after the first ';', stored as the types the run converts values to.
        group->SetAttribute(QStringLiteral("DatabaseTableFieldTypes"), database->DBGetTableFieldNames().section(';', 1, 1));
        database->Disconnect();
        definition.Save(file);
    }
    // The run processes what the store's processing list holds, so the definition written above
    // has to be entered there before the controller starts.
    store.SaveDefinitionProcessingList(QStringLiteral("Orders"));

    RunWindow window;
    // The controller reports through the window's two controls and calls its finish or cancel
    // callback at the end. It is created with new and set to delete itself, so nothing here
    // deletes it.
    auto *run = new ProcessingController(&window, &store, window.Operation, window.Progress);
    run->setAutoDelete(true);
    // The TLS library is loaded by the first socket; the peer's is loaded by its imports, before
    // its clock starts.
    QSslSocket::supportsSsl();
    QElapsedTimer clock;
    // Timing starts only after all setup, the table and the definition, so seconds and cpu cover
    // the run alone.
    clock.start();
    const double cpuStart = Measure::CpuSeconds();
    run->Run();
    if (!window.Ended)
        window.Loop.exec();
    // Elapsed nanoseconds converted to seconds.
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpu = Measure::CpuSeconds() - cpuStart;
    // Rows are counted after the run rather than taken from the controller. The parent compares
    // this count with the number of messages seeded to decide whether a round fell short.
    const int rows = CountRows(dataSource, table);
    // Covers both a failed count (-1) and an empty table.
    if (rows <= 0) {
        // What went wrong is in the run's report.
        const QDir reports(gReportFolder->GetFolder());
        for (const QString &name : reports.entryList(QDir::Files)) {
            QFile report(reports.filePath(name));
            if (report.open(QIODevice::ReadOnly))
                std::fprintf(stderr, "%s\n", report.readAll().constData());
        }
    }
    // Prints one name and value per line, and the parent reads them back as figures. Rate and
    // PeakMB use the names "messages", "seconds" and "peak_kb", and the per-message cpu uses
    // "cpu".
    std::printf("messages %d\nseconds %.6f\ncpu %.6f\npeak_kb %lld\n", rows, seconds, cpu, Measure::PeakKilobytes());
    return rows > 0 ? 0 : 1;
}

// ---- the parent: seeds, runs each side in its own process, prints ----

// The PostgreSQL data source of the ODBC settings, as a libpq connection text for Python: the
// user's data sources first, then the system's, as the driver manager looks them up.
QString PostgresConnection()
{
    // The test DSN is "name=value" text; the data source name is everything after the first '='.
    // If the user's ini file has no group by that name, the system ini file is used instead. Keys
    // missing from the group give empty fields in the connection text.
    const QString name = Env("TILLERBY_TEST_PG_DSN").section('=', 1);
    QString file = Env("ODBCINI");
    if (!QSettings(file, QSettings::IniFormat).childGroups().contains(name))
        file = Env("ODBCSYSINI") + QStringLiteral("/odbc.ini");
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(name);
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
        .arg(ini.value("Servername").toString(), ini.value("Port").toString(), ini.value("Database").toString(),
             ini.value("Username").toString(), ini.value("Password").toString());
}

// Messages per second, or 0 when no time was recorded. Example: 5000 messages in 40 s gives 125.
double Rate(const Rounds::Figures &figures)
{
    const double seconds = figures.Value("seconds");
    return seconds > 0 ? figures.Value("messages") / seconds : 0;
}

// Example: 153600 kB gives 150 MB.
double PeakMB(const Rounds::Figures &figures)
{
    return figures.Value("peak_kb") / 1024;
}

// One database that both sides write to. The name is printed in labels and, lowercased, tells the
// Python script which database it is writing to. The table is made through ourSource for both
// sides.
struct Target {
    const char *name;
    QString ourSource;    // ODBC connection text
    QString pythonTarget; // SQLite file or libpq connection text
    QString table;
};

} // namespace

int main(int argc, char **argv)
{
    // Runs without a display unless the caller has chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool child = argc == 8 && qstrcmp(argv[1], "--run") == 0;
    const ScratchHome home;
    GuardedApplication application(argc, argv);
    SharedServices::Start();
    if (child)
        return RunProgram(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
                          QString::fromLocal8Bit(argv[5]), QString::fromLocal8Bit(argv[6]), QString::fromLocal8Bit(argv[7]));
    // The program name is dropped, so index 0 is the first option.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    {
        // A misspelt option would otherwise start a run of many minutes with the defaults.
        static const QStringList withValue{"--delay-ms", "--large", "--small", "--rounds", "--users", "--sources", "--databases"};
        static const QStringList flags{"--batching-only", "--move-or-delete"};
        QString wrong;
        // Each known option that takes a value skips the value that follows it; flags stand alone.
        // The first word that fits neither stops the scan. "--rounds" as the last word has no
        // value and is not a flag, so it is reported. Values are not checked as numbers here.
        for (qsizetype i = 0; i < arguments.size() && wrong.isEmpty(); ++i) {
            if (withValue.contains(arguments.at(i)) && i + 1 < arguments.size())
                ++i;
            else if (!flags.contains(arguments.at(i)))
                wrong = arguments.at(i);
        }
        if (!wrong.isEmpty()) {
            // "--help" and "-h" are not known options, so they reach this point too; they get the
            // usage on stdout and exit 0 instead of 2.
            const bool asked = wrong == QLatin1String("--help") || wrong == QLatin1String("-h");
            std::fprintf(asked ? stdout : stderr,
                         "%susage: bench_processing_run [--delay-ms N] [--large N] [--small N] [--rounds N]\n"
                         "       [--users LARGE,SMALL] [--sources imap,pop3] [--databases sqlite,postgresql]\n"
                         "       [--batching-only] [--move-or-delete]\n"
                         "See bench/processing-run/README.md.\n",
                         asked ? "" : qPrintable(QStringLiteral("unknown option or missing value: %1\n").arg(wrong)));
            return asked ? 0 : 2;
        }
    }
    // A delay of 0 (the default) connects every side directly, with no proxy.
    const double delay = BenchArguments::Number(arguments, QStringLiteral("--delay-ms"), 0);
    gLarge = int(BenchArguments::Number(arguments, QStringLiteral("--large"), gLarge));
    gSmall = int(BenchArguments::Number(arguments, QStringLiteral("--small"), gSmall));
    // At least one round, so "--rounds 0" runs one.
    const int rounds = std::max(1, int(BenchArguments::Number(arguments, QStringLiteral("--rounds"), 5)));
    // Takes the word after the option, or the fallback when the option is absent, then lowercases
    // it and splits it on commas, dropping empty parts. Example: "--sources IMAP," gives ["imap"].
    // User names are lowercased by this as well.
    const auto list = [&](const char *option, const QString &fallback) {
        const qsizetype at = arguments.indexOf(QLatin1String(option));
        return (at >= 0 ? arguments.value(at + 1) : fallback).toLower().split(QLatin1Char(','), Qt::SkipEmptyParts);
    };
    const QStringList sources = list("--sources", QStringLiteral("imap,pop3"));
    const QStringList databases = list("--databases", QStringLiteral("sqlite,postgresql"));
    // The one-at-a-time Python side runs unless --batching-only is given.
    const bool oneAtATime = !arguments.contains(QStringLiteral("--batching-only"));
    // The success action takes each message out of its source: IMAP moves it to Processed, POP3
    // deletes it. Every side then starts from a mailbox seeded afresh.
    const bool takeOut = arguments.contains(QStringLiteral("--move-or-delete"));

    // Without these variables there is no server config, mail root or ODBC ini to work from, so
    // the run stops with the usage exit code.
    if (Env("TILLERBY_TEST_DOVECOT_CONF").isEmpty() || Env("TILLERBY_TEST_MAIL_ROOT").isEmpty() || Env("ODBCINI").isEmpty()) {
        std::fprintf(stderr, "The test servers' settings are not set: start the test servers and load their env file "
                             "(see bench/processing-run/README.md).\n");
        return 2;
    }
    // Users of its own, so that the benchmark can run beside other users of the test servers.
    const QString tag = QStringLiteral("runbench-%1").arg(QCoreApplication::applicationPid());
    const QStringList users = list("--users", tag + QStringLiteral("-large,") + tag + QStringLiteral("-small"));
    // Exactly two names are accepted; one name or three are refused.
    if (users.size() != 2) {
        std::fprintf(stderr, "--users takes two names: the large mailbox's and the small one's\n");
        return 2;
    }
    const QString large = users.at(0);
    const QString small = users.at(1);
    std::printf("seeding %d and %d messages of about %d KB into %s and %s ...\n", gLarge, gSmall, kMessageBytes / 1024,
                qPrintable(large), qPrintable(small));
    std::fflush(stdout);
    // Seeds a mailbox or ends the whole process with status 1. With --move-or-delete it reseeds
    // and also passes the Processed mailbox, because moved messages end up there.
    const auto seed = [&](const QString &user, int count) {
        const QString problem = takeOut ? DovecotSeed::Reseed(user, count, Message, {QStringLiteral("Processed")})
                                        : DovecotSeed::Seed(user, count, Message);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(problem));
            std::exit(1);
        }
    };
    // Both mailboxes are filled before any side runs, including the warm-up.
    for (const auto &[user, count] : {std::pair{large, gLarge}, std::pair{small, gSmall}})
        seed(user, count);

    // The scratch directory holds the SQLite file for the whole benchmark and is removed when it
    // goes out of scope at the end of main.
    QTemporaryDir scratch;
    const QString sqliteFile = scratch.filePath(QStringLiteral("orders.db"));
    // The PostgreSQL table is named by process id too, so concurrent benchmarks do not drop each
    // other's tables.
    const QString pgTable = QStringLiteral("runbench_%1").arg(QCoreApplication::applicationPid());
    std::vector<Target> targets;
    // The SQLite side uses a driver-path connection text rather than a named data source. Python
    // gets the bare file path, and both write to the same file and table.
    if (databases.contains(QStringLiteral("sqlite")))
        targets.push_back({"SQLite", QStringLiteral("DRIVER=" TB_ODBC_DRIVERS "/libsqlite3odbc.so;Database=") + sqliteFile,
                           sqliteFile, QStringLiteral("orders")});
    if (databases.contains(QStringLiteral("postgresql")))
        targets.push_back({"PostgreSQL", Env("TILLERBY_TEST_PG_DSN"), PostgresConnection(), pgTable});
    const QString self = QCoreApplication::applicationFilePath();
    // Rounds that failed or fell short: their medians would leave them out unseen.
    int failed = 0;
    for (const QString &source : sources) {
        // "imap" becomes "IMAP" and "pop3" becomes "POP3". Any source other than POP3 uses the
        // IMAP port.
        const QString protocol = source.toUpper();
        // Every side reaches Dovecot through the same proxy when there is one.
        QString port = Env(protocol == QStringLiteral("POP3") ? "TILLERBY_TEST_POP3_PORT" : "TILLERBY_TEST_IMAP_PORT");
        std::unique_ptr<DelayProxy> proxy;
        if (delay > 0) {
            // The proxy listens on a port of its own and forwards to the server's port with the
            // given delay each way. A port of 0 means it could not start.
            proxy = std::make_unique<DelayProxy>(port.toInt(), delay);
            if (!proxy->Port()) {
                std::fprintf(stderr, "%s\n", qPrintable(proxy->Error()));
                return 1;
            }
            port = QString::number(proxy->Port());
            std::printf("%s through the delay proxy, %g ms each way\n", qPrintable(protocol), delay);
        }
        // "none" when messages stay in place; otherwise POP3 deletes and IMAP moves to Processed,
        // matching the definition's success settings.
        const QString action = !takeOut ? QStringLiteral("none")
                               : protocol == QStringLiteral("POP3") ? QStringLiteral("delete")
                                                                    : QStringLiteral("move");
        // Runs the Python script with its mode, the source, the lowercased database name, host,
        // port, user, password, target, table and action. CreateTable's result is ignored here; a
        // table that was not made shows up as a failed or short round.
        const auto python = [&](const char *mode, const Target &target, const QString &user) {
            // The Python side makes its own table the same way first.
            CreateTable(target.ourSource, target.table);
            return Rounds::RunSide(QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral(TB_BENCH_PYTHON_RUN), QLatin1String(mode), source,
                                    QString::fromLatin1(target.name).toLower(), QStringLiteral("127.0.0.1"), port, user,
                                    QStringLiteral("secret"), target.pythonTarget, target.table, action});
        };
        // An unmeasured pass first, so that Dovecot's index and the page cache are warm for all.
        python("batch", targets.front(), large);
        python("batch", targets.front(), small);
        // A side that took the messages out leaves the next one a mailbox seeded afresh (not timed).
        const auto fresh = [&](const QString &user, int count, const std::function<Rounds::Figures()> &run) {
            if (!takeOut)
                return run();
            seed(user, count);
            Rounds::Figures figures = run();
            // A side is counted only when it took every message out of INBOX, and a move put them
            // all into Processed.
            const int left = DovecotSeed::Messages(user, QStringLiteral("INBOX"));
            const int moved = action == QStringLiteral("move") ? DovecotSeed::Messages(user, QStringLiteral("Processed")) : count;
            // An error the side already reported is kept; the mailbox check only adds one to a
            // side that claimed success.
            if (figures.error.isEmpty() && (left != 0 || moved != count))
                figures.error = QStringLiteral("%1 messages left in INBOX, %2 in Processed").arg(left).arg(moved);
            return figures;
        };
        for (const Target &target : targets) {
            // The program's median peak, keyed by message count, for the large-against-small
            // comparison after both sizes have run.
            std::map<int, double> programPeak;
            for (const auto &[user, count] : {std::pair{large, gLarge}, std::pair{small, gSmall}}) {
                std::vector<Rounds::Side> sides{
                    {QStringLiteral("program"),
                     [&, user, count] {
                         return fresh(user, count, [&] {
                             // The child's six values are in the order main reads them back:
                             // protocol, data source, table, user, port, action.
                             return Rounds::RunSide(self, {QStringLiteral("--run"), protocol, target.ourSource, target.table,
                                                           user, port, action});
                         });
                     }},
                    {QStringLiteral("Python, batching"),
                     [&, user, count] { return fresh(user, count, [&] { return python("batch", target, user); }); }},
                };
                if (oneAtATime)
                    sides.push_back({QStringLiteral("Python, one at a time"),
                                     [&, user, count] { return fresh(user, count, [&] { return python("one", target, user); }); }});
                // Example label: "IMAP SQLite, 5000".
                const QString label = QStringLiteral("%1 %2, %3").arg(protocol, QLatin1String(target.name)).arg(count);
                // Called after each round of each side. A round counts as failed when it has an
                // error or a message count different from what was seeded. A short but error-free
                // round is still printed, marked "(short)".
                const auto results = Rounds::Run(sides, rounds, [&](int round, const Rounds::Side &side, const Rounds::Figures &f) {
                    if (!f.error.isEmpty() || int(f.Value("messages")) != count)
                        ++failed;
                    if (!f.error.isEmpty())
                        std::printf("%s round %d %-22s failed: %s\n", qPrintable(label), round, qPrintable(side.name),
                                    qPrintable(f.error));
                    else
                        std::printf("%s round %d %-22s %5.0f msgs%s %7.2f s cpu %6.2f s %7.1f msg/s peak %5.1f MB\n",
                                    qPrintable(label), round, qPrintable(side.name), f.Value("messages"),
                                    int(f.Value("messages")) == count ? "" : " (short)", f.Value("seconds"), f.Value("cpu"),
                                    Rate(f), PeakMB(f));
                    std::fflush(stdout);
                });
                std::printf("%s, medians of %d rounds (lowest-highest):\n", qPrintable(label), rounds);
                for (std::size_t k = 0; k < sides.size(); ++k)
                    std::printf("  %-22s %s msg/s, cpu per message %s ms, peak %s MB\n", qPrintable(sides[k].name),
                                qPrintable(Rounds::Text(Rounds::Of(results[k], nullptr, Rate))),
                                qPrintable(Rounds::Text(Rounds::Of(results[k], nullptr,
                                                                   [](const Rounds::Figures &f) {
                                                                       // Milliseconds of cpu per message. Example: 12.5 s
                                                                       // for 5000 messages gives 2.5 ms. The max with 1
                                                                       // keeps a round with no messages from dividing by
                                                                       // zero.
                                                                       return 1000 * f.Value("cpu") / std::max(1.0, f.Value("messages"));
                                                                   }),
                                                        3)),
                                qPrintable(Rounds::Text(Rounds::Of(results[k], nullptr, PeakMB))));
                // Ratio of medians, with a value above 1 meaning the program is faster. Example:
                // 200 against 80 msg/s prints 2.50. It prints 0 when the other side's median rate
                // is 0.
                const double ours = Rounds::Of(results[0], nullptr, Rate).median;
                for (std::size_t k = 1; k < sides.size(); ++k) {
                    const double theirs = Rounds::Of(results[k], nullptr, Rate).median;
                    std::printf("  program / %s: %.2f\n", qPrintable(sides[k].name), theirs > 0 ? ours / theirs : 0.0);
                }
                programPeak[count] = Rounds::Of(results[0], nullptr, PeakMB).median;
                std::fflush(stdout);
            }
            // Relative growth of the program's peak from the small run to the large one. Example:
            // 160 MB against 150 MB prints +6.7%. It is skipped when the small peak is 0.
            if (programPeak[gSmall] > 0)
                std::printf("%s %s: program peak for %d is %+.1f%% of that for %d\n", qPrintable(protocol), target.name, gLarge,
                            100.0 * (programPeak[gLarge] - programPeak[gSmall]) / programPeak[gSmall], gSmall);
        }
    }

    // Drops the PostgreSQL table whether or not PostgreSQL was among the databases. A failed
    // connection or a missing table is passed over silently.
    ODBCDatabase db;
    db.SetDataSource(Env("TILLERBY_TEST_PG_DSN"));
    if (db.Connect()) {
        db.SQLExecute(QStringLiteral("DROP TABLE %1").arg(pgTable));
        db.Commit();
    }
    // Removes both users' mail directories under the mail root, so seeded mailboxes do not pile up
    // on the test server.
    for (const QString &user : {large, small})
        QDir(Env("TILLERBY_TEST_MAIL_ROOT") + QLatin1Char('/') + user).removeRecursively();
    // The exit status comes from the count of failed or short rounds, so a run whose medians look
    // normal can still report problems.
    return Rounds::Verdict(failed);
}
