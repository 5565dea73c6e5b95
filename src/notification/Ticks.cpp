/*
 * Reads the tick count from a test's source when one is set, otherwise from monotonic nanoseconds
 * divided by 16,666,666, so one second gives 60 ticks.
 */
#include "notification/Ticks.h"

#include <QDeadlineTimer>

namespace {

std::function<qint64()> &source()
{
    static std::function<qint64()> current;
    return current;
}

}

qint64 Ticks::Now()
{
    if (source())
        return source()();
    // The monotonic clock counts from the computer's start.
    return QDeadlineTimer::current().deadlineNSecs() / (1000000000LL / 60);
}

void Ticks::SetSource(std::function<qint64()> source_)
{
    source() = std::move(source_);
}
