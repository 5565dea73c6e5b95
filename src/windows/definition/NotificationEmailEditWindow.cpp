/*
 * Edits the email template kept on a definition wizard's notification page: the To, Cc and Subject
 * lines and a styled letter body. The constructor builds the controls, registers the three name
 * lists with gNotifyListener, loads the template from the NotificationEmailPanel and starts a 200
 * ms idle timer. Double-clicking or dragging a list name inserts a reference into the editor that
 * last had focus (pEditFocus). Text and toolbar changes set pDirty only while the global
 * gAllowChange is true. The letter goes back to the page on Close or when the close question is
 * answered with 1, and the listeners are removed in Event_Close and again in the destructor.
 */
#include "windows/definition/NotificationEmailEditWindow.h"

#include "common/Globals.h"
#include "common/Pictures.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "platform/RuntimeException.h"
#include "scripts/UDRFolder.h"
#include "services/Preferences.h"
#include "services/StyledTextPrinter.h"
#include "ui/base/FieldNameListBox.h"
#include "ui/base/ScriptNameListBox.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/VariableNameListBox.h"
#include "ui/base/WindowControls.h"
#include "ui/dialogs/QueryOptionWindow.h"
#include "ui/fieldeditor/ReferenceFieldEditor.h"
#include "ui/undo/UndoController.h"
#include "windows/definition/DefinitionEditWindow.h"
#include "windows/notifications/ReferenceTextEditor.h"
#include "windows/pages/NotificationEmailPanel.h"
#include "windows/pages/VariablesPanel.h"
#include "windows/shared/DefnPanel.h"

#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

namespace NotificationEmailEditWindowText {

// The notify names given to the three list boxes in CreateControls, in the order field, variable,
// script; kEditScripts is stored as the script menu item's data so
// ScriptNames_LB_ContextualMenuAction can recognise that item.
const QString kFieldNames = QStringLiteral("FieldNames");
const QString kVariableNames = QStringLiteral("VariableNames");
const QString kScriptNames = QStringLiteral("BASICScriptNames");
const QString kEditScripts = QStringLiteral("EditScripts");
// kListCaption colours the three bold list captions; kLineCaption colours the captions beside the
// header lines and the message.
const QColor kListCaption(0, 3, 216);
const QColor kLineCaption(136, 136, 136);

// One toolbar button: its control name, index, pictures and help tag.
struct ToolButton {
    const char *name;
    int index;
    // These are functions, not pixmaps: each picture is made when it is called, both when
    // CreateToolbar builds the button and each time ShowState sets it.
    QPixmap (*off)();
    QPixmap (*on)();
    const char *help;
};
// Entry i has index i + 1, which UTSetStyleStatus relies on when it pairs Style_BV(i + 1) with
// kStyleButtons[i].
const ToolButton kStyleButtons[] = {
    {"Style_BV", 1, BoldA, BoldB, "Toggle the selected text between plain and bold type"},
    {"Style_BV", 2, ItalicA, ItalicB, "Toggle the selected text between plain and italised"},
    {"Style_BV", 3, UnderlineA, UnderlineB, "Toggle the selected text between plain and underlined"},
};
// The same order rule as kStyleButtons; index 1 left, 2 centre and 3 right are also the alignment
// numbers passed to SetSelAlignment.
const ToolButton kAlignButtons[] = {
    {"Align_BV", 1, AlignLeftA, AlignLeftB, "Align the selected paragraph on the left boundary"},
    {"Align_BV", 2, AlignCentreA, AlignCentreB, "Align the selected paragraph centrally"},
    {"Align_BV", 3, AlignRightA, AlignRightB, "Align the selected paragraph on the right boundary"},
};
// kStyleActions[style - 1] names the undo step for styles 1 to 3, in kStyleButtons order.
const char *const kStyleActions[] = {"Bold", "Italic", "Underline"};

// Both the icon and the checked state follow the flag, so a button the user clicked is reset to
// the letter's actual state whenever the toolbar is refreshed.
void ShowState(QToolButton *button, const ToolButton &pictures, bool on)
{
    button->setIcon(QIcon(on ? pictures.on() : pictures.off()));
    button->setChecked(on);
}

} // namespace NotificationEmailEditWindowText

namespace neewt = NotificationEmailEditWindowText;

NotificationEmailEditWindow::NotificationEmailEditWindow(DefinitionEditWindow *parent)
    : BaseWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                             | Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint)
    , pParentWindow(parent)
    , pListenerWindow(parent)
{
    // Every template editor, whatever its definition, opens where the last one closed.
    SetIdentifier(kTitle);
    // With no parent the title ends in empty parentheses.
    setWindowTitle(kTitle + QStringLiteral(" (") + (parent ? parent->GetDefinitionName() : QString())
                   + QStringLiteral(")"));
    // The accessors used below find controls by object name, so nothing after this may run before
    // CreateControls has made them.
    Layout();
    CreateControls();
    OpenWindow();
    show();

    // The mode is read once: a later change of the database page leaves the list as it is.
    DefnPanel *database = parent ? parent->DatabaseDetails_PN() : nullptr;
    const qint32 mode = database ? database->GetMode() : 0;
    // A mode of 0 or below, or no database page, leaves the field list disabled and unregistered
    // with pFieldListRegistered false; a positive mode registers it only when gNotifyListener
    // exists.
    if (mode <= 0) {
        FieldNames_LB()->setEnabled(false);
    } else if (gNotifyListener) {
        gNotifyListener->AddAndLoadListener(pListenerWindow, FieldNames_LB(), QString());
        pFieldListRegistered = true;
    }
    if (gNotifyListener) {
        gNotifyListener->AddAndLoadListener(pListenerWindow, VariableNames_LB(), QString());
        // The script list is added with no window key; ScriptNames_LB_Close removes it with
        // nullptr to match.
        gNotifyListener->AddAndLoadListener(nullptr, ScriptNames_LB(), QString());
    }
    // The letter is loaded before the first idle pass, so UTIdle already sees the loaded text when
    // it sets the print button; the timer then repeats that pass.
    UTLoadLetter();
    UTIdle();
    pTimer->start();
}

NotificationEmailEditWindow::~NotificationEmailEditWindow()
{
    // Closed with its definition editor, the window never ran its Close event.
    FieldNames_LB_Close();
    VariableNames_LB_Close();
    ScriptNames_LB_Close();
}

// ---- layout ----

void NotificationEmailEditWindow::Layout()
{
    // Design and minimum size are both 720 by 632, so the window can grow but never shrink below
    // the area the Place coordinates in CreateControls lie in.
    SetDesignSize(720, 632);
    SetMinimumContentSize(720, 632);
    SetMaximumContentSize(32000, 32000);
    SetPlacement(kPlacementParentWindow);
    SetMenuBarVisible(true);
    WindowControls::SetWhiteBackground(this);
}

// Builds one caption and one-line editor pair at height top; the caption sits 4 pixels lower to
// line up with the 22-pixel editor. All captions share the name Caption_ST and differ by
// captionIndex, so Caption_ST(3) is the To caption. Focus on the editor is reported to
// HeaderLine_GotFocus so pasted references reach it, and its text changes go to
// HeaderLine_TextChanged.
ReferenceFieldEditor *NotificationEmailEditWindow::MakeHeaderLine(const QString &name, const QString &caption,
                                                                  int captionIndex, int top, const QString &help)
{
    QLabel *label = WindowControls::MakeLabel(this, caption, 10, false, false, neewt::kLineCaption);
    Place(label, QStringLiteral("Caption_ST"), 20, top + 4, 80, 15, LockLeft | LockTop);
    SetControlIndex(label, captionIndex);

    auto *line = new ReferenceFieldEditor(this);
    line->setToolTip(help);
    line->SetOneLineEntrySettings();
    line->SetFindEnabled(true);
    Place(line, name, 104, top, 406, 22, LockLeft | LockTop | LockRight);
    connect(line, &FieldEditor::Open, this, [line] { line->Initialise(nullptr, nullptr); });
    connect(line, &FieldEditor::TextChanged, this, &NotificationEmailEditWindow::HeaderLine_TextChanged);
    connect(line, &FieldEditor::GotFocus, this, [this, line] { HeaderLine_GotFocus(line); });
    line->Event_Open();
    return line;
}

void NotificationEmailEditWindow::CreateControls()
{
    using WindowControls::MakeButton;
    using WindowControls::MakeLabel;

    // Header lines lie 30 pixels apart at 10, 40 and 70 with caption indices 3 to 5; the list
    // captions take 0 to 2 and the message caption 6, so every Caption_ST index is distinct.
    ReferenceFieldEditor *to = MakeHeaderLine(QStringLiteral("ToAddress_EF"), QStringLiteral("To address :"), 3, 10,
                                              QStringLiteral("Enter the 'To' address for the email"));
    ReferenceFieldEditor *cc = MakeHeaderLine(QStringLiteral("CcAddress_EF"), QStringLiteral("CC address :"), 4, 40,
                                              QStringLiteral("Enter the 'Cc' address for the email"));
    ReferenceFieldEditor *subject = MakeHeaderLine(QStringLiteral("Subject_EF"), QStringLiteral("Subject :"), 5, 70,
                                                   QStringLiteral("Enter the subject of the email"));
    QLabel *message = MakeLabel(this, QStringLiteral("Message :"), 10, false, false, neewt::kLineCaption);
    Place(message, QStringLiteral("Caption_ST"), 20, 106, 80, 15, LockLeft | LockTop);
    SetControlIndex(message, 6);

    auto *letter = new ReferenceTextEditor(this);
    letter->setToolTip(QStringLiteral("Enter the main body of the email"));
    letter->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    letter->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab leaves the letter instead of typing a tab, which the tab order set below needs.
    letter->setTabChangesFocus(true);
    letter->setFrameShape(QFrame::Box);
    Place(letter, QStringLiteral("Letter_EF"), 20, 128, 490, 484, LockLeft | LockTop | LockRight | LockBottom);
    connect(letter, &TextEditor::SelChanged, this, &NotificationEmailEditWindow::Letter_EF_SelChange);
    connect(letter, &TextEditor::TextChanged, this, &NotificationEmailEditWindow::Letter_EF_TextChange);
    connect(letter, &TextEditor::GotFocus, this, &NotificationEmailEditWindow::Letter_EF_GotFocus);
    letter->Event_Open();
    letter->SetSpellChecking(true);

    CreateToolbar();

    // One row per name list, in the same order as boxes and notifyNames; the loop index joins the
    // three arrays and is also the caption index. Each list sits 18 pixels below its caption: the
    // field list spans 28 to 148, the variable list 176 to 296, and the script list 324 to 544,
    // above the Cancel button at 556.
    const struct {
        const char *caption;
        const char *name;
        int top;
        int height;
        int anchors;
        const char *help;
    } lists[] = {
        {"Database Fields ...", "FieldNames_LB", 10, 120, LockTop | LockRight,
         "Drag+drop or double-click a database field name to insert into any of the fields to the left."},
        {"Variables ...", "VariableNames_LB", 158, 120, LockTop | LockRight,
         "Drag+drop or double-click a variable name to insert into any of the fields to the left."},
        {"Scripts ...", "ScriptNames_LB", 306, 220, LockTop | LockRight | LockBottom,
         "Drag+drop or double-click a script name to insert into any of the fields to the left."},
    };
    // The boxes follow the order of lists, and the connects below reach them by that index: 0
    // fields, 1 variables, 2 scripts.
    BoundListBox *boxes[] = {new FieldNameListBox(this), new VariableNameListBox(this), new ScriptNameListBox(this)};
    const QString notifyNames[] = {neewt::kFieldNames, neewt::kVariableNames, neewt::kScriptNames};
    for (int i = 0; i < 3; ++i) {
        QLabel *label = MakeLabel(this, QString::fromLatin1(lists[i].caption), 10, true, false, neewt::kListCaption);
        Place(label, QStringLiteral("Caption_ST"), 530, lists[i].top, 170, 15, LockTop | LockRight);
        SetControlIndex(label, i);
        BoundListBox *list = boxes[i];
        list->SetReferenceNameSettings(notifyNames[i]);
        list->setToolTip(QString::fromLatin1(lists[i].help));
        Place(list, QString::fromLatin1(lists[i].name), 530, lists[i].top + 18, 170, lists[i].height, lists[i].anchors);
    }
    // Only the field list reports list changes; FieldNames_LB_ListChanged closes the window when
    // no field names are left.
    connect(boxes[0], &BoundListBox::ListChanged, this, &NotificationEmailEditWindow::FieldNames_LB_ListChanged);
    connect(boxes[0], &ExtdListbox::DoubleClick, this, &NotificationEmailEditWindow::FieldNames_LB_DoubleClick);
    connect(boxes[1], &ExtdListbox::DoubleClick, this, &NotificationEmailEditWindow::VariableNames_LB_DoubleClick);
    connect(boxes[2], &ExtdListbox::DoubleClick, this, &NotificationEmailEditWindow::ScriptNames_LB_DoubleClick);
    // Each handler fills the drag data with the selected row's reference, returning false when
    // there is none, as UTDragName does.
    boxes[0]->SetDragRowHandler([this](QMimeData *drag, int row) { return FieldNames_LB_DragRow(drag, row); });
    boxes[1]->SetDragRowHandler([this](QMimeData *drag, int row) { return VariableNames_LB_DragRow(drag, row); });
    boxes[2]->SetDragRowHandler([this](QMimeData *drag, int row) { return ScriptNames_LB_DragRow(drag, row); });
    // Only the script list has a context menu, offering the script editor.
    boxes[2]->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(boxes[2], &QWidget::customContextMenuRequested, this, &NotificationEmailEditWindow::UTShowScriptMenu);

    QPushButton *cancel = MakeButton(this, QStringLiteral("Cancel"),
                                     QStringLiteral("Close the window ignoring any changes you may have made"));
    Place(cancel, QStringLiteral("Cancel_PB"), 530, 556, 170, 22, LockRight | LockBottom);
    SetCancelButton(cancel);
    QPushButton *ok = MakeButton(this, QStringLiteral("Close"),
                                 QStringLiteral("Close the window saving any changes that you may have made"));
    // Close is the default button; it saves only when changes were made, and UTIdle renames it
    // Save once they are.
    ok->setDefault(true);
    Place(ok, QStringLiteral("OK_PB"), 530, 586, 170, 22, LockRight | LockBottom);
    connect(cancel, &QPushButton::clicked, this, &NotificationEmailEditWindow::Cancel_PB_Action);
    connect(ok, &QPushButton::clicked, this, &NotificationEmailEditWindow::OK_PB_Action);

    // Tab goes through the editors and the two buttons only.
    setTabOrder(to, cc);
    setTabOrder(cc, subject);
    setTabOrder(subject, letter);
    setTabOrder(letter, cancel);
    setTabOrder(cancel, ok);

    // Made here but started only at the end of the constructor, after the letter is loaded;
    // Event_Close stops it.
    pTimer = new QTimer(this);
    pTimer->setObjectName(QStringLiteral("Timer_TM"));
    pTimer->setInterval(200);
    connect(pTimer, &QTimer::timeout, this, &NotificationEmailEditWindow::Timer_TM_Action);
}

void NotificationEmailEditWindow::CreateToolbar()
{
    // Three groups of 20-pixel buttons: styles, alignments, then colour and print.
    auto *canvas = new QWidget(this);
    canvas->setFocusPolicy(Qt::NoFocus);
    Place(canvas, QStringLiteral("Canvas1"), 316, 102, 194, 20, LockTop | LockRight);
    // Index 0 means no control index, as Colour_BV and Print_BV are single controls found by name
    // alone. No button takes focus, so a click leaves the caret, the selection and pEditFocus in
    // the editor it acts on.
    const auto makeButton = [canvas](const QString &name, int index, int left, const QPixmap &picture,
                                     const char *help, bool toggle) {
        auto *button = new QToolButton(canvas);
        button->setObjectName(name);
        if (index > 0)
            SetControlIndex(button, index);
        button->setGeometry(left, 0, 20, 20);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCheckable(toggle);
        button->setAutoRaise(false);
        button->setIconSize(QSize(16, 16));
        button->setIcon(QIcon(picture));
        button->setToolTip(QString::fromLatin1(help));
        return button;
    };
    // Buttons are 22 pixels apart: styles at 0, 22 and 44, alignments from 76 at 76, 98 and 120,
    // colour at 152 and print at 174, whose right edge at 194 meets the canvas width.
    for (const neewt::ToolButton &style : neewt::kStyleButtons) {
        QToolButton *button = makeButton(QString::fromLatin1(style.name), style.index, (style.index - 1) * 22,
                                         style.off(), style.help, true);
        // The index is captured by value, so each button passes its own 1 to 3.
        connect(button, &QToolButton::clicked, this, [this, index = style.index] { Style_BV_Action(index); });
    }
    for (const neewt::ToolButton &align : neewt::kAlignButtons) {
        QToolButton *button = makeButton(QString::fromLatin1(align.name), align.index, 76 + (align.index - 1) * 22,
                                         align.off(), align.help, true);
        connect(button, &QToolButton::clicked, this, [this, index = align.index] { Align_BV_Action(index); });
    }
    // Colour and print are not checkable: they act once per click, and ShowState never sets them.
    QToolButton *colour = makeButton(QStringLiteral("Colour_BV"), 0, 152, Colour(),
                                     "Change the colour of the selected text", false);
    connect(colour, &QToolButton::clicked, this, &NotificationEmailEditWindow::Colour_BV_Action);
    QToolButton *print = makeButton(QStringLiteral("Print_BV"), 0, 174, Printer(), "Print the email text", false);
    connect(print, &QToolButton::clicked, this, &NotificationEmailEditWindow::Print_BV_Action);
}

// Each accessor finds its control by the object name given in CreateControls or CreateToolbar; a
// control renamed there is no longer found here.
ReferenceFieldEditor *NotificationEmailEditWindow::ToAddress_EF() const
{
    return Control<ReferenceFieldEditor>(QStringLiteral("ToAddress_EF"));
}
ReferenceFieldEditor *NotificationEmailEditWindow::CcAddress_EF() const
{
    return Control<ReferenceFieldEditor>(QStringLiteral("CcAddress_EF"));
}
ReferenceFieldEditor *NotificationEmailEditWindow::Subject_EF() const
{
    return Control<ReferenceFieldEditor>(QStringLiteral("Subject_EF"));
}
ReferenceTextEditor *NotificationEmailEditWindow::Letter_EF() const
{
    return Control<ReferenceTextEditor>(QStringLiteral("Letter_EF"));
}
FieldNameListBox *NotificationEmailEditWindow::FieldNames_LB() const
{
    return Control<FieldNameListBox>(QStringLiteral("FieldNames_LB"));
}
VariableNameListBox *NotificationEmailEditWindow::VariableNames_LB() const
{
    return Control<VariableNameListBox>(QStringLiteral("VariableNames_LB"));
}
ScriptNameListBox *NotificationEmailEditWindow::ScriptNames_LB() const
{
    return Control<ScriptNameListBox>(QStringLiteral("ScriptNames_LB"));
}
QPushButton *NotificationEmailEditWindow::Cancel_PB() const { return Control<QPushButton>(QStringLiteral("Cancel_PB")); }
QPushButton *NotificationEmailEditWindow::OK_PB() const { return Control<QPushButton>(QStringLiteral("OK_PB")); }
// The index picks among the seven captions sharing this name: 0 to 2 the lists, 3 to 5 the header
// lines, 6 the message.
QLabel *NotificationEmailEditWindow::Caption_ST(int index) const
{
    return Control<QLabel>(QStringLiteral("Caption_ST"), index);
}
QWidget *NotificationEmailEditWindow::Canvas1() const { return Control<QWidget>(QStringLiteral("Canvas1")); }
QToolButton *NotificationEmailEditWindow::Style_BV(int index) const
{
    return Control<QToolButton>(QStringLiteral("Style_BV"), index);
}
QToolButton *NotificationEmailEditWindow::Align_BV(int index) const
{
    return Control<QToolButton>(QStringLiteral("Align_BV"), index);
}
QToolButton *NotificationEmailEditWindow::Colour_BV() const { return Control<QToolButton>(QStringLiteral("Colour_BV")); }
QToolButton *NotificationEmailEditWindow::Print_BV() const { return Control<QToolButton>(QStringLiteral("Print_BV")); }

// ---- the window ----

void NotificationEmailEditWindow::Event_Open()
{
    FollowOpenProtocol(true);
}

// The question is asked only when something changed; answer 1 saves the letter back to the page,
// and any other answer drops the edits. Clearing pDirty keeps any later step from asking again.
bool NotificationEmailEditWindow::Event_CancelClose(bool)
{
    if (pDirty && QueryOptionWindow::Ask(this, kCloseQuestion, QString()) == 1)
        UTSaveLetter();
    // Neither answer keeps the window open.
    pDirty = false;
    return false;
}

void NotificationEmailEditWindow::Event_Close()
{
    // The timer stops first, so no idle pass runs while the controls are being closed.
    pTimer->stop();
    FollowCloseProtocol(QString(), true);
    FieldNames_LB_Close();
    VariableNames_LB_Close();
    ScriptNames_LB_Close();
    Letter_EF()->Event_Close();
}

// Only the header lines are resized; the null checks let this run before CreateControls has made
// them.
void NotificationEmailEditWindow::Event_Resized()
{
    for (ReferenceFieldEditor *line : {ToAddress_EF(), CcAddress_EF(), Subject_EF()})
        if (line)
            line->Resize();
}

void NotificationEmailEditWindow::Timer_TM_Action()
{
    UTIdle();
}

void NotificationEmailEditWindow::UTIdle()
{
    // Print is enabled only while the letter holds text.
    WindowControls::SetEnabledIfChanged(Print_BV(), !Letter_EF()->document()->isEmpty());
    // Once changed, the button reads "Save" until the window closes, undo or not.
    if (pDirty && OK_PB()->text() != QLatin1String("Save"))
        OK_PB()->setText(QStringLiteral("Save"));
}

// pDirty is cleared before close, so Event_CancelClose does not ask about changes that were just
// saved.
void NotificationEmailEditWindow::OK_PB_Action()
{
    // A failure handing the letter back leaves the window open and the template changed.
    if (pDirty) {
        UTSaveLetter();
        pDirty = false;
    }
    close();
}

// With pDirty cleared, Event_CancelClose skips its question and the edits are dropped without
// asking.
void NotificationEmailEditWindow::Cancel_PB_Action()
{
    pDirty = false;
    close();
}

// ---- the letter ----

NotificationEmailPanel *NotificationEmailEditWindow::UTPage() const
{
    // Null when there is no parent or its notification page is not a NotificationEmailPanel;
    // loading then fills empty strings and saving does nothing.
    return pParentWindow ? qobject_cast<NotificationEmailPanel *>(pParentWindow->NotificationEmail_PN()) : nullptr;
}

// gAllowChange stays false until the end, so the text set into the four editors neither marks the
// window dirty nor refreshes the toolbar through their change signals. Without preferences the
// letter uses System at 11 points.
void NotificationEmailEditWindow::UTLoadLetter()
{
    ReferenceTextEditor *letter = Letter_EF();
    QString fontName = QStringLiteral("System");
    int fontSize = 11;
    const auto readFont = [&fontName, &fontSize] {
        if (!gPreferences)
            return;
        fontName = gPreferences->GetPreference(QStringLiteral("EmailFontName"));
        // A missing or non-numeric size reads as 0, which leaves the point size out of the caret
        // format below.
        fontSize = gPreferences->GetPreference(QStringLiteral("EmailFontSize")).toInt();
    };
    gAllowChange = false;
    readFont();
    letter->DefaultFontAndSize(fontName, fontSize);
    QString text, alignments, to, cc, subject;
    QByteArray styles;
    // Without a page all five strings stay empty, giving a blank template.
    if (NotificationEmailPanel *page = UTPage())
        page->GetEmailMessage(text, styles, alignments, to, cc, subject);
    ToAddress_EF()->SetText(to);
    CcAddress_EF()->SetText(cc);
    Subject_EF()->SetText(subject);
    // The positions of the alignments refer to the text, so the text goes in first.
    letter->SetStyledText(text, styles);
    letter->SetAlignments(alignments);
    letter->viewport()->update();

    // What is typed at the start takes the preferred font; the loaded text keeps its own.
    readFont();
    // The caret goes to the start with nothing selected, and the preferred font is merged into the
    // caret's format only.
    letter->Select(0, 0);
    QTextCharFormat preferred;
    preferred.setFontFamilies(QStringList{fontName});
    if (fontSize > 0)
        preferred.setFontPointSize(fontSize);
    QTextCursor caret = letter->textCursor();
    caret.mergeCharFormat(preferred);
    letter->setTextCursor(caret);

    // Undo is reset after everything is loaded, so the first undo step is the user's own edit.
    letter->ResetUndo();
    pDirty = false;
    UTUpdateToolbar();
    gAllowChange = true;
    ToAddress_EF()->setFocus();
}

// Hands every part back in one call: the text, style data, alignments, HTML and the three header
// lines. pParentWindow is not null below, because UTPage returned a page. When the variables page
// reports unknown references and gError exists, the error is displayed.
void NotificationEmailEditWindow::UTSaveLetter()
{
    NotificationEmailPanel *page = UTPage();
    if (!page)
        return;
    ReferenceTextEditor *letter = Letter_EF();
    page->SetEmailMessage(letter->GetText(), letter->GetStyleData(), letter->GetAlignments(), letter->GetHTML(),
                          ToAddress_EF()->Text(), CcAddress_EF()->Text(), Subject_EF()->Text());
    // Kept all the same: a name the definition lacks reads as empty when the letter is sent.
    auto *variables = qobject_cast<VariablesPanel *>(pParentWindow->Variables_PN());
    const QStringList texts = {ToAddress_EF()->Text(), CcAddress_EF()->Text(), Subject_EF()->Text(), letter->GetText()};
    if (variables && variables->AppendUnknownLetterReferences(texts) && gError)
        gError->Display(this);
}

// The page layout comes from the preferences; a cancelled print dialog prints nothing.
void NotificationEmailEditWindow::UTPrintLetter()
{
    QPrinter printer;
    if (gPreferences)
        printer.setPageLayout(gPreferences->GetPrinterSetup());
    if (!DialogSeam::PrintDialog(&printer, this))
        return;
    WindowControls::WaitCursor wait;
    // Measured after the dialog, in points, the unit the letter's sizes are given in.
    const QRectF page = printer.pageRect(QPrinter::Point);
    // At 72 dots per inch one device unit is one point, the unit the page rectangle was measured
    // in.
    printer.setResolution(72);
    QPainter painter;
    // A painter that cannot begin ends the print with a RuntimeException.
    if (!painter.begin(&printer))
        throw RuntimeException(QStringLiteral("The printer could not be opened"));
    // The whole letter, a page's height at a time: a long letter is not cut at its first page.
    StyledTextPrinter blocks(*Letter_EF()->document(), page.width(), &printer);
    // fromPage is 0 when no range was chosen, and qMax makes it 1; a toPage of 0 sets no last
    // page, so the loop runs until the text ends. For pages 2 to 3 of a five-page letter, page 1
    // is skipped, page 2 is drawn, page 3 is drawn after newPage, and the loop stops at 4.
    const int firstPage = qMax(1, printer.fromPage());
    const int lastPage = printer.toPage();
    bool drawn = false;
    for (int number = 1; !blocks.atEnd() && (lastPage <= 0 || number <= lastPage); ++number) {
        if (number < firstPage) {
            blocks.SkipBlock(page.height());
            continue;
        }
        // newPage runs only between drawn pages, so no blank page comes before the first.
        if (drawn)
            printer.newPage();
        drawn = true;
        blocks.DrawBlock(painter, 0, 0, page.height());
    }
    painter.end();
}

// ---- references ----

void NotificationEmailEditWindow::FieldNames_LB_ListChanged(const QString &names, const QString &)
{
    // A definition that no longer has fields has no template to write them into.
    if (names.isEmpty())
        close();
}

// The field and variable lists are removed under pListenerWindow, the key they were added with.
void NotificationEmailEditWindow::FieldNames_LB_Close()
{
    if (gNotifyListener)
        gNotifyListener->RemoveListener(pListenerWindow, FieldNames_LB());
}

void NotificationEmailEditWindow::VariableNames_LB_Close()
{
    if (gNotifyListener)
        gNotifyListener->RemoveListener(pListenerWindow, VariableNames_LB());
}

void NotificationEmailEditWindow::ScriptNames_LB_Close()
{
    if (gNotifyListener)
        gNotifyListener->RemoveListener(nullptr, ScriptNames_LB());
}

QString NotificationEmailEditWindow::UTReference(const ExtdListbox *list) const
{
    // The name in the list's selected row; no row, no reference.
    if (list->ListIndex() < 0)
        return QString();
    // Scripts read as {BS:name()}, fields as {DB:name} and variables as {VR:name}; a selected
    // variable Total gives {VR:Total}.
    if (list == ScriptNames_LB())
        return QStringLiteral("{BS:") + list->Text() + QStringLiteral("()}");
    return (list == FieldNames_LB() ? QStringLiteral("{DB:") : QStringLiteral("{VR:")) + list->Text()
        + QStringLiteral("}");
}

// With no selected row the reference is empty, and the handler returns false with the drag data
// untouched; otherwise the reference is stored under one flavour for scripts and another for
// fields and variables.
bool NotificationEmailEditWindow::UTDragName(QMimeData *drag, const ExtdListbox *list)
{
    const QString reference = UTReference(list);
    if (reference.isEmpty())
        return false;
    ExtdListbox::SetFlavourText(drag, list == ScriptNames_LB() ? QStringLiteral("tyNS") : QStringLiteral("tyND"),
                                reference);
    return true;
}

// The row argument is ignored: the reference comes from the list's selected row.
bool NotificationEmailEditWindow::FieldNames_LB_DragRow(QMimeData *drag, int)
{
    return UTDragName(drag, FieldNames_LB());
}

bool NotificationEmailEditWindow::VariableNames_LB_DragRow(QMimeData *drag, int)
{
    return UTDragName(drag, VariableNames_LB());
}

bool NotificationEmailEditWindow::ScriptNames_LB_DragRow(QMimeData *drag, int)
{
    return UTDragName(drag, ScriptNames_LB());
}

void NotificationEmailEditWindow::FieldNames_LB_DoubleClick()
{
    UTPasteReference(UTReference(FieldNames_LB()));
}

void NotificationEmailEditWindow::VariableNames_LB_DoubleClick()
{
    UTPasteReference(UTReference(VariableNames_LB()));
}

void NotificationEmailEditWindow::ScriptNames_LB_DoubleClick()
{
    UTPasteReference(UTReference(ScriptNames_LB()));
}

void NotificationEmailEditWindow::UTPasteReference(const QString &reference)
{
    // A double-clicked script lands like a name: the caret goes after the whole reference.
    if (reference.isEmpty())
        return;
    // The reference goes to whichever editor last had focus; when none has had focus yet, nothing
    // is pasted. Both editor kinds take the same arguments.
    if (pEditFocus == Letter_EF())
        Letter_EF()->SetReference(reference, QStringLiteral("DA"), 0);
    else if (auto *line = qobject_cast<ReferenceFieldEditor *>(pEditFocus.data()))
        line->SetReference(reference, QStringLiteral("DA"), 0);
}

// customContextMenuRequested gives the point in the list's viewport coordinates, so the viewport
// maps it to global. Dismissing the menu returns null and does nothing.
void NotificationEmailEditWindow::UTShowScriptMenu(const QPoint &point)
{
    QMenu menu(this);
    if (!ScriptNames_LB_ConstructContextualMenu(&menu, point.x(), point.y()))
        return;
    if (QAction *chosen = menu.exec(ScriptNames_LB()->viewport()->mapToGlobal(point)))
        ScriptNames_LB_ContextualMenuAction(chosen);
}

bool NotificationEmailEditWindow::ScriptNames_LB_ConstructContextualMenu(QMenu *base, int, int)
{
    base->addAction(QStringLiteral("Edit Scripts..."))->setData(neewt::kEditScripts);
    return true;
}

// False for any item but Edit Scripts; that item opens the script window when the script folder
// exists and counts as handled even when it does not.
bool NotificationEmailEditWindow::ScriptNames_LB_ContextualMenuAction(QAction *hitItem)
{
    if (!hitItem || hitItem->data().toString().compare(neewt::kEditScripts, Qt::CaseInsensitive) != 0)
        return false;
    if (gBasicScriptFolder)
        gBasicScriptFolder->GetScriptWindow();
    return true;
}

// ---- the four editors ----

void NotificationEmailEditWindow::Letter_EF_GotFocus()
{
    // Only the letter and the header lines record focus; focus moving to a list leaves pEditFocus
    // as it was, so a double-click there still pastes into the last editor.
    pEditFocus = Letter_EF();
}

void NotificationEmailEditWindow::HeaderLine_GotFocus(ReferenceFieldEditor *editor)
{
    pEditFocus = editor;
}

void NotificationEmailEditWindow::Letter_EF_TextChange()
{
    // gAllowChange is false while loading and while the toolbar is refreshed, so only the user's
    // edits set pDirty.
    if (gAllowChange)
        pDirty = true;
}

void NotificationEmailEditWindow::HeaderLine_TextChanged()
{
    if (gAllowChange)
        pDirty = true;
}

void NotificationEmailEditWindow::Letter_EF_SelChange()
{
    // Moving the caret refreshes the toolbar so its buttons show the selection's style and
    // alignment.
    if (gAllowChange)
        UTUpdateToolbar();
}

// ---- the formatting toolbar ----

void NotificationEmailEditWindow::Style_BV_Action(int index)
{
    UTSetTextStyle(index);
}

void NotificationEmailEditWindow::Align_BV_Action(int index)
{
    UTSetTextAlignment(index);
}

void NotificationEmailEditWindow::Colour_BV_Action()
{
    UTSetTextColour();
}

void NotificationEmailEditWindow::Print_BV_Action()
{
    UTPrintLetter();
}

void NotificationEmailEditWindow::UTSetTextStyle(int style)
{
    ReferenceTextEditor *letter = Letter_EF();
    // Styles outside 1 to 3 change nothing but still refresh the buttons. Each style flips the
    // selection's current state: a bold selection becomes plain.
    if (style >= 1 && style <= 3) {
        const QString action = QString::fromLatin1(neewt::kStyleActions[style - 1]);
        if (style == 1)
            letter->SetSelBold(!letter->SelBold());
        else if (style == 2)
            letter->SetSelItalic(!letter->SelItalic());
        else
            letter->SetSelUnderline(!letter->SelUnderline());
        // The undo step is recorded after the change, with the style's name and the selected text.
        if (UndoController *undo = letter->GetUndoController())
            undo->RecordAction(letter, action, 0, letter->SelStart(), letter->SelText(), 0, 0, QStringLiteral(""));
        pDirty = true;
    }
    UTSetStyleStatus();
}

void NotificationEmailEditWindow::UTSetTextAlignment(int alignment)
{
    ReferenceTextEditor *letter = Letter_EF();
    if (alignment >= 1 && alignment <= 3) {
        // The step keeps the alignment before the change: undo puts that back.
        if (UndoController *undo = letter->GetUndoController())
            undo->RecordAction(letter, QStringLiteral("Alignment"), 0, letter->SelStart(), QStringLiteral(""), 0, 0,
                               QString::number(letter->SelAlignment()));
        letter->SetSelAlignment(alignment);
        pDirty = true;
    }
    UTSetAlignmentStatus();
}

void NotificationEmailEditWindow::UTSetTextColour()
{
    ReferenceTextEditor *letter = Letter_EF();
    // The dialog starts on the selection's colour; a cancelled dialog returns before any undo step
    // or change, and the undo step keeps the name of the colour from before.
    const QColor before = letter->SelTextColor();
    QColor chosen = before;
    if (!DialogSeam::SelectColour(chosen, QStringLiteral("Select a text colour"), this))
        return;
    if (UndoController *undo = letter->GetUndoController())
        undo->RecordAction(letter, QStringLiteral("Colour"), 0, letter->SelStart(), letter->SelText(), 0, 0,
                           before.name());
    letter->SetSelTextColor(chosen);
    pDirty = true;
}

void NotificationEmailEditWindow::UTSetStyleStatus()
{
    ReferenceTextEditor *letter = Letter_EF();
    // The flags follow kStyleButtons order: Style_BV(1) bold, 2 italic, 3 underline.
    const bool flags[] = {letter->SelBold(), letter->SelItalic(), letter->SelUnderline()};
    for (int i = 0; i < 3; ++i)
        neewt::ShowState(Style_BV(i + 1), neewt::kStyleButtons[i], flags[i]);
}

void NotificationEmailEditWindow::UTSetAlignmentStatus()
{
    // The default alignment matches no button: they keep what they showed.
    const int alignment = Letter_EF()->SelAlignment();
    if (alignment < 1 || alignment > 3)
        return;
    // Exactly one alignment button is set: alignment 2 sets centre and clears left and right.
    for (int i = 0; i < 3; ++i)
        neewt::ShowState(Align_BV(i + 1), neewt::kAlignButtons[i], alignment == i + 1);
}

void NotificationEmailEditWindow::UTUpdateToolbar()
{
    // gAllowChange is dropped while the buttons are set, so signals raised meanwhile do not count
    // as edits; it always ends true, which UTLoadLetter also sets right after calling this.
    gAllowChange = false;
    UTSetStyleStatus();
    UTSetAlignmentStatus();
    gAllowChange = true;
}
