/*
 * Tests ::Idle, a repeating timer whose action calls Idle on its Idler owner. CountingOwner counts
 * those calls and can be told to throw. An exception from Idle must go to GuardedApplication's
 * unhandled-exception handler, and the timer must keep running.
 */
#include "TestSupport.h"
#include "platform/GuardedApplication.h"
#include "platform/RuntimeException.h"
#include "ui/base/Idle.h"
#include "ui/base/Idler.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

class CountingOwner : public Idler {
public:
    void Idle() override
    {
        ++Calls;
        if (Throw)
            throw RuntimeException(QStringLiteral("idle failed"));
    }

    int Calls = 0;
    bool Throw = false;
};

// The constructor takes the period in milliseconds and starts the timer at once. Calling
// Event_Action directly runs one Idle call each time.
TEST(IdleTest, RepeatsWithTheGivenPeriodFromConstruction)
{
    CountingOwner owner;
    ::Idle timer(5000, &owner);

    EXPECT_EQ(timer.interval(), 5000);
    EXPECT_FALSE(timer.isSingleShot());
    EXPECT_TRUE(timer.isActive());
    timer.Event_Action();
    timer.Event_Action();
    EXPECT_EQ(owner.Calls, 2);
}

TEST(IdleTest, TicksCallTheOwnerUntilTheEnd)
{
    CountingOwner owner;
    ::Idle timer(1, &owner);
    // With a 1 ms period, real ticks must reach three calls within WaitFor's limit.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return owner.Calls >= 3; }));
    EXPECT_TRUE(timer.isActive());
}

TEST(IdleTest, FailingIdleGoesToTheLastResortHandlerAndTheTimerGoesOn)
{
    QStringList handled;
    GuardedApplication::SetUnhandledExceptionHandler([&](const std::exception &error) {
        handled.append(QString::fromUtf8(error.what()));
        return true;
    });
    CountingOwner owner;
    owner.Throw = true;
    ::Idle timer(1, &owner);

    const bool ticked = TestSupport::WaitFor([&] { return owner.Calls >= 3; });
    // The handler captures the local list, so it is removed before any expectation can end the
    // test.
    GuardedApplication::SetUnhandledExceptionHandler({});

    EXPECT_TRUE(ticked);
    // Two or more handled failures show that ticks went on after the first exception.
    EXPECT_GE(handled.size(), 2);
    EXPECT_EQ(handled.value(0), QStringLiteral("idle failed"));
    EXPECT_TRUE(timer.isActive());
}

}
