#include "LoopbackProxy.h"
#include "processing/ProcessingRunSupport.h"

#include "BuildInfo.h"
#include "database/DatabaseController.h"
#include "definitions/DatabaseParams.h"
#include "definitions/EmailParams.h"
#include "platform/ODBCDatabase.h"
#include "platform/ODBCRecordSet.h"
#include "platform/ODBCTestSupport.h"
#include "services/ApplicationFolder.h"
#include "services/StringHandler.h"
#include "sources/server/DovecotPeer.h"
#include "sources/server/ExtdIMAPSecureSocket.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <atomic>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

// Fault runs: the real program, started on a prepared documents folder with a definition that
// runs at launch, reads generated orders from the test Dovecot (IMAP moving, POP3 deleting) or
// from a folder of mail files and writes them into SQLite or PostgreSQL; the test cuts its
// links through loopback proxies or kills it, then runs it again until nothing is left at the
// source, and checks that no order was lost, none written twice, none left behind once written,
// and that the later runs report no error.
namespace {

using namespace DovecotPeer;

enum class Source { IMAP, POP3, Files };
enum class Base { SQLite, PostgreSQL, MariaDB };
enum class Fault {
    MailLinkCut,
    DatabaseLinkCut,
    CommitReplyLost,
    DatabaseBackSoon,
    KillAfterCommit,
    KillAnywhere,
    MailServerSilent,
    FolderMovedAway,
    SetCutMidway
};

struct FaultCase {
    Fault fault;
    Source source;
    Base base;
    bool uniqueKey;
};

const char *Name(Fault fault)
{
    switch (fault) {
    case Fault::MailLinkCut: return "MailLinkCut";
    case Fault::DatabaseLinkCut: return "DatabaseLinkCut";
    case Fault::CommitReplyLost: return "CommitReplyLost";
    case Fault::DatabaseBackSoon: return "DatabaseBackSoon";
    case Fault::KillAfterCommit: return "KillAfterCommit";
    case Fault::KillAnywhere: return "KillAnywhere";
    case Fault::MailServerSilent: return "MailServerSilent";
    case Fault::FolderMovedAway: return "FolderMovedAway";
    case Fault::SetCutMidway: return "SetCutMidway";
    }
    return "";
}
const char *Name(Source source)
{
    return source == Source::IMAP ? "IMAP" : source == Source::POP3 ? "POP3" : "Files";
}
const char *Name(Base base)
{
    return base == Base::SQLite ? "SQLite" : base == Base::PostgreSQL ? "PostgreSQL" : "MariaDB";
}

// Every fault with every source and database it can meet: a mail link needs a server, a
// database link PostgreSQL; a commit can be told from its source action at a proxy, except for
// mail files into SQLite, which have no link at all (killed at a random moment only).
std::vector<FaultCase> Cases()
{
    std::vector<FaultCase> cases;
    for (Fault fault : {Fault::MailLinkCut, Fault::DatabaseLinkCut, Fault::CommitReplyLost, Fault::DatabaseBackSoon,
                        Fault::KillAfterCommit, Fault::KillAnywhere, Fault::MailServerSilent, Fault::FolderMovedAway,
                        Fault::SetCutMidway})
        for (Source source : {Source::IMAP, Source::POP3, Source::Files})
            for (Base base : {Base::SQLite, Base::PostgreSQL})
                for (bool uniqueKey : {true, false}) {
                    const bool server = source != Source::Files;
                    const bool linked = base == Base::PostgreSQL;
                    // A silent server and a moved folder need one database only: the fault is
                    // the source's, and a folder's moment is told by the commit of a record. A
                    // silent IMAP server is met again by the disconnect after its time-out.
                    const bool fits = fault == Fault::MailLinkCut              ? server
                                      : fault == Fault::DatabaseLinkCut        ? linked
                                      : fault == Fault::CommitReplyLost        ? linked
                                      : fault == Fault::DatabaseBackSoon       ? linked
                                      : fault == Fault::KillAfterCommit        ? server || linked
                                      : fault == Fault::MailServerSilent       ? source == Source::IMAP && !linked
                                      : fault == Fault::FolderMovedAway        ? !server && linked
                                      : fault == Fault::SetCutMidway           ? source == Source::IMAP
                                                                               : true;
                    if (fits)
                        cases.push_back({fault, source, base, uniqueKey});
                }
    // MariaDB's link killed anywhere in its traffic, read from mail files.
    for (bool uniqueKey : {true, false})
        cases.push_back({Fault::KillAnywhere, Source::Files, Base::MariaDB, uniqueKey});
    return cases;
}

void PrintTo(const FaultCase &c, std::ostream *stream)
{
    *stream << Name(c.fault) << ", " << Name(c.source) << " into " << Name(c.base) << (c.uniqueKey ? ", unique key" : ", no unique key");
}

std::string CaseName(const ::testing::TestParamInfo<FaultCase> &info)
{
    const FaultCase &c = info.param;
    return std::string(Name(c.fault)) + "_" + Name(c.source) + "_" + Name(c.base) + (c.uniqueKey ? "_UniqueKey" : "_NoUniqueKey");
}

// 200 in the suite; a hand run sets another count.
int MessageCount()
{
    const int count = qEnvironmentVariableIntValue("TILLERBY_FAULT_MESSAGES");
    return count > 0 ? count : 200;
}

QByteArray OrderMessage(int key, bool mailFile)
{
    return QByteArray(mailFile ? "X-Mozilla-Status: 0000\r\n" : "")
        + "From: shop@example.com\r\nTo: orders@example.com\r\nSubject: Order " + QByteArray::number(key)
        + "\r\nMessage-Id: <order-" + QByteArray::number(key) + "@example.com>\r\n\r\nTotal: " + QByteArray::number(key % 997)
        + ".50\r\nThank you.\r\n";
}

// The order number in a message's subject; 0 when there is none.
int KeyOf(const QByteArray &message)
{
    const qsizetype at = message.indexOf("Subject: Order ");
    return at < 0 ? 0 : message.mid(at + 15, message.indexOf('\r', at) - at - 15).toInt();
}

// The mail files belong to the user Dovecot runs as, like those it delivers itself.
void GiveToMailUser(const QString &path)
{
    if (const passwd *user = ::getpwnam("vmail"))
        [[maybe_unused]] const int changed = ::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid);
}

void MakeMaildir(const QString &folder)
{
    for (const char *sub : {"cur", "new", "tmp"}) {
        QDir().mkpath(folder + QLatin1Char('/') + QLatin1String(sub));
        GiveToMailUser(folder + QLatin1Char('/') + QLatin1String(sub));
    }
    GiveToMailUser(folder);
}

// The run's report entries that tell of a fault ("element: text"); with notes, also the actions
// that tell of a record found already written (what the fault table shows).
QStringList ReportEntries(const QString &file, bool notes)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {QStringLiteral("unreadable report ") + file};
    static const QStringList kinds{"FatalError", "NonFatalError", "FunctionError", "Warning"};
    QStringList found;
    QXmlStreamReader xml(&in);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QString kind = xml.name().toString();
        const bool fault = kinds.contains(kind);
        if (!fault && !(notes && kind == QLatin1String("Action")))
            continue;
        const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        if (fault || text.contains(QLatin1String("already")))
            found << kind + QStringLiteral(": ") + text;
    }
    return found;
}

// Repeated texts once, with their count.
QString Summary(const QStringList &texts)
{
    std::map<QString, int> counts;
    for (const QString &text : texts)
        ++counts[text.left(160)];
    QStringList lines;
    for (const auto &[text, count] : counts)
        lines << (count > 1 ? QStringLiteral("%1 x ").arg(count) : QString()) + text;
    return lines.isEmpty() ? QStringLiteral("nothing") : lines.join(QStringLiteral(" / "));
}

class FaultRunTest : public ProcessingRunTestBase, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override
    {
        ProcessingRunTestBase::SetUp();
        const QString problem = Problem("TILLERBY_TEST_IMAP_PORT");
        ASSERT_TRUE(problem.isEmpty()) << "the fault runs need the test servers: " << problem.toStdString();
        ASSERT_FALSE(Env("ODBCINI").isEmpty()) << "ODBCINI is not set: load /tmp/tb-servers/env";
        pSavedStrings = gStringHandler;
        gStringHandler = &pStrings;
        // The definition keeps its password: the program finds none in the secret service.
        const EmailParams::SecretAccess noSecretService{[](const QString &, const QString &) { return false; },
                                                        [](const QString &, QString &) { return false; }};
        EmailParams::SetSecretAccess(noSecretService);
        DatabaseParams::SetSecretAccess(noSecretService);
        DatabaseController::RegisterBackEnds();

        const FaultCase &c = GetParam();
        pCount = MessageCount();
        // Short enough for a table name with its prefix (MariaDB takes 64 characters).
        pTag = TestSupport::UniqueName(QStringLiteral("run"));
        pTag.replace(QLatin1Char('_'), QLatin1Char('-'));
        // The program's home: its documents folder is this test's scratch documents folder.
        ASSERT_TRUE(pHome.isValid());
        QDir().mkpath(pHome.filePath(QStringLiteral("Documents")));
        ASSERT_TRUE(QFile::link(pDocuments.path(), pHome.filePath(QStringLiteral("Documents/")
                                                                  + ApplicationFolder::FolderName(BuildInfo::kMajorVersion))));
        if (c.source != Source::Files) {
            pMailProxy = std::make_unique<LoopbackProxy>("127.0.0.1", quint16(Env(c.source == Source::IMAP ? "TILLERBY_TEST_IMAP_PORT"
                                                                                                         : "TILLERBY_TEST_POP3_PORT")
                                                                                    .toInt()));
            ASSERT_NE(pMailProxy->Port(), 0);
        }
        if (c.base != Base::SQLite) {
            const bool pg = c.base == Base::PostgreSQL;
            pDatabaseProxy = std::make_unique<LoopbackProxy>(Env(pg ? "TILLERBY_TEST_PG_HOST" : "TILLERBY_TEST_MARIADB_HOST").toUtf8(),
                                                             quint16(Env(pg ? "TILLERBY_TEST_PG_PORT" : "TILLERBY_TEST_MARIADB_PORT").toInt()));
            ASSERT_NE(pDatabaseProxy->Port(), 0);
        }
    }
    void TearDown() override
    {
        pMailProxy.reset();
        pDatabaseProxy.reset();
        if (GetParam().base != Base::SQLite) {
            ODBCDatabase db;
            db.SetDataSource(Env(GetParam().base == Base::PostgreSQL ? "TILLERBY_TEST_PG_DSN" : "TILLERBY_TEST_MARIADB_DSN"));
            if (db.Connect()) {
                db.SQLExecute(QStringLiteral("DROP TABLE %1").arg(pTable));
                db.Commit();
            }
        }
        if (!pUser.isEmpty())
            QDir(Env("TILLERBY_TEST_MAIL_ROOT") + QLatin1Char('/') + pUser).removeRecursively();
        EmailParams::SetSecretAccess({});
        DatabaseParams::SetSecretAccess({});
        DatabaseParams::RegisterController(DatabaseParams::kODBC, {});
        gStringHandler = pSavedStrings;
        ProcessingRunTestBase::TearDown();
    }

    // The orders at the source, oldest first, and the definition "Faults" that reads them.
    void Prepare()
    {
        const FaultCase &c = GetParam();
        for (int i = 1; i <= pCount; ++i)
            pKeys << 100000 + i;

        QString dataSource;
        pTable = QStringLiteral("faults_%1").arg(pTag).replace(QLatin1Char('-'), QLatin1Char('_'));
        if (c.base == Base::SQLite) {
            pTable = QStringLiteral("orders");
            dataSource = ODBCTestSupport::sqliteConnection(pDocuments.filePath(QStringLiteral("orders.db")));
            pDirectSource = dataSource;
        } else if (c.base == Base::PostgreSQL) {
            pDirectSource = Env("TILLERBY_TEST_PG_DSN");
            dataSource = pDirectSource + QStringLiteral(";Servername=127.0.0.1;Port=%1").arg(pDatabaseProxy->Port());
        } else {
            pDirectSource = Env("TILLERBY_TEST_MARIADB_DSN");
            dataSource = pDirectSource + QStringLiteral(";Server=127.0.0.1;Port=%1").arg(pDatabaseProxy->Port());
        }
        {
            ODBCDatabase db;
            db.SetDataSource(pDirectSource);
            ASSERT_TRUE(db.Connect()) << db.ErrorMessage().toStdString();
            db.SQLExecute(QStringLiteral("DROP TABLE %1").arg(pTable));
            ODBCTestSupport::execOrFail(db, QStringLiteral("CREATE TABLE %1 (id VARCHAR(20)%2, total VARCHAR(20), source VARCHAR(20))")
                                                .arg(pTable, c.uniqueKey ? QStringLiteral(" PRIMARY KEY") : QString()));
            db.Commit();
            db.Close();
        }

        if (c.source == Source::Files) {
            pMailFolder = pDocuments.filePath(QStringLiteral("Mail files"));
            QDir().mkpath(pMailFolder);
            for (int key : pKeys)
                WriteBytes(QDir(pMailFolder).filePath(QStringLiteral("%1.eml").arg(key)), OrderMessage(key, true));
        } else {
            // Delivered into the Maildir as a mail server would: written in tmp, moved to new.
            pUser = pTag;
            const QString root = Env("TILLERBY_TEST_MAIL_ROOT") + QLatin1Char('/') + pUser;
            QDir(root).removeRecursively();
            QDir().mkpath(root);
            GiveToMailUser(root);
            MakeMaildir(MaildirOf(pUser));
            MakeMaildir(MaildirOf(pUser, QStringLiteral("Processed")));
            WriteBytes(MaildirOf(pUser, QStringLiteral("Processed")) + QStringLiteral("/maildirfolder"), QByteArray());
            for (int key : pKeys) {
                const QString name = QStringLiteral("%1.M%2P%3.faults").arg(1765000000 + key).arg(key).arg(QCoreApplication::applicationPid());
                const QString temporary = MaildirOf(pUser) + QStringLiteral("/tmp/") + name;
                WriteBytes(temporary, OrderMessage(key, false));
                GiveToMailUser(temporary);
                ASSERT_TRUE(QFile::rename(temporary, MaildirOf(pUser) + QStringLiteral("/new/") + name));
            }
        }

        SetPreference("AutoStartProcessing", "true");
        SetPreference("DisplayProcessingReport", "false");
        SetPreference("DisplayProcessingStatistics", "false");
        if (pMailProxy) {
            SetPreference("IMAPPort", QString::number(pMailProxy->Port()));
            SetPreference("POP3Port", QString::number(pMailProxy->Port()));
        }
        gPreferences->Save();

        WriteDefinition(QStringLiteral("Faults"), QStringLiteral("Orders.tyDs"), [&](Definition &d) {
            Set(d, "DatabaseDetails", "ODBCDataSource", dataSource);
            Set(d, "DatabaseDetails", "ODBCTableName", pTable);
            Set(d, "DatabaseDetails", "DatabaseTableFieldNames", "id,total,source");
            d.GetAttribute("DatabaseFieldsDetails").ToGroup()->SetAttribute("id", QStringLiteral("OrderNo"));
            const auto email = d.GetAttribute(QStringLiteral("EmailDetails")).ToGroup();
            const auto set = [&](const char *key, const QString &value) { email->SetAttribute(QString::fromLatin1(key), value); };
            switch (c.source) {
            case Source::IMAP:
                set("EmailMode", "2");
                set("IMAPSSLProtocol", "false");
                set("IMAPServerHost", "127.0.0.1");
                set("IMAPServerAccount", pUser);
                set("IMAPServerPassword", "c2VjcmV0"); // "secret"
                set("IMAPServerInputMailbox", "INBOX");
                set("IMAPServerSuccessOutputMailbox", "Processed");
                set("IMAPServerFailedOutputMailbox", "None");
                break;
            case Source::POP3:
                set("EmailMode", "1");
                set("POP3SSLProtocol", "false");
                set("POP3ServerHost", "127.0.0.1");
                set("POP3ServerAccount", pUser);
                set("POP3ServerPassword", "c2VjcmV0");
                set("POP3ServerDelete", "true");
                break;
            case Source::Files:
                set("EmailMode", "4");
                set("EmailFolderItemDescriptor", pStrings.EncryptBase64(QStringLiteral("Mail files\t") + pMailFolder));
                set("EmailProcessedAsRead", "True");
                set("EmailIgnoreReadEmail", "True");
                break;
            }
        });
        Store().SaveDefinitionProcessingList(QStringLiteral("Faults"));
    }

    // Starts the program; the fault is armed before, so it can act on the first byte.
    void Start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), pHome.path());
        pProgram = std::make_unique<QProcess>();
        pProgram->setProcessEnvironment(environment);
        pProgram->setProcessChannelMode(QProcess::MergedChannels);
        pReportsBefore = Reports();
        pProgram->start(QStringLiteral(TB_PROGRAM), {});
        ASSERT_TRUE(pProgram->waitForStarted(TestSupport::kFarTimeoutMs)) << pProgram->errorString().toStdString();
        pPid = pProgram->processId();
    }
    // Waits for the program's end; the reports the run wrote, or a failure. A program not killed
    // ends with the status given.
    QStringList Finish(bool killed, int status)
    {
        // waitForFinished says false for a program that has already ended (a kill seen first).
        const bool ended = pProgram->state() == QProcess::NotRunning || pProgram->waitForFinished(pEndBound);
        const QByteArray output = pProgram->readAll();
        if (!ended) {
            pProgram->kill();
            pProgram->waitForFinished(10000);
        }
        EXPECT_TRUE(ended) << "the program did not end within " << pEndBound / 1000 << " s: " << output.toStdString();
        if (!killed) {
            EXPECT_TRUE(pProgram->exitStatus() == QProcess::NormalExit && pProgram->exitCode() == status)
                << "the program ended with " << pProgram->exitCode() << ", not " << status << ": " << output.toStdString();
        }
        pPid = 0;
        QStringList made = Reports();
        for (const QString &before : pReportsBefore)
            made.removeAll(before);
        return made;
    }
    // Kills the program at once; safe on the relay thread.
    std::function<void()> Killer()
    {
        return [this] {
            if (const qint64 pid = pPid)
                ::kill(pid_t(pid), SIGKILL);
        };
    }
    QStringList Reports() const
    {
        QStringList files;
        for (QDirIterator it(pDocuments.path(), {QStringLiteral("*.tyRs")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            files << it.next();
        return files;
    }

    // The number of records per key.
    std::map<int, int> Recorded()
    {
        std::map<int, int> counts;
        ODBCDatabase db;
        db.SetDataSource(pDirectSource);
        EXPECT_TRUE(db.Connect()) << db.ErrorMessage().toStdString();
        auto set = db.SQLSelect(QStringLiteral("SELECT id FROM %1").arg(pTable));
        EXPECT_TRUE(set) << db.ErrorMessage().toStdString();
        if (set)
            for (const QStringList &row : ODBCTestSupport::readAll(*set))
                ++counts[row.value(0).toInt()];
        set.reset();
        db.Close();
        return counts;
    }
    // The keys of the messages the source still hands out.
    QList<int> AtSource() const
    {
        QList<int> keys;
        if (GetParam().source == Source::Files) {
            for (const QString &name : QDir(pMailFolder).entryList(QDir::Files)) {
                QFile file(QDir(pMailFolder).filePath(name));
                if (file.open(QIODevice::ReadOnly)) {
                    const QByteArray text = file.readAll();
                    if (!text.startsWith("X-Mozilla-Status: 0001"))
                        keys << KeyOf(text);
                }
            }
        } else {
            // A message flagged deleted and not yet expunged is skipped by every run: it is gone.
            for (const auto &[name, text] : MaildirFiles(pUser))
                if (!name.section(QStringLiteral(":2,"), 1).contains(QLatin1Char('T')))
                    keys << KeyOf(text);
        }
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    QList<int> MovedTwice() const
    {
        std::map<int, int> counts;
        if (GetParam().source == Source::IMAP)
            for (const QByteArray &text : MaildirMessages(pUser, QStringLiteral("Processed")))
                ++counts[KeyOf(text)];
        QList<int> keys;
        for (const auto &[key, count] : counts)
            if (count > 1)
                keys << key;
        return keys;
    }

    // The fault run, then runs until nothing is left at the source, then the checks.
    void RunWithFault(const std::function<void()> &arm, bool kills, const QString &seedNote = QString())
    {
        Prepare();
        if (HasFatalFailure())
            return;
        arm();
        Start();
        if (HasFatalFailure())
            return;
        if (pTimedDelay >= 0 && !pProgram->waitForFinished(pTimedDelay)) {
            Killer()();
            pTimedKill = true;
        }
        // A fault that stops the definition before its end says so in the status; one the run
        // gets past does not.
        const bool stops = GetParam().fault != Fault::DatabaseBackSoon && GetParam().fault != Fault::FolderMovedAway;
        const QStringList faultReports = Finish(kills, stops ? 2 : 0);
        const bool fired = (pMailProxy && pMailProxy->Fired()) || (pDatabaseProxy && pDatabaseProxy->Fired()) || pTimedKill;
        if (seedNote.isEmpty()) {
            EXPECT_TRUE(fired) << "the fault was never made: the run ended first";
        }
        QStringList faultSaid, faultNoted;
        for (const QString &report : faultReports) {
            faultSaid << ReportEntries(report, false);
            faultNoted << ReportEntries(report, true);
        }
        // A run cut off from its mail server says so.
        if (GetParam().fault == Fault::MailLinkCut || GetParam().fault == Fault::SetCutMidway) {
            EXPECT_TRUE(faultSaid.join(QLatin1Char('\n')).contains(QLatin1String("lost its connection to the email server")))
                << "the cut run reported: " << Summary(faultSaid).toStdString();
        }
        const qsizetype leftByFault = AtSource().size();
        const int refused = pDatabaseProxy ? pDatabaseProxy->Refused() : 0;
        // A read mark that could not be written is in the report, not in a window nobody answers.
        if (GetParam().fault == Fault::FolderMovedAway) {
            EXPECT_TRUE(faultSaid.join(QLatin1Char('\n')).contains(QLatin1String("unable to write the email file")))
                << "the run reported: " << Summary(faultSaid).toStdString();
        }
        for (auto *proxy : {pMailProxy.get(), pDatabaseProxy.get()})
            if (proxy)
                proxy->Reset();
        if (pAfterFault)
            pAfterFault();
        // What the next run meets: messages at the source whose record is written already.
        int leftAfterFault = 0;
        {
            const std::map<int, int> recorded = Recorded();
            for (int key : AtSource())
                leftAfterFault += recorded.count(key) ? 1 : 0;
        }

        int repeats = 0;
        QStringList repeatSaid, repeatNoted;
        while (!AtSource().isEmpty() && repeats < 4 && !HasFailure()) {
            ++repeats;
            Start();
            if (HasFatalFailure())
                return;
            const QStringList reports = Finish(false, 0);
            EXPECT_FALSE(reports.isEmpty()) << "repeat " << repeats << " wrote no report";
            for (const QString &report : reports) {
                repeatSaid << ReportEntries(report, false);
                repeatNoted << ReportEntries(report, true);
            }
        }

        const std::map<int, int> recorded = Recorded();
        const QList<int> left = AtSource();
        QList<int> lost, twice, leftRecorded;
        for (int key : pKeys) {
            const auto found = recorded.find(key);
            const int records = found == recorded.end() ? 0 : found->second;
            if (records == 0 && !left.contains(key))
                lost << key;
            if (records > 1)
                twice << key;
            if (records > 0 && left.contains(key))
                leftRecorded << key;
        }
        const auto show = [](const QList<int> &keys) {
            QStringList texts;
            for (int key : keys.mid(0, 12))
                texts << QString::number(key);
            return QStringLiteral("%1 [%2%3]").arg(keys.size()).arg(texts.join(QLatin1Char(' ')), keys.size() > 12 ? " ..." : "").toStdString();
        };
        const std::string context = "fault run said: " + Summary(faultSaid).toStdString() + "\nrepeats: " + std::to_string(repeats)
            + (seedNote.isEmpty() ? std::string() : "\n" + seedNote.toStdString());
        EXPECT_TRUE(left.isEmpty()) << "still at the source after " << repeats << " repeats: " << show(left) << "\n" << context;
        EXPECT_TRUE(lost.isEmpty()) << "lost: " << show(lost) << "\n" << context;
        EXPECT_TRUE(twice.isEmpty()) << "recorded twice: " << show(twice) << "\n" << context;
        EXPECT_TRUE(leftRecorded.isEmpty()) << "left at the source with a record: " << show(leftRecorded) << "\n" << context;
        EXPECT_TRUE(MovedTwice().isEmpty()) << "moved to Processed twice: " << show(MovedTwice()) << "\n" << context;
        EXPECT_TRUE(repeatSaid.isEmpty()) << "the repeated runs reported: " << Summary(repeatSaid).toStdString() << "\n" << context;
        // A commit sent on a link that went may or may not have been made: the run says that
        // much, not that the record failed.
        if (GetParam().fault == Fault::DatabaseLinkCut || GetParam().fault == Fault::CommitReplyLost) {
            const QString said = faultSaid.join(QLatin1Char('\n'));
            EXPECT_TRUE(said.contains(QLatin1String("may or may not have been created")) && !said.contains(QLatin1String("unable to create")))
                << context;
        }
        // A server back within a second: the definition goes on, and the run ends with everything done.
        if (GetParam().fault == Fault::DatabaseBackSoon) {
            EXPECT_TRUE(faultSaid.isEmpty()) << context;
            EXPECT_EQ(leftByFault, 0) << "orders left at the source by the run\n" << context;
            EXPECT_GE(refused, 1) << "the program never met the server down";
        }

        // A hand run adds its row to the fault table.
        const QString table = Env("TILLERBY_FAULT_TABLE");
        if (!table.isEmpty()) {
            QFile out(table);
            if (out.open(QIODevice::Append)) {
                const FaultCase &c = GetParam();
                out.write(QStringLiteral("| %1, %2 into %3%4 | %5 | %6 | %7 | %8 | fault run: %9; repeats (%10): %11 |\n")
                              .arg(QString::fromLatin1(Name(c.fault)), QString::fromLatin1(Name(c.source)),
                                   QString::fromLatin1(Name(c.base)), c.uniqueKey ? QStringLiteral(", unique key") : QString())
                              .arg(pCount)
                              .arg(lost.size())
                              .arg(twice.size())
                              .arg(QStringLiteral("%1 after the fault, %2 at the end").arg(leftAfterFault).arg(leftRecorded.size() + left.size()))
                              .arg(Summary(faultNoted))
                              .arg(repeats)
                              .arg(Summary(repeatNoted))
                              .toUtf8());
            }
        }
    }

    // The text of a message's source action as the mail server receives it.
    static QByteArray SourceAction(Source source) { return source == Source::IMAP ? "UID MOVE " : "DELE "; }
    // Which of those texts carries the at-th message's action: IMAP moves the committed messages
    // of each window read ahead in one set.
    static int ActionCarrying(Source source, int at)
    {
        return source == Source::IMAP ? at / int(ExtdIMAPSecureSocket::kAheadMessages) + 1 : at;
    }

    StringHandler pStrings;
    StringHandler *pSavedStrings = nullptr;
    QTemporaryDir pHome;
    int pCount = 0;
    QString pTag;
    QString pUser;
    QString pTable;
    QString pDirectSource;
    QString pMailFolder;
    QList<int> pKeys;
    std::unique_ptr<LoopbackProxy> pMailProxy;
    std::unique_ptr<LoopbackProxy> pDatabaseProxy;
    std::unique_ptr<QProcess> pProgram;
    std::atomic<qint64> pPid{0};
    QStringList pReportsBefore;
    int pTimedDelay = -1;
    bool pTimedKill = false;
    // How long a run may take before the test calls it hung; what undoes the fault before the repeats.
    int pEndBound = 180000;
    std::function<void()> pAfterFault;
};

// PostgreSQL's wire protocol: the command tag of a commit (the statement sent, or the server's
// reply) and of a one-row insert's reply.
const QByteArray kCommit("COMMIT\0", 7);
const QByteArray kInserted("INSERT 0 1\0", 11);

TEST_P(FaultRunTest, NothingLostNothingTwice)
{
    const FaultCase &c = GetParam();
    // Well inside the run, the same place in every case.
    const int at = qMax(1, pCount * 2 / 5);
    using Way = LoopbackProxy::Way;
    using Act = LoopbackProxy::Act;
    switch (c.fault) {
    case Fault::MailLinkCut:
        // The action reaches the server; its reply never comes back.
        RunWithFault([&] {
            pMailProxy->When(Way::ToServer, SourceAction(c.source), ActionCarrying(c.source, at), Act::Pass, [this] { pMailProxy->Cut(); });
        }, false);
        break;
    case Fault::DatabaseLinkCut:
        // A record's commit never reaches the server: the transaction is rolled back.
        RunWithFault([&] {
            pDatabaseProxy->When(Way::ToServer, kCommit, at, Act::Cut);
            pDatabaseProxy->After(Way::ToClient, kInserted);
        }, false);
        break;
    case Fault::CommitReplyLost:
        // The server has committed a record; the program never hears it.
        RunWithFault([&] {
            pDatabaseProxy->When(Way::ToClient, kCommit, at, Act::Cut);
            pDatabaseProxy->After(Way::ToClient, kInserted);
        }, false);
        break;
    case Fault::DatabaseBackSoon:
        // A record's insert is answered, then the link is cut and the server refuses every link
        // for a second, as one restarting: the server rolls the record back, the program's next
        // tries write it.
        RunWithFault([&] {
            pDatabaseProxy->When(Way::ToClient, kInserted, at, Act::Cut, [this] { pDatabaseProxy->RefuseFor(1000); });
        }, false);
        break;
    case Fault::KillAfterCommit:
        RunWithFault([&] {
            if (pMailProxy)
                pMailProxy->When(Way::ToServer, SourceAction(c.source), ActionCarrying(c.source, at), Act::Hold, Killer());
            else {
                pDatabaseProxy->When(Way::ToClient, kCommit, at, Act::Hold, Killer());
                pDatabaseProxy->After(Way::ToClient, kInserted);
            }
        }, true);
        break;
    case Fault::MailServerSilent:
        // From the n-th action on the server answers nothing more: the run meets its time-out,
        // and the disconnect after it meets the silence again. An automatic run still ends the
        // program, well within the bound (two time-outs of 5 s, and the pause before the end).
        SetPreference("EmailServerTimeout", "5");
        pEndBound = 90000;
        RunWithFault([&] {
            pMailProxy->When(Way::ToServer, SourceAction(c.source), ActionCarrying(c.source, at), Act::Pass,
                             [this] { pMailProxy->SetMode(Way::ToClient, LoopbackProxy::Mode::Hold); });
        }, false);
        break;
    case Fault::FolderMovedAway: {
        // Another program moves the folder away while the run is in it: the read mark of the file
        // in hand cannot be written. Put back, the next run finds that record written already.
        pEndBound = 90000;
        const QString moved = pDocuments.filePath(QStringLiteral("Mail files moved"));
        pAfterFault = [&] { EXPECT_TRUE(QDir().rename(moved, pMailFolder)); };
        RunWithFault([&] {
            // The commit's reply waits at the proxy until the folder is gone, so the program
            // cannot write the read mark before the move, however the threads are scheduled.
            pDatabaseProxy->When(Way::ToClient, kCommit, at, Act::Hold, [this, moved] {
                QDir().rename(pMailFolder, moved);
                pDatabaseProxy->SetMode(Way::ToClient, LoopbackProxy::Mode::Relay);
            });
            pDatabaseProxy->After(Way::ToClient, kInserted);
        }, false);
        break;
    }
    case Fault::SetCutMidway:
        // The server moves a whole set; the link goes while its answer comes back, after the
        // expunge of the at-th message, in the middle of the set.
        RunWithFault([&] { pMailProxy->When(Way::ToClient, " EXPUNGE\r\n", at, Act::Cut); }, false);
        break;
    case Fault::KillAnywhere: {
        const quint32 seed = qEnvironmentVariableIsSet("TILLERBY_FAULT_SEED") ? quint32(qEnvironmentVariableIntValue("TILLERBY_FAULT_SEED"))
                                                                              : QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        // Somewhere in the run's traffic: every message crosses the mail link at least once,
        // every record's statements (well over 100 bytes) the database link.
        const qint64 messageBytes = OrderMessage(100000 + pCount, c.source == Source::Files).size();
        QString note = QStringLiteral("seed %1 (TILLERBY_FAULT_SEED=%1 repeats it)").arg(seed);
        RunWithFault([&] {
            if (pMailProxy) {
                const qint64 byte = 1 + qint64(random.bounded(quint32(pCount * messageBytes)));
                note += QStringLiteral(": killed at byte %1 from the mail server").arg(byte);
                pMailProxy->AtByte(Way::ToClient, byte, Act::Hold, Killer());
            } else if (pDatabaseProxy) {
                const qint64 byte = 1 + qint64(random.bounded(quint32(pCount * 100)));
                note += QStringLiteral(": killed at byte %1 to the database").arg(byte);
                pDatabaseProxy->AtByte(Way::ToServer, byte, Act::Hold, Killer());
            } else {
                // No link to watch: a moment after the start, at most a few seconds in.
                const int delay = int(random.bounded(3000u));
                note += QStringLiteral(": killed %1 ms after the start").arg(delay);
                pTimedDelay = delay;
            }
        }, true, note);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultRunTest, ::testing::ValuesIn(Cases()), CaseName);

}
