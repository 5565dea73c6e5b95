#include "platform/Thread.h"

#include "platform/CancelException.h"
#include "platform/FiberSwitch.h"
#include "platform/GuardedApplication.h"
#include "platform/ThreadScheduler.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <stdexcept>

namespace ctx = boost::context;

namespace {

// 50,000 small frames need 7 MiB under AddressSanitizer and more in an optimised build, where
// recursion gets unrolled into larger frames; stack never touched costs nothing.
constexpr std::size_t kStackSize = 16 * 1024 * 1024;

Thread *gCurrentThread = nullptr;
int gLastThreadId = 0;

int LoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

// The fiber's stack allocator, which also tells the fiber where its stack lies.
class RecordingStack {
public:
    RecordingStack(std::size_t size, ctx::stack_context *record)
        : pInner(size)
        , pRecord(record)
    {
    }

    ctx::stack_context allocate()
    {
        const ctx::stack_context stack = pInner.allocate();
        *pRecord = stack;
        return stack;
    }

    void deallocate(ctx::stack_context &stack) noexcept { pInner.deallocate(stack); }

private:
    ctx::protected_fixedsize_stack pInner;
    ctx::stack_context *pRecord;
};

}

struct Thread::Fiber {
    ctx::fiber context;                 // the fiber, while it is parked or not yet started
    ctx::fiber caller;                  // whoever resumed it, while it runs
    ctx::stack_context stack;
    FiberSwitch::ExceptionState exceptions;
    void *fakeStack = nullptr;          // sanitizer bookkeeping of the fiber's own stack
    const void *callerBottom = nullptr; // and of the stack that resumed it
    std::size_t callerSize = 0;
};

// ---- Wakeable ----

Wakeable::~Wakeable()
{
    if (pWaiter)
        pWaiter->pWaitWakeable = nullptr;
}

void Wakeable::Wake()
{
    pWoken = true;
    if (pLoop)
        pLoop->quit();
    if (pWaiter)
        pWaiter->NoteWoken();
}

void Wakeable::WakeAtOnce()
{
    Thread *waiter = pWaiter;
    Wake();
    // Never from inside a fiber: the waiter may be below it on the call chain.
    if (waiter && !Thread::Current())
        waiter->ResumeIfDue();
}

bool Wakeable::Wait(int timeoutMilliseconds, const std::function<bool()> &condition)
{
    if (!pWoken && !(condition && condition()))
        Thread::WaitHere(Thread::Waiting, timeoutMilliseconds, condition, this);
    const bool woken = pWoken;
    pWoken = false;
    return woken;
}

// ---- Thread ----

Thread::Thread(QObject *parent)
    : QObject(parent)
    , pThreadId(++gLastThreadId)
{
}

Thread::~Thread()
{
    if (pPhase == Phase::Active)
        qFatal("Thread %d destroyed while it runs", pThreadId);
    Kill();
    ThreadScheduler::Remove(this);
}

Thread *Thread::Current()
{
    return gCurrentThread;
}

int Thread::CurrentThreadId()
{
    return gCurrentThread ? gCurrentThread->pThreadId : 0;
}

void Thread::SetPriority(int priority)
{
    pPriority = priority;
}

Thread::ThreadState Thread::State() const
{
    switch (pPhase) {
    case Phase::Idle:
    case Phase::Finished:
        return NotRunning;
    case Phase::Ready:
        return pSuspendRequested ? Suspended : Running;
    case Phase::Active:
        return pWaitKind;
    case Phase::Parked:
        return pSuspendRequested ? Suspended : pWaitKind;
    }
    return NotRunning;
}

void Thread::Run()
{
    if (pPhase != Phase::Idle) {
        qWarning("Thread %d: Run while it runs is ignored", pThreadId);
        return;
    }
    pKillRequested = false;
    pSuspendRequested = false;
    pWaitKind = Running;
    pFiber = std::make_unique<Fiber>();
    Fiber *fiber = pFiber.get();
    fiber->context = ctx::fiber(std::allocator_arg, RecordingStack(kStackSize, &fiber->stack),
                                [this](ctx::fiber &&caller) {
                                    pFiber->caller = std::move(caller);
                                    Start();
                                    Fiber *own = pFiber.get();
                                    FiberSwitch::StartSwitch(nullptr, own->callerBottom, own->callerSize);
                                    return std::move(own->caller);
                                });
    pPhase = Phase::Ready;
    ThreadScheduler::Instance()->Add(this);
}

// The fiber's entry. Nothing may leave it but the library's own unwinding of a fiber that is
// destroyed while parked.
void Thread::Start()
{
    FiberSwitch::FinishSwitch(nullptr, &pFiber->callerBottom, &pFiber->callerSize);
    if (pKillRequested) {
        // Killed before its start: the body never runs.
        pPhase = Phase::Finished;
        return;
    }
    try {
        Event_Run();
    } catch (const ctx::detail::forced_unwind &) {
        pPhase = Phase::Finished;
        throw;
    } catch (const CancelException &error) {
        if (!pKillRequested)
            GuardedApplication::HandleUnhandledException(error);
    } catch (const std::exception &error) {
        GuardedApplication::HandleUnhandledException(error);
    } catch (...) {
        GuardedApplication::HandleUnhandledException(std::runtime_error("unknown exception"));
    }
    pPhase = Phase::Finished;
}

void Thread::SwitchIn()
{
    Thread *previous = gCurrentThread;
    gCurrentThread = this;
    pPhase = Phase::Active;
    pResumeLoopLevel = LoopLevel();
    pSliceStart = ThreadScheduler::Now();

    Fiber *fiber = pFiber.get();
    FiberSwitch::ExceptionState own;
    FiberSwitch::SaveExceptionState(own);
    FiberSwitch::RestoreExceptionState(fiber->exceptions);
    void *fakeStack = nullptr;
    FiberSwitch::StartSwitch(&fakeStack, static_cast<char *>(fiber->stack.sp) - fiber->stack.size,
                             fiber->stack.size);
    fiber->context = std::move(fiber->context).resume();
    FiberSwitch::FinishSwitch(fakeStack, nullptr, nullptr);
    FiberSwitch::SaveExceptionState(fiber->exceptions);
    FiberSwitch::RestoreExceptionState(own);

    gCurrentThread = previous;
    if (pPhase == Phase::Finished)
        Finish();
    // What it now waits for decides when the scheduler looks again.
    ThreadScheduler::Replan();
}

void Thread::SwitchOut()
{
    Fiber *fiber = pFiber.get();
    pPhase = Phase::Parked;
    FiberSwitch::StartSwitch(&fiber->fakeStack, fiber->callerBottom, fiber->callerSize);
    fiber->caller = std::move(fiber->caller).resume();
    FiberSwitch::FinishSwitch(fiber->fakeStack, &fiber->callerBottom, &fiber->callerSize);
}

void Thread::Finish()
{
    pFiber.reset();
    pPhase = Phase::Idle;
    pWaitKind = Running;
    ThreadScheduler::Remove(this);
    emit Finished(pThreadId);
    if (pAutoDelete)
        deleteLater();
}

void Thread::Kill()
{
    switch (pPhase) {
    case Phase::Idle:
    case Phase::Finished:
        return;
    case Phase::Ready:
        // Never started: it starts only to end at once, leaving its stack through the switches
        // the sanitizer is told of. Dropped unstarted, the fiber would unwind on its own stack
        // unannounced, and the sanitizer would lose track of which stack runs.
        pKillRequested = true;
        SwitchIn();
        return;
    case Phase::Parked:
        pKillRequested = true;
        SwitchIn();
        return;
    case Phase::Active:
        pKillRequested = true;
        if (gCurrentThread == this)
            throw CancelException();
        return;
    }
}

void Thread::Suspend()
{
    pSuspendRequested = true;
    if (gCurrentThread == this)
        WaitHere(Suspended, -1, [this] { return !pSuspendRequested; }, nullptr);
}

void Thread::Resume()
{
    if (!pSuspendRequested)
        return;
    pSuspendRequested = false;
    ThreadScheduler::Instance()->WakeSoon();
}

void Thread::Sleep(int milliseconds, bool wakeEarly)
{
    if (gCurrentThread != this) {
        qWarning("Thread %d: Sleep is for the thread itself", pThreadId);
        return;
    }
    pSleepWake.pWoken = false;
    WaitHere(Sleeping, qMax(0, milliseconds), {}, wakeEarly ? &pSleepWake : nullptr);
    pSleepWake.pWoken = false;
}

void Thread::Wake()
{
    if (pWaitWakeable == &pSleepWake)
        pSleepWake.Wake();
}

void Thread::Yield()
{
    Thread *self = gCurrentThread;
    if (!self)
        return;
    if (self->pKillRequested)
        throw CancelException();
    if (ThreadScheduler::Now() - self->pSliceStart < qMax(1, self->pPriority))
        return;
    // Due again at once: resumed as soon as the events that came meanwhile are handled, not at
    // the scheduler's next tick, which would idle up to a millisecond at every turn.
    ThreadScheduler::Instance()->WakeSoon();
    WaitHere(Running, 0, {}, nullptr);
}

bool Thread::WaitUntil(const std::function<bool()> &condition, int timeoutMilliseconds)
{
    if (condition && condition())
        return true;
    WaitHere(Sleeping, timeoutMilliseconds, condition, nullptr);
    return condition && condition();
}

bool Thread::IsNested() const
{
    return LoopLevel() > pResumeLoopLevel;
}

// The one wait of the layer. A fiber parks and the scheduler resumes it when it is due; the
// main thread, and a fiber that is itself inside a nested event loop it started (a modal
// dialog: the handler now running sits on that loop, on the fiber's stack), wait in a local
// event loop instead, since parking there would leave the nested loop frozen under the
// scheduler's outer one.
bool Thread::WaitHere(ThreadState kind, int timeoutMilliseconds, const std::function<bool()> &condition,
                      Wakeable *wakeable)
{
    Thread *self = gCurrentThread;
    if (self && self->pKillRequested)
        throw CancelException();
    const qint64 deadline = timeoutMilliseconds < 0 ? -1 : ThreadScheduler::Now() + timeoutMilliseconds;

    if (!self || self->IsNested()) {
        if (self) {
            self->pWaitKind = kind;
            self->pWaitWakeable = wakeable;
        }
        auto done = [&] {
            return (condition && condition()) || (self && self->pKillRequested);
        };
        // The main thread's plain timed wait looks at nothing: only the time ends it.
        const bool watch = condition || self;
        if (wakeable)
            wakeable->pWaiter = nullptr;
        WaitInLocalLoop(deadline, done, wakeable, watch);
        if (self) {
            self->pWaitKind = Running;
            self->pWaitWakeable = nullptr;
            self->pSliceStart = ThreadScheduler::Now();
            if (self->pKillRequested)
                throw CancelException();
        }
        return true;
    }

    self->pWaitKind = kind;
    self->pWaitDeadline = deadline;
    self->pWaitCondition = condition;
    self->pWaitWakeable = wakeable;
    if (wakeable)
        wakeable->pWaiter = self;
    self->SwitchOut();
    if (self->pWaitWakeable)
        self->pWaitWakeable->pWaiter = nullptr;
    self->pWaitWakeable = nullptr;
    self->pWaitCondition = nullptr;
    self->pWaitDeadline = -1;
    self->pWaitKind = Running;
    if (self->pKillRequested)
        throw CancelException();
    return true;
}

void Thread::WaitInLocalLoop(qint64 deadline, const std::function<bool()> &done, Wakeable *wakeable, bool watch)
{
    if (done() || (wakeable && wakeable->pWoken))
        return;
    QEventLoop loop;
    QTimer deadlineTimer;
    deadlineTimer.setSingleShot(true);
    deadlineTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadlineTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (deadline >= 0)
        deadlineTimer.start(int(qMax<qint64>(0, deadline - ThreadScheduler::Now())));
    // What ends the wait changes only through events: it is looked at after each pass of the
    // loop has handled them, not polled. Without a dispatcher that reports its passes, polled.
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    QTimer pollTimer;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (watch && dispatcher) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &loop, check);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, check);
    } else if (watch) {
        pollTimer.setInterval(1);
        pollTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&pollTimer, &QTimer::timeout, &loop, check);
        pollTimer.start();
    }
    if (wakeable)
        wakeable->pLoop = &loop;
    loop.exec();
    if (wakeable)
        wakeable->pLoop = nullptr;
}

bool Thread::IsDue(qint64 now) const
{
    if (pPhase == Phase::Ready)
        return !pSuspendRequested;
    if (pPhase != Phase::Parked)
        return false;
    if (pKillRequested)
        return true;
    if (pSuspendRequested)
        return false;
    if (pWaitWakeable && pWaitWakeable->pWoken)
        return true;
    if (pWaitDeadline >= 0 && now >= pWaitDeadline)
        return true;
    return pWaitCondition && pWaitCondition();
}

qint64 Thread::WakeDeadline() const
{
    return pPhase == Phase::Parked && !pSuspendRequested ? pWaitDeadline : -1;
}

void Thread::ResumeIfDue()
{
    if (IsDue(ThreadScheduler::Now()))
        SwitchIn();
}

void Thread::NoteWoken()
{
    if (pPhase == Phase::Parked)
        ThreadScheduler::Instance()->WakeSoon();
}
