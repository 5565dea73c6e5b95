/*
 * Checks that an exception thrown from a timer callback on the event loop reaches the handler set
 * with GuardedApplication::SetUnhandledExceptionHandler, and that the loop keeps running
 * afterwards. RecordingHandler installs a handler that collects the what() text of each
 * std::exception, and removes it again on destruction.
 */
#include "TestSupport.h"
#include "platform/GuardedApplication.h"
#include "platform/RuntimeException.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Installs a handler that records what reaches it, and removes it again.
struct RecordingHandler {
    RecordingHandler()
    {
        // The lambda captures this, so the destructor has to clear the handler before the recorded
        // list goes away.
        GuardedApplication::SetUnhandledExceptionHandler([this](const std::exception &error) {
            seen.append(QString::fromLocal8Bit(error.what()));
            return true;
        });
    }
    ~RecordingHandler() { GuardedApplication::SetUnhandledExceptionHandler({}); }
    QStringList seen;
};
}

TEST(GuardedApplicationTest, ExceptionsFromTimersAndSlotsReachTheHandler)
{
    RecordingHandler handler;
    QObject receiver;
    bool afterThrowRan = false;
    QTimer::singleShot(0, &receiver, [] { throw NilObjectException(QStringLiteral("from a timer")); });
    // The later timer shows the loop went on after the throw, and waiting on it bounds the test
    // without a fixed sleep.
    QTimer::singleShot(5, &receiver, [&afterThrowRan] { afterThrowRan = true; });
    ASSERT_TRUE(TestSupport::WaitFor([&] { return afterThrowRan; }));
    ASSERT_EQ(handler.seen.size(), 1);
    EXPECT_EQ(handler.seen.first(), QStringLiteral("from a timer"));
}

TEST(GuardedApplicationTest, NonStandardExceptionsAreCaughtToo)
{
    RecordingHandler handler;
    QObject receiver;
    bool done = false;
    QTimer::singleShot(0, &receiver, [] { throw 42; });
    QTimer::singleShot(5, &receiver, [&done] { done = true; });
    ASSERT_TRUE(TestSupport::WaitFor([&] { return done; }));
    // A thrown int is no std::exception, yet the handler is called once for it; the text recorded
    // for it is not checked.
    EXPECT_EQ(handler.seen.size(), 1);
}
