#pragma once

#include "TestSupport.h"
#include "platform/Thread.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <utility>

// A wait's time where only its event may end it: far beyond any test run.
constexpr int kFarBeyondAnyRun = 3600 * 1000;

// A thread whose body is a function.
class FunctionThread : public Thread {
public:
    explicit FunctionThread(std::function<void()> body)
        : pBody(std::move(body))
    {
    }
    ~FunctionThread() override { Kill(); } // unwind while the body still exists

protected:
    void Event_Run() override { pBody(); }

private:
    std::function<void()> pBody;
};

// Runs the main event loop until the condition holds or the time is up; independent of the
// waits under test.
inline bool SpinUntil(const std::function<bool()> &condition, int timeoutMilliseconds = TestSupport::kFarTimeoutMs)
{
    if (condition())
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || clock.elapsed() > timeoutMilliseconds)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return condition();
}

inline void SpinFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    SpinUntil([&] { return clock.elapsed() >= milliseconds; }, milliseconds + 1000);
}
