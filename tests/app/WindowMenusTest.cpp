/*
 * Drives every window that has menu commands through each command twice: once by Ctrl plus the
 * item's key, sent to the window's focused control, and once by triggering the item found on the
 * window's own menu bar. The fixture swaps the global error, string, preferences and
 * window-handler objects for its own, and puts the old ones back in TearDown. It answers every
 * modal dialog through DialogSeam, so find windows and print requests are counted rather than
 * shown. For each window, command and route, the loop opens a fresh window and waits until it is
 * active. It then prepares and focuses the control, runs the command's before step and issues the
 * command. Finally it checks acted, closes the window and flushes deferred deletes, so the next
 * round starts with no window left over.
 */
#include "MenuTestSupport.h"
#include "TestSupport.h"

#include "common/Globals.h"
#include "definitions/EmailParams.h"
#include "email/Email.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "processing/ProcessingControlWindow.h"
#include "processing/ScheduleWindow.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/ExtdPopupMenu.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "ui/fieldeditor/FindWindow.h"
#include "windows/browsing/EmailBrowserWindow.h"
#include "windows/browsing/EmailDisplayControl.h"
#include "windows/browsing/EmailServerBrowserWindow.h"
#include "windows/browsing/EmailTextWindow.h"
#include "windows/shared/DefnPanel.h"
#include "windows/testing/DefinitionTestWindow.h"
#include "windows/testing/VariableTestWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

// Every window that has menu commands reaches them on this platform: through the menu bar it
// carries and through the items' keys, with the window's own control in focus.
namespace {

// The words placed in every window's content; the select, copy and find checks all look for them,
// and they go through toLatin1, so they must stay plain ASCII.
const QString kMarker = QStringLiteral("marker words");

// A mail-source page with nothing set: the browsers open without a source to read.
class EmptySourcePage : public DefnPanel {
public:
    // Each call returns new EmailParams with only the name given, so both browsers receive a
    // source with no server or mailbox to read.
    std::shared_ptr<DefnParams> CurrentValues() override { return std::make_shared<EmailParams>(QStringLiteral("EmailDetails")); }
};

// A window under test and the control the user works in.
struct Opened {
    BaseWindow *window = nullptr;
    // The control that prepare returned; key clicks go to it, and the before and acted steps read
    // or set its selection.
    QWidget *focus = nullptr;
};

class WindowMenusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old globals are saved before any is swapped, so TearDown can restore exactly what
        // other tests had.
        pSaved = {gError, gStringHandler, gPreferences, gWindowHandler};
        gError = &pErrors;
        gStringHandler = &pStrings;
        gPreferences = &pPreferences;
        gWindowHandler = &pWindows;
        pPreferences.SetPreferenceDefaults();
        // Every modal dialog is answered at once with 0 instead of running; only FindWindow
        // dialogs are counted, and that count is how the find command is seen to act.
        DialogSeam::SetAnswerer([this](QDialog *dialog) {
            if (qobject_cast<FindWindow *>(dialog))
                ++finds;
            return 0;
        });
        // Print requests are counted and refused by returning false, so nothing prints and the
        // print command shows its effect only as the count.
        DialogSeam::SetPrintAnswerer([this](const PrintRequest &) {
            ++prints;
            return false;
        });
        // pDir holds the text file viewer's file; if the directory could not be made, the test
        // stops before any window opens.
        ASSERT_TRUE(pDir.isValid());
    }
    void TearDown() override
    {
        // Any BaseWindow still open, for example after an assertion ended the test early, is
        // allowed to close and closed here, before the deferred deletions run and the globals go
        // back.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<BaseWindow *>(top)) {
                window->SetAllowClose(true);
                window->close();
            }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The answerers capture this fixture, so they are removed before the fixture is destroyed.
        DialogSeam::ClearAnswerers();
        pErrors.Clear();
        // gCancelled is a global flag shared with other tests, so it is reset to false here.
        gCancelled = false;
        gError = pSaved.errors;
        gStringHandler = pSaved.strings;
        gPreferences = pSaved.preferences;
        gWindowHandler = pSaved.handler;
    }

    // A browser's view with a message on it, as showing a row leaves it.
    static QWidget *ShowMessage(EmailDisplayControl *display)
    {
        // A minimal MIME message: two headers, the empty line (CRLF CRLF) that ends them, then the
        // marker as the body.
        const QByteArray mime = "From: a@example.com\r\nSubject: Shown\r\n\r\n" + kMarker.toLatin1() + "\r\n";
        display->setEnabled(true);
        // Initialising the display with the built Email fills the view; the Data_EF control it
        // returns is the one the commands work in.
        display->Initialise(std::make_shared<Email>(nullptr, 1, mime));
        return display->Data_EF();
    }

    QString TextFile()
    {
        // Writes two lines, the second being the marker; the QFile closes and flushes when it goes
        // out of scope, after fileName has been taken and before the caller opens the path.
        QFile file(pDir.filePath(QStringLiteral("mail.txt")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("first line\n" + kMarker.toLatin1() + "\n");
        return file.fileName();
    }

    MenuBarScope menus;
    Errors pErrors;
    StringHandler pStrings;
    Preferences pPreferences;
    WindowHandler pWindows;
    // The parent page given to both browsers' Open; its CurrentValues also supplies their
    // parameters.
    EmptySourcePage page;
    QTemporaryDir pDir;
    // Counts of answered FindWindow dialogs and print requests; the find and print commands reset
    // them in before and check them in acted.
    int finds = 0;
    int prints = 0;

private:
    // The four globals as SetUp found them; value-initialised to null until SetUp fills them.
    struct {
        Errors *errors;
        StringHandler *strings;
        Preferences *preferences;
        WindowHandler *handler;
    } pSaved{};
};

// The item of that name on the window's own menu bar, and the menu that holds it at the top.
std::pair<QMenu *, QAction *> BarItem(QWidget *window, const QString &name)
{
    auto *bar = window->findChild<QMenuBar *>();
    // Only a visible bar counts: a missing or hidden bar gives an empty pair, and the test then
    // records a failure for that item.
    if (!bar || !bar->isVisible())
        return {};
    // Depth-first search through a menu and its submenus by object name; std::function is used so
    // the lambda can call itself.
    std::function<QAction *(QMenu *)> find = [&](QMenu *menu) -> QAction * {
        for (QAction *action : menu->actions()) {
            if (action->objectName() == name)
                return action;
            if (action->menu())
                if (QAction *inner = find(action->menu()))
                    return inner;
        }
        return nullptr;
    };
    // Returns the top-level menu even when the item sits in a submenu, because the test emits that
    // menu's aboutToShow before checking the items.
    for (QAction *top : bar->actions())
        if (top->menu())
            if (QAction *item = find(top->menu()))
                return {top->menu(), item};
    return {};
}

// Handles the two kinds of control the commands act on; any other control gives an empty string.
// QTextCursor::selectedText joins paragraphs with U+2029, so callers look for the marker alone
// rather than whole lines.
QString SelectedText(QWidget *control)
{
    if (auto *editor = qobject_cast<FieldEditor *>(control))
        return editor->SelText();
    if (auto *view = qobject_cast<QTextEdit *>(control))
        return view->textCursor().selectedText();
    return QString();
}

void ClearSelection(QWidget *control)
{
    if (auto *editor = qobject_cast<FieldEditor *>(control))
        editor->SetSelLength(0);
    if (auto *view = qobject_cast<QTextEdit *>(control)) {
        QTextCursor cursor = view->textCursor();
        cursor.clearSelection();
        view->setTextCursor(cursor);
    }
}

void SelectAll(QWidget *control)
{
    if (auto *editor = qobject_cast<FieldEditor *>(control))
        editor->SelectAll();
    if (auto *view = qobject_cast<QTextEdit *>(control))
        view->selectAll();
}

TEST_F(WindowMenusTest, EachWindowsCommandsAreReachedThroughItsMenuBarAndTheirKeys)
{
    struct Command {
        const char *item;
        Qt::Key key;
        // Leaves the window as the command finds it, then tells whether the command acted.
        std::function<void(const Opened &)> before;
        std::function<bool(const Opened &)> acted;
    };
    // The selection is cleared first, so a marker found afterwards can only have been selected by
    // the command.
    const Command selectAll{"EditSelectAll", Qt::Key_A, [](const Opened &o) { ClearSelection(o.focus); },
                            [](const Opened &o) { return SelectedText(o.focus).contains(kMarker); }};
    const Command copy{"EditCopy", Qt::Key_C,
                       [](const Opened &o) {
                           // The clipboard is emptied and everything is selected, so the clipboard
                           // holds the marker only if the copy ran.
                           QGuiApplication::clipboard()->clear();
                           SelectAll(o.focus);
                       },
                       // Lines as another program reads them: the platform's line end alone.
                       [](const Opened &) {
                           const QString copied = QGuiApplication::clipboard()->text();
                           return copied.contains(kMarker) && copied.contains(QLatin1Char('\n')) && !copied.contains(QLatin1Char('\r'));
                       }};
    // Exactly one answered FindWindow means the command opened one find dialog, no more.
    const Command find{"FindFind", Qt::Key_F, [this](const Opened &) { finds = 0; }, [this](const Opened &) { return finds == 1; }};
    const Command print{"FilePrint", Qt::Key_P, [this](const Opened &) { prints = 0; }, [this](const Opened &) { return prints == 1; }};
    // Acted means the window is hidden; the QPointer check before acted makes sure the object
    // still exists.
    const Command close{"FileCloseWindow", Qt::Key_W, [](const Opened &) {},
                        [](const Opened &o) { return !o.window->isVisible(); }};

    // Each window is opened, brought to the front (a browser's first activation loads its
    // source and empties the view), then given what its commands act on.
    const struct {
        const char *what;
        // Returns the new window unshown; prepare receives it once active and returns the control
        // to focus.
        std::function<BaseWindow *()> open;
        std::function<QWidget *(BaseWindow *)> prepare;
        std::vector<Command> commands;
        // Items its controls would offer with nothing there to act on them.
        QStringList off = {};
    } windows[] = {
        {"server browser",
         [this] { return EmailServerBrowserWindow::Open(&page, page.CurrentValues(), QStringLiteral("POP3 Email Server")); },
         [](BaseWindow *window) { return ShowMessage(static_cast<EmailServerBrowserWindow *>(window)->Email_EDC()); },
         {print, selectAll, copy, find, close}},
        {"mailbox browser", [this] { return EmailBrowserWindow::Open(&page, page.CurrentValues()); },
         [](BaseWindow *window) { return ShowMessage(static_cast<EmailBrowserWindow *>(window)->Email_EDC()); },
         {print, selectAll, copy, find, close}},
        {"text file viewer",
         [this] {
             // Built directly rather than through an Open call, so Initialise is run here before
             // the window is shown.
             auto *window = new EmailTextWindow(TextFile());
             window->Initialise();
             return window;
         },
         [](BaseWindow *window) { return static_cast<EmailTextWindow *>(window)->EmailText_EF(); },
         {selectAll, copy, find, close},
         {QStringLiteral("FilePrint")}},
        {"definition test", [] { return new DefinitionTestWindow(nullptr); },
         [](BaseWindow *base) -> QWidget * {
             auto *window = static_cast<DefinitionTestWindow *>(base);
             // The preview of a notification message, once the test steps have made one.
             EXPECT_TRUE(TestSupport::WaitFor([&] { return window->NotificationArea()->isEnabled(); }));
             // Two paragraphs, so the copied text holds a line end between them for the copy
             // check.
             window->Email_HTML()->setHtml(QStringLiteral("<p>first line</p><p>") + kMarker + QStringLiteral("</p>"));
             return window->Email_HTML();
         },
         {selectAll, copy, close}},
        {"variable test", [] { return new VariableTestWindow(nullptr, QStringLiteral("Orders")); },
         [](BaseWindow *window) { return static_cast<VariableTestWindow *>(window)->TestResults_LB(); }, {close}},
        // Waiting for its start, as before a later or repeated run.
        {"processing status", [] { return new ProcessingControlWindow(nullptr); },
         [](BaseWindow *window) { return static_cast<ProcessingControlWindow *>(window)->CancelPB; }, {close}},
        {"process scheduler", [] { return new ScheduleWindow(); },
         [](BaseWindow *window) { return static_cast<ScheduleWindow *>(window)->Start_PM; }, {close}},
    };

    // Each window is opened anew for every command and route, so one command's effect, such as a
    // selection or a closed window, never carries over into the next.
    for (const auto &w : windows) {
        for (const Command &command : w.commands) {
            for (const bool byKey : {true, false}) {
                const std::string what = std::string(w.what) + ", " + command.item + (byKey ? " by key" : " from the menu");
                // QPointer becomes null if the window is deleted, which is how the assertion after
                // the command catches a window destroyed during the command.
                QPointer<BaseWindow> window = w.open();
                ASSERT_TRUE(window) << what;
                window->show();
                window->raise();
                window->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(window.data(), TestSupport::kFarTimeoutMs)) << what;
                const Opened opened{window.data(), w.prepare(window.data())};
                // Focus must be on the prepared control, since the key clicks go there and the
                // Edit commands act on it; the wait absorbs the delay in focus arriving.
                opened.focus->setFocus();
                ASSERT_TRUE(TestSupport::WaitFor([&] { return opened.focus->hasFocus(); })) << what;
                command.before(opened);
                if (byKey) {
                    // The click goes to the focused control rather than the window, so the
                    // shortcut has to travel from the control to the window's handling.
                    QTest::keyClick(opened.focus, command.key, Qt::ControlModifier);
                } else {
                    const auto [menu, item] = BarItem(window.data(), QLatin1String(command.item));
                    if (!item) {
                        ADD_FAILURE() << what << ": no such item on the window's menu bar";
                    } else {
                        // What opening the menu runs first.
                        emit menu->aboutToShow();
                        // Each item must be enabled once the menu has updated; items named in
                        // w.off must be disabled. FindItem's result is dereferenced, so every name
                        // in off must exist.
                        EXPECT_TRUE(item->isEnabled()) << what;
                        for (const QString &name : w.off)
                            EXPECT_FALSE(Menu::Instance()->FindItem(name)->isEnabled()) << what << ": " << name.toStdString();
                        item->trigger();
                    }
                }
                // A closed window is deleted only below.
                ASSERT_TRUE(window) << what;
                EXPECT_TRUE(command.acted(opened)) << what;
                // The window is allowed to close and closed even when the close command already
                // hid it; flushing deferred deletes destroys it before the next round opens
                // another.
                window->SetAllowClose(true);
                window->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
    }
}

}
