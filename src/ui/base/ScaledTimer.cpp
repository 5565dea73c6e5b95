/*
 * Stores the requested period and runs the timer at that period times one time scale shared by
 * every ScaledTimer.
 */
#include "ui/base/ScaledTimer.h"

#include <climits>
#include <cmath>

namespace {
double timeScale = 1.0;
}

ScaledTimer::ScaledTimer(QObject *parent)
    : QTimer(parent)
{
}

void ScaledTimer::SetPeriod(int milliseconds)
{
    pPeriod = qMax(0, milliseconds);
    const double scaled = std::round(pPeriod * timeScale);
    // 3000 ms at scale 0.01 rounds to 30. Products at or above INT_MAX are clamped before the int
    // conversion.
    setInterval(scaled >= INT_MAX ? INT_MAX : int(scaled));
}

void ScaledTimer::SetTimeScale(double scale)
{
    // A zero or negative scale falls back to real speed.
    timeScale = scale > 0 ? scale : 1.0;
}

double ScaledTimer::TimeScale()
{
    return timeScale;
}
