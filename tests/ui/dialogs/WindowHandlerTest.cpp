/*
 * Tests WindowHandler on three things: whether a widget counts as an open window, finding a window
 * by title without regard to case with the frontmost found first, and the question HandleXMLError
 * asks about invalid XML. Each test opens BaseWindows through the fixture. The fixture keeps them
 * as QPointers so TearDown can delete whatever is left. The sheet is answered through DialogSeam
 * answerers, which read its labels and buttons and click one. The Display XML and Quit outcomes
 * are seen through hooks set on WindowHandler, and TearDown clears both the answerers and the
 * hooks so nothing carries into the next test.
 */
#include "TestSupport.h"
#include "platform/DialogSeam.h"
#include "platform/WindowList.h"
#include "ui/base/BaseWindow.h"
#include "ui/dialogs/WindowHandler.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Owns one WindowHandler and every BaseWindow a test opens through open().
class WindowHandlerTest : public ::testing::Test {
protected:
    // TearDown runs after every test, including one that failed part way through.
    void TearDown() override
    {
        // Answerers and hooks are static, so they are reset here or the next test would inherit
        // them.
        DialogSeam::ClearAnswerers();
        WindowHandler::SetDisplayXMLHook({});
        WindowHandler::SetQuitHook({});
        // A window that Qt already deleted after it closed leaves a null QPointer, and deleting
        // null does nothing, so each entry can be deleted without checking it first.
        for (const QPointer<BaseWindow> &window : std::as_const(windows))
            delete window.data();
        // Objects queued with deleteLater are destroyed now, so no window from this test outlives
        // it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Returns the raw pointer for convenience; the list keeps a guarded copy for TearDown.
    BaseWindow *open(const QString &title)
    {
        auto *window = new BaseWindow;
        window->setWindowTitle(title);
        window->SetDesignSize(300, 200);
        windows.append(window);
        window->show();
        return window;
    }

    WindowHandler handler;
    // QPointer entries turn null when a window is deleted elsewhere, which is what lets TearDown
    // delete them blindly.
    QList<QPointer<BaseWindow>> windows;
};

// What the user saw of the XML question and which button took it.
struct Question {
    QString title;
    QString detail;
    QStringList captions;
    // The sheet's parent widget, compared with the window the question was asked for.
    QWidget *hungFrom = nullptr;
    bool windowModal = false;
};

}

// Walks the states a window passes through: open, hidden, built but never shown, closed, refusing
// to close, and a child widget.
TEST_F(WindowHandlerTest, WindowExistsOnlyUntilTheWindowCloses)
{
    // A null window is never one of the open windows.
    EXPECT_FALSE(handler.WindowExists(nullptr));

    BaseWindow *open1 = open(QStringLiteral("Open"));
    EXPECT_TRUE(handler.WindowExists(open1));

    // Hidden is not closed: the Window menu can show it again.
    BaseWindow *hidden = open(QStringLiteral("Hidden"));
    hidden->hide();
    EXPECT_TRUE(handler.WindowExists(hidden));

    // Built but not shown yet, as the XML viewer is between its building and its showing.
    auto *unshown = new BaseWindow;
    // Recorded so TearDown deletes it, since it is never shown or closed.
    windows.append(unshown);
    EXPECT_TRUE(handler.WindowExists(unshown));

    // Closed: false at once, while Qt has yet to delete it, and after.
    QPointer<BaseWindow> closed = open(QStringLiteral("Closed"));
    // The check must turn false at once after close, before the deferred deletion has run.
    closed->close();
    ASSERT_FALSE(closed.isNull());
    EXPECT_FALSE(handler.WindowExists(closed));
    // Waits for Qt to delete the closed window, then checks again with what is now a null pointer.
    ASSERT_TRUE(TestSupport::WaitFor([&closed] { return closed.isNull(); }));
    EXPECT_FALSE(handler.WindowExists(closed));

    // A window that refused to close is still open.
    class Stubborn : public BaseWindow {
    protected:
        // Returning true refuses the close, so the close() below leaves the window open.
        bool Event_CancelClose(bool) override { return true; }
    };
    auto *stubborn = new Stubborn;
    windows.append(stubborn);
    stubborn->show();
    stubborn->close();
    EXPECT_TRUE(handler.WindowExists(stubborn));

    // A widget that is not a window of its own is not one of the open windows.
    auto *label = new QLabel(open1);
    // The label belongs to open1 and is deleted with it, so it is not added to the list.
    EXPECT_FALSE(handler.WindowExists(label));
}

TEST_F(WindowHandlerTest, FindWindowMatchesTheTitleWithoutCaseFrontmostFirst)
{
    BaseWindow *older = open(QStringLiteral("Invoices"));
    BaseWindow *other = open(QStringLiteral("Orders"));
    BaseWindow *newer = open(QStringLiteral("INVOICES"));
    // The test relies on front-to-back order, so it waits until WindowList reports the newest
    // window at index 0.
    ASSERT_TRUE(TestSupport::WaitFor([newer] { return WindowList::Window(0) == newer; }));

    EXPECT_EQ(handler.FindWindow(QStringLiteral("invoices")), newer);
    EXPECT_EQ(handler.FindWindow(QStringLiteral("orders")), other);
    // Only whole titles match: "Invoice" finds nothing. An empty title finds nothing either.
    EXPECT_EQ(handler.FindWindow(QStringLiteral("Invoice")), nullptr);
    EXPECT_EQ(handler.FindWindow(QString()), nullptr);

    // Brought forward, the older one is found first.
    older->activateWindow();
    older->raise();
    // Raising is not instant, so the test waits again until the older window heads the list.
    ASSERT_TRUE(TestSupport::WaitFor([older] { return WindowList::Window(0) == older; }));
    EXPECT_EQ(handler.FindWindow(QStringLiteral("Invoices")), older);

    // A closed window is found no more.
    older->close();
    // With the front "Invoices" closed, the search falls through to the one behind it, and then to
    // nothing.
    EXPECT_EQ(handler.FindWindow(QStringLiteral("Invoices")), newer);
    newer->close();
    EXPECT_EQ(handler.FindWindow(QStringLiteral("Invoices")), nullptr);
}

// Each case gives the button clicked and what should follow. Button 1 (Display XML) passes the XML
// to the display hook, button 2 (Continue) does nothing, and button 3 (Quit) calls the quit hook
// once.
TEST_F(WindowHandlerTest, XMLErrorAsksAndFollowsTheAnswer)
{
    const QString xml = QStringLiteral("<Definition><Name>Orders</Definition>");
    const QString file = TestSupport::HomeFolder() + QStringLiteral("/Documents/Orders.xml");
    const struct {
        int button;
        bool displayed;
        bool quit;
    } cases[] = {
        {1, true, false},   // Display XML
        {2, false, false},  // Continue
        {3, false, true},   // Quit
    };
    for (const auto &c : cases) {
        BaseWindow *main = open(QStringLiteral("Definition Control"));
        Question seen;
        int asked = 0;
        // The answerer stands in for the user: it records what the sheet shows, then clicks this
        // case's button.
        DialogSeam::SetAnswerer([&](QDialog *sheet) {
            ++asked;
            seen.title = sheet->findChild<QLabel *>(QStringLiteral("Query_ST"))->text();
            seen.detail = sheet->findChild<QLabel *>(QStringLiteral("QueryDesc_ST"))->text();
            for (int n = 1; n <= 4; ++n) {
                auto *button = sheet->findChild<QPushButton *>(QStringLiteral("Button%1_PB").arg(n));
                // The sheet is not shown yet at this point, so isVisible would be false for every
                // button; isHidden tells apart only the buttons that were hidden on purpose.
                if (!button->isHidden())
                    seen.captions << button->text();
            }
            seen.hungFrom = sheet->parentWidget();
            seen.windowModal = sheet->windowModality() == Qt::WindowModal;
            sheet->show();
            QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("Button%1_PB").arg(c.button)),
                              Qt::LeftButton);
            // A button that answers must also close its sheet.
            EXPECT_FALSE(sheet->isVisible()) << "the button did not close the sheet";
            return sheet->result();
        });
        QStringList displayed;
        int quits = 0;
        WindowHandler::SetDisplayXMLHook([&](const QString &text, const QString &type, const QString &shownFile) {
            displayed << text << type << shownFile;
        });
        WindowHandler::SetQuitHook([&] { ++quits; });

        handler.HandleXMLError(xml, QStringLiteral("Scanning Definition"), file, main);

        EXPECT_EQ(asked, 1) << c.button;
        EXPECT_EQ(seen.title, QStringLiteral("Unable to read the Scanning Definition file"));
        EXPECT_EQ(seen.detail,
                  QStringLiteral("Tillerby is unable to read the Scanning Definition file 'Orders.xml' because it "
                                 "contains invalid XML.\nDo you wish to display the invalid XML, Continue or Quit?"));
        EXPECT_EQ(seen.captions,
                  (QStringList{QStringLiteral("Display XML"), QStringLiteral(" Continue"), QStringLiteral(" Quit")}));
        EXPECT_EQ(seen.hungFrom, main) << "asked as a sheet of the given window";
        EXPECT_TRUE(seen.windowModal);
        if (c.displayed)
            EXPECT_EQ(displayed, (QStringList{xml, QStringLiteral("Scanning Definition"), file}));
        else
            EXPECT_TRUE(displayed.isEmpty()) << c.button;
        EXPECT_EQ(quits, c.quit ? 1 : 0) << c.button;
        EXPECT_TRUE(handler.WindowExists(main)) << "the question leaves its window open";
        // Closed so the next case opens a fresh main window.
        main->close();
    }
}

TEST_F(WindowHandlerTest, XMLErrorWithoutAWindowAsksTheWholeProgram)
{
    bool applicationModal = false;
    DialogSeam::SetAnswerer([&](QDialog *sheet) {
        // With no window given, the sheet must have no parent and block the whole application.
        applicationModal = sheet->windowModality() == Qt::ApplicationModal && !sheet->parentWidget();
        sheet->show();
        // Button 2 is Continue, so the quit hook must not run.
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("Button2_PB")), Qt::LeftButton);
        return sheet->result();
    });
    int quits = 0;
    WindowHandler::SetQuitHook([&] { ++quits; });
    handler.HandleXMLError(QStringLiteral("<a>"), QStringLiteral("Processing Report"), QStringLiteral("/tmp/r.xml"),
                           nullptr);
    EXPECT_TRUE(applicationModal);
    EXPECT_EQ(quits, 0);
}

// Shown for real (the answerer stands in for the user, not for a window that goes away).
TEST_F(WindowHandlerTest, XMLErrorSurvivesItsWindowGoingWhileItAsks)
{
    // No answerer is set, so the sheet is shown and waits for real.
    QPointer<BaseWindow> report = open(QStringLiteral("Processing Report"));
    // Timers tied to this object are dropped when it is destroyed at the end of the test, so
    // neither can fire into a later test.
    QObject context;
    // The window goes, with its sheet, before anyone answered.
    QTimer::singleShot(0, &context, [&report] { delete report.data(); });
    // Should the sheet outlive its window, it is closed rather than left waiting.
    QTimer::singleShot(5000, &context, [] {
        // A fallback after five seconds, so a sheet that outlived its window cannot hang the test.
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    int displays = 0, quits = 0;
    WindowHandler::SetDisplayXMLHook([&](const QString &, const QString &, const QString &) { ++displays; });
    WindowHandler::SetQuitHook([&] { ++quits; });
    handler.HandleXMLError(QStringLiteral("<a>"), QStringLiteral("Processing Report"), QStringLiteral("/tmp/r.xml"),
                           report);
    // The window is gone, and since nobody answered, neither hook ran.
    EXPECT_TRUE(report.isNull());
    EXPECT_EQ(displays + quits, 0);
}
