/*
 * Checks UserCancel against real key events sent to a shown window: Ctrl+period, with or without
 * Shift, is reported as pending and as cancelled exactly once, other keys are not, a press that a
 * QShortcut takes still counts, and a press is dropped once it is a second old or cleared.
 * ReadRightAfterPress clears the state, presses, reads and repeats the press whenever the reading
 * came too late to mean anything.
 */
#include "TestSupport.h"
#include "platform/UserCancel.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QShortcut>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <tuple>
#include <utility>

namespace {

// Sends both the press and the release, so the window gets a whole keystroke.
void Press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyPress(window, key, modifiers);
    QTest::keyRelease(window, key, modifiers);
}

// A press is forgotten a second after it was made, so what is read later than that (the machine
// stalled between the press and the reading) tells nothing: then the press is made again.
template <typename Read>
auto ReadRightAfterPress(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers, const Read &read)
{
    // One second, the same lifetime that AnOldPressIsForgotten relies on with its 1200 ms wait.
    constexpr qint64 kPressLifetimeMs = 1000;
    // Bounds the retries: once this far timeout has passed, the last reading is returned even if
    // it came late.
    const QDeadlineTimer deadline(TestSupport::kFarTimeoutMs);
    for (;;) {
        // Each attempt starts with no press pending, so nothing left by an earlier attempt or case
        // can be read.
        UserCancel::Clear();
        QElapsedTimer sincePress;
        sincePress.start();
        Press(window, key, modifiers);
        const auto seen = read();
        // Example: a reading finished 300 ms after the press is returned; one finished at 1500 ms
        // makes the loop press again, unless the deadline has passed.
        if (sincePress.elapsed() <= kPressLifetimeMs || deadline.hasExpired())
            return seen;
    }
}

}

TEST(UserCancelTest, ReportsTheCommandPeriodPressOnce)
{
    QWidget window;
    window.show();
    UserCancel::Clear();
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool cancels;
    } cases[] = {
        {"Ctrl+period", Qt::Key_Period, Qt::ControlModifier, true},
        {"Ctrl+Shift+period", Qt::Key_Period, Qt::ControlModifier | Qt::ShiftModifier, true},
        {"period alone", Qt::Key_Period, Qt::NoModifier, false},
        {"Alt+period", Qt::Key_Period, Qt::AltModifier, false},
        {"Ctrl+comma", Qt::Key_Comma, Qt::ControlModifier, false},
        {"Ctrl alone", Qt::Key_Control, Qt::NoModifier, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // UserCancelled is read twice: the first reading takes the press, so the second must be
        // false in every case, even those that cancel.
        const auto [pending, cancelled, again] = ReadRightAfterPress(&window, c.key, c.modifiers, [] {
            // IsPending is read first and must leave the press in place, since the next reading is
            // still expected to equal cancels.
            const bool pending = UserCancel::IsPending();
            const bool cancelled = UserCancel::UserCancelled();
            return std::tuple{pending, cancelled, UserCancel::UserCancelled()};
        });
        EXPECT_EQ(pending, c.cancels);
        EXPECT_EQ(cancelled, c.cancels);
        EXPECT_FALSE(again) << "reported once";
    }
}

TEST(UserCancelTest, APressTakenByAShortcutStillCounts)
{
    QWidget window;
    int activated = 0;
    QShortcut shortcut(QKeySequence(Qt::CTRL | Qt::Key_Period), &window);
    QObject::connect(&shortcut, &QShortcut::activated, [&] { ++activated; });
    window.show();
    // A QShortcut with its default context fires only in the active window, hence the activation
    // and the wait below.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, TestSupport::kFarTimeoutMs));
    // The shortcut's count is taken with each reading, so that it is this press's alone.
    const auto [activations, cancelled] = ReadRightAfterPress(&window, Qt::Key_Period, Qt::ControlModifier, [&] {
        return std::pair{std::exchange(activated, 0), UserCancel::UserCancelled()};
    });
    EXPECT_EQ(activations, 1) << "the window still gets the key";
    EXPECT_TRUE(cancelled);
}

TEST(UserCancelTest, AnOldPressIsForgotten)
{
    QWidget window;
    window.show();
    Press(&window, Qt::Key_Period, Qt::ControlModifier);
    // 1200 ms is past the one-second lifetime, so both readings find nothing.
    QTest::qWait(1200);
    EXPECT_FALSE(UserCancel::IsPending());
    EXPECT_FALSE(UserCancel::UserCancelled());

    Press(&window, Qt::Key_Period, Qt::ControlModifier);
    // Clear drops a press made just before it.
    UserCancel::Clear();
    EXPECT_FALSE(UserCancel::UserCancelled());
}
