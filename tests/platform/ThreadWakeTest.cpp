#include "platform/Thread.h"
#include "platform/ThreadScheduler.h"
#include "platform/ThreadTestSupport.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A connected pair of loopback sockets; nothing is sent until the test sends it.
struct SocketPair {
    QTcpServer server;
    QTcpSocket client;
    QTcpSocket *peer = nullptr;

    bool Connect()
    {
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!client.waitForConnected(TestSupport::kFarTimeoutMs) || !server.waitForNewConnection(TestSupport::kFarTimeoutMs))
            return false;
        peer = server.nextPendingConnection();
        return peer != nullptr;
    }
};

// One kind of wait: the wait itself (in the thread, with its time limit; true when its event
// ended it) and what makes its event happen (from a slot of the event loop).
struct WaitKind {
    const char *name;
    std::function<bool(int timeoutMilliseconds)> wait;
    std::function<void()> event;
};

quint64 Turns()
{
    return ThreadScheduler::Instance()->Turns();
}

class ThreadWakeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sockets.Connect()); }

    // The waits a thread makes: for a socket's data, a condition, a wakeable, its own sleep.
    std::vector<WaitKind> Kinds(std::unique_ptr<FunctionThread> &thread)
    {
        return {
            {"socket", [this](int t) { return Thread::WaitFor(&sockets.client, &QIODevice::readyRead, t); },
             [this] { sockets.peer->write("reply\r\n"); }},
            {"condition", [this](int t) { return Thread::WaitUntil([this] { return flag; }, t); }, [this] { flag = true; }},
            {"wakeable", [this](int t) { return wakeable.Wait(t); }, [this] { wakeable.Wake(); }},
            {"sleep", [](int t) {
                 QElapsedTimer clock;
                 clock.start();
                 Thread::Current()->Sleep(t, true);
                 // Woken early: a time far beyond any test run cannot have passed.
                 return t == kFarBeyondAnyRun && clock.elapsed() < t;
             },
             [&thread] { thread->Wake(); }},
        };
    }

    SocketPair sockets;
    bool flag = false;
    Wakeable wakeable;
};

}

// A thread waiting for an event is resumed by that event, or else by the end of its time, and
// until then the scheduler takes no turns: the event loop sleeps, however often it passes for
// other reasons (here the test's own 2 ms timer). A timed wait is judged over the whole of it,
// as a window inside it could outlast it on a busy machine: a scheduler that looked every few
// milliseconds would take far more turns than the two its end may cost.
TEST_F(ThreadWakeTest, AWaitingThreadIsResumedByItsEventOrItsTimeAndNothingPollsMeanwhile)
{
    std::unique_ptr<FunctionThread> thread;
    for (const WaitKind &kind : Kinds(thread)) {
        for (const bool byEvent : {true, false}) {
            SCOPED_TRACE(std::string(kind.name) + (byEvent ? ", event" : ", time-out"));
            const int timeout = byEvent ? kFarBeyondAnyRun : 400;
            bool woken = !byEvent;
            qint64 waited = -1;
            thread = std::make_unique<FunctionThread>([&] {
                QElapsedTimer clock;
                clock.start();
                woken = kind.wait(timeout);
                waited = clock.elapsed();
            });
            thread->Run();
            ASSERT_TRUE(SpinUntil([&] { return thread->State() == Thread::Waiting || thread->State() == Thread::Sleeping; }));
            const quint64 idleFrom = Turns();
            if (byEvent) {
                SpinFor(200);
                EXPECT_EQ(Turns() - idleFrom, 0u) << "the scheduler turned while the only thread waited";
                QTimer::singleShot(0, kind.event);
            }
            ASSERT_TRUE(SpinUntil([&] { return waited >= 0; }));
            EXPECT_EQ(woken, byEvent);
            if (!byEvent) {
                EXPECT_GE(waited, timeout - 5);
            }
            EXPECT_LE(Turns() - idleFrom, 2u);
            thread.reset();
            flag = false;
        }
    }
}

// Two threads: one waits for the other's flag (a condition no event changes), the other for a
// socket. The second's event lets it set the flag, and the first runs on without a poll.
TEST_F(ThreadWakeTest, AConditionAnotherThreadChangesEndsTheWait)
{
    bool flagSet = false;
    bool waited = false;
    bool byFlag = false;
    FunctionThread waiter([&] {
        byFlag = Thread::WaitUntil([&] { return flagSet; }, kFarBeyondAnyRun);
        waited = true;
    });
    FunctionThread setter([&] {
        Thread::WaitFor(&sockets.client, &QIODevice::readyRead, kFarBeyondAnyRun);
        flagSet = true;
        // Waits on, so that nothing but the flag can end the other's wait.
        Thread::Current()->Sleep(kFarBeyondAnyRun);
    });
    waiter.Run();
    setter.Run();
    ASSERT_TRUE(SpinUntil([&] { return waiter.State() == Thread::Sleeping && setter.State() == Thread::Waiting; }));
    const quint64 idleFrom = Turns();
    SpinFor(100);
    EXPECT_EQ(Turns() - idleFrom, 0u);
    sockets.peer->write("go");
    ASSERT_TRUE(SpinUntil([&] { return waited; }));
    EXPECT_TRUE(byFlag);
    EXPECT_LE(Turns() - idleFrom, 3u);
}
