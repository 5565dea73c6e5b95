#pragma once

#include <QTimer>

// A one-shot or repeating timer whose period is given in the program's own time. Tests speed
// every such timer up with SetTimeScale instead of waiting out real seconds.
class ScaledTimer : public QTimer {
    Q_OBJECT
public:
    explicit ScaledTimer(QObject *parent = nullptr);

    // The period in the program's time; the timer runs it multiplied by the time scale.
    void SetPeriod(int milliseconds);
    int Period() const { return pPeriod; }

    // 1 runs at real speed; 0.01 runs three seconds in 30 ms. Takes effect at each timer's next SetPeriod.
    static void SetTimeScale(double scale);
    static double TimeScale();

private:
    int pPeriod = 0;
};
