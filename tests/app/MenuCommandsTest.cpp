/*
 * Tests Menu's command routing and item enabling: which items are enabled with no window, how
 * Close Window picks its window, the order in which enabling steps run (application, window behind
 * a floating one, front window, focused control), how a command passes from the focused control to
 * the front window to the application, shortcuts, About, Display Text File and Quit. The fixture
 * creates tbTY, installs the Menu singleton as its menu bar, adds the application's handlers and
 * stubs the URL hook so help items open nothing. Windows come from Open and are held by QPointer,
 * since program windows delete themselves when closed.
 */
#include "TestSupport.h"
#include "app/BannerWindow.h"
#include "app/tbTY.h"
#include "platform/DialogSeam.h"
#include "platform/WindowList.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "windows/browsing/EmailTextWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <set>

// A program window whose close check refuses while its close permission is off.
class CommandTestWindow : public BaseWindow {
    Q_OBJECT
public:
    CommandTestWindow() { resize(200, 100); }

protected:
    // Returning true cancels the close, so the window refuses exactly while its close permission
    // is off.
    bool Event_CancelClose(bool) override { return !GetAllowClose(); }
};

namespace {

class MenuCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<tbTY>();
        // The menu bar and the application's handlers must exist before any dispatch or update.
        app->SetMenuBar(Menu::Instance());
        app->_ApplicationAddMenuHandlers();
        // An empty hook makes the items that show a web page do nothing.
        Menu::SetShowURLHook([](const QUrl &) {});
    }
    void TearDown() override
    {
        CloseAll();
        // About boxes are top-level BannerWindows that Open never tracks, so they are found and
        // deleted here.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<BannerWindow *>(widget))
                delete widget;
        Menu::SetShowURLHook({});
        app.reset();
        // The Menu singleton goes last, after the application object that used it.
        Menu::Release();
    }

    // Shows a window in front of the ones shown before it.
    CommandTestWindow *Open(int frame = -1, Qt::WindowFlags flags = Qt::Window)
    {
        auto *window = new CommandTestWindow;
        windows.append(window);
        // Flags are set only when they differ from the default, before showing, since WindowList
        // reads the frame kind from them.
        if (flags != Qt::Window)
            window->setWindowFlags(flags);
        if (frame >= 0)
            WindowList::SetFrame(window, frame);
        window->show();
        // Lets the show take effect, so each window opened later stands in front of the earlier
        // ones.
        QCoreApplication::processEvents();
        return window;
    }

    std::set<QString> EnabledItems()
    {
        // The update runs first, so the result reflects the windows open now rather than an
        // earlier state.
        Menu::Instance()->UpdateMenuItems();
        std::set<QString> names;
        for (MenuItem *item : Menu::Instance()->AllItems())
            if (!item->isSeparator() && item->isEnabled())
                names.insert(item->Name());
        return names;
    }

    bool Enabled(const char *name)
    {
        Menu::Instance()->UpdateMenuItems();
        // The item is looked up by name and must exist; its enabled state is read after a fresh
        // update.
        return Menu::Instance()->FindItem(QLatin1String(name))->isEnabled();
    }

    // Program windows delete themselves when they close; the rest go here.
    void CloseAll()
    {
        // Windows that deleted themselves are null here, and deleting null does nothing.
        for (const QPointer<CommandTestWindow> &window : std::as_const(windows))
            delete window.data();
        windows.clear();
    }

    std::unique_ptr<tbTY> app;
    QList<QPointer<CommandTestWindow>> windows;
};

TEST_F(MenuCommandsTest, WithNoWindowOnlyAutoItemsAndTheAlwaysRulesAreEnabled)
{
    // The items enabled with no window open: the ones that enable themselves and the ones whose
    // rule enables them always.
    const std::set<QString> expected = {
        QStringLiteral("FileQuit"), QStringLiteral("FilePageSetup"), QStringLiteral("EditFind"),
        QStringLiteral("DefnTest"), QStringLiteral("HelpHomePage"),
        QStringLiteral("HelpSupport"), QStringLiteral("HelpFeedback"), QStringLiteral("HelpOnlineManual"),
        QStringLiteral("OnlineManualPart1"), QStringLiteral("OnlineManualPart2"), QStringLiteral("OnlineManualPart3"),
        QStringLiteral("OnlineManualPart4"), QStringLiteral("OnlineManualPart5"), QStringLiteral("OnlineManualPart6"),
        QStringLiteral("OnlineManualPart7"), QStringLiteral("OnlineManualPart9"), QStringLiteral("HelpScreenCasts"),
        QStringLiteral("HelpCheckforNewVersion"), QStringLiteral("HelpDisplayText"), QStringLiteral("AppleAbout"),
    };
    // Process Definition(s) enables itself, but with nothing to process it stays off.
    EXPECT_EQ(EnabledItems(), expected);

    // An item a window enabled earlier goes back to its flag at the next update.
    Menu::Instance()->FindItem(QStringLiteral("FilePrint"))->SetEnabled(true);
    // SetEnabled does not last: the update puts the item back to what its rule says.
    EXPECT_FALSE(Enabled("FilePrint"));
}

TEST_F(MenuCommandsTest, CloseWindowIsEnabledByTheFirstDocumentWindowThatMayClose)
{
    // Windows are opened in list order, so the last pair is the front window.
    const struct {
        const char *what;
        std::vector<std::pair<int, bool>> backToFront; // frame kind, close permission
        bool enabled;
    } cases[] = {
        {"no window", {}, false},
        {"a document window", {{WindowList::kDocument, true}}, true},
        {"floating window over a document window", {{WindowList::kDocument, true}, {WindowList::kFloating, true}}, true},
        {"only the variable test window", {{WindowList::kRounded, true}}, false},
        {"refusing document window over one that may close", {{WindowList::kDocument, true}, {WindowList::kDocument, false}}, true},
        {"only a refusing document window", {{WindowList::kDocument, false}}, false},
        {"modal dialog alone", {{WindowList::kMovableModal, true}}, false},
    };
    for (const auto &c : cases) {
        // Each case starts from no open windows.
        CloseAll();
        for (const auto &[frame, allow] : c.backToFront)
            Open(frame)->SetAllowClose(allow);
        // Floating windows are skipped, refusing ones are passed over, and the variable test
        // window (rounded) and modal dialogs never enable the item.
        EXPECT_EQ(Enabled("FileCloseWindow"), c.enabled) << c.what;
        // Whatever is in front, these stay enabled.
        EXPECT_TRUE(Enabled("FilePageSetup")) << c.what;
        EXPECT_TRUE(Enabled("HelpOnlineManual")) << c.what;
        EXPECT_TRUE(Enabled("AppleAbout")) << c.what;
    }
}

TEST_F(MenuCommandsTest, FrameKindsFollowTheWindowFlags)
{
    // Default flags give a document window, a Tool window is floating, a frameless one is a plain
    // box, and an explicit frame kind overrides the flags.
    EXPECT_EQ(WindowList::FrameOf(Open()), WindowList::kDocument);
    EXPECT_EQ(WindowList::FrameOf(Open(-1, Qt::Tool)), WindowList::kFloating);
    EXPECT_EQ(WindowList::FrameOf(Open(-1, Qt::Window | Qt::FramelessWindowHint)), WindowList::kPlainBox);
    EXPECT_EQ(WindowList::FrameOf(Open(WindowList::kRounded)), WindowList::kRounded);
    QDialog dialog;
    // A non-modal dialog counts as a document window; making it modal turns it into a movable
    // modal.
    EXPECT_EQ(WindowList::FrameOf(&dialog), WindowList::kDocument);
    dialog.setModal(true);
    EXPECT_EQ(WindowList::FrameOf(&dialog), WindowList::kMovableModal);
}

TEST_F(MenuCommandsTest, CloseWindowClosesTheFrontDocumentOrVariableTestWindow)
{
    {
        QPointer<CommandTestWindow> document = Open();
        QPointer<CommandTestWindow> floating = Open(WindowList::kFloating);
        // Index 0 of the window list is the front window.
        ASSERT_EQ(WindowList::Window(0), floating);
        Menu::Instance()->Dispatch(QStringLiteral("FileCloseWindow"));
        ASSERT_TRUE(floating);
        EXPECT_TRUE(floating->isVisible());
        // The floating window is passed over and the document behind it closes; it may already be
        // deleted or only hidden.
        EXPECT_TRUE(!document || !document->isVisible());
    }
    {
        CloseAll();
        QPointer<CommandTestWindow> variableTest = Open(WindowList::kRounded);
        Menu::Instance()->Dispatch(QStringLiteral("FileCloseWindow"));
        // Close Window also closes a variable test window that stands alone in front.
        EXPECT_TRUE(!variableTest || !variableTest->isVisible());
    }
    {
        // The front window refuses; the command stops there and the one behind stays open.
        CloseAll();
        QPointer<CommandTestWindow> behind = Open();
        QPointer<CommandTestWindow> front = Open();
        front->SetAllowClose(false);
        Menu::Instance()->Dispatch(QStringLiteral("FileCloseWindow"));
        ASSERT_TRUE(front && behind);
        EXPECT_TRUE(front->isVisible());
        EXPECT_TRUE(behind->isVisible());
    }
}

TEST_F(MenuCommandsTest, EnablingStepsRunForTheApplicationThenFrontWindowThenFocusedControl)
{
    CommandTestWindow *back = Open();
    auto *layout = new QVBoxLayout(back);
    layout->addWidget(new QLineEdit(back));
    // This step turns Close Window off, but the window stays behind, so the step must not run.
    Menu::SetEnableMenuItems(back, [] { FileCloseWindow()->SetEnabled(false); });

    CommandTestWindow *front = Open();
    auto *frontLayout = new QVBoxLayout(front);
    auto *field = new QLineEdit(front);
    frontLayout->addWidget(field);
    field->show();
    // Focus makes this field the focused control whose step runs last.
    field->setFocus();
    QStringList order;
    Menu::SetEnableMenuItems(front, [&order] {
        order << QStringLiteral("window");
        FilePrint()->SetEnabled(true);
        EditUndo()->SetEnabled(true);
        EditUndo()->setText(QStringLiteral("Undo Typing"));
    });
    Menu::SetEnableMenuItems(field, [&order] {
        order << QStringLiteral("control");
        // A focused list turns these off, whatever the window said.
        EditUndo()->SetEnabled(false);
        EditUndo()->setText(QStringLiteral("Can't Undo"));
        EditFind()->SetEnabled(false);
    });

    // Runs the front window's step before the control's, so the control's changes to Undo overrule
    // the window's.
    Menu::Instance()->UpdateMenuItems();
    EXPECT_EQ(order, QStringList({QStringLiteral("window"), QStringLiteral("control")}));
    EXPECT_TRUE(FilePrint()->isEnabled());
    EXPECT_FALSE(EditUndo()->isEnabled());
    EXPECT_EQ(EditUndo()->text(), QStringLiteral("Can't Undo"));
    EXPECT_FALSE(EditFind()->isEnabled());
    // The window behind has no say while another is in front.
    EXPECT_TRUE(FileCloseWindow()->isEnabled());

    // Once the front window is gone its steps stop running.
    order.clear();
    front->close();
    // Posted deferred deletes are flushed, so the closed window is destroyed rather than only
    // hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Menu::Instance()->UpdateMenuItems();
    EXPECT_TRUE(order.isEmpty());
    EXPECT_FALSE(FilePrint()->isEnabled());
    // The back window is now in front and its step turns Close Window off.
    EXPECT_FALSE(FileCloseWindow()->isEnabled());
}

TEST_F(MenuCommandsTest, CommandsGoToTheFocusedControlThenTheFrontWindowThenTheApplication)
{
    CommandTestWindow *window = Open();
    auto *layout = new QVBoxLayout(window);
    auto *field = new QLineEdit(window);
    layout->addWidget(field);
    field->show();
    field->setFocus();

    QStringList calls;
    bool controlTakes = false;
    bool windowTakes = false;
    Menu::AddMenuHandler(field, QStringLiteral("EditSelectAll"), [&] { calls << QStringLiteral("control"); return controlTakes; });
    // Bound in lower case to the same command, which reaches it all the same.
    Menu::AddMenuHandler(window, QStringLiteral("editselectall"), [&] { calls << QStringLiteral("window"); return windowTakes; });

    const struct {
        bool controlTakes;
        bool windowTakes;
        QStringList calls;
    } cases[] = {
        {true, true, {QStringLiteral("control")}},
        {false, true, {QStringLiteral("control"), QStringLiteral("window")}},
        // Neither: the application's Select All takes it and reports it handled.
        {false, false, {QStringLiteral("control"), QStringLiteral("window")}},
    };
    // A handler returning true stops the command there; false passes it on to the next one.
    for (const auto &c : cases) {
        calls.clear();
        controlTakes = c.controlTakes;
        windowTakes = c.windowTakes;
        // Dispatch reports the command as handled in all three cases, through the application's
        // Select All when neither handler takes it.
        EXPECT_TRUE(Menu::Instance()->Dispatch(QStringLiteral("EditSelectAll")));
        EXPECT_EQ(calls, c.calls);
    }

    // A name bound in another letter case still reaches its handler; one nobody binds is
    // not handled.
    bool printed = false;
    Menu::AddMenuHandler(window, QStringLiteral("Fileprint"), [&] { printed = true; return true; });
    EXPECT_TRUE(Menu::Instance()->Dispatch(QStringLiteral("FilePrint")));
    EXPECT_TRUE(printed);
    // DefnTest is enabled with no windows, yet no handler is bound to it, so Dispatch reports
    // false.
    EXPECT_FALSE(Menu::Instance()->Dispatch(QStringLiteral("DefnTest")));

    // A destroyed control's bindings go with it.
    delete field;
    calls.clear();
    windowTakes = true;
    // The field's binding is gone with the field, so only the window's handler is called now.
    Menu::Instance()->Dispatch(QStringLiteral("EditSelectAll"));
    EXPECT_EQ(calls, QStringList({QStringLiteral("window")}));
}

TEST_F(MenuCommandsTest, AFloatingWindowInFrontLeavesTheWindowBehindItReachable)
{
    CommandTestWindow *other = Open();
    CommandTestWindow *document = Open();
    CommandTestWindow *palette = Open(WindowList::kFloating);
    auto *layout = new QVBoxLayout(palette);
    auto *field = new QLineEdit(palette);
    layout->addWidget(field);
    field->show();
    field->setFocus();
    // The floating palette counts as the front window.
    ASSERT_EQ(Menu::FrontWindow(), palette);

    QStringList calls;
    // Both windows behind the palette bind ScriptsCompile; only the document, which stands right
    // behind the palette, may receive it.
    Menu::AddMenuHandler(other, QStringLiteral("ScriptsCompile"), [&] { calls << QStringLiteral("other"); return true; });
    Menu::AddMenuHandler(document, QStringLiteral("ScriptsCompile"), [&] { calls << QStringLiteral("document"); return true; });
    Menu::AddMenuHandler(field, QStringLiteral("EditPaste"), [&] { calls << QStringLiteral("field"); return true; });
    Menu::AddMenuHandler(document, QStringLiteral("EditPaste"), [&] { calls << QStringLiteral("document paste"); return true; });

    // The palette's own field keeps its commands; what the palette does not take goes to the
    // first window behind it, and no further.
    EXPECT_TRUE(Menu::Instance()->Dispatch(QStringLiteral("EditPaste")));
    EXPECT_TRUE(Menu::Instance()->Dispatch(QStringLiteral("ScriptsCompile")));
    // The palette's field takes Paste before the document's Paste handler is reached, and the
    // window further back never sees ScriptsCompile.
    EXPECT_EQ(calls, QStringList({QStringLiteral("field"), QStringLiteral("document")}));

    // Enabling: the window behind first, then the palette and its field with the last word.
    QStringList order;
    Menu::SetEnableMenuItems(document, [&order] { order << QStringLiteral("document"); FilePrint()->SetEnabled(true); });
    Menu::SetEnableMenuItems(palette, [&order] { order << QStringLiteral("palette"); });
    Menu::SetEnableMenuItems(field, [&order] { order << QStringLiteral("field"); FilePrint()->SetEnabled(false); });
    Menu::Instance()->UpdateMenuItems();
    EXPECT_EQ(order, QStringList({QStringLiteral("document"), QStringLiteral("palette"), QStringLiteral("field")}));
    // The field's step runs last, so its false overrules the document's true.
    EXPECT_FALSE(FilePrint()->isEnabled());
}

TEST_F(MenuCommandsTest, TypedShortcutUpdatesTheMenusFirstAndReachesTheWindow)
{
    // A program window carries the menu bar from the start.
    auto *window = new CommandTestWindow;
    windows.append(window);
    auto *layout = new QVBoxLayout(window);
    // The window carries a menu bar whose items bring their keyboard shortcuts with them.
    layout->setMenuBar(Menu::Instance()->CreateMenuBar(window));
    auto *field = new QLineEdit(window);
    layout->addWidget(field);
    window->show();
    window->activateWindow();
    // Shortcuts reach only the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, TestSupport::kFarTimeoutMs));
    field->setFocus();

    bool canSave = false;
    int saves = 0;
    Menu::SetEnableMenuItems(window, [&] {
        if (canSave)
            DefnSave()->SetEnabled(true);
    });
    Menu::AddMenuHandler(window, QStringLiteral("DefnSave"), [&] { ++saves; return true; });

    // canSave is still false here, so Save stays disabled and Ctrl+S must do nothing.
    Menu::Instance()->UpdateMenuItems();
    QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, 0) << "a disabled item's shortcut must not fire";

    // Enabled only by the update the key press itself causes.
    canSave = true;
    // No update has run since canSave changed, so the item is still off; only the key press's own
    // update can enable it.
    ASSERT_FALSE(DefnSave()->isEnabled());

    QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, 1);
}

TEST_F(MenuCommandsTest, AboutOpensANewAboutBoxEachTime)
{
    Menu::Instance()->UpdateMenuItems();
    AppleAbout()->trigger();
    // Each trigger makes a new About box rather than bringing back the first one.
    AppleAbout()->trigger();
    QList<BannerWindow *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *banner = qobject_cast<BannerWindow *>(widget))
            boxes.append(banner);
    ASSERT_EQ(boxes.size(), 2);
    for (BannerWindow *box : boxes) {
        EXPECT_EQ(box->Mode(), 1);
        EXPECT_TRUE(box->isVisible());
    }
    // Not a document window: Close Window leaves it alone.
    EXPECT_FALSE(Enabled("FileCloseWindow"));
}

TEST_F(MenuCommandsTest, DisplayTextFileOpensAViewerForEachChosenFile)
{
    // Collects the visible Display Text viewers among the top-level widgets.
    const auto viewers = [] {
        QList<EmailTextWindow *> found;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *viewer = qobject_cast<EmailTextWindow *>(widget); viewer && viewer->isVisible())
                found.append(viewer);
        return found;
    };
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("raw.eml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // CRLF line ends; the viewer shows each as a lone CR, so "\r\n" becomes "\r" in the expected
    // text.
    file.write("Subject: hello\r\n\r\nbody\r\n");
    file.close();
    QString chosen = file.fileName();
    QStringList titles;
    // Answers the file dialog instead of the user: it records the dialog's title and returns the
    // chosen path, where an empty string means the dialog was dismissed.
    DialogSeam::SetFileAnswerer([&](const FileDialogRequest &request) {
        titles << request.title;
        return chosen;
    });

    MenuItem *item = Menu::Instance()->FindItem(QStringLiteral("HelpDisplayText"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(Enabled("HelpDisplayText"));
    item->trigger();
    QList<EmailTextWindow *> open = viewers();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(titles, QStringList{QStringLiteral("Text File Selection")});
    EXPECT_EQ(open[0]->Path_ST()->text(), QFileInfo(file.fileName()).absoluteFilePath());
    EXPECT_EQ(open[0]->EmailText_EF()->Text(), QStringLiteral("Subject: hello\r\rbody\r"));

    // The same file again is a second viewer; a dismissed dialog opens none.
    item->trigger();
    EXPECT_EQ(viewers().size(), 2);
    // An empty answer stands for a dismissed dialog.
    chosen.clear();
    item->trigger();
    EXPECT_EQ(viewers().size(), 2);
    // The dialog was asked each of the three times, the dismissed one included.
    EXPECT_EQ(titles.size(), 3);

    // Answerers are cleared before the viewers are deleted and the test ends.
    DialogSeam::ClearAnswerers();
    for (EmailTextWindow *viewer : viewers())
        delete viewer;
}

TEST_F(MenuCommandsTest, QuitEndsTheEventLoopThroughTheNormalPath)
{
    QPointer<CommandTestWindow> window = Open();
    window->setAttribute(Qt::WA_QuitOnClose, false); // the quit must come from the command
    QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
    // The timers end with the test: one left waiting would fire during a later test of the
    // program and write into the stack this one left.
    QObject context;
    // A zero timer fires once exec has started the loop, so Quit runs inside a running event loop.
    QTimer::singleShot(0, &context, [] { Menu::Instance()->FindItem(QStringLiteral("FileQuit"))->trigger(); });
    // A safety net, so a failing quit cannot hang the test program.
    bool timedOut = false;
    QTimer::singleShot(TestSupport::kFarTimeoutMs, &context, [&timedOut] { timedOut = true; QCoreApplication::exit(1); });
    // exec gives 0 after a normal quit and 1 after the safety net fires.
    const int code = QCoreApplication::exec();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(aboutToQuit.count(), 1);
    // The window may be deleted or only hidden by the time the loop ends.
    EXPECT_TRUE(!window || !window->isVisible()) << "Qt closes the windows before it quits";
}

TEST_F(MenuCommandsTest, QuitIsCancelledWhenAWindowRefusesToClose)
{
    CommandTestWindow *window = Open();
    window->SetAllowClose(false);
    bool stillRunning = false;
    QObject context;
    QTimer::singleShot(0, &context, [] { Menu::Instance()->FindItem(QStringLiteral("FileQuit"))->trigger(); });
    // The test ends the loop itself after 200 ms with 7; a quit that had gone through would have
    // ended it sooner with 0.
    QTimer::singleShot(200, &context, [&] { stillRunning = true; QCoreApplication::exit(7); });
    const int code = QCoreApplication::exec();
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(code, 7);
    // The window that refused is still shown after the cancelled quit.
    EXPECT_TRUE(window->isVisible());
}

}

#include "MenuCommandsTest.moc"
