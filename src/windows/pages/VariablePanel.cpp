/*
 * Edits one row of a variables list. A kind menu chooses the email field to read, or Constant or
 * Complex, and that choice selects one of three pages: extraction options, a constant's text, or a
 * complex variable's script, with the variable's name below them. The kind handler switches the
 * page and enables controls, while Extract_CB_Action and UTOccurenceRule keep the pattern fields,
 * script menu and occurrence slider enabled and their captions black or grey in step. Initialise
 * copies cells 0 to 10 of the linked list's row into the controls, and Save writes the same
 * columns back. Edits report a change through MarkChange only while gAllowChange is set.
 */
#include "windows/pages/VariablePanel.h"

#include "windows/pages/VariableRow.h"

#include "common/Globals.h"
#include "definitions/VariableParams.h"
#include "errors/Errors.h"
#include "platform/LayoutFont.h"
#include "scripts/UDRFolder.h"
#include "services/StringHandler.h"
#include "ui/base/AllowChangeGuard.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/DefnScriptPopupMenu.h"
#include "ui/base/EmailFieldNamePopupMenu.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/RegExOptionsMenu.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/WindowControls.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/RegExFieldEditor.h"

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>

namespace VariablePanelText {
const QString kAttachments = QStringLiteral("Attachments");
// Stands in for line ends in column 10: Save turns the complex script's line ends into this
// character, and Initialise turns them back.
const QString kPilcrow = QString(QChar(0x00B6));
const QString kEditScripts = QStringLiteral("Edit Scripts...");
// The comma-separated rows loaded into the kind menu. The kind handlers compare the chosen row
// against Attachments, Constant and Complex.
const QString kFieldNames = QStringLiteral(
    "None,-,All Headers,Date,From,To,Cc,Bcc,Subject,Message Id,Local Date,Local Time,Local DateTime,SQL Date,"
    "SQL Time,SQL DateTime,GMT Date,GMT Time,GMT DateTime,Body of Email,Body of Email (Plain Text),"
    "Body of Email (HTML Text),-,Attachments,Constant,Complex");
// The two '*' marks line up with the two arguments Validate passes: the variable's name, then the
// script's name.
const QString kUnknownScript = QStringLiteral(
    "Variable refers to unknown BASIC script;The variable '*' references an unknown BASIC script '*'. Reference "
    "to this script has been removed.");
// At creation, caption 2 is greyed with the first shade and every other greyed caption with the
// second. UTSetCaptionColour greys with the first shade only.
const QColor kCaptionGrey(135, 135, 135);
const QColor kLabelGrey(136, 136, 136);

// The pattern menus' rows: the token up to the first blank is what a choice inserts.

// The pages of Variable_PP stand at (7, 30) in the panel; their controls are laid out in the
// panel's coordinates.
QRect OnPage(int left, int top, int width, int height)
{
    // For example, OnPage(20, 32, 193, 16) gives QRect(13, 2, 193, 16) on the page, which is (20,
    // 32) in the panel.
    return QRect(left - 7, top - 30, width, height);
}

VariablePanel::ComplexWindowMaker &complexWindowMaker()
{
    // A function-local static: one maker is shared by every panel and is built on first use. It
    // stays empty until SetComplexWindowMaker is called, and while it is empty
    // OpenComplexVariableWindow opens nothing.
    static VariablePanel::ComplexWindowMaker maker;
    return maker;
}
}

namespace VPT = VariablePanelText;

// Uses "\r" line ends. The panel fills a blank complex field with this script when Complex is
// chosen.
const QString VariablePanel::kDefaultComplexScript = QStringLiteral(
    "//\r// Complex variable description goes here\r//\r\rDim resultData as String\r\r// Your code goes here "
    "...\r\r\r// Return result of complex variable\r\rPrint resultData");

VariablePanel::VariablePanel(QWidget *parent)
    : DefnPanel(parent)
{
    setFocusPolicy(Qt::NoFocus);
    resize(381, 285);
    // The controls must exist before the Open events below, which connect each field's vertical
    // bar and load both menus.
    CreateControls();
    // The controls open with the panel: the menus are filled and the kind switch runs for "None".
    for (FieldEditor *field : {static_cast<FieldEditor *>(pStartString_EF), static_cast<FieldEditor *>(pEndString_EF),
                               pConstant_EF, pComplex_EF, pVariableName_EF})
        field->Event_Open();
    // Registers the script menu with gNotifyListener; the destructor removes the same
    // registration.
    ExtractMethod_PM_Open();
    // Loads the kinds and runs the kind handler once, so the page and the enabled states match
    // "None" from the start.
    EmailFieldName_PM_Open();
}

VariablePanel::~VariablePanel()
{
    ExtractMethod_PM_Close();
}

void VariablePanel::SetComplexWindowMaker(ComplexWindowMaker maker)
{
    VPT::complexWindowMaker() = std::move(maker);
}

// ---- building the panel ----

QLabel *VariablePanel::AddCaption(QWidget *parent, int index, const QString &text, const QRect &place, bool grey)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("Caption_ST"));
    BaseWindow::SetControlIndex(label, index);
    label->setFont(LayoutFont(11));
    label->setGeometry(place);
    // Captions are kept by index in pCaption_ST, so index must be 0 to 8; Caption_ST rejects
    // anything outside that range.
    pCaption_ST[index] = label;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, grey ? (index == 2 ? VPT::kCaptionGrey : VPT::kLabelGrey) : kBlack);
    label->setPalette(palette);
    return label;
}

FieldEditor *VariablePanel::PrepareField(FieldEditor *field, QWidget *parent, const QString &name,
                                         const QRect &place, bool multipleLine, QScrollBar *vertical)
{
    // The field is made by the caller, so a RegExFieldEditor or a plain FieldEditor can go through
    // the same setup. This call only gives it its parent, name and place.
    field->setParent(parent);
    field->setObjectName(name);
    field->SetBorder(true);
    field->SetTopMarginWidth(3);
    field->SetLeftMarginWidth(3);
    field->SetTextFont(QStringLiteral("System"));
    field->SetTextSize(11);
    // Uses member-function pointers to set the keyword, comment, line and text colours all to
    // black.
    for (auto setColour : {&FieldEditor::SetKeywordColour, &FieldEditor::SetCommentColour,
                           &FieldEditor::SetLineColour, &FieldEditor::SetTextColour})
        (field->*setColour)(kBlack);
    field->SetKeywordDetails(QString());
    field->SetCodeFormatDetails(QString());
    field->SetPassword(false);
    field->SetAcceptTabInput(false);
    field->SetTrimText(false);
    field->SetRemoveInvalidChars(false);
    field->SetMultipleLine(multipleLine);
    field->SetReadOnly(false);
    field->setFocusPolicy(Qt::StrongFocus);
    field->setGeometry(place);
    // Open: no scroll bars of their own but the vertical one given.
    connect(field, &FieldEditor::Open, field, [field, vertical] { field->Initialise(vertical, nullptr); });
    // The bar is the window's control: the field follows it only when told. Not a text change,
    // so the variable is not marked as edited.
    if (vertical)
        connect(vertical, &QScrollBar::valueChanged, field, [field] { field->Repaint(false); });
    return field;
}

QComboBox *VariablePanel::AddOptionsMenu(QWidget *parent, const QString &name, const QRect &place, int textSize,
                                         RegExFieldEditor *target)
{
    auto *menu = new RegExOptionsMenu(parent);
    menu->setObjectName(name);
    menu->setFont(LayoutFont(textSize));
    // Only the arrow shows; the list opens wide enough for its rows.
    menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The popup list is made 8 pixels wider than its widest row, so a row's text is not cut while
    // only the arrow shows on the closed menu.
    menu->view()->setMinimumWidth(menu->view()->sizeHintForColumn(0) + 8);
    menu->setGeometry(place);
    // A chosen token replaces the current selection in the menu's target pattern field.
    connect(menu, &RegExOptionsMenu::TokenChosen, this, [target](const QString &token) { target->SetSelText(token); });
    return menu;
}

void VariablePanel::CreateControls()
{
    const QFont font = LayoutFont(11);

    pVariable_PP = new QStackedWidget(this);
    pVariable_PP->setObjectName(QStringLiteral("Variable_PP"));
    // This geometry is the (7, 30) offset that OnPage takes off the panel coordinates.
    pVariable_PP->setGeometry(7, 30, 369, 226);
    QWidget *extractPage = new QWidget;
    QWidget *constantPage = new QWidget;
    QWidget *complexPage = new QWidget;
    for (QWidget *page : {extractPage, constantPage, complexPage})
        pVariable_PP->addWidget(page);
    pVariable_PP->setCurrentIndex(0);

    const auto checkBox = [&](const QString &name, const QString &caption, const QRect &place, const QString &help) {
        auto *box = new QCheckBox(caption, extractPage);
        box->setObjectName(name);
        box->setFont(font);
        box->setGeometry(place);
        box->setToolTip(help);
        // Every check box starts disabled. The kind handler enables them once a real email field
        // is chosen.
        box->setEnabled(false);
        return box;
    };
    pExtract_CB = checkBox(QStringLiteral("Extract_CB"), QStringLiteral("Further refine data by..."),
                           VPT::OnPage(20, 32, 193, 16),
                           QStringLiteral("Check this box if the extracted email field data is to be further refined"));
    // Hooked to clicked, which a user's click emits but setChecked does not; this is why
    // UTSetExtract calls the handler itself.
    connect(pExtract_CB, &QCheckBox::clicked, this, [this] { Extract_CB_Action(); });

    pStartString_EF = new RegExFieldEditor;
    PrepareField(pStartString_EF, extractPage, QStringLiteral("StartString_EF"), VPT::OnPage(44, 72, 300, 21), false);
    pStartString_EF->setToolTip(QStringLiteral("Enter the string to be located that preceeds the data to be extracted"));
    pEndString_EF = new RegExFieldEditor;
    PrepareField(pEndString_EF, extractPage, QStringLiteral("EndString_EF"), VPT::OnPage(44, 113, 300, 21), false);
    pEndString_EF->setToolTip(
        QStringLiteral("Enter the string to be located that trails the data that is to be extracted"));
    pFSOptionsA_PM = AddOptionsMenu(extractPage, QStringLiteral("FSOptionsA_PM"), VPT::OnPage(350, 72, 20, 22), 11,
                                    pStartString_EF);
    pFSOptionsB_PM = AddOptionsMenu(extractPage, QStringLiteral("FSOptionsB_PM"), VPT::OnPage(350, 113, 20, 22), 12,
                                    pEndString_EF);
    connect(pStartString_EF, &FieldEditor::TextChanged, this, [this] { Pattern_EF_TextChanged(); });
    connect(pEndString_EF, &FieldEditor::TextChanged, this, [this] { Pattern_EF_TextChanged(); });

    pExtractMethod_PM = new DefnScriptPopupMenu(extractPage);
    pExtractMethod_PM->setObjectName(QStringLiteral("ExtractMethod_PM"));
    pExtractMethod_PM->ParentNotifyName = UDRFolder::kNotifyName;
    pExtractMethod_PM->setFont(font);
    pExtractMethod_PM->setGeometry(VPT::OnPage(175, 146, 195, 22));
    pExtractMethod_PM->setToolTip(
        QStringLiteral("Select from this menu the name of the Basic script that is to be used to manipulate the "
                       "extracted data.\rNB. To add items to this menu drag-and-drop the required Basic script "
                       "anywhere on this window"));
    // The filter records the script menu's row when it is pressed, so that the row can be restored
    // after "Edit Scripts...".
    pExtractMethod_PM->installEventFilter(this);
    connect(pExtractMethod_PM, &QComboBox::currentIndexChanged, this, [this] { ExtractMethod_PM_Change(); });

    pOccurence_SL = new QSlider(Qt::Horizontal, extractPage);
    pOccurence_SL->setObjectName(QStringLiteral("Occurence_SL"));
    // At 1 to 100, the value 100 reads as "all occurences", and a value above 99 makes
    // GetVariableName add the list suffix to the name.
    pOccurence_SL->setRange(1, 100);
    pOccurence_SL->setSingleStep(1);
    pOccurence_SL->setPageStep(1);
    pOccurence_SL->setTracking(true);
    pOccurence_SL->setTickPosition(QSlider::NoTicks);
    pOccurence_SL->setValue(1);
    pOccurence_SL->setGeometry(VPT::OnPage(87, 181, 197, 16));
    pOccurence_SL->setToolTip(QStringLiteral(
        "Select the occurence of the data to be extracted should more than one occurence occur"));
    connect(pOccurence_SL, &QSlider::valueChanged, this, [this] { Occurence_SL_ValueChanged(); });

    pAddress_CB = checkBox(QStringLiteral("Address_CB"), QStringLiteral("Extract data from enclosing <...> characters"),
                           VPT::OnPage(20, 208, 321, 16),
                           QStringLiteral("Check this box if the extracted data represents an email address and if "
                                          "superfluous characters are to be removed"));
    connect(pAddress_CB, &QCheckBox::clicked, this, [this] { MarkChange(); });
    // "&&" shows one "&" on a button caption.
    pNoise_CB = checkBox(QStringLiteral("Noise_CB"), QStringLiteral("Remove leading/trailing spaces && returns from data"),
                         VPT::OnPage(20, 235, 330, 19),
                         QStringLiteral("Check this box if leading and trialing 'white space' characters are to be "
                                        "removed from the extracted data"));
    connect(pNoise_CB, &QCheckBox::clicked, this, [this] { MarkChange(); });

    // As wide as the pattern fields below them: the system font here runs a pixel wider.
    AddCaption(extractPage, 1, QStringLiteral("locate string below and extract all data that follows it"),
               VPT::OnPage(44, 55, 300, 13), true);
    AddCaption(extractPage, 2, QStringLiteral("until the start of the terminating string defined below"),
               VPT::OnPage(44, 97, 300, 13), true);
    // Ends before the script menu beside it.
    AddCaption(extractPage, 3, QStringLiteral("and process with script"), VPT::OnPage(44, 146, 128, 15), true);
    AddCaption(extractPage, 6, QStringLiteral("extract"), VPT::OnPage(44, 176, 41, 20), true);
    AddCaption(extractPage, 5, QStringLiteral("1st occurence"), VPT::OnPage(286, 176, 83, 20), true)
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AddCaption(constantPage, 7, QStringLiteral("enter the value for the constant ..."), VPT::OnPage(20, 40, 199, 21), false)
        ->setWordWrap(true);

    pConstant_EF = PrepareField(new FieldEditor, constantPage, QStringLiteral("Constant_EF"), VPT::OnPage(40, 65, 320, 169),
                                true);
    connect(pConstant_EF, &FieldEditor::TextChanged, this, [this] { MarkChange(); });

    AddCaption(complexPage, 8, QStringLiteral("complex variable definition ..."), VPT::OnPage(20, 40, 199, 21), false)
        ->setWordWrap(true);
    // The default script is taller than the box: its last lines are reached by scrolling.
    QScrollBar *complexBar = WindowControls::MakeScrollBar(complexPage, Qt::Vertical);
    complexBar->setObjectName(QStringLiteral("Complex_SB"));
    complexBar->setGeometry(VPT::OnPage(344, 65, 16, 150));
    pComplex_EF = PrepareField(new FieldEditor, complexPage, QStringLiteral("Complex_EF"), VPT::OnPage(40, 65, 304, 150),
                               true, complexBar);
    // Read-only here. The script is changed through the window opened by "Edit Definition".
    pComplex_EF->SetReadOnly(true);
    connect(pComplex_EF, &FieldEditor::TextChanged, this, [this] { MarkChange(); });

    pEditComplex_PB = new QPushButton(QStringLiteral("Edit Definition"), complexPage);
    pEditComplex_PB->setObjectName(QStringLiteral("EditComplex_PB"));
    pEditComplex_PB->setFont(font);
    pEditComplex_PB->setAutoDefault(false);
    pEditComplex_PB->setGeometry(VPT::OnPage(261, 224, 100, 20));
    connect(pEditComplex_PB, &QPushButton::clicked, this, [this] { OpenComplexVariableWindow(); });

    pEmailFieldName_PM = new EmailFieldNamePopupMenu(this);
    pEmailFieldName_PM->setObjectName(QStringLiteral("EmailFieldName_PM"));
    pEmailFieldName_PM->setFont(font);
    // Placed in panel coordinates above the pages, so it stays visible whichever page shows.
    pEmailFieldName_PM->setGeometry(182, 9, 188, 22);
    pEmailFieldName_PM->setToolTip(QStringLiteral("Select from this menu the name of the email field to be read"));
    connect(pEmailFieldName_PM, &QComboBox::currentIndexChanged, this, [this] { EmailFieldName_PM_Change(); });

    AddCaption(this, 0, QStringLiteral("read data from email field"), QRect(11, 9, 162, 16), false)->setWordWrap(true);
    AddCaption(this, 4, QStringLiteral("and store in the variable named ..."), QRect(14, 264, 199, 21), true)
        ->setWordWrap(true);
    pVariableName_EF = PrepareField(new FieldEditor, this, QStringLiteral("VariableName_EF"),
                                    QRect(213, 260, 161, 20), false);
    pVariableName_EF->setToolTip(QStringLiteral("Enter the unique name to be associated with this variable"));
    connect(pVariableName_EF, &FieldEditor::TextChanged, this, [this] { MarkChange(); });

    setTabOrder(pEmailFieldName_PM, pExtract_CB);
    setTabOrder(pExtract_CB, pStartString_EF);
    setTabOrder(pStartString_EF, pEndString_EF);
    setTabOrder(pEndString_EF, pExtractMethod_PM);
    setTabOrder(pExtractMethod_PM, pOccurence_SL);
    setTabOrder(pOccurence_SL, pAddress_CB);
    setTabOrder(pAddress_CB, pNoise_CB);
    setTabOrder(pNoise_CB, pConstant_EF);
    setTabOrder(pConstant_EF, pComplex_EF);
    setTabOrder(pComplex_EF, pEditComplex_PB);
    setTabOrder(pEditComplex_PB, pVariableName_EF);
}

QLabel *VariablePanel::Caption_ST(int index) const
{
    // Answers null for an index outside 0 to 8 instead of reading past the array.
    return index >= 0 && index < 9 ? pCaption_ST[index] : nullptr;
}

// ---- control handlers ----

void VariablePanel::MarkChange()
{
    // Keeps loading and program-made changes from marking the variable as edited.
    if (gAllowChange)
        TriggerChange();
}

void VariablePanel::EmailFieldName_PM_Open()
{
    pEmailFieldName_PM->Load(VPT::kFieldNames, QString());
    // Load does not run the handler itself, so it is called here to bring the page and enabled
    // states in line with the loaded menu.
    EmailFieldName_PM_Change();
}

void VariablePanel::EmailFieldName_PM_Change()
{
    // Any change of kind closes the complex-variable window, whether the new kind is Complex or
    // not.
    CloseComplexVariableWindow();
    const QString kind = pEmailFieldName_PM->GetText();
    const bool none = VariableRow::Is(kind, VariableRow::kNone);
    const bool attachments = VariableRow::Is(kind, VPT::kAttachments);
    if (VariableRow::Is(kind, VariableRow::kConstant)) {
        pVariable_PP->setCurrentIndex(1);
    } else if (VariableRow::Is(kind, VariableRow::kComplex)) {
        pVariable_PP->setCurrentIndex(2);
    } else {
        pVariable_PP->setCurrentIndex(0);
        // For None or Attachments, refining is not offered: the refine box, start pattern and its
        // options are disabled, and the address and noise boxes are cleared and disabled.
        if (none || attachments) {
            pExtract_CB->setEnabled(false);
            pStartString_EF->setEnabled(false);
            pFSOptionsA_PM->setEnabled(false);
            for (QCheckBox *box : {pAddress_CB, pNoise_CB}) {
                box->setChecked(false);
                box->setEnabled(false);
            }
        } else {
            pExtract_CB->setEnabled(true);
            // A field chosen after "None" gives the start pattern back the refinement's state.
            pStartString_EF->setEnabled(pExtract_CB->isChecked());
            pFSOptionsA_PM->setEnabled(pExtract_CB->isChecked());
            pAddress_CB->setEnabled(true);
            pNoise_CB->setEnabled(true);
        }
    }
    // Caption 4 and the name field are greyed and disabled only for None.
    UTSetCaptionColour(4, !none);
    pVariableName_EF->setEnabled(!none);
    if (VariableRow::Is(kind, VariableRow::kComplex)) {
        // A complex variable opens with the default script only if it has none yet, so an existing
        // script is kept.
        if (pComplex_EF->IsBlank())
            pComplex_EF->SetText(kDefaultComplexScript);
        pComplex_EF->setFocus();
    } else if (VariableRow::Is(kind, VariableRow::kConstant)) {
        pConstant_EF->setFocus();
    } else if (!none) {
        pVariableName_EF->setFocus();
    }
    MarkChange();
}

void VariablePanel::Extract_CB_Action()
{
    MarkChange();
    const bool on = pExtract_CB->isChecked();
    // Turning refinement off wipes both patterns and resets the script menu to row 0, so none of
    // the old refinement is saved.
    if (!on) {
        pStartString_EF->SetText(QString());
        pEndString_EF->SetText(QString());
        pExtractMethod_PM->setCurrentIndex(0);
    }
    UTSetCaptionColour(1, on);
    pStartString_EF->setEnabled(on);
    pFSOptionsA_PM->setEnabled(on);
    if (on)
        pStartString_EF->setFocus();
    pEndString_EF->setEnabled(on);
    pFSOptionsB_PM->setEnabled(on);
    UTSetCaptionColour(2, on);
    pExtractMethod_PM->setEnabled(on);
    UTSetCaptionColour(3, on);
    // The occurrence always goes back to 1 and its slider is disabled here; UTOccurenceRule
    // enables it again once both patterns have text.
    UTSetCaptionColour(6, false);
    UTSetOccurence(1);
    pOccurence_SL->setEnabled(false);
    UTSetCaptionColour(5, false);
}

void VariablePanel::Pattern_EF_TextChanged()
{
    MarkChange();
    // Only the user's edit of a pattern gives up the occurrence; loading keeps the stored one.
    UTOccurenceRule(gAllowChange);
}

void VariablePanel::Occurence_SL_ValueChanged()
{
    MarkChange();
    const int value = pOccurence_SL->value();
    QString caption;
    // For example, 2 gives "2nd occurence", 11 gives "11th occurence", 21 gives "21th occurence"
    // and 100 gives "all occurences".
    switch (value) {
    case 1:
        caption = QStringLiteral("1st occurence");
        break;
    case 2:
        caption = QStringLiteral("2nd occurence");
        break;
    case 3:
        caption = QStringLiteral("3rd occurence");
        break;
    case 100:
        caption = QStringLiteral("all occurences");
        break;
    default:
        caption = QString::number(value) + QStringLiteral("th occurence");
    }
    pCaption_ST[5]->setText(caption);
}

bool VariablePanel::eventFilter(QObject *watched, QEvent *event)
{
    // Records the row before the menu opens, which is the row to go back to if "Edit Scripts..."
    // is chosen.
    if (watched == pExtractMethod_PM && event->type() == QEvent::MouseButtonPress)
        pOrigMenuIndex = pExtractMethod_PM->currentIndex();
    return DefnPanel::eventFilter(watched, event);
}

void VariablePanel::ExtractMethod_PM_Open()
{
    if (gNotifyListener)
        gNotifyListener->AddAndLoadListener(nullptr, pExtractMethod_PM, QString());
}

void VariablePanel::ExtractMethod_PM_Change()
{
    // The restore below runs under an AllowChangeGuard. The call it triggers again comes back here
    // and returns whenever gAllowChange is false.
    if (!gAllowChange)
        return;
    // "Edit Scripts..." is not kept as a choice: it opens the script window when one exists, then
    // the menu goes back to the row it showed before.
    if (VariableRow::Is(pExtractMethod_PM->GetText(), VPT::kEditScripts)) {
        if (gBasicScriptFolder)
            gBasicScriptFolder->GetScriptWindow();
        AllowChangeGuard guard;
        pExtractMethod_PM->setCurrentIndex(pOrigMenuIndex);
        return;
    }
    // Also a choice made with the keys leads back here after "Edit Scripts...".
    pOrigMenuIndex = pExtractMethod_PM->currentIndex();
    TriggerChange();
}

void VariablePanel::ExtractMethod_PM_Close()
{
    if (gNotifyListener)
        gNotifyListener->RemoveListener(nullptr, pExtractMethod_PM);
}

// ---- the rules the handlers share ----

void VariablePanel::UTSetCaptionColour(int index, bool black)
{
    QLabel *label = pCaption_ST[index];
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, black ? kBlack : VPT::kCaptionGrey);
    label->setPalette(palette);
}

void VariablePanel::UTSetOccurence(int value)
{
    // setValue with an unchanged value emits no valueChanged, so the handler is called directly to
    // refresh the caption and report the change.
    if (pOccurence_SL->value() == value)
        Occurence_SL_ValueChanged();
    else
        pOccurence_SL->setValue(value);
}

void VariablePanel::UTOccurenceRule(bool reset)
{
    // The occurrence is only meaningful when both the start and the end pattern have text.
    const bool both = !pEndString_EF->IsBlank() && !pStartString_EF->IsBlank();
    UTSetCaptionColour(6, both);
    // The occurrence resets to 1 only when the caller asks, so a loaded value survives a pattern
    // that is still blank.
    if (!both && reset)
        UTSetOccurence(1);
    pOccurence_SL->setEnabled(both);
    UTSetCaptionColour(5, both);
}

void VariablePanel::UTSelectKind(const QString &kind)
{
    const int before = pEmailFieldName_PM->currentIndex();
    pEmailFieldName_PM->SelectItem(kind);
    // The menu reports no change when the row stays; the page of the kind must show all the same.
    if (pEmailFieldName_PM->currentIndex() == before)
        EmailFieldName_PM_Change();
}

void VariablePanel::UTSetExtract(bool on)
{
    // Set by the program, the box runs its switch as a click would (a change only while allowed).
    pExtract_CB->setChecked(on);
    Extract_CB_Action();
}

void VariablePanel::UTClearExtraction()
{
    // Runs the refine switch as a click would, which also clears the patterns and resets the
    // script menu. The lines that follow clear them again, and the address and noise boxes as
    // well.
    UTSetExtract(false);
    pStartString_EF->SetText(QString());
    pEndString_EF->SetText(QString());
    pExtractMethod_PM->setCurrentIndex(0);
    UTSetOccurence(1);
    pAddress_CB->setChecked(false);
    pNoise_CB->setChecked(false);
}

QString VariablePanel::UTKind() const
{
    return pEmailFieldName_PM->GetText();
}

// ---- loading, saving and checking ----

void VariablePanel::LinkControl(ExtdListbox *list)
{
    pListbox = list;
}

void VariablePanel::Initialise(qint32 row)
{
    pRowNo = row;
    // Without a linked list every cell reads as empty.
    const auto cell = [this, row](int column) { return pListbox ? pListbox->Cell(row, column) : QString(); };
    pVariable_PP->setCurrentIndex(0);
    const QString kind = cell(1);
    // The kind comes first so that its handler sets the page and enabled states before the values
    // go in. A complex field it fills with the default script is overwritten below.
    UTSelectKind(kind);
    pVariableName_EF->SetText(cell(0));
    if (VariableRow::Is(kind, VariableRow::kConstant)) {
        UTClearExtraction();
        pConstant_EF->SetText(cell(9));
    } else if (VariableRow::Is(kind, VariableRow::kComplex)) {
        UTClearExtraction();
        // Column 10 holds the script with pilcrows in place of line ends.
        pComplex_EF->SetText(QString(cell(10)).replace(VPT::kPilcrow, kEndOfLine));
    } else {
        // The refine box is set before the patterns because turning it off wipes both of them. It
        // also resets the occurrence, which is why the occurrence is set after it.
        UTSetExtract(VariableRow::Is(cell(2), VariableRow::kTrue));
        pStartString_EF->SetText(cell(3));
        pEndString_EF->SetText(cell(4));
        pExtractMethod_PM->SelectItem(cell(5));
        // Out-of-range values are clamped. For example, text that is not a number gives 0, which
        // becomes 1, and 250 becomes 100.
        UTSetOccurence(qBound(1, cell(6).toInt(), 100));
        pAddress_CB->setChecked(VariableRow::Is(cell(7), VariableRow::kTrue));
        pNoise_CB->setChecked(VariableRow::Is(cell(8), VariableRow::kTrue));
        pConstant_EF->SetText(QString());
        // Passing false keeps the occurrence just loaded even when a pattern is blank; only the
        // enabled states and caption colours are updated.
        UTOccurenceRule(false);
    }
}

std::shared_ptr<DefnParams> VariablePanel::Save()
{
    // Writes nothing for a missing list or a row outside the list.
    if (!pListbox || pRowNo < 0 || pRowNo >= pListbox->ListCount())
        return nullptr;
    // The column order matches the order Initialise reads: name 0, kind 1, refine 2, patterns 3
    // and 4, script 5, occurrence 6, address 7, noise 8, constant 9, complex 10.
    const QStringList cells = {
        pVariableName_EF->Text(),
        UTKind(),
        VariableRow::Flag(pExtract_CB->isChecked()),
        pStartString_EF->Text(),
        pEndString_EF->Text(),
        pExtractMethod_PM->GetText(),
        QString::number(pOccurence_SL->value()),
        VariableRow::Flag(pAddress_CB->isChecked()),
        VariableRow::Flag(pNoise_CB->isChecked()),
        pConstant_EF->Text(),
        pComplex_EF->Text().replace(kEndOfLine, VPT::kPilcrow),
    };
    for (int column = 0; column < cells.size(); ++column)
        pListbox->SetCell(pRowNo, column, cells[column]);
    // Always answers null; the result of a save is the cells written into the list.
    return nullptr;
}

void VariablePanel::Save(qint32 row)
{
    pRowNo = row;
    Save();
}

void VariablePanel::Reset()
{
    // Selecting None first disables the controls of the extraction page, before every value is
    // cleared.
    UTSelectKind(VariableRow::kNone);
    UTClearExtraction();
    pConstant_EF->SetText(QString());
    pComplex_EF->SetText(QString());
    pVariableName_EF->SetText(QString());
}

std::shared_ptr<DefnParams> VariablePanel::CurrentValues()
{
    // Unlike column 10, ComplexString keeps the script's real line ends.
    auto values = std::make_shared<VariableParams>(QStringLiteral("Variable"));
    const auto set = [&values](const char *key, const QString &value) {
        values->SetAttribute(QString::fromLatin1(key), value);
    };
    set("VariableName", pVariableName_EF->Text());
    set("EmailFieldName", UTKind());
    set("ExtractData", VariableRow::Flag(pExtract_CB->isChecked()));
    set("StartExtractString", pStartString_EF->Text());
    set("EndExtractString", pEndString_EF->Text());
    set("ExtractMethod", pExtractMethod_PM->GetText());
    set("ExtractOccurence", QString::number(pOccurence_SL->value()));
    set("NoiseFlag", VariableRow::Flag(pNoise_CB->isChecked()));
    set("AddressFlag", VariableRow::Flag(pAddress_CB->isChecked()));
    set("ConstantString", pConstant_EF->Text());
    set("ComplexString", pComplex_EF->Text());
    return values;
}

QString VariablePanel::GetVariableName()
{
    const QString name = VariableParams::CleanName(pVariableName_EF->Text());
    // A variable is a list when the kind is Attachments or the occurrence is 100, which means all
    // occurrences. The suffix is added when it is missing and removed by cutting the last two
    // characters of the name.
    const bool list = VariableRow::Is(UTKind(), VPT::kAttachments) || pOccurence_SL->value() > 99;
    QString result = name;
    if (list && !name.endsWith(VariableRow::kListSuffix))
        result = name + VariableRow::kListSuffix;
    else if (!list && name.endsWith(VariableRow::kListSuffix))
        result = name.left(name.size() - 2);
    // The name field is rewritten only when the cleaned name differs from what it shows.
    if (result != pVariableName_EF->Text())
        pVariableName_EF->SetText(result);
    return result;
}

void VariablePanel::Validate()
{
    if (!pListbox || pRowNo < 0 || pRowNo >= pListbox->ListCount())
        return;
    // Column 5 holds the name of the script chosen for the extraction.
    const QString script = pListbox->Cell(pRowNo, 5);
    if (script.isEmpty() || VariableRow::Is(script, VariableRow::kNone))
        return;
    // A script is known when gNotifyListener holds it under the script folder's notify name.
    if (gNotifyListener && gNotifyListener->DataContains(nullptr, UDRFolder::kNotifyName, script))
        return;
    if (gError)
        gError->Display(VPT::kUnknownScript, 2, Errors::Arguments({pListbox->Cell(pRowNo, 0), script}));
    // Drops the reference to the unknown script by setting it to None, and reports that as a
    // change.
    pListbox->SetCell(pRowNo, 5, VariableRow::kNone);
    TriggerChange();
}

bool VariablePanel::Complete()
{
    const QString name = pVariableName_EF->Text();
    // A variable is incomplete with kind None, or with a name that is blank or is the word None.
    if (VariableRow::Is(UTKind(), VariableRow::kNone) || name.trimmed().isEmpty() || VariableRow::Is(name, VariableRow::kNone))
        return false;
    if (!pExtract_CB->isChecked())
        return true;
    // With refinement on, at least one of the two patterns or a chosen script is also needed.
    return !pStartString_EF->Text().isEmpty() || !pEndString_EF->Text().isEmpty()
        || !VariableRow::Is(pExtractMethod_PM->GetText(), VariableRow::kNone);
}

bool VariablePanel::PatternsCompile() const
{
    const QString kind = UTKind();
    // The patterns matter only for an email-field kind with refinement on. In every other case
    // they pass.
    if (VariableRow::Is(kind, VariableRow::kConstant) || VariableRow::Is(kind, VariableRow::kComplex) || !pExtract_CB->isChecked())
        return true;
    return StringHandler::CheckPattern(pStartString_EF->Text()) && StringHandler::CheckPattern(pEndString_EF->Text());
}

// ---- the complex-variable window ----

void VariablePanel::OpenComplexVariableWindow()
{
    // A new window is made when there is none, when there is no window handler to confirm the old
    // one, or when the handler reports that it no longer exists.
    if (!pComplexVariableWindow || !gWindowHandler || !gWindowHandler->WindowExists(pComplexVariableWindow)) {
        if (!VPT::complexWindowMaker())
            return;
        pComplexVariableWindow = VPT::complexWindowMaker()(this);
    }
    if (pComplexVariableWindow) {
        pComplexVariableWindow->show();
        pComplexVariableWindow->raise();
        pComplexVariableWindow->activateWindow();
    }
}

void VariablePanel::CloseComplexVariableWindow()
{
    // The window is closed only when the handler confirms it still exists, or when there is no
    // handler to ask.
    if (pComplexVariableWindow && (!gWindowHandler || gWindowHandler->WindowExists(pComplexVariableWindow)))
        pComplexVariableWindow->close();
}
