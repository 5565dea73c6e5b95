#include "platform/ThreadScheduler.h"

#include "platform/Thread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <limits>

QPointer<ThreadScheduler> &ThreadScheduler::InstanceSlot()
{
    static QPointer<ThreadScheduler> instance;
    return instance;
}

ThreadScheduler *ThreadScheduler::Instance()
{
    // Owned by the application object, so its timer goes before the event dispatcher does.
    QPointer<ThreadScheduler> &instance = InstanceSlot();
    if (!instance) {
        instance = new ThreadScheduler;
        instance->setParent(QCoreApplication::instance());
    }
    return instance;
}

ThreadScheduler::ThreadScheduler()
{
    pTimer.setInterval(1);
    pTimer.setTimerType(Qt::PreciseTimer);
    connect(&pTimer, &QTimer::timeout, this, &ThreadScheduler::Tick);
    pDeadlineTimer.setSingleShot(true);
    pDeadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&pDeadlineTimer, &QTimer::timeout, this, &ThreadScheduler::Tick);
    // The dispatcher reports each pass of the event loop before it looks for events (one of the
    // two signals, by the kind of dispatcher), which is where a woken thread is resumed and
    // where the conditions of the waits are looked at: whatever an event handler changed.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &ThreadScheduler::TickIfWoken);
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ThreadScheduler::TickIfWoken);
        pFollowsDispatcher = true;
    }
}

qint64 ThreadScheduler::Now()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

void ThreadScheduler::Add(Thread *thread)
{
    if (!pThreads.contains(thread))
        pThreads.append(thread);
    StartTimers(false);
}

void ThreadScheduler::Remove(Thread *thread)
{
    if (ThreadScheduler *scheduler = InstanceSlot()) {
        scheduler->pThreads.removeAll(thread);
        scheduler->StartTimers(false);
    }
}

void ThreadScheduler::Replan()
{
    if (ThreadScheduler *scheduler = InstanceSlot())
        scheduler->StartTimers(false);
}

void ThreadScheduler::StartTimers(bool restart)
{
    const qint64 now = Now();
    bool due = false;
    qint64 next = -1;
    for (const Thread *thread : std::as_const(pThreads)) {
        // Where the dispatcher reports no pass of the loop, only the turn timer looks at a
        // condition.
        if (thread->IsDue(now) || (!pFollowsDispatcher && thread->pWaitCondition)) {
            due = true;
            break;
        }
        const qint64 deadline = thread->WakeDeadline();
        if (deadline >= 0 && (next < 0 || deadline < next))
            next = deadline;
    }
    if (!due)
        pTimer.stop();
    else if (restart || !pTimer.isActive())
        pTimer.start();
    if (due || next < 0) {
        pDeadlineTimer.stop();
    } else if (!pDeadlineTimer.isActive() || pArmedDeadline != next) {
        pArmedDeadline = next;
        pDeadlineTimer.start(int(qMin<qint64>(next - now, std::numeric_limits<int>::max())));
    }
}

void ThreadScheduler::WakeSoon()
{
    // Woken from a slot on the main stack (a socket's data, a timer): the thread is resumed when
    // the event loop starts its next pass, right after that slot has returned, with no posted
    // event (whose wake-up of the loop costs a write, a poll and a read). A wake from inside a
    // fiber may come after that report of the pass (the fiber may have been resumed from it),
    // so it posts: the loop must not sleep while a thread is due. Where the dispatcher reports
    // no pass, the timer's tick resumes the thread.
    if (!Thread::Current() && pFollowsDispatcher) {
        pWokenFromMain = true;
        return;
    }
    if (pWakePosted)
        return;
    pWakePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pWakePosted = false;
            Tick();
        },
        Qt::QueuedConnection);
}

void ThreadScheduler::TickIfWoken()
{
    if (pWokenFromMain || AnyDue())
        Tick();
}

bool ThreadScheduler::AnyDue() const
{
    const qint64 now = Now();
    return std::any_of(pThreads.cbegin(), pThreads.cend(), [now](const Thread *thread) { return thread->IsDue(now); });
}

void ThreadScheduler::Tick()
{
    ++pTurns;
    pWokenFromMain = false;
    // Restart first: a thread resumed below may run a nested event loop (a modal dialog), and
    // a timer whose handler is still running would stay silent inside it. The restart makes a
    // new timer that fires there.
    StartTimers(true);

    QList<QPointer<Thread>> due;
    const qint64 now = Now();
    for (Thread *thread : std::as_const(pThreads)) {
        if (thread->IsDue(now))
            due.append(thread);
    }
    std::stable_sort(due.begin(), due.end(), [](const QPointer<Thread> &a, const QPointer<Thread> &b) {
        return a->Priority() > b->Priority();
    });
    // A thread run here may start, kill or delete others, so each is checked again.
    for (const QPointer<Thread> &thread : std::as_const(due)) {
        if (thread && thread->IsDue(Now()))
            thread->SwitchIn();
    }
    StartTimers(false);
}
