#include "ScriptedServer.h"
#include "ServerOutcome.h"
#include "ServerTestGlobals.h"
#include "common/Globals.h"
#include "platform/Thread.h"
#include "platform/ThreadScheduler.h"
#include "services/Preferences.h"
#include "sources/server/ExtdPOP3SecureSocket.h"
#include "sources/server/IMAPSecureSocket.h"

#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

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
// server answers after 400 ms, stays silent past the client's one-second time-out, or stays
// silent until a cancel comes.
QByteArray Transcript(const Row &row)
{
    if (row.ending != Ending::Reply)
        return "W: 5000\n";
    if (row.imap)
        return "W: 400\nS: * OK ready\nC: A0001 LOGIN \"anna\" \"secret\"\nS: A0001 OK Logged in\n";
    return "W: 400\nS: +OK ready\nC: USER anna\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\nS: -ERR\nC: LIST\nS: +OK\nS: .\n";
}

}

// While the client waits for a server, the thread is resumed by the reply, its time-out or the
// cancel, and the scheduler takes no turns in between: the event loop sleeps.
TEST(ServerWaitTest, AWaitingSessionSleepsUntilItsEvent)
{
    ServerTestGlobals globals;
    const Row rows[] = {
        {"IMAP reply", true, Ending::Reply},   {"IMAP time-out", true, Ending::TimeOut},
        {"IMAP cancel", true, Ending::Cancel}, {"POP3 reply", false, Ending::Reply},
        {"POP3 time-out", false, Ending::TimeOut}, {"POP3 cancel", false, Ending::Cancel},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer server(Transcript(row));
        gPreferences->SetPreference(QStringLiteral("IMAPPort"), QString::number(server.Port()));
        gTagPrefixSequence = 0;
        IMAPSecureSocket imap(1);
        imap.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"),
                              QStringLiteral("secret"));
        ExtdPOP3SecureSocket pop3(1);
        pop3.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"),
                              QStringLiteral("secret"));
        pop3.Port = server.Port();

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
        if (row.ending == Ending::Cancel)
            QTimer::singleShot(400, [] { gCancelled = true; });
        const quint64 turnsBefore = ThreadScheduler::Instance()->Turns();
        run.Run();
        ASSERT_TRUE(TestSupport::WaitFor([&] { return run.Done; }, 10000));
        const quint64 turns = ThreadScheduler::Instance()->Turns() - turnsBefore;

        const char *expected = row.ending == Ending::Reply ? "none" : row.ending == Ending::TimeOut ? "controller" : "cancel";
        EXPECT_EQ(outcome.kind.toStdString(), expected) << outcome.message.toStdString();
        if (row.ending == Ending::TimeOut) {
            EXPECT_TRUE(outcome.message.contains(QStringLiteral("timed out"))) << outcome.message.toStdString();
        }
        EXPECT_GE(waited, row.ending == Ending::TimeOut ? 950 : 350);
        EXPECT_LT(waited, 3000);
        // A start, a resume per reply of the dialogue, a few more for the end of the time or
        // the cancel; a poll would take one every millisecond of the wait.
        EXPECT_LE(turns, 12u);
        gCancelled = false;
    }
}
