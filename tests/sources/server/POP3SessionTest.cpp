#include "BuildInfo.h"
#include "POP3Renumbered.h"
#include "ScriptedServer.h"
#include "ServerOutcome.h"
#include "UnknownHosts.h"
#include "common/Globals.h"
#include "errors/EmailControllerException.h"
#include "errors/EmailMessageExceptions.h"
#include "errors/EmailServerDisconnectionException.h"
#include "errors/Errors.h"
#include "platform/CancelException.h"
#include "platform/ThreadTestSupport.h"
#include "sources/server/ExtdPOP3SecureSocket.h"

#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString kPOP3Product = QLatin1String(BuildInfo::kProductName);

// A session whose network test can be switched off.
class TestSession : public ExtdPOP3SecureSocket {
public:
    using ExtdPOP3SecureSocket::ExtdPOP3SecureSocket;
    bool networkUp = true;

protected:
    bool NetworkIsConnected() const override { return networkUp; }
};

class POP3SessionTest : public ::testing::Test {
protected:
    void SetUp() override { gError = new Errors; }
    void TearDown() override
    {
        delete gError;
        gError = nullptr;
        gCancelled = false;
    }

    void Configure(ExtdPOP3SecureSocket &session, quint16 port, const QString &password = QStringLiteral("secret"))
    {
        session.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"), password);
        session.Port = port;
    }
};

}

TEST_F(POP3SessionTest, WholeDialogue)
{
    ScriptedServer server(ScriptedServer::Fixture(QStringLiteral("pop3-session.txt")));
    ExtdPOP3SecureSocket session(5);
    Configure(session, server.Port());

    ASSERT_EQ(Attempt([&] { session.ConnectServer(QStringLiteral("ignored")); }).kind, "none") << server.Mismatches.join('\n').toStdString();
    EXPECT_EQ(session.GetStatus(), 2);
    EXPECT_EQ(session.GetNoOfMessagesAvailable(), 5);
    EXPECT_EQ(session.GetMessageIndex(), 6);
    EXPECT_TRUE(session.HasMoreEmail());
    EXPECT_EQ(session.GetListOfMailboxes(), QString());

    // Connecting again while logged in sends nothing and keeps the place.
    session.ConnectServer();
    EXPECT_EQ(session.GetMessageIndex(), 6);

    qint32 number = 0;
    EXPECT_EQ(session.GetNextMessageSummary(number), "Subject: five\r\n\r\n");
    EXPECT_EQ(number, 5);
    // Listed size 200 equals the limit: header only (TOP).
    EXPECT_EQ(session.GetNextMessage(number, 200), "Subject: four\r\n\r\n");
    EXPECT_EQ(number, 4);
    // Listed size 450 is below the limit: the whole message (RETR), dot-stuffing undone.
    EXPECT_EQ(session.GetNextMessage(number, 451), "Subject: three\r\n\r\n.dots at the start\r\nlast line\r\n");
    EXPECT_EQ(number, 3);

    session.RemoveMessage(4);
    EXPECT_EQ(session.GetMessageBody(3), "body line one\r\nbody line two");

    session.ResetServer();
    EXPECT_EQ(session.GetNextMessage(number), "Subject: five\r\n\r\nfive\r\n");
    EXPECT_EQ(number, 5);
    EXPECT_EQ(session.GetNextMessage(number), "Subject: three\r\n\r\nthree\r\n"); // 4 was removed
    EXPECT_EQ(number, 3);
    EXPECT_EQ(session.GetNextMessage(number), "Subject: two\r\n");
    EXPECT_EQ(number, 2);
    EXPECT_EQ(session.GetNextMessage(number), "Subject: one\r\n");
    EXPECT_EQ(number, 1);
    EXPECT_FALSE(session.HasMoreEmail());
    EXPECT_EQ(session.GetNextMessage(number), QByteArray());
    EXPECT_EQ(number, -1);
    EXPECT_EQ(session.GetMessageIndex(), 0);
    EXPECT_EQ(session.GetNextMessage(number), QByteArray());
    EXPECT_EQ(session.GetMessageIndex(), -1);
    EXPECT_EQ(session.GetNoOfMessagesAvailable(), 5); // removals do not lower the count

    ASSERT_EQ(Attempt([&] { session.DisconnectServer(); }).kind, "none");
    EXPECT_EQ(session.GetStatus(), 0);
    EXPECT_TRUE(server.Finished()) << server.Mismatches.join('\n').toStdString();
}

TEST_F(POP3SessionTest, EmptyMailbox)
{
    ScriptedServer server(ScriptedServer::Fixture(QStringLiteral("pop3-empty.txt")));
    ExtdPOP3SecureSocket session(5);
    Configure(session, server.Port());
    session.ConnectServer();
    EXPECT_EQ(session.GetNoOfMessagesAvailable(), 0);
    EXPECT_FALSE(session.HasMoreEmail());
    qint32 number = 7;
    EXPECT_EQ(session.GetNextMessage(number), QByteArray());
    EXPECT_EQ(number, -1);
    session.DisconnectServer();
    EXPECT_TRUE(server.Finished()) << server.Mismatches.join('\n').toStdString();
}

TEST_F(POP3SessionTest, NotLoggedInSendsNothing)
{
    ScriptedServer server(ScriptedServer::Fixture(QStringLiteral("pop3-empty.txt")));
    ExtdPOP3SecureSocket session(5);
    Configure(session, server.Port());
    qint32 number = 7;
    EXPECT_EQ(session.GetNextMessage(number), QByteArray());
    EXPECT_EQ(session.GetNextMessageSummary(number), QByteArray());
    EXPECT_EQ(session.GetMessageBody(1), QByteArray());
    EXPECT_EQ(number, 7);
    session.RemoveMessage(1);
    session.DisconnectServer();
    EXPECT_EQ(session.GetStatus(), 0);
    EXPECT_EQ(session.GetNoOfMessagesAvailable(), 0);
    EXPECT_EQ(server.Connections, 0);
}

// How each failure ends: the exception's class, its whole message, and the status left.
TEST_F(POP3SessionTest, Failures)
{
    const QString connectFailed = "2;POP server connection failed;" + kPOP3Product
                                  + " has failed to connect to the POP server '127.0.0.1' because %1.";
    const QString timedOut = QStringLiteral(
        "2;Email POP server has timed out;Your POP email server has failed to respond within the specified timeout "
        "period. Either the time out period is set too low for your circumstances or there is a problem with your "
        "service provider");
    const QString lost = "1;Connection lost to POP email server;" + kPOP3Product
                         + " has unexpectedly lost its connection to the POP server (127.0.0.1) and therefore "
                           "cannot proceed with the requested action.";
    struct Case {
        const char *fixture;
        bool fetch; // connect, then fetch the newest message
        QString kind;
        QString message;
        qint32 status;
    };
    const Case cases[] = {
        {"pop3-bad-password.txt", false, "controller",
         connectFailed.arg("the supplied user name or password is invalid (the server said \"[AUTH] Authentication failed.\")"), 0},
        {"pop3-closed-before-login.txt", false, "controller", connectFailed.arg("the connection to the server has been lost"), 0},
        {"pop3-no-greeting.txt", false, "controller", timedOut, 0},
        {"pop3-retr-refused.txt", true, "controller",
         "2;POP message retrieval failed;" + kPOP3Product
             + " has failed to retrieve a message from the POP server '127.0.0.1' because the email retrieval operation "
               "failed (the server said \"Message is gone.\")", 2},
        // RETR has a deadline, and a time-out while logged in keeps the session logged in.
        {"pop3-retr-silent.txt", true, "controller", timedOut, 2},
        {"pop3-lost-mid-mailbox.txt", true, "disconnection", lost, 0},
        // The deadline counts from the last bytes: 1.2 s of arrival under a 1 s time-out.
        {"pop3-slow-download.txt", true, "none", QString(), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        ScriptedServer server(ScriptedServer::Fixture(QString::fromLatin1(c.fixture)));
        ExtdPOP3SecureSocket session(1);
        Configure(session, server.Port());
        QByteArray fetched;
        const ServerOutcome outcome = Attempt([&] {
            session.ConnectServer();
            if (c.fetch) {
                qint32 number = 0;
                fetched = session.GetNextMessage(number);
            }
        });
        EXPECT_EQ(outcome.kind.toStdString(), c.kind.toStdString());
        EXPECT_EQ(outcome.message.toStdString(), c.message.toStdString());
        EXPECT_EQ(session.GetStatus(), c.status);
        EXPECT_TRUE(server.Mismatches.isEmpty()) << server.Mismatches.join('\n').toStdString();
        if (c.kind == "none") {
            EXPECT_EQ(fetched, "Subject: slow\r\n\r\npart one\r\npart two\r\n");
        }
        // After any of them the session can still be told to disconnect.
        const int linesBefore = int(server.ClientLines.size());
        EXPECT_EQ(Attempt([&] { session.DisconnectServer(); }).kind, "none");
        if (c.status == 0) {
            EXPECT_EQ(server.ClientLines.size(), linesBefore); // nothing sent when not logged in
        }
    }
}

// A hostile server whose reply line never ends: the session stops reading and fails as on a
// broken link, without holding more than a bounded part of what came.
TEST_F(POP3SessionTest, EndlessReplyEndsAsALostLink)
{
    const QByteArray loggedIn = "S: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK Logged in.\nC: CAPA\nS: -ERR\nC: LIST\n"
                                "S: +OK 1 messages:\nS: 1 10\nS: .\nC: RETR 1\n";
    struct Case {
        const char *what;
        QByteArray transcript;
        QByteArray announced;
        bool fetch;
        QString kind;
        QString message;
    };
    const Case cases[] = {
        {"greeting", "", "+OK ", false, "controller",
         "2;POP server connection failed;" + kPOP3Product
             + " has failed to connect to the POP server '127.0.0.1' because the connection to the server has been lost."},
        {"status line of RETR", loggedIn, "+OK ", true, "disconnection",
         "1;Connection lost to POP email server;" + kPOP3Product
             + " has unexpectedly lost its connection to the POP server (127.0.0.1) and therefore cannot proceed with "
               "the requested action."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.transcript);
        server.Append('P', c.announced);
        server.AppendFlood("x", kFloodTotal);
        ExtdPOP3SecureSocket session(5);
        Configure(session, server.Port());
        ServerOutcome outcome;
        ExpectFloodCutShort([&] { return server.Flooded(); }, [&] {
            outcome = Attempt([&] {
                session.ConnectServer();
                if (c.fetch) {
                    qint32 number = 0;
                    session.GetNextMessage(number);
                }
            });
        });
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.message.toStdString(), c.message.toStdString());
        EXPECT_EQ(session.GetStatus(), 0);
        EXPECT_TRUE(server.Mismatches.isEmpty()) << server.Mismatches.join('\n').toStdString();
    }
}

TEST_F(POP3SessionTest, LineBreakOrNulInAccountOrPasswordIsNeverSent)
{
    const QString reason = QStringLiteral("the account name or password contains a line break or NUL character");
    const QString passwords[] = {QStringLiteral("sec\r\nret"), QStringLiteral("sec\nret"), QStringLiteral("sec\rret"),
                                 QStringLiteral("sec") + QChar(0) + QStringLiteral("ret")};
    for (const QString &password : passwords) {
        for (const bool inAccount : {false, true}) {
            ScriptedServer server(ScriptedServer::Fixture(QStringLiteral("pop3-empty.txt")));
            ExtdPOP3SecureSocket session(2);
            Configure(session, server.Port());
            if (inAccount)
                session.username = password;
            else
                session.password = password;
            const ServerOutcome outcome = Attempt([&] { session.ConnectServer(); });
            EXPECT_EQ(outcome.kind, "controller");
            EXPECT_TRUE(outcome.message.endsWith(reason + '.')) << outcome.message.toStdString();
            EXPECT_FALSE(outcome.message.contains(QStringLiteral("ret"))); // no part of the secret
            EXPECT_EQ(session.GetStatus(), 0);
            EXPECT_EQ(server.Connections, 0);
        }
    }
}

// A server address no lookup can resolve, with the network up.
TEST_F(POP3SessionTest, UnknownHost)
{
    for (const UnknownHost &c : kUnknownHosts) {
        SCOPED_TRACE(c.host);
        TestSession session(10);
        session.networkUp = true;
        session.SetSocketDetails(QStringLiteral("False"), QLatin1String(c.host), QStringLiteral("anna"), QStringLiteral("secret"));
        const ServerOutcome outcome = Attempt([&] { session.ConnectServer(); });
        EXPECT_EQ(outcome.kind, "controller");
        EXPECT_EQ(outcome.message.toStdString(), "2;POP server connection failed;" + kPOP3Product.toStdString()
                                                     + " has failed to connect to the POP server '" + c.host
                                                     + "' because " + c.reason + ".");
        EXPECT_EQ(session.GetStatus(), 0);
    }
}

TEST_F(POP3SessionTest, NoNetworkAtConnectAndWhileLoggedIn)
{
    ScriptedServer server(ScriptedServer::Fixture(QStringLiteral("pop3-retr-silent.txt")));
    TestSession session(5);
    Configure(session, server.Port());
    session.networkUp = false;
    ServerOutcome outcome = Attempt([&] { session.ConnectServer(); });
    EXPECT_EQ(outcome.kind, "no-internet");
    EXPECT_EQ(outcome.message, "2;POP server connection failed;" + kPOP3Product
                                   + " has failed to connect to the POP server '127.0.0.1' because there is no "
                                     "Internet connection.");
    EXPECT_EQ(server.Connections, 0);

    session.networkUp = true;
    ASSERT_EQ(Attempt([&] { session.ConnectServer(); }).kind, "none");
    QTimer::singleShot(100, [&] { session.networkUp = false; });
    qint32 number = 0;
    outcome = Attempt([&] { session.GetNextMessage(number); });
    EXPECT_EQ(outcome.kind, "disconnection");
    EXPECT_EQ(session.GetStatus(), 0);
}

TEST_F(POP3SessionTest, CancelEndsTheWait)
{
    ScriptedServer server(ScriptedServer::Fixture(QStringLiteral("pop3-no-greeting.txt")));
    ExtdPOP3SecureSocket session(30);
    Configure(session, server.Port());
    QTimer::singleShot(200, [] { gCancelled = true; });
    // A cancel seen only at the end of the time would end the wait as the time-out.
    EXPECT_EQ(Attempt([&] { session.ConnectServer(); }).kind, "cancel");
    EXPECT_FALSE(gCancelled);
    EXPECT_EQ(session.GetStatus(), 0);
}

TEST_F(POP3SessionTest, DropConnectionSendsNoQuit)
{
    ScriptedServer server(ScriptedServer::Fixture(QStringLiteral("pop3-retr-refused.txt")));
    ExtdPOP3SecureSocket session(5);
    Configure(session, server.Port());
    session.ConnectServer();
    session.DropConnection();
    EXPECT_EQ(session.GetStatus(), 0);
    EXPECT_EQ(session.GetNoOfMessagesAvailable(), 1); // the list stays until ResetConnection
    session.ResetConnection();
    EXPECT_EQ(session.GetNoOfMessagesAvailable(), 0);
    EXPECT_EQ(session.GetMessageIndex(), 0);
    EXPECT_FALSE(server.ClientLines.contains(QStringLiteral("QUIT")));
}

// The way a processing run uses it: from a fiber, whose waits leave the event loop running. The
// server sends the message's first part and holds the rest until a timer of the test's own fires:
// the download ends only if the main loop handles that timer while the fiber waits for the rest.
TEST_F(POP3SessionTest, WaitsOnAFiberLeaveTheEventLoopRunning)
{
    ScriptedServer server("S: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\nS: -ERR\nC: LIST\n"
                          "S: +OK\nS: 1 37\nS: .\nC: RETR 1\nS: +OK\nS: Subject: slow\nS: \nS: part one\nH:\n"
                          "S: part two\nS: .\nC: QUIT\nS: +OK\nX:\n");
    ExtdPOP3SecureSocket session(TestSupport::kFarTimeoutMs / 1000);
    Configure(session, server.Port());
    QByteArray fetched;
    ServerOutcome outcome;
    FunctionThread thread([&] {
        outcome = Attempt([&] {
            session.ConnectServer();
            qint32 number = 0;
            fetched = session.GetNextMessage(number);
            session.DisconnectServer();
        });
    });
    bool releasedOnAFiber = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!server.Held())
            return;
        releasedOnAFiber = Thread::Current() != nullptr;
        server.Release();
    });
    ticker.start(10);
    thread.Run();
    ASSERT_TRUE(SpinUntil([&] { return thread.State() == Thread::NotRunning; }));
    EXPECT_EQ(outcome.kind.toStdString(), "none") << outcome.message.toStdString();
    EXPECT_EQ(fetched, "Subject: slow\r\n\r\npart one\r\npart two\r\n");
    EXPECT_FALSE(releasedOnAFiber) << "the timer fired in an event loop of the fiber's, not the main one";
    EXPECT_TRUE(server.Finished()) << server.Mismatches.join('\n').toStdString();
}

// A run deleting what it processes: after every so many deletions QUIT makes them take effect and
// a new session carries on with the messages not yet handed out, by their new numbers; the
// dialogue is otherwise the same. Message 27 is kept, as a failed one would be.
TEST_F(POP3SessionTest, DeletingRunQuitsAndReconnectsEverySoManyDeletions)
{
    constexpr int kMessages = 28;
    constexpr int kKept = 27;
    static_assert(ExtdPOP3SecureSocket::kDeletionsPerSession == 25);
    const auto login = [](QByteArray &script) { script += "S: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\nS: -ERR\nC: LIST\nS: +OK\n"; };
    // Each message as large as its listing gives it.
    const auto retr = [](QByteArray &script, int number, int subject) {
        script += "C: RETR " + QByteArray::number(number) + "\nS: +OK\n"
            + ScriptedServer::POP3Data("Subject: " + QByteArray::number(subject) + "\r\n\r\n", 100 + subject);
    };
    QByteArray script;
    login(script);
    for (int n = 1; n <= kMessages; ++n)
        script += "S: " + QByteArray::number(n) + ' ' + QByteArray::number(100 + n) + '\n';
    script += "S: .\n";
    for (int n = kMessages; n >= 3; --n) {
        retr(script, n, n);
        if (n != kKept)
            script += "C: DELE " + QByteArray::number(n) + "\nS: +OK\n";
    }
    // The 25th deletion (message 3): QUIT, and a new session lists 1, 2 and the kept 27 as 3.
    script += "C: UIDL\nS: -ERR\nC: QUIT\nS: +OK\nX:\n";
    login(script);
    script += "S: 1 101\nS: 2 102\nS: 3 127\nS: .\n";
    for (int n = 2; n >= 1; --n) {
        retr(script, n, n);
        script += "C: DELE " + QByteArray::number(n) + "\nS: +OK\n";
    }
    script += "C: QUIT\nS: +OK\nX:\n";

    ScriptedServer server(script);
    ExtdPOP3SecureSocket session(5);
    Configure(session, server.Port());
    QList<int> handedOut;
    const ServerOutcome outcome = Attempt([&] {
        session.ConnectServer();
        qint32 number = 0;
        for (QByteArray message = session.GetNextMessage(number); !message.isEmpty();
             message = session.GetNextMessage(number)) {
            const int subject = message.mid(9, message.indexOf('\r') - 9).toInt();
            handedOut.append(subject);
            if (subject != kKept)
                session.RemoveMessage(number);
        }
        session.DisconnectServer();
    });
    EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
    QList<int> expected;
    for (int n = kMessages; n >= 1; --n)
        expected.append(n);
    EXPECT_EQ(handedOut, expected);
    EXPECT_EQ(server.Connections, 2);
    EXPECT_EQ(session.GetNoOfMessagesAvailable(), kMessages);
    EXPECT_TRUE(server.Finished()) << server.Report().toStdString();
}

// Between the sessions of a deleting run another client took a message and one of the same size
// arrived. Where the server has UIDL each message is found again by its id and fetched and
// deleted by its number in the new session; one whose id is gone, or was never given, is neither
// handed out nor deleted. Without UIDL the rest is left for the next run, and counted.
TEST_F(POP3SessionTest, AfterTheReconnectEachMessageIsFoundAgainByItsUniqueId)
{
    using POP3Renumbered::Ids;
    const std::pair<const char *, Ids> cases[] = {
        {"UIDL", Ids::Listed},
        {"no UIDL", Ids::None},
        {"first UIDL listing leaves a message out", Ids::FirstMissesM3},
        {"new UIDL listing leaves a message out", Ids::SecondMissesM3},
    };
    for (const auto &[name, ids] : cases) {
        SCOPED_TRACE(name);
        ScriptedServer server(POP3Renumbered::Dialogue(ids));
        // Every command is answered: with a time-out far beyond any test run, a wait the run sat
        // out to its end could not end at all.
        ExtdPOP3SecureSocket session(3600);
        Configure(session, server.Port(), QStringLiteral("se;cret"));
        QList<int> handedOut;
        const ServerOutcome outcome = Attempt([&] {
            session.ConnectServer();
            qint32 number = 0;
            for (QByteArray message = session.GetNextMessage(number); !message.isEmpty();
                 message = session.GetNextMessage(number)) {
                handedOut.append(POP3Renumbered::Subject(message));
                // Handed out with its number in the connect's listing, whatever the session.
                EXPECT_EQ(number, handedOut.last());
                session.RemoveMessage(number);
            }
            // Taken by the other client, and deleted in the first session: nothing is sent.
            session.RemoveMessage(2);
            session.RemoveMessage(28);
            session.DisconnectServer();
        });
        EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
        EXPECT_EQ(handedOut, POP3Renumbered::HandedOut(ids));
        EXPECT_EQ(session.GetNoOfMessagesLeft(), POP3Renumbered::Left(ids));
        EXPECT_EQ(server.Connections, 2);
        EXPECT_TRUE(server.Finished()) << server.Report().toStdString();
    }
}

// A UIDL listing identifies a message only by a line of its own: an id given to two numbers, or
// a number given two ids, identifies neither; lines that are not "number id" are passed over.
TEST_F(POP3SessionTest, UniqueIdsThatCannotTellMessagesApartIdentifyNothing)
{
    const QHash<qint32, QByteArray> ids = ExtdPOP3SecureSocket::ReadUniqueIds(
        "1 same\r\n2 b\r\n3 same\r\n4 c\r\n4 d\r\n0 zero\r\nx y\r\n5\r\n6  e \r\n7 f g\r\n");
    EXPECT_EQ(ids, (QHash<qint32, QByteArray>{{2, "b"}, {6, "e"}}));
}

// A refusal says what the server meant: RFC 2449's response codes each have a meaning of their
// own (a locked mailbox is no wrong password), and the server's own words are kept beside ours.
TEST_F(POP3SessionTest, ARefusalAtLoginSaysWhatItsResponseCodeMeans)
{
    const struct {
        QByteArray reply;
        QString reason;
    } cases[] = {
        {"-ERR [IN-USE] Mailbox locked by another session",
         "the mailbox is in use by another program or session, so the server cannot open it now"},
        {"-ERR [LOGIN-DELAY] Wait 5 minutes", "the server does not allow another login this soon after the last one"},
        {"-ERR [SYS/TEMP] Disk quota check failed", "of a temporary problem at the server"},
        {"-ERR [SYS/PERM/MIGRATED] Account moved", "of a lasting problem at the server"},
        {"-ERR [AUTH] Bad password", "the supplied user name or password is invalid"},
        {"-ERR [UNKNOWN-CODE] No", "the supplied user name or password is invalid"},
        {"-ERR", "the supplied user name or password is invalid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply.constData());
        ScriptedServer server("S: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: " + c.reply + "\n");
        ExtdPOP3SecureSocket session(5);
        Configure(session, server.Port());
        const ServerOutcome outcome = Attempt([&] { session.ConnectServer(); });
        EXPECT_EQ(outcome.kind, "controller");
        const QString words = c.reply.size() > 4 ? " (the server said \"" + QString::fromLatin1(c.reply.mid(5)) + "\")" : QString();
        EXPECT_EQ(outcome.message.toStdString(),
                  ("2;POP server connection failed;" + kPOP3Product + " has failed to connect to the POP server '127.0.0.1' because "
                   + c.reason + words + ".")
                      .toStdString());
        EXPECT_EQ(session.GetStatus(), 0);
    }
}

// A server that refuses to hand out one message refuses that message alone: it fails with the
// server's words, the session stays in step, and the messages after it are still read, whether
// the fetches go one at a time or in a pipeline.
TEST_F(POP3SessionTest, ARefusedFetchFailsOnlyItsMessage)
{
    for (const bool pipelining : {false, true}) {
        SCOPED_TRACE(pipelining ? "pipelining" : "one at a time");
        QByteArray script = "S: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\n";
        script += pipelining ? "S: +OK\nS: PIPELINING\nS: .\n" : "S: -ERR\n";
        script += "C: LIST\nS: +OK\nS: 1 14\nS: 2 20\nS: 3 16\nS: .\n";
        const QByteArray three = "S: +OK\nS: Subject: three\nS: .\n";
        const QByteArray two = "S: -ERR [SYS/TEMP] Message temporarily unavailable\n";
        const QByteArray one = "S: +OK\nS: Subject: one\nS: .\n";
        if (pipelining)
            script += "C: RETR 3\nC: RETR 2\nC: RETR 1\n" + three + two + one;
        else
            script += "C: RETR 3\n" + three + "C: RETR 2\n" + two + "C: RETR 1\n" + one;
        script += "C: QUIT\nS: +OK\nX:\n";
        ScriptedServer server(script);
        ExtdPOP3SecureSocket session(5);
        Configure(session, server.Port());
        ASSERT_EQ(Attempt([&] { session.ConnectServer(); }).kind, "none") << server.Report().toStdString();
        qint32 number = 0;
        EXPECT_EQ(session.GetNextMessage(number), "Subject: three\r\n");
        QString refusal;
        try {
            session.GetNextMessage(number);
        } catch (const UnreadableEmailException &error) {
            refusal = error.GetErrorMessage();
        }
        EXPECT_EQ(number, 2);
        EXPECT_TRUE(refusal.contains("the server said \"[SYS/TEMP] Message temporarily unavailable\"")) << refusal.toStdString();
        EXPECT_EQ(session.GetStatus(), 2);
        EXPECT_EQ(session.GetNextMessage(number), "Subject: one\r\n");
        EXPECT_EQ(number, 1);
        EXPECT_EQ(Attempt([&] { session.DisconnectServer(); }).kind, "none");
        EXPECT_TRUE(server.Finished()) << server.Report().toStdString();
    }
}

// A deletion the server refuses fails its message alone, as a refused move over IMAP does: the
// message stays, the session stays in step, the messages after it are read and deleted, and
// QUIT confirms the deletions it accepted.
TEST_F(POP3SessionTest, ARefusedDeletionFailsOnlyItsMessage)
{
    const auto retr = [](int n) {
        return "C: RETR " + QByteArray::number(n) + "\nS: +OK\n" + ScriptedServer::POP3Data("Subject: " + QByteArray::number(n) + "\r\n");
    };
    ScriptedServer server("S: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\nS: -ERR\n"
                          "C: LIST\nS: +OK\nS: 1 12\nS: 2 12\nS: 3 12\nS: .\n" + retr(3) + "C: DELE 3\nS: +OK\n" + retr(2)
                          + "C: DELE 2\nS: -ERR Message is locked; try later\n" + retr(1)
                          + "C: DELE 1\nS: +OK\nC: QUIT\nS: +OK\nX:\n");
    ExtdPOP3SecureSocket session(5);
    Configure(session, server.Port());
    QStringList refusals;
    const ServerOutcome outcome = Attempt([&] {
        session.ConnectServer();
        qint32 number = 0;
        while (!session.GetNextMessage(number).isEmpty()) {
            try {
                session.RemoveMessage(number);
            } catch (const EmailRefusedException &refused) {
                refusals.append(QString::number(number) + QLatin1Char(' ') + refused.GetErrorMessage());
                EXPECT_EQ(session.GetStatus(), 2);
            }
        }
        session.DisconnectServer();
    });
    EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
    // The server's ";" cuts no field of the message.
    EXPECT_EQ(refusals, QStringList{"2 2;POP server failed to delete message;" + kPOP3Product
                                    + "  has failed to delete a message from the POP server '127.0.0.1' because the "
                                      "deletion opertion failed (the server said \"Message is locked\uFF1B try later\")"});
    QList<qint32> confirmed;
    for (const IExtdServer::ActionOutcome &removal : session.TakeRemovalOutcomes()) {
        EXPECT_FALSE(removal.refused);
        confirmed.append(removal.messageNo);
    }
    EXPECT_EQ(confirmed, (QList<qint32>{3, 1}));
    EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
}

// Deletions take effect only at QUIT: each deleted message is told as done once QUIT is answered
// +OK, and as not confirmed, with why, when the answer is a refusal, never comes, or the link
// ends first. The next session's deletions are told apart from the last one's.
TEST_F(POP3SessionTest, DeletionsAreConfirmedOnlyByTheAnswerToQuit)
{
    const QByteArray toQuit = "S: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\nS: -ERR\n"
                              "C: LIST\nS: +OK\nS: 1 20\nS: 2 20\nS: .\nC: DELE 2\nS: +OK\nC: DELE 1\nS: +OK\n";
    const struct {
        const char *name;
        QByteArray end;
        QString kind;  // how DisconnectServer ends
        QString why;   // in the refusal; empty: confirmed
    } cases[] = {
        {"answered", "C: QUIT\nS: +OK Logging out, messages deleted.\nX:\n", "none", {}},
        {"refused", "C: QUIT\nS: -ERR [SYS/TEMP] Could not expunge\n", "controller",
         "the server answered QUIT with \"-ERR [SYS/TEMP] Could not expunge\""},
        {"closed without an answer", "C: QUIT\nX:\n", "none", "the connection ended before the server answered QUIT"},
        {"no answer", "C: QUIT\n", "controller", "no answer to QUIT came within the time-out"},
        {"dropped without QUIT", "", "none", "the session was closed without QUIT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(toQuit + c.end);
        ExtdPOP3SecureSocket session(1);
        Configure(session, server.Port());
        ASSERT_EQ(Attempt([&] {
                      session.ConnectServer();
                      session.RemoveMessage(2);
                      session.RemoveMessage(1);
                  }).kind,
                  "none");
        EXPECT_TRUE(session.TakeRemovalOutcomes().isEmpty()) << "nothing is known before the session ends";
        if (c.end.isEmpty())
            session.DropConnection();
        else
            EXPECT_EQ(Attempt([&] { session.DisconnectServer(); }).kind, c.kind);
        const QList<IExtdServer::ActionOutcome> outcomes = session.TakeRemovalOutcomes();
        ASSERT_EQ(outcomes.size(), 2);
        EXPECT_EQ(outcomes.at(0).messageNo, 2);
        EXPECT_EQ(outcomes.at(1).messageNo, 1);
        for (const IExtdServer::ActionOutcome &outcome : outcomes) {
            EXPECT_EQ(bool(outcome.refused), !c.why.isEmpty());
            if (outcome.refused) {
                EXPECT_TRUE(outcome.refused->GetErrorMessage().contains(c.why)) << outcome.refused->GetErrorMessage().toStdString();
            }
        }
        EXPECT_TRUE(session.TakeRemovalOutcomes().isEmpty()) << "taken once";
    }
}

// A message whose size is not the one its LIST entry gives may have been cut short by a line "."
// of a server that does not dot-stuff: it is handed out once the answer to LIST n, asked after
// whatever is in flight and read in its own place, names it at its listed size (more may follow
// the size). A message of its listed size, or a header that reaches its end, is handed out as it
// comes, with no command more. Servers whose sizes are estimates (too large or too small) lose
// nothing, at one round trip for each such message.
TEST_F(POP3SessionTest, AMessageNotOfItsListedSizeIsHandedOutOnceLISTNamesIt)
{
    const QByteArray login = "S: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\n";
    const QByteArray pipelining = "S: +OK\nS: PIPELINING\nS: .\n";
    const auto list = [](const char *sizes) {
        QByteArray lines = "C: LIST\nS: +OK\n";
        int number = 0;
        for (const QByteArray &size : QByteArray(sizes).split(' '))
            lines += "S: " + QByteArray::number(++number) + ' ' + size + "\n";
        return lines + "S: .\n";
    };
    // Messages 3, 2 and 1 are 21, 19 and 19 bytes long.
    const auto text = [](int n) { return "Subject: " + QByteArray::number(n) + "\r\n\r\n" + QByteArray(n == 3 ? "three" : n == 2 ? "two" : "one") + "\r\n"; };
    const auto retr = [&text](int n) { return "C: RETR " + QByteArray::number(n) + "\nS: +OK\n" + ScriptedServer::POP3Data(text(n)); };
    struct Case {
        const char *what;
        QByteArray script;
        bool summaries; // headers by TOP n 0
    };
    const Case cases[] = {
        {"sizes as listed, one at a time", login + "S: -ERR\n" + list("19 19 21") + retr(3) + retr(2) + retr(1), false},
        {"a size too large, one too small", login + "S: -ERR\n" + list("19 10 30") + retr(3) + "C: LIST 3\nS: +OK 3 30\n"
             + retr(2) + "C: LIST 2\nS: +ok 2 10 octets\n" + retr(1), false},
        // LIST 3 goes after the fetches already out, and its answer shows those in step too.
        {"sizes too large, pipelined", login + pipelining + list("25 25 25") + "C: RETR 3\nC: RETR 2\nC: RETR 1\nS: +OK\n"
             + ScriptedServer::POP3Data(text(3)) + "S: +OK\n" + ScriptedServer::POP3Data(text(2)) + "S: +OK\n"
             + ScriptedServer::POP3Data(text(1)) + "C: LIST 3\nS: +OK 3 25\n",
         false},
        {"sizes as listed, pipelined", login + pipelining + list("19 19 21") + "C: RETR 3\nC: RETR 2\nC: RETR 1\nS: +OK\n"
             + ScriptedServer::POP3Data(text(3)) + "S: +OK\n" + ScriptedServer::POP3Data(text(2)) + "S: +OK\n"
             + ScriptedServer::POP3Data(text(1)), false},
        // A header without its end (the empty line after it) may have been cut.
        {"headers", login + "S: -ERR\n" + list("19 19 21") + "C: TOP 3 0\nS: +OK\nS: Subject: 3\nS: \nS: .\n"
             + "C: TOP 2 0\nS: +OK\nS: Subject: 2\nS: .\nC: LIST 2\nS: +OK 2 19\n"
             + "C: TOP 1 0\nS: +OK\nS: Subject: 1\nS: \nS: .\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.script + "C: QUIT\nS: +OK\nX:\n");
        ExtdPOP3SecureSocket session(5);
        Configure(session, server.Port());
        QByteArrayList handedOut;
        const ServerOutcome outcome = Attempt([&] {
            session.ConnectServer();
            qint32 number = 0;
            for (QByteArray message = c.summaries ? session.GetNextMessageSummary(number) : session.GetNextMessage(number);
                 !message.isEmpty(); message = c.summaries ? session.GetNextMessageSummary(number) : session.GetNextMessage(number))
                handedOut.append(message);
            session.DisconnectServer();
        });
        EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
        if (c.summaries)
            EXPECT_EQ(handedOut, (QByteArrayList{"Subject: 3\r\n\r\n", "Subject: 2\r\n", "Subject: 1\r\n\r\n"}));
        else
            EXPECT_EQ(handedOut, (QByteArrayList{text(3), text(2), text(1)}));
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); }))
            << server.Report().toStdString() << "\n" << server.ClientLines.join(QLatin1Char('|')).toStdString();
    }

    // A body fetched outside the run's order is held to the size listed for its number too.
    ScriptedServer server(login + "S: -ERR\n" + list("19 19 30") + retr(1) + retr(3) + "C: LIST 3\nS: +OK 3 30\n"
                          + "C: QUIT\nS: +OK\nX:\n");
    ExtdPOP3SecureSocket session(5);
    Configure(session, server.Port());
    const ServerOutcome outcome = Attempt([&] {
        session.ConnectServer();
        EXPECT_EQ(session.GetMessageBody(1), "one");
        EXPECT_EQ(session.GetMessageBody(3), "three");
        session.DisconnectServer();
    });
    EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); }))
        << server.Report().toStdString() << "\n" << server.ClientLines.join(QLatin1Char('|')).toStdString();
}

// Headers first, bodies as the selection takes them: the body of message 2, read ahead once the
// bodies of 4 and 3 were taken, is cut short by a line "." and then passed over. The rest of it
// comes where the reply to RETR 1 is due, as long as message 1 is listed: message 1's body is not
// handed out until LIST 2, asked after it, is answered in its own place, which here holds the
// reply to RETR 1 instead.
TEST_F(POP3SessionTest, AReplyCutShortHoldsBackEveryMessageAfterItEvenWhereItsOwnIsPassedOver)
{
    const auto header = [](int n) { return "Subject: " + QByteArray::number(n) + "\r\n\r\n"; };
    const auto reply = [&header](int n, const QByteArray &body) { return "S: +OK\n" + ScriptedServer::POP3Data(header(n) + body); };
    ScriptedServer server("S: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\nS: +OK\nS: PIPELINING\n"
                          "S: .\nC: LIST\nS: +OK\nS: 1 19\nS: 2 60\nS: 3 21\nS: 4 20\nS: .\n"
                          "C: TOP 4 0\nC: TOP 3 0\nC: TOP 2 0\nC: TOP 1 0\n" + reply(4, {}) + reply(3, {}) + reply(2, {})
                          + reply(1, {}) + "C: RETR 4\n" + reply(4, "four\r\n") + "C: RETR 3\nC: RETR 2\n"
                          + reply(3, "three\r\n") + reply(2, "first line\r\n") + "C: RETR 1\n");
    // The rest, as long as message 1 is listed.
    server.Append('P', "+OK continued\r\nrest of message 2\r\n.\r\n");
    server.Append('C', "LIST 2");
    server.Append('P', "+OK\r\nSubject: 1\r\n\r\none\r\n.\r\n");
    ExtdPOP3SecureSocket session(5);
    Configure(session, server.Port());
    QByteArrayList bodies;
    const ServerOutcome outcome = Attempt([&] {
        session.ConnectServer();
        qint32 number = 0;
        for (QByteArray summary = session.GetNextMessageSummary(number); !summary.isEmpty();
             summary = session.GetNextMessageSummary(number)) {
            EXPECT_EQ(summary, header(number));
            if (number != 2)
                bodies.append(session.GetMessageBody(number));
        }
    });
    EXPECT_EQ(bodies, (QByteArrayList{"four", "three"}));
    EXPECT_EQ(outcome.kind, "controller");
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("sent \"+OK\" where an answer to a command was due")))
        << outcome.message.toStdString();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return server.LinkClosed() && server.Played(); }));
    EXPECT_TRUE(server.Mismatches.isEmpty()) << server.Report().toStdString();
}

// The answer to LIST n proves a message only where it names that very message at its listed
// size: any other answer in that place, a refusal too, puts the session out of step, and nothing
// more is handed out or sent.
TEST_F(POP3SessionTest, OnlyAnAnswerNamingTheMessageAtItsListedSizeProvesIt)
{
    const QByteArray script = "S: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\nS: -ERR\n"
                              "C: LIST\nS: +OK\nS: 1 19\nS: 2 30\nS: .\nC: RETR 2\nS: +OK\n"
                              + ScriptedServer::POP3Data("Subject: 2\r\n\r\ntwo\r\n") + "C: LIST 2\n";
    const QByteArray restOfRun = "C: RETR 1\nS: +OK\n" + ScriptedServer::POP3Data("Subject: 1\r\n\r\none\r\n")
                                 + "C: QUIT\nS: +OK\nX:\n";
    const struct {
        QByteArray answer;
        bool proves;
    } cases[] = {
        {"+OK 2 30", true},
        {"+ok  2 30 octets", true},
        {"+OK 2 30\t", true},
        {"+OK 2 29", false},
        {"+OK 1 30", false},
        {"+OK 30", false},
        {"+OK 2 30x", false},
        {"+OK", false},
        {"+OK2 30", false},
        {"-ERR no such message", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.constData());
        ScriptedServer server(script + "S: " + c.answer + "\n" + (c.proves ? restOfRun : QByteArray()));
        ExtdPOP3SecureSocket session(5);
        Configure(session, server.Port());
        QList<qint32> handedOut;
        const ServerOutcome outcome = Attempt([&] {
            session.ConnectServer();
            qint32 number = 0;
            while (!session.GetNextMessage(number).isEmpty())
                handedOut.append(number);
            session.DisconnectServer();
        });
        EXPECT_EQ(handedOut, c.proves ? QList<qint32>({2, 1}) : QList<qint32>());
        EXPECT_EQ(outcome.kind, c.proves ? "none" : "controller") << outcome.message.toStdString();
        if (!c.proves) {
            EXPECT_TRUE(outcome.message.contains(QStringLiteral("POP server out of step;The POP server '127.0.0.1' sent \"")
                                                 + QString::fromLatin1(c.answer).simplified() + QStringLiteral("\" where")))
                << outcome.message.toStdString();
            EXPECT_EQ(Attempt([&] { session.DisconnectServer(); }).kind, "none");
        }
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.LinkClosed() && server.Played(); }));
        EXPECT_EQ(server.ClientLines.mid(4), c.proves ? QStringList({"RETR 2", "LIST 2", "RETR 1", "QUIT"})
                                                      : QStringList({"RETR 2", "LIST 2"}));
        EXPECT_TRUE(server.Mismatches.isEmpty()) << server.Report().toStdString();
    }
}

// A server that does not dot-stuff: a body line "." ends the reply to a RETR early, and the rest
// of the message comes where the next reply is due, in the same read, after a pause or only once
// the next command came. From that line on the session is out of step: it hands out no message
// that came with it, nor the one cut short, sends nothing more (no DELE, no QUIT: the server then
// deletes nothing), closes the link and raises the error once. The deletion accepted before it is
// reported unconfirmed. Fetches one at a time and pipelined, deletions sent or held; a rest that
// begins "+OK", which reads as a status line, cut from the first, a middle and the last message.
TEST_F(POP3SessionTest, AServerOutOfStepGetsNoFurtherCommand)
{
    const QByteArray login = "S: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\n";
    const QByteArray oneAtATime = login + "S: -ERR\n";
    const QByteArray pipelined = login + "S: +OK\nS: PIPELINING\nS: .\n";
    // As a server that dot-stuffs would list them: message 2 (or 1) with its line ".".
    const QByteArray list = "C: LIST\nS: +OK\nS: 1 19\nS: 2 42\nS: 3 21\nS: .\n";
    const QByteArray firstCut = "C: LIST\nS: +OK\nS: 1 19\nS: 2 19\nS: 3 42\nS: .\n";
    const QByteArray lastCut = "C: LIST\nS: +OK\nS: 1 42\nS: 2 19\nS: 3 21\nS: .\n";
    const QByteArray three = "S: +OK\n" + ScriptedServer::POP3Data("Subject: 3\r\n\r\nthree\r\n");
    const QByteArray two = "S: +OK\n" + ScriptedServer::POP3Data("Subject: 2\r\n\r\ntwo\r\n");
    // The replies to RETR 2 and RETR 1 as such a server sends them: cut at the line ".", and the rest.
    const auto cut = [](int n) { return "+OK\r\nSubject: " + QByteArray::number(n) + "\r\n\r\nfirst line\r\n.\r\n"; };
    // Quoted in the error as a line of the server's words: without the change of writing direction,
    // and with a ";" that cuts no field of the message.
    const auto rest = [](int n) { return QByteArray("rest of \xe2\x80\xae") + (n == 2 ? "two" : "one") + "; end\r\n.\r\n"; };
    // A rest that itself begins as a status line would.
    const auto okRest = [](int n) { return "+OK continued\r\nrest of " + QByteArray::number(n) + "\r\n.\r\n"; };
    const QByteArray one = "+OK\r\nSubject: 1\r\n\r\none\r\n.\r\n";
    const QByteArray twoInOne = "+OK\r\nSubject: 2\r\n\r\ntwo\r\n.\r\n";
    struct Step {
        char kind;
        QByteArray text;
    };
    struct Case {
        const char *what;
        QByteArray script;
        QList<Step> then;
        bool holds; // deletions held, as a run whose messages are known again by their records
        QList<qint32> handedOut;
        QString raisedAt;
        QStringList sent; // the client's lines after LIST
        QList<qint32> unconfirmed;
        const char *stray;
        // Whether the rest came before the client asked LIST n depends on the machine's pace: a
        // LIST n is left out of the lines compared.
        bool paced = false;
    };
    const Case cases[] = {
        {"one at a time, in one read", oneAtATime + list + "C: RETR 3\n" + three + "C: DELE 3\nS: +OK\nC: RETR 2\n",
         {{'P', cut(2) + rest(2)}}, false, {3}, "fetch", {"RETR 3", "DELE 3", "RETR 2"}, {3}, "rest of two\uFF1B end"},
        // The server answers RETR 2 and RETR 1 once DELE 3 has come after them.
        {"pipelined, in one read", pipelined + list + "C: RETR 3\nC: RETR 2\nC: RETR 1\n" + three + "C: DELE 3\n",
         {{'P', cut(2) + rest(2) + one + "+OK\r\n"}}, false, {3}, "delete 3", {"RETR 3", "RETR 2", "RETR 1", "DELE 3"},
         {}, "rest of two\uFF1B end"},
        {"one at a time, the rest once the next command came", oneAtATime + list + "C: RETR 3\n" + three
             + "C: DELE 3\nS: +OK\nC: RETR 2\n",
         {{'P', cut(2)}, {'C', "LIST 2"}, {'P', rest(2)}}, false, {3}, "fetch", {"RETR 3", "DELE 3", "RETR 2", "LIST 2"}, {3},
         "rest of two\uFF1B end"},
        {"one at a time, the rest after a pause", oneAtATime + list + "C: RETR 3\n" + three + "C: DELE 3\nS: +OK\nC: RETR 2\n",
         {{'P', cut(2)}, {'W', "50"}, {'P', rest(2)}}, false, {3}, "fetch", {"RETR 3", "DELE 3", "RETR 2"}, {3},
         "rest of two\uFF1B end", true},
        {"pipelined, the rest after a pause", pipelined + list + "C: RETR 3\nC: RETR 2\nC: RETR 1\n" + three,
         {{'P', cut(2)}, {'W', "50"}, {'P', rest(2) + one}}, true, {3}, "fetch", {"RETR 3", "RETR 2", "RETR 1"}, {},
         "rest of two\uFF1B end", true},
        {"pipelined, the last message, the rest once the next command came", pipelined + lastCut
             + "C: RETR 3\nC: RETR 2\nC: RETR 1\n" + three + two,
         {{'P', cut(1)}, {'C', "LIST 1"}, {'P', rest(1)}}, true, {3, 2}, "fetch", {"RETR 3", "RETR 2", "RETR 1", "LIST 1"},
         {}, "rest of one\uFF1B end"},

        {"one at a time, the first message, a rest \"+OK\" in the same read", oneAtATime + firstCut + "C: RETR 3\n",
         {{'P', cut(3) + okRest(3)}}, false, {}, "fetch", {"RETR 3"}, {}, "+OK continued", true},
        {"one at a time, a rest \"+OK\" after a pause", oneAtATime + list + "C: RETR 3\n" + three
             + "C: DELE 3\nS: +OK\nC: RETR 2\n",
         {{'P', cut(2)}, {'W', "50"}, {'P', okRest(2)}}, false, {3}, "fetch", {"RETR 3", "DELE 3", "RETR 2"}, {3},
         "+OK continued", true},
        // The rest's first line alone, the others later.
        {"one at a time, the last message, a rest \"+OK\" once the next command came", oneAtATime + lastCut
             + "C: RETR 3\n" + three + "C: DELE 3\nS: +OK\nC: RETR 2\n" + two + "C: DELE 2\nS: +OK\nC: RETR 1\n",
         {{'P', cut(1)}, {'C', "LIST 1"}, {'P', "+OK continued\r\n"}, {'W', "50"}, {'P', "rest of 1\r\n.\r\n"}}, false,
         {3, 2}, "fetch",
         {"RETR 3", "DELE 3", "RETR 2", "DELE 2", "RETR 1", "LIST 1"}, {3, 2}, "+OK continued"},
        // The rest is read as the reply to RETR 2, the reply to RETR 2 as RETR 1's, and RETR 1's
        // where LIST 3 is answered.
        {"pipelined, the first message, a rest \"+OK\" in the same read", pipelined + firstCut
             + "C: RETR 3\nC: RETR 2\nC: RETR 1\n",
         {{'P', cut(3) + okRest(3)}, {'C', "LIST 3"}, {'P', twoInOne + one}}, true, {}, "fetch",
         {"RETR 3", "RETR 2", "RETR 1", "LIST 3"}, {}, "+OK"},
        {"pipelined, a rest \"+OK\" in the same read", pipelined + list + "C: RETR 3\nC: RETR 2\nC: RETR 1\n" + three,
         {{'P', cut(2) + okRest(2)}, {'C', "LIST 2"}, {'P', one}}, true, {3}, "fetch",
         {"RETR 3", "RETR 2", "RETR 1", "LIST 2"}, {}, "+OK"},
        {"pipelined, a rest \"+OK\" after a pause", pipelined + list + "C: RETR 3\nC: RETR 2\nC: RETR 1\n" + three,
         {{'P', cut(2)}, {'W', "50"}, {'P', okRest(2) + one}}, true, {3}, "fetch", {"RETR 3", "RETR 2", "RETR 1"}, {},
         "+OK", true},
        {"pipelined, the last message, a rest \"+OK\" once the next command came", pipelined + lastCut
             + "C: RETR 3\nC: RETR 2\nC: RETR 1\n" + three + two,
         {{'P', cut(1)}, {'C', "LIST 1"}, {'P', "+OK continued\r\n"}, {'W', "50"}, {'P', "rest of 1\r\n.\r\n"}}, true,
         {3, 2}, "fetch", {"RETR 3", "RETR 2", "RETR 1", "LIST 1"},
         {}, "+OK continued"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.script);
        for (const Step &step : c.then)
            server.Append(step.kind, step.text);
        ExtdPOP3SecureSocket session(5);
        Configure(session, server.Port());
        QList<qint32> handedOut;
        QString at;
        const ServerOutcome outcome = Attempt([&] {
            session.ConnectServer();
            qint32 number = 0;
            for (;;) {
                at = QStringLiteral("fetch");
                const QByteArray message = session.GetNextMessage(number);
                if (message.isEmpty())
                    break;
                EXPECT_TRUE(message.startsWith("Subject: " + QByteArray::number(number) + "\r\n")) << message.constData();
                handedOut.append(number);
                at = QStringLiteral("delete %1").arg(number);
                if (!c.holds)
                    session.RemoveMessage(number);
                else
                    EXPECT_TRUE(session.HoldAction(QString(), number));
            }
            at.clear();
        });
        EXPECT_EQ(handedOut, c.handedOut);
        EXPECT_EQ(at.toStdString(), c.raisedAt.toStdString());
        EXPECT_EQ(outcome.kind, "controller");
        EXPECT_EQ(outcome.message.toStdString(),
                  ("2;POP server out of step;The POP server '127.0.0.1' sent \"" + QString::fromUtf8(c.stray)
                   + "\" where an answer to a command was due: its answers are out of step with the commands "
                   + kPOP3Product + " sent. " + kPOP3Product + " stopped reading email from it and closed the connection "
                   "without ending the session, so the server deleted none of the email read in this connection; that "
                   "email stays on the server for the next run. Should this happen again, ask the server's "
                   "administrator to look into it.").toStdString());
        EXPECT_EQ(session.GetStatus(), 0);

        // Raised once: what the run does after it raises nothing and sends nothing.
        EXPECT_EQ(Attempt([&] {
                      qint32 number = 0;
                      EXPECT_EQ(session.GetNextMessage(number), QByteArray());
                      session.RemoveMessage(1);
                      EXPECT_TRUE(session.CarryOutHeld().isEmpty());
                      session.DisconnectServer();
                  }).kind,
                  "none");
        QList<qint32> unconfirmed;
        for (const IExtdServer::ActionOutcome &removal : session.TakeRemovalOutcomes()) {
            EXPECT_TRUE(removal.refused && removal.refused->GetErrorMessage().contains("the session was closed without QUIT"));
            unconfirmed.append(removal.messageNo);
        }
        EXPECT_EQ(unconfirmed, c.unconfirmed);
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.LinkClosed() && server.Played(); }));
        QStringList sent = server.ClientLines.mid(4);
        if (c.paced)
            sent.removeIf([](const QString &line) { return line.startsWith(QLatin1String("LIST ")); });
        EXPECT_EQ(sent, c.sent);
    }
}
