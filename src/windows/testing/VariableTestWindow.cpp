/*
 * The result window of a variable test. The test thread creates it, calls Reset, then SetProgress
 * for each message it scans and AddResult for each selected one, and finally TestComplete. Each
 * row holds a label and the value on one line, with line breaks shown as a pilcrow. A note
 * explaining that character appears after any run that met a break. While a test runs, the thread
 * has turned closing off, so the window refuses to close until TestComplete allows it again.
 */
#include "windows/testing/VariableTestWindow.h"

#include "common/Globals.h"
#include "platform/LayoutFont.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/WindowControls.h"
#include "windows/testing/VariableTestThread.h"

#include <QLabel>
#include <QPushButton>

namespace VariableTestWindowParts {

const QString kLaidOutTitle = QStringLiteral("Variable Test Window");
const QString kPilcrow = QString(QChar(0x00B6));
// Only values that contain a line break are cut to this many characters; values without one are
// listed whole, however long.
constexpr int kCutLength = 250;

}

using namespace WindowControls;

VariableTestWindow::VariableTestWindow(VariableTestThread *test, const QString &definitionName, QWidget *parentWindow)
    : BaseWindow(parentWindow, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    // The window is deleted once closed; the thread holds it through a QPointer, sees null, and
    // makes a new window for its next test.
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    pParentObject = test;
    SetIdentifier(VariableTestWindowParts::kLaidOutTitle);
    setWindowTitle(QStringLiteral("'") + definitionName + QStringLiteral("' Variable Test Display"));
    show();
}

VariableTestWindow::~VariableTestWindow() = default;

void VariableTestWindow::Layout()
{
    // This title is replaced in the constructor by one naming the definition, so the identifier is
    // set from the constant rather than from the title.
    setWindowTitle(VariableTestWindowParts::kLaidOutTitle);
    SetDesignSize(482, 261);
    SetMinimumContentSize(482, 261);
    SetMaximumContentSize(32000, 32000);
    SetPlacement(kPlacementParentWindow);
    SetMenuBarVisible(true);
    SetWhiteBackground(this);
}

void VariableTestWindow::CreateControls()
{
    auto *list = new ExtdListbox(this);
    list->setFont(LayoutFont(11));
    list->SetColumnCount(2);
    list->SetHasHeading(false);
    list->SetColumnWidths(QStringLiteral("70,1*"));
    list->SetSelectionType(0);
    list->SetEnableDrag(false);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Place(list, QStringLiteral("TestResults_LB"), 20, 28, 442, 184, LockLeft | LockTop | LockRight | LockBottom);

    QPushButton *exit = MakeButton(this, QStringLiteral("Close"), QString());
    Place(exit, QStringLiteral("Exit_PB"), 382, 224, 80, 22, LockRight | LockBottom);
    QPushButton *cancel = MakeButton(this, QStringLiteral("Cancel"), QString());
    // Two pixels below Close and shown only between Reset and TestComplete, so during a test it
    // covers Close and the user can only cancel.
    Place(cancel, QStringLiteral("Cancel_PB"), 382, 226, 80, 22, LockRight | LockBottom);
    cancel->hide();
    SetCancelButton(cancel);
    for (QPushButton *button : {exit, cancel})
        button->setAutoDefault(false);

    auto *status = new ActionStatusControl(this);
    Place(status, QStringLiteral("Progress_ASC"), 14, 224, 356, 27, LockLeft | LockRight | LockBottom);

    // The bold caption takes the width this machine's font needs; the name moves along.
    const QString caption = QStringLiteral("Variable :");
    const int widen = CaptionWidening(caption, 11, 55);
    Place(MakeLabel(this, caption, 11, true, false, Qt::black), QStringLiteral("Caption_ST"), 7, 6, 55 + widen, 20,
          LockLeft | LockTop);
    // The name label's left edge and width move by the same widening, so its right edge stays at
    // 462: a widening of 10 gives x 77 and width 385.
    Place(MakeLabel(this, QString(), 11, false, false, Qt::black), QStringLiteral("VariableName_ST"), 67 + widen, 6,
          395 - widen, 20, LockLeft | LockTop | LockRight);

    QLabel *info = MakeLabel(this, QStringLiteral("(Returns are represented by the character ") + VariableTestWindowParts::kPilcrow
                                       + QStringLiteral(")"),
                             10, false, false, QColor(51, 51, 51));
    // Its text keeps to the top of its place, clear of the status line below.
    info->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Place(info, QStringLiteral("Info_ST"), 20, 211, 442, 20, LockLeft | LockRight | LockBottom);
    info->hide();

    connect(exit, &QPushButton::clicked, this, &VariableTestWindow::Exit_PB_Action);
    connect(cancel, &QPushButton::clicked, this, &VariableTestWindow::Cancel_PB_Action);
}

ExtdListbox *VariableTestWindow::TestResults_LB() const { return Control<ExtdListbox>(QStringLiteral("TestResults_LB")); }
QPushButton *VariableTestWindow::Exit_PB() const { return Control<QPushButton>(QStringLiteral("Exit_PB")); }
QPushButton *VariableTestWindow::Cancel_PB() const { return Control<QPushButton>(QStringLiteral("Cancel_PB")); }
ActionStatusControl *VariableTestWindow::Progress_ASC() const { return Control<ActionStatusControl>(QStringLiteral("Progress_ASC")); }
QLabel *VariableTestWindow::Caption_ST() const { return Control<QLabel>(QStringLiteral("Caption_ST")); }
QLabel *VariableTestWindow::VariableName_ST() const { return Control<QLabel>(QStringLiteral("VariableName_ST")); }
QLabel *VariableTestWindow::Info_ST() const { return Control<QLabel>(QStringLiteral("Info_ST")); }
VariableTestThread *VariableTestWindow::ParentObject() const { return pParentObject.data(); }

// ---- what the test thread calls ----

void VariableTestWindow::Reset(const QString &variableName)
{
    Progress_ASC()->ShowProgress(QStringLiteral("initialising test environment..."));
    VariableName_ST()->setText(variableName);
    Info_ST()->hide();
    // The note belongs to one run; without this reset, a break met in an earlier run would bring
    // the note back.
    pShowNote = false;
    TestResults_LB()->DeleteAllRows();
    Cancel_PB()->show();
}

void VariableTestWindow::SetProgress(const QString &text)
{
    Progress_ASC()->ShowProgress(text);
}

QString VariableTestWindow::OneLineCell(const QString &value)
{
    // Without a break the value comes back unchanged. With breaks, a 300-character value keeps its
    // first 250 characters, and only the breaks among those become pilcrows.
    if (!value.contains(kEndOfLine))
        return value;
    return value.left(VariableTestWindowParts::kCutLength).replace(kEndOfLine, VariableTestWindowParts::kPilcrow);
}

void VariableTestWindow::AddResult(const QString &label, const QString &value)
{
    // Checked on the full value, so a break that lies beyond the 250-character cut still brings up
    // the note.
    if (value.contains(kEndOfLine))
        pShowNote = true;
    ExtdListbox *list = TestResults_LB();
    list->AddRow(QStringList{label, OneLineCell(value)});
    // Each row is on screen while the test goes on.
    list->viewport()->repaint();
}

void VariableTestWindow::TestComplete()
{
    if (pShowNote)
        Info_ST()->show();
    // Hiding Cancel uncovers Close, and close requests are accepted again.
    Progress_ASC()->Reset(false);
    Cancel_PB()->hide();
    SetAllowClose(true);
}

// ---- controls and window events ----

void VariableTestWindow::Exit_PB_Action()
{
    close();
}

void VariableTestWindow::Cancel_PB_Action()
{
    // The window stops nothing itself. The running test reads the global flag and ends through its
    // own cancel handling, which closes the source.
    gCancelled = true;
}

void VariableTestWindow::Event_Open()
{
    FollowOpenProtocol(true);
}

void VariableTestWindow::Event_Close()
{
    FollowCloseProtocol(QString(), true);
}

bool VariableTestWindow::Event_CancelClose(bool)
{
    // Refuses any close request, including one made when the application quits, while closing is
    // turned off, that is, from the thread's SetAllowClose(false) until TestComplete.
    return !GetAllowClose();
}
