/*
 * A find-and-replace dialog laid out at fixed design positions, with two single-line FieldEditor
 * fields, three checkboxes and four buttons. Initialise binds it to an IFindControl and copies
 * that control's FindDetails into the widgets, and each later edit or click writes straight back
 * to those details. A timer calls Idle every kIdlePeriod to enable the buttons and relabel Find
 * from the find text, the replacement, the read-only state and whether the current selection
 * matches. Find, Replace and Replace All hand the work to the control and close the window;
 * Event_Close stops the timer.
 */
#include "ui/fieldeditor/FindWindow.h"

#include "platform/DialogSeam.h"
#include "platform/LayoutFont.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "ui/undo/FindDetails.h"
#include "ui/undo/IFindControl.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr Qt::WindowFlags kFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                   Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint;

// Labels are 16 high in black. They use plain text, so a caption is never read as rich text.
QLabel *CreateLabel(BaseWindow *window, const QString &name, const QString &caption, int left, int top, int width)
{
    auto *label = new QLabel(caption, window);
    window->Place(label, name, left, top, width, 16, LockLeft | LockTop);
    label->setFont(LayoutFont(11, true));
    label->setTextFormat(Qt::PlainText);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, QColor(0, 0, 0));
    label->setPalette(colours);
    return label;
}
}

// The white Window colour is filled in because setAutoFillBackground is on.
FindWindow::FindWindow(QWidget *parent) : BaseWindow(parent, kFlags)
{
    setWindowTitle(QStringLiteral("Find"));
    SetDesignSize(581, 107);
    SetMinimumContentSize(64, 64);
    SetMaximumContentSize(32000, 32000);
    SetPlacement(kPlacementParentWindow);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xFF));
    setPalette(background);

    // Only the find field is locked to the right edge, so only it widens with the window.
    Find_EF = CreateField(QStringLiteral("Find_EF"), 65, 14, LockLeft | LockTop | LockRight);
    Find_ST = CreateLabel(this, QStringLiteral("Find_ST"), QStringLiteral("Find:"), 8, 14, 38);
    Replace_ST = CreateLabel(this, QStringLiteral("Replace_ST"), QStringLiteral("Replace:"), 8, 70, 46);
    Replace_EF = CreateField(QStringLiteral("Replace_EF"), 65, 64, LockLeft | LockTop);

    Time_TM = new QTimer(this);
    Time_TM->setObjectName(QStringLiteral("Time_TM"));
    // Idle runs at this period for as long as the timer runs.
    Time_TM->setInterval(kIdlePeriod);

    ReplaceFind_PB = CreateButton(QStringLiteral("ReplaceFind_PB"), QStringLiteral("Find + Replace"), 465, 20);
    ReplaceAll_PB = CreateButton(QStringLiteral("ReplaceAll_PB"), QStringLiteral("Replace All"), 465, 54);
    Cancel_PB = CreateButton(QStringLiteral("Cancel_PB"), QStringLiteral("Cancel"), 353, 54);
    WordsOnly_CB = CreateCheckBox(QStringLiteral("WordsOnly_CB"), QStringLiteral("Whole words"), 65, 38, 90, 20);
    IgnoreCase_CB = CreateCheckBox(QStringLiteral("IgnoreCase_CB"), QStringLiteral("Ignore case"), 160, 38, 86, 20);
    WrapSearch_CB = CreateCheckBox(QStringLiteral("WrapSearch_CB"), QStringLiteral("Wrap search"), 249, 40, 92, 16);
    Find_PB = CreateButton(QStringLiteral("Find_PB"), QStringLiteral("Find"), 353, 20);
    // The replace buttons start disabled; Idle decides when they become usable.
    ReplaceFind_PB->setEnabled(false);
    ReplaceAll_PB->setEnabled(false);
    // Every button is made with autoDefault off, so Enter only ever presses Find.
    Find_PB->setDefault(true);
    SetCancelButton(Cancel_PB);
    // Each widget is chained to the next in this list, fixing the Tab order.
    const QList<QWidget *> tabOrder = {Find_EF,      Replace_EF,    ReplaceFind_PB, ReplaceAll_PB, Cancel_PB,
                                       WordsOnly_CB, IgnoreCase_CB, WrapSearch_CB,  Find_PB};
    for (int i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(Find_EF, &FieldEditor::TextChanged, this, &FindWindow::Find_EF_TextChanged);
    connect(Replace_EF, &FieldEditor::TextChanged, this, &FindWindow::Replace_EF_TextChanged);
    connect(Time_TM, &QTimer::timeout, this, &FindWindow::Idle);
    connect(ReplaceFind_PB, &QPushButton::clicked, this, &FindWindow::ReplaceFind);
    connect(ReplaceAll_PB, &QPushButton::clicked, this, &FindWindow::ReplaceAllOccurences);
    connect(Cancel_PB, &QPushButton::clicked, this, &QWidget::close);
    connect(WordsOnly_CB, &QCheckBox::clicked, this, &FindWindow::WordsOnly_CB_Action);
    connect(IgnoreCase_CB, &QCheckBox::clicked, this, &FindWindow::IgnoreCase_CB_Action);
    connect(WrapSearch_CB, &QCheckBox::clicked, this, &FindWindow::WrapSearch_CB_Action);
    connect(Find_PB, &QPushButton::clicked, this, &FindWindow::Find);

    // The fields open while the window is made, so Initialise can load their texts.
    Find_EF->Event_Open();
    Replace_EF->Event_Open();
    // Started here, so Idle runs from construction even before Initialise.
    Time_TM->start();
}

// A plain, editable, single-line field, 270 by 22, with a 3-pixel top and left margin. Its Open
// handler initialises it with no rules.
FieldEditor *FindWindow::CreateField(const QString &name, int left, int top, int anchors)
{
    auto *field = new FieldEditor(this);
    Place(field, name, left, top, 270, 22, anchors);
    field->SetMultipleLine(false);
    field->SetReadOnly(false);
    field->SetFindEnabled(false);
    field->SetTrimText(false);
    field->SetRemoveInvalidChars(false);
    field->SetPassword(false);
    field->SetAcceptTabInput(false);
    field->SetBorder(true);
    field->SetTextFont(QStringLiteral("System"));
    field->SetTextSize(11);
    field->SetTextColour(QColor(0, 0, 0));
    field->SetTopMarginWidth(3);
    field->SetLeftMarginWidth(3);
    field->setFocusPolicy(Qt::StrongFocus);
    connect(field, &FieldEditor::Open, field, [field] { field->Initialise(nullptr, nullptr); });
    return field;
}

QPushButton *FindWindow::CreateButton(const QString &name, const QString &caption, int left, int top)
{
    auto *button = new QPushButton(caption, this);
    Place(button, name, left, top, 100, 22, LockLeft | LockTop);
    button->setFont(LayoutFont(11));
    button->setAutoDefault(false);
    return button;
}

QCheckBox *FindWindow::CreateCheckBox(const QString &name, const QString &caption, int left, int top, int width,
                                      int height)
{
    auto *box = new QCheckBox(caption, this);
    Place(box, name, left, top, width, height, LockLeft | LockTop);
    box->setFont(LayoutFont(11));
    return box;
}

// A null control, or one with no FindDetails, clears every widget. Idle runs at once so the
// buttons are right before the first tick.
void FindWindow::Initialise(IFindControl *control)
{
    pParent = control;
    if (FindDetails *details = pParent ? pParent->GetFindDetails() : nullptr) {
        Find_EF->SetText(details->GetTargetText());
        Replace_EF->SetText(pParent->GetFindDetails()->GetReplaceText());
        WordsOnly_CB->setChecked(pParent->GetFindDetails()->GetWholeWords());
        IgnoreCase_CB->setChecked(pParent->GetFindDetails()->GetIgnoreCase());
        WrapSearch_CB->setChecked(pParent->GetFindDetails()->GetWrapSearch());
    } else {
        Find_EF->SetText(QString());
        Replace_EF->SetText(QString());
        WordsOnly_CB->setChecked(false);
        IgnoreCase_CB->setChecked(false);
        WrapSearch_CB->setChecked(false);
    }
    Idle();
    // A constant, not the text's length: a short find text keeps the caret at its start.
    Find_EF->SetSelStart(999);
    Find_EF->setFocus();
}

void FindWindow::ShowModal()
{
    // Application modal, so the other windows take no input while the dialog is shown.
    setWindowModality(Qt::ApplicationModal);
    DialogSeam::Exec(this);
}

// Each change is written to the details at once, so they follow the field with no separate commit.
void FindWindow::Find_EF_TextChanged()
{
    if (pParent)
        pParent->GetFindDetails()->SetTargetText(Find_EF->Text());
}

void FindWindow::Replace_EF_TextChanged()
{
    if (pParent)
        pParent->GetFindDetails()->SetReplaceText(Replace_EF->Text());
}

void FindWindow::WordsOnly_CB_Action()
{
    if (pParent)
        pParent->GetFindDetails()->SetWholeWords(WordsOnly_CB->isChecked());
}

void FindWindow::IgnoreCase_CB_Action()
{
    if (pParent)
        pParent->GetFindDetails()->SetIgnoreCase(IgnoreCase_CB->isChecked());
}

void FindWindow::WrapSearch_CB_Action()
{
    if (pParent)
        pParent->GetFindDetails()->SetWrapSearch(WrapSearch_CB->isChecked());
}

// The comparison always ignores case, whatever IgnoreCase_CB says, and it is false with no
// control.
bool FindWindow::SelectionIsTarget() const
{
    return pParent && pParent->GetSelText().compare(Find_EF->Text(), Qt::CaseInsensitive) == 0;
}

// An empty find text disables everything. A read-only control allows only Find. An empty
// replacement disables both replace buttons. Find + Replace also needs the selection to match the
// find text.
void FindWindow::Idle()
{
    // Without an editor there is nothing to find in either.
    if (Find_EF->Text().isEmpty() || !pParent) {
        Find_PB->setEnabled(false);
        ReplaceAll_PB->setEnabled(false);
        ReplaceFind_PB->setEnabled(false);
        Replace_EF->setEnabled(false);
        return;
    }
    // The label becomes Find Again when the selection already matches the find text.
    Find_PB->setText(SelectionIsTarget() ? QStringLiteral("Find Again") : QStringLiteral("Find"));
    Find_PB->setEnabled(true);
    if (pParent->IsReadOnly()) {
        ReplaceAll_PB->setEnabled(false);
        ReplaceFind_PB->setEnabled(false);
        Replace_EF->setEnabled(false);
        return;
    }
    Replace_EF->setEnabled(true);
    if (Replace_EF->Text().isEmpty()) {
        ReplaceAll_PB->setEnabled(false);
        ReplaceFind_PB->setEnabled(false);
        return;
    }
    ReplaceAll_PB->setEnabled(true);
    ReplaceFind_PB->setEnabled(SelectionIsTarget());
}

void FindWindow::Event_Close()
{
    // Stopping the timer ends the Idle calls once the window closes.
    Time_TM->stop();
}

void FindWindow::Find()
{
    // Closed first: a search without a hit beeps with the window already gone.
    IFindControl *control = pParent;
    close();
    if (control)
        control->FindText();
}

void FindWindow::ReplaceFind()
{
    // Unlike Find, the replacement runs before the window closes.
    if (pParent)
        pParent->ReplaceFindText();
    close();
}

void FindWindow::ReplaceAllOccurences()
{
    // The control replaces every match, and then the window closes.
    if (pParent)
        pParent->ReplaceAllText();
    close();
}
