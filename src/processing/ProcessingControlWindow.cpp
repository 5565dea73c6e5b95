/*
 * Runs the processing status window, which schedules definition processing, starts it and reacts
 * when it ends. Opening computes the first start delay from the schedule preferences and asks the
 * user when that time has already passed. UTArm then sets a single-shot schedule timer and a
 * one-second idle timer. The idle timer closes the window once the processing list empties. When
 * the schedule timer fires, a ProcessingController run is started and published in
 * gProcessingController; closing stays refused until its callbacks return. The finish callback
 * re-arms for the repeat interval or closes the window. Closing resets the schedule preferences,
 * and an automatic start at launch also quits the program.
 */
#include "processing/ProcessingControlWindow.h"

#include "common/Globals.h"
#include "definitions/DefinitionsFolder.h"
#include "definitions/DefnValue.h"
#include "errors/Errors.h"
#include "notification/NotificationEmailFolder.h"
#include "platform/LayoutFont.h"
#include "processing/ProcessingController.h"
#include "services/Preferences.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ClassHook.h"
#include "ui/base/ScaledTimer.h"
#include "ui/base/WindowControls.h"
#include "ui/dialogs/QueryOptionWindow.h"

#include <QApplication>
#include <algorithm>
#include <limits>
#include <QLocale>
#include <QPointer>
#include <QPushButton>

namespace {

const QString kTitle = QStringLiteral("Processing Status");
const QString kStartPassed = QStringLiteral(
    "The specified start time for processing has already passed?;The specified commencement time for definition "
    "processing has already past. Do you wish to cancel the job, start it now or schedule it for tomorrow?;"
    "Cancel,Now,Tomorrow");
const QString kSchedulingTerminated = QStringLiteral(
    "Process scheduling has been terminated;The scheduling of definition processing has been terminated because "
    "there are no longer any scanning definitions queued for processing.");

using ClockHook = ClassHook<ProcessingControlWindow, ProcessingControlWindow::Clock>;
using QuitHook = ClassHook<ProcessingControlWindow, ProcessingControlWindow::QuitHandler>;

// With no preferences service, every preference reads as empty.
QString Preference(const char *key)
{
    return gPreferences ? gPreferences->GetPreference(QString::fromLatin1(key)) : QString();
}

void SetPreference(const char *key, const char *value)
{
    if (gPreferences)
        gPreferences->SetPreference(QString::fromLatin1(key), QString::fromLatin1(value));
}

// Preference values are compared without regard to case.
bool Is(const QString &text, const char *value)
{
    return text.compare(QLatin1String(value), Qt::CaseInsensitive) == 0;
}

// The number at the start of a text; none reads as 0.
qint64 LeadingNumber(const QString &text)
{
    return DefnValue(text).ToNumber();
}

} // namespace

// The clock and quit hooks are static, so they apply to every window of this class.
void ProcessingControlWindow::SetClock(Clock clock)
{
    ClockHook::Set(std::move(clock));
}

void ProcessingControlWindow::SetQuitHandler(QuitHandler handler)
{
    QuitHook::Set(std::move(handler));
}

QDateTime ProcessingControlWindow::Now()
{
    return ClockHook::IsSet() ? ClockHook::Call() : QDateTime::currentDateTime();
}

ProcessingControlWindow *ProcessingControlWindow::OpenFor(DefinitionsFolder *definitionsFolder)
{
    // QPointer makes the returned pointer null if the window is destroyed while Initialise closes
    // it.
    QPointer<ProcessingControlWindow> window = new ProcessingControlWindow(definitionsFolder);
    window->show();
    window->Initialise();
    return window.data();
}

bool ProcessingControlWindow::MayStart(const DefinitionsFolder *definitionsFolder)
{
    // A run may start only when the processing list holds more than whitespace and no run is in
    // progress.
    return definitionsFolder && !definitionsFolder->GetDefinitionProcessingList().trimmed().isEmpty()
           && !gProcessingController;
}

ProcessingControlWindow *ProcessingControlWindow::Process(DefinitionsFolder *definitionsFolder)
{
    // The first visible processing window is reused, so there is at most one schedule from this
    // command.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *open = qobject_cast<ProcessingControlWindow *>(widget);
        if (open && open->isVisible()) {
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    return OpenFor(definitionsFolder);
}

ProcessingControlWindow::ProcessingControlWindow(DefinitionsFolder *definitionsFolder)
    : BaseWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    SetIdentifier(kTitle);
    SetAllowClose(true);
    setWindowTitle(kTitle);
    // Design, minimum and maximum sizes are all equal, so the window cannot be resized.
    SetDesignSize(542, 77);
    SetMinimumContentSize(542, 77);
    SetMaximumContentSize(542, 77);
    SetMenuBarVisible(true);
    WindowControls::SetWhiteBackground(this);

    ProcessOperation_ASC = new ActionStatusControl(this);
    Place(ProcessOperation_ASC, QStringLiteral("ProcessOperation_ASC"), 10, 8, 420, 27, LockLeft | LockTop);
    CancelPB = new QPushButton(QStringLiteral("Cancel"), this);
    Place(CancelPB, QStringLiteral("CancelPB"), 446, 11, 80, 20, LockLeft | LockTop);
    CancelPB->setFont(LayoutFont(13));
    CancelPB->setToolTip(QStringLiteral("Cancel the current/scheduled processing run and close the window"));
    CancelPB->setDefault(true);
    SetCancelButton(CancelPB);
    ProcessProgress_ASC = new ActionStatusControl(this);
    Place(ProcessProgress_ASC, QStringLiteral("ProcessProgress_ASC"), 10, 42, 520, 27, LockLeft | LockTop | LockRight);

    Schedule_TM = new ScaledTimer(this);
    Schedule_TM->setObjectName(QStringLiteral("Schedule_TM"));
    // The schedule timer fires once per arming. The idle timer repeats every 1000 ms and rechecks
    // the list.
    Schedule_TM->setSingleShot(true);
    Idle_TM = new ScaledTimer(this);
    Idle_TM->setObjectName(QStringLiteral("Idle_TM"));
    Idle_TM->SetPeriod(1000);
    Idle_TM->stop();
    Schedule_TM->stop();
    connect(CancelPB, &QPushButton::clicked, this, &ProcessingControlWindow::CancelPB_Action);
    connect(Schedule_TM, &QTimer::timeout, this, &ProcessingControlWindow::Schedule_TM_Action);
    connect(Idle_TM, &QTimer::timeout, this, &ProcessingControlWindow::Idle_TM_Action);

    ProcessProgress_ASC->Reset(false);
    ProcessOperation_ASC->ShowAction(QStringLiteral("Initialising..."));
    pDefinitionsFolder = definitionsFolder;
    // Clears any earlier cancel, so it does not stop this window's run.
    gCancelled = false;
}

void ProcessingControlWindow::Initialise()
{
    if (!UTIdle())
        return;
    const qint32 delay = UTCalculateFirstStartTime();
    // A negative delay means the user chose to cancel when asked about a start time that has
    // passed.
    if (delay < 0) {
        UTForceClose();
        return;
    }
    UTArm(delay);
}

void ProcessingControlWindow::UTArm(qint32 delaySeconds)
{
    const QDateTime start = Now().addSecs(delaySeconds);
    const QLocale locale;
    ProcessOperation_ASC->ShowAction(QStringLiteral("Processing will commence on ")
                                     + locale.toString(start.date(), QLocale::ShortFormat) + QStringLiteral(" at ")
                                     + locale.toString(start.time(), QLocale::ShortFormat));
    // Seconds become the timer's milliseconds, capped at int's maximum. For example, 90 seconds
    // gives 90000.
    Schedule_TM->SetPeriod(int(qMin<qint64>(qint64(delaySeconds) * 1000, std::numeric_limits<int>::max())));
    Schedule_TM->start();
    // With no delay, the run starts at once and the idle check is not needed.
    if (delaySeconds > 0)
        Idle_TM->start();
}

qint32 ProcessingControlWindow::UTCalculateFirstStartTime()
{
    qint64 hour = LeadingNumber(Preference("ScheduleStartHour"));
    const qint64 minutes = LeadingNumber(Preference("ScheduleStartMinutes"));
    const QString amPm = Preference("ScheduleStartAmPm");
    // In immediate mode the hour and minute preferences are ignored.
    if (Is(Preference("ScheduleStartMode"), "Immediately"))
        return 0;
    // Converts the 12-hour clock to 24 hours: 12 AM gives 0, 12 PM gives 12, and 3 PM gives 15.
    if (hour == 12)
        hour = 0;
    if (Is(amPm, "PM"))
        hour += 12;

    // The start is today at the chosen hour and minute, with the seconds of now, so the run
    // starts within the chosen minute. Out-of-range values roll over as a date would.
    const QDateTime now = Now();
    const QDateTime midnight(now.date(), QTime(0, 0, now.time().second()));
    const QDateTime start = midnight.addSecs(hour * 3600 + minutes * 60);
    // For example, at 14:05:37 with 14:10 chosen, the start is 14:10:37 and the delay is 300
    // seconds.
    qint64 delay = now.secsTo(start);
    if (delay >= 0)
        return qint32(qMin<qint64>(delay, std::numeric_limits<qint32>::max()));

    // Options 1, 2 and 3 are Cancel, Now and Tomorrow, in the order the question lists them.
    QPointer<QueryOptionWindow> question = new QueryOptionWindow(kStartPassed, QString());
    question->ShowModal();
    // If the question window is gone, option 0 is used, which keeps the negative delay and so
    // cancels.
    const qint32 option = question ? question->GetOption() : 0;
    delete question.data();
    // Brings this window back to the front after the modal question.
    show();
    raise();
    activateWindow();
    switch (option) {
    case 1:
        return -1;
    case 2:
        return 0;
    case 3:
        // For example, at 14:05:37 with 09:00 chosen, the delay is -18300, and adding a day gives
        // 68100 seconds.
        delay += 86400;
        break;
    default:
        break;
    }
    // A negative delay that remains is clamped to -1, so the caller closes the window.
    return qint32(std::clamp<qint64>(delay, -1, std::numeric_limits<qint32>::max()));
}

qint32 ProcessingControlWindow::UTCalculateNextStartTime()
{
    // A zero result, like a repeat of zero minutes, makes the finish callback close instead of
    // re-arming.
    if (Is(Preference("ScheduleRepeatMode"), "Once"))
        return 0;
    // Bounded so that the timer's milliseconds still fit.
    return qint32(std::clamp<qint64>(LeadingNumber(Preference("ScheduleRepeatMinutes")) * 60, -1,
                                     std::numeric_limits<qint32>::max() / 1000));
}

void ProcessingControlWindow::Schedule_TM_Action()
{
    UTProcessDefinitions();
}

void ProcessingControlWindow::Idle_TM_Action()
{
    UTIdle();
}

void ProcessingControlWindow::CancelPB_Action()
{
    UTCancel();
}

void ProcessingControlWindow::UTProcessDefinitions()
{
    Idle_TM->stop();
    Schedule_TM->stop();
    // Once a run has begun, a later first-start computation starts immediately.
    SetPreference("ScheduleStartMode", "Immediately");
    // Closing is refused while the run uses this window's status controls.
    SetAllowClose(false);
    auto *run = new ProcessingController(this, pDefinitionsFolder, ProcessOperation_ASC, ProcessProgress_ASC);
    run->setAutoDelete(true);
    // A non-null controller marks a run in progress for MayStart and UTCancel.
    gProcessingController = run;
    run->Run();
}

void ProcessingControlWindow::WindowFinishCallback()
{
    // The next delay is read before the e-mail step, which may wait on the user.
    const qint32 next = UTCalculateNextStartTime();
    ProcessProgress_ASC->Reset(false);
    gProcessingController = nullptr;
    // Closing stays refused until this callback is done: the run's thread is still inside
    // this window while it sends the e-mail and waits below.
    if (Is(Preference("SendNotificationEmail"), "true") && gNotificationEmailFolder
        && gNotificationEmailFolder->HasEmailToSend())
        gNotificationEmailFolder->DisplayAndProcessEmail();
    // The list is rechecked before re-arming: an emptied list closes the window instead.
    if (next > 0) {
        SetAllowClose(true);
        if (!UTIdle())
            return;
        UTArm(next);
        return;
    }
    ProcessProgress_ASC->ShowProgress(QStringLiteral("Terminating process..."));
    // Leaves the terminating message visible for two seconds before closing.
    gDelay(2000);
    UTForceClose();
    UTQuitAfterAutomaticRun();
}

void ProcessingControlWindow::WindowCancelCallback()
{
    // The run is over, so the window may close even if the user never pressed Cancel.
    gProcessingController = nullptr;
    UTForceClose();
}

// Nobody may be there to close the program after an unattended run that met a fault; only the
// user's own cancel keeps it open.
void ProcessingControlWindow::WindowFaultCallback()
{
    WindowCancelCallback();
    UTQuitAfterAutomaticRun();
}

void ProcessingControlWindow::UTQuitAfterAutomaticRun()
{
    // Windows opened by the user leave the program running.
    if (!gAutoStartProcessing)
        return;
    if (QuitHook::IsSet())
        QuitHook::Call();
    else
        QCoreApplication::quit();
}

bool ProcessingControlWindow::UTIdle()
{
    // A missing folder counts as an empty list.
    const QString list = pDefinitionsFolder ? pDefinitionsFolder->GetDefinitionProcessingList() : QString();
    if (list.isEmpty()) {
        Idle_TM->stop();
        // Reports that scheduling ended before closing the window.
        if (gError)
            gError->Display(kSchedulingTerminated, 2, QString());
        UTForceClose();
        return false;
    }
    return true;
}

void ProcessingControlWindow::UTCancel()
{
    // While closing is refused the run, or its end-of-run callback, is still inside this
    // window: it must stop at its next wait and close the window itself.
    if (gProcessingController || !GetAllowClose()) {
        gCancelled = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ProcessProgress_ASC->ShowAction(QStringLiteral("cancelling..."));
        return;
    }
    // With no run and closing allowed, a cancel closes the window at once.
    UTForceClose();
}

void ProcessingControlWindow::UTForceClose()
{
    // Allowing close first stops Event_CancelClose from refusing this close.
    SetAllowClose(true);
    close();
}

void ProcessingControlWindow::Event_Open()
{
    FollowOpenProtocol(true);
}

void ProcessingControlWindow::Event_Close()
{
    Idle_TM->stop();
    Schedule_TM->stop();
    // Resets the schedule, so the next opening starts immediately and runs once.
    SetPreference("ScheduleStartMode", "Immediately");
    SetPreference("ScheduleRepeatMode", "Once");
    FollowCloseProtocol(QString(), true);
}

bool ProcessingControlWindow::Event_CancelClose(bool appQuitting)
{
    Q_UNUSED(appQuitting);
    // Refuses every close, including one at application quit, while a run or its callback holds
    // the window.
    return !GetAllowClose();
}
