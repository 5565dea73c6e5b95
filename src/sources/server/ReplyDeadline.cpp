/*
 * Keeps two clocks for each reply, one from Start and one restarted by every batch of bytes, and
 * reports whichever bound is nearer.
 */
#include "sources/server/ReplyDeadline.h"

#include <algorithm>

void ReplyDeadline::Start(qint32 idleSeconds)
{
    pIdleMilliseconds = qMax<qint64>(0, idleSeconds) * 1000;
    pBytes = 0;
    pStarted.start();
    pLastData.start();
}

void ReplyDeadline::Arrived(qint64 bytes)
{
    if (bytes <= 0)
        return;
    pBytes += bytes;
    if (pLastData.isValid())
        pLastData.restart();
}

qint64 ReplyDeadline::MillisecondsLeft() const
{
    if (pIdleMilliseconds <= 0 || !pStarted.isValid())
        return -1;
    const qint64 idleLeft = pIdleMilliseconds - pLastData.elapsed();
    // Example: idle 30 s and 40960 bytes come, so the whole reply gets 120000 + 10000 = 130000 ms
    // from Start.
    const qint64 wholeLeft = pIdleMilliseconds * kIdleTimeoutsPerReply + pBytes * 1000 / kSlowestBytesPerSecond
                             - pStarted.elapsed();
    return std::max<qint64>(0, std::min(idleLeft, wholeLeft));
}

int ReplyDeadline::WaitMilliseconds() const
{
    const qint64 left = MillisecondsLeft();
    if (left < 0)
        return -1;
    return int(std::min<qint64>(left + 1, 24 * 3600 * 1000));
}
