#pragma once

#include <QTimer>

class Idler;

// A repeating timer that runs its owner's Idle on the main thread after every period.
// It catches nothing: what the owner's Idle throws goes to the application's last-resort
// handler, and the timer keeps running.
class Idle : public QTimer {
    Q_OBJECT
public:
    Idle(int period, Idler *parent);

    // The timer's action: one call of the owner's Idle.
    void Event_Action();

private:
    Idler *pParent = nullptr;
};
