#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class Thread;

// Starts and resumes the cooperative threads from the event loop: a 1 ms timer (a 0 ms one
// would spin a core) resumes every thread that is due, highest priority first. Only threads
// parked in a wait or not yet started are resumed, never one on the current call chain.
class ThreadScheduler : public QObject {
    Q_OBJECT
public:
    static ThreadScheduler *Instance();

    void Add(Thread *thread);
    // Drops a thread that ended or goes away; harmless once the scheduler itself is gone.
    static void Remove(Thread *thread);
    // A waited-for event came: resume its thread from the event loop without waiting for the
    // next tick, but never from inside the slot that reported the event (whose caller, a
    // socket say, may not expect the socket to be closed or deleted under it).
    void WakeSoon();
    // Monotonic milliseconds, the clock of every deadline.
    static qint64 Now();

private:
    ThreadScheduler();
    static QPointer<ThreadScheduler> &InstanceSlot();
    void Tick();
    void TickIfWoken();

    QTimer pTimer;
    QList<Thread *> pThreads;
    bool pWakePosted = false;
    // Set by a wake from the main stack; the event loop's next pass resumes the thread.
    bool pWokenFromMain = false;
    bool pFollowsDispatcher = false;
};
