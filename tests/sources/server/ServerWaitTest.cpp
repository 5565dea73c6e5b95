#include "DovecotPeer.h"
#include "LoopbackProxy.h"
#include "ScriptedServer.h"
#include "ServerOutcome.h"
#include "ServerTestGlobals.h"
#include "common/Globals.h"
#include "platform/Thread.h"
#include "platform/ThreadScheduler.h"
#include "services/Preferences.h"
#include "sources/server/ExtdIMAPSecureSocket.h"
#include "sources/server/ExtdPOP3SecureSocket.h"
#include "sources/server/IMAPSecureSocket.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>

namespace {

class SessionRun : public Thread {
public:
    std::function<void()> Body;
    bool Done = false;
    ~SessionRun() override { Kill(); }

protected:
    void Event_Run() override
    {
        Body();
        Done = true;
    }
};

enum class Ending { Reply, TimeOut, Cancel };

struct Row {
    const char *name;
    bool imap;
    Ending ending;
};

// The connection's first wait, for the greeting, in a cooperative thread as in a run: the
// server answers after 400 ms, or stays silent for good, leaving the client's time-out or a
// cancel to end the wait.
QByteArray Transcript(const Row &row)
{
    if (row.ending != Ending::Reply)
        return {};
    if (row.imap)
        return "W: 400\nS: * OK ready\nC: A0001 LOGIN \"anna\" \"secret\"\nS: A0001 OK Logged in\n";
    return "W: 400\nS: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\nS: -ERR\nC: LIST\nS: +OK\nS: .\n";
}

// The IMAP client and the POP3 session, both for anna at a loopback port, with the time-out in
// seconds.
struct ClientPair {
    // Every scripted IMAP dialogue uses the tag letter A, which the client takes when it is made.
    int firstTag = gTagPrefixSequence = 0;
    IMAPSecureSocket imap;
    ExtdPOP3SecureSocket pop3;
    ClientPair(qint32 timeout, quint16 port) : imap(timeout), pop3(timeout)
    {
        gPreferences->SetPreference(QStringLiteral("IMAPPort"), QString::number(port));
        imap.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"),
                              QStringLiteral("secret"));
        pop3.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"),
                              QStringLiteral("secret"));
        pop3.Port = port;
    }
};

}

// While the client waits for a server, the thread is resumed by the reply, its time-out or the
// cancel, and the scheduler takes no turns in between: the event loop sleeps. Where a reply or a
// cancel is awaited the time-out lies far beyond any test run, so the wait ends as that event's
// only if the event woke it.
TEST(ServerWaitTest, AWaitingSessionSleepsUntilItsEvent)
{
    ServerTestGlobals globals;
    constexpr qint32 kFarBeyondAnyRun = 3600;
    const Row rows[] = {
        {"IMAP reply", true, Ending::Reply},   {"IMAP time-out", true, Ending::TimeOut},
        {"IMAP cancel", true, Ending::Cancel}, {"POP3 reply", false, Ending::Reply},
        {"POP3 time-out", false, Ending::TimeOut}, {"POP3 cancel", false, Ending::Cancel},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer server(Transcript(row));
        ClientPair clients(row.ending == Ending::TimeOut ? 1 : kFarBeyondAnyRun, server.Port());
        IMAPSecureSocket &imap = clients.imap;
        ExtdPOP3SecureSocket &pop3 = clients.pop3;

        SessionRun run;
        ServerOutcome outcome;
        qint64 waited = -1;
        run.Body = [&] {
            QElapsedTimer clock;
            clock.start();
            outcome = Attempt([&] {
                if (row.imap)
                    imap.ConnectServer();
                else
                    pop3.ConnectServer();
            });
            waited = clock.elapsed();
        };
        // Cancelled a while after the client is connected, when it waits for the greeting.
        QTimer cancel;
        cancel.setSingleShot(true);
        QObject::connect(&cancel, &QTimer::timeout, [] { gCancelled = true; });
        bool cancelArmed = false;
        const quint64 turnsBefore = ThreadScheduler::Instance()->Turns();
        run.Run();
        const bool ended = TestSupport::WaitFor(
            [&] {
                if (row.ending == Ending::Cancel && !cancelArmed && server.Connections > 0) {
                    cancelArmed = true;
                    cancel.start(400);
                }
                return run.Done;
            },
            60000);
        gCancelled = false;
        ASSERT_TRUE(ended) << "the wait was not ended by its event";
        const quint64 turns = ThreadScheduler::Instance()->Turns() - turnsBefore;

        const char *expected = row.ending == Ending::Reply ? "none" : row.ending == Ending::TimeOut ? "controller" : "cancel";
        EXPECT_EQ(outcome.kind.toStdString(), expected) << outcome.message.toStdString();
        if (row.ending == Ending::TimeOut) {
            EXPECT_TRUE(outcome.message.contains(QStringLiteral("timed out"))) << outcome.message.toStdString();
            // Never cut short.
            EXPECT_GE(waited, 950);
        }
        // A start, a resume per reply of the dialogue, a few more for the end of the time or
        // the cancel; a poll would take one every millisecond of the wait.
        EXPECT_LE(turns, 12u);
    }
}

namespace {

const QByteArray kImapToList = "S: * OK ready\nC: A0001 LOGIN \"anna\" \"secret\"\nS: A0001 OK Logged in\n"
                               "C: A0002 LIST \"\" \"*\"\n";
const QByteArray kPop3ToRetr = "S: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\nS: -ERR\n"
                               "C: LIST\nS: +OK\nS: 1 400\nS: .\nC: RETR 1\n";

// What a misbehaving server sends once the transcript has been played.
enum class Then { Nothing, ByteByByte, LineByLine, Close };

struct Misbehaviour {
    const char *name;
    bool imap;
    QByteArray transcript;
    Then then;
    QByteArray text; // sent byte by byte or line by line, or before the close
    const char *kind; // how the session's operation ends
};

// A session made as the server controller makes it, with a time-out of one second unless told.
std::unique_ptr<IExtdServer> Session(bool imap, quint16 port, qint32 timeoutSeconds = 1)
{
    gTagPrefixSequence = 0; // every scripted IMAP dialogue uses the tag letter A
    if (imap) {
        gPreferences->SetPreference(QStringLiteral("IMAPPort"), QString::number(port));
        auto session = std::make_unique<ExtdIMAPSecureSocket>(timeoutSeconds);
        session->SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"),
                                  QStringLiteral("secret"));
        return session;
    }
    gPreferences->SetPreference(QStringLiteral("POP3Port"), QString::number(port));
    auto session = std::make_unique<ExtdPOP3SecureSocket>(timeoutSeconds);
    session->SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"),
                              QStringLiteral("secret"));
    return session;
}

// Waits, handling no event, until the socket's end of the link has taken the peer's reset.
bool ResetArrived(const QAbstractSocket *socket)
{
    pollfd watched{int(socket->socketDescriptor()), POLLRDHUP, 0};
    return ::poll(&watched, 1, TestSupport::kFarTimeoutMs) == 1 && (watched.revents & (POLLERR | POLLHUP | POLLRDHUP)) != 0;
}

// The first piece, then numbered lines: enough for a server that sends a line every 200 ms to
// go on for over a minute, far past a few time-outs.
QByteArray Lines(const QByteArray &first, const QByteArray &line, int count)
{
    QByteArray text = first;
    for (int i = 0; i < count; ++i)
        text += line + QByteArray::number(i) + "\r\n";
    return text;
}

}

// A server that trickles, falls silent or closes part-way ends the session's wait, after a few
// time-outs while the trickle has long to go, whatever it keeps sending; the session then drops
// the link: its disconnect sends no further command on it (no CLOSE, LOGOUT or QUIT that would
// wait again) and raises nothing, so the run is left with the first failure alone.
TEST(ServerWaitTest, EveryWaitEndsAndAFailedLinkIsDroppedUnused)
{
    ServerTestGlobals globals;
    const QByteArray slowly(400, 'x');
    const Misbehaviour cases[] = {
        {"IMAP silence at the greeting", true, "", Then::Nothing, {}, "controller"},
        {"IMAP greeting a byte at a time", true, "", Then::ByteByByte, "* OK " + slowly, "controller"},
        {"IMAP silence after a command", true, kImapToList, Then::Nothing, {}, "controller"},
        {"IMAP literal a byte at a time", true, kImapToList + "S: * LIST () \"/\" {400}\n", Then::ByteByByte, slowly,
         "controller"},
        {"IMAP untagged lines one at a time", true, kImapToList, Then::LineByLine,
         Lines({}, "* LIST () \"/\" Box", 400), "controller"},
        {"IMAP link closed mid-literal", true, kImapToList + "S: * LIST () \"/\" {400}\n", Then::Close,
         QByteArray(100, 'x'), "disconnection"},
        {"POP3 silence at the greeting", false, "", Then::Nothing, {}, "controller"},
        {"POP3 greeting a byte at a time", false, "", Then::ByteByByte, "+OK " + slowly, "controller"},
        {"POP3 silence after a command", false, kPop3ToRetr, Then::Nothing, {}, "controller"},
        {"POP3 message a line at a time", false, kPop3ToRetr, Then::LineByLine,
         Lines("+OK\r\nSubject: slow\r\n\r\n", "line ", 400), "controller"},
        {"POP3 link closed mid-message", false, kPop3ToRetr, Then::Close, "+OK\r\nSubject: cut\r\n\r\nhalf",
         "disconnection"},
    };
    for (const Misbehaviour &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.transcript);
        // Each piece 200 ms after the one before: well inside the one-second time-out.
        if (c.then == Then::ByteByByte) {
            for (const char byte : c.text) {
                server.Append('W', "200");
                server.Append('P', QByteArray(1, byte));
            }
        } else if (c.then == Then::LineByLine) {
            for (const QByteArray &line : c.text.split('\n')) {
                server.Append('W', "200");
                server.Append('P', line + '\n');
            }
        } else if (c.then == Then::Close) {
            server.Append('P', c.text);
            server.Append('W', "100");
            server.Append('X', {});
        }
        // Only the close may end the wait on a server that closes.
        const std::unique_ptr<IExtdServer> session =
            Session(c.imap, server.Port(), c.then == Then::Close ? TestSupport::kFarTimeoutMs / 1000 : 1);

        ServerOutcome outcome;
        qsizetype linesAtFailure = 0;
        bool scriptPlayed = false;
        SessionRun run;
        run.Body = [&] {
            outcome = Attempt([&] {
                session->ConnectServer(QStringLiteral("INBOX"));
                qint32 number = 0;
                session->GetNextMessage(number);
            });
            linesAtFailure = server.ClientLines.size();
            scriptPlayed = server.Played();
        };
        run.Run();
        // Past the longest trickle: a session that waits for all of it is caught below.
        const bool ended = TestSupport::WaitFor([&] { return run.Done; }, 120000);
        EXPECT_TRUE(ended) << "still waiting";
        if (!ended) {
            run.Kill();
            continue;
        }
        if (c.then == Then::ByteByByte || c.then == Then::LineByLine) {
            EXPECT_FALSE(scriptPlayed) << "waited for the whole trickle";
        }
        EXPECT_EQ(outcome.kind.toStdString(), c.kind) << outcome.message.toStdString();
        if (outcome.kind == "controller") {
            EXPECT_TRUE(outcome.message.contains(QStringLiteral("has timed out"))) << outcome.message.toStdString();
        }

        EXPECT_EQ(Attempt([&] { session->DisconnectServer(); }).kind, "none");
        EXPECT_EQ(session->GetStatus(), 0);
        // Whatever the client sent has arrived once the server has seen the link close.
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.LinkClosed(); })) << "the link was left open";
        EXPECT_EQ(server.ClientLines.size(), linesAtFailure) << server.ClientLines.join(' ').toStdString();
        EXPECT_TRUE(server.Mismatches.isEmpty()) << server.Report().toStdString();
    }
}

// A link the server resets while the client is between commands refuses the client's next
// write. That is a lost link, told as one at once, not a wait for a reply that cannot come.
TEST(ServerWaitTest, ALinkResetBetweenCommandsIsLostAtTheNextCommand)
{
    ServerTestGlobals globals;
    for (const bool imap : {true, false}) {
        SCOPED_TRACE(imap ? "IMAP" : "POP3");
        ScriptedServer server(imap ? QByteArray("S: * OK ready\nC: A0001 LOGIN \"anna\" \"secret\"\nS: A0001 OK Logged in\n")
                                   : QByteArray("S: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\n"
                                                "S: -ERR\nC: LIST\nS: +OK\nS: 1 400\nS: .\n"));
        LoopbackProxy proxy("127.0.0.1", server.Port());
        ASSERT_NE(proxy.Port(), 0);
        ClientPair clients(TestSupport::kFarTimeoutMs / 1000, proxy.Port());
        IMAPSecureSocket &imapSession = clients.imap;
        ExtdPOP3SecureSocket &pop3Session = clients.pop3;
        ASSERT_EQ(Attempt([&] { imap ? imapSession.ConnectServer() : pop3Session.ConnectServer(); }).kind, "none");

        // No event is handled meanwhile: the client learns of the reset only when it writes.
        proxy.Cut(true);
        ASSERT_TRUE(ResetArrived(imap ? imapSession.Socket() : pop3Session.Socket()));
        const ServerOutcome outcome = Attempt([&] {
            if (imap)
                imapSession.CommandListMailboxes();
            else
                pop3Session.RemoveMessage(1);
        });
        // A wait for the reply would have ended in the time-out, as the server's ("controller").
        EXPECT_EQ(outcome.kind.toStdString(), "disconnection") << outcome.message.toStdString();
        EXPECT_EQ(imap ? imapSession.GetStatus() : pop3Session.GetStatus(), 0);
    }
}

// The bound on a whole reply grows with what arrives: a message that keeps coming at an ordinary
// rate completes, though it takes longer than a few time-outs.
TEST(ServerWaitTest, ALargeReplyAtAnOrdinaryRateIsNeverCut)
{
    ServerTestGlobals globals;
    // 120 pieces of 13 KiB, one every 50 ms: six seconds under a one-second time-out, each gap a
    // twentieth of it, at a rate (260 KiB a second) far above any bound's.
    const int pieces = 120;
    const QByteArray piece = QByteArray(13 * 1024 - 2, 'y') + "\r\n";
    const QByteArray header = "Subject: large\r\n\r\n";
    const qsizetype size = header.size() + pieces * piece.size();
    for (const bool imap : {true, false}) {
        SCOPED_TRACE(imap ? "IMAP" : "POP3");
        const QByteArray transcript =
            imap ? "S: * OK ready\nC: A0001 LOGIN \"anna\" \"secret\"\nS: A0001 OK Logged in\n"
                   "C: A0002 UID FETCH 7 (UID BODY.PEEK[])\nS: * 1 FETCH (UID 7 BODY[] {"
                       + QByteArray::number(size) + "}\n"
                 : "S: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\nS: -ERR\nC: LIST\nS: +OK\nS: 1 "
                       + QByteArray::number(size) + "\nS: .\nC: RETR 1\nS: +OK\n";
        ScriptedServer server(transcript);
        server.Append('P', header);
        for (int i = 0; i < pieces; ++i) {
            server.Append('W', "50");
            server.Append('P', piece);
        }
        server.Append('P', imap ? ")\r\nA0002 OK done\r\n" : ".\r\n");

        std::unique_ptr<IMAPSecureSocket> client;
        std::unique_ptr<IExtdServer> session;
        if (imap) {
            gPreferences->SetPreference(QStringLiteral("IMAPPort"), QString::number(server.Port()));
            gTagPrefixSequence = 0;
            client = std::make_unique<IMAPSecureSocket>(1);
            client->SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"),
                                     QStringLiteral("secret"));
        } else {
            session = Session(false, server.Port());
        }
        QByteArray fetched;
        const ServerOutcome outcome = Attempt([&] {
            if (imap) {
                client->ConnectServer();
                const QList<IMAPSecureSocket::FetchAnswer> answers = client->CommandUidFetch({7}, "BODY.PEEK[]", "BODY[]");
                if (answers.size() == 1 && answers.first().uid == 7)
                    fetched = answers.first().data;
            } else {
                session->ConnectServer(QString());
                qint32 number = 0;
                fetched = session->GetNextMessage(number);
            }
        });
        EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
        EXPECT_TRUE(fetched.startsWith("Subject: large")) << fetched.left(40).toStdString();
        // Whole, whatever form its line ends are given.
        EXPECT_GE(fetched.size(), size - pieces - 2);
        EXPECT_TRUE(server.Mismatches.isEmpty()) << server.Report().toStdString();
    }
}

// A server that ends its TLS session cleanly (close_notify) in the middle of a reply has closed
// the link: that is a lost connection, told at once, not a wait for the rest until the time-out.
// Some servers then close the connection too; others keep it open, waiting for the client's
// close_notify (a Python server of the test's own).
TEST(ServerWaitTest, ACleanTlsCloseInTheMiddleOfAReplyIsALostLink)
{
    ServerTestGlobals globals;
    const QString certificate = qEnvironmentVariable("TILLERBY_TEST_CA");
    ASSERT_FALSE(certificate.isEmpty()) << "the test CA is set up by tests/servers/start-dovecot.sh";
    const TrustTestCA trust;
    for (const bool connectionStaysOpen : {false, true}) {
        for (const bool imap : {true, false}) {
            SCOPED_TRACE(std::string(imap ? "IMAP" : "POP3") + (connectionStaysOpen ? ", connection left open" : ", connection closed"));
            const QByteArray transcript = imap ? kImapToList + "S: * LIST () \"/\" {400}\nP: " + QByteArray(100, 'x') + "\n"
                                               : kPop3ToRetr + "S: +OK\nS: Subject: cut\nS:\nP: half\n";
            std::unique_ptr<ScriptedServer> scripted;
            QProcess python;
            QTemporaryFile script;
            quint16 port = 0;
            if (connectionStaysOpen) {
                ASSERT_TRUE(script.open());
                script.write(transcript);
                script.close();
                python.start(QStringLiteral("/usr/bin/python3"),
                             {TestSupport::FixturePath(QStringLiteral("sources/server/tls-close-notify.py")), certificate,
                              QFileInfo(certificate).absolutePath() + QStringLiteral("/key.pem"), script.fileName()});
                ASSERT_TRUE(python.waitForReadyRead(TestSupport::kFarTimeoutMs)) << python.readAllStandardError().toStdString();
                port = quint16(python.readLine().trimmed().toInt());
            } else {
                scripted = std::make_unique<ScriptedServer>(transcript + "W: 100\nX:\n", true);
                port = scripted->Port();
            }
            ASSERT_NE(port, 0);
            gTagPrefixSequence = 0;
            gPreferences->SetPreference(imap ? QStringLiteral("IMAPSSLPort") : QStringLiteral("POPSSLPort"), QString::number(port));
            std::unique_ptr<IExtdServer> session;
            if (imap)
                session = std::make_unique<ExtdIMAPSecureSocket>(TestSupport::kFarTimeoutMs / 1000);
            else
                session = std::make_unique<ExtdPOP3SecureSocket>(TestSupport::kFarTimeoutMs / 1000);
            session->SetSocketDetails(QStringLiteral("true"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"),
                                      QStringLiteral("secret"));
            const ServerOutcome outcome = Attempt([&] {
                session->ConnectServer(QStringLiteral("INBOX"));
                qint32 number = 0;
                session->GetNextMessage(number);
            });
            EXPECT_EQ(outcome.kind.toStdString(), "disconnection") << outcome.message.toStdString();
            if (scripted) {
                EXPECT_TRUE(scripted->Mismatches.isEmpty()) << scripted->Report().toStdString();
            }
            EXPECT_EQ(Attempt([&] { session->DisconnectServer(); }).kind, "none");
            EXPECT_EQ(session->GetStatus(), 0);
            python.kill();
            python.waitForFinished(TestSupport::kFarTimeoutMs);
            EXPECT_TRUE(python.readAllStandardError().isEmpty());
        }
    }
}
