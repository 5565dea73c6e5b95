#pragma once
// What the benchmarks measure of their own process besides the wall clock.

#include <QByteArray>
#include <QFile>
#include <ctime>

namespace Measure {

// CPU seconds the process has used, user and system: on a machine shared with other work the
// wall clock swings with the load, the CPU time much less.
inline double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// The process's peak resident memory (VmHWM) in KB; 0 where it cannot be read.
inline long long PeakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

}
