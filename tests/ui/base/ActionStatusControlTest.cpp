/*
 * Tests the status strip by reading its state from its child controls: lineOf gathers caption,
 * message, wheel and timer into a Line, and isEmptyStrip and showsStatus judge a Line as a whole.
 * The fixture puts one strip in a shown host window and runs its timers at a hundredth of real
 * time. It sets the scale before the strip is made and restores it only after the host, which owns
 * the strip, is destroyed. The tests cover what each kind of line shows, leading colour tags,
 * Reset with and without the remembered status, the timed fall-back, geometry, drawn colours and
 * lines shown from a fiber.
 */
#include "ColouredTextTestSupport.h"
#include "TestSupport.h"
#include "common/Globals.h"
#include "platform/Thread.h"
#include "ui/base/ActionStatusControl.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// What the strip shows, read from its child controls.
struct Line {
    // caption and message hold visibility, not text. left is the message label's x, which moves
    // with whatever stands before it on the line.
    bool caption = false;
    QString captionText;
    bool message = false;
    int left = 0;
    bool italic = false;
    bool bold = false;
    // wheel is the progress wheel's visibility, and timer is whether the strip's period timer is
    // running.
    bool wheel = false;
    bool timer = false;
    QString text;
    QColor colour;
};

// Reads every field at the moment of the call, so a Line taken before an event-loop turn can be
// compared field by field with one taken after it.
Line lineOf(const ActionStatusControl &strip)
{
    Line line;
    line.caption = !strip.Caption_ST()->isHidden();
    line.captionText = strip.Caption_ST()->text();
    line.message = !strip.Message_ST()->isHidden();
    line.left = strip.Message_ST()->x();
    line.italic = strip.Message_ST()->font().italic();
    line.bold = strip.Message_ST()->font().bold();
    line.wheel = !strip.Wheel_PW()->isHidden();
    line.timer = strip.Period_TM()->isActive();
    line.text = strip.Message_ST()->text();
    line.colour = strip.Message_ST()->TextColour();
    return line;
}

// Text and colour are not looked at: the strip counts as empty when caption, message and wheel are
// hidden and the timer is stopped, whatever text the hidden message still holds.
bool isEmptyStrip(const ActionStatusControl &strip)
{
    const Line line = lineOf(strip);
    return !line.caption && !line.message && !line.wheel && !line.timer;
}

// Checks a whole status line: caption "Status:", message at x 45 in kGrey, no wheel and no running
// timer. Italic and bold are not checked.
bool showsStatus(const ActionStatusControl &strip, const QString &status)
{
    const Line line = lineOf(strip);
    return line.caption && line.captionText == QStringLiteral("Status:") && line.message && line.left == 45
        && !line.wheel && !line.timer && line.text == status && line.colour == kGrey;
}

// Runs the event loop for the given time without looking at anything.
void spin(int milliseconds)
{
    // The predicate ignores the strip and turns true only once the clock reaches the given time,
    // so events keep being handled for the whole span.
    QElapsedTimer clock;
    clock.start();
    TestSupport::WaitFor([&] { return clock.elapsed() >= milliseconds; }, milliseconds + 1000);
}

// A strip in a shown window; its timers run at a hundredth of real time, so a second is 10 ms.
class ActionStatusControlTest : public ::testing::Test {
protected:
    // With 0.01, a three-second period runs as a 30 ms interval, as scaled(3) computes.
    static constexpr double kScale = 0.01;

    void SetUp() override
    {
        // Set before the strip exists, so every interval the strip arms during the test is scaled.
        ScaledTimer::SetTimeScale(kScale);
        host = std::make_unique<QWidget>();
        host->resize(ActionStatusControl::kDesignWidth, ActionStatusControl::kDesignHeight);
        // The host owns the strip as its parent, so strip is a non-owning pointer that is freed
        // together with host.
        strip = new ActionStatusControl(host.get());
        host->show();
    }
    void TearDown() override
    {
        // The host and its strip go before the scale returns to 1.0, so no strip timer outlives
        // the test's scale.
        host.reset();
        ScaledTimer::SetTimeScale(1.0);
    }

    // Converts seconds to the scaled interval in milliseconds: scaled(3) = int(3 * 1000 * 0.01) =
    // 30, and scaled(10) = 100.
    static int scaled(int seconds) { return int(seconds * 1000 * kScale); }

    std::unique_ptr<QWidget> host;
    ActionStatusControl *strip = nullptr;
};

TEST_F(ActionStatusControlTest, ANewStripShowsNothingAndKeepsItsDesign)
{
    EXPECT_TRUE(isEmptyStrip(*strip));
    // A new strip keeps its designed geometry: 520 by 27, a message 471 wide starting at x 40, and
    // a one-second period before any timed status.
    EXPECT_EQ(strip->size(), QSize(520, 27));
    EXPECT_EQ(strip->Wheel_PW()->geometry(), QRect(0, 5, 16, 16));
    EXPECT_EQ(strip->Message_ST()->geometry(), QRect(40, 7, 471, 13));
    EXPECT_EQ(strip->Caption_ST()->text(), QStringLiteral("Status:"));
    EXPECT_TRUE(strip->Caption_ST()->font().bold());
    EXPECT_EQ(strip->Caption_ST()->palette().color(QPalette::WindowText), QColor(0x19, 0x19, 0x19));
    EXPECT_EQ(strip->Period_TM()->Period(), 1000);
    EXPECT_EQ(strip->focusPolicy(), Qt::NoFocus);
}

TEST_F(ActionStatusControlTest, EachCaptionIsWholeAndEndsBeforeItsMessage)
{
    // Both captions, "Status:" and "Warning:", must fit their label unclipped and end left of the
    // message label's x, measured in the caption's own font.
    for (bool warning : {false, true}) {
        if (warning)
            strip->ShowWarning(QStringLiteral("message"));
        else
            strip->ShowStatus(QStringLiteral("message"));
        QLabel *caption = strip->Caption_ST();
        const int textWidth = QFontMetrics(caption->font()).horizontalAdvance(caption->text());
        EXPECT_LE(textWidth, caption->contentsRect().width()) << caption->text().toStdString();
        EXPECT_LT(caption->x() + textWidth, strip->Message_ST()->x()) << caption->text().toStdString();
        EXPECT_EQ(caption->y(), 7);
    }
}

TEST_F(ActionStatusControlTest, EachLineSetsCaptionMessageWheelAndTimer)
{
    // expected lists the Line fields in declaration order: caption, captionText, message, left,
    // italic, bold, wheel, timer, text, colour.
    struct Case {
        const char *name;
        std::function<void(ActionStatusControl &)> show;
        Line expected;
    };
    // The left values show where the message starts: 27 beside the wheel, 45 after "Status:", 48
    // after "Warning:", and 0 for an action with nothing before it.
    const Case cases[] = {
        {"progress", [](ActionStatusControl &s) { s.ShowProgress(QStringLiteral("Reading")); },
         {false, "", true, 27, true, false, true, false, "Reading", kBlack}},
        {"status", [](ActionStatusControl &s) { s.ShowStatus(QStringLiteral("Ready")); },
         {true, "Status:", true, 45, false, false, false, false, "Ready", kGrey}},
        {"warning", [](ActionStatusControl &s) { s.ShowWarning(QStringLiteral("Disk full")); },
         {true, "Warning:", true, 48, false, true, false, false, "Disk full", kRed}},
        {"timed status", [](ActionStatusControl &s) { s.ShowActionStatus(QStringLiteral("Done"), 3); },
         {true, "Status:", true, 45, false, false, false, true, "Done", kBlack}},
        {"action", [](ActionStatusControl &s) { s.ShowAction(QStringLiteral("Step 2")); },
         {false, "", true, 0, false, true, false, false, "Step 2", kBlack}},
    };
    // Every line is checked after each other line, so that no state leaks from one to the next.
    const std::function<void(ActionStatusControl &)> before[] = {
        [](ActionStatusControl &) {},
        [](ActionStatusControl &s) { s.ShowProgress(QStringLiteral("<BLUE>x")); },
        [](ActionStatusControl &s) { s.ShowWarning(QStringLiteral("x")); },
        [](ActionStatusControl &s) { s.ShowActionStatus(QStringLiteral("x"), 10); },
        [](ActionStatusControl &s) { s.ShowAction(QStringLiteral("x")); },
    };
    // Each pair gets a fresh strip in the same host, so the only state carried into the checked
    // line is what prepare left. Five preparations times five cases gives 25 checks.
    for (const auto &prepare : before) {
        for (const Case &c : cases) {
            ActionStatusControl s(host.get());
            prepare(s);
            c.show(s);
            const Line line = lineOf(s);
            EXPECT_EQ(line.caption, c.expected.caption) << c.name;
            // The caption text is compared only when the caption should be visible, since a hidden
            // caption may still hold an older text.
            if (c.expected.caption) {
                EXPECT_EQ(line.captionText, c.expected.captionText) << c.name;
            }
            EXPECT_EQ(line.message, c.expected.message) << c.name;
            EXPECT_EQ(line.left, c.expected.left) << c.name;
            EXPECT_EQ(line.italic, c.expected.italic) << c.name;
            EXPECT_EQ(line.bold, c.expected.bold) << c.name;
            EXPECT_EQ(line.wheel, c.expected.wheel) << c.name;
            EXPECT_EQ(line.timer, c.expected.timer) << c.name;
            EXPECT_EQ(line.text, c.expected.text) << c.name;
            EXPECT_EQ(line.colour, c.expected.colour) << c.name;
            // Neither the caption's nor the message's size and top ever move.
            EXPECT_EQ(s.Caption_ST()->geometry(), strip->Caption_ST()->geometry()) << c.name;
            EXPECT_EQ(s.Message_ST()->width(), 471) << c.name;
            EXPECT_EQ(s.Message_ST()->y(), 7) << c.name;
        }
    }
}

TEST_F(ActionStatusControlTest, ALeadingTagChoosesTheColour)
{
    struct Case {
        const char *text;
        const char *shown;
        QColor colour;
    };
    // Only a tag at the very start, closed by '>', is read. Its word is matched without regard to
    // case and only the first tag is removed. A tag that is not first or not closed stays as text,
    // in black. "<RED>>" loses "<RED>" and shows the second '>'.
    const Case cases[] = {
        {"plain", "plain", kBlack},
        {"<RED>Scanning complete", "Scanning complete", kRed},
        {"<red>small letters", "small letters", kRed},
        {"<Blue>mixed", "mixed", kBlue},
        {"<GREY>grey", "grey", kGrey},
        {"<black>black", "black", kBlack},
        {"<RED>", "", kRed},
        {"<RED><BLUE>second tag", "<BLUE>second tag", kRed},
        {"<RED no end", "<RED no end", kBlack},
        {"text <RED>later", "text <RED>later", kBlack},
        {" <RED>space first", " <RED>space first", kBlack},
        {"<RED>>", ">", kRed},
    };
    for (const Case &c : cases) {
        // Empties the strip between cases, so each check sees the message shown again by
        // UTDisplayText alone.
        strip->Reset(false);
        strip->UTDisplayText(QString::fromUtf8(c.text));
        EXPECT_TRUE(!strip->Message_ST()->isHidden()) << c.text;
        EXPECT_EQ(strip->Message_ST()->text(), QString::fromUtf8(c.shown)) << c.text;
        EXPECT_EQ(strip->Message_ST()->TextColour(), c.colour) << c.text;
    }
}

TEST_F(ActionStatusControlTest, AnUnknownOrEmptyColourWordLeavesTheMessageAsItWas)
{
    // For each of these texts the strip reshows the earlier message unchanged, "earlier" in blue,
    // and the bad tag is not shown as text either.
    for (const char *text : {"<>empty word", "<GREEN>unknown", "<RE D>spaced"}) {
        strip->UTDisplayText(QStringLiteral("<BLUE>earlier"));
        // Reset(false) only hides the message: its old text and colour are still there for the
        // unknown tag to bring back.
        strip->Reset(false);
        strip->UTDisplayText(QString::fromUtf8(text));
        EXPECT_TRUE(!strip->Message_ST()->isHidden()) << text;
        EXPECT_EQ(strip->Message_ST()->text(), QStringLiteral("earlier")) << text;
        EXPECT_EQ(strip->Message_ST()->TextColour(), kBlue) << text;
    }
}

TEST_F(ActionStatusControlTest, UTDisplayTextTouchesOnlyTheMessage)
{
    // After a timed status, UTDisplayText replaces only the message: the caption, the running
    // timer and the x of 45 stay.
    strip->ShowActionStatus(QStringLiteral("timed"), 3);
    strip->UTDisplayText(QStringLiteral("<BLUE>own"));
    Line line = lineOf(*strip);
    EXPECT_TRUE(line.caption);
    EXPECT_TRUE(line.timer);
    EXPECT_EQ(line.left, 45);

    // After a progress line the wheel stays and the caption stays hidden. The italic type is kept
    // while the tag's colour applies.
    strip->ShowProgress(QStringLiteral("busy"));
    strip->UTDisplayText(QStringLiteral("<RED>own"));
    line = lineOf(*strip);
    EXPECT_TRUE(line.wheel);
    EXPECT_FALSE(line.caption);
    EXPECT_TRUE(line.italic);
    EXPECT_EQ(line.text, QStringLiteral("own"));
    EXPECT_EQ(line.colour, kRed);
}

TEST_F(ActionStatusControlTest, StatusAndWarningShowACallersTagAsText)
{
    // ShowStatus and ShowWarning show a leading tag literally, in their own grey and red, where
    // the tag tests above read it as a colour.
    strip->ShowStatus(QStringLiteral("<RED>tagged"));
    EXPECT_TRUE(showsStatus(*strip, QStringLiteral("<RED>tagged")));
    strip->ShowWarning(QStringLiteral("<BLUE>careful"));
    EXPECT_EQ(strip->Message_ST()->text(), QStringLiteral("<BLUE>careful"));
    EXPECT_EQ(strip->Message_ST()->TextColour(), kRed);
    // The status is remembered with its tag.
    strip->Reset(true);
    EXPECT_TRUE(showsStatus(*strip, QStringLiteral("<RED>tagged")));
}

TEST_F(ActionStatusControlTest, ResetRestoresTheLastStatusOrEmptiesTheStrip)
{
    // Never a status: restoring shows the caption and an empty grey message.
    strip->ShowProgress(QStringLiteral("busy"));
    // With no status ever shown, Reset(true) still gives the status layout, with an empty text.
    strip->Reset(true);
    EXPECT_TRUE(showsStatus(*strip, QString()));

    strip->ShowStatus(QStringLiteral("First"));
    strip->ShowStatus(QStringLiteral("Second"));
    // Each of four other kinds of line is followed by Reset(true), which must bring back "Second",
    // the latest status, not "First".
    for (auto show : {&ActionStatusControl::ShowWarning, &ActionStatusControl::ShowProgress,
                      &ActionStatusControl::ShowAction, &ActionStatusControl::UTDisplayText}) {
        (strip->*show)(QStringLiteral("other"));
        strip->Reset(true);
        EXPECT_TRUE(showsStatus(*strip, QStringLiteral("Second")));
    }
    strip->ShowActionStatus(QStringLiteral("timed"), 10);
    // Reset(false) empties even a timed status and stops its timer.
    strip->Reset(false);
    EXPECT_TRUE(isEmptyStrip(*strip));
    // Emptying the strip does not forget the status.
    strip->Reset(true);
    EXPECT_TRUE(showsStatus(*strip, QStringLiteral("Second")));
}

TEST_F(ActionStatusControlTest, ATimedStatusFallsBackToTheRememberedStatus)
{
    strip->ShowStatus(QStringLiteral("A"));
    // The timed status reads the tag, showing red text without it under the usual caption. Period
    // keeps the unscaled 3000 ms while the interval is the scaled 30 ms, and the timer is
    // single-shot.
    strip->ShowActionStatus(QStringLiteral("<RED>Scanning complete"), 3);
    Line line = lineOf(*strip);
    EXPECT_TRUE(line.caption);
    EXPECT_EQ(line.captionText, QStringLiteral("Status:"));
    EXPECT_EQ(line.text, QStringLiteral("Scanning complete"));
    EXPECT_EQ(line.colour, kRed);
    EXPECT_EQ(strip->Period_TM()->Period(), 3000);
    EXPECT_EQ(strip->Period_TM()->interval(), scaled(3));
    EXPECT_TRUE(strip->Period_TM()->isSingleShot());

    // The timer stopping marks the fall-back, and by then the remembered status "A" is shown again
    // in grey.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !strip->Period_TM()->isActive(); }));
    EXPECT_TRUE(showsStatus(*strip, QStringLiteral("A")));
    // It fires once: later the strip still shows the status.
    spin(scaled(5));
    EXPECT_TRUE(showsStatus(*strip, QStringLiteral("A")));
}

TEST_F(ActionStatusControlTest, ATimedStatusWithoutARememberedStatusEmptiesTheStrip)
{
    // With no status remembered, the fall-back leaves the strip empty, unlike Reset(true) above,
    // which shows an empty status line.
    strip->ShowActionStatus(QStringLiteral("<RED>Cancelled by user"), 3);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !strip->Period_TM()->isActive(); }));
    EXPECT_TRUE(isEmptyStrip(*strip));
}

TEST_F(ActionStatusControlTest, ALaterLineCancelsTheFallBack)
{
    const std::function<void(ActionStatusControl &)> later[] = {
        [](ActionStatusControl &s) { s.ShowProgress(QStringLiteral("later")); },
        [](ActionStatusControl &s) { s.ShowStatus(QStringLiteral("later")); },
        [](ActionStatusControl &s) { s.ShowWarning(QStringLiteral("later")); },
        [](ActionStatusControl &s) { s.ShowAction(QStringLiteral("later")); },
        [](ActionStatusControl &s) { s.Reset(false); },
    };
    // For each later call: a fresh shown strip, "A" remembered, and a timed status of 3 s (30 ms).
    // After 10 ms, while the timer still runs, comes the later line. After another 50 ms, past the
    // 30 ms, that line must still stand with no timer running.
    for (const auto &show : later) {
        ActionStatusControl s(host.get());
        s.show();
        s.ShowStatus(QStringLiteral("A"));
        s.ShowActionStatus(QStringLiteral("timed"), 3);
        spin(scaled(1));
        show(s);
        // Taken right after the later call, before the cancelled fall-back would have fired.
        const Line expected = lineOf(s);
        spin(scaled(5));
        const Line after = lineOf(s);
        EXPECT_FALSE(after.timer);
        EXPECT_EQ(after.text, expected.text);
        EXPECT_EQ(after.caption, expected.caption);
        EXPECT_EQ(after.wheel, expected.wheel);
        EXPECT_EQ(after.message, expected.message);
        EXPECT_EQ(after.colour, expected.colour);
    }
}

TEST_F(ActionStatusControlTest, ASecondTimedStatusArmsTheTimerAgain)
{
    strip->ShowStatus(QStringLiteral("A"));
    strip->ShowActionStatus(QStringLiteral("first"), 3);
    // Started just before the second call, so its elapsed time bounds how much of the new interval
    // may already have run.
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    strip->ShowActionStatus(QStringLiteral("second"), 10);
    EXPECT_EQ(strip->Period_TM()->Period(), 10000);
    EXPECT_EQ(strip->Period_TM()->interval(), scaled(10));
    // Counting from the second call, not the first: what is left is the ten seconds less the time
    // since then (a coarse timer may end a twentieth early), however slow the machine.
    const int remaining = strip->Period_TM()->remainingTime();
    // For example, if 5 ms passed since the second call, at least 90 - 5 = 85 ms must remain (nine
    // tenths of scaled(10) = 100), more than the 30 ms the first call could have left.
    EXPECT_GE(remaining, scaled(10) * 9 / 10 - sinceSecond.elapsed());
    EXPECT_EQ(strip->Message_ST()->text(), QStringLiteral("second"));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !strip->Period_TM()->isActive(); }));
    EXPECT_TRUE(showsStatus(*strip, QStringLiteral("A")));
}

TEST_F(ActionStatusControlTest, NoOrNegativeSecondsFallBackAtTheNextTurnOfTheEventLoop)
{
    // Zero and negative seconds both show the line at once and then fall back to "A" once the
    // event loop runs.
    for (int seconds : {0, -5}) {
        strip->ShowStatus(QStringLiteral("A"));
        strip->ShowActionStatus(QStringLiteral("brief"), seconds);
        EXPECT_EQ(strip->Message_ST()->text(), QStringLiteral("brief")) << seconds;
        ASSERT_TRUE(TestSupport::WaitFor([&] { return !strip->Period_TM()->isActive(); })) << seconds;
        EXPECT_TRUE(showsStatus(*strip, QStringLiteral("A"))) << seconds;
    }
}

TEST_F(ActionStatusControlTest, TheMessageStretchesWithTheStrip)
{
    const QRect before = strip->Caption_ST()->geometry();
    // Widening the strip by 200 pixels widens the message by the same 200 (471 to 671), while its
    // x still follows the kind of line: 48 for a warning, 0 for an action.
    strip->resize(720, 27);
    strip->ShowWarning(QStringLiteral("wide"));
    EXPECT_EQ(strip->Message_ST()->geometry(), QRect(48, 7, 671, 13));
    strip->ShowAction(QStringLiteral("wide"));
    EXPECT_EQ(strip->Message_ST()->geometry(), QRect(0, 7, 671, 13));
    EXPECT_EQ(strip->Caption_ST()->geometry(), before);
}

TEST_F(ActionStatusControlTest, TheLinesAreDrawnInTheirColours)
{
    struct Case {
        const char *name;
        std::function<void()> show;
        QColor colour;
    };
    // A long run of broad capitals gives the label plenty of drawn text to take its strongest ink
    // from, compared within 12 of the expected colour.
    const QString text = QStringLiteral("MMWWHHIIMMWWHHII");
    const Case cases[] = {
        {"status", [&] { strip->ShowStatus(text); }, kGrey},
        {"warning", [&] { strip->ShowWarning(text); }, kRed},
        {"blue progress", [&] { strip->ShowProgress(QStringLiteral("<BLUE>") + text); }, kBlue},
        {"action", [&] { strip->ShowAction(text); }, kBlack},
    };
    for (const Case &c : cases) {
        c.show();
        const QColor ink = StrongestInk(strip->Message_ST());
        EXPECT_TRUE(NearColour(ink, c.colour, 12)) << c.name << " drew " << ink.name().toStdString();
    }
    // An empty strip draws nothing.
    strip->Reset(false);
    // After Reset(false), every pixel of a grab of the whole strip must equal the top-left one.
    const QImage empty = strip->grab().toImage();
    const QColor background = empty.pixelColor(0, 0);
    bool plain = true;
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x)
            plain = plain && empty.pixelColor(x, y) == background;
    EXPECT_TRUE(plain);
}

// The processing run reports from a fiber: each call is whole when the fiber gives way, and
// the fall-back it arms runs later on the main event loop.
TEST_F(ActionStatusControlTest, LinesShownFromAFiberAreWholeAtEachYield)
{
    // Runs in a fiber: it shows a status and then three progress lines, yielding after each and
    // waiting until the main loop has recorded that step in LookedAt. It ends with a three-second
    // timed status.
    class ReportingRun : public Thread {
    public:
        explicit ReportingRun(ActionStatusControl *strip) : pStrip(strip) {}
        ~ReportingRun() override { Kill(); }
        // Step is what the fiber last showed: 1 to 3 for the items, and 4 once the timed status is
        // set.
        int Step = 0;
        int LookedAt = 0; // the last step the main loop saw

    protected:
        void Event_Run() override
        {
            pStrip->ShowStatus(QStringLiteral("Idle"));
            for (int item = 1; item <= 3; ++item) {
                pStrip->ShowProgress(QStringLiteral("Item %1").arg(item));
                Step = item;
                Thread::Yield();
                // Gives way until the main loop has seen this line, however slow it comes.
                Thread::WaitUntil([this, item] { return LookedAt == item; }, TestSupport::kFarTimeoutMs);
            }
            pStrip->ShowActionStatus(QStringLiteral("<RED>Finished"), 3);
            Step = 4;
        }

    private:
        ActionStatusControl *pStrip;
    };

    ReportingRun run(strip);
    QList<Line> seen;
    // Every millisecond, while a progress step is current, the main loop samples the strip and
    // acknowledges the step, which ends the fiber's wait.
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (run.Step >= 1 && run.Step <= 3) {
            seen.append(lineOf(*strip));
            run.LookedAt = run.Step;
        }
    });
    // The line as the run left it, read before the main loop handles anything after it.
    Line atEnd;
    // Connected before Run, so the line at the fiber's end is read before the fall-back timer can
    // fire.
    QObject::connect(&run, &Thread::Finished, [&] { atEnd = lineOf(*strip); });
    watch.start();
    run.Run();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return run.State() == Thread::NotRunning && run.Step == 4; }));
    // The main loop saw all three steps.
    EXPECT_EQ(run.LookedAt, 3);
    // Every sample taken between yields is a whole progress line: wheel shown, caption hidden,
    // text beginning "Item ".
    for (const Line &line : seen) {
        EXPECT_TRUE(line.wheel);
        EXPECT_FALSE(line.caption);
        EXPECT_TRUE(line.text.startsWith(QStringLiteral("Item "))) << line.text.toStdString();
    }
    EXPECT_EQ(atEnd.text, QStringLiteral("Finished"));
    EXPECT_TRUE(atEnd.timer);
    // The fall-back armed inside the fiber runs on the main loop and restores "Idle".
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !strip->Period_TM()->isActive(); }));
    EXPECT_TRUE(showsStatus(*strip, QStringLiteral("Idle")));
}

}
