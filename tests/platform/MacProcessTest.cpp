/*
 * Checks MacProcess::BringToFront. With the program's only window minimized and a foreign QWindow
 * holding the focus, it restores and activates that window. With no windows it leaves nothing
 * active.
 */
#include "TestSupport.h"
#include "platform/MacProcess.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using TestSupport::WaitFor;

TEST(MacProcessTest, BringToFrontRestoresAndActivatesAWindow)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Main"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, TestSupport::kFarTimeoutMs));
    // Minimized only after it has been exposed, so the window exists on screen before it is
    // hidden.
    window.showMinimized();
    // Something that is not one of the program's windows has the focus: the program is behind.
    QWindow elsewhere;
    elsewhere.show();
    elsewhere.requestActivate();
    ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == &elsewhere; }));
    ASSERT_EQ(QApplication::activeWindow(), nullptr);

    MacProcess::BringToFront();
    EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &window; }));
    EXPECT_FALSE(window.isMinimized());
}

TEST(MacProcessTest, BringToFrontWithoutWindowsDoesNothing)
{
    MacProcess::BringToFront();
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
}
