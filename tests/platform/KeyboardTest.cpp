/*
 * Checks that Keyboard's Async queries follow key events delivered to a shown widget. A key reads
 * down only between its own press and its own release. An auto-repeat release and press pair does
 * not count as a release, and the application losing activation forgets every held key. PeriodDown
 * reads key 47, which these tests tie to Qt::Key_Period.
 */
#include "platform/Keyboard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

bool PeriodDown()
{
    return Keyboard::AsyncKeyDown(47);
}

}

TEST(KeyboardTest, FollowsKeysPressedAndReleased)
{
    QWidget window;
    window.show();
    // Off the Mac, Ctrl stands for the command key, so three queries are checked against the
    // Control key.
    const struct {
        const char *name;
        Qt::Key key;
        std::function<bool()> held;
    } cases[] = {
        {"Ctrl is the command key off the Mac", Qt::Key_Control, Keyboard::AsyncOSKey},
        {"and so for the command key's other name", Qt::Key_Control, Keyboard::AsyncCommandKey},
        {"and the Control key itself", Qt::Key_Control, Keyboard::AsyncControlKey},
        {"Alt is Option", Qt::Key_Alt, Keyboard::AsyncOptionKey},
        {"Shift", Qt::Key_Shift, Keyboard::AsyncShiftKey},
        {"period is key 47", Qt::Key_Period, PeriodDown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Checked before the press, so a key left down by an earlier case would show here.
        EXPECT_FALSE(c.held());
        QTest::keyPress(&window, c.key);
        EXPECT_TRUE(c.held());
        QTest::keyRelease(&window, c.key);
        EXPECT_FALSE(c.held());
    }
}

TEST(KeyboardTest, KeysStayDownUntilTheirOwnRelease)
{
    // Events sent one by one: QTest's own press and release also press and release the
    // modifiers they name.
    QWidget window;
    window.show();
    auto send = [&](QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false) {
        QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
        QCoreApplication::sendEvent(&window, &event);
    };
    // Events sent one at a time through sendEvent press only the key named, so Shift and other
    // keys must stay up.
    send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    send(QEvent::KeyPress, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_TRUE(Keyboard::AsyncOSKey());
    EXPECT_TRUE(PeriodDown());
    // 43 is another key code; it must not read down just because other keys are.
    EXPECT_FALSE(Keyboard::AsyncKeyDown(43)) << "another key";
    EXPECT_FALSE(Keyboard::AsyncShiftKey());

    // An auto-repeat pair is not a release.
    send(QEvent::KeyRelease, Qt::Key_Period, Qt::ControlModifier, true);
    // The repeat flag on both events means the period never counts as released in between.
    send(QEvent::KeyPress, Qt::Key_Period, Qt::ControlModifier, true);
    EXPECT_TRUE(PeriodDown());

    // The period released, Ctrl still held.
    send(QEvent::KeyRelease, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_FALSE(PeriodDown());
    EXPECT_TRUE(Keyboard::AsyncOSKey());
    send(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_FALSE(Keyboard::AsyncOSKey());
}

TEST(KeyboardTest, LosingFocusToAnotherProgramForgetsHeldKeys)
{
    QWidget window;
    window.show();
    QTest::keyPress(&window, Qt::Key_Control);
    QTest::keyPress(&window, Qt::Key_Period, Qt::ControlModifier);
    QEvent deactivate(QEvent::ApplicationDeactivate);
    // Sent to the application object, where deactivation is announced when another program takes
    // the focus.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &deactivate);
    EXPECT_FALSE(Keyboard::AsyncOSKey());
    EXPECT_FALSE(PeriodDown());
}
