#include "BuildInfo.h"
#include "LoopbackProxy.h"
#include "ScriptedServer.h"
#include "ServerOutcome.h"
#include "common/Globals.h"
#include "errors/Errors.h"
#include "sources/server/ExtdPOP3SecureSocket.h"

#include "DovecotPeer.h"
#include "ServerTestGlobals.h"

#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

// Fetches that go out before the replies to those before them, where the server announces
// PIPELINING: against the test Dovecot (through a relay that keeps the dialogue) and scripted
// peers with and without the capability.
namespace {

using namespace DovecotPeer;

QByteArray PipelinedMessage(int number, qsizetype bodyBytes)
{
    QByteArray body;
    const QByteArray line(76, 'x');
    while (body.size() < bodyBytes)
        body += line + "\r\n";
    return "From: a@example.com\r\nSubject: p" + QByteArray::number(number).rightJustified(3, '0') + "\r\n\r\n" + body;
}

int PipelinedNumber(const QByteArray &message)
{
    const qsizetype at = message.indexOf("Subject: p");
    return at < 0 ? -1 : message.mid(at + 10, 3).toInt();
}

// The relay's transcript cut into the client's command lines and the replies' status lines,
// in the order the relay took them in ("C: RETR 5", "S: +OK").
QStringList Dialogue(const std::vector<LoopbackProxy::Chunk> &chunks)
{
    QStringList lines;
    QByteArray pending[2];
    for (const LoopbackProxy::Chunk &chunk : chunks) {
        const int way = chunk.way == LoopbackProxy::Way::ToServer ? 0 : 1;
        pending[way] += chunk.bytes;
        qsizetype end;
        while ((end = pending[way].indexOf("\r\n")) >= 0) {
            const QByteArray line = pending[way].left(end);
            pending[way].remove(0, end + 2);
            if (way == 0)
                lines.append(QStringLiteral("C: ") + QString::fromLatin1(line));
            else if (line.startsWith("+OK") || line.startsWith("-ERR"))
                lines.append(QStringLiteral("S: ") + QString::fromLatin1(line.left(4)).trimmed());
        }
    }
    return lines;
}

qsizetype CountOf(const QStringList &lines, const QString &start)
{
    return std::count_if(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(start); });
}

class POP3PipeliningTest : public DovecotTest {
protected:
    void SetUp() override
    {
        DovecotTest::SetUp();
        pProxy = std::make_unique<LoopbackProxy>("127.0.0.1", quint16(Env("TILLERBY_TEST_POP3_PORT").toInt()));
        ASSERT_NE(pProxy->Port(), 0);
    }

    // A session through the relay, logged in and listed.
    std::unique_ptr<ExtdPOP3SecureSocket> Session(const QString &user)
    {
        auto session = std::make_unique<ExtdPOP3SecureSocket>(10);
        session->SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), user, QStringLiteral("secret"));
        session->Port = pProxy->Port();
        session->ConnectServer();
        return session;
    }

    ServerTestGlobals pGlobals;
    std::unique_ptr<LoopbackProxy> pProxy;
};

}

// The commands are held back from the first RETR on, so what the client sends before it has any
// reply is what it has in flight: the fetches of the next messages, bounded in messages (what
// the session's deletions leave before its QUIT) and in bytes; every message then comes once,
// newest first, each reply matched to its command.
TEST_F(POP3PipeliningTest, FetchesOfTheNextMessagesGoOutBeforeTheirReplies)
{
    struct Case {
        const char *tag;
        int messages;
        qsizetype bodyBytes;
    };
    for (const Case &c : {Case{"small", 40, 200}, Case{"large", 12, 900 * 1024}}) {
        SCOPED_TRACE(c.tag);
        const QString user = UniqueUser(QStringLiteral("pipe-") + QLatin1String(c.tag));
        for (int number = 1; number <= c.messages; ++number)
            ASSERT_TRUE(Seed(user, PipelinedMessage(number, c.bodyBytes)));
        pProxy->Reset();
        pProxy->Record();
        // The commands from the first RETR on stay with the relay for a while, so no reply can
        // come before the client has sent all it sends without one.
        pProxy->When(LoopbackProxy::Way::ToServer, "RETR ", 1, LoopbackProxy::Act::Hold);
        LoopbackProxy *proxy = pProxy.get();
        QTimer release;
        release.setSingleShot(true);
        QObject::connect(&release, &QTimer::timeout, [proxy] {
            proxy->SetMode(LoopbackProxy::Way::ToServer, LoopbackProxy::Mode::Relay);
        });
        QList<int> handedOut;
        try {
            const auto session = Session(user);
            EXPECT_TRUE(session->Pipelining());
            release.start(300);
            for (;;) {
                qint32 number = 0;
                const QByteArray message = session->GetNextMessage(number);
                if (message.isEmpty())
                    break;
                EXPECT_EQ(message, PipelinedMessage(int(number), c.bodyBytes));
                handedOut.append(PipelinedNumber(message));
            }
            session->DisconnectServer();
        } catch (const EmailControllerException &error) {
            FAIL() << error.GetErrorMessage().toStdString();
        }
        QList<int> expected;
        for (int number = c.messages; number >= 1; --number)
            expected.append(number);
        EXPECT_EQ(handedOut, expected);

        const QStringList dialogue = Dialogue(pProxy->Transcript());
        const qsizetype firstRetr = dialogue.indexOf(QStringLiteral("C: RETR %1").arg(c.messages));
        ASSERT_GE(firstRetr, 0) << dialogue.join(QLatin1Char('\n')).toStdString();
        qsizetype inFlight = 0;
        for (qsizetype i = firstRetr; i < dialogue.size() && dialogue.at(i).startsWith(QStringLiteral("C: RETR ")); ++i) {
            EXPECT_EQ(dialogue.at(i), QStringLiteral("C: RETR %1").arg(c.messages - i + firstRetr));
            ++inFlight;
        }
        const qint64 size = PipelinedMessage(c.messages, c.bodyBytes).size();
        const qint64 expectedInFlight =
            std::min<qint64>({ExtdPOP3SecureSocket::kDeletionsPerSession, ExtdPOP3SecureSocket::kReadAheadMessages,
                              ExtdPOP3SecureSocket::kReadAheadBytes / size, c.messages});
        EXPECT_GT(inFlight, 1);
        EXPECT_EQ(inFlight, expectedInFlight) << dialogue.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(CountOf(dialogue, QStringLiteral("C: RETR ")), c.messages);
        EXPECT_EQ(dialogue.first(), QStringLiteral("S: +OK"));
        EXPECT_TRUE(dialogue.contains(QStringLiteral("C: CAPA")));
        // Dovecot lists each message at the size it sends: no message waits for LIST n to show
        // its end, the last one of the mailbox neither.
        EXPECT_EQ(CountOf(dialogue, QStringLiteral("C: LIST ")), 0);
    }
}

// Each message's deletion goes out after the run has taken and committed it, one at a time and
// in the run's order, across the QUIT that ends a session every so many deletions; no message
// the run did not take was fetched whole in a session that ended with QUIT (a server may mark
// what was fetched as read at QUIT). A run cut off mid-window leaves every message it did not
// take as it was, file name (flags) and text.
TEST_F(POP3PipeliningTest, DeletionsFollowCommitsAndACutOffRunLeavesTheRestUntouched)
{
    constexpr int kMessages = 40;
    constexpr int kCutAfter = 32;
    const QString user = UniqueUser(QStringLiteral("pipe-order"));
    for (int number = 1; number <= kMessages; ++number)
        ASSERT_TRUE(Seed(user, PipelinedMessage(number, 300)));
    const auto before = MaildirFiles(user);
    pProxy->Reset();
    pProxy->Record();

    QList<int> committed;
    try {
        const auto session = Session(user);
        ASSERT_TRUE(session->Pipelining());
        while (committed.size() < kCutAfter) {
            qint32 number = 0;
            const QByteArray message = session->GetNextMessage(number);
            ASSERT_FALSE(message.isEmpty());
            // The record of the message is committed here: no deletion of it has gone out yet.
            const QStringList dialogue = Dialogue(pProxy->Transcript());
            EXPECT_EQ(CountOf(dialogue, QStringLiteral("C: DELE ")), committed.size());
            committed.append(PipelinedNumber(message));
            session->RemoveMessage(number);
            EXPECT_EQ(CountOf(Dialogue(pProxy->Transcript()), QStringLiteral("C: DELE ")), committed.size());
        }
        EXPECT_GT(session->MessagesReadAhead(), 0); // cut mid-window
        pProxy->Cut();
        qint32 number = 0;
        EXPECT_EQ(Attempt([&] {
                      session->GetNextMessage(number);
                      session->RemoveMessage(number);
                  }).kind,
                  "disconnection");
    } catch (const EmailControllerException &error) {
        FAIL() << error.GetErrorMessage().toStdString();
    }
    QList<int> expected;
    for (int number = kMessages; number > kMessages - kCutAfter; --number)
        expected.append(number);
    EXPECT_EQ(committed, expected);

    // Deletions in the run's order; the second session's numbers are the first's, as only
    // messages above them were deleted.
    const QStringList dialogue = Dialogue(pProxy->Transcript());
    QStringList deletions;
    QList<qsizetype> quits;
    for (qsizetype i = 0; i < dialogue.size(); ++i) {
        if (dialogue.at(i).startsWith(QStringLiteral("C: DELE ")))
            deletions.append(dialogue.at(i).mid(8));
        if (dialogue.at(i) == QStringLiteral("C: QUIT"))
            quits.append(i);
    }
    QStringList expectedDeletions;
    for (int n = 0; n < kCutAfter; ++n)
        expectedDeletions.append(QString::number(kMessages - n));
    EXPECT_EQ(deletions, expectedDeletions);
    ASSERT_EQ(quits.size(), 1);
    for (qsizetype i = 0; i < quits.first(); ++i) {
        if (dialogue.at(i).startsWith(QStringLiteral("C: RETR "))) {
            EXPECT_GT(dialogue.at(i).mid(8).toInt(), kMessages - ExtdPOP3SecureSocket::kDeletionsPerSession)
                << dialogue.at(i).toStdString();
        }
    }

    // The first session's deletions took effect at its QUIT; the second's did not. The server
    // moves what a session saw from new/ to cur/, adding ":2," and the flags to the name.
    const auto split = [](const QString &name) {
        const qsizetype colon = name.indexOf(QLatin1Char(':'));
        return std::make_pair(name.left(colon), colon < 0 ? QString() : name.mid(colon));
    };
    QHash<QString, std::pair<QString, QByteArray>> after;
    for (const auto &file : MaildirFiles(user))
        after.insert(split(file.first).first, {split(file.first).second, file.second});
    EXPECT_EQ(after.size(), kMessages - ExtdPOP3SecureSocket::kDeletionsPerSession);
    int untouched = 0;
    for (const auto &file : before) {
        if (PipelinedNumber(file.second) > kMessages - kCutAfter)
            continue;
        const auto [base, flags] = split(file.first);
        ASSERT_TRUE(after.contains(base)) << file.first.toStdString();
        EXPECT_EQ(after.value(base).second, file.second) << file.first.toStdString();
        EXPECT_FALSE(after.value(base).first.contains(QLatin1Char('S'))) << after.value(base).first.toStdString();
        ++untouched;
    }
    EXPECT_EQ(untouched, kMessages - kCutAfter);
}

// A run that selects on the header: the headers of the next messages go out together, and the
// bodies of the messages after one the selection took, as far as it keeps taking them; each
// header and body is the message's own, whichever the selection takes.
TEST_F(POP3PipeliningTest, HeadersAndTakenBodiesComeReadAhead)
{
    constexpr int kMessages = 30;
    struct Case {
        const char *tag;
        int every; // the selection takes the messages whose number this divides
    };
    for (const Case &c : {Case{"all", 1}, Case{"every-third", 3}}) {
        SCOPED_TRACE(c.tag);
        const QString user = UniqueUser(QStringLiteral("pipe-sum-") + QLatin1String(c.tag));
        for (int number = 1; number <= kMessages; ++number)
            ASSERT_TRUE(Seed(user, PipelinedMessage(number, 300)));
        pProxy->Reset();
        pProxy->Record();
        int taken = 0;
        try {
            const auto session = Session(user);
            for (;;) {
                qint32 number = 0;
                const QByteArray header = session->GetNextMessageSummary(number);
                if (header.isEmpty())
                    break;
                EXPECT_EQ(PipelinedNumber(header), number);
                EXPECT_FALSE(header.contains("xxxx"));
                if (number % c.every != 0)
                    continue;
                const QByteArray line(76, 'x');
                EXPECT_EQ(session->GetMessageBody(number), line + "\r\n" + line + "\r\n" + line + "\r\n" + line);
                ++taken;
            }
            session->DisconnectServer();
        } catch (const EmailControllerException &error) {
            FAIL() << error.GetErrorMessage().toStdString();
        }
        EXPECT_EQ(taken, kMessages / c.every);
        const QStringList dialogue = Dialogue(pProxy->Transcript());
        EXPECT_EQ(CountOf(dialogue, QStringLiteral("C: TOP ")), kMessages);
        const qsizetype bodies = CountOf(dialogue, QStringLiteral("C: RETR "));
        EXPECT_GE(bodies, taken);
        EXPECT_LE(bodies, kMessages);
        // Each header reaches its end, each body its listed size.
        EXPECT_EQ(CountOf(dialogue, QStringLiteral("C: LIST ")), 0);
    }
}

// A message that comes shorter than Dovecot listed it (the relay takes a byte out of its body) is
// handed out once Dovecot's own answer to LIST n, asked after the fetch still in flight, names it
// at the size listed; that answer shows the reply after it in step too.
TEST_F(POP3PipeliningTest, DovecotsAnswerToLISTProvesAMessageNotOfItsListedSize)
{
    const QString user = UniqueUser(QStringLiteral("pipe-list"));
    ASSERT_TRUE(Seed(user, PipelinedMessage(1, 100)));
    ASSERT_TRUE(Seed(user, PipelinedMessage(2, 100).replace("Subject: p002", "Subject: p02")));
    pProxy->Reset();
    pProxy->Record();
    // A start of the line at the end of a read waits for the rest of it.
    pProxy->Rewrite(LoopbackProxy::Way::ToClient, [held = QByteArray()](const QByteArray &bytes) mutable {
        const QByteArray line = "Subject: p02\r\n";
        QByteArray text = std::exchange(held, {}) + bytes;
        text.replace(line, "Subject: p2\r\n");
        for (qsizetype n = std::min(text.size(), line.size() - 1); n > 0; --n) {
            if (line.startsWith(text.right(n))) {
                held = text.right(n);
                text.chop(n);
                break;
            }
        }
        return text;
    });
    QByteArrayList handedOut;
    try {
        const auto session = Session(user);
        ASSERT_TRUE(session->Pipelining());
        qint32 number = 0;
        for (QByteArray message = session->GetNextMessage(number); !message.isEmpty(); message = session->GetNextMessage(number))
            handedOut.append(message.left(message.indexOf("\r\n\r\n")));
        session->DisconnectServer();
    } catch (const EmailControllerException &error) {
        FAIL() << error.GetErrorMessage().toStdString();
    }
    EXPECT_EQ(handedOut, (QByteArrayList{"From: a@example.com\r\nSubject: p2", "From: a@example.com\r\nSubject: p001"}));
    const QStringList commands = Dialogue(pProxy->Transcript()).filter(QRegularExpression(QStringLiteral("^C: ")));
    EXPECT_EQ(commands.mid(commands.indexOf(QStringLiteral("C: RETR 2"))),
              (QStringList{"C: RETR 2", "C: RETR 1", "C: LIST 2", "C: QUIT"}));
    const QByteArray answers = pProxy->Recorded(LoopbackProxy::Way::ToClient);
    const qsizetype listed = answers.indexOf("\r\n2 ");
    ASSERT_GE(listed, 0);
    const QByteArray size = answers.mid(listed + 4, answers.indexOf("\r\n", listed + 2) - listed - 4);
    EXPECT_TRUE(answers.contains("\r\n+OK 2 " + size + "\r\n")) << answers.toStdString();
}

namespace {

QByteArray ScriptedLogin(const QByteArray &capabilities)
{
    return "S: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\n" + capabilities
           + "C: LIST\nS: +OK\nS: 1 14\nS: 2 14\nS: 3 14\nS: .\n";
}

// A message of the size the listing gives ("Subject: n", an empty line), so that nothing need
// show its end.
QByteArray ScriptedReply(int number, bool refused = false)
{
    if (refused)
        return "S: -ERR no such message\n";
    return "S: +OK\nS: Subject: " + QByteArray::number(number) + "\nS: \nS: .\n";
}

}

// Without PIPELINING in the capabilities (or without CAPA) each fetch waits for its reply, as a
// server that reads one command at a time needs (the scripted peer pauses before each reply
// and flags any line sent meanwhile); with it, the fetches go out together and replies that
// come together are matched in order, a refused one told when the run takes that message.
TEST(POP3PipeliningScriptTest, CapabilitiesDecideTheDialogue)
{
    ServerTestGlobals globals;
    const QByteArray oneAtATime = "C: RETR 3\nW: 100\n" + ScriptedReply(3) + "C: RETR 2\nW: 100\n" + ScriptedReply(2)
                                  + "C: RETR 1\nW: 100\n" + ScriptedReply(1);
    const QByteArray together = "C: RETR 3\nC: RETR 2\nC: RETR 1\n" + ScriptedReply(3) + ScriptedReply(2) + ScriptedReply(1);
    const QByteArray refused =
        "C: RETR 3\nC: RETR 2\nC: RETR 1\n" + ScriptedReply(3) + ScriptedReply(2, true) + ScriptedReply(1);
    struct Case {
        const char *what;
        QByteArray transcript;
        bool pipelining;
        bool secondRefused;
    };
    const Case cases[] = {
        {"CAPA refused", ScriptedLogin("S: -ERR unknown command\n") + oneAtATime, false, false},
        {"no PIPELINING", ScriptedLogin("S: +OK\nS: TOP\nS: UIDL\nS: USER\nS: .\n") + oneAtATime, false, false},
        {"PIPELINING", ScriptedLogin("S: +OK\nS: TOP\nS: PIPELINING\nS: .\n") + together, true, false},
        {"PIPELINING, one refused", ScriptedLogin("S: +OK\nS: pipelining\nS: .\n") + refused, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.transcript + "C: QUIT\nS: +OK\nX:\n");
        ExtdPOP3SecureSocket session(5);
        session.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"),
                                 QStringLiteral("secret"));
        session.Port = server.Port();
        ASSERT_EQ(Attempt([&] { session.ConnectServer(); }).kind, "none");
        EXPECT_EQ(session.Pipelining(), c.pipelining);
        QStringList got;
        for (int expected = 3; expected >= 1; --expected) {
            qint32 number = 0;
            QByteArray message;
            const ServerOutcome outcome = Attempt([&] { message = session.GetNextMessage(number); });
            EXPECT_EQ(number, expected);
            if (c.secondRefused && expected == 2) {
                EXPECT_EQ(outcome.kind, "controller");
                EXPECT_TRUE(outcome.message.contains(QStringLiteral("POP message retrieval failed")))
                    << outcome.message.toStdString();
                continue;
            }
            EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
            got.append(QString::fromLatin1(message.trimmed()));
        }
        EXPECT_EQ(got.size(), c.secondRefused ? 2 : 3);
        EXPECT_TRUE(got.first().startsWith(QStringLiteral("Subject: 3")));
        EXPECT_TRUE(got.last().startsWith(QStringLiteral("Subject: 1")));
        session.DisconnectServer();
        EXPECT_TRUE(server.Finished()) << server.Report().toStdString() << "\n"
                                       << server.ClientLines.join(QLatin1Char('|')).toStdString();
    }
}

// Deletions held after their messages' commits go out together where the server announces
// PIPELINING, once the fetches read ahead are taken: one pipeline, its replies matched in order
// (a refused one is that message's: it stays, and the others are deleted at QUIT). Without
// PIPELINING nothing is held and each deletion waits for its reply.
TEST(POP3PipeliningScriptTest, HeldDeletionsGoOutTogether)
{
    ServerTestGlobals globals;
    const QByteArray fetches = "C: RETR 3\nC: RETR 2\nC: RETR 1\n" + ScriptedReply(3) + ScriptedReply(2) + ScriptedReply(1);
    struct Case {
        const char *what;
        QByteArray transcript;
        bool held;
        QList<qint32> refused;
        QList<qint32> confirmed; // by the answer to QUIT
    };
    const Case cases[] = {
        {"PIPELINING: the three deletions in one pipeline", ScriptedLogin("S: +OK\nS: PIPELINING\nS: .\n") + fetches
             + "C: DELE 3\nC: DELE 2\nC: DELE 1\nS: +OK\nS: +OK\nS: +OK\nC: QUIT\nS: +OK\nX:\n",
         true, {}, {3, 2, 1}},
        {"PIPELINING, the second refused", ScriptedLogin("S: +OK\nS: PIPELINING\nS: .\n") + fetches
             + "C: DELE 3\nC: DELE 2\nC: DELE 1\nS: +OK\nS: -ERR [SYS/TEMP] locked\nS: +OK\nC: QUIT\nS: +OK\nX:\n",
         true, {2}, {3, 1}},
        {"no PIPELINING: nothing held", ScriptedLogin("S: -ERR unknown command\n")
             + "C: RETR 3\nW: 100\n" + ScriptedReply(3) + "C: RETR 2\nW: 100\n" + ScriptedReply(2) + "C: RETR 1\nW: 100\n"
             + ScriptedReply(1) + "C: QUIT\nS: +OK\nX:\n",
         false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.transcript);
        ExtdPOP3SecureSocket session(5);
        session.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"),
                                 QStringLiteral("secret"));
        session.Port = server.Port();
        QList<bool> due;
        QList<IExtdServer::ActionOutcome> outcomes;
        const ServerOutcome outcome = Attempt([&] {
            session.ConnectServer();
            qint32 number = 0;
            while (!session.GetNextMessage(number).isEmpty()) {
                EXPECT_EQ(session.HoldAction(QString(), number), c.held);
                due.append(session.HeldActionsDue());
            }
            outcomes = session.CarryOutHeld();
            session.DisconnectServer();
        });
        EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
        // Due once the fetches read ahead are all taken, not before.
        EXPECT_EQ(due, c.held ? (QList<bool>{false, false, true}) : (QList<bool>{false, false, false}));
        QList<qint32> held;
        QList<qint32> refused;
        for (const IExtdServer::ActionOutcome &o : outcomes) {
            held.append(o.messageNo);
            if (o.refused) {
                refused.append(o.messageNo);
                EXPECT_EQ(o.refused->GetErrorMessage().toStdString(),
                          "2;POP server failed to delete message;" + std::string(BuildInfo::kProductName)
                              + "  has failed to delete a message from the POP server '127.0.0.1' because of a temporary "
                                "problem at the server (the server said \"[SYS/TEMP] locked\")");
            }
        }
        EXPECT_EQ(held, c.held ? (QList<qint32>{3, 2, 1}) : QList<qint32>{});
        EXPECT_EQ(refused, c.refused);
        QList<qint32> confirmed;
        for (const IExtdServer::ActionOutcome &o : session.TakeRemovalOutcomes()) {
            EXPECT_FALSE(o.refused);
            confirmed.append(o.messageNo);
        }
        EXPECT_EQ(confirmed, c.confirmed);
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); }))
            << server.Report().toStdString() << "\n" << server.ClientLines.join(QLatin1Char('|')).toStdString();
    }
}

// A run whose deletions could be held, on a server without PIPELINING: each deletion waits for
// its reply, but the messages are as recognisable by their records, so the session is not ended
// every few deletions either.
TEST(POP3PipeliningScriptTest, WithoutPipeliningARunThatWouldHoldKeepsOneSession)
{
    ServerTestGlobals globals;
    constexpr int kMessages = 30;
    QByteArray script = "S: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\nS: -ERR unknown command\n"
                        "C: LIST\nS: +OK\n";
    for (int n = 1; n <= kMessages; ++n)
        script += "S: " + QByteArray::number(n) + ' ' + QByteArray::number(13 + QByteArray::number(n).size()) + "\n";
    script += "S: .\n";
    for (int n = kMessages; n >= 1; --n)
        script += "C: RETR " + QByteArray::number(n) + "\n" + ScriptedReply(n) + "C: DELE " + QByteArray::number(n) + "\nS: +OK\n";
    script += "C: QUIT\nS: +OK\nX:\n";
    ScriptedServer server(script);
    ExtdPOP3SecureSocket session(5);
    session.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"),
                             QStringLiteral("secret"));
    session.Port = server.Port();
    int taken = 0;
    const ServerOutcome outcome = Attempt([&] {
        session.ConnectServer();
        qint32 number = 0;
        while (!session.GetNextMessage(number).isEmpty()) {
            ++taken;
            EXPECT_FALSE(session.HoldAction(QString(), number));
            session.RemoveMessage(number);
        }
        session.DisconnectServer();
    });
    EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
    EXPECT_EQ(taken, kMessages);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); }))
        << server.Report().toStdString() << "\n" << server.ClientLines.join(QLatin1Char('|')).toStdString();
}

// Against the test Dovecot: held deletions are of messages a later run would recognise by their
// records, so the session is not ended every few deletions for them to take effect. They go out
// in one pipeline once the fetches read ahead are all taken (held at the relay until the client
// has sent all it sends without a reply), then the one QUIT. Every message is deleted once.
TEST_F(POP3PipeliningTest, HeldDeletionsGoInOnePipelineOfOneSession)
{
    constexpr int kMessages = 40;
    static_assert(kMessages > ExtdPOP3SecureSocket::kDeletionsPerSession);
    const QString user = UniqueUser(QStringLiteral("pipe-dele"));
    for (int number = 1; number <= kMessages; ++number)
        ASSERT_TRUE(Seed(user, PipelinedMessage(number, 300)));
    pProxy->Reset();
    pProxy->Record();
    pProxy->When(LoopbackProxy::Way::ToServer, "DELE ", 1, LoopbackProxy::Act::Hold);
    LoopbackProxy *proxy = pProxy.get();
    QTimer release;
    release.setSingleShot(true);
    QObject::connect(&release, &QTimer::timeout, [proxy] { proxy->SetMode(LoopbackProxy::Way::ToServer, LoopbackProxy::Mode::Relay); });
    QList<int> taken;
    QList<qsizetype> pipelines;
    try {
        const auto session = Session(user);
        ASSERT_TRUE(session->Pipelining());
        for (;;) {
            qint32 number = 0;
            const QByteArray message = session->GetNextMessage(number);
            if (message.isEmpty())
                break;
            taken.append(PipelinedNumber(message));
            ASSERT_TRUE(session->HoldAction(QString(), number));
            if (session->HeldActionsDue()) {
                release.start(300);
                pipelines.append(session->CarryOutHeld().size());
            }
        }
        EXPECT_TRUE(session->CarryOutHeld().isEmpty());
        session->DisconnectServer();
    } catch (const EmailControllerException &error) {
        FAIL() << error.GetErrorMessage().toStdString();
    }
    EXPECT_EQ(taken.size(), kMessages);
    EXPECT_EQ(pipelines, QList<qsizetype>{kMessages});
    const QStringList dialogue = Dialogue(pProxy->Transcript());
    const qsizetype first = dialogue.indexOf(QStringLiteral("C: DELE %1").arg(kMessages));
    ASSERT_GE(first, 0) << dialogue.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < kMessages; ++i)
        EXPECT_EQ(dialogue.value(first + i), QStringLiteral("C: DELE %1").arg(kMessages - i)) << dialogue.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(CountOf(dialogue, QStringLiteral("C: DELE ")), kMessages);
    EXPECT_EQ(CountOf(dialogue, QStringLiteral("C: USER ")), 1);
    EXPECT_EQ(CountOf(dialogue, QStringLiteral("C: QUIT")), 1);
    EXPECT_TRUE(MaildirFiles(user).isEmpty());
}
