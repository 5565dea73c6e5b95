/*
 * Tests that the error service keeps a separate list for each thread and that warnings follow the
 * DisplayWarnings preference. The global gError points at the fixture's Errors. A Worker thread
 * runs a given body, and the two threads take turns by setting flags the other polls with
 * Thread::WaitUntil, so each step happens in a fixed order. Dialogs go to answerers that read
 * labels and buttons by object name and accept. TearDown clears the answerers and the quit handler
 * and resets gError.
 */
#include "TestSupport.h"
#include "common/Globals.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "platform/Thread.h"
#include "services/Preferences.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs a stored function as the thread's body. Kill is called on destruction, which comes before
// that of the test's locals the body captures by reference.
class Worker : public Thread {
public:
    explicit Worker(std::function<void()> body) : pBody(std::move(body)) {}
    ~Worker() override { Kill(); }

protected:
    void Event_Run() override { pBody(); }

private:
    std::function<void()> pBody;
};

class ErrorsThreadTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        DialogSeam::ClearAnswerers();
        Errors::SetQuitHandler({});
        gError = nullptr;
    }
    Errors errors;
};

TEST_F(ErrorsThreadTest, EachThreadSeesOnlyItsOwnMessages)
{
    gError = &errors;
    QStringList shownTitles;
    // Records "title/count" from the Error_ST and Count_ST labels of each window shown.
    DialogSeam::SetAnswerer([&](QDialog *dialog) {
        shownTitles << dialog->findChild<QLabel *>(QStringLiteral("Error_ST"))->text()
                           + QLatin1Char('/') + dialog->findChild<QLabel *>(QStringLiteral("Count_ST"))->text();
        return int(QDialog::Accepted);
    });

    bool mainAppended = false;
    bool done = false;
    // -2 marks a value not yet set, since -1 is itself a valid count.
    int countBefore = -2, countAfterMain = -2, countAfterDisplay = -2, maxLevel = -2, shownLevel = -2;
    Worker worker([&] {
        gError->Append(QStringLiteral("Worker;first"), 2, QString());
        gError->Append(QStringLiteral("Worker;second"), 1, QString());
        // Two messages in the worker's own list give index 1.
        countBefore = gError->GetErrorCount();
        // Let the main thread add its own message meanwhile.
        Thread::WaitUntil([&] { return mainAppended; }, TestSupport::kFarTimeoutMs);
        countAfterMain = gError->GetErrorCount();
        maxLevel = gError->GetMaxLevel();
        // Display shows the worker's list at its highest level, 2, and empties it.
        shownLevel = gError->Display();
        countAfterDisplay = gError->GetErrorCount();
        done = true;
    });
    worker.Run();
    // The worker has appended by now, so the main thread's check below would see its messages if
    // lists were shared.
    ASSERT_TRUE(Thread::WaitUntil([&] { return countBefore != -2; }, TestSupport::kFarTimeoutMs));

    EXPECT_EQ(errors.GetErrorCount(), -1) << "the worker's messages leaked into the main thread";
    // Were this list shared, level 3 would raise the worker's maximum to 3.
    errors.Append(QStringLiteral("Main;only"), 3, QString());
    mainAppended = true;
    ASSERT_TRUE(Thread::WaitUntil([&] { return done; }, TestSupport::kFarTimeoutMs));

    EXPECT_EQ(countBefore, 1);
    EXPECT_EQ(countAfterMain, 1);
    EXPECT_EQ(maxLevel, 2);
    EXPECT_EQ(shownLevel, 2);
    EXPECT_EQ(countAfterDisplay, -1);
    // Exactly one window was shown, the worker's, counting its two messages.
    EXPECT_EQ(shownTitles, QStringList{QStringLiteral("Worker/1 of 2")});

    // The main thread's list is untouched by the worker's display.
    EXPECT_EQ(errors.GetErrorCount(), 0);
    EXPECT_EQ(errors.GetErrorList()->GetMessage(0), QStringLiteral("3;Main;only"));
    EXPECT_EQ(errors.GetMaxLevel(), 3);
}

// A list left behind when a run ends is dropped with it: the next run starts empty.
TEST_F(ErrorsThreadTest, AThreadsListEndsWithItsRun)
{
    gError = &errors;
    int countAtStart = -2;
    bool firstRun = true;
    Worker worker([&] {
        if (firstRun) {
            gError->Append(QStringLiteral("Left;behind"), 2, QString());
            return;
        }
        countAtStart = gError->GetErrorCount();
    });
    worker.Run();
    // The first run must have ended fully before the second Run starts a new one.
    ASSERT_TRUE(Thread::WaitUntil([&] { return worker.State() == Thread::NotRunning; }, TestSupport::kFarTimeoutMs));
    firstRun = false;
    worker.Run();
    ASSERT_TRUE(Thread::WaitUntil([&] { return countAtStart != -2; }, TestSupport::kFarTimeoutMs));
    // The message the first run left behind is gone when the second run starts.
    EXPECT_EQ(countAtStart, -1);
}

TEST_F(ErrorsThreadTest, WarningsFollowThePreference)
{
    Preferences preferences;
    gPreferences = &preferences;
    struct Case {
        const char *value;
        bool built;
    };
    // Only "true", in any case, turns warnings on; an empty value or another word such as "yes"
    // turns them off.
    const Case cases[] = {{"true", true}, {"TRUE", true}, {"True", true}, {"false", false}, {"", false}, {"yes", false}};
    for (const Case &c : cases) {
        // The store ignores a change of case alone, so step through another value.
        preferences.SetPreference(QStringLiteral("DisplayWarnings"), QStringLiteral("-"));
        preferences.SetPreference(QStringLiteral("DisplayWarnings"), QString::fromLatin1(c.value));
        ASSERT_EQ(preferences.GetPreference(QStringLiteral("DisplayWarnings")), QString::fromLatin1(c.value));
        // Warnings are always built (an exception or a report keeps the text); only listing them
        // for display follows the preference.
        EXPECT_EQ(errors.BuildMessage(QStringLiteral("W;w"), 1, QString()), QStringLiteral("1;W;w")) << c.value;
        errors.Append(QStringLiteral("W;w"), 1, QString());
        // The level-0 message follows the warnings. With them on, the warning and this message
        // give index 1; off, neither is listed.
        errors.Append(QStringLiteral("Z;z"), 0, QString());
        EXPECT_EQ(errors.GetErrorCount(), c.built ? 1 : -1) << c.value;
        // The plain sentence and the level-2 error are listed either way, adding two.
        errors.Append(QStringLiteral("a plain sentence"));
        errors.Append(QStringLiteral("E;e"), 2, QString());
        EXPECT_EQ(errors.GetErrorCount(), c.built ? 3 : 1) << c.value;
        errors.Clear();
    }

    // A suppressed warning neither shows nor hides the errors around it.
    preferences.SetPreference(QStringLiteral("DisplayWarnings"), QStringLiteral("false"));
    int shown = 0;
    QString caption;
    DialogSeam::SetAnswerer([&](QDialog *dialog) {
        ++shown;
        caption = dialog->findChild<QPushButton *>(QStringLiteral("Action_PB"))->text();
        return int(QDialog::Accepted);
    });
    // With warnings off, Display of a lone warning shows no window.
    errors.Display(QStringLiteral("W;w"), 1, QString());
    EXPECT_EQ(shown, 0);
    errors.Append(QStringLiteral("W;w"), 1, QString());
    errors.Append(QStringLiteral("E;e"), 2, QString());
    EXPECT_EQ(errors.Display(), 2);
    EXPECT_EQ(shown, 1);
    // A list whose highest level is 2 offers an "OK" button.
    EXPECT_EQ(caption, QStringLiteral("OK"));
    // Reset before the local Preferences goes out of scope.
    gPreferences = nullptr;
}

}
