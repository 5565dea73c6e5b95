/*
 * Tests for BaseWindow and KeyCodes: window identity, the open and close protocol, saved
 * placement, key translation, default and cancel buttons, window order, cascading, centring, the
 * window menu and frame clamping. ProtocolWindow records each protocol event and key it receives
 * so tests can check order and counts. The fixture removes the saved window status file, fixes the
 * screen at 1920x1080 and swaps the global gWindowState for a fresh local one, putting the old one
 * back in TearDown. Windows closed with delete-on-close are only destroyed once flushDeletes runs
 * the deferred deletes, so tests call it before checking a QPointer.
 */
#include "TestSupport.h"
#include "common/Globals.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "platform/SystemFolders.h"
#include "platform/Thread.h"
#include "platform/WindowList.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/KeyCodes.h"
#include "ui/base/MenuItem.h"
#include "ui/base/WindowMenuController.h"
#include "ui/base/WindowState.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A window that keeps its place, follows the protocol and notes its events.
class ProtocolWindow : public BaseWindow {
public:
    // The identifier is the title, so saved state is keyed by title; later tests look windows up
    // in state.pWindow by that name. The 300x200 design size is the height a restored window keeps
    // when only left, top and width were saved.
    explicit ProtocolWindow(const QString &title)
    {
        setWindowTitle(title);
        SetIdentifier(Title());
        SetDesignSize(300, 200);
        Field_ST = new QLabel(this);
        Place(Field_ST, QStringLiteral("Field_ST"), 20, 20, 100, 20, LockLeft | LockTop);
    }

    // RefCon is handed to FollowCloseProtocol at close. Events and Keys record the order of
    // protocol calls and key codes. SawQuitting latches once any close request came from quitting.
    // HandleKeys is what Event_KeyDown returns.
    QLabel *Field_ST = nullptr;
    QString RefCon;
    QStringList Events;
    QList<int> Keys;
    bool SawQuitting = false;
    bool HandleKeys = true;

protected:
    void Event_Open() override
    {
        Events << QStringLiteral("Open");
        FollowOpenProtocol(true);
    }
    // Returning true cancels the close, so a window with SetAllowClose(false) refuses both close()
    // and quitting.
    bool Event_CancelClose(bool appQuitting) override
    {
        Events << QStringLiteral("CancelClose");
        SawQuitting = SawQuitting || appQuitting;
        return !GetAllowClose();
    }
    void Event_Close() override
    {
        Events << QStringLiteral("Close");
        FollowCloseProtocol(RefCon, true);
    }
    // The Escape test sets HandleKeys to false so keys are not consumed here and can reach the
    // default and cancel buttons.
    bool Event_KeyDown(const QString &key) override
    {
        Keys << KeyCodes::Asc(key);
        return HandleKeys;
    }
};

// Runs a callable as the thread body. The destructor calls Kill before pBody, which captures the
// test's locals by reference, is destroyed.
class FunctionThread : public Thread {
public:
    explicit FunctionThread(std::function<void()> body) : pBody(std::move(body)) {}
    ~FunctionThread() override { Kill(); }

protected:
    void Event_Run() override { pBody(); }

private:
    std::function<void()> pBody;
};

class BaseWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops placements saved by earlier runs, which would otherwise change where windows open.
        QFile::remove(QDir(SystemFolders::Preferences()).filePath(QStringLiteral("Tillerby WindowStatus.xml")));
        // The screen area and its available area are the same rectangle, so placement checks do
        // not depend on the machine's screens or panels.
        WindowState::SetScreenSource([] {
            return QList<WindowState::ScreenArea>{{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)}};
        });
        // Every window created in the test reads and writes this fixture's state; TearDown
        // reinstalls the saved pointer.
        savedState = gWindowState;
        gWindowState = &state;
    }
    void TearDown() override
    {
        gWindowState = savedState;
        WindowState::SetScreenSource({});
    }

    static void flushDeletes()
    {
        // Objects scheduled with deleteLater are only destroyed when DeferredDelete events are
        // processed, which the tests need before checking a QPointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    WindowState state;
    WindowState *savedState = nullptr;
};

}

// A plain BaseWindow allows closing and has an empty identifier; the hooks called with no window
// or data return without effect.
TEST_F(BaseWindowTest, NewWindowMayCloseHasNoIdentifierAndEmptyHooks)
{
    BaseWindow window;
    EXPECT_TRUE(window.GetAllowClose());
    EXPECT_EQ(window.GetIdentifier(), QString());
    window.RefreshParameters(nullptr);
    window.PageUp();
    window.PageDown();
    window.WindowFinishCallback();
    window.WindowCancelCallback();
    window.SetAllowClose(false);
    EXPECT_FALSE(window.GetAllowClose());
    window.SetIdentifier(QStringLiteral("Main"));
    EXPECT_EQ(window.GetIdentifier(), QStringLiteral("Main"));
}

TEST_F(BaseWindowTest, UniqueIdsAreNeverReusedAndEndWithTheWindow)
{
    QList<quint64> ids;
    quint64 ended = 0;
    for (int i = 0; i < 3; ++i) {
        auto *window = new BaseWindow;
        EXPECT_FALSE(ids.contains(window->UniqueId()));
        ids << window->UniqueId();
        // windowEnded is emitted while the window is being deleted, carrying its id.
        QObject::connect(window, &BaseWindow::windowEnded, [&](quint64 id) { ended = id; });
        delete window;
        // A new window may well get the old address; never the old id.
        EXPECT_EQ(ended, ids.last());
    }
    EXPECT_LT(ids[0], ids[1]);
    EXPECT_LT(ids[1], ids[2]);
}

TEST_F(BaseWindowTest, OpenRunsOnceAndClosingFollowsThePermission)
{
    QPointer<ProtocolWindow> window = new ProtocolWindow(QStringLiteral("Processing"));
    window->show();
    window->hide();
    // Showing again after a hide must not run Event_Open a second time.
    window->show();
    EXPECT_EQ(window->Events, QStringList{QStringLiteral("Open")});

    window->SetAllowClose(false);
    EXPECT_FALSE(window->close());
    // Quitting asks every window to close; this one refuses and so stops the quit.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    flushDeletes();
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->SawQuitting);
    EXPECT_FALSE(window->Events.contains(QStringLiteral("Close")));

    window->SetAllowClose(true);
    // This time close() succeeds and Event_Close runs exactly once; the window then ends after the
    // deferred delete.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(window->Events.count(QStringLiteral("Close")), 1);
    flushDeletes();
    EXPECT_TRUE(window.isNull()) << "a closed window ends";
}

TEST_F(BaseWindowTest, ProtocolRestoresPlaceAndRefConSavedAtClose)
{
    auto *first = new ProtocolWindow(QStringLiteral("BASIC Scripts"));
    first->RefCon = QStringLiteral("Lookup");
    first->show();
    first->SetLeft(210);
    first->SetTop(190);
    first->SetWidth(420);
    first->close();
    flushDeletes();

    auto *second = new ProtocolWindow(QStringLiteral("BASIC Scripts"));
    // The RefCon saved at close is available as soon as a window with the same identifier exists,
    // before it is shown.
    EXPECT_EQ(gWindowState->GetRefCon(second), QStringLiteral("Lookup"));
    second->show();
    // Left, top and width come from the saved place; height 200 is the design size, as it was
    // never changed.
    EXPECT_EQ(QRect(second->Left(), second->Top(), second->Width(), second->Height()), QRect(210, 190, 420, 200));
    delete second;
}

TEST_F(BaseWindowTest, WindowClosedFromAFiberSavesItsPlace)
{
    QPointer<ProtocolWindow> window = new ProtocolWindow(QStringLiteral("Processing Status"));
    window->show();
    window->SetLeft(333);
    bool closed = false;
    FunctionThread run([&] {
        // Yields once before closing, so the close runs on a later turn of the thread rather than
        // directly inside Run; WaitFor then waits for the window to end.
        Thread::Yield();
        window->SetAllowClose(true);
        closed = window->close();
    });
    run.Run();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return window.isNull(); }));
    EXPECT_TRUE(closed);
    // Looked up by the title, which the constructor made the identifier.
    const std::optional<WindowDetails> saved = state.pWindow.Lookup(QStringLiteral("Processing Status"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->GetLeft(), 333);
}

TEST_F(BaseWindowTest, KeysReachKeyDownAsTheFrameworksCharacters)
{
    ProtocolWindow window(QStringLiteral("Keys"));
    // The window lives on the stack, so it must not delete itself when closed.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    // Expected codes: for example Return gives 13 but Enter gives 3, the arrows 28 to 31, Delete
    // 127, and letters their lowercase character.
    const std::pair<Qt::Key, int> cases[] = {
        {Qt::Key_PageUp, 11}, {Qt::Key_PageDown, 12}, {Qt::Key_Return, 13}, {Qt::Key_Enter, 3},
        {Qt::Key_Escape, 27}, {Qt::Key_Left, 28}, {Qt::Key_Right, 29}, {Qt::Key_Up, 30},
        {Qt::Key_Down, 31}, {Qt::Key_Backspace, 8}, {Qt::Key_Delete, 127}, {Qt::Key_Tab, 9},
        {Qt::Key_Home, 1}, {Qt::Key_End, 4}, {Qt::Key_A, 'a'},
    };
    for (const auto &[key, code] : cases) {
        window.Keys.clear();
        // Sent to a control that takes no keys, so it travels up to the window as typed keys do.
        QTest::keyClick(window.Field_ST, key);
        EXPECT_EQ(window.Keys, QList<int>{code}) << QKeySequence(key).toString().toStdString();
    }
    window.Keys.clear();
    // F5 has no code, so Event_KeyDown is not called and the window stays open.
    QTest::keyClick(window.Field_ST, Qt::Key_F5);
    EXPECT_TRUE(window.Keys.isEmpty());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(BaseWindowTest, EscapePressesTheCancelButtonAndReturnTheDefaultButton)
{
    QPointer<ProtocolWindow> window = new ProtocolWindow(QStringLiteral("Question"));
    window->HandleKeys = false;
    auto *ok = new QPushButton(QStringLiteral("OK"), window);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), window);
    // Both buttons are locked to the right and bottom; OK at x 200, Cancel to its left at 110.
    window->Place(ok, QStringLiteral("OK_PB"), 200, 160, 80, 20, LockRight | LockBottom);
    window->Place(cancel, QStringLiteral("Cancel_PB"), 110, 160, 80, 20, LockRight | LockBottom);
    ok->setDefault(true);
    int okPressed = 0;
    int cancelPressed = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++okPressed; });
    QObject::connect(cancel, &QPushButton::clicked, [&] { ++cancelPressed; });
    window->show();

    // Without a cancel button Escape does nothing, and never closes the window by itself.
    QTest::keyClick(window->Field_ST, Qt::Key_Escape);
    flushDeletes();
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(cancelPressed, 0);

    // Only after SetCancelButton does Escape press Cancel.
    window->SetCancelButton(cancel);
    QTest::keyClick(window->Field_ST, Qt::Key_Escape);
    EXPECT_EQ(cancelPressed, 1);
    QTest::keyClick(window->Field_ST, Qt::Key_Return);
    EXPECT_EQ(okPressed, 1);
    // Also while another button has the focus.
    cancel->setFocus();
    // Return and Enter on the focused Cancel button both press OK, bringing okPressed from 1 to 3
    // while cancelPressed stays 1.
    QTest::keyClick(cancel, Qt::Key_Return);
    QTest::keyClick(cancel, Qt::Key_Enter);
    EXPECT_EQ(okPressed, 3);
    EXPECT_EQ(cancelPressed, 1);
    EXPECT_TRUE(window->isVisible());
    // Deleted directly, so the window must still exist here; the isVisible check above relies on
    // that.
    delete window;
}

TEST_F(BaseWindowTest, WindowListHasTheMostRecentlyActivatedFirst)
{
    auto *a = new ProtocolWindow(QStringLiteral("A"));
    auto *b = new ProtocolWindow(QStringLiteral("B"));
    a->show();
    b->show();
    ASSERT_GE(WindowList::WindowCount(), 2);
    EXPECT_EQ(WindowList::Window(0), b);
    a->activateWindow();
    // Activation goes through the window system, so the order is only checked after it arrives.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return WindowList::Window(0) == a; }));
    EXPECT_EQ(WindowList::Window(1), b);
    delete a;
    // Deleting the most recent window removes it from the list, leaving B first.
    EXPECT_EQ(WindowList::Window(0), b);
    delete b;
}

TEST_F(BaseWindowTest, OpeningWindowCountsItselfInTheCascade)
{
    auto *first = new ProtocolWindow(QStringLiteral("First"));
    first->SetLeft(100);
    first->SetTop(100);
    first->show();
    WindowDetails saved;
    saved.SetName(QStringLiteral("Second"));
    saved.SetLeft(100);
    saved.SetTop(100);
    saved.SetWidth(300);
    saved.SetHeight(200);
    // A saved entry for Second at 100,100, exactly on First.
    state.pWindow.Value(saved.GetName(), saved);

    // Laid out at 120, 100: its own left pushes the cascade on once more.
    auto *second = new ProtocolWindow(QStringLiteral("Second"));
    second->SetLeft(120);
    second->SetTop(100);
    second->show();
    // One 20-pixel step right and down from the laid-out 120,100.
    EXPECT_EQ(QPoint(second->Left(), second->Top()), QPoint(140, 120));
    delete second;
    delete first;
}

TEST_F(BaseWindowTest, PlacementCentresOnTheMainScreenOrOverTheParent)
{
    // Uses the real primary screen rather than the fixture's screen source.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    auto *centred = new ProtocolWindow(QStringLiteral("Centred"));
    centred->SetPlacement(BaseWindow::kPlacementMainScreen);
    centred->show();
    // For a 1920x1080 area at the origin this gives (810, 440).
    EXPECT_EQ(QPoint(centred->Left(), centred->Top()),
              QPoint(screen.left() + (screen.width() - 300) / 2, screen.top() + (screen.height() - 200) / 2));

    auto *child = new BaseWindow(centred);
    child->SetDesignSize(100, 50);
    child->SetPlacement(BaseWindow::kPlacementParentWindow);
    child->show();
    // Centred over the parent: (300 - 100) / 2 = 100 and (200 - 50) / 2 = 75.
    EXPECT_EQ(QPoint(child->Left(), child->Top()), QPoint(centred->Left() + 100, centred->Top() + 75));
    delete centred;
}

TEST_F(BaseWindowTest, ProtocolListsTheWindowInTheWindowMenuWhileItIsOpen)
{
    WindowMenuController controller;
    // The global controller is swapped for a local one and put back at the end.
    WindowMenuController *savedController = gWindowMenuController;
    gWindowMenuController = &controller;
    MenuItem *menu = WindowMenuController::WindowMenu();
    ASSERT_NE(menu, nullptr);
    const qsizetype before = menu->Children().size();

    QPointer<ProtocolWindow> window = new ProtocolWindow(QStringLiteral("Listed"));
    window->show();
    ASSERT_EQ(menu->Children().size(), before + 1);
    EXPECT_EQ(menu->Children().last()->text(), QStringLiteral("Listed"));
    window->close();
    // The entry goes at close, before the window is deleted.
    EXPECT_EQ(menu->Children().size(), before);
    flushDeletes();
    gWindowMenuController = savedController;
}

TEST(BaseWindowFrameTest, FrameGoesOntoTheAreaAsLittleAsItTakes)
{
    // The area starts 30 pixels down, below a panel, and is 770 high, ending at y 800.
    const QRect area(0, 30, 1280, 770); // a panel above
    const struct {
        const char *what;
        QRect frame;
        QPoint corner;
    } cases[] = {
        {"inside stays", QRect(100, 100, 600, 500), QPoint(100, 100)},
        {"title bar above the area", QRect(340, 10, 600, 500), QPoint(340, 30)},
        {"title bar above the screen", QRect(-1, -20, 602, 514), QPoint(0, 30)},
        {"off the right and the bottom", QRect(1000, 600, 600, 500), QPoint(680, 300)},
        {"larger than the area keeps its top left corner on it", QRect(-50, -50, 1400, 900), QPoint(0, 30)},
    };
    // FrameOnScreen returns the top-left corner for the frame. For "off the right and the bottom":
    // x = 1280 - 600 = 680 and y = 800 - 500 = 300.
    for (const auto &c : cases)
        EXPECT_EQ(BaseWindow::FrameOnScreen(c.frame, area), c.corner) << c.what;
}

// KeyString takes the letter from the key code when Ctrl is held, uppercase with Shift, and
// otherwise passes the event's text through.
TEST(KeyCodesTest, CommandLettersAreTheLettersNotControlCharacters)
{
    // As the window system delivers them: Ctrl+A carries the text "\x01".
    const QKeyEvent commandA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    const QKeyEvent commandShiftB(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier,
                                  QStringLiteral("\x02"));
    const QKeyEvent plain(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    const QKeyEvent accented(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("\u00e9"));
    EXPECT_EQ(KeyCodes::KeyString(&commandA), QStringLiteral("a"));
    EXPECT_EQ(KeyCodes::KeyString(&commandShiftB), QStringLiteral("B"));
    EXPECT_EQ(KeyCodes::KeyString(&plain), QStringLiteral("a"));
    EXPECT_EQ(KeyCodes::KeyString(&accented), QStringLiteral("\u00e9"));
}
