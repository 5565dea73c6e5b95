#include "platform/UserCancel.h"

#include <QKeySequence>
#include <QShortcut>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

void Press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyPress(window, key, modifiers);
    QTest::keyRelease(window, key, modifiers);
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
        Press(&window, c.key, c.modifiers);
        EXPECT_EQ(UserCancel::IsPending(), c.cancels);
        EXPECT_EQ(UserCancel::UserCancelled(), c.cancels);
        EXPECT_FALSE(UserCancel::UserCancelled()) << "reported once";
    }
}

TEST(UserCancelTest, APressTakenByAShortcutStillCounts)
{
    QWidget window;
    int activated = 0;
    QShortcut shortcut(QKeySequence(Qt::CTRL | Qt::Key_Period), &window);
    QObject::connect(&shortcut, &QShortcut::activated, [&] { ++activated; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    UserCancel::Clear();
    Press(&window, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(activated, 1) << "the window still gets the key";
    EXPECT_TRUE(UserCancel::UserCancelled());
}

TEST(UserCancelTest, AnOldPressIsForgotten)
{
    QWidget window;
    window.show();
    Press(&window, Qt::Key_Period, Qt::ControlModifier);
    QTest::qWait(1200);
    EXPECT_FALSE(UserCancel::IsPending());
    EXPECT_FALSE(UserCancel::UserCancelled());

    Press(&window, Qt::Key_Period, Qt::ControlModifier);
    UserCancel::Clear();
    EXPECT_FALSE(UserCancel::UserCancelled());
}
