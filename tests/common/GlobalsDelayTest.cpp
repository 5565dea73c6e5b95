/*
 * Tests gDelay, the wait that lets fibers take turns and that raises CancelException when a cancel
 * is pending. Waits run on the main thread or on FunctionThread fibers. A cancel comes either from
 * the shared gCancelled flag or from a Ctrl+period press that reaches UserCancel through a
 * KeyWindow. After each raise the tests check that the flag and the pending press have been
 * cleared, so one cancel ends one wait. Further tests check that Ctrl or period alone does not
 * cancel, that a zero delay returns without waiting, and that the application and Thread::Current
 * agree on the running fiber.
 */
#include "app/tbTY.h"
#include "common/Globals.h"
#include "platform/CancelException.h"
#include "platform/ThreadTestSupport.h"
#include "platform/UserCancel.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <optional>

namespace {

// A window that takes the keys, and lets them all go at the end so that no test leaves a
// key held for the next.
class KeyWindow : public QWidget {
public:
    KeyWindow()
    {
        // Any press left pending from before is cleared, so only this test's keys can cancel.
        show();
        UserCancel::Clear();
    }
    ~KeyWindow() override
    {
        Send(QEvent::KeyRelease, Qt::Key_Period, Qt::NoModifier);
        Send(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
        UserCancel::Clear();
        gCancelled = false;
    }

    // Sent straight to this window and handled before Send returns, without going through the
    // event queue.
    void Send(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent event(type, key, modifiers);
        QCoreApplication::sendEvent(this, &event);
    }
    void HoldCommandPeriod()
    {
        // Ctrl then period, both pressed and left down; the destructor releases them.
        Send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        Send(QEvent::KeyPress, Qt::Key_Period, Qt::ControlModifier);
    }
};

// Runs gDelay in steps until it raises or the steps run out; the time until the raise.
std::optional<qint64> DelayUntilCancelled(int step, int steps)
{
    QElapsedTimer clock;
    clock.start();
    try {
        // Called with one step of kFarBeyondAnyRun, the call can end within the test run only by a
        // raise.
        for (int i = 0; i < steps; ++i)
            gDelay(step);
    } catch (const CancelException &) {
        return clock.elapsed();
    }
    // No raise: every step ran out in full.
    return std::nullopt;
}

// Runs the function on a fiber to its end.
void OnFiber(const std::function<void()> &body)
{
    FunctionThread thread(body);
    thread.Run();
    // If the fiber never ends, the assertion fails and returns from this helper, not from the
    // calling test.
    ASSERT_TRUE(SpinUntil([&] { return thread.State() == Thread::NotRunning; }));
}

}

TEST(GlobalsDelayTest, TwoFibersInterleave)
{
    QList<int> log;
    // Makes one closure per mark; each appends its mark five times with a 5 ms wait after each
    // append.
    auto body = [&log](int mark) {
        return [&log, mark] {
            for (int i = 0; i < 5; ++i) {
                log.append(mark);
                gDelay(5);
            }
        };
    };
    FunctionThread a(body(1));
    FunctionThread b(body(2));
    a.Run();
    b.Run();
    ASSERT_TRUE(SpinUntil([&] { return a.State() == Thread::NotRunning && b.State() == Thread::NotRunning; }));
    EXPECT_EQ(log.size(), 10);
    // Each fiber's first entry comes before the other's last, so neither ran all five steps before
    // the other began: 1,2,1,2… passes, while five 1s then five 2s gives 5 < 4 and fails.
    EXPECT_LT(log.indexOf(2), log.lastIndexOf(1));
    EXPECT_LT(log.indexOf(1), log.lastIndexOf(2));
}

TEST(GlobalsDelayTest, ASetCancelFlagRaisesAtOnceAndIsCleared)
{
    for (const bool inFiber : {false, true}) {
        SCOPED_TRACE(inFiber ? "fiber" : "main thread");
        std::optional<qint64> raisedAfter;
        auto run = [&] {
            // Set before the wait begins, so the first call must raise.
            gCancelled = true;
            // A wait no test run outlasts: only the raise ends it.
            raisedAfter = DelayUntilCancelled(kFarBeyondAnyRun, 1);
        };
        if (inFiber)
            OnFiber(run);
        else
            run();
        ASSERT_TRUE(raisedAfter.has_value());
        // gDelay clears the flag as it raises, so the next wait is not cancelled.
        EXPECT_FALSE(gCancelled);
    }
}

TEST(GlobalsDelayTest, ACancelDuringAFibersLongWaitEndsIt)
{
    std::optional<qint64> raisedAfter;
    bool started = false;
    FunctionThread thread([&] {
        started = true;
        raisedAfter = DelayUntilCancelled(kFarBeyondAnyRun, 1);
    });
    thread.Run();
    ASSERT_TRUE(SpinUntil([&] { return started; }));
    // The 30 ms spin lets the fiber get well into its wait before the flag is set.
    SpinFor(30);
    gCancelled = true; // a Cancel button
    // Only the cancel can end a wait that long.
    ASSERT_TRUE(SpinUntil([&] { return thread.State() == Thread::NotRunning; }));
    ASSERT_TRUE(raisedAfter.has_value());
    EXPECT_FALSE(gCancelled);
}

TEST(GlobalsDelayTest, CommandPeriodCancelsAFibersWait)
{
    KeyWindow window;
    std::optional<qint64> raisedAfter;
    FunctionThread thread([&] { raisedAfter = DelayUntilCancelled(10, 1000); });
    thread.Run();
    // The press arrives 50 ms in, well inside the 10 s that 1000 waits of 10 ms add up to, and
    // comes from a main-thread timer while the fiber waits.
    QTimer::singleShot(50, &window, [&] { QTest::keyClick(&window, Qt::Key_Period, Qt::ControlModifier); });
    ASSERT_TRUE(SpinUntil([&] { return thread.State() == Thread::NotRunning; }));
    ASSERT_TRUE(raisedAfter.has_value()) << "ran all its waits";
    EXPECT_FALSE(gCancelled);
    EXPECT_FALSE(UserCancel::IsPending()) << "the press was used up";
}

TEST(GlobalsDelayTest, CommandPeriodHeldCancelsAMainThreadWait)
{
    KeyWindow window;
    // Held rather than clicked: the keys stay down until KeyWindow's destructor releases them.
    QTimer::singleShot(50, &window, [&] { window.HoldCommandPeriod(); });
    // 500 waits of 10 ms add up to 5 s, so a raise shows the held keys were seen.
    const std::optional<qint64> raisedAfter = DelayUntilCancelled(10, 500);
    ASSERT_TRUE(raisedAfter.has_value());
    EXPECT_FALSE(gCancelled);
    EXPECT_FALSE(UserCancel::IsPending()) << "a thread's next wait is not cancelled by the same press";

    // Held at the moment of the call: raises without waiting (the wait would outlast the run).
    EXPECT_TRUE(DelayUntilCancelled(kFarBeyondAnyRun, 1).has_value());
}

TEST(GlobalsDelayTest, CommandOrPeriodAloneDoesNotCancel)
{
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"Ctrl alone", Qt::Key_Control, Qt::ControlModifier},
        {"period alone", Qt::Key_Period, Qt::NoModifier},
        {"Alt+period", Qt::Key_Period, Qt::AltModifier},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KeyWindow window;
        // The key stays pressed for both runs; the window's destructor releases it at the end of
        // the case.
        window.Send(QEvent::KeyPress, c.key, c.modifiers);
        for (const bool inFiber : {false, true}) {
            SCOPED_TRACE(inFiber ? "fiber" : "main thread");
            std::optional<qint64> raisedAfter;
            qint64 waited = -1;
            auto run = [&] {
                QElapsedTimer clock;
                clock.start();
                // Two waits of 20 ms each, checked against at least 35 ms.
                raisedAfter = DelayUntilCancelled(20, 2);
                waited = clock.elapsed();
            };
            if (inFiber)
                OnFiber(run);
            else
                run();
            EXPECT_FALSE(raisedAfter.has_value());
            EXPECT_GE(waited, 35) << "waited normally";
        }
    }
}

// What ends the zero delay shows whether it waited: a timer due far later fires only in a wait
// that lasts until then, however slow the machine.
TEST(GlobalsDelayTest, ZeroReturnsWithoutWaiting)
{
    for (const bool inFiber : {false, true}) {
        SCOPED_TRACE(inFiber ? "fiber" : "main thread");
        bool returned = false;
        bool farTimerFiredInside = false;
        QTimer far;
        far.setSingleShot(true);
        // Records whether the timer fired before gDelay(0) returned; returned is set right after
        // the call.
        QObject::connect(&far, &QTimer::timeout, [&] { farTimerFiredInside = !returned; });
        // 10 s, far longer than any zero wait, so the timer can fire inside the call only if the
        // call waited.
        far.start(10000);
        auto run = [&] {
            gDelay(0);
            returned = true;
        };
        if (inFiber)
            OnFiber(run);
        else
            run();
        EXPECT_TRUE(returned);
        EXPECT_FALSE(farTimerFiredInside) << "the zero delay waited";
    }
}

TEST(GlobalsDelayTest, TheApplicationAgreesOnTheCurrentThread)
{
    // Constructing the application makes App() usable; on the main thread it reports no current
    // thread.
    tbTY application;
    EXPECT_EQ(App()->CurrentThread(), nullptr);
    // A non-null value that no thread has, so the check catches a null seen from inside the fiber.
    Thread *seenByApplication = reinterpret_cast<Thread *>(1);
    Thread *seenByThread = nullptr;
    FunctionThread thread([&] {
        seenByApplication = App()->CurrentThread();
        seenByThread = Thread::Current();
    });
    thread.Run();
    // Waits on seenByThread, which the fiber sets last, so both values are in place.
    ASSERT_TRUE(SpinUntil([&] { return seenByThread != nullptr; }));
    EXPECT_EQ(seenByApplication, &thread);
    EXPECT_EQ(seenByThread, &thread);
}
