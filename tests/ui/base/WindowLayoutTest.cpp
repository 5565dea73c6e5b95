/*
 * Tests how controls follow their locked edges when a window is resized. WindowLayout::Anchored
 * takes a control's design rectangle, its lock flags, the design size and the current size, and
 * shifts or stretches the rectangle by the change in size. BaseWindow::Place records each control
 * with a name, a design rectangle and locks, so that a resize lays the controls out again and
 * Control can find them by name, type and index. A menu bar shown inside the window sits above the
 * content, which keeps its own size and coordinates.
 */
#include "TestSupport.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/WindowLayout.h"

#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// One row of the anchoring table: a label printed on failure, the lock flags, the window size now
// and the rectangle expected at that size.
struct AnchorCase {
    const char *what;
    int anchors;
    QSize current;
    QRect expected;
};

}

TEST(WindowLayoutTest, LockedEdgesKeepTheirDistances)
{
    // Designed at 20, 30, 100 x 40 in a 400 x 300 window.
    const QRect design(20, 30, 100, 40);
    const QSize designSize(400, 300);
    // At 500 x 350 the window grows by 100 across and 50 down, so a right lock alone moves x from
    // 20 to 120, and left with right widens 100 to 200. At 350 x 280 the change is -50 and -20, so
    // right-bottom gives 20 - 50 = -30 and 30 - 20 = 10. At 250 x 200 the stretch would be 100 -
    // 150 and 40 - 100, and both clamp at 0.
    const AnchorCase cases[] = {
        {"left top: stays", LockLeft | LockTop, QSize(500, 350), QRect(20, 30, 100, 40)},
        {"no lock: stays", 0, QSize(500, 350), QRect(20, 30, 100, 40)},
        {"right: moves across", LockRight | LockTop, QSize(500, 350), QRect(120, 30, 100, 40)},
        {"bottom: moves down", LockLeft | LockBottom, QSize(500, 350), QRect(20, 80, 100, 40)},
        {"left right: stretches", LockLeft | LockRight | LockTop, QSize(500, 350), QRect(20, 30, 200, 40)},
        {"top bottom: grows taller", LockLeft | LockTop | LockBottom, QSize(500, 350), QRect(20, 30, 100, 90)},
        {"all four", LockLeft | LockTop | LockRight | LockBottom, QSize(500, 350), QRect(20, 30, 200, 90)},
        {"right bottom, shrinking", LockRight | LockBottom, QSize(350, 280), QRect(-30, 10, 100, 40)},
        {"stretch shrinks to nothing, not below", LockLeft | LockRight | LockTop | LockBottom, QSize(250, 200),
         QRect(20, 30, 0, 0)},
    };
    for (const AnchorCase &testCase : cases)
        EXPECT_EQ(WindowLayout::Anchored(design, testCase.anchors, designSize, testCase.current), testCase.expected)
            << testCase.what;
}

TEST(WindowLayoutTest, WindowPlacesNamedControlsAndMovesThemOnResize)
{
    auto *window = new BaseWindow;
    window->SetDesignSize(600, 470);
    auto *list = new QLabel(window);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), window);
    auto *caption = new QLabel(window);
    window->Place(list, QStringLiteral("Definitions_LB"), 37, 41, 238, 197, LockLeft | LockTop | LockRight | LockBottom);
    window->Place(cancel, QStringLiteral("Cancel_PB"), 453, 430, 122, 20, LockRight | LockBottom);
    window->Place(caption, QStringLiteral("Caption_ST"), 27, 19, 122, 20, LockLeft | LockTop);

    EXPECT_EQ(window->Control<QPushButton>(QStringLiteral("Cancel_PB")), cancel);
    // Control returns null both for an unknown name and when the control under the name is not of
    // the requested type.
    EXPECT_EQ(window->Control<QLabel>(QStringLiteral("Cancel_PB")), nullptr);
    EXPECT_EQ(window->Control(QStringLiteral("Missing_PB")), nullptr);
    // Members of a control set share the name and are told apart by index.
    auto *second = new QLabel(window);
    window->Place(second, QStringLiteral("Caption_ST"), 27, 344, 122, 20, LockLeft | LockBottom);
    BaseWindow::SetControlIndex(caption, 0);
    BaseWindow::SetControlIndex(second, 1);
    EXPECT_EQ(window->Control<QLabel>(QStringLiteral("Caption_ST"), 1), second);
    EXPECT_EQ(window->Control<QLabel>(QStringLiteral("Caption_ST"), 0), caption);
    EXPECT_EQ(window->Control<QLabel>(QStringLiteral("Caption_ST"), 2), nullptr);
    // A control that was never given an index reports -1.
    EXPECT_EQ(BaseWindow::ControlIndex(list), -1);
    EXPECT_EQ(window->Width(), 600);
    EXPECT_EQ(window->Height(), 470);
    EXPECT_EQ(cancel->geometry(), QRect(453, 430, 122, 20));

    window->show();
    // Each edge moves by 100: the four-way list grows from 238 x 197 to 338 x 297, the
    // right-bottom button moves to 553, 530, and the left-top caption stays where it is.
    window->resize(700, 570);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return window->width() == 700; }));
    EXPECT_EQ(list->geometry(), QRect(37, 41, 338, 297));
    EXPECT_EQ(cancel->geometry(), QRect(553, 530, 122, 20));
    EXPECT_EQ(caption->geometry(), QRect(27, 19, 122, 20));

    // Back to the design size: everything is where it was laid out.
    window->resize(600, 470);
    // The rectangles match the design exactly, so the layout is worked out from the design
    // rectangle and not from the previous size.
    EXPECT_EQ(list->geometry(), QRect(37, 41, 238, 197));
    EXPECT_EQ(cancel->geometry(), QRect(453, 430, 122, 20));
    delete window;
}

#ifndef Q_OS_MACOS
// Left out on macOS, where Qt normally puts a window's menu bar in the system menu bar at the top
// of the screen instead of inside the window.
TEST(WindowLayoutTest, MenuBarInsideTheWindowSitsAboveTheContent)
{
    auto *window = new BaseWindow;
    window->SetDesignSize(400, 300);
    window->SetMinimumContentSize(400, 300);
    auto *button = new QPushButton(window);
    window->Place(button, QStringLiteral("OK_PB"), 300, 260, 80, 20, LockRight | LockBottom);
    window->SetMenuBarVisible(true);

    auto *bar = window->Control<QMenuBar>(QStringLiteral("MenuBar"));
    ASSERT_NE(bar, nullptr);
    const int barHeight = bar->height();
    ASSERT_GT(barHeight, 0);
    EXPECT_GE(bar->actions().size(), 5);
    // The content keeps its size and bounds; the window grows by the bar.
    EXPECT_EQ(window->Height(), 300);
    EXPECT_EQ(window->MinHeight(), 300);
    EXPECT_EQ(window->height(), 300 + barHeight);
    EXPECT_EQ(button->geometry(), QRect(300, 260 + barHeight, 80, 20));
    EXPECT_EQ(window->Top(), window->geometry().top() + barHeight);

    // SetHeight sets the content height; the button keeps its 40-pixel gap to the bottom edge, so
    // it lands at 350 - 40 = 310 below the bar.
    window->SetHeight(350);
    EXPECT_EQ(window->height(), 350 + barHeight);
    EXPECT_EQ(button->geometry(), QRect(300, 310 + barHeight, 80, 20));
    window->SetWidth(500);
    EXPECT_EQ(bar->width(), 500);
    delete window;
}
#endif
