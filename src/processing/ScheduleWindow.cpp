/*
 * Builds a fixed-size editor for the processing schedule, fills it from the six stored schedule
 * preferences and writes them back on OK only after an edit. The start time is three labels (hour,
 * minute, AM/PM): a mouse press on one of them, caught by the event filter, records that field in
 * pTime, highlights its rectangle and enables the start arrows. The arrows then step that field,
 * with minutes carrying into hours and hours flipping AM/PM. A press elsewhere on the window
 * clears the selection. gAllowChange gates both pDirty and the filling of the time from the clock,
 * so the constructor's own filling counts as no edit.
 */
#include "processing/ScheduleWindow.h"

#include "common/Globals.h"
#include "definitions/DefnValue.h"
#include "errors/Errors.h"
#include "platform/LayoutFont.h"
#include "processing/ProcessingControlWindow.h"
#include "services/Preferences.h"
#include "ui/base/ExtdPopupMenu.h"
#include "ui/dialogs/QuerySheet.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Serves as both the window identifier and its title.
const QString kScheduleTitle = QStringLiteral("Process Scheduler");
// Shown by SaveSchedule only while gProcessingController is set.
const QString kNotActive = QStringLiteral(
    "Your changes will not be active immediately;The changes you have made to the process scheduling details will "
    "not become active immediately because + is currently scheduling a processing job. In order to make your "
    "changes active you must firstly terminate the current job and then restart it.");

// Reads the label's text as a number through DefnValue; used for the hour, minute and delay
// labels.
qint64 NumericValue(const QLabel *label)
{
    return DefnValue(label->text()).ToNumber();
}

// Case-insensitive, so the popup's "immediately" row matches "Immediately".
bool IsChoice(const QString &text, const char *value)
{
    return text.compare(QLatin1String(value), Qt::CaseInsensitive) == 0;
}

} // namespace

// Grey used for inactive text and for the borders of inactive rectangles.
const QColor ScheduleWindow::kDimmed = QColor(135, 135, 135);

// Stacks the two buttons with no margins or spacing, so each fills half the height. With no focus
// policy a click leaves focus where it was, and auto-repeat makes a held button keep emitting
// clicked, so Up or Down fires repeatedly.
LittleArrows::LittleArrows(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pUp = new QToolButton(this);
    pUp->setArrowType(Qt::UpArrow);
    pDown = new QToolButton(this);
    pDown->setArrowType(Qt::DownArrow);
    for (QToolButton *button : {pUp, pDown}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(button);
    }
    connect(pUp, &QToolButton::clicked, this, &LittleArrows::Up);
    connect(pDown, &QToolButton::clicked, this, &LittleArrows::Down);
}

// With equal minimum and maximum content sizes the window cannot be resized; the hints give a
// title bar and close button only.
ScheduleWindow::ScheduleWindow()
    : BaseWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    SetIdentifier(kScheduleTitle);
    setWindowTitle(kScheduleTitle);
    SetDesignSize(515, 149);
    SetMinimumContentSize(515, 149);
    SetMaximumContentSize(515, 149);
    SetPlacement(kPlacementMainScreen);
    SetMenuBarVisible(true);
    QuerySheet::SetWhiteBackground(this);

    // The control pointer is taken by reference so the lambda sets the member; every label is 16
    // pixels high, plain text and vertically centred.
    const auto label = [this](QLabel *&control, const char *name, const QString &text, int left, int top, int width,
                              const QColor &colour, Qt::Alignment alignment = Qt::AlignLeft) {
        control = new QLabel(text, this);
        Place(control, QString::fromLatin1(name), left, top, width, 16, LockLeft | LockTop);
        control->setFont(LayoutFont(11));
        control->setTextFormat(Qt::PlainText);
        control->setAlignment(alignment | Qt::AlignVCenter);
        QuerySheet::SetTextColour(control, colour);
    };
    // A white frame with the given border colour, placed like the labels.
    const auto rectangle = [this](QFrame *&control, const char *name, int left, int top, int width, int height,
                                  const QColor &border) {
        control = new QFrame(this);
        Place(control, QString::fromLatin1(name), left, top, width, height, LockLeft | LockTop);
        UTSetRectangle(control, Qt::white, border);
    };

    label(Caption_ST, "Caption_ST", QStringLiteral("Upon initiation of processing, start execution"), 20, 22, 250,
          kBlack);
    Caption_ST->setWordWrap(true);
    Start_PM = new ExtdPopupMenu(this);
    Place(Start_PM, QStringLiteral("Start_PM"), 274, 18, 104, 22, LockLeft | LockTop);
    Start_PM->setFont(LayoutFont(11));
    Start_PM->AddRow(QStringLiteral("immediately"));
    Start_PM->AddRow(QStringLiteral("later"));
    Start_PM->setToolTip(QStringLiteral("Select from this menu whether the queued definitions are to be processing "
                                        "immediately or at a future time"));
    // Starts dimmed like the time labels; Start_PM_Change recolours them to match the chosen mode.
    label(StartB_LB, "StartB_LB", QStringLiteral(" at"), 380, 22, 22, kDimmed);

    rectangle(Start_RT, "Start_RT", 404, 17, 78, 24, kDimmed);
    Start_RT->setToolTip(QStringLiteral(
        "Select the time portion to be changed and then adjust the value by clicking the vertical arrows on the right"));
    // The three field rectangles start white on white, so they stay invisible until UTSelectField
    // highlights one.
    rectangle(Hours_RT, "Hours_RT", 406, 19, 20, 20, Qt::white);
    label(Hours_LB, "Hours_LB", QStringLiteral("12"), 407, 21, 18, kDimmed, Qt::AlignRight);
    label(Separator_LB, "Separator_LB", QStringLiteral(":"), 427, 21, 6, kDimmed);
    rectangle(Minutes_RT, "Minutes_RT", 434, 19, 20, 20, Qt::white);
    label(Minutes_LB, "Minutes_LB", QStringLiteral("12"), 435, 21, 18, kDimmed);
    rectangle(AmPm_RT, "AmPm_RT", 457, 19, 23, 20, Qt::white);
    label(AmPm_LB, "AmPm_LB", QStringLiteral("AM"), 458, 21, 21, kDimmed);
    // Installed so eventFilter sees mouse presses on these labels and can select the field.
    for (QLabel *field : {Hours_LB, Minutes_LB, AmPm_LB})
        field->installEventFilter(this);
    Start_LA = new LittleArrows(this);
    Place(Start_LA, QStringLiteral("Start_LA"), 485, 15, 15, 28, LockLeft | LockTop);
    // Stays disabled until a time field is selected.
    Start_LA->setEnabled(false);

    label(StartC_LB, "StartC_LB", QStringLiteral("and then, afterwards execute "), 20, 62, 250, kBlack, Qt::AlignRight);
    Repeat_PM = new ExtdPopupMenu(this);
    Place(Repeat_PM, QStringLiteral("Repeat_PM"), 274, 58, 104, 22, LockLeft | LockTop);
    Repeat_PM->setFont(LayoutFont(11));
    Repeat_PM->AddRow(QStringLiteral("once"));
    Repeat_PM->AddRow(QStringLiteral("repeatedly"));
    Repeat_PM->setToolTip(QStringLiteral(
        "Select from this menu whether the queued definitions are to be processed once or repeatedly"));
    label(StartD_LB, "StartD_LB", QStringLiteral(" every "), 380, 62, 38, kDimmed);
    rectangle(Delay_RT, "Delay_RT", 418, 57, 34, 24, kDimmed);
    Delay_RT->setToolTip(QStringLiteral("Adjust this value by clicking the vertical arrows on the right"));
    label(Delay_LB, "Delay_LB", QStringLiteral("0"), 421, 61, 28, kDimmed);
    Delay_LA = new LittleArrows(this);
    Place(Delay_LA, QStringLiteral("Delay_LA"), 455, 55, 15, 28, LockLeft | LockTop);
    // Enabled by Repeat_PM_Change only when the mode is "repeatedly".
    Delay_LA->setEnabled(false);
    label(StartE_LB, "StartE_LB", QStringLiteral("mins."), 474, 62, 36, kDimmed);

    Cancel_PB = new QPushButton(QStringLiteral("Cancel"), this);
    Place(Cancel_PB, QStringLiteral("Cancel_PB"), 322, 110, 85, 20, LockLeft | LockTop);
    Cancel_PB->setFont(LayoutFont(13));
    Cancel_PB->setToolTip(QStringLiteral("Dismiss the window ignoring any changes you may have made"));
    SetCancelButton(Cancel_PB);
    Start_PB = new QPushButton(QStringLiteral("OK"), this);
    Place(Start_PB, QStringLiteral("Start_PB"), 415, 110, 85, 20, LockLeft | LockTop);
    Start_PB->setFont(LayoutFont(13));
    Start_PB->setToolTip(QStringLiteral("Dismiss the window saving any changes you may have made"));
    Start_PB->setDefault(true);

    connect(Start_PM, &QComboBox::currentIndexChanged, this, &ScheduleWindow::Start_PM_Change);
    connect(Repeat_PM, &QComboBox::currentIndexChanged, this, &ScheduleWindow::Repeat_PM_Change);
    connect(Start_LA, &LittleArrows::Up, this, &ScheduleWindow::Start_LA_Up);
    connect(Start_LA, &LittleArrows::Down, this, &ScheduleWindow::Start_LA_Down);
    connect(Delay_LA, &LittleArrows::Up, this, &ScheduleWindow::Delay_LA_Up);
    connect(Delay_LA, &LittleArrows::Down, this, &ScheduleWindow::Delay_LA_Down);
    connect(Start_PB, &QPushButton::clicked, this, &ScheduleWindow::Start_PB_Action);
    connect(Cancel_PB, &QPushButton::clicked, this, &ScheduleWindow::Cancel_PB_Action);

    // Filling from the stored values is no edit: the rows chosen here neither take the time
    // from the clock nor mark the window changed.
    gAllowChange = false;
    Hours_LB->setText(gPreferences->GetPreference(QStringLiteral("ScheduleStartHour")));
    Minutes_LB->setText(gPreferences->GetPreference(QStringLiteral("ScheduleStartMinutes")));
    AmPm_LB->setText(gPreferences->GetPreference(QStringLiteral("ScheduleStartAmPm")));
    Start_PM->SelectItem(gPreferences->GetPreference(QStringLiteral("ScheduleStartMode")));
    // Called directly so the colours and arrow state follow the stored mode; with gAllowChange
    // false it leaves the stored time untouched.
    Start_PM_Change();
    Delay_LB->setText(gPreferences->GetPreference(QStringLiteral("ScheduleRepeatMinutes")));
    Repeat_PM->SelectItem(gPreferences->GetPreference(QStringLiteral("ScheduleRepeatMode")));
    Repeat_PM_Change();
    gAllowChange = true;
}

// The selector uses the frame's object name, so the rule applies only to that frame and only when
// it has a name.
void ScheduleWindow::UTSetRectangle(QFrame *rectangle, const QColor &fill, const QColor &border)
{
    rectangle->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; }")
                                 .arg(rectangle->objectName(), fill.name(), border.name()));
}

// Pads to two decimal digits with zeros: 7 gives "07", 12 gives "12".
QString ScheduleWindow::TwoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Does nothing while gAllowChange is false, so values set by code never mark the window changed.
void ScheduleWindow::UTMarkChanged()
{
    if (gAllowChange)
        pDirty = true;
}

// "Immediately" dims the time, clears the selected field, hides its highlight and disables the
// arrows. "Later" turns the time black, and when the user picked it (gAllowChange true) fills in
// the clock time five minutes ahead. The arrows stay disabled until a field is clicked.
void ScheduleWindow::Start_PM_Change()
{
    const bool immediately = IsChoice(Start_PM->GetText(), "Immediately");
    const QColor colour = immediately ? kDimmed : kBlack;
    for (QLabel *text : {StartB_LB, Hours_LB, Minutes_LB, Separator_LB, AmPm_LB})
        QuerySheet::SetTextColour(text, colour);
    UTSetRectangle(Start_RT, Qt::white, colour);
    if (immediately) {
        pTime.clear();
        for (QFrame *field : {Hours_RT, Minutes_RT, AmPm_RT})
            UTSetRectangle(field, Qt::white, Qt::white);
        Start_LA->setEnabled(false);
    } else if (gAllowChange) {
        // 300 seconds ahead on the date-time, so 23:58 becomes 00:03 of the next day.
        const QTime start = ProcessingControlWindow::Now().addSecs(300).time();
        const int hour = start.hour();
        AmPm_LB->setText(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
        // A 24-hour value becomes 12-hour: 13 shows 1 PM, 0 shows 12 AM, 12 shows 12 PM. Unlike
        // the arrows, the hour here is not zero-padded.
        const int shown = hour % 12;
        Hours_LB->setText(QString::number(shown == 0 ? 12 : shown));
        Minutes_LB->setText(TwoDigits(start.minute()));
    }
    UTMarkChanged();
}

// "Once" dims the delay text and its frame and disables the delay arrows; "repeatedly" does the
// reverse.
void ScheduleWindow::Repeat_PM_Change()
{
    const bool once = IsChoice(Repeat_PM->GetText(), "Once");
    const QColor colour = once ? kDimmed : kBlack;
    for (QLabel *text : {StartE_LB, StartD_LB, Delay_LB})
        QuerySheet::SetTextColour(text, colour);
    UTSetRectangle(Delay_RT, Qt::white, colour);
    Delay_LA->setEnabled(!once);
    UTMarkChanged();
}

// Only works while the start mode is "Later". It highlights the chosen field's rectangle in the
// palette's highlight colour, blanks the other two and enables the arrows. The return value goes
// back to eventFilter: true consumes the press, false lets it pass when the mode is "Immediately".
bool ScheduleWindow::UTSelectField(const QString &field)
{
    if (!IsChoice(Start_PM->GetText(), "Later"))
        return false;
    pTime = field;
    const QColor highlight = palette().color(QPalette::Highlight);
    UTSetRectangle(Hours_RT, field == QLatin1String("Hours") ? highlight : QColor(Qt::white), Qt::white);
    UTSetRectangle(Minutes_RT, field == QLatin1String("Minutes") ? highlight : QColor(Qt::white), Qt::white);
    UTSetRectangle(AmPm_RT, field == QLatin1String("AmPm") ? highlight : QColor(Qt::white), Qt::white);
    Start_LA->setEnabled(true);
    return true;
}

bool ScheduleWindow::Hours_LB_MouseDown()
{
    return UTSelectField(QStringLiteral("Hours"));
}

bool ScheduleWindow::Minutes_LB_MouseDown()
{
    return UTSelectField(QStringLiteral("Minutes"));
}

bool ScheduleWindow::AmPm_LB_MouseDown()
{
    return UTSelectField(QStringLiteral("AmPm"));
}

// Deselects any time field. It returns false so mousePressEvent still passes the press to
// BaseWindow.
bool ScheduleWindow::Event_MouseDown()
{
    pTime.clear();
    for (QFrame *field : {Hours_RT, Minutes_RT, AmPm_RT})
        UTSetRectangle(field, Qt::white, Qt::white);
    Start_LA->setEnabled(false);
    return false;
}

// Routes only mouse presses on the three time labels; every other event goes to BaseWindow.
bool ScheduleWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == Hours_LB)
            return Hours_LB_MouseDown();
        if (watched == Minutes_LB)
            return Minutes_LB_MouseDown();
        if (watched == AmPm_LB)
            return AmPm_LB_MouseDown();
    }
    return BaseWindow::eventFilter(watched, event);
}

void ScheduleWindow::mousePressEvent(QMouseEvent *event)
{
    if (!Event_MouseDown())
        BaseWindow::mousePressEvent(event);
}

// Steps the field named in pTime and marks the window changed even when no field is selected.
void ScheduleWindow::Start_LA_Up()
{
    if (pTime == QLatin1String("Hours"))
        AddOneHour();
    else if (pTime == QLatin1String("Minutes"))
        AddOneMinute();
    else if (pTime == QLatin1String("AmPm"))
        ChangeAmPm();
    UTMarkChanged();
}

void ScheduleWindow::Start_LA_Down()
{
    if (pTime == QLatin1String("Hours"))
        SubtractOneHour();
    else if (pTime == QLatin1String("Minutes"))
        SubtractOneMinute();
    else if (pTime == QLatin1String("AmPm"))
        ChangeAmPm();
    UTMarkChanged();
}

// Any text other than "AM" becomes "AM".
void ScheduleWindow::ChangeAmPm()
{
    AmPm_LB->setText(AmPm_LB->text() == QLatin1String("AM") ? QStringLiteral("PM") : QStringLiteral("AM"));
}

// Wraps on a 12-hour clock: 11 becomes 12 and flips AM/PM (11 AM to 12 PM), and 12 becomes 01 with
// no flip. repaint redraws the label at once instead of waiting for the event loop, which matters
// while an arrow auto-repeats.
void ScheduleWindow::AddOneHour()
{
    const qint64 hour = NumericValue(Hours_LB);
    if (hour == 11)
        ChangeAmPm();
    Hours_LB->setText(TwoDigits(hour == 12 ? 1 : hour + 1));
    Hours_LB->repaint();
}

// 12 becomes 11 and flips AM/PM (12 PM to 11 AM); 1 becomes 12 with no flip.
void ScheduleWindow::SubtractOneHour()
{
    const qint64 hour = NumericValue(Hours_LB);
    if (hour == 12)
        ChangeAmPm();
    Hours_LB->setText(TwoDigits(hour == 1 ? 12 : hour - 1));
    Hours_LB->repaint();
}

// 59 wraps to 00 and carries into the hour: 11:59 AM becomes 12:00 PM through AddOneHour's flip.
void ScheduleWindow::AddOneMinute()
{
    const qint64 minute = NumericValue(Minutes_LB);
    if (minute == 59) {
        Minutes_LB->setText(TwoDigits(0));
        AddOneHour();
    } else {
        Minutes_LB->setText(TwoDigits(minute + 1));
    }
    Minutes_LB->repaint();
}

// 00 wraps to 59 and borrows from the hour: 12:00 PM becomes 11:59 AM.
void ScheduleWindow::SubtractOneMinute()
{
    const qint64 minute = NumericValue(Minutes_LB);
    if (minute == 0) {
        Minutes_LB->setText(TwoDigits(59));
        SubtractOneHour();
    } else {
        Minutes_LB->setText(TwoDigits(minute - 1));
    }
    Minutes_LB->repaint();
}

// Written unpadded, unlike the time fields.
void ScheduleWindow::UTSetDelay(qint64 minutes)
{
    Delay_LB->setText(QString::number(minutes));
    Delay_LB->repaint();
}

// Capped at 600 minutes; at the cap the value stays but the window is still marked changed.
void ScheduleWindow::Delay_LA_Up()
{
    const qint64 minutes = NumericValue(Delay_LB);
    if (minutes < 600)
        UTSetDelay(minutes + 1);
    UTMarkChanged();
}

// Floor of 5 minutes: a value of 5 or less does not move.
void ScheduleWindow::Delay_LA_Down()
{
    const qint64 minutes = NumericValue(Delay_LB);
    if (minutes > 5)
        UTSetDelay(minutes - 1);
    UTMarkChanged();
}

// Stores the menus' visible texts rather than row indexes, then saves the preferences and clears
// pDirty.
void ScheduleWindow::SaveSchedule()
{
    gPreferences->SetPreference(QStringLiteral("ScheduleStartMode"), Start_PM->GetText());
    gPreferences->SetPreference(QStringLiteral("ScheduleStartHour"), Hours_LB->text());
    gPreferences->SetPreference(QStringLiteral("ScheduleStartMinutes"), Minutes_LB->text());
    gPreferences->SetPreference(QStringLiteral("ScheduleStartAmPm"), AmPm_LB->text());
    gPreferences->SetPreference(QStringLiteral("ScheduleRepeatMode"), Repeat_PM->GetText());
    gPreferences->SetPreference(QStringLiteral("ScheduleRepeatMinutes"), Delay_LB->text());
    gPreferences->Save();
    pDirty = false;
    if (gProcessingController && gError)
        gError->Display(kNotActive, 1, QString());
}

// Saves only after an edit; closes either way.
void ScheduleWindow::Start_PB_Action()
{
    if (pDirty)
        SaveSchedule();
    close();
}

void ScheduleWindow::Cancel_PB_Action()
{
    close();
}

void ScheduleWindow::Event_Open()
{
    FollowOpenProtocol(true);
}

// Clears the global only when it points at this window, so a pointer to another instance is kept.
void ScheduleWindow::Event_Close()
{
    FollowCloseProtocol(QString(), true);
    if (gScheduleWindow == this)
        gScheduleWindow = nullptr;
}
