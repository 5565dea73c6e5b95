/*
 * Builds and runs a settings page that picks which email messages are processed: every message, or
 * only those whose chosen field matches a typed pattern. CreateControls lays out the captions, the
 * type menu, the pattern editor, its pattern-options button and the field-name menu. Initialise
 * reads a parameter group into these controls, and ChangeTypeSettings greys or enables the pattern
 * row to match the mode. Save and CurrentValues write the controls back through UTWriteSelection.
 * The pSelectionMode field is shared state: 1 means all messages, 2 means by field, and the
 * writer, the completeness check and GetMode all branch on it.
 */
#include "windows/pages/EmailSelectionPanel.h"

#include "common/Globals.h"
#include "definitions/EmailSelectionParams.h"
#include "platform/LayoutFont.h"
#include "ui/base/AllowChangeGuard.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/ColouredText.h"
#include "ui/base/EmailFieldNamePopupMenu.h"
#include "ui/base/RegExOptionsMenu.h"
#include "ui/base/WindowControls.h"
#include "ui/fieldeditor/RegExFieldEditor.h"

#include <QLabel>
#include <limits>

namespace EmailSelectionPanelText {
const QString kAll = QStringLiteral("all");
const QString kOnlyThose = QStringLiteral("only those");
const QString kNone = QStringLiteral("None");
const QString kFieldNames = QStringLiteral(
    "None,-,All Headers,-,Date,From,To,Cc,Bcc,Subject,Local Date,Local Time,GMT Date,GMT Time,-,Body of Email");
// The captions of the pattern and field while they do not apply; laid out a shade lighter.
const QColor kUnusedCaption(134, 134, 134);
const QColor kLaidOutGrey(0x88, 0x88, 0x88);
}

// The panel takes no focus itself, so the keyboard lands on its controls. Its 421 by 152 size
// holds the right-most controls, which end at x = 401.
EmailSelectionPanel::EmailSelectionPanel(QWidget *parent)
    : DefnPanel(parent)
{
    setFocusPolicy(Qt::NoFocus);
    resize(421, 152);
    CreateControls();
}

EmailSelectionPanel::~EmailSelectionPanel() = default;

// Each caption is stored by its own index, not by its place in the table. So pCaption_ST[0] and
// [1] are always the pattern and field captions that ChangeTypeSettings recolours, and Caption_ST
// returns them by the same index.
void EmailSelectionPanel::CreateControls()
{
    const QFont font = LayoutFont(11);
    const struct {
        int index;
        const char *text;
        QColor colour;
        int left, top, width, height;
    } captions[] = {
        {2, "Process", kBlack, 8, 7, 44, 16},
        {3, "available email messages ...", kBlack, 178, 7, 172, 16},
        {0, "that contain the following string :", EmailSelectionPanelText::kLaidOutGrey, 41, 33, 249, 22},
        {1, "anywhere in email field:", EmailSelectionPanelText::kLaidOutGrey, 42, 100, 162, 17},
    };
    for (const auto &caption : captions) {
        QLabel *label = WindowControls::MakeLabel(this, QString::fromLatin1(caption.text), 11, false, false, caption.colour);
        label->setObjectName(QStringLiteral("Caption_ST"));
        BaseWindow::SetControlIndex(label, caption.index);
        label->setGeometry(caption.left, caption.top, caption.width, caption.height);
        pCaption_ST[caption.index] = label;
    }

    pEmailSelectionType_PM = new ExtdPopupMenu(this);
    pEmailSelectionType_PM->setObjectName(QStringLiteral("EmailSelectionType_PM"));
    pEmailSelectionType_PM->setFont(font);
    // Row order is what EmailSelectionType_PM_Change relies on: row 0 maps to mode 1 and row 1 to
    // mode 2.
    pEmailSelectionType_PM->AddRow(EmailSelectionPanelText::kAll);
    pEmailSelectionType_PM->AddRow(EmailSelectionPanelText::kOnlyThose);
    pEmailSelectionType_PM->setCurrentIndex(0);
    pEmailSelectionType_PM->setToolTip(
        QStringLiteral("Select from this menu the manner in which email are selected for processing"));
    pEmailSelectionType_PM->setGeometry(62, 5, 104, 22);
    connect(pEmailSelectionType_PM, &QComboBox::currentIndexChanged, this, [this] { EmailSelectionType_PM_Change(); });

    pSelectEmailFieldValue_EF = new RegExFieldEditor(this);
    pSelectEmailFieldValue_EF->setObjectName(QStringLiteral("SelectEmailFieldValue_EF"));
    pSelectEmailFieldValue_EF->SetMultipleLine(false);
    pSelectEmailFieldValue_EF->SetAcceptTabInput(false);
    pSelectEmailFieldValue_EF->SetReadOnly(false);
    pSelectEmailFieldValue_EF->SetBorder(true);
    pSelectEmailFieldValue_EF->SetLeftMarginWidth(3);
    pSelectEmailFieldValue_EF->SetTopMarginWidth(3);
    pSelectEmailFieldValue_EF->SetTextFont(QStringLiteral("System"));
    pSelectEmailFieldValue_EF->SetTextSize(11);
    pSelectEmailFieldValue_EF->SetTextColour(kBlack);
    pSelectEmailFieldValue_EF->SetFindEnabled(false);
    pSelectEmailFieldValue_EF->setToolTip(
        QStringLiteral("Enter the text (may include regular expressions) to be located in the specified email field below"));
    pSelectEmailFieldValue_EF->setGeometry(73, 64, 302, 20);
    connect(pSelectEmailFieldValue_EF, &FieldEditor::Open, this, [this] { SelectEmailFieldValue_EF_Open(); });
    connect(pSelectEmailFieldValue_EF, &FieldEditor::TextChanged, this, [this] { SelectEmailFieldValue_EF_TextChanged(); });

    pFSOptions_PM = new RegExOptionsMenu(this);
    pFSOptions_PM->setObjectName(QStringLiteral("FSOptions_PM"));
    pFSOptions_PM->setFont(font);
    pFSOptions_PM->setGeometry(381, 64, 20, 22);
    connect(pFSOptions_PM, &RegExOptionsMenu::TokenChosen, this, [this](const QString &token) { FSOptions_PM_Change(token); });

    pSelectEmailFieldName_PM = new EmailFieldNamePopupMenu(this);
    pSelectEmailFieldName_PM->setObjectName(QStringLiteral("SelectEmailFieldName_PM"));
    pSelectEmailFieldName_PM->setFont(font);
    pSelectEmailFieldName_PM->Load(EmailSelectionPanelText::kFieldNames, EmailSelectionPanelText::kNone);
    pSelectEmailFieldName_PM->setToolTip(QStringLiteral("Select from this menu the name of the email field to be tested"));
    pSelectEmailFieldName_PM->setGeometry(198, 100, 203, 20);
    connect(pSelectEmailFieldName_PM, &QComboBox::currentIndexChanged, this, [this] { SelectEmailFieldName_PM_Change(); });

    // The tab chain runs from the type menu to the pattern and then to the field name; the options
    // button is not placed in it.
    setTabOrder(pEmailSelectionType_PM, pSelectEmailFieldValue_EF);
    setTabOrder(pSelectEmailFieldValue_EF, pSelectEmailFieldName_PM);
}

QLabel *EmailSelectionPanel::Caption_ST(int index) const
{
    // Only indexes 0 to 3 were filled by CreateControls; anything else gives null.
    return index >= 0 && index < 4 ? pCaption_ST[index] : nullptr;
}

// With no group given, a fresh email-selection group is used, so Save always has somewhere to
// write.
void EmailSelectionPanel::Initialise(std::shared_ptr<DefnParams> params)
{
    AllowChangeGuard loading;
    pDefnParams = params ? std::move(params) : std::make_shared<EmailSelectionParams>(EmailSelectionParams::kGroupName);
    // A number beyond 32 bits is kept out of range rather than wrapped onto 1 or 2.
    const qint64 type = pDefnParams->GetAttribute(EmailSelectionParams::kSelectionType).ToNumber();
    // Example: a stored 4294967297 clamps to 2147483647, not 1, so it falls into neither branch
    // below.
    pSelectionMode = qint32(qBound<qint64>(std::numeric_limits<qint32>::min(), type, qint64(std::numeric_limits<qint32>::max())));
    // Mode 0 is read as "all" and normalised to 1, so a later save writes 1. A mode other than 0,
    // 1 or 2 leaves the controls as they were, and the same value stays in pSelectionMode.
    if (pSelectionMode == 0 || pSelectionMode == 1) {
        pEmailSelectionType_PM->SelectItem(EmailSelectionPanelText::kAll);
        pSelectEmailFieldValue_EF->SetText(QString());
        pSelectEmailFieldName_PM->SelectItem(EmailSelectionPanelText::kNone);
        pSelectionMode = 1;
    } else if (pSelectionMode == 2) {
        pEmailSelectionType_PM->SelectItem(EmailSelectionPanelText::kOnlyThose);
        pSelectEmailFieldValue_EF->SetText(pDefnParams->GetAttribute(EmailSelectionParams::kFieldValue).ToString());
        pSelectEmailFieldName_PM->SelectItem(pDefnParams->GetAttribute(EmailSelectionParams::kFieldName).ToString());
    }
    // Called directly as well, because selecting an item that is already current may raise no
    // index change, and then the enabled state would not be applied.
    ChangeTypeSettings(pSelectionMode);
}

void EmailSelectionPanel::Validate()
{
}

// Only types 1 and 2 touch the controls, but any type is stored as the mode, so Complete and
// UTWriteSelection see it.
void EmailSelectionPanel::ChangeTypeSettings(qint32 type)
{
    if (type == 1 || type == 2) {
        const bool byField = type == 2;
        const QColor colour = byField ? kBlack : EmailSelectionPanelText::kUnusedCaption;
        // The caption keeps its text and only its colour changes: black while filtering by field,
        // grey otherwise.
        ShowColouredText(pCaption_ST[0], pCaption_ST[0]->text(), colour);
        pSelectEmailFieldValue_EF->setEnabled(byField);
        ShowColouredText(pCaption_ST[1], pCaption_ST[1]->text(), colour);
        pSelectEmailFieldName_PM->setEnabled(byField);
        pFSOptions_PM->setEnabled(byField);
        // A page loaded while another page is shown leaves the keyboard where the user has it.
        if (isVisible()) {
            if (byField)
                pSelectEmailFieldValue_EF->setFocus();
            else
                pEmailSelectionType_PM->setFocus();
        }
    }
    pSelectionMode = type;
}

// Mode 1 blanks the pattern and field name, so a pattern typed and then abandoned by switching
// back to "all" is not saved. For any other mode, nothing is written. The type is stored as text
// and read back with ToNumber.
void EmailSelectionPanel::UTWriteSelection(DefnParams &group) const
{
    if (pSelectionMode == 1) {
        group.SetAttribute(EmailSelectionParams::kSelectionType, QStringLiteral("1"));
        group.SetAttribute(EmailSelectionParams::kFieldValue, DefnValue());
        group.SetAttribute(EmailSelectionParams::kFieldName, DefnValue());
    } else if (pSelectionMode == 2) {
        group.SetAttribute(EmailSelectionParams::kSelectionType, QStringLiteral("2"));
        group.SetAttribute(EmailSelectionParams::kFieldValue, pSelectEmailFieldValue_EF->Text());
        group.SetAttribute(EmailSelectionParams::kFieldName, pSelectEmailFieldName_PM->GetText());
    }
}

std::shared_ptr<DefnParams> EmailSelectionPanel::Save()
{
    // Writes into the same shared group that Initialise received, so whoever holds that group sees
    // the update.
    UTWriteSelection(*pDefnParams);
    return pDefnParams;
}

std::shared_ptr<DefnParams> EmailSelectionPanel::CurrentValues()
{
    // A fresh group takes the on-screen values, so the loaded group stays as it was.
    auto values = std::make_shared<EmailSelectionParams>(EmailSelectionParams::kGroupName);
    UTWriteSelection(*values);
    return values;
}

bool EmailSelectionPanel::Complete()
{
    // "All" needs nothing more. "Only those" needs a non-empty pattern and a field other than
    // None, compared without regard to case; so "none" also fails.
    if (pSelectionMode == 1)
        return true;
    if (pSelectionMode != 2)
        return false;
    // Spaces are a pattern like any other.
    return !pSelectEmailFieldValue_EF->Text().isEmpty()
           && pSelectEmailFieldName_PM->GetText().compare(EmailSelectionPanelText::kNone, Qt::CaseInsensitive) != 0;
}

void EmailSelectionPanel::SetInitialFocus()
{
    pEmailSelectionType_PM->setFocus();
}

// This can hold values other than 1 or 2 when Initialise loaded an out-of-range type.
qint32 EmailSelectionPanel::GetMode()
{
    return pSelectionMode;
}

void EmailSelectionPanel::EmailSelectionType_PM_Change()
{
    // The controls follow the type also while a definition loads; only the user's choice is a change.
    ChangeTypeSettings(pEmailSelectionType_PM->currentIndex() + 1);
    if (gAllowChange)
        TriggerChange();
}

void EmailSelectionPanel::SelectEmailFieldName_PM_Change()
{
    // Like the other handlers, this raises a change only while gAllowChange is set, so index
    // shifts made during Initialise are not reported.
    if (gAllowChange)
        TriggerChange();
}

void EmailSelectionPanel::SelectEmailFieldValue_EF_TextChanged()
{
    if (gAllowChange)
        TriggerChange();
}

void EmailSelectionPanel::SelectEmailFieldValue_EF_Open()
{
    // The field shows the loaded pattern only now, when the page is first shown: that is no edit.
    AllowChangeGuard opening;
    // The editor is initialised with no objects passed; the guard keeps the resulting text update
    // from counting as an edit.
    pSelectEmailFieldValue_EF->Initialise(nullptr, nullptr);
}

void EmailSelectionPanel::FSOptions_PM_Change(const QString &token)
{
    // The field raises the change through its own TextChanged.
    pSelectEmailFieldValue_EF->SetSelText(token);
}
