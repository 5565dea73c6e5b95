#include "platform/CancelException.h"
#include "platform/GuardedApplication.h"
#include "platform/RuntimeException.h"
#include "platform/Thread.h"
#include "platform/ThreadTestSupport.h"

#include <QAbstractEventDispatcher>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>
#include <exception>
#include <memory>
#include <stdexcept>

namespace {

// Records what reaches the last-resort handler while a test runs.
class HandlerRecorder {
public:
    HandlerRecorder()
    {
        GuardedApplication::SetUnhandledExceptionHandler([this](const std::exception &error) {
            messages.append(QString::fromUtf8(error.what()));
            threads.append(Thread::Current());
            return true;
        });
    }
    ~HandlerRecorder() { GuardedApplication::SetUnhandledExceptionHandler({}); }

    QStringList messages;
    QList<Thread *> threads;
};

}

TEST(ThreadTest, RunsItsBodyOnAFiberThatKnowsItself)
{
    Thread *seenCurrent = nullptr;
    int seenId = -1;
    Thread::ThreadState seenState = Thread::NotRunning;
    int runs = 0;
    FunctionThread thread([&] {
        seenCurrent = Thread::Current();
        seenId = Thread::CurrentThreadId();
        seenState = Thread::Current()->State();
        ++runs;
    });
    EXPECT_EQ(Thread::Current(), nullptr);
    EXPECT_EQ(Thread::CurrentThreadId(), 0);
    EXPECT_EQ(thread.State(), Thread::NotRunning);

    thread.Run();
    EXPECT_EQ(runs, 0) << "Run only schedules the start";
    EXPECT_EQ(thread.State(), Thread::Running);
    ASSERT_TRUE(SpinUntil([&] { return runs == 1; }));
    EXPECT_EQ(seenCurrent, &thread);
    EXPECT_EQ(seenId, thread.ThreadId());
    EXPECT_GT(seenId, 0);
    EXPECT_EQ(seenState, Thread::Running);
    EXPECT_EQ(Thread::Current(), nullptr);
    EXPECT_EQ(thread.State(), Thread::NotRunning);

    // A finished thread can be started again.
    thread.Run();
    ASSERT_TRUE(SpinUntil([&] { return runs == 2; }));
}

TEST(ThreadTest, IdsAreNeverReused)
{
    auto first = std::make_unique<FunctionThread>([] {});
    const int firstId = first->ThreadId();
    first.reset();
    FunctionThread second([] {});
    FunctionThread third([] {});
    EXPECT_GT(second.ThreadId(), firstId);
    EXPECT_GT(third.ThreadId(), second.ThreadId());
}

namespace {
int Recurse(int depth)
{
    volatile char frame[32] = {};
    frame[0] = char(depth & 1);
    return depth == 0 ? 0 : Recurse(depth - 1) + frame[0];
}
}

TEST(ThreadTest, AFiberHasRoomForDeepRecursion)
{
    int result = -1;
    FunctionThread thread([&] { result = Recurse(50000); });
    thread.Run();
    ASSERT_TRUE(SpinUntil([&] { return result >= 0; }));
    EXPECT_EQ(result, 25000);
}

TEST(ThreadTest, TwoFibersInterleaveWhileTheySleep)
{
    QList<int> log;
    auto body = [&log](int mark) {
        return [&log, mark] {
            for (int i = 0; i < 5; ++i) {
                log.append(mark);
                Thread::Current()->Sleep(5);
            }
        };
    };
    FunctionThread a(body(1));
    FunctionThread b(body(2));
    a.Run();
    b.Run();
    ASSERT_TRUE(SpinUntil([&] { return log.size() == 10 && a.State() == Thread::NotRunning
                                       && b.State() == Thread::NotRunning; }));
    EXPECT_LT(log.indexOf(2), log.lastIndexOf(1)) << "b only ran after a had finished";
    EXPECT_LT(log.indexOf(1), log.lastIndexOf(2));
}

// The slice is the priority in milliseconds: first one far longer than any run, whose yields
// return at once, then 1 ms, which the spinning soon uses up.
TEST(ThreadTest, YieldLetsAnotherFiberRunOnceTheSliceIsUsed)
{
    bool flag = false;
    bool setWithinTheSlice = false;
    bool setBeforeTheEnd = false;
    FunctionThread waiter([&] {
        for (int i = 0; i < 3; ++i)
            Thread::Yield();
        setWithinTheSlice = flag;
        Thread::Current()->SetPriority(1);
        QElapsedTimer clock;
        clock.start();
        while (!flag && clock.elapsed() < TestSupport::kFarTimeoutMs)
            Thread::Yield();
        setBeforeTheEnd = flag;
    });
    FunctionThread setter([&] { flag = true; });
    waiter.SetPriority(kFarBeyondAnyRun);
    waiter.Run();
    setter.Run();
    ASSERT_TRUE(SpinUntil([&] { return waiter.State() == Thread::NotRunning; }));
    EXPECT_FALSE(setWithinTheSlice) << "a yield inside the time slice let the other fiber run";
    EXPECT_TRUE(setBeforeTheEnd) << "the yields once the slice was used never let the other fiber run";
}

TEST(ThreadTest, HigherPriorityStartsFirst)
{
    QList<int> order;
    FunctionThread low([&] { order.append(1); });
    FunctionThread high([&] { order.append(10); });
    low.SetPriority(1);
    high.SetPriority(10);
    low.Run();
    high.Run();
    ASSERT_TRUE(SpinUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (QList<int>{10, 1}));
}

TEST(ThreadTest, AnExceptionInTheBodyGoesToTheHandlerNotTheCaller)
{
    const struct {
        const char *name;
        std::function<void()> raise;
        QString message;
    } cases[] = {
        {"program's own", [] { throw NilObjectException(QStringLiteral("nothing there")); }, QStringLiteral("nothing there")},
        {"standard", [] { throw std::out_of_range("far out"); }, QStringLiteral("far out")},
        {"cancel nobody caught", [] { throw CancelException(); }, QString()},
        {"not an exception class", [] { throw 42; }, QStringLiteral("unknown exception")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HandlerRecorder recorder;
        bool after = false;
        FunctionThread thread([&] {
            c.raise();
            after = true;
        });
        EXPECT_NO_THROW(thread.Run());
        ASSERT_TRUE(SpinUntil([&] { return !recorder.messages.isEmpty(); }));
        EXPECT_EQ(recorder.messages, QStringList{c.message});
        EXPECT_EQ(recorder.threads.value(0), &thread) << "reported on the fiber that failed";
        EXPECT_FALSE(after);
        EXPECT_TRUE(SpinUntil([&] { return thread.State() == Thread::NotRunning; }));
    }
}

TEST(ThreadTest, KillingAParkedFiberUnwindsItsStack)
{
    struct Guard {
        bool *destroyed;
        ~Guard() { *destroyed = true; }
    };
    HandlerRecorder recorder;

    // Killed by Kill, and by deleting the thread object.
    for (const bool byDelete : {false, true}) {
        SCOPED_TRACE(byDelete ? "delete" : "Kill");
        bool started = false;
        bool destroyed = false;
        bool after = false;
        auto thread = std::make_unique<FunctionThread>([&] {
            Guard guard{&destroyed};
            started = true;
            for (;;)
                Thread::Current()->Sleep(10);
            after = true;
        });
        thread->Run();
        ASSERT_TRUE(SpinUntil([&] { return started; }));
        EXPECT_EQ(thread->State(), Thread::Sleeping);
        if (byDelete) {
            thread.reset();
        } else {
            thread->Kill();
            EXPECT_EQ(thread->State(), Thread::NotRunning);
        }
        EXPECT_TRUE(destroyed) << "the stack unwinds before the kill returns";
        EXPECT_FALSE(after);
    }

    // A thread killed before its start never runs.
    bool ran = false;
    FunctionThread notStarted([&] { ran = true; });
    notStarted.Run();
    notStarted.Kill();
    SpinFor(30);
    EXPECT_FALSE(ran);
    EXPECT_EQ(notStarted.State(), Thread::NotRunning);

    EXPECT_TRUE(recorder.messages.isEmpty()) << "a kill is not an error";
}

TEST(ThreadTest, AFiberThatCatchesTheKillStillEnds)
{
    bool caught = false;
    bool waitedAgain = false;
    FunctionThread thread([&] {
        try {
            for (;;)
                Thread::Current()->Sleep(10);
        } catch (const CancelException &) {
            caught = true;
        }
        Thread::Current()->Sleep(10); // a killed thread cannot wait any more
        waitedAgain = true;
    });
    thread.Run();
    ASSERT_TRUE(SpinUntil([&] { return thread.State() == Thread::Sleeping; }));
    thread.Kill();
    EXPECT_TRUE(caught);
    EXPECT_FALSE(waitedAgain);
    EXPECT_EQ(thread.State(), Thread::NotRunning);
}

TEST(ThreadTest, ExceptionsBeingHandledStayWithTheirFiber)
{
    // a parks inside its catch block, b catches another exception and parks in its own, then
    // a leaves its block first: each must still see its own exception.
    bool aCaught = false, bCaught = false, aDone = false;
    QString aSeen, bSeen;
    auto whatOf = [](const std::exception_ptr &error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    };
    FunctionThread a([&] {
        try {
            throw std::runtime_error("a");
        } catch (const std::exception &) {
            aCaught = true;
            Thread::WaitUntil([&] { return bCaught; }, TestSupport::kFarTimeoutMs);
            aSeen = whatOf(std::current_exception());
        }
        aDone = true;
    });
    FunctionThread b([&] {
        Thread::WaitUntil([&] { return aCaught; }, TestSupport::kFarTimeoutMs);
        try {
            throw std::runtime_error("b");
        } catch (const std::exception &) {
            bCaught = true;
            Thread::WaitUntil([&] { return aDone; }, TestSupport::kFarTimeoutMs);
            try {
                throw;
            } catch (const std::exception &e) {
                bSeen = QString::fromUtf8(e.what());
            }
        }
    });
    a.Run();
    b.Run();
    ASSERT_TRUE(SpinUntil([&] { return a.State() == Thread::NotRunning && b.State() == Thread::NotRunning; }));
    EXPECT_EQ(aSeen, QStringLiteral("a"));
    EXPECT_EQ(bSeen, QStringLiteral("b"));
    EXPECT_EQ(std::uncaught_exceptions(), 0);
}

TEST(ThreadTest, AModalDialogInAFiberLetsAnotherFiberRun)
{
    int ticks = 0;
    int ticksWhileDialogUp = -1;
    int dialogResult = -1;
    Thread *handlerThread = nullptr;
    Thread *timerThread = nullptr;
    bool handlerWaited = false;
    QElapsedTimer clock;
    clock.start();

    FunctionThread ticker([&] {
        while (dialogResult < 0 && clock.elapsed() < kFarBeyondAnyRun) {
            ++ticks;
            Thread::Current()->Sleep(2);
        }
    });
    FunctionThread modal([&] {
        QDialog dialog;
        // The handler starts once the other fiber has run under the dialog's own loop, with no
        // wait of a handler to give it the turn; only a dialog that blocks it lets the far
        // time end the wait.
        int ticksAtShow = -1;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, &dialog, [&] {
            if (ticksAtShow < 0)
                ticksAtShow = ticks;
            if (ticks == ticksAtShow && clock.elapsed() < TestSupport::kFarTimeoutMs)
                return;
            watch.stop();
            ticksWhileDialogUp = ticks - ticksAtShow;
            // This handler runs in the dialog's loop, on the fiber's stack: its waits must
            // not park the fiber under that loop.
            handlerThread = Thread::Current();
            const int before = ticks;
            // A timer firing during the wait shows where the wait runs: still inside the
            // dialog's loop on this fiber, not back under the scheduler's outer loop.
            QTimer::singleShot(5, &dialog, [&] { timerThread = Thread::Current(); });
            Thread::WaitUntil({}, 30);
            Thread::Current()->Sleep(10);
            Thread::Yield();
            handlerWaited = ticks > before;
            dialog.accept();
        });
        watch.start();
        dialogResult = dialog.exec();
    });
    ticker.Run();
    modal.Run();
    ASSERT_TRUE(SpinUntil([&] { return modal.State() == Thread::NotRunning && ticker.State() == Thread::NotRunning; },
                          2 * TestSupport::kFarTimeoutMs));
    EXPECT_EQ(dialogResult, QDialog::Accepted);
    EXPECT_EQ(handlerThread, &modal);
    EXPECT_EQ(timerThread, &modal) << "the handler's wait parked the fiber under its own dialog";
    EXPECT_GT(ticksWhileDialogUp, 0) << "the other fiber ran while the dialog was up";
    EXPECT_TRUE(handlerWaited) << "the other fiber ran during the handler's local wait";
}

TEST(ThreadTest, AnEventWaitWakesWhenTheEventComes)
{
    // On the main thread (a local event loop) and in a fiber (parked).
    for (const bool inFiber : {false, true}) {
        SCOPED_TRACE(inFiber ? "fiber" : "main thread");
        QTimer event;
        event.setSingleShot(true);
        QTimer silent; // never started
        bool woke = false, timedOut = true;
        qint64 timedOutAfter = -1;
        auto wait = [&] {
            QElapsedTimer clock;
            clock.start();
            event.start(40);
            woke = Thread::WaitFor(&event, &QTimer::timeout, kFarBeyondAnyRun);
            clock.restart();
            timedOut = !Thread::WaitFor(&silent, &QTimer::timeout, 50);
            timedOutAfter = clock.elapsed();
        };
        if (inFiber) {
            FunctionThread thread(wait);
            thread.Run();
            ASSERT_TRUE(SpinUntil([&] { return timedOutAfter >= 0; }));
        } else {
            wait();
        }
        EXPECT_TRUE(woke) << "woke on the event, not the deadline";
        EXPECT_TRUE(timedOut);
        EXPECT_GE(timedOutAfter, 45);
    }
}

namespace {

// A fiber parked on the wakeable that notes when it runs on; null when it did not park.
std::unique_ptr<FunctionThread> ParkedOn(Wakeable &wakeable, bool &resumed)
{
    auto thread = std::make_unique<FunctionThread>([&wakeable, &resumed] {
        wakeable.Wait(kFarBeyondAnyRun);
        resumed = true;
    });
    thread->Run();
    if (!SpinUntil([&] { return thread->State() == Thread::Waiting; }))
        return nullptr;
    return thread;
}

}

// A slot of the event loop (a socket's data, here a timer) wakes a parked fiber: the fiber runs
// once the slot has returned (never inside it, whose caller may not expect what the fiber does),
// and before the event loop next sleeps, not a pass of the loop later.
TEST(ThreadTest, AWakeFromASlotResumesTheFiberBeforeTheLoopSleeps)
{
    Wakeable wakeable;
    bool resumed = false;
    const auto thread = ParkedOn(wakeable, resumed);
    ASSERT_TRUE(thread);

    bool woken = false, resumedInSlot = true, checked = false, resumedAtNextPass = false;
    // Connected after the scheduler, so these run after it on each pass of the loop.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QObject context;
    const auto check = [&] {
        if (woken && !checked) {
            checked = true;
            resumedAtNextPass = resumed;
        }
    };
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &context, check);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &context, check);
    QTimer::singleShot(0, &context, [&] {
        wakeable.Wake();
        woken = true;
        resumedInSlot = resumed;
    });
    ASSERT_TRUE(SpinUntil([&] { return checked; }));
    EXPECT_FALSE(resumedInSlot);
    EXPECT_TRUE(resumedAtNextPass);
    EXPECT_TRUE(SpinUntil([&] { return thread->State() == Thread::NotRunning; }));
}

// A wake at once resumes the parked fiber inside the caller when the caller is on the main
// stack; from inside another fiber it is an ordinary wake, since the waiter may be below it.
TEST(ThreadTest, AWakeAtOnceResumesTheFiberInsideTheCallerOnlyOnTheMainStack)
{
    for (const bool fromFiber : {false, true}) {
        SCOPED_TRACE(fromFiber ? "from a fiber" : "from the main stack");
        Wakeable wakeable;
        bool resumed = false;
        const auto waiter = ParkedOn(wakeable, resumed);
        ASSERT_TRUE(waiter);
        bool resumedAtOnce = true;
        const auto wake = [&] {
            wakeable.WakeAtOnce();
            resumedAtOnce = resumed;
        };
        FunctionThread waker(wake);
        if (fromFiber) {
            waker.Run();
            ASSERT_TRUE(SpinUntil([&] { return waker.State() == Thread::NotRunning; }));
        } else {
            wake();
        }
        EXPECT_EQ(resumedAtOnce, !fromFiber);
        EXPECT_TRUE(SpinUntil([&] { return resumed && waiter->State() == Thread::NotRunning; }));
    }
}

TEST(ThreadTest, AWakeBeforeTheWaitIsKept)
{
    Wakeable wakeable;
    wakeable.Wake();
    // Ended by the kept wake: the time cannot run out.
    EXPECT_TRUE(wakeable.Wait(kFarBeyondAnyRun));
    EXPECT_FALSE(wakeable.Wait(0)) << "a wake is used up by the wait it ends";
}

TEST(ThreadTest, SleepWithWakeEarlyEndsOnWake)
{
    bool slept = false;
    FunctionThread thread([&] {
        Thread::Current()->Sleep(kFarBeyondAnyRun, true);
        slept = true;
    });
    thread.Run();
    ASSERT_TRUE(SpinUntil([&] { return thread.State() == Thread::Sleeping; }));
    thread.Wake();
    // Only the wake can end a sleep that long.
    EXPECT_TRUE(SpinUntil([&] { return slept; }));
}

TEST(ThreadTest, ASuspendedThreadWaitsForResume)
{
    int count = 0;
    bool suspendItself = false;
    FunctionThread thread([&] {
        for (;;) {
            ++count;
            if (suspendItself) {
                suspendItself = false;
                Thread::Current()->Suspend();
            }
            Thread::Current()->Sleep(2);
        }
    });
    thread.Run();
    ASSERT_TRUE(SpinUntil([&] { return count > 3; }));

    // Suspended from outside.
    thread.Suspend();
    EXPECT_EQ(thread.State(), Thread::Suspended);
    const int held = count;
    SpinFor(60);
    EXPECT_EQ(count, held);
    thread.Resume();
    ASSERT_TRUE(SpinUntil([&] { return count > held + 3; }));

    // Suspended by itself.
    suspendItself = true;
    ASSERT_TRUE(SpinUntil([&] { return thread.State() == Thread::Suspended; }));
    const int heldAgain = count;
    SpinFor(60);
    EXPECT_EQ(count, heldAgain);
    thread.Resume();
    ASSERT_TRUE(SpinUntil([&] { return count > heldAgain + 3; }));

    thread.Kill();
    EXPECT_EQ(thread.State(), Thread::NotRunning);
}

TEST(ThreadTest, AnAutoDeleteThreadGoesWhenItEnds)
{
    QPointer<FunctionThread> thread = new FunctionThread([] { Thread::Current()->Sleep(5); });
    thread->setAutoDelete(true);
    thread->Run();
    EXPECT_TRUE(SpinUntil([&] { return thread.isNull(); }));
}
