#include "BuildInfo.h"
#include "ScriptedServer.h"
#include "ServerOutcome.h"
#include "UnknownHosts.h"
#include "ServerTestGlobals.h"
#include "common/Globals.h"
#include "errors/EmailControllerException.h"
#include "errors/EmailServerDisconnectionException.h"
#include "errors/Errors.h"
#include "platform/CancelException.h"
#include "platform/Thread.h"
#include "services/Preferences.h"
#include "sources/server/IMAPSecureSocket.h"
#include "sources/server/ReplyLimits.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <functional>
#include <QTcpServer>
#include <gtest/gtest.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <memory>

namespace {

// Opens the protected parts the tests look at.
class TestClient : public IMAPSecureSocket {
public:
    using IMAPSecureSocket::IMAPSecureSocket;
    using IMAPSecureSocket::UTFormatTag;
};

class IMAPSecureSocketTest : public ::testing::Test {
protected:
    void SetUp() override { gPreferences->SetPreference(QStringLiteral("DisplayWarnings"), QStringLiteral("true")); }

    // A client set up for the scripted server, logged in when the transcript allows it.
    std::unique_ptr<TestClient> Client(const ScriptedServer &server, qint32 timeout = 5,
                                       const QString &password = QStringLiteral("secret"))
    {
        gPreferences->SetPreference(QStringLiteral("IMAPPort"), QString::number(server.Port()));
        gTagPrefixSequence = 0; // every scripted dialogue uses the tag letter A
        auto client = std::make_unique<TestClient>(timeout);
        client->SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"), password);
        return client;
    }

    static QByteArray Login(const QByteArray &rest)
    {
        return "S: * OK ready\nC: A0001 LOGIN \"anna\" \"secret\"\nS: A0001 OK Logged in\n" + rest;
    }

    // Logs in and fetches message 1 from a server that answers the fetch with these pieces, each
    // a delivery of its own. A dialogue the server did not finish shows in the outcome's message.
    ServerOutcome FetchFirst(const QList<QByteArray> &pieces, QByteArray &message)
    {
        ScriptedServer server(Login("C: A0002 FETCH 1 BODY.PEEK[]\n"));
        for (const QByteArray &piece : pieces) {
            if (piece.isEmpty())
                continue;
            if (&piece != &pieces.first())
                server.Append('W', "30");
            server.Append('P', piece);
        }
        auto client = Client(server);
        ServerOutcome outcome = Attempt([&] {
            client->ConnectServer();
            message = client->CommandFetchMessage(1);
        });
        if (!server.Finished())
            outcome.message += QStringLiteral(" | server: ") + server.Report();
        return outcome;
    }

    ServerTestGlobals pGlobals;
};

}

TEST_F(IMAPSecureSocketTest, WholeSession)
{
    gTagPrefixSequence = 0;
    ScriptedServer server(ScriptedServer::Fixture(QStringLiteral("imap/session.txt")));
    auto client = Client(server, 5, QStringLiteral("se\"cr\\et"));

    ASSERT_EQ(Attempt([&] { client->ConnectServer(); }).kind, "none") << server.Report().toStdString();
    EXPECT_EQ(client->GetStatus(), 2);
    EXPECT_EQ(client->GetAction(), 1);
    EXPECT_EQ(client->CommandListMailboxes(), QStringLiteral("INBOX,Sent Items,Archive"));
    EXPECT_EQ(client->CommandSelectMailbox(QStringLiteral("INBOX")), 3);
    EXPECT_EQ(client->CommandFetchMessageSize(3), 2345);
    // A body line that looks like the completion stays data; the last line keeps its text.
    EXPECT_EQ(client->CommandFetchMessage(3),
              QByteArray("From: a@example.com\r\nSubject: Hi\r\n\r\nLine one\r\nA0005 OK not the end\r\n)\r\nno line end"));
    EXPECT_EQ(client->CommandFetchMessageHeaders(3), QByteArray("From: a@example.com\r\nSubject: Hi\r\n\r\n"));
    EXPECT_EQ(client->CommandFetchMessageBody(3), QByteArray("Line one\r\nA0007 OK not the end\r\n)\r\nno line end"));
    client->CommandDeleteMessage(3);
    client->CommandMoveMessage(QStringLiteral("Sent Items"), 2);
    client->CommandExpungeMessages();
    client->CommandCloseMailbox();
    client->CommandLogout();
    client->DisconnectServer();
    EXPECT_EQ(client->GetStatus(), 0);
    EXPECT_EQ(client->GetAction(), 0);
    EXPECT_TRUE(server.Finished()) << server.Report().toStdString();
}

// The same reply cut into deliveries at chosen bytes: inside the tag of the completion, inside
// the literal's count, between CR and LF, inside the literal.
TEST_F(IMAPSecureSocketTest, ReplySplitAnywhere)
{
    const QByteArray reply = "* 1 FETCH (BODY[] {9}\r\nab\r\ncd\r\ne)\r\nA0002 OK done\r\n";
    const QList<qsizetype> splits{1, 18, 19, 21, 22, 26, 33, 36, 37, 40, 44, qsizetype(reply.size() - 1)};
    for (const qsizetype split : splits) {
        QByteArray message;
        const ServerOutcome outcome = FetchFirst({reply.left(split), reply.mid(split)}, message);
        EXPECT_EQ(outcome.kind, "none") << "split " << split << ": " << outcome.message.toStdString();
        EXPECT_EQ(message, QByteArray("ab\r\ncd\r\ne")) << "split " << split;
    }
}

// A message larger than one read of the socket: cut where the literal's count is not yet known
// to the reader, or well inside the literal, or all of it in one delivery.
TEST_F(IMAPSecureSocketTest, MessageLargerThanAReadComesWhole)
{
    QByteArray body;
    for (int i = 0; body.size() < 300 * 1024; ++i)
        body += "line " + QByteArray::number(i) + " " + QByteArray(70, 'x') + "\r\n";
    const QByteArray reply =
        "* 1 FETCH (BODY[] {" + QByteArray::number(body.size()) + "}\r\n" + body + ")\r\nA0002 OK done\r\n";
    const QByteArray &expected = body;
    for (const qsizetype split : {qsizetype(10), qsizetype(40 * 1024), qsizetype(200 * 1024), reply.size()}) {
        QByteArray message;
        const ServerOutcome outcome = FetchFirst({reply.left(split), reply.mid(split)}, message);
        EXPECT_EQ(outcome.kind, "none") << "split " << split << ": " << outcome.message.toStdString();
        EXPECT_EQ(message.size(), expected.size()) << "split " << split;
        EXPECT_TRUE(message == expected) << "split " << split;
    }
}

// A message longer than what one read may reserve ahead comes in steps, and whole.
TEST_F(IMAPSecureSocketTest, MessageLongerThanAReadStepComesWhole)
{
    const QByteArray line = QByteArray(78, 'z') + "\r\n";
    QByteArray body;
    body.reserve(2 * ReplyLimits::kReadAhead + line.size());
    while (body.size() <= 2 * ReplyLimits::kReadAhead)
        body += line;
    QByteArray message;
    const ServerOutcome outcome =
        FetchFirst({"* 1 FETCH (BODY[] {" + QByteArray::number(body.size()) + "}\r\n" + body + ")\r\nA0002 OK done\r\n"},
                   message);
    EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
    EXPECT_EQ(message.size(), body.size());
    EXPECT_TRUE(message == body);
}

// The message may come as a literal, a quoted string or NIL; its bytes stay as sent either way.
TEST_F(IMAPSecureSocketTest, FetchedTextInEveryStringForm)
{
    struct Row {
        QByteArray reply;
        QByteArray message;
    };
    const QList<Row> rows{
        {"* 1 FETCH (BODY[] {8}\r\nx\ny\r\n\r\nz)\r\n", "x\ny\r\n\r\nz"},
        {"* 1 FETCH (BODY[] \"say \\\"hi\\\" \\\\o/\")\r\n", "say \"hi\" \\o/"},
        {"* 1 FETCH (BODY[] NIL)\r\n", ""},
        // Another message's data is not taken for the one asked for.
        {"* 2 FETCH (BODY[] {3}\r\nabc)\r\n", ""},
    };
    for (const Row &row : rows) {
        QByteArray message = "unchanged";
        const ServerOutcome outcome = FetchFirst({row.reply + "A0002 OK done\r\n"}, message);
        EXPECT_EQ(outcome.kind, "none") << row.reply.constData() << outcome.message.toStdString();
        EXPECT_EQ(message, row.message) << row.reply.constData();
    }
}

TEST_F(IMAPSecureSocketTest, RefusalsRaiseWithTheServersReason)
{
    struct Row {
        QByteArray completion;
        QString message;
    };
    const QList<Row> rows{
        {"A0002 NO [ALERT] Mailbox is full",
         QStringLiteral("2;IMAP server operation failed;The current IMAP server (127.0.0.1) operation has failed because "
                        "of failed operation : [ALERT] Mailbox is full.")},
        {"a0002 bad Unknown command",
         QStringLiteral("2;IMAP server operation failed;The current IMAP server (127.0.0.1) operation has failed because "
                        "of incorrect command : Unknown command.")},
        // A ";" of the server's does not end its words.
        {"A0002 NO [OVERQUOTA] Quota exceeded; delete some mail",
         QStringLiteral("2;IMAP server operation failed;The current IMAP server (127.0.0.1) operation has failed because "
                        "of failed operation : [OVERQUOTA] Quota exceeded\uFF1B delete some mail.")},
        {"A0002 MAYBE later", QStringLiteral("2;IMAP server operation failed;Unknown response received from IMAP server.")},
    };
    for (const Row &row : rows) {
        ScriptedServer server(Login("C: A0002 SELECT \"Nope\"\nS: " + row.completion +
                                        "\nC: A0003 SELECT \"INBOX\"\nS: * 2 EXISTS\nS: A0003 ok done\n"));
        auto client = Client(server);
        client->ConnectServer();
        const ServerOutcome outcome = Attempt([&] { client->CommandSelectMailbox(QStringLiteral("Nope")); });
        EXPECT_EQ(outcome.kind, "controller");
        EXPECT_EQ(outcome.message, row.message);
        EXPECT_EQ(client->GetStatus(), 2);
        // The client stays usable.
        EXPECT_EQ(client->CommandSelectMailbox(QStringLiteral("INBOX")), 2);
        EXPECT_TRUE(server.Finished()) << server.Report().toStdString();
    }
}

// A greeting the client cannot log in after ends the connect with the reason; nothing is sent, so
// no password goes to a server that said it will not take one in the clear.
TEST_F(IMAPSecureSocketTest, Greetings)
{
    struct Row {
        QByteArray greeting;
        QString reason; // empty: accepted
    };
    const QString invalid = QStringLiteral("an invalid response has been received from the connection attempt");
    const Row rows[] = {
        {"* ok hello", QString()},
        {"* PREAUTH already in", invalid},
        {"A0001 OK odd", invalid},
        {"* BYE [UNAVAILABLE] Server shutting down.", QStringLiteral("the server refused the connection ([UNAVAILABLE] Server shutting down)")},
        {"* BYE Too many connections; try again later", QStringLiteral("the server refused the connection (Too many connections\uFF1B try again later)")},
        {"* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready",
         QStringLiteral("the server requires SSL: it does not accept a password sent without it. Switch SSL on for this account")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.greeting.constData());
        const bool accepted = row.reason.isEmpty();
        ScriptedServer server(accepted ? "S: " + row.greeting + "\nC: A0001 LOGIN \"anna\" \"secret\"\nS: A0001 OK in\n"
                                       : "S: " + row.greeting + "\n");
        auto client = Client(server);
        const ServerOutcome outcome = Attempt([&] { client->ConnectServer(); });
        if (accepted) {
            EXPECT_EQ(outcome.kind, "none");
            EXPECT_EQ(client->GetStatus(), 2);
        } else {
            EXPECT_EQ(outcome.kind, "controller");
            EXPECT_EQ(outcome.message.section(QLatin1Char(';'), 2).toStdString(),
                      (QLatin1String(BuildInfo::kProductName) + " has failed to connect to the IMAP server '127.0.0.1' because " + row.reason + ".").toStdString());
            EXPECT_EQ(client->GetStatus(), 1);
            EXPECT_TRUE(server.Received.isEmpty()) << server.Received.constData();
            // A client that never logged in closes nothing and only has its codes reset.
            client->DisconnectServer();
            EXPECT_EQ(client->GetStatus(), 0);
            EXPECT_EQ(client->GetAction(), 0);
        }
    }
}

// [ALERT] texts are kept for the user wherever they come: the greeting, before and inside the
// login reply, and in any later reply, tagged or not; other response codes are not.
TEST_F(IMAPSecureSocketTest, AlertsAreKeptForTheUser)
{
    ScriptedServer server("S: * OK [ALERT] Maintenance tonight at 22:00\nC: A0001 LOGIN \"anna\" \"secret\"\n"
                          "S: * OK [ALERT] Your password expires in 3 days\nS: A0001 OK [ALERT] Mailbox 95% full\n"
                          "C: A0002 SELECT \"INBOX\"\nS: * 0 EXISTS\nS: * OK [UIDVALIDITY 1] ok\nS: * NO [alert] Quota nearly used\n"
                          "S: A0002 OK [READ-WRITE] done\n");
    auto client = Client(server);
    const ServerOutcome outcome = Attempt([&] {
        client->ConnectServer();
        EXPECT_EQ(client->TakeAlerts(), (QStringList{"Maintenance tonight at 22:00", "Your password expires in 3 days", "Mailbox 95% full"}));
        client->CommandSelectMailbox(QStringLiteral("INBOX"));
    });
    EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
    EXPECT_EQ(client->TakeAlerts(), QStringList{"Quota nearly used"});
    EXPECT_TRUE(client->TakeAlerts().isEmpty());
    EXPECT_TRUE(server.Finished()) << server.Report().toStdString();
}

TEST_F(IMAPSecureSocketTest, RefusedLoginNeverShowsThePassword)
{
    ScriptedServer server("S: * OK ready\nC: A0001 LOGIN \"anna\" \"hunter2\"\nS: A0001 NO [AUTHENTICATIONFAILED] Authentication failed.\n");
    auto client = Client(server, 5, QStringLiteral("hunter2"));
    const ServerOutcome outcome = Attempt([&] { client->ConnectServer(); });
    EXPECT_EQ(outcome.kind, "controller");
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("Authentication failed"))) << outcome.message.toStdString();
    EXPECT_FALSE(outcome.message.contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(outcome.message.contains(QStringLiteral(".."))) << "the server's stop and the message's own";
    EXPECT_EQ(client->GetStatus(), 1);
}

TEST_F(IMAPSecureSocketTest, ARefusedConnectionNamesThePort)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    gPreferences->SetPreference(QStringLiteral("IMAPPort"), QString::number(port));
    TestClient client(5);
    client.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"), QStringLiteral("secret"));
    const ServerOutcome outcome = Attempt([&] { client.ConnectServer(); });
    EXPECT_TRUE(outcome.message.startsWith(QStringLiteral("2;IMAP server connection failed;"))) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("on port %1").arg(port))) << outcome.message.toStdString();
}

// Text a quoted string cannot carry goes as a literal after the server's go-ahead; a line
// break or NUL is never sent.
TEST_F(IMAPSecureSocketTest, StringsAreQuotedOrLiteral)
{
    ScriptedServer server("S: * OK ready\nC: A0001 LOGIN \"anna\" {5}\nS: + go ahead\nC: p\xc3\xa4ss\n"
                              "S: A0001 OK in\nC: A0002 SELECT {5}\nS: + go\nC: K\xc3\xb6ln\nS: * 1 EXISTS\nS: A0002 OK sel\n");
    auto client = Client(server, 5, QStringLiteral("p\u00e4ss"));
    ASSERT_EQ(Attempt([&] { client->ConnectServer(); }).kind, "none") << server.Report().toStdString();
    EXPECT_EQ(client->CommandSelectMailbox(QStringLiteral("K\u00f6ln")), 1);
    EXPECT_TRUE(server.Finished()) << server.Report().toStdString();

    for (const QString &bad : {QStringLiteral("a\rb"), QStringLiteral("a\nb"), QString(QStringLiteral("a") + QChar(0))}) {
        ScriptedServer silent("S: * OK ready\n");
        auto refused = Client(silent, 5, bad);
        const ServerOutcome outcome = Attempt([&] { refused->ConnectServer(); });
        EXPECT_EQ(outcome.kind, "controller");
        EXPECT_TRUE(outcome.message.contains(QStringLiteral("line break or NUL"))) << outcome.message.toStdString();
        EXPECT_EQ(silent.Connections, 0);
    }
    // A mailbox name is refused the same way, before anything is written.
    ScriptedServer named(Login(""));
    auto other = Client(named);
    other->ConnectServer();
    EXPECT_EQ(Attempt([&] { other->CommandMoveMessage(QStringLiteral("x\r\nA9 LOGOUT"), 1); }).kind, "controller");
    EXPECT_TRUE(named.Finished()) << named.Report().toStdString();
    EXPECT_FALSE(named.Received.contains("COPY"));
}

TEST_F(IMAPSecureSocketTest, LinkLostMidFetchIsAnError)
{
    ScriptedServer server(Login("C: A0002 FETCH 2 BODY.PEEK[]\nS: * 2 FETCH (BODY[] {100}\nS: partial line\nX:\n"));
    auto client = Client(server);
    client->ConnectServer();
    const ServerOutcome outcome = Attempt([&] { client->CommandFetchMessage(2); });
    // A closed link that waited for the time-out would end as the server's time-out.
    EXPECT_EQ(outcome.kind, "disconnection");
    EXPECT_EQ(outcome.message.section(';', 0, 1), QStringLiteral("1;Connection lost to IMAP email server"));
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("(127.0.0.1)")));
    EXPECT_EQ(client->GetStatus(), 0);
    EXPECT_EQ(client->GetAction(), 0);
}

// A hostile server: a literal announced far beyond any message (reserving it would end the
// program), or a line that never ends. The client takes it as a broken link, at once, holding
// no more than a bounded part of what came.
TEST_F(IMAPSecureSocketTest, HostileReplyEndsAsALostLink)
{
    struct Row {
        const char *what;
        QByteArray announced;
        QByteArray flood;
    };
    const Row rows[] = {
        {"literal of 100 GB", "* 1 FETCH (BODY[] {100000000000}\r\n", "x"},
        {"literal a byte past a message", "* 1 FETCH (BODY[] {536870913}\r\n", "x"},
        {"line without end", "* 1 FETCH (BODY[] ", "x"},
        {"line without end after a literal", "* 1 FETCH (BODY[] {3}\r\nabc ", "y"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedServer server(Login("C: A0002 FETCH 1 BODY.PEEK[]\n"));
        server.Append('P', row.announced);
        server.AppendFlood(row.flood, kFloodTotal);
        auto client = Client(server);
        ServerOutcome outcome;
        ExpectFloodCutShort([&] { return server.Flooded(); }, [&] {
            outcome = Attempt([&] {
                client->ConnectServer();
                client->CommandFetchMessage(1);
            });
        });
        EXPECT_EQ(outcome.kind, "disconnection") << outcome.message.toStdString();
        EXPECT_EQ(outcome.message.section(';', 0, 1), QStringLiteral("1;Connection lost to IMAP email server"));
        EXPECT_EQ(client->GetStatus(), 0);
    }
}

TEST_F(IMAPSecureSocketTest, LinkClosedDuringLoginFailsAtOnce)
{
    ScriptedServer server("S: * OK ready\nC: A0001 LOGIN \"anna\" \"secret\"\nX:\n");
    auto client = Client(server);
    const ServerOutcome outcome = Attempt([&] { client->ConnectServer(); });
    // Not the time-out's message: the close itself ended the wait.
    EXPECT_EQ(outcome.kind, "controller");
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("the connection to the server has been lost")))
        << outcome.message.toStdString();
    EXPECT_EQ(client->GetStatus(), 0);
}

// The deadline counts from the last data received: a slow reply that keeps coming completes,
// a silent one fails, at its one second and not at the end of a long silence.
TEST_F(IMAPSecureSocketTest, DeadlineCountsFromLastData)
{
    // Four pieces 300 ms apart: more than the one-second time-out in all, each gap under a third
    // of it, and far inside the bound on the whole reply (four time-outs) however slow the machine.
    QByteArray steady = "C: A0002 LIST \"\" \"*\"\n";
    QStringList names;
    for (char name = 'A'; name < 'A' + 3; ++name) {
        steady += QByteArray("W: 300\nS: * LIST () \"/\" ") + name + '\n';
        names << QString(QLatin1Char(name));
    }
    ScriptedServer slow(Login(steady + "W: 300\nS: A0002 OK done\n"));
    auto client = Client(slow, 1);
    client->ConnectServer();
    EXPECT_EQ(client->CommandListMailboxes(), names.join(QLatin1Char(',')));

    ScriptedServer stalled(Login("C: A0002 LIST \"\" \"*\"\nS: * LIST () \"/\" A\nW: 30000\nS: A0002 OK done\n"));
    auto waiting = Client(stalled, 1);
    waiting->ConnectServer();
    QElapsedTimer clock;
    clock.start();
    const ServerOutcome outcome = Attempt([&] { waiting->CommandListMailboxes(); });
    EXPECT_EQ(outcome.kind, "controller");
    EXPECT_TRUE(outcome.message.startsWith(QStringLiteral("2;Email IMAP server has timed out;"))) << outcome.message.toStdString();
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(waiting->GetStatus(), 2);
    EXPECT_EQ(waiting->GetAction(), 0);
}

TEST_F(IMAPSecureSocketTest, CancelEndsTheWait)
{
    ScriptedServer stalled(Login("C: A0002 LOGOUT\n"));
    auto client = Client(stalled, 30);
    client->ConnectServer();
    QTimer::singleShot(200, [] { gCancelled = true; });
    EXPECT_EQ(Attempt([&] { client->CommandLogout(); }).kind, "cancel");
    EXPECT_FALSE(gCancelled);
    // Building a client clears a pending cancel.
    gCancelled = true;
    TestClient fresh(5);
    EXPECT_FALSE(gCancelled);
}

TEST_F(IMAPSecureSocketTest, UnreachableServerFailsWithTheConnectionMessage)
{
    quint16 port = 0;
    {
        ScriptedServer gone("");
        port = gone.Port();
    }
    gPreferences->SetPreference(QStringLiteral("IMAPPort"), QString::number(port));
    TestClient client(5);
    client.SetSocketDetails(QStringLiteral("no"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"), QStringLiteral("x"));
    const ServerOutcome outcome = Attempt([&] { client.ConnectServer(); });
    EXPECT_EQ(outcome.kind, "controller");
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("has failed to connect to the IMAP server '127.0.0.1' because")))
        << outcome.message.toStdString();
    EXPECT_EQ(client.GetStatus(), 0);
}

// A server address no lookup can resolve, with the network up.
TEST_F(IMAPSecureSocketTest, AnUnknownServerAddressSaysWhereThePortIsSet)
{
    class Networked : public IMAPSecureSocket {
    public:
        using IMAPSecureSocket::IMAPSecureSocket;

    protected:
        bool NetworkIsConnected() const override { return true; }
    };
    for (const UnknownHost &c : kUnknownHosts) {
        SCOPED_TRACE(c.host);
        Networked client(5);
        client.SetSocketDetails(QStringLiteral("no"), QLatin1String(c.host), QStringLiteral("anna"), QStringLiteral("x"));
        const ServerOutcome outcome = Attempt([&] { client.ConnectServer(); });
        EXPECT_EQ(outcome.kind, "controller");
        EXPECT_TRUE(outcome.message.endsWith(QStringLiteral("has failed to connect to the IMAP server '%1' because %2.")
                                                 .arg(QLatin1String(c.host), QString::fromUtf8(c.reason))))
            << outcome.message.toStdString();
        EXPECT_EQ(client.GetStatus(), 0);
    }
}

TEST_F(IMAPSecureSocketTest, SocketDetailsChooseThePort)
{
    gPreferences->SetPreference(QStringLiteral("IMAPPort"), QStringLiteral("1143"));
    gPreferences->SetPreference(QStringLiteral("IMAPSSLPort"), QStringLiteral("1993"));
    TestClient client(5);
    struct Row {
        QString ssl;
        bool secure;
        qint32 port;
    };
    for (const Row &row : {Row{QStringLiteral("TRUE"), true, 1993}, Row{QStringLiteral("true"), true, 1993},
                           Row{QStringLiteral("yes"), false, 1143}, Row{QString(), false, 1143}}) {
        client.SetSocketDetails(row.ssl, QStringLiteral("mail.example.com"), QStringLiteral("a"), QStringLiteral("b"));
        EXPECT_EQ(client.IsSecure(), row.secure) << row.ssl.toStdString();
        EXPECT_EQ(client.GetPort(), row.port) << row.ssl.toStdString();
    }
}

TEST_F(IMAPSecureSocketTest, TagsTakeTheConnectionsLetter)
{
    gTagPrefixSequence = 24;
    TestClient y(5), z(5), a(5);
    EXPECT_EQ(y.UTFormatTag(), QStringLiteral("Y0001"));
    EXPECT_EQ(z.UTFormatTag(), QStringLiteral("Z0001"));
    EXPECT_EQ(a.UTFormatTag(), QStringLiteral("A0001"));
    EXPECT_EQ(gTagPrefixSequence, 1);
    for (int i = 2; i < 9999; ++i)
        a.UTFormatTag();
    EXPECT_EQ(a.UTFormatTag(), QStringLiteral("A9999"));
    EXPECT_EQ(a.UTFormatTag(), QStringLiteral("A10000"));
}

namespace {

class IMAPFiberRun : public Thread {
public:
    std::function<void()> Body;
    bool Done = false;

protected:
    void Event_Run() override
    {
        Body();
        Done = true;
    }
};

}

// The normal case: the client runs in a cooperative thread and waits there.
TEST_F(IMAPSecureSocketTest, WorksInsideACooperativeThread)
{
    ScriptedServer server(Login("C: A0002 SELECT \"INBOX\"\nW: 50\nS: * 4 EXISTS\nS: A0002 OK done\n"));
    auto client = Client(server);
    IMAPFiberRun run;
    qint32 count = -1;
    QString failure;
    run.Body = [&] {
        const ServerOutcome outcome = Attempt([&] {
            client->ConnectServer();
            count = client->CommandSelectMailbox(QStringLiteral("INBOX"));
        });
        failure = outcome.message;
    };
    run.Run();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return run.Done; })) << failure.toStdString();
    EXPECT_EQ(count, 4) << failure.toStdString();
}

// The thread is resumed from inside the socket's ready-read signal: a session it ends and
// deletes there, at once after the last reply, leaves the socket sound until its signal is over.
TEST_F(IMAPSecureSocketTest, AThreadMayDeleteTheClientRightAfterTheLastReply)
{
#ifdef __GLIBC__
    // Freed memory is overwritten, so that a socket deleted under its own signal shows at once.
    struct Perturbed {
        Perturbed() { mallopt(M_PERTURB, 0x55); }
        ~Perturbed() { mallopt(M_PERTURB, 0); }
    } perturbed;
#endif
    ScriptedServer server(Login("C: A0002 LOGOUT\nS: * BYE bye\nS: A0002 OK done\n"));
    auto client = Client(server);
    QPointer<QSslSocket> socket = client->Socket();
    IMAPFiberRun run;
    QString failure = QStringLiteral("not run");
    run.Body = [&] {
        const ServerOutcome outcome = Attempt([&] {
            client->ConnectServer();
            client->CommandLogout();
        });
        failure = outcome.message;
        client.reset();
    };
    run.Run();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return run.Done; })) << failure.toStdString();
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_FALSE(client);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return socket.isNull(); })) << "the socket goes once its signal is over";
}
