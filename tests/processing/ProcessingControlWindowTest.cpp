/*
 * Tests the processing control window's start schedule. Each case stores a start mode and time as
 * preference strings and fixes the clock. It then opens the window and checks which way it went:
 * an immediate start, a wait on the schedule timer, or a question when the time has passed. It
 * also checks what closing does to the stored schedule. The fixture stores "Orders" as the
 * processing list before each test, and at teardown deletes the last opened window if it still
 * exists.
 */
#include "ProcessingTestSupport.h"

#include "ui/base/ActionStatusControl.h"

#include <QPointer>
#include <QPushButton>

namespace {

class ProcessingControlWindowTest : public ProcessingTestBase {
protected:
    void SetUp() override
    {
        ProcessingTestBase::SetUp();
        // A non-empty list is needed here, since a window opened with an empty list closes at
        // once, as the last test shows.
        Store().SaveDefinitionProcessingList(QStringLiteral("Orders"));
    }
    void TearDown() override
    {
        // The QPointer turns null if the window was already deleted, so a window freed elsewhere
        // is not deleted twice.
        if (pWindow) {
            pWindow->close();
            delete pWindow.data();
        }
        ProcessingTestBase::TearDown();
    }
    // The values are stored exactly as given, so cases such as "IMMEDIATELY", "02" or "pm" check
    // how the window itself reads them.
    void StoreStart(const char *mode, const char *hour, const char *minutes, const char *amPm)
    {
        SetPreference("ScheduleStartMode", QString::fromLatin1(mode));
        SetPreference("ScheduleStartHour", QString::fromLatin1(hour));
        SetPreference("ScheduleStartMinutes", QString::fromLatin1(minutes));
        SetPreference("ScheduleStartAmPm", QString::fromLatin1(amPm));
    }
    // Opens the window as its openers do; the schedule timer is not let fire.
    ProcessingControlWindow *Open()
    {
        // The pointer is kept so that TearDown can close and delete the window.
        pWindow = ProcessingControlWindow::OpenFor(&Store());
        return pWindow;
    }
    static QString Operation(const ProcessingControlWindow &window)
    {
        // This is the message line of the window's status control, which states when processing
        // will start.
        return window.ProcessOperation_ASC->Message_ST()->text();
    }

    QPointer<ProcessingControlWindow> pWindow;
};

TEST_F(ProcessingControlWindowTest, FirstStartDelayFollowsTheScheduleAndTheClock)
{
    // Delays are counted from the start of the current minute. At 14:10:15, 2:30 PM gives 1200 s
    // (14:30 − 14:10, not 1185), and 2:10 PM gives 0. A past 9:00 AM answered with 3 waits until
    // the next day: 86400 − 18600, where 18600 s is 5 h 10 min. Answer 2 starts now, and answer 1
    // closes the window without a run.
    const struct {
        const char *mode, *hour, *minutes, *amPm;
        QTime now;
        int answer;
        bool asked;
        int delay; // seconds; -1: the window closed without a run
    } cases[] = {
        {"Immediately", "2", "30", "PM", QTime(14, 10, 15), 0, false, 0},
        {"IMMEDIATELY", "2", "30", "PM", QTime(14, 10, 15), 0, false, 0},
        {"later", "2", "30", "PM", QTime(14, 10, 15), 0, false, 1200},
        {"later", "02", "10", "pm", QTime(14, 10, 15), 0, false, 0},
        {"later", "12", "00", "PM", QTime(11, 0, 30), 0, false, 3600},
        {"later", "01", "00", "PM", QTime(12, 0, 0), 0, false, 3600},
        {"later", "9", "00", "AM", QTime(14, 10, 15), 2, true, 0},
        {"later", "9", "00", "AM", QTime(14, 10, 15), 3, true, 86400 - 18600},
        {"later", "12", "00", "AM", QTime(23, 59, 0), 3, true, 60},
        {"later", "9", "00", "AM", QTime(14, 10, 15), 1, true, -1},
    };
    for (const auto &c : cases) {
        const std::string name = std::string(c.mode) + " " + c.hour + ":" + c.minutes + " " + c.amPm + " answer "
            + std::to_string(c.answer);
        StoreStart(c.mode, c.hour, c.minutes, c.amPm);
        SetNow(QDateTime(QDate(2026, 12, 14), c.now));
        pAnswer = c.answer;
        // Questions are cleared for each case, so "asked" counts only this case's question.
        pQuestions.clear();
        ProcessingControlWindow *window = Open();
        EXPECT_EQ(pQuestions.size(), c.asked ? 1 : 0) << name;
        if (c.delay < 0) {
            EXPECT_FALSE(window->isVisible()) << name;
            EXPECT_FALSE(window->Schedule_TM->isActive()) << name;
            EXPECT_EQ(Preference("ScheduleStartMode"), "Immediately") << "closing resets the schedule";
        } else {
            ASSERT_TRUE(window->Schedule_TM->isActive()) << name;
            EXPECT_EQ(window->Schedule_TM->interval(), c.delay * 1000) << name;
            // The idle timer runs only while the window waits for a later start.
            EXPECT_EQ(window->Idle_TM->isActive(), c.delay > 0) << name;
            const QDateTime start = pNow.addSecs(c.delay);
            EXPECT_EQ(Operation(*window), "Processing will commence on " + QLocale().toString(start.date(), QLocale::ShortFormat)
                                              + " at " + QLocale().toString(start.time(), QLocale::ShortFormat))
                << name;
        }
        window->close();
    }
    // Because questions are cleared per case, only the last case's question is left after the
    // loop.
    ASSERT_EQ(pQuestions.size(), 1);
    EXPECT_TRUE(pQuestions.first().startsWith("The specified commencement time for definition processing has already past."));
}

TEST_F(ProcessingControlWindowTest, ClosingResetsTheScheduleToImmediatelyAndOnce)
{
    StoreStart("later", "2", "30", "PM");
    SetPreference("ScheduleRepeatMode", "repeatedly");
    ProcessingControlWindow *window = Open();
    EXPECT_EQ(Preference("ScheduleStartMode"), "later") << "waiting keeps the schedule";
    window->CancelPB->click();
    EXPECT_FALSE(window->isVisible()) << "Cancel while waiting closes at once";
    EXPECT_EQ(Preference("ScheduleStartMode"), "Immediately");
    EXPECT_EQ(Preference("ScheduleRepeatMode"), "Once");
    EXPECT_EQ(pProgramQuits, 0);
}

TEST_F(ProcessingControlWindowTest, AnEmptyProcessingListEndsSchedulingWithOneMessage)
{
    StoreStart("later", "2", "30", "PM");
    ProcessingControlWindow *window = Open();
    ASSERT_TRUE(window->Idle_TM->isActive());
    // Shrinking the time scale and the idle period lets the idle tick come soon, instead of after
    // the schedule's real wait.
    ScaledTimer::SetTimeScale(0.01);
    window->Idle_TM->SetPeriod(1000);
    Store().SaveDefinitionProcessingList(QString());
    // The window may be deleted or only hidden, so both count as closed.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !pWindow || !pWindow->isVisible(); }));
    // The message comes before the close; with the window's timers stopped nothing can follow it.
    EXPECT_FALSE(pWindow && (pWindow->Idle_TM->isActive() || pWindow->Schedule_TM->isActive()));
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown.first().startsWith("2;Process scheduling has been terminated;"));

    pShown.clear();
    // The list saved as empty above still holds at this opening.
    ProcessingControlWindow *empty = Open();
    EXPECT_FALSE(empty->isVisible()) << "an empty list at opening closes the window at once";
    EXPECT_EQ(pShown.size(), 1);
}

} // namespace
