#pragma once

#include "ui/base/BaseWindow.h"

#include <QDateTime>
#include <QString>
#include <functional>

class ActionStatusControl;
class DefinitionsFolder;
class QPushButton;
class ScaledTimer;

// The "Processing Status" window: owns every processing run and its schedule. It works out
// when the first run starts from the schedule preferences, starts the run when its timer
// fires, is called back by the run at its end, has the queued notification e-mail sent, and
// then re-arms for the next repeat or closes (and quits after an automatic run at launch).
class ProcessingControlWindow : public BaseWindow {
    Q_OBJECT
public:
    explicit ProcessingControlWindow(DefinitionsFolder *definitionsFolder);

    // Computes the first start and arms the schedule; the opener calls it once, after showing.
    void Initialise();
    // Called by the run, on its thread.
    void WindowFinishCallback() override;
    void WindowCancelCallback() override;
    // A run ended by a fault: closed as after a cancel, but an automatic start still quits.
    void WindowFaultCallback() override;

    ActionStatusControl *ProcessOperation_ASC = nullptr;
    QPushButton *CancelPB = nullptr;
    ActionStatusControl *ProcessProgress_ASC = nullptr;
    ScaledTimer *Schedule_TM = nullptr;
    ScaledTimer *Idle_TM = nullptr;

    // The local date and time the schedule is computed from; tests fix it. Empty restores the clock.
    using Clock = std::function<QDateTime()>;
    static void SetClock(Clock clock);
    static QDateTime Now();
    // What quitting after an automatic run does; tests replace it. Empty restores the real quit.
    using QuitHandler = std::function<void()>;
    static void SetQuitHandler(QuitHandler handler);

    // Opens the window for a store, shows it and arms it: what the main window's Process command
    // and the automatic start at launch do.
    static ProcessingControlWindow *OpenFor(DefinitionsFolder *definitionsFolder);
    // The Process command, from whichever window: may start while something is queued and no run
    // is going on; brings the open window to the front, so a scheduled run is not armed twice,
    // or opens one.
    static bool MayStart(const DefinitionsFolder *definitionsFolder);
    static ProcessingControlWindow *Process(DefinitionsFolder *definitionsFolder);

protected:
    void CancelPB_Action();
    void Schedule_TM_Action();
    void Idle_TM_Action();
    void Event_Open() override;
    void Event_Close() override;
    bool Event_CancelClose(bool appQuitting) override;

private:
    qint32 UTCalculateFirstStartTime();
    qint32 UTCalculateNextStartTime();
    void UTProcessDefinitions();
    // False when the processing list is empty and the window has closed.
    bool UTIdle();
    void UTCancel();
    void UTForceClose();
    // Quits the program when it was started to process at launch.
    void UTQuitAfterAutomaticRun();
    // Shows when the run after the delay starts and arms the timers for it.
    void UTArm(qint32 delaySeconds);

    DefinitionsFolder *pDefinitionsFolder = nullptr;
};
