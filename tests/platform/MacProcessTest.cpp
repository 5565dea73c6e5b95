#include "platform/MacProcess.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {
// Waits for the condition; QTRY_VERIFY would return from a test without a failure gtest sees.
template<typename Condition>
bool waitFor(Condition condition, int timeoutMs = 2000)
{
    for (int waited = 0; waited < timeoutMs && !condition(); waited += 10)
        QTest::qWait(10);
    return condition();
}
}

TEST(MacProcessTest, BringToFrontRestoresAndActivatesAWindow)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Main"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.showMinimized();
    // Something that is not one of the program's windows has the focus: the program is behind.
    QWindow elsewhere;
    elsewhere.show();
    elsewhere.requestActivate();
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == &elsewhere; }));
    ASSERT_EQ(QApplication::activeWindow(), nullptr);

    MacProcess::BringToFront();
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));
    EXPECT_FALSE(window.isMinimized());
}

TEST(MacProcessTest, BringToFrontWithoutWindowsDoesNothing)
{
    MacProcess::BringToFront();
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
}
