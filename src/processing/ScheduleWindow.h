/*
 * Declares two classes. LittleArrows is a pair of stacked buttons that raise the Up and Down
 * signals. ScheduleWindow is the schedule editor, whose controls and time-stepping methods are
 * public. IsDirty and SelectedTimeField expose the edit flag and the selected time field.
 */
#pragma once

#include "ui/base/BaseWindow.h"

#include <QColor>
#include <QString>
#include <QWidget>

class ExtdPopupMenu;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

// A pair of up and down arrows that step a value.
class LittleArrows : public QWidget {
    Q_OBJECT
public:
    explicit LittleArrows(QWidget *parent = nullptr);
    // Gives direct access to the buttons, for example to click them from code.
    QToolButton *UpButton() const { return pUp; }
    QToolButton *DownButton() const { return pDown; }

signals:
    void Up();
    void Down();

private:
    QToolButton *pUp = nullptr;
    QToolButton *pDown = nullptr;
};

// The "Process Scheduler" window: when a processing run starts (at once or at a time of day)
// and whether it repeats every so many minutes, kept in the six schedule preferences that the
// processing status window reads.
class ScheduleWindow : public BaseWindow {
    Q_OBJECT
public:
    ScheduleWindow();

    void SubtractOneHour();
    void AddOneHour();
    void SaveSchedule();
    void SubtractOneMinute();
    void AddOneMinute();
    void ChangeAmPm();

    // True after an edit by the user since the window opened or was last saved.
    bool IsDirty() const { return pDirty; }
    // "Hours", "Minutes", "AmPm" or empty.
    QString SelectedTimeField() const { return pTime; }

    QLabel *Caption_ST = nullptr;
    ExtdPopupMenu *Start_PM = nullptr;
    QLabel *StartB_LB = nullptr;
    QFrame *Start_RT = nullptr;
    QFrame *Hours_RT = nullptr;
    QLabel *Hours_LB = nullptr;
    QLabel *Separator_LB = nullptr;
    QFrame *Minutes_RT = nullptr;
    QLabel *Minutes_LB = nullptr;
    QFrame *AmPm_RT = nullptr;
    QLabel *AmPm_LB = nullptr;
    LittleArrows *Start_LA = nullptr;
    QLabel *StartC_LB = nullptr;
    ExtdPopupMenu *Repeat_PM = nullptr;
    QLabel *StartD_LB = nullptr;
    QFrame *Delay_RT = nullptr;
    QLabel *Delay_LB = nullptr;
    LittleArrows *Delay_LA = nullptr;
    QLabel *StartE_LB = nullptr;
    QPushButton *Cancel_PB = nullptr;
    QPushButton *Start_PB = nullptr;

    static const QColor kDimmed;

protected:
    void Start_PM_Change();
    void Repeat_PM_Change();
    bool Hours_LB_MouseDown();
    bool Minutes_LB_MouseDown();
    bool AmPm_LB_MouseDown();
    bool Event_MouseDown();
    void Start_LA_Up();
    void Start_LA_Down();
    void Delay_LA_Up();
    void Delay_LA_Down();
    void Start_PB_Action();
    void Cancel_PB_Action();
    void Event_Open() override;
    void Event_Close() override;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // True when the click was taken; only possible in "Later" mode.
    bool UTSelectField(const QString &field);
    void UTMarkChanged();
    void UTSetDelay(qint64 minutes);
    static void UTSetRectangle(QFrame *rectangle, const QColor &fill, const QColor &border);
    static QString TwoDigits(qint64 value);

    // The time field the start arrows step; empty when none is selected.
    QString pTime;
    // Set only through UTMarkChanged, and cleared by SaveSchedule.
    bool pDirty = false;
};
