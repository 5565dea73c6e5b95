/*
 * Tests WindowMenuController, which keeps the Window menu's list of open windows. Each
 * ListedWindow joins the list through the open protocol and leaves it through the close protocol.
 * The fixture points the global gWindowMenuController at a fresh controller for each test. It
 * reads the menu's children back as WindowMenuItem objects, along with the Window menu of any
 * window's own menu bar. Items are matched to windows by identity, keep the title their window had
 * when it opened, carry a check mark for the front window and bring their window forward when
 * chosen.
 */
#include "TestSupport.h"
#include "common/Globals.h"
#include "platform/WindowList.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/base/WindowMenuController.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A window that follows the open and close protocol and is listed in the Window menu.
class ListedWindow : public BaseWindow {
public:
    explicit ListedWindow(const QString &title)
    {
        setWindowTitle(title);
        SetIdentifier(title);
        SetDesignSize(200, 100);
    }

protected:
    void Event_Open() override { FollowOpenProtocol(true); }
    void Event_Close() override { FollowCloseProtocol(QString(), true); }
};

class WindowMenuControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller = std::make_unique<WindowMenuController>();
        // The global is set before any window opens, so every window in the test reaches this
        // controller through it.
        gWindowMenuController = controller.get();
    }
    void TearDown() override
    {
        // A QPointer turns null once its window has been deleted, as closed windows are here, and
        // deleting null does nothing, so only windows still alive are deleted.
        for (const QPointer<QWidget> &window : std::as_const(windows))
            delete window.data();
        // Flushing deferred deletions removes windows queued for deletion now, while the
        // controller they report to still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The global is cleared before the unique_ptr member destroys the controller after
        // TearDown, so nothing can reach a deleted controller through it.
        gWindowMenuController = nullptr;
        Menu::Release();
    }

    ListedWindow *open(const QString &title)
    {
        auto *window = new ListedWindow(title);
        windows.append(window);
        window->show();
        return window;
    }

    static QList<WindowMenuItem *> items()
    {
        QList<WindowMenuItem *> result;
        // qobject_cast yields null for a child that is not a WindowMenuItem; captions turns that
        // into a placeholder, so a stray item shows up in the failure message instead of crashing
        // the test.
        for (MenuItem *item : WindowMenuController::WindowMenu()->Children())
            result.append(qobject_cast<WindowMenuItem *>(item));
        return result;
    }

    static QStringList captions()
    {
        QStringList result;
        for (WindowMenuItem *item : items())
            result.append(item ? item->Text() : QStringLiteral("<not a window item>"));
        return result;
    }

    // The Window menu as a window's own menu bar shows it.
    static QStringList barCaptions(QMenuBar *bar)
    {
        QStringList result;
        // Only menus titled "Window" are read, so other menus on the bar add nothing to the
        // result.
        for (QAction *menu : bar->actions())
            if (menu->text() == QLatin1String("Window"))
                for (QAction *item : menu->menu()->actions())
                    result.append(item->text());
        return result;
    }

    std::unique_ptr<WindowMenuController> controller;
    QList<QPointer<QWidget>> windows;
};

}

TEST_F(WindowMenuControllerTest, ListsWindowsInOrderOfOpeningOnEveryMenuBar)
{
    ListedWindow *first = open(QStringLiteral("Definition Control"));
    first->SetMenuBarVisible(true);
    ListedWindow *second = open(QStringLiteral("Preferences"));
    second->SetMenuBarVisible(true);
    // A window whose bar was made before the others opened sees them too.
    open(QStringLiteral("Script & SQL"));

    const QStringList expected = {QStringLiteral("Definition Control"), QStringLiteral("Preferences"),
                                  QStringLiteral("Script & SQL")};
    EXPECT_EQ(captions(), expected);
    for (ListedWindow *window : {first, second}) {
        // Both windows built their bars before the third window opened, so finding all three
        // captions on them shows that the bars follow later changes.
        auto *bar = window->findChild<QMenuBar *>();
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(barCaptions(bar).size(), 3);
        EXPECT_EQ(barCaptions(bar).at(1), QStringLiteral("Preferences"));
        // Qt's form of a single ampersand.
        EXPECT_EQ(barCaptions(bar).at(2), QStringLiteral("Script && SQL"));
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(items().at(i)->Window(), windows.at(i).data()) << i;
}

TEST_F(WindowMenuControllerTest, ClosingRemovesTheItemOfThatVeryWindow)
{
    ListedWindow *one = open(QStringLiteral("Report"));
    ListedWindow *two = open(QStringLiteral("Report"));
    ListedWindow *last = open(QStringLiteral("Main"));
    ASSERT_EQ(items().size(), 3);

    // The later of two windows of the same title goes: the earlier one's item stays.
    two->close();
    ASSERT_EQ(items().size(), 2);
    EXPECT_TRUE(items().at(0)->IsWindow(one));
    EXPECT_TRUE(items().at(1)->IsWindow(last));
    EXPECT_FALSE(items().at(0)->IsWindow(nullptr));

    one->close();
    ASSERT_EQ(items().size(), 1);
    EXPECT_TRUE(items().at(0)->IsWindow(last));
    // Closed windows are deleted later, so the test waits for both pointers to turn null.
    EXPECT_TRUE(TestSupport::WaitFor([this] { return windows.at(0).isNull() && windows.at(1).isNull(); }));
}

TEST_F(WindowMenuControllerTest, RemovingAWindowWithoutAnItemChangesNothing)
{
    open(QStringLiteral("Main"));
    QWidget stranger;
    controller->RemoveWindowFromMenu(&stranger);
    controller->RemoveWindowFromMenu(nullptr);
    EXPECT_EQ(captions(), QStringList{QStringLiteral("Main")});
}

TEST_F(WindowMenuControllerTest, ItemKeepsTheTitleTheWindowHadWhenItOpened)
{
    ListedWindow *window = open(QStringLiteral("Untitled"));
    window->setWindowTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(captions(), QStringList{QStringLiteral("Untitled")});
}

TEST_F(WindowMenuControllerTest, CheckMarkFollowsTheFrontWindowAndEveryItemIsEnabled)
{
    ListedWindow *back = open(QStringLiteral("Back"));
    ListedWindow *front = open(QStringLiteral("Front"));
    // The newest window has to reach the front of WindowList before the marks can be checked;
    // UpdateMenuItems then sets them.
    ASSERT_TRUE(TestSupport::WaitFor([front] { return WindowList::Window(0) == front; }));

    Menu::Instance()->UpdateMenuItems();
    ASSERT_EQ(items().size(), 2);
    EXPECT_TRUE(items().at(0)->isEnabled());
    EXPECT_TRUE(items().at(1)->isEnabled());
    EXPECT_FALSE(items().at(0)->isChecked());
    EXPECT_TRUE(items().at(1)->isChecked());

    // Choosing the back window's item brings it forward; the mark moves with it.
    items().at(0)->trigger();
    ASSERT_TRUE(TestSupport::WaitFor([back] { return WindowList::Window(0) == back; }));
    Menu::Instance()->UpdateMenuItems();
    EXPECT_TRUE(items().at(0)->isChecked());
    EXPECT_FALSE(items().at(1)->isChecked());
}

TEST_F(WindowMenuControllerTest, ChoosingAnItemShowsAHiddenWindow)
{
    ListedWindow *hidden = open(QStringLiteral("Hidden"));
    open(QStringLiteral("Other"));
    hidden->hide();
    ASSERT_EQ(items().size(), 2);

    // Choosing the item of a hidden window is expected to return false from Action, yet the window
    // is shown and brought to the front.
    EXPECT_FALSE(items().at(0)->Action());
    EXPECT_TRUE(hidden->isVisible());
    EXPECT_TRUE(TestSupport::WaitFor([hidden] { return WindowList::Window(0) == hidden; }));
}

TEST_F(WindowMenuControllerTest, AWindowDeletedWithoutClosingLeavesNoItem)
{
    open(QStringLiteral("Kept"));
    ListedWindow *gone = open(QStringLiteral("Gone"));
    // A plain delete runs no close protocol, yet the test expects the item to go with the window.
    delete gone;
    EXPECT_EQ(captions(), QStringList{QStringLiteral("Kept")});
}
