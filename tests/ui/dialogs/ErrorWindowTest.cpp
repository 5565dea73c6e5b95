/*
 * Drives the two error windows through Errors::Display and the DialogSeam hook, so each test sees
 * the windows as a user would. A seam answerer records the window's class, title, parent and
 * modality, and reads each visible page through page(). It then presses the action button. Two
 * tests build windows straight from an ErrorList instead. SetUp sends quit requests into quitCodes
 * so the test process keeps running. TearDown removes both the answerer and the quit handler, so
 * no hook carries over into the next test.
 */
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "ui/dialogs/ModalErrorWindow.h"
#include "ui/dialogs/SheetErrorWindow.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

// What the user saw of one message.
struct Page {
    QString title;
    QString body;
    QString counter;  // empty while the counter is hidden
    bool leftEnabled = false;
    bool rightEnabled = false;
    // True only when both arrows are visible at once.
    bool arrowsVisible = false;
    // The pixels of the rendered Icon_CV canvas, checked with blank() and compared between pages.
    QImage icon;
};

class ErrorWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each exit code the error path asks for is stored here, so tests can check whether, when
        // and how often a quit was requested.
        Errors::SetQuitHandler([this](int code) { quitCodes.push_back(code); });
    }
    void TearDown() override
    {
        // Cleared after each test, because the answerer captures this test's locals by reference
        // and must never run for a later test.
        DialogSeam::ClearAnswerers();
        Errors::SetQuitHandler({});
    }

    // Answers the next error window by running the steps on it, then pressing its button.
    void answerWith(std::function<void(QDialog *)> steps)
    {
        // The answerer counts windows in shown and shows the dialog so that visibility checks and
        // grabs behave as on screen. It runs the steps, then clicks Action_PB only if the steps
        // have not already closed the window. The dialog's result() is handed back through the
        // seam as the answer.
        DialogSeam::SetAnswerer([this, steps](QDialog *dialog) {
            ++shown;
            dialog->show();
            if (steps)
                steps(dialog);
            if (dialog->isVisible())
                QTest::mouseClick(button(dialog), Qt::LeftButton);
            // Every path must end with the window hidden; this fails when neither the steps nor
            // the button dismissed it.
            EXPECT_FALSE(dialog->isVisible()) << "the button did not close the window";
            return dialog->result();
        });
    }

    static QPushButton *button(QDialog *dialog) { return dialog->findChild<QPushButton *>(QStringLiteral("Action_PB")); }
    static QToolButton *arrow(QDialog *dialog, const char *name) { return dialog->findChild<QToolButton *>(QString::fromLatin1(name)); }

    // Finds each control by object name. The counter text is kept only while its label is visible,
    // so a single-message window yields an empty counter. The icon is grabbed as an image so pages
    // can be compared pixel by pixel.
    static Page page(QDialog *dialog)
    {
        Page p;
        p.title = dialog->findChild<QLabel *>(QStringLiteral("Error_ST"))->text();
        p.body = dialog->findChild<QLabel *>(QStringLiteral("Desc_ST"))->text();
        QLabel *count = dialog->findChild<QLabel *>(QStringLiteral("Count_ST"));
        p.counter = count->isVisible() ? count->text() : QString();
        p.leftEnabled = arrow(dialog, "Left_CB")->isEnabled();
        p.rightEnabled = arrow(dialog, "Right_CB")->isEnabled();
        p.arrowsVisible = arrow(dialog, "Left_CB")->isVisible() && arrow(dialog, "Right_CB")->isVisible();
        p.icon = dialog->findChild<QWidget *>(QStringLiteral("Icon_CV"))->grab().toImage();
        return p;
    }

    // True when every pixel matches the top-left one, which is how an undrawn canvas looks. A
    // zero-size image also counts as blank, because neither loop runs.
    static bool blank(const QImage &image)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != image.pixel(0, 0))
                    return false;
        return true;
    }

    // A fresh collector for each test, since gtest builds a new fixture object per test.
    Errors errors;
    // Counts answered windows, so a test expecting one window also proves that no second one
    // opened.
    int shown = 0;
    std::vector<int> quitCodes;
};

// A level-1 message with no window open goes to a parentless, application-modal ModalErrorWindow.
// The "*" is filled from the argument, so "Careful;mind the *" with "gap" shows the title
// "Careful" and the body "mind the gap".
TEST_F(ErrorWindowTest, NoWindowOpenShowsTheTitledModalWindow)
{
    QString kind, title, caption;
    // A non-null sentinel, so the nullptr check below proves the answerer really read the parent.
    QWidget *parent = reinterpret_cast<QWidget *>(1);
    Qt::WindowModality modality = Qt::NonModal;
    Page first;
    answerWith([&](QDialog *dialog) {
        kind = QString::fromLatin1(dialog->metaObject()->className());
        title = dialog->windowTitle();
        caption = button(dialog)->text();
        parent = dialog->parentWidget();
        modality = dialog->windowModality();
        first = page(dialog);
        EXPECT_EQ(dialog->size(), QSize(453, 188));
    });

    // Display returns the message's level, here 1.
    EXPECT_EQ(errors.Display(QStringLiteral("Careful;mind the *"), 1, QStringLiteral("gap"), nullptr), 1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(kind, QStringLiteral("ModalErrorWindow"));
    EXPECT_EQ(title, QStringLiteral("tbTillerby Error Display"));
    EXPECT_EQ(caption, QStringLiteral("Continue"));
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(modality, Qt::ApplicationModal);
    EXPECT_EQ(first.title, QStringLiteral("Careful"));
    EXPECT_EQ(first.body, QStringLiteral("mind the gap"));
    EXPECT_TRUE(first.counter.isEmpty());
    EXPECT_FALSE(first.arrowsVisible);
    EXPECT_FALSE(blank(first.icon));
    // Once shown, the list is expected to report -1, and a level-1 message requests no quit.
    EXPECT_EQ(errors.GetErrorCount(), -1);
    EXPECT_TRUE(quitCodes.empty());
}

TEST_F(ErrorWindowTest, WithAWindowOpenTheSheetIsShownOnTheGivenWindowOrAlone)
{
    // The shown main window is what makes Display choose the sheet over the modal window.
    QMainWindow main;
    main.show();
    QWidget child(&main);

    QString kind, title;
    QWidget *parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    answerWith([&](QDialog *dialog) {
        kind = QString::fromLatin1(dialog->metaObject()->className());
        title = dialog->windowTitle();
        parent = dialog->parentWidget();
        modality = dialog->windowModality();
    });

    // Given a control of the window, the sheet goes on the window itself.
    EXPECT_EQ(errors.Display(QStringLiteral("E;e"), 2, QString(), &child), 2);
    EXPECT_EQ(kind, QStringLiteral("SheetErrorWindow"));
    // Where the sheet shows as a window of its own, its title bar names the program.
    EXPECT_EQ(title, QStringLiteral("Tillerby"));
    EXPECT_EQ(parent, &main);
    EXPECT_EQ(modality, Qt::WindowModal);
    // Proves the sheet does not stay behind as a child of main after it closes.
    EXPECT_TRUE(main.findChildren<QDialog *>().isEmpty()) << "the window was not released";

    // Without a widget the sheet has no window to hang from, so it opens parentless and
    // application-modal, but is still a sheet.
    errors.Display(QStringLiteral("E;e"), 2, QString());
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(kind, QStringLiteral("SheetErrorWindow"));
    EXPECT_EQ(title, QStringLiteral("Tillerby"));
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(modality, Qt::ApplicationModal);
}

// Three queued messages of levels 1, 2 and 0 make Display return 2, the highest of them.
TEST_F(ErrorWindowTest, ArrowsPageThroughSeveralMessages)
{
    errors.Append(QStringLiteral("Warn;first"), 1, QString());
    errors.Append(QStringLiteral("Err;second"), 2, QString());
    errors.Append(QStringLiteral("Odd;third"), 0, QString());

    std::vector<Page> pages;
    QString caption;
    // Visits pages 1, 2 and 3, then goes back to 2. Each page() call records the state left by the
    // click before it.
    answerWith([&](QDialog *dialog) {
        pages.push_back(page(dialog));
        QTest::mouseClick(arrow(dialog, "Right_CB"), Qt::LeftButton);
        pages.push_back(page(dialog));
        QTest::mouseClick(arrow(dialog, "Right_CB"), Qt::LeftButton);
        pages.push_back(page(dialog));
        QTest::mouseClick(arrow(dialog, "Left_CB"), Qt::LeftButton);
        pages.push_back(page(dialog));
        caption = button(dialog)->text();
    });

    EXPECT_EQ(errors.Display(), 2);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0].title, QStringLiteral("Warn"));
    EXPECT_EQ(pages[0].counter, QStringLiteral("1 of 3"));
    EXPECT_TRUE(pages[0].arrowsVisible);
    EXPECT_FALSE(pages[0].leftEnabled);
    EXPECT_TRUE(pages[0].rightEnabled);

    EXPECT_EQ(pages[1].body, QStringLiteral("second"));
    EXPECT_EQ(pages[1].counter, QStringLiteral("2 of 3"));
    EXPECT_TRUE(pages[1].leftEnabled);
    EXPECT_TRUE(pages[1].rightEnabled);

    EXPECT_EQ(pages[2].title, QStringLiteral("Odd"));
    EXPECT_EQ(pages[2].counter, QStringLiteral("3 of 3"));
    EXPECT_TRUE(pages[2].leftEnabled);
    EXPECT_FALSE(pages[2].rightEnabled);

    EXPECT_EQ(pages[3].counter, QStringLiteral("2 of 3"));

    // The caption follows the whole list; the icon follows each message.
    EXPECT_EQ(caption, QStringLiteral("OK"));
    EXPECT_FALSE(blank(pages[0].icon));
    EXPECT_FALSE(blank(pages[1].icon));
    EXPECT_NE(pages[0].icon, pages[1].icon) << "warning and error share an icon";
    // A level-0 message shows no icon, and going back to a page redraws the very same icon.
    EXPECT_TRUE(blank(pages[2].icon));
    EXPECT_EQ(pages[1].icon, pages[3].icon);
}

// An ErrorList message starts with the level, then the title, then the body. Everything after the
// second separator stays in the body, semicolons included.
TEST_F(ErrorWindowTest, MalformedMessagesShowWhatTheyHave)
{
    struct Case {
        const char *message;
        const char *title;
        const char *body;
        bool icon;
    };
    // The unseparated row gets no title, no body and no icon. Level 5 shows its text but no icon.
    const Case cases[] = {
        {"2;Title;Body; and its end", "Title", "Body; and its end", true},
        {"no separator at all", "", "", false},
        {"3;Only title", "Only title", "", true},
        {"5;High;level", "High", "level", false},
        {"2;<b>tag</b>;a & b", "<b>tag</b>", "a & b", true},
    };
    for (const Case &c : cases) {
        auto list = std::make_shared<ErrorList>(QString::fromUtf8(c.message));
        // Built directly, bypassing Errors and the seam; it is shown only so that visibility and
        // grabs are real.
        ModalErrorWindow window(list);
        window.show();
        const Page p = page(&window);
        EXPECT_EQ(p.title, QString::fromUtf8(c.title)) << c.message;
        EXPECT_EQ(p.body, QString::fromUtf8(c.body)) << c.message;
        EXPECT_EQ(!blank(p.icon), c.icon) << c.message;
        EXPECT_FALSE(p.arrowsVisible) << c.message;
    }

    // Markup in a message is shown as text.
    ModalErrorWindow window(std::make_shared<ErrorList>(QStringLiteral("2;<b>x</b>;y")));
    // PlainText keeps "<b>x</b>" from being rendered as bold markup.
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("Error_ST"))->textFormat(), Qt::PlainText);
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("Desc_ST"))->textFormat(), Qt::PlainText);
}

TEST_F(ErrorWindowTest, CaptionFollowsTheHighestLevel)
{
    // The caption depends on the highest level in the list, not on message order: 1 gives
    // Continue, 2 gives OK and 3 gives Quit, even with level 3 in the middle. The unknown level 5
    // gives Continue.
    const std::pair<QStringList, const char *> cases[] = {
        {{QStringLiteral("1;W;w")}, "Continue"},
        {{QStringLiteral("1;W;w"), QStringLiteral("2;E;e")}, "OK"},
        {{QStringLiteral("1;W;w"), QStringLiteral("3;F;f"), QStringLiteral("2;E;e")}, "Quit"},
        {{QStringLiteral("5;X;x")}, "Continue"},
    };
    for (const auto &[messages, caption] : cases) {
        auto list = std::make_shared<ErrorList>(messages.first());
        for (qsizetype i = 1; i < messages.size(); ++i)
            list->AddMessage(messages.at(i));
        // Never shown: the caption is expected to be set at construction.
        SheetErrorWindow window(list);
        EXPECT_EQ(button(&window)->text(), QString::fromLatin1(caption)) << messages.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(ErrorWindowTest, OnlyTheButtonOrReturnClosesTheWindow)
{
    bool openAfterEscape = false;
    answerWith([&](QDialog *dialog) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        openAfterEscape = dialog->isVisible();
        // Return closes the window, so the answerer's fallback button click is skipped.
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    errors.Display(QStringLiteral("E;e"), 2, QString());
    EXPECT_TRUE(openAfterEscape);
    EXPECT_EQ(shown, 1);
    // Only one window was answered, and the list reports -1 afterwards, just as after a button
    // press.
    EXPECT_EQ(errors.GetErrorCount(), -1);
}

// A list holding a level-3 message makes Display return 3 and show Quit. It requests exactly one
// quit, with code 0, and only after the window has closed.
TEST_F(ErrorWindowTest, FatalListQuitsAfterTheWindowCloses)
{
    QString caption;
    std::vector<int> quitWhileOpen;
    answerWith([&](QDialog *dialog) {
        caption = button(dialog)->text();
        // A snapshot taken while the window is open; being empty proves the quit was not requested
        // before the user pressed Quit.
        quitWhileOpen = quitCodes;
    });
    errors.Append(QStringLiteral("W;w"), 1, QString());
    errors.Append(QStringLiteral("F;f"), 3, QString());
    EXPECT_EQ(errors.Display(), 3);
    EXPECT_EQ(caption, QStringLiteral("Quit"));
    EXPECT_TRUE(quitWhileOpen.empty());
    EXPECT_EQ(quitCodes, std::vector<int>{0});
    EXPECT_EQ(errors.GetErrorCount(), -1);
}

}
