#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class Thread;

// Starts and resumes the cooperative threads from the event loop, highest priority first. A
// parked thread is resumed by what it waits for: a wake (a socket's data, a signal), the end
// of its time (one timer, set for the earliest deadline), or its condition, looked at whenever
// the event loop has handled something. The 1 ms turn timer (a 0 ms one would spin a core)
// runs only while a thread is due; a loop with every thread waiting sleeps. Only threads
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
    // Looks again at what the threads wait for, after one parked or went: runs the turn timer
    // while one is due and sets the deadline timer for the earliest end of a wait. Harmless
    // once the scheduler itself is gone.
    static void Replan();
    // Monotonic milliseconds, the clock of every deadline.
    static qint64 Now();
    // How many turns the scheduler has taken (each one looks for due threads and resumes
    // them), for diagnostics: an idle scheduler takes none.
    quint64 Turns() const { return pTurns; }

private:
    ThreadScheduler();
    static QPointer<ThreadScheduler> &InstanceSlot();
    void Tick();
    void TickIfWoken();
    bool AnyDue() const;
    void StartTimers(bool restart);

    QTimer pTimer;
    QTimer pDeadlineTimer;
    qint64 pArmedDeadline = -1;
    quint64 pTurns = 0;
    QList<Thread *> pThreads;
    bool pWakePosted = false;
    // Set by a wake from the main stack; the event loop's next pass resumes the thread.
    bool pWokenFromMain = false;
    bool pFollowsDispatcher = false;
};
