#pragma once

#include <QObject>
#include <QtGlobal>
#include <functional>
#include <memory>

class QEventLoop;
class Thread;

// Lets a slot end a wait at once: the waiter blocks in Wait, the slot calls Wake. A Wake that
// comes before the Wait is kept, so connect first, test, then wait.
class Wakeable {
public:
    Wakeable() = default;
    ~Wakeable();
    Wakeable(const Wakeable &) = delete;
    Wakeable &operator=(const Wakeable &) = delete;

    void Wake();
    // Wake, and on the main stack resume the parked fiber at once, inside the caller, rather
    // than at the event loop's next pass. Only for a caller that stays sound whatever the fiber
    // does before it waits again (it may close or delete what the caller is working on).
    void WakeAtOnce();
    // True when woken (the wake is used up), false when the time ran out or the condition
    // holds. A fiber parks; the main thread runs a local event loop. The condition, when given,
    // is looked at whenever the event loop has handled events, so it ends the wait soon after
    // an event changed what it tests, with no polling.
    bool Wait(int timeoutMilliseconds, const std::function<bool()> &condition = {});

private:
    friend class Thread;
    bool pWoken = false;
    Thread *pWaiter = nullptr;
    QEventLoop *pLoop = nullptr;
};

// A cooperative thread: a fiber with its own stack that runs on the GUI thread beside the
// event loop and gives way only in its waits and yields. A scheduler driven by the event loop
// starts and resumes it. Exceptions never leave the fiber: what its body lets through goes to
// the application's last-resort handler.
//
// Kill a thread that is still running before its subclass's members go away: the destructor
// also unwinds a parked fiber, but by then only the base class is left.
class Thread : public QObject {
    Q_OBJECT
public:
    enum ThreadState { Running = 0, Waiting = 1, Suspended = 2, Sleeping = 3, NotRunning = 4 };

    explicit Thread(QObject *parent = nullptr);
    ~Thread() override;

    // Starts Event_Run on a new fiber at the scheduler's next turn; ignored while running.
    void Run();
    // Ends the run: a parked fiber is resumed at once with a CancelException from its wait,
    // which unwinds its stack; the body of one not yet started never runs; the current fiber gets
    // the exception now; one further down the call chain gets it at its next wait.
    void Kill();
    // Parks the thread until Resume (the current thread at once, another at its next wait).
    void Suspend();
    void Resume();
    // Only on the current thread. With wakeEarly, Wake ends the sleep before its time.
    void Sleep(int milliseconds, bool wakeEarly = false);
    void Wake();

    int Priority() const { return pPriority; }
    // Also the thread's time slice in milliseconds between real switches in Yield.
    void SetPriority(int priority);
    ThreadState State() const;
    // Unique for the life of the process and never reused; the main thread is 0.
    int ThreadId() const { return pThreadId; }

    // Deletes the object (later, from the event loop) when its run ends.
    void setAutoDelete(bool autoDelete) { pAutoDelete = autoDelete; }
    bool autoDelete() const { return pAutoDelete; }

    // The fiber now running, nullptr on the main thread.
    static Thread *Current();
    static int CurrentThreadId();

    // Gives other threads a turn once the current fiber's time slice is used up; nothing on
    // the main thread. Throws CancelException in a killed fiber.
    static void Yield();
    // Waits until the condition holds (true) or the time is up (false): a fiber parks; the
    // main thread runs a local event loop. The condition is tested whenever the event loop has
    // handled events (and after other threads ran), never by polling: it must change only
    // through events or threads. A negative time waits without limit; an empty condition only
    // waits the time.
    static bool WaitUntil(const std::function<bool()> &condition, int timeoutMilliseconds);
    // Waits until the sender emits the signal (true), the condition holds or the time is up
    // (false). Only a signal emitted during the wait counts.
    template <typename Func>
    static bool WaitFor(const typename QtPrivate::FunctionPointer<Func>::Object *sender, Func signal,
                        int timeoutMilliseconds, const std::function<bool()> &condition = {})
    {
        Wakeable wakeable;
        QObject context;
        QObject::connect(sender, signal, &context, [&wakeable] { wakeable.Wake(); });
        return wakeable.Wait(timeoutMilliseconds, condition);
    }

signals:
    // The run has ended, whichever way; emitted on the main stack after the fiber is gone.
    void Finished(int threadId);

protected:
    // The thread's body.
    virtual void Event_Run() = 0;

private:
    friend class ThreadScheduler;
    friend class Wakeable;
    struct Fiber;
    enum class Phase { Idle, Ready, Active, Parked, Finished };

    static bool WaitHere(ThreadState kind, int timeoutMilliseconds, const std::function<bool()> &condition,
                         Wakeable *wakeable);
    static void WaitInLocalLoop(qint64 deadline, const std::function<bool()> &done, Wakeable *wakeable, bool watch);
    bool IsDue(qint64 now) const;
    // When a parked thread's wait runs out, or -1.
    qint64 WakeDeadline() const;
    bool IsNested() const;
    void Start();
    void SwitchIn();
    void SwitchOut();
    void NoteWoken();
    void ResumeIfDue();
    void Finish();

    std::unique_ptr<Fiber> pFiber;
    Phase pPhase = Phase::Idle;
    ThreadState pWaitKind = Running;
    qint64 pWaitDeadline = -1;
    std::function<bool()> pWaitCondition;
    Wakeable *pWaitWakeable = nullptr;
    Wakeable pSleepWake;
    bool pKillRequested = false;
    bool pSuspendRequested = false;
    bool pAutoDelete = false;
    int pPriority = 5;
    int pResumeLoopLevel = 0;
    qint64 pSliceStart = 0;
    const int pThreadId;
};
