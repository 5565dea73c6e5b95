#include "processing/ProcessingRunSupport.h"
#include "sources/server/ScriptedServer.h"

#include "BuildInfo.h"
#include "app/SingleInstance.h"
#include "platform/ODBCDatabase.h"
#include "platform/ODBCRecordSet.h"
#include "platform/ODBCTestSupport.h"
#include "platform/ScopedEnvironment.h"
#include "platform/SecretStore.h"
#include "services/ApplicationFolder.h"
#include "services/StringHandler.h"

#include <QDirIterator>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <pwd.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The real program started with nobody at its screen: two copies on one documents folder, and
// faults that used to leave it waiting on a window for ever. Each case runs the program in a
// child process on a home of its own and waits for it to end within a bound.
namespace {

// An SMTP server on loopback that takes any command and fails in one way; it does not care how
// the client greets it.
class FailingSMTPServer : public QObject {
public:
    enum class Failure { Greeting421, CutAfterText, SilentAfterText, EndlessReply, RecipientRefused, Closing421 };

    explicit FailingSMTPServer(Failure failure) : pFailure(failure)
    {
        pServer.listen(QHostAddress::LocalHost);
        QObject::connect(&pServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = pServer.nextPendingConnection()) {
                client->setParent(this);
                ++Connections;
                if (pFailure == Failure::Greeting421) {
                    client->write("421 sink.example Service not available, closing transmission channel\r\n");
                    client->disconnectFromHost();
                    continue;
                }
                client->write("220 sink.example ready\r\n");
                QObject::connect(client, &QIODevice::readyRead, this, [this, client] { Read(client); });
            }
        });
    }
    quint16 Port() const { return pServer.serverPort(); }
    int Connections = 0;
    bool TextReceived = false;

private:
    void Read(QTcpSocket *client)
    {
        while (client->canReadLine()) {
            const QByteArray line = client->readLine();
            if (pInText) {
                if (line != ".\r\n")
                    continue;
                pInText = false;
                TextReceived = true;
                AfterText(client);
                return;
            }
            if (line.toUpper().startsWith("DATA")) {
                pInText = true;
                client->write("354 go ahead\r\n");
            } else if (line.toUpper().startsWith("MAIL") && pFailure == Failure::Closing421) {
                client->write("421 4.3.2 Service shutting down\r\n");
                client->disconnectFromHost();
                return;
            } else if (line.toUpper().startsWith("RCPT") && pFailure == Failure::RecipientRefused) {
                client->write("550 5.1.1 <r@example.com>: Recipient address rejected; user unknown\r\n");
            } else if (line.toUpper().startsWith("QUIT")) {
                client->write("221 bye\r\n");
                client->disconnectFromHost();
            } else {
                client->write("250 ok\r\n");
            }
        }
    }
    void AfterText(QTcpSocket *client)
    {
        switch (pFailure) {
        case Failure::CutAfterText:
            client->abort();
            break;
        case Failure::EndlessReply: {
            // Lines of a reply that never comes to its last line, for as long as the link lasts.
            auto *flood = new QTimer(client);
            QObject::connect(flood, &QTimer::timeout, client, [client] {
                if (client->bytesToWrite() < 64 * 1024)
                    client->write(QByteArray("250-still going\r\n").repeated(256));
            });
            flood->start(1);
            break;
        }
        default:
            break;
        }
    }

    Failure pFailure;
    QTcpServer pServer;
    bool pInText = false;
};

// A mail server on loopback that greets each client and answers each line it sends, as words.
class LineServer : public QObject {
public:
    using Answer = std::function<void(QTcpSocket *client, const QList<QByteArray> &words)>;
    LineServer(const QByteArray &greeting, Answer answer) : pAnswer(std::move(answer))
    {
        pServer.listen(QHostAddress::LocalHost);
        QObject::connect(&pServer, &QTcpServer::newConnection, this, [this, greeting] {
            while (QTcpSocket *client = pServer.nextPendingConnection()) {
                client->setParent(this);
                client->write(greeting + "\r\n");
                QObject::connect(client, &QIODevice::readyRead, this, [this, client] {
                    while (client->state() == QAbstractSocket::ConnectedState && client->canReadLine())
                        pAnswer(client, client->readLine().trimmed().split(' '));
                });
            }
        });
    }
    quint16 Port() const { return pServer.serverPort(); }

private:
    Answer pAnswer;
    QTcpServer pServer;
};

// An IMAP server with an empty inbox that takes a login with the password given and refuses
// every other, as a server does a wrong password; without a password it refuses all.
class IMAPServer : public LineServer {
public:
    explicit IMAPServer(const QByteArray &password = QByteArray())
        : LineServer("* OK [CAPABILITY IMAP4rev1] ready", [this, password](QTcpSocket *client, const QList<QByteArray> &words) {
              const QByteArray tag = words.value(0);
              const QByteArray command = words.value(1).toUpper();
              const char *loggedIn = "loggedIn";
              if (command == "LOGIN") {
                  ++Logins;
                  const bool taken = !password.isEmpty() && words.value(3) == '"' + password + '"';
                  client->setProperty(loggedIn, taken);
                  LoggedIn += taken ? 1 : 0;
                  client->write(tag + (taken ? " OK Logged in.\r\n" : " NO [AUTHENTICATIONFAILED] Authentication failed.\r\n"));
              } else if (command == "LOGOUT") {
                  client->write("* BYE\r\n" + tag + " OK done\r\n");
                  client->disconnectFromHost();
              } else if (!client->property(loggedIn).toBool()) {
                  client->write(tag + " BAD not before a login\r\n");
              } else if (command == "LIST") {
                  client->write("* LIST () \"/\" INBOX\r\n" + tag + " OK done\r\n");
              } else if (command == "SELECT" || command == "EXAMINE") {
                  client->write("* 0 EXISTS\r\n* OK [UIDVALIDITY 1] ok\r\n" + tag + " OK [READ-WRITE] done\r\n");
              } else if (command == "SEARCH" || (command == "UID" && words.value(2).toUpper() == "SEARCH")) {
                  client->write("* SEARCH\r\n" + tag + " OK done\r\n");
              } else {
                  client->write(tag + " OK done\r\n");
              }
          })
    {
    }
    int Logins = 0;
    int LoggedIn = 0;
};

// unshare's arguments that run the command in a mount namespace of its own: root needs no user
// namespace for it.
QStringList InOwnMountNamespace(const QStringList &command)
{
    return QStringList{::geteuid() == 0 ? QStringLiteral("-m") : QStringLiteral("-Urm")} + command;
}

// Why no mount namespace can be made here, or nothing when one can. Where / is not a mount point
// (a chroot) unshare cannot make the new namespace's mounts private. Found once per test program
// by making one and mounting in it, as the tests do, and said once.
std::string NoMountNamespace()
{
    static const std::string reason = [] {
        QTemporaryDir folder;
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QStringLiteral("unshare"), InOwnMountNamespace({QStringLiteral("sh"), QStringLiteral("-c"),
                                                                    QStringLiteral("mount --bind \"$0\" \"$0\""), folder.path()}));
        const bool ended = probe.waitForFinished(TestSupport::kFarTimeoutMs);
        if (ended && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return std::string();
        const QString said = QString::fromLocal8Bit(probe.readAll()).trimmed();
        const std::string why = "no mount namespace can be made here, so the tests that need one are skipped: "
            + (said.isEmpty() ? probe.errorString() : said).toStdString();
        std::fprintf(stderr, "%s\n", why.c_str());
        return why;
    }();
    return reason;
}

// Stands in for the system log at /dev/log, for a program started through Wrapper(): the
// entries as the C library sent them, "<priority>date Tillerby[pid]: text".
class SystemLogSink {
public:
    SystemLogSink()
    {
        pSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(pFolder.filePath(QStringLiteral("log")));
        if (pSocket >= 0 && path.size() < qsizetype(sizeof(address.sun_path))) {
            std::copy(path.begin(), path.end(), address.sun_path);
            pBound = ::bind(pSocket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
        }
    }
    ~SystemLogSink()
    {
        if (pSocket >= 0)
            ::close(pSocket);
    }
    bool IsBound() const { return pBound; }

    // unshare's arguments: the program runs in a mount namespace of its own whose /dev is the
    // real one's devices and this sink as its log, and whose /run/user holds no runtime folder but
    // the one given, in the user's place (/run/user/UID), or a link there to it.
    enum class RuntimeFolder { Mounted, Linked };
    QStringList Wrapper(const QString &runtimeFolder = QString(), RuntimeFolder as = RuntimeFolder::Mounted) const
    {
        static const char *script =
            "set -e; d=\"$0\"; mkdir \"$d/dev\"; mount --rbind /dev \"$d/dev\"; mount -t tmpfs -o mode=755 tmpfs /dev;"
            " for n in null zero full random urandom tty; do if [ -e \"$d/dev/$n\" ]; then touch \"/dev/$n\";"
            " mount --bind \"$d/dev/$n\" \"/dev/$n\"; fi; done;"
            " for n in pts shm; do if [ -d \"$d/dev/$n\" ]; then mkdir \"/dev/$n\"; mount --rbind \"$d/dev/$n\" \"/dev/$n\"; fi; done;"
            " touch /dev/log; mount --bind \"$d/log\" /dev/log;"
            " if [ -d /run/user ]; then mount -t tmpfs -o mode=755 tmpfs /run/user; else mount -t tmpfs -o mode=755 tmpfs /run;"
            " mkdir /run/user; fi; u=/run/user/$(id -u);"
            " if [ \"$2\" = link ]; then ln -s \"$1\" \"$u\"; elif [ -n \"$1\" ]; then mkdir \"$u\"; mount --bind \"$1\" \"$u\"; fi;"
            " exec \"$3\"";
        return InOwnMountNamespace({QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(script), pFolder.path(),
                                    runtimeFolder, as == RuntimeFolder::Linked ? QStringLiteral("link") : QString()});
    }

    QStringList Entries()
    {
        char buffer[8192];
        for (ssize_t got; (got = ::recv(pSocket, buffer, sizeof(buffer), 0)) > 0;)
            pEntries << QString::fromUtf8(buffer, got);
        return pEntries;
    }
    // The program's own entries: those of a run nobody watches from Qt itself come at debug
    // priority (facility user: 8 + 7).
    QStringList OwnEntries()
    {
        QStringList own;
        for (const QString &entry : Entries()) {
            if (!entry.startsWith(QStringLiteral("<15>")))
                own << entry;
        }
        return own;
    }

private:
    QTemporaryDir pFolder;
    int pSocket = -1;
    bool pBound = false;
    QStringList pEntries;
};

QByteArray OrderFile(int key)
{
    return "X-Mozilla-Status: 0000\r\nFrom: shop@example.com\r\nTo: orders@example.com\r\nSubject: Order "
        + QByteArray::number(key) + "\r\nMessage-Id: <order-" + QByteArray::number(key) + "@example.com>\r\n\r\nTotal: "
        + QByteArray::number(key % 997) + ".50\r\nThank you.\r\n";
}

class UnattendedRunTest : public ProcessingRunTestBase {
protected:
    void SetUp() override
    {
        ProcessingRunTestBase::SetUp();
        pSavedStrings = gStringHandler;
        gStringHandler = &pStrings;
        ASSERT_TRUE(pHome.isValid());
        QDir().mkpath(pHome.filePath(QStringLiteral("Documents")));
        pMailFolder = pDocuments.filePath(QStringLiteral("Mail files"));
        QDir().mkpath(pMailFolder);
    }
    void TearDown() override
    {
        for (QProcess *program : pPrograms) {
            if (program->state() != QProcess::NotRunning) {
                ::kill(pid_t(program->processId()), SIGCONT);
                program->kill();
                program->waitForFinished(10000);
            }
        }
        qDeleteAll(pPrograms);
        gStringHandler = pSavedStrings;
        ProcessingRunTestBase::TearDown();
    }

    // The program's documents folder is this test's scratch folder, through a link.
    void LinkDocuments()
    {
        ASSERT_TRUE(QFile::link(pDocuments.path(), AppFolderInHome()));
    }
    QString AppFolderInHome() const
    {
        return pHome.filePath(QStringLiteral("Documents/") + ApplicationFolder::FolderName(BuildInfo::kMajorVersion));
    }

    // The definition "Orders": the mail files into SQLite, one record per message (duplicates
    // allowed, so a message handled twice shows as two records), processed at launch. The
    // definition names the database by its connection text, or by the data source given.
    void PrepareOrders(int count, const QString &definitionSource = QString())
    {
        for (int i = 1; i <= count; ++i)
            WriteBytes(QDir(pMailFolder).filePath(QStringLiteral("%1.eml").arg(100000 + i)), OrderFile(100000 + i));
        pDataSource = ODBCTestSupport::sqliteConnection(pDocuments.filePath(QStringLiteral("orders.db")));
        {
            ODBCDatabase db;
            db.SetDataSource(pDataSource);
            ASSERT_TRUE(db.Connect()) << db.ErrorMessage().toStdString();
            ODBCTestSupport::execOrFail(db, QStringLiteral("CREATE TABLE orders (id VARCHAR(20), total VARCHAR(20), source VARCHAR(20))"));
            db.Commit();
        }
        WriteDefinition(QStringLiteral("Orders"), QStringLiteral("Orders.tyDs"), [&](Definition &d) {
            Set(d, "DatabaseDetails", "ODBCDataSource", definitionSource.isEmpty() ? pDataSource : definitionSource);
            Set(d, "DatabaseSelectionDetails", "KeyAllowDuplicates", QStringLiteral("true"));
            d.GetAttribute(QStringLiteral("DatabaseFieldsDetails")).ToGroup()->SetAttribute(QStringLiteral("id"), QStringLiteral("OrderNo"));
            Set(d, "EmailDetails", "EmailMode", QStringLiteral("4"));
            Set(d, "EmailDetails", "EmailFolderItemDescriptor", pStrings.EncryptBase64(QStringLiteral("Mail files\t") + pMailFolder));
            Set(d, "EmailDetails", "EmailProcessedAsRead", QStringLiteral("True"));
            Set(d, "EmailDetails", "EmailIgnoreReadEmail", QStringLiteral("True"));
        });
        Store().SaveDefinitionProcessingList(QStringLiteral("Orders"));
        SetPreference("AutoStartProcessing", "true");
        gPreferences->Save();
    }

    // Records per order number.
    std::map<int, int> Recorded()
    {
        std::map<int, int> counts;
        ODBCDatabase db;
        db.SetDataSource(pDataSource);
        EXPECT_TRUE(db.Connect()) << db.ErrorMessage().toStdString();
        if (auto set = db.SQLSelect(QStringLiteral("SELECT id FROM orders")))
            for (const QStringList &row : ODBCTestSupport::readAll(*set))
                ++counts[row.value(0).toInt()];
        return counts;
    }

    QProcess *Start(const QString &wrapper = QString(), const QStringList &wrapperArguments = {},
                    const QString &configFolder = QString())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), pHome.path());
        // The program trusts the system's authorities alone, not the test's.
        environment.remove(QStringLiteral("SSL_CERT_FILE"));
        environment.remove(QStringLiteral("SSL_CERT_DIR"));
        if (!configFolder.isEmpty())
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
        return Launch(environment, wrapper, wrapperArguments);
    }
    // Started as cron starts it: HOME, LOGNAME, PATH and SHELL alone, and the variables given. No
    // display, session bus, runtime folder or platform of the test's: what the program reads
    // comes from files in its home, as a user's would (the preferences through a link to the
    // test's, the data sources from ~/.odbc.ini).
    QProcess *StartAsCron(const QString &wrapper, const QStringList &wrapperArguments, const QStringList &variables = {})
    {
        const QString config = pHome.filePath(QStringLiteral(".config"));
        if (!QFileInfo(config).isSymLink()) {
            EXPECT_TRUE(QFile::link(QFileInfo(pPreferences->GetPreferencesFile()).absolutePath(), config));
        }
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), pHome.path());
        const passwd *user = ::getpwuid(::geteuid());
        environment.insert(QStringLiteral("LOGNAME"), QString::fromLocal8Bit(user ? user->pw_name : "root"));
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        // A sanitized build's own settings are the test's, not the environment imitated.
        const QProcessEnvironment test = QProcessEnvironment::systemEnvironment();
        for (const QString &sanitizer : {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("LSAN_OPTIONS"),
                                         QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("LD_PRELOAD")}) {
            if (test.contains(sanitizer))
                environment.insert(sanitizer, test.value(sanitizer));
        }
        for (const QString &variable : variables)
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        return Launch(environment, wrapper, wrapperArguments);
    }
    QProcess *Launch(const QProcessEnvironment &environment, const QString &wrapper, const QStringList &wrapperArguments)
    {
        auto *program = new QProcess();
        pPrograms << program;
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::MergedChannels);
        if (wrapper.isEmpty())
            program->start(QStringLiteral(TB_PROGRAM), {});
        else
            program->start(wrapper, wrapperArguments + QStringList{QStringLiteral(TB_PROGRAM)});
        EXPECT_TRUE(program->waitForStarted(TestSupport::kFarTimeoutMs)) << program->errorString().toStdString();
        return program;
    }
    // Waits for the program's end with the event loop running (the test's own servers answer
    // meanwhile); false when it is still running at the bound. Its output is kept in Output.
    bool Ended(QProcess *program, int boundMs)
    {
        const bool ended = TestSupport::WaitFor([program] { return program->state() == QProcess::NotRunning; }, boundMs);
        Output[program] += QString::fromLocal8Bit(program->readAll());
        return ended;
    }
    bool Exited(QProcess *program, int code) const
    {
        return program->exitStatus() == QProcess::NormalExit && program->exitCode() == code;
    }
    QString Said(QProcess *program) { return Output[program]; }

    // The newest report the program wrote, as text.
    QString LastReport() const
    {
        QStringList files;
        for (QDirIterator it(pDocuments.path(), {QStringLiteral("*.tyRs")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            files << it.next();
        files.sort();
        if (files.isEmpty())
            return QString();
        QFile file(files.last());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString LockFile() const { return pHome.filePath(QStringLiteral("Documents/.Tillerby.lock")); }
    // Whether the program holds the documents folder's lock, as the kernel's table of locks
    // says: its file is made before it is locked.
    bool HoldsLock(QProcess *program) const
    {
        struct stat status = {};
        QFile locks(QStringLiteral("/proc/locks"));
        if (::stat(QFile::encodeName(LockFile()).constData(), &status) != 0 || !locks.open(QIODevice::ReadOnly))
            return false;
        // "1: FLOCK  ADVISORY  WRITE 1234 00:2f:5678 0 EOF"; a waiter's line has "->" after the number.
        const QByteArray pid = QByteArray::number(program->processId());
        const QByteArray inode = ':' + QByteArray::number(quint64(status.st_ino));
        for (const QByteArray &line : locks.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 5 && fields[1] == "FLOCK" && fields[4] == pid && fields[5].endsWith(inode))
                return true;
        }
        return false;
    }

    // Inbox on a mail server of the test's, with the stored password "secret".
    void ServerInbox(bool imap, quint16 port, bool tls)
    {
        const QString prefix = imap ? QStringLiteral("IMAP") : QStringLiteral("POP3");
        SetPreference(imap ? "IMAPPort" : tls ? "POPSSLPort" : "POP3Port", QString::number(port));
        WriteDefinition(QStringLiteral("Inbox"), QStringLiteral("Orders.tyDs"), [&](Definition &d) {
            const auto group = d.GetAttribute(QStringLiteral("EmailDetails")).ToGroup();
            Set(d, "DatabaseDetails", "ODBCDataSource", pDataSource);
            d.GetAttribute(QStringLiteral("DatabaseFieldsDetails")).ToGroup()->SetAttribute(QStringLiteral("id"), QStringLiteral("OrderNo"));
            Set(d, "EmailDetails", "EmailMode", imap ? QStringLiteral("2") : QStringLiteral("1"));
            group->SetAttribute(prefix + QStringLiteral("SSLProtocol"), tls ? QStringLiteral("true") : QStringLiteral("false"));
            group->SetAttribute(prefix + QStringLiteral("ServerHost"), QStringLiteral("127.0.0.1"));
            group->SetAttribute(prefix + QStringLiteral("ServerAccount"), QStringLiteral("shop"));
            group->SetAttribute(prefix + QStringLiteral("ServerPassword"), QStringLiteral("c2VjcmV0"));
            Set(d, "EmailDetails", "IMAPServerInputMailbox", QStringLiteral("INBOX"));
            // The fixture's POP3 account goes: the inbox's own password is the only one a run asks
            // the secret store for.
            if (imap) {
                group->SetAttribute(QStringLiteral("POP3ServerHost"), QString());
                group->SetAttribute(QStringLiteral("POP3ServerAccount"), QString());
            }
        });
    }

    StringHandler pStrings;
    StringHandler *pSavedStrings = nullptr;
    QTemporaryDir pHome;
    QString pMailFolder;
    QString pDataSource;
    QList<QProcess *> pPrograms;
    std::map<QProcess *, QString> Output;
};

TEST_F(UnattendedRunTest, TwoCopiesStartedTogetherProcessEachOrderOnce)
{
    LinkDocuments();
    PrepareOrders(200);
    if (HasFatalFailure())
        return;
    QProcess *first = Start();
    QProcess *second = Start();
    EXPECT_TRUE(Ended(first, 90000)) << Said(first).toStdString();
    EXPECT_TRUE(Ended(second, 90000)) << Said(second).toStdString();
    // The later copy hands its start to the one running and ends; neither says anything wrong.
    EXPECT_TRUE(Exited(first, 0)) << Said(first).toStdString();
    EXPECT_TRUE(Exited(second, 0)) << Said(second).toStdString();

    const std::map<int, int> recorded = Recorded();
    QStringList wrong;
    for (int key = 100001; key <= 100200; ++key) {
        const auto found = recorded.find(key);
        const int count = found == recorded.end() ? 0 : found->second;
        if (count != 1)
            wrong << QStringLiteral("%1 x%2").arg(key).arg(count);
    }
    EXPECT_TRUE(wrong.isEmpty()) << "orders not recorded exactly once: " << wrong.join(", ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(LockFile())) << "the lock is let go at the end";
}

// The lock dies with its process, however it ends; a copy that holds it but does not answer
// turns a later start away rather than leave two copies at work.
TEST_F(UnattendedRunTest, AKilledCopyBlocksNothingAndAFrozenOneTurnsTheNextStartAway)
{
    LinkDocuments();
    PrepareOrders(5);
    if (HasFatalFailure())
        return;
    // A copy with its window open holds the documents folder: its own preferences are the
    // defaults, with auto-start off.
    const QTemporaryDir ownConfig;
    QProcess *attended = Start(QString(), {}, ownConfig.path());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return HoldsLock(attended); }, 30000)) << Said(attended).toStdString();

    // Frozen: the later start cannot hand over, says so, and does nothing.
    ASSERT_EQ(::kill(pid_t(attended->processId()), SIGSTOP), 0);
    QProcess *turnedAway = Start();
    EXPECT_TRUE(Ended(turnedAway, 60000)) << Said(turnedAway).toStdString();
    EXPECT_FALSE(Exited(turnedAway, 0));
    EXPECT_TRUE(Said(turnedAway).contains(QStringLiteral("Tillerby is already running"))) << Said(turnedAway).toStdString();
    EXPECT_TRUE(Recorded().empty());

    // Killed outright: its lock file stays behind and blocks nothing.
    ::kill(pid_t(attended->processId()), SIGKILL);
    ::kill(pid_t(attended->processId()), SIGCONT);
    ASSERT_TRUE(Ended(attended, TestSupport::kFarTimeoutMs));
    ASSERT_TRUE(QFileInfo::exists(LockFile()));
    QProcess *next = Start();
    EXPECT_TRUE(Ended(next, 90000)) << Said(next).toStdString();
    EXPECT_TRUE(Exited(next, 0)) << Said(next).toStdString();
    EXPECT_EQ(Recorded().size(), 5u);
}

// A lock file left by a copy killed before it wrote its note, or long gone: the next start
// takes it over and runs.
struct LeftLockCase {
    const char *name;
    bool namesEndedProcess; // else empty
};

const LeftLockCase kLeftLockCases[] = {{"Empty", false}, {"NamesAnEndedProcess", true}};

void PrintTo(const LeftLockCase &c, std::ostream *stream)
{
    *stream << c.name;
}

class LeftLockRunTest : public UnattendedRunTest, public ::testing::WithParamInterface<LeftLockCase> {};

TEST_P(LeftLockRunTest, TheNextStartTakesTheLockAndRuns)
{
    LinkDocuments();
    PrepareOrders(5);
    if (HasFatalFailure())
        return;
    QByteArray note;
    if (GetParam().namesEndedProcess) {
        QProcess ended;
        ended.start(QStringLiteral("true"), {});
        ASSERT_TRUE(ended.waitForStarted());
        note = QByteArray::number(ended.processId()) + "\nTillerby\n" + QHostInfo::localHostName().toUtf8() + "\n";
        ASSERT_TRUE(ended.waitForFinished());
    }
    WriteBytes(LockFile(), note);

    QProcess *next = Start();
    EXPECT_TRUE(Ended(next, 90000)) << Said(next).toStdString();
    EXPECT_TRUE(Exited(next, 0)) << Said(next).toStdString();
    EXPECT_EQ(Recorded().size(), 5u) << Said(next).toStdString();
    EXPECT_FALSE(QFileInfo::exists(LockFile())) << "the lock is let go at the end";
}

INSTANTIATE_TEST_SUITE_P(Left, LeftLockRunTest, ::testing::ValuesIn(kLeftLockCases),
                         [](const ::testing::TestParamInfo<LeftLockCase> &info) { return std::string(info.param.name); });

// The documents folder's lock file cannot be opened (a link into a missing folder): the lock in the
// temporary folder stands in and the run goes on, saying so; when that cannot be taken either
// (a read-only temporary folder), the start cannot tell whether another copy runs and does nothing.
// The temporary folder's lock alone failing, the documents folder's keeps other copies away.
struct StandInRunCase {
    const char *name;
    bool documentsLockGone;
    bool temporaryReadOnly;
    int exitCode;
    const char *says;
    size_t orders; // recorded
};

const StandInRunCase kStandInRunCases[] = {
    {"StandsIn", true, false, 0, "stands in for it", 5},
    {"NeitherCanBeTaken", true, true, 1, "cannot be told", 0},
    {"DocumentsLockAlone", false, true, 0, "only the lock", 5},
};

void PrintTo(const StandInRunCase &c, std::ostream *stream)
{
    *stream << c.name;
}

class StandInLockRunTest : public UnattendedRunTest, public ::testing::WithParamInterface<StandInRunCase> {};

TEST_P(StandInLockRunTest, TheStartSaysWhatFailedAndEndsSafely)
{
    if (const std::string why = NoMountNamespace(); !why.empty())
        GTEST_SKIP() << why;
    const StandInRunCase &c = GetParam();
    LinkDocuments();
    PrepareOrders(5);
    if (HasFatalFailure())
        return;
    if (c.documentsLockGone) {
        ASSERT_TRUE(QFile::link(pHome.filePath(QStringLiteral("gone/lock")), LockFile()));
    }
    const QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());

    // The read-only mount stops root too; it lives in the program's own mount namespace.
    const QString readOnly = c.temporaryReadOnly ? QStringLiteral("mount --bind -o ro \"$0\" \"$0\" && ") : QString();
    QProcess *program = Start(QStringLiteral("unshare"), InOwnMountNamespace({"sh", "-c", readOnly + "export TMPDIR=\"$0\"; exec \"$1\"",
                                                                              temporary.path()}));
    ASSERT_TRUE(Ended(program, 90000)) << "still running: " << Said(program).toStdString();
    EXPECT_FALSE(Said(program).contains(QStringLiteral("mount:"))) << Said(program).toStdString();
    EXPECT_TRUE(Exited(program, c.exitCode)) << program->exitCode() << ": " << Said(program).toStdString();
    EXPECT_EQ(Said(program).contains(QStringLiteral("Tillerby: cannot open '%1': %2").arg(LockFile(), qt_error_string(ENOENT))),
              c.documentsLockGone)
        << Said(program).toStdString();
    EXPECT_EQ(Said(program).contains(QStringLiteral("cannot open '%1/").arg(QFileInfo(temporary.path()).canonicalFilePath())),
              c.temporaryReadOnly)
        << Said(program).toStdString();
    EXPECT_TRUE(Said(program).contains(QString::fromLatin1(c.says))) << Said(program).toStdString();
    EXPECT_EQ(Recorded().size(), c.orders) << Said(program).toStdString();
    EXPECT_EQ(QFileInfo(LockFile()).isSymLink(), c.documentsLockGone) << "the link is not the program's to remove";
    EXPECT_FALSE(QFileInfo(LockFile()).isFile()) << "the lock is let go at the end";
    EXPECT_TRUE(QDir(temporary.path()).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden).isEmpty())
        << "the stand-in is let go at the end";
}

INSTANTIATE_TEST_SUITE_P(Unattended, StandInLockRunTest, ::testing::ValuesIn(kStandInRunCases),
                         [](const ::testing::TestParamInfo<StandInRunCase> &info) { return std::string(info.param.name); });

// What a run met is said on the standard error output and in the system log as well as in its
// report, and the exit status tells whether a definition stopped before its end because of an
// error: met before the definition ran (a fatal error in its report) or on the way (a non-fatal
// one), 2 alike; a single message that failed on the way stops nothing (0). Beside the clean
// "Orders", a second definition "Inbox" meets one thing.
enum class InboxMeets {
    Nothing,           // not run: the clean run alone
    Warnings,          // mail files with a Date header that cannot be read: it runs to its end
    IMAPLoginRefused,  // its validation logs in
    POP3InUse,         // the session is refused once the run has begun
    POP3Certificate,   // a certificate no authority of the program vouches for
    POP3LinkLost,      // the server drops the link while a message is fetched
    POP3Silent,        // the server stops answering
    POP3DeleteRefused, // its one message is recorded, and its deletion refused: the run goes to its end
    POP3ListLine,      // its listing holds, beside its one message, a line that names no message
    DatabaseTimeOut,   // PostgreSQL ends the first record's statement at the program's time-out (30 s)
};

struct RunStatusCase {
    const char *name;
    InboxMeets meets;
    int exitCode;
    const char *entry; // the report's element for what Inbox met
    const char *says;  // in that element, and on the output and in the system log after "Inbox: "
    int orders;        // recorded in SQLite
};

const RunStatusCase kRunStatusCases[] = {
    {"Clean", InboxMeets::Nothing, 0, nullptr, nullptr, 3},
    {"OnlyWarnings", InboxMeets::Warnings, 0, "Warning",
     "The message's Date header (someday) could not be read, so the date and time of processing were used in its place.", 4},
    {"IMAPLoginRefused", InboxMeets::IMAPLoginRefused, 2, "FatalError", "[AUTHENTICATIONFAILED] Authentication failed.", 3},
    {"POP3InUse", InboxMeets::POP3InUse, 2, "NonFatalError", "[IN-USE] Mailbox is locked by another POP3 session", 3},
    {"POP3Certificate", InboxMeets::POP3Certificate, 2, "NonFatalError", "certificate", 3},
    {"POP3LinkLost", InboxMeets::POP3LinkLost, 2, "NonFatalError", "lost", 3},
    {"POP3Silent", InboxMeets::POP3Silent, 2, "NonFatalError", "failed to respond within the specified timeout period", 3},
    // A message's failure, as a refused move over IMAP is.
    {"POP3DeleteRefused", InboxMeets::POP3DeleteRefused, 0, "NonFatalError",
     "failed to delete a message from the POP server '127.0.0.1' because the deletion opertion failed (the server said "
     "\"Message is locked\")", 4},
    {"POP3ListLine", InboxMeets::POP3ListLine, 0, "Warning",
     "The POP3 server '127.0.0.1' listed \"three 120\", which is not an email's number and size, so any email that line "
     "stands for was NOT processed and stays on the server.", 4},
    {"DatabaseTimeOut", InboxMeets::DatabaseTimeOut, 2, "NonFatalError", "canceling statement due to statement timeout", 3},
};

void PrintTo(const RunStatusCase &c, std::ostream *stream)
{
    *stream << c.name;
}

// A POP3 server holding one message, that fails the session in one way, or refuses to delete the
// message.
class FailingPOP3Server : public LineServer {
public:
    explicit FailingPOP3Server(InboxMeets failure)
        : LineServer("+OK ready", [this, failure](QTcpSocket *client, const QList<QByteArray> &words) {
              const QByteArray command = words.value(0).toUpper();
              const bool one = words.size() > 1;
              if (command == "USER") {
                  client->write("+OK\r\n");
              } else if (command == "PASS") {
                  client->write(failure == InboxMeets::POP3InUse ? "-ERR [IN-USE] Mailbox is locked by another POP3 session\r\n"
                                                                 : "+OK Logged in.\r\n");
              } else if (command == "STAT") {
                  client->write("+OK 1 120\r\n");
              } else if (command == "LIST") {
                  client->write(one                                    ? "+OK 1 120\r\n"
                                : failure == InboxMeets::POP3ListLine ? "+OK 1 messages:\r\n1 120 seen\r\nthree 120\r\n.\r\n"
                                                                       : "+OK 1 messages:\r\n1 120\r\n.\r\n");
              } else if (command == "UIDL") {
                  client->write(one ? "+OK 1 order-1\r\n" : "+OK\r\n1 order-1\r\n.\r\n");
              } else if (command == "RETR" || command == "TOP") {
                  ++Fetches;
                  if (failure == InboxMeets::POP3DeleteRefused || failure == InboxMeets::POP3ListLine) {
                      const QByteArray order = OrderFile(300001);
                      client->write("+OK\r\n" + (command == "TOP" ? order.left(order.indexOf("\r\n\r\n") + 4) : order) + ".\r\n");
                  }
                  if (failure == InboxMeets::POP3LinkLost) {
                      client->write("+OK\r\nSubject: Order 1\r\n");
                      client->flush();
                      client->abort();
                  }
                  // Silent: no answer ever comes.
              } else if (command == "DELE") {
                  ++Deletions;
                  client->write(failure == InboxMeets::POP3ListLine ? "+OK\r\n" : "-ERR Message is locked\r\n");
              } else if (command == "QUIT") {
                  ++Quits;
                  client->write("+OK bye\r\n");
                  client->disconnectFromHost();
              } else {
                  client->write("-ERR Unknown command.\r\n");
              }
          })
    {
    }
    int Fetches = 0;
    int Deletions = 0;
    int Quits = 0;
};

class RunStatusTest : public UnattendedRunTest, public ::testing::WithParamInterface<RunStatusCase> {
protected:
    // Inbox over mail files of its own, one order each, into the data source and table given.
    void MailFilesInbox(const QString &dataSource, const QString &table, const QByteArray &date)
    {
        const QString folder = pDocuments.filePath(QStringLiteral("Inbox files"));
        QDir().mkpath(folder);
        WriteBytes(QDir(folder).filePath(QStringLiteral("200001.eml")), date + OrderFile(200001));
        WriteDefinition(QStringLiteral("Inbox"), QStringLiteral("Orders.tyDs"), [&](Definition &d) {
            Set(d, "DatabaseDetails", "ODBCDataSource", dataSource);
            Set(d, "DatabaseDetails", "ODBCTableName", table);
            Set(d, "DatabaseSelectionDetails", "KeyAllowDuplicates", QStringLiteral("true"));
            d.GetAttribute(QStringLiteral("DatabaseFieldsDetails")).ToGroup()->SetAttribute(QStringLiteral("id"), QStringLiteral("OrderNo"));
            const auto source = d.GetAttribute(QStringLiteral("VariablesDetails")).ToGroup()->GetAttribute(QStringLiteral("Source")).ToGroup();
            source->SetAttribute(QStringLiteral("EmailFieldName"), QStringLiteral("Local SQL DateTime"));
            Set(d, "EmailDetails", "EmailMode", QStringLiteral("4"));
            Set(d, "EmailDetails", "EmailFolderItemDescriptor", pStrings.EncryptBase64(QStringLiteral("Inbox files\t") + folder));
        });
    }
};

TEST_P(RunStatusTest, ErrorsAreSaidWhereAnOperatorLooksAndSetTheExitStatus)
{
    if (const std::string why = NoMountNamespace(); !why.empty())
        GTEST_SKIP() << why;
    const RunStatusCase &c = GetParam();
    LinkDocuments();
    PrepareOrders(3);
    if (HasFatalFailure())
        return;
    IMAPServer imap;
    FailingPOP3Server pop3(c.meets);
    // Its certificate is the test authority's, of which the program is not told.
    ScriptedServer pop3s("S: +OK ready", true);
    const QString pgSource = qEnvironmentVariable("TILLERBY_TEST_PG_DSN");
    const QString pgTable = TestSupport::UniqueName(QStringLiteral("inbox"));
    ODBCDatabase locker;
    switch (c.meets) {
    case InboxMeets::Nothing:
        break;
    case InboxMeets::Warnings:
        MailFilesInbox(pDataSource, QStringLiteral("orders"), "Date: someday\r\n");
        break;
    case InboxMeets::IMAPLoginRefused:
        ServerInbox(true, imap.Port(), false);
        break;
    case InboxMeets::POP3Certificate:
        ServerInbox(false, pop3s.Port(), true);
        break;
    case InboxMeets::POP3Silent:
        SetPreference("EmailServerTimeout", "2");
        [[fallthrough]];
    case InboxMeets::POP3InUse:
    case InboxMeets::POP3LinkLost:
    case InboxMeets::POP3DeleteRefused:
    case InboxMeets::POP3ListLine:
        ServerInbox(false, pop3.Port(), false);
        break;
    case InboxMeets::DatabaseTimeOut: {
        ASSERT_FALSE(pgSource.isEmpty()) << "TILLERBY_TEST_PG_DSN is not set: load /tmp/tb-servers/env";
        locker.SetDataSource(pgSource);
        ASSERT_TRUE(locker.Connect()) << locker.ErrorMessage().toStdString();
        ODBCTestSupport::execOrFail(locker, QStringLiteral("CREATE TABLE %1 (id VARCHAR(20), total VARCHAR(20), source VARCHAR(20))").arg(pgTable));
        locker.Commit();
        // Held for the whole run: every record's statement waits for it.
        ODBCTestSupport::execOrFail(locker, QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(pgTable));
        MailFilesInbox(pgSource, pgTable, QByteArray());
        break;
    }
    }
    gPreferences->Save();
    Store().SaveDefinitionProcessingList(c.meets == InboxMeets::Nothing ? QStringLiteral("Orders") : QStringLiteral("Orders,Inbox"));
    SystemLogSink log;
    ASSERT_TRUE(log.IsBound());

    QProcess *program = Start(QStringLiteral("unshare"), log.Wrapper());
    ASSERT_TRUE(Ended(program, 120000)) << "still running: " << Said(program).toStdString();
    if (c.meets == InboxMeets::DatabaseTimeOut) {
        locker.Rollback();
        auto rows = locker.SQLSelect(QStringLiteral("SELECT COUNT(*) FROM %1").arg(pgTable));
        ASSERT_TRUE(rows);
        EXPECT_EQ(ODBCTestSupport::readAll(*rows), QList<QStringList>{{QStringLiteral("0")}}) << "nothing stored";
        rows.reset();
        ODBCTestSupport::execOrFail(locker, QStringLiteral("DROP TABLE %1").arg(pgTable));
        locker.Commit();
    }
    EXPECT_FALSE(Said(program).contains(QStringLiteral("mount:"))) << Said(program).toStdString();
    EXPECT_TRUE(Exited(program, c.exitCode)) << program->exitCode() << ": " << Said(program).toStdString();
    EXPECT_EQ(int(Recorded().size()), c.orders) << "the other definition still runs";

    const QStringList said = Said(program).split(QLatin1Char('\n'));
    const QStringList logged = log.OwnEntries();
    if (!c.says) {
        EXPECT_TRUE(said.filter(QRegularExpression(QStringLiteral("^Tillerby: "))).isEmpty()) << Said(program).toStdString();
        EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
        return;
    }
    const QString says = QRegularExpression::escape(QString::fromUtf8(c.says));
    EXPECT_FALSE(said.filter(QRegularExpression(QStringLiteral("^Tillerby: Inbox: .*") + says)).isEmpty()) << Said(program).toStdString();
    // Facility user, priority error (8 + 3) or warning (8 + 4).
    const bool warning = QLatin1String(c.entry) == QLatin1String("Warning");
    const QString priority = warning ? QStringLiteral("<12>") : QStringLiteral("<11>");
    EXPECT_FALSE(logged.filter(QRegularExpression(QStringLiteral("^") + priority + QStringLiteral(".* Tillerby\\[\\d+\\]: Inbox: .*") + says)).isEmpty())
        << logged.join(QLatin1Char('\n')).toStdString();
    const QString report = LastReport();
    EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("<%1><!\\[CDATA\\[[^\\]]*").arg(QLatin1String(c.entry)) + says)))
        << report.toStdString();
    if (warning) {
        EXPECT_FALSE(report.contains(QStringLiteral("Error>"))) << report.toStdString();
    }
    if (c.meets == InboxMeets::IMAPLoginRefused) {
        EXPECT_GE(imap.Logins, 1);
        EXPECT_TRUE(said.contains(QStringLiteral("Tillerby: Inbox: Validation testing failed ..."))) << Said(program).toStdString();
        EXPECT_EQ(said.filter(QRegularExpression(QStringLiteral("^Tillerby: Inbox: 1\\. .*") + says)).size(), 1) << Said(program).toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("<FatalError><![CDATA[      1. "))) << report.toStdString();
    }
    if (c.meets == InboxMeets::POP3LinkLost || c.meets == InboxMeets::POP3Silent) {
        EXPECT_GE(pop3.Fetches, 1) << "the definition was under way";
    }
    if (c.meets == InboxMeets::POP3DeleteRefused || c.meets == InboxMeets::POP3ListLine) {
        EXPECT_EQ(pop3.Deletions, 1);
        EXPECT_EQ(pop3.Quits, 1) << "the definition went to its end";
        EXPECT_EQ(Recorded().count(300001), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Unattended, RunStatusTest, ::testing::ValuesIn(kRunStatusCases),
                         [](const ::testing::TestParamInfo<RunStatusCase> &info) { return std::string(info.param.name); });

// Started as cron or a systemd timer starts it, where no display can be opened: a run the
// preferences ask for runs and ends with its status, and says only the program's own lines (cron
// mails every line; a clean run writes none); a start that would need a window says so in one
// line, with Qt's reason, and ends. Cron names no runtime folder: while the user's session lasts,
// its bus, and the keyring on it, are found in the user's own (/run/user/UID), as a login session
// finds them, but in no folder another user could have made or changed.
enum class CronInbox { None, IMAPLoginRefused, IMAPPortClosed, POP3PortClosed, IMAPPasswordInKeyring };

// The keyring the inbox's password was saved in at the desktop, on the session's bus: unlocked,
// locked, or locked and not running, as after a restart, for the bus to start when first asked.
enum class CronKeyring { None, Unlocked, Locked, NotRunning };

// Where the session's bus is, as the program finds it: no folder in the user's place, the user's
// own, one open to others, another user's, a link to the bus's folder.
enum class CronRuntimeFolder { None, Own, OpenToOthers, OtherUsers, Link };

struct CronCase {
    const char *name;
    CronInbox inbox;
    bool autoStart;
    const char *list;
    bool displayGone; // DISPLAY names a display that is not there
    int exitCode;
    const char *says; // a line "Tillerby: " and this pattern; nullptr: nothing at all
    int orders;
    CronKeyring keyring = CronKeyring::None;
    CronRuntimeFolder runtimeFolder = CronRuntimeFolder::None;
};

// What a run says of the inbox whose password the session's keyring holds, where the session's
// bus is not found.
constexpr char kNoBus[] = "Inbox: 1\\. .*could not be read from the secret store \\(Cannot autolaunch D-Bus without X11 \\$DISPLAY\\)";

const CronCase kCronCases[] = {
    {"Clean", CronInbox::None, true, "Orders", false, 0, nullptr, 3},
    {"DisplayGone", CronInbox::None, true, "Orders", true, 0, nullptr, 3},
    {"IMAPLoginRefused", CronInbox::IMAPLoginRefused, true, "Orders,Inbox", false, 2,
     "Inbox: 1\\. .*\\[AUTHENTICATIONFAILED\\] Authentication failed\\.", 3},
    {"IMAPPortClosed", CronInbox::IMAPPortClosed, true, "Orders,Inbox", false, 2, "Inbox: .*refused", 3},
    {"POP3PortClosed", CronInbox::POP3PortClosed, true, "Orders,Inbox", false, 2, "Inbox: .*refused", 3},
    {"EmptyList", CronInbox::None, true, "", false, 1,
     "Unable to start: Tillerby's windows need a display, and none could be opened \\(could not connect to display\\)\\..* the "
     "processing list is empty: nothing was done\\.", 0},
    {"AutoStartOff", CronInbox::None, false, "Orders", false, 1,
     "Unable to start: Tillerby's windows need a display, and none could be opened \\(could not connect to display\\)\\..* auto-start "
     "is off in the preferences: nothing was done\\.", 0},
    {"AutoStartOffDisplayGone", CronInbox::None, false, "Orders", true, 1,
     "Unable to start: Tillerby's windows need a display, and none could be opened \\(could not connect to display :\\d+\\)\\. .* "
     "auto-start is off", 0},
    {"KeyringUnlocked", CronInbox::IMAPPasswordInKeyring, true, "Orders,Inbox", false, 0, nullptr, 3, CronKeyring::Unlocked,
     CronRuntimeFolder::Own},
    {"KeyringLocked", CronInbox::IMAPPasswordInKeyring, true, "Orders,Inbox", false, 2,
     "Inbox: 1\\. .*could not be read from the secret store \\(the keyring is locked, and nobody is there to unlock it\\)", 3,
     CronKeyring::Locked, CronRuntimeFolder::Own},
    {"KeyringNotRunning", CronInbox::IMAPPasswordInKeyring, true, "Inbox,Orders", false, 2,
     "Inbox: 1\\. .*could not be read from the secret store \\(the keyring is locked, and nobody is there to unlock it\\)", 3,
     CronKeyring::NotRunning, CronRuntimeFolder::Own},
    {"NoRuntimeFolder", CronInbox::IMAPPasswordInKeyring, true, "Orders,Inbox", false, 2, kNoBus, 3, CronKeyring::Unlocked,
     CronRuntimeFolder::None},
    {"RuntimeFolderOpenToOthers", CronInbox::IMAPPasswordInKeyring, true, "Orders,Inbox", false, 2, kNoBus, 3,
     CronKeyring::Unlocked, CronRuntimeFolder::OpenToOthers},
    {"RuntimeFolderOfAnotherUser", CronInbox::IMAPPasswordInKeyring, true, "Orders,Inbox", false, 2, kNoBus, 3,
     CronKeyring::Unlocked, CronRuntimeFolder::OtherUsers},
    {"RuntimeFolderALink", CronInbox::IMAPPasswordInKeyring, true, "Orders,Inbox", false, 2, kNoBus, 3, CronKeyring::Unlocked,
     CronRuntimeFolder::Link},
};

void PrintTo(const CronCase &c, std::ostream *stream)
{
    *stream << c.name;
}

// A loopback port nobody listens on.
quint16 ClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// An X display number with no server: its socket is not there.
QString DisplayNotThere()
{
    int number = 90;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    return QStringLiteral(":%1").arg(number);
}

// Keeps the password in the keyring on the bus given, as a save at the desktop does. The keyring's
// client is a child of this program: this one's bus is the other tests'.
bool KeepInKeyring(const QByteArray &busAddress, const QString &key, const QString &secret)
{
    QTemporaryDir scratch;
    const ScopedEnvironment keyVariable("TILLERBY_TEST_KEYRING_KEY", key);
    const ScopedEnvironment secretVariable("TILLERBY_TEST_KEYRING_SECRET", secret);
    int exitCode = 0;
    const QString output = TestSupport::RunWithoutSecretService(QStringLiteral("CronKeyringChild.DISABLED_KeepsAPassword"), scratch.path(),
                                                                exitCode, busAddress.constData());
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    return exitCode == 0;
}

// Whether a Secret Service runs on the bus given (one the bus would start when asked does not).
bool SecretServiceRuns(const QByteArray &busAddress)
{
    QProcess ask;
    ask.start(QStringLiteral("dbus-send"), {QStringLiteral("--bus=") + QString::fromUtf8(busAddress), QStringLiteral("--print-reply"),
                                            QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                                            QStringLiteral("org.freedesktop.DBus.GetNameOwner"),
                                            QStringLiteral("string:org.freedesktop.secrets")});
    return ask.waitForFinished(TestSupport::kFarTimeoutMs) && ask.exitStatus() == QProcess::NormalExit && ask.exitCode() == 0;
}

// Run only as the child of KeepInKeyring.
TEST(CronKeyringChild, DISABLED_KeepsAPassword)
{
    EXPECT_TRUE(SecretStore::Write(qEnvironmentVariable("TILLERBY_TEST_KEYRING_KEY"), qEnvironmentVariable("TILLERBY_TEST_KEYRING_SECRET")))
        << SecretStore::LastError().toStdString();
}

class CronStartTest : public UnattendedRunTest, public ::testing::WithParamInterface<CronCase> {
protected:
    // Definitions saved as where the program runs: no secret service answers, so their passwords
    // stay in their files.
    void SetUp() override
    {
        UnattendedRunTest::SetUp();
        EmailParams::SetSecretAccess({[](const QString &, const QString &) { return false; },
                                      [](const QString &, QString &) { return false; }});
    }
    void TearDown() override
    {
        EmailParams::SetSecretAccess({});
        UnattendedRunTest::TearDown();
    }
};

TEST_P(CronStartTest, RunsOrSaysWhyInOneLine)
{
    if (const std::string why = NoMountNamespace(); !why.empty())
        GTEST_SKIP() << why;
    const CronCase &c = GetParam();
    LinkDocuments();
    // The data source as a user names it, in the user's own ODBC file.
    const QString dataSource = TestSupport::UniqueName(QStringLiteral("orders"));
    WriteBytes(pHome.filePath(QStringLiteral(".odbc.ini")),
               QStringLiteral("[%1]\nDriver = %2\nDatabase = %3\n")
                   .arg(dataSource, ODBCTestSupport::kSQLiteDriver, pDocuments.filePath(QStringLiteral("orders.db")))
                   .toUtf8());
    PrepareOrders(3, QStringLiteral("DSN=") + dataSource);
    if (HasFatalFailure())
        return;
    // The password the keyring holds is the one the server takes.
    IMAPServer imap(c.keyring == CronKeyring::None ? QByteArray() : QByteArray("secret"));
    // The session's bus with its keyring, in a folder of the test's that stands in the user's
    // place; start-secrets.sh puts the bus's socket in its "secrets" folder.
    QTemporaryDir session;
    std::optional<TestSupport::OwnSecretService> keyring;
    if (c.keyring != CronKeyring::None) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the bus refuses a client whose user a user namespace maps to another: run the tests as root";
        ASSERT_TRUE(session.isValid());
        keyring.emplace(session.path());
        ASSERT_FALSE(keyring->BusAddress().isEmpty()) << keyring->Output().toStdString();
        // Saved at the desktop: the password went into the keyring.
        const QByteArray bus = keyring->BusAddress();
        EmailParams::SetSecretAccess({[bus](const QString &key, const QString &secret) { return KeepInKeyring(bus, key, secret); },
                                      [](const QString &, QString &) { return false; }});
    }
    switch (c.inbox) {
    case CronInbox::None:
        break;
    case CronInbox::IMAPLoginRefused:
    case CronInbox::IMAPPasswordInKeyring:
        ServerInbox(true, imap.Port(), false);
        break;
    case CronInbox::IMAPPortClosed:
        ServerInbox(true, ClosedPort(), false);
        break;
    case CronInbox::POP3PortClosed:
        ServerInbox(false, ClosedPort(), false);
        break;
    }
    if (HasFatalFailure())
        return;
    SetPreference("AutoStartProcessing", c.autoStart ? QStringLiteral("true") : QStringLiteral("false"));
    gPreferences->Save();
    Store().SaveDefinitionProcessingList(QString::fromLatin1(c.list));
    SystemLogSink log;
    ASSERT_TRUE(log.IsBound());

    const QString busFolder = session.filePath(QStringLiteral("secrets"));
    using Rights = QFileDevice::Permission;
    const QFileDevice::Permissions ownerOnly = Rights::ReadOwner | Rights::WriteOwner | Rights::ExeOwner;
    const QFileDevice::Permissions openToOthers = ownerOnly | Rights::ReadGroup | Rights::ExeGroup | Rights::ReadOther | Rights::ExeOther;
    if (c.runtimeFolder != CronRuntimeFolder::None) {
        ASSERT_TRUE(QFile::setPermissions(busFolder, c.runtimeFolder == CronRuntimeFolder::OpenToOthers ? openToOthers : ownerOnly));
    }
    if (c.runtimeFolder == CronRuntimeFolder::OtherUsers) {
        const passwd *nobody = ::getpwnam("nobody");
        ASSERT_TRUE(nobody);
        ASSERT_EQ(::chown(QFile::encodeName(busFolder).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    if (c.keyring == CronKeyring::Locked) {
        ASSERT_TRUE(TestSupport::LockSecretStore(keyring->BusAddress()));
    }
    if (c.keyring == CronKeyring::NotRunning) {
        QFile pidFile(QDir(busFolder).filePath(QStringLiteral("keyring.pid")));
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        ASSERT_EQ(::kill(pid_t(pidFile.readAll().trimmed().toInt()), SIGTERM), 0);
        ASSERT_TRUE(TestSupport::WaitFor([&] { return !SecretServiceRuns(keyring->BusAddress()); })) << "the keyring did not end";
    }
    std::optional<TestSupport::UnlockCalls> unlockCalls;
    if (keyring) {
        unlockCalls.emplace(keyring->BusAddress());
        ASSERT_TRUE(unlockCalls->Watching());
    }

    const QStringList wrapper = c.runtimeFolder == CronRuntimeFolder::None ? log.Wrapper()
                                : c.runtimeFolder == CronRuntimeFolder::Link
                                    ? log.Wrapper(busFolder, SystemLogSink::RuntimeFolder::Linked)
                                    : log.Wrapper(busFolder);
    QProcess *program = StartAsCron(QStringLiteral("unshare"), wrapper,
                                    c.displayGone ? QStringList{QStringLiteral("DISPLAY=") + DisplayNotThere()} : QStringList{});
    ASSERT_TRUE(Ended(program, 120000)) << "still running: " << Said(program).toStdString();
    EXPECT_TRUE(Exited(program, c.exitCode)) << program->exitStatus() << " " << program->exitCode() << ": " << Said(program).toStdString();
    EXPECT_EQ(int(Recorded().size()), c.orders) << Said(program).toStdString();
    if (c.inbox == CronInbox::IMAPPasswordInKeyring) {
        EXPECT_EQ(imap.LoggedIn > 0, c.exitCode == 0) << Said(program).toStdString();
        EXPECT_EQ(imap.Logins, imap.LoggedIn) << "a login without the keyring's password";
    }
    if (unlockCalls) {
        // Nobody at the desktop is asked to unlock the keyring for a run they did not start.
        const QByteArray calls = unlockCalls->SinceLast();
        EXPECT_FALSE(calls.contains("member=Unlock") || calls.contains("Secret.Prompt")) << calls.toStdString();
    }

    // Its lock in the temporary folder (cron gives no TMPDIR: /tmp) and its local socket go with it.
    const QString standIn = QFileInfo(SingleInstance(pHome.filePath(QStringLiteral("Documents"))).StandInLockFile()).fileName();
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/") + standIn)) << standIn.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/") + QFileInfo(standIn).completeBaseName()));
    // A refused plain connection makes QSslSocket itself ask the socket it wraps, once; the
    // program asks no socket that is not connected.
    EXPECT_LE(log.Entries().filter(QStringLiteral("QNativeSocketEngine")).size(), 1) << log.Entries().join(QLatin1Char('\n')).toStdString();
    const QStringList logged = log.OwnEntries();
    if (!c.says) {
        EXPECT_EQ(Said(program).toStdString(), "");
        EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
        return;
    }
    const QStringList said = Said(program).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(said.filter(QRegularExpression(QStringLiteral("^Tillerby: "))), said) << "lines not the program's own:\n"
                                                                                      << Said(program).toStdString();
    const QRegularExpression line(QStringLiteral("^Tillerby: ") + QString::fromLatin1(c.says));
    EXPECT_FALSE(said.filter(line).isEmpty()) << Said(program).toStdString();
    EXPECT_FALSE(logged.filter(QRegularExpression(QStringLiteral("^<11>.* Tillerby\\[\\d+\\]: ") + QString::fromLatin1(c.says))).isEmpty())
        << logged.join(QLatin1Char('\n')).toStdString();
    if (c.exitCode == 1) {
        EXPECT_EQ(said.size(), 1) << Said(program).toStdString();
        EXPECT_EQ(logged.size(), 1) << logged.join(QLatin1Char('\n')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Unattended, CronStartTest, ::testing::ValuesIn(kCronCases),
                         [](const ::testing::TestParamInfo<CronCase> &info) { return std::string(info.param.name); });

// Each fault, met with nobody at the screen, ends the program by itself, and its error is where
// the user looks: in the run's report, and on the standard error output.
enum class UnattendedFault {
    SMTPGreeting421,
    SMTPCutAfterText,
    SMTPEndlessReply,
    SMTPSilentAfterText,
    SMTPRecipientRefused,
    SMTPClosing421,
    PreferencesCutShort,
    ReadOnlyDocuments
};

struct UnattendedCase {
    UnattendedFault fault;
    const char *name;
    std::optional<FailingSMTPServer::Failure> smtp;
    int exitCode;
    bool inReport; // else on the output only: no report exists yet
    const char *says; // to its end where a letter is named: the whole sentence, the server's words in it
    int orders;       // recorded by the run
};

const UnattendedCase kUnattendedCases[] = {
    {UnattendedFault::SMTPGreeting421, "SMTPGreeting421", FailingSMTPServer::Failure::Greeting421, 0, true, "SMTP", 3},
    {UnattendedFault::SMTPCutAfterText, "SMTPCutAfterText", FailingSMTPServer::Failure::CutAfterText, 0, true, "SMTP", 3},
    {UnattendedFault::SMTPEndlessReply, "SMTPEndlessReply", FailingSMTPServer::Failure::EndlessReply, 0, true,
     "Tillerby has failed to send the notification email to 'r@example.com' with the subject 'Letter' via the SMTP server "
     "'127.0.0.1' because the reply of the SMTP server was too long (over 64 KiB), so the connection was closed; it stays "
     "queued for the next send.", 3},
    {UnattendedFault::SMTPSilentAfterText, "SMTPSilentAfterText", FailingSMTPServer::Failure::SilentAfterText, 0, true, "not responding", 3},
    {UnattendedFault::SMTPRecipientRefused, "SMTPRecipientRefused", FailingSMTPServer::Failure::RecipientRefused, 0, true,
     "Tillerby has failed to send the notification email to 'r@example.com' with the subject 'Letter' via the SMTP server "
     "'127.0.0.1' because the requested action was not taken by the SMTP email server (550 5.1.1 <r@example.com>: Recipient "
     "address rejected\uFF1B user unknown); it stays queued for the next send.", 3},
    {UnattendedFault::SMTPClosing421, "SMTPClosing421", FailingSMTPServer::Failure::Closing421, 0, true,
     "Tillerby has failed to send the notification email to 'r@example.com' with the subject 'Letter' via the SMTP server "
     "'127.0.0.1' because the SMTP email service is no longer available (421 4.3.2 Service shutting down); it stays queued "
     "for the next send.", 3},
    {UnattendedFault::PreferencesCutShort, "PreferencesCutShort", {}, 0, false,
     "Unable to retrieve application preferences: Tillerby has been unable to retrieve all the preferences from the "
     "application's Preference file (Tillerby Preferences.plist) because the file contains invalid XML. NB. The preferences "
     "read before the fault have been kept; the default preferences will be used for the rest.", 3},
    {UnattendedFault::ReadOnlyDocuments, "ReadOnlyDocuments", {}, 1, false, "Unable to read databases", 0},
};

void PrintTo(const UnattendedCase &c, std::ostream *stream)
{
    *stream << c.name;
}

class UnattendedFaultTest : public UnattendedRunTest, public ::testing::WithParamInterface<UnattendedCase> {};

TEST_P(UnattendedFaultTest, TheProgramEndsAndTheErrorIsWhereTheUserLooks)
{
    const UnattendedCase &c = GetParam();
    const bool readOnly = c.fault == UnattendedFault::ReadOnlyDocuments;
    if (readOnly) {
        if (const std::string why = NoMountNamespace(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(QDir().mkpath(AppFolderInHome()));
    } else {
        LinkDocuments();
    }
    PrepareOrders(3);
    if (HasFatalFailure())
        return;
    std::unique_ptr<FailingSMTPServer> smtp;
    if (c.smtp) {
        smtp = std::make_unique<FailingSMTPServer>(*c.smtp);
        SetPreference("SendNotificationEmail", "true");
        SetPreference("SMTPHost", "127.0.0.1");
        SetPreference("SMTPPort", QString::number(smtp->Port()));
        gPreferences->Save();
        pNotifications->WriteQueuedEmailFile(QStringLiteral("From: shop@x.example\rTo: r@example.com\rSubject: Letter\r\rLetter"));
        ASSERT_TRUE(pNotifications->HasEmailToSend());
    }
    const QString preferencesFile = pPreferences->GetPreferencesFile();
    if (c.fault == UnattendedFault::PreferencesCutShort) {
        // Cut in the middle, well after the auto-start setting.
        QFile file(preferencesFile);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray whole = file.readAll();
        ASSERT_GT(whole.indexOf("FilesProcessReportDays"), whole.indexOf("AutoStartProcessing"));
        file.resize(whole.indexOf("FilesProcessReportDays") + 5);
    }

    QProcess *program = nullptr;
    if (readOnly) {
        // A read-only mount stops root too; it lives in the program's own mount namespace.
        program = Start(QStringLiteral("unshare"), InOwnMountNamespace({"sh", "-c", "mount --bind -o ro \"$0\" \"$0\" && exec \"$1\"",
                                                                        pHome.filePath(QStringLiteral("Documents"))}));
    } else {
        program = Start();
    }
    // The SMTP client waits up to 120 s for a reply; the rest end at once.
    ASSERT_TRUE(Ended(program, 240000)) << "still running: " << Said(program).toStdString();
    EXPECT_FALSE(Said(program).contains(QStringLiteral("mount:"))) << Said(program).toStdString();
    EXPECT_TRUE(Exited(program, c.exitCode)) << program->exitCode() << ": " << Said(program).toStdString();
    const QString says = QString::fromUtf8(c.says);
    EXPECT_TRUE(Said(program).contains(says)) << Said(program).toStdString();
    EXPECT_EQ(int(Recorded().size()), c.orders);
    if (c.inReport) {
        // Met after the report was written: added to it.
        const QString report = LastReport();
        EXPECT_TRUE(report.contains(QStringLiteral("<NonFatalError><![CDATA[   ")) && report.contains(says)) << report.toStdString();
    }
    if (smtp) {
        EXPECT_GE(smtp->Connections, 1);
        EXPECT_TRUE(pNotifications->HasEmailToSend()) << "the letter stays queued";
    }
    if (c.fault == UnattendedFault::PreferencesCutShort) {
        EXPECT_TRUE(QFileInfo::exists(QFileInfo(preferencesFile).dir().filePath(QStringLiteral("Tillerby Preferences (unreadable).plist"))));
    }
}

INSTANTIATE_TEST_SUITE_P(Unattended, UnattendedFaultTest, ::testing::ValuesIn(kUnattendedCases),
                         [](const ::testing::TestParamInfo<UnattendedCase> &info) { return std::string(info.param.name); });

} // namespace
