/*
 * Tests for the schedule window. Each test stores schedule preferences, opens a fresh window
 * through Open, drives its labels, arrow widgets, popup menus and buttons with QTest or direct
 * clicks, and then checks the shown time, the text colours, the dirty flag and the preferences
 * that were written. The clock fixed by SetNow supplies the "later" default time. Open registers
 * the window in gScheduleWindow, and TearDown deletes whatever window the QPointer still tracks
 * before the base restores the preferences and globals.
 */
#include "ProcessingTestSupport.h"

#include "processing/ProcessingController.h"
#include "processing/ScheduleWindow.h"
#include "ui/base/ExtdPopupMenu.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

class ScheduleWindowTest : public ProcessingTestBase {
protected:
    void TearDown() override
    {
        // pWindow is a QPointer, so it reads null once the window object has been destroyed, and
        // the delete runs only for a window that is still alive.
        if (pWindow) {
            pWindow->close();
            delete pWindow.data();
        }
        ProcessingTestBase::TearDown();
    }

    ScheduleWindow &Open()
    {
        // Each call makes a new window and pWindow then tracks only the latest one, so TearDown
        // deletes only that window.
        pWindow = new ScheduleWindow();
        // Tests read gScheduleWindow back, for example to see it cleared after OK.
        gScheduleWindow = pWindow;
        pWindow->show();
        return *pWindow;
    }
    // The window reads these four preferences when it opens, so this must run before Open.
    void StoreTime(const char *mode, const char *hour, const char *minutes, const char *amPm)
    {
        SetPreference("ScheduleStartMode", QString::fromLatin1(mode));
        SetPreference("ScheduleStartHour", QString::fromLatin1(hour));
        SetPreference("ScheduleStartMinutes", QString::fromLatin1(minutes));
        SetPreference("ScheduleStartAmPm", QString::fromLatin1(amPm));
    }
    static QString Time(const ScheduleWindow &window)
    {
        // Joins the three labels as shown, e.g. "7:45 PM". The hour keeps the window's own
        // padding, so both "9:05 AM" and "01:00 PM" occur.
        return window.Hours_LB->text() + ":" + window.Minutes_LB->text() + " " + window.AmPm_LB->text();
    }
    // Colour is how the tests tell dimmed fields from active ones.
    static QColor TextColour(const QLabel *label) { return label->palette().color(QPalette::WindowText); }
    static void Press(QLabel *label) { QTest::mouseClick(label, Qt::LeftButton); }

    QPointer<ScheduleWindow> pWindow;
};

// With defaults only, the window shows "immediately", "once", 12:00 AM and a delay of 10, with
// every field dimmed, both arrows off and nothing to save.
TEST_F(ScheduleWindowTest, FreshInstallationShowsImmediatelyOnceAllGreyAndBothArrowsOff)
{
    ScheduleWindow &window = Open();
    EXPECT_EQ(window.windowTitle(), "Process Scheduler");
    EXPECT_EQ(window.Start_PM->GetText(), "immediately");
    EXPECT_EQ(window.Repeat_PM->GetText(), "once");
    EXPECT_EQ(Time(window), "12:00 AM");
    EXPECT_EQ(window.Delay_LB->text(), "10");
    for (QLabel *label : {window.Hours_LB, window.Minutes_LB, window.AmPm_LB, window.StartB_LB, window.Delay_LB,
                          window.StartD_LB, window.StartE_LB})
        EXPECT_EQ(TextColour(label), ScheduleWindow::kDimmed) << label->objectName().toStdString();
    EXPECT_FALSE(window.Start_LA->isEnabled());
    EXPECT_FALSE(window.Delay_LA->isEnabled());
    EXPECT_FALSE(window.IsDirty());
}

// Each case is the clock plus five minutes. 11:57 gives 12:02 PM across noon, 23:58 gives 12:03 AM
// across midnight, and 0:01 shows hour zero as 12.
TEST_F(ScheduleWindowTest, ChoosingLaterFillsTheTimeFiveMinutesAheadOfTheClock)
{
    const struct {
        QTime now;
        const char *shown;
    } cases[] = {
        {QTime(9, 0), "9:05 AM"},
        {QTime(11, 57), "12:02 PM"},
        {QTime(23, 58), "12:03 AM"},
        {QTime(12, 30), "12:35 PM"},
        {QTime(0, 1), "12:06 AM"},
    };
    for (const auto &c : cases) {
        SetNow(QDateTime(QDate(2026, 12, 14), c.now));
        ScheduleWindow &window = Open();
        // Row 1 of the start menu is "later", which fills the time and marks the window changed.
        window.Start_PM->setCurrentIndex(1);
        EXPECT_EQ(Time(window), c.shown) << c.shown;
        EXPECT_EQ(TextColour(window.Hours_LB), kBlack);
        EXPECT_FALSE(window.Start_LA->isEnabled()) << "no field is selected yet";
        EXPECT_TRUE(window.IsDirty());
        // Closed before the next Open so that only one window is live per case.
        window.close();
    }
}

TEST_F(ScheduleWindowTest, StoredLaterOpensWithTheStoredTimeInBlackAndNoFieldSelected)
{
    StoreTime("later", "7", "45", "PM");
    ScheduleWindow &window = Open();
    EXPECT_EQ(window.Start_PM->GetText(), "later");
    EXPECT_EQ(Time(window), "7:45 PM");
    EXPECT_EQ(TextColour(window.AmPm_LB), kBlack);
    EXPECT_FALSE(window.Start_LA->isEnabled());
    EXPECT_FALSE(window.IsDirty());
}

// The cases walk the wrap-arounds. Hours up from 11 AM reach 12 PM and from 12 PM reach 01 PM.
// Minutes up from 11:59 AM carry into 12:00 PM, and minutes down from 12:00 AM borrow back to
// 11:59 PM. The AM/PM arrows only toggle.
TEST_F(ScheduleWindowTest, ArrowsStepTheSelectedFieldAcrossNoonAndMidnight)
{
    const struct {
        const char *hour, *minutes, *amPm;
        const char *field;
        bool up;
        const char *shown;
    } cases[] = {
        {"11", "00", "AM", "Hours", true, "12:00 PM"},
        {"12", "00", "PM", "Hours", true, "01:00 PM"},
        {"01", "00", "AM", "Hours", false, "12:00 AM"},
        {"12", "00", "AM", "Hours", false, "11:00 PM"},
        {"11", "59", "AM", "Minutes", true, "12:00 PM"},
        {"12", "00", "AM", "Minutes", false, "11:59 PM"},
        {"3", "7", "PM", "Minutes", true, "3:08 PM"},
        {"3", "15", "AM", "AmPm", true, "3:15 PM"},
        {"3", "15", "PM", "AmPm", false, "3:15 AM"},
    };
    for (const auto &c : cases) {
        StoreTime("later", c.hour, c.minutes, c.amPm);
        ScheduleWindow &window = Open();
        QLabel *field = QString(c.field) == "Hours" ? window.Hours_LB
            : QString(c.field) == "Minutes"         ? window.Minutes_LB
                                                    : window.AmPm_LB;
        Press(field);
        // Stops the case if the press selected nothing, since the arrow click would then step no
        // field.
        ASSERT_EQ(window.SelectedTimeField(), c.field);
        ASSERT_TRUE(window.Start_LA->isEnabled());
        (c.up ? window.Start_LA->UpButton() : window.Start_LA->DownButton())->click();
        EXPECT_EQ(Time(window), c.shown) << c.hour << ":" << c.minutes << " " << c.amPm << " " << c.field;
        EXPECT_TRUE(window.IsDirty());
        window.close();
    }
}

// With "immediately" a press selects no field. With "later" it does, and a click on the window
// itself clears the selection and disables the arrows.
TEST_F(ScheduleWindowTest, FieldsAreSelectableOnlyWithLaterAndTheBackgroundClearsTheSelection)
{
    ScheduleWindow &window = Open();
    Press(window.Hours_LB);
    EXPECT_EQ(window.SelectedTimeField(), "");
    EXPECT_FALSE(window.Start_LA->isEnabled());

    window.Start_PM->setCurrentIndex(1);
    Press(window.Minutes_LB);
    EXPECT_EQ(window.SelectedTimeField(), "Minutes");
    // A click delivered to the window widget at (5, 140) rather than to a label.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(5, 140));
    EXPECT_EQ(window.SelectedTimeField(), "");
    EXPECT_FALSE(window.Start_LA->isEnabled());

    // Back to "immediately": the time stays as shown, the arrows go off.
    Press(window.AmPm_LB);
    const QString shown = Time(window);
    window.Start_PM->setCurrentIndex(0);
    EXPECT_EQ(Time(window), shown);
    EXPECT_FALSE(window.Start_LA->isEnabled());
    EXPECT_EQ(TextColour(window.Hours_LB), ScheduleWindow::kDimmed);
}

// The interval is clamped to 5..600. An up click at 600 leaves 600 but still marks the window
// dirty.
TEST_F(ScheduleWindowTest, IntervalStaysBetweenFiveAndSixHundredAndEveryClickMarksTheWindow)
{
    SetPreference("ScheduleRepeatMode", "repeatedly");
    SetPreference("ScheduleRepeatMinutes", "600");
    ScheduleWindow &window = Open();
    ASSERT_TRUE(window.Delay_LA->isEnabled());
    EXPECT_EQ(TextColour(window.Delay_LB), kBlack);
    window.Delay_LA->UpButton()->click();
    EXPECT_EQ(window.Delay_LB->text(), "600");
    EXPECT_TRUE(window.IsDirty()) << "a click at the bound still counts as a change";
    window.Delay_LA->DownButton()->click();
    EXPECT_EQ(window.Delay_LB->text(), "599");

    window.close();
    SetPreference("ScheduleRepeatMinutes", "5");
    ScheduleWindow &low = Open();
    low.Delay_LA->DownButton()->click();
    EXPECT_EQ(low.Delay_LB->text(), "5");
    // Switching back to "once" keeps the number, dims nothing away and turns the interval arrows
    // off.
    low.Repeat_PM->setCurrentIndex(0);
    EXPECT_EQ(low.Delay_LB->text(), "5") << "once keeps the interval's number";
    EXPECT_FALSE(low.Delay_LA->isEnabled());
}

// Three phases: OK without changes saves nothing and clears gScheduleWindow, Cancel drops a
// change, and OK after changes writes every schedule preference. At 9:00, "later" gives 9:05, and
// the default interval of 10 plus one up click gives 11.
TEST_F(ScheduleWindowTest, OkSavesOnlyAfterAChangeAndCancelNeverDoes)
{
    ScheduleWindow &window = Open();
    window.Start_PB->click();
    // SetUp removed the preferences file, so its absence shows that nothing was saved.
    EXPECT_FALSE(QFile::exists(gPreferences->GetPreferencesFile())) << "OK without a change writes nothing";
    EXPECT_EQ(gScheduleWindow, nullptr);

    ScheduleWindow &cancelled = Open();
    cancelled.Repeat_PM->setCurrentIndex(1);
    cancelled.Cancel_PB->click();
    // The cancelled "repeatedly" choice never reached the preferences, which still hold the
    // default.
    EXPECT_EQ(Preference("ScheduleRepeatMode"), "Once");

    SetNow(QDateTime(QDate(2026, 12, 14), QTime(9, 0)));
    ScheduleWindow &changed = Open();
    changed.Start_PM->setCurrentIndex(1);
    changed.Repeat_PM->setCurrentIndex(1);
    changed.Delay_LA->UpButton()->click();
    changed.Start_PB->click();
    EXPECT_EQ(Preference("ScheduleStartMode"), "later");
    EXPECT_EQ(Preference("ScheduleStartHour"), "9");
    EXPECT_EQ(Preference("ScheduleStartMinutes"), "05");
    EXPECT_EQ(Preference("ScheduleStartAmPm"), "AM");
    EXPECT_EQ(Preference("ScheduleRepeatMode"), "repeatedly");
    EXPECT_EQ(Preference("ScheduleRepeatMinutes"), "11");
    EXPECT_TRUE(QFile::exists(gPreferences->GetPreferencesFile()));
    // pShown collects the dialogs shown during the test, and none is expected here.
    EXPECT_TRUE(pShown.isEmpty()) << "no run is executing: no warning";
}

TEST_F(ScheduleWindowTest, SavingDuringARunWarnsOnlyWhenWarningsAreShown)
{
    // A run that exists but was never started: the window only asks whether one is executing.
    ProcessingController run(nullptr, nullptr, nullptr, nullptr);
    // Registering the controller is what makes the window consider a run to be executing.
    gProcessingController = &run;
    for (const char *warnings : {"true", "false"}) {
        pShown.clear();
        SetPreference("DisplayWarnings", QString::fromLatin1(warnings));
        ScheduleWindow &window = Open();
        window.Repeat_PM->setCurrentIndex(1);
        window.Start_PB->click();
        EXPECT_EQ(Preference("ScheduleRepeatMode"), "repeatedly");
        if (QString(warnings) == "true") {
            // With warnings on, exactly one dialog is shown, and its text starts with the expected
            // prefix.
            ASSERT_EQ(pShown.size(), 1);
            EXPECT_TRUE(pShown.first().startsWith("1;Your changes will not be active immediately;"));
        } else {
            EXPECT_TRUE(pShown.isEmpty());
        }
        // Resetting the stored mode makes the next iteration's choice of row 1 a real change
        // again.
        SetPreference("ScheduleRepeatMode", "Once");
    }
}

// An unknown stored start mode and an empty repeat mode both fall back to the first row of their
// menus.
TEST_F(ScheduleWindowTest, AStoredModeThatNamesNoRowSelectsTheFirst)
{
    SetPreference("ScheduleStartMode", "sometime");
    SetPreference("ScheduleRepeatMode", "");
    ScheduleWindow &window = Open();
    EXPECT_EQ(window.Start_PM->GetText(), "immediately");
    EXPECT_EQ(window.Repeat_PM->GetText(), "once");
}

} // namespace
