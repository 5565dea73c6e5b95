#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

// The time a mail server has for one reply (its greeting, or the whole answer to a command). It
// passes when nothing has come for the idle time-out, and also when the reply as a whole takes too
// long, so that a server sending a byte now and then cannot hold a session for ever.
//
// The whole reply may take a few idle time-outs, plus time for every byte that has come at a rate
// far below any working link: a large message that keeps coming at a normal rate is never cut,
// however long it takes, while a trickle soon runs out of time. The allowance grows with the bytes
// that came, not with a size the server announced, which it may overstate.
class ReplyDeadline {
public:
    // Time for the server to think (a search, an expunge of a large mailbox) before or between
    // its data.
    static constexpr qint64 kIdleTimeoutsPerReply = 4;
    // Below even a dial-up modem's rate: each byte that comes buys the reply the time it takes
    // at this rate.
    static constexpr qint64 kSlowestBytesPerSecond = 4 * 1024;

    // The reply's time starts now; an idle time-out of 0 or less bounds nothing.
    void Start(qint32 idleSeconds);
    // Bytes of the reply have come.
    void Arrived(qint64 bytes);
    bool Passed() const { return MillisecondsLeft() == 0; }
    // Until the nearer bound, 0 once it has passed, -1 without one.
    qint64 MillisecondsLeft() const;
    // What a wait for the reply is given: a little past the nearer bound, so that it has passed
    // when the wait ends; -1 to wait without a limit.
    int WaitMilliseconds() const;

private:
    qint64 pIdleMilliseconds = 0;
    qint64 pBytes = 0;
    QElapsedTimer pStarted;
    QElapsedTimer pLastData;
};
