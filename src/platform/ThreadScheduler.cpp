#include "platform/ThreadScheduler.h"

#include "platform/Thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>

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
    if (!pTimer.isActive())
        pTimer.start();
}

void ThreadScheduler::Remove(Thread *thread)
{
    if (ThreadScheduler *scheduler = InstanceSlot())
        scheduler->pThreads.removeAll(thread);
}

void ThreadScheduler::WakeSoon()
{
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

void ThreadScheduler::Tick()
{
    // Restart first: a thread resumed below may run a nested event loop (a modal dialog), and
    // a timer whose handler is still running would stay silent inside it. The restart makes a
    // new timer that fires there.
    if (!pThreads.isEmpty())
        pTimer.start();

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

    if (pThreads.isEmpty())
        pTimer.stop();
}
