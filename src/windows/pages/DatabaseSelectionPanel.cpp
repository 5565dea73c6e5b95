/*
 * The record-selection page keeps four values: the key field, the key variable and two switches.
 * Its pop-ups register with gNotifyListener under the window the page sits in, move to a new
 * window when the page is reparented, and unregister when the page is destroyed. Initialise loads
 * the controls from a group. WriteGroup writes them back as text, into the held group for Save and
 * into a fresh group for CurrentValues. The two check boxes stay disabled until
 * SetDatabaseUpdateMode enables them for the database page's mode.
 */
#include "windows/pages/DatabaseSelectionPanel.h"

#include "common/Globals.h"
#include "definitions/DatabaseSelectionParams.h"
#include "platform/LayoutFont.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/FieldNamePopupMenu.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/VariableNamePopupMenu.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>

namespace DatabaseSelectionPanelText {
const QString kGroupName = QStringLiteral("DatabaseSelectionDetails");
const QString kKeyFieldName = QStringLiteral("KeyFieldName");
const QString kKeyVariableName = QStringLiteral("KeyVariableName");
const QString kAllowDuplicates = QStringLiteral("KeyAllowDuplicates");
const QString kExactMatching = QStringLiteral("KeyExactMatching");
// The pop-ups' row for no choice. It is compared without regard to case both here and in Complete.
const QString kNone = QStringLiteral("None");

// Only "true" in some mix of cases reads as set; "1", "yes" or any other text reads as cleared.
bool isTrue(const QString &text)
{
    return text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

// Always writes lower case, which isTrue reads back, so a saved switch comes back with the same
// state.
QString trueOrFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
}

DatabaseSelectionPanel::DatabaseSelectionPanel(QWidget *parent)
    : DefnPanel(parent)
{
    setFocusPolicy(Qt::NoFocus);
    resize(417, 135);
    CreateControls();
    // This must be set before the two Open calls, because they register under it. At this point it
    // is the parent's top-level window, or the page itself when it has no parent.
    pHubWindow = window();
    KeyFieldName_PM_Open();
    KeyVariableName_PM_Open();
}

DatabaseSelectionPanel::~DatabaseSelectionPanel()
{
    // Unregisters under pHubWindow, the window the pop-ups registered under, so the removal
    // matches the registration.
    KeyFieldName_PM_Close();
    KeyVariableName_PM_Close();
}

void DatabaseSelectionPanel::CreateControls()
{
    setFont(LayoutFont(11));

    const char *captions[2] = {"compare database field :", "against variable :"};
    // Both caption boxes end at x 158 (8 + 150 and 48 + 110), which leaves a gap before the
    // pop-ups at x 171.
    const QRect captionPlaces[2] = {QRect(8, 8, 150, 16), QRect(48, 36, 110, 16)};
    for (int i = 0; i < 2; ++i) {
        pCaption_ST[i] = new QLabel(QString::fromLatin1(captions[i]), this);
        pCaption_ST[i]->setObjectName(QStringLiteral("Caption_ST"));
        BaseWindow::SetControlIndex(pCaption_ST[i], i);
        pCaption_ST[i]->setWordWrap(true);
        pCaption_ST[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        pCaption_ST[i]->setGeometry(captionPlaces[i]);
    }

    pKeyFieldName_PM = new FieldNamePopupMenu(this);
    pKeyFieldName_PM->setObjectName(QStringLiteral("KeyFieldName_PM"));
    // The name of the window's list the pop-up follows; it matches the list the database page
    // publishes.
    pKeyFieldName_PM->ParentNotifyName = QStringLiteral("FieldNames");
    pKeyFieldName_PM->setToolTip(QStringLiteral("Select from this menu the name of the database field to be matched "
                                                "against the contents of the specified variable below"));
    pKeyFieldName_PM->setGeometry(171, 8, 233, 20);
    // currentIndexChanged also fires for changes made in code, such as SelectItem and refills. The
    // handler therefore raises a change only while gAllowChange is set.
    connect(pKeyFieldName_PM, &QComboBox::currentIndexChanged, this, [this] { KeyFieldName_PM_Change(); });

    pKeyVariableName_PM = new VariableNamePopupMenu(this);
    pKeyVariableName_PM->setObjectName(QStringLiteral("KeyVariableName_PM"));
    pKeyVariableName_PM->ParentNotifyName = QStringLiteral("VariableNames");
    pKeyVariableName_PM->setToolTip(QStringLiteral("Select from the menu the name of the variable to be matched "
                                                   "against the specified database field above"));
    pKeyVariableName_PM->setGeometry(171, 36, 233, 20);
    connect(pKeyVariableName_PM, &QComboBox::currentIndexChanged, this, [this] { KeyVariableName_PM_Change(); });

    pDuplicate_CB = new QCheckBox(QStringLiteral("Allow duplicate records when adding records to the database"), this);
    pDuplicate_CB->setObjectName(QStringLiteral("Duplicate_CB"));
    pDuplicate_CB->setToolTip(QStringLiteral("Check this box if, when adding records to a database duplicate records "
                                             "are to be allowed"));
    pDuplicate_CB->setGeometry(8, 69, 400, 20);
    // The switch starts disabled; only SetDatabaseUpdateMode enables it.
    pDuplicate_CB->setEnabled(false);
    connect(pDuplicate_CB, &QCheckBox::clicked, this, [this] { Duplicate_CB_Action(); });

    pExact_CB = new QCheckBox(QStringLiteral("Use exact matching when locating existing database records"), this);
    pExact_CB->setObjectName(QStringLiteral("Exact_CB"));
    pExact_CB->setToolTip(QStringLiteral("Check this box if when locating existing records in a database exacting "
                                         "match is required"));
    pExact_CB->setGeometry(8, 95, 400, 20);
    pExact_CB->setEnabled(false);
    connect(pExact_CB, &QCheckBox::clicked, this, [this] { Exact_CB_Action(); });

    setTabOrder(pKeyFieldName_PM, pKeyVariableName_PM);
    setTabOrder(pKeyVariableName_PM, pDuplicate_CB);
    setTabOrder(pDuplicate_CB, pExact_CB);
}

bool DatabaseSelectionPanel::event(QEvent *event)
{
    // Only a parent change that also changes the top-level window matters. The pop-ups leave the
    // old window before pHubWindow is updated, so they unregister under the window they joined,
    // and then they join the new one.
    if (event->type() == QEvent::ParentChange && window() != pHubWindow) {
        KeyFieldName_PM_Close();
        KeyVariableName_PM_Close();
        pHubWindow = window();
        KeyFieldName_PM_Open();
        KeyVariableName_PM_Open();
    }
    return DefnPanel::event(event);
}

QLabel *DatabaseSelectionPanel::Caption_ST(int index) const
{
    // Any index other than 0 or 1 answers null.
    return index == 0 || index == 1 ? pCaption_ST[index] : nullptr;
}

void DatabaseSelectionPanel::KeyFieldName_PM_Open()
{
    // Without a global listener, nothing is registered and the pop-ups do not follow any list.
    if (gNotifyListener)
        gNotifyListener->AddListener(pHubWindow, pKeyFieldName_PM);
}

void DatabaseSelectionPanel::KeyFieldName_PM_Close()
{
    if (gNotifyListener)
        gNotifyListener->RemoveListener(pHubWindow, pKeyFieldName_PM);
}

void DatabaseSelectionPanel::KeyVariableName_PM_Open()
{
    if (gNotifyListener)
        gNotifyListener->AddListener(pHubWindow, pKeyVariableName_PM);
}

void DatabaseSelectionPanel::KeyVariableName_PM_Close()
{
    if (gNotifyListener)
        gNotifyListener->RemoveListener(pHubWindow, pKeyVariableName_PM);
}

void DatabaseSelectionPanel::KeyFieldName_PM_Change()
{
    if (gAllowChange)
        TriggerChange();
    // The shown text: while the hub refills the pop-up, a new row's held text is set only
    // after the row has been selected.
    if (pKeyFieldName_PM->currentText().compare(DatabaseSelectionPanelText::kNone, Qt::CaseInsensitive) == 0) {
        // With "None" chosen, the variable pop-up goes back to its first row, or to no row (-1)
        // when it is empty, and is locked. Setting the index fires its own change handler as well.
        pKeyVariableName_PM->setCurrentIndex(pKeyVariableName_PM->count() > 0 ? 0 : -1);
        pKeyVariableName_PM->setEnabled(false);
    } else {
        pKeyVariableName_PM->setEnabled(true);
    }
}

void DatabaseSelectionPanel::KeyVariableName_PM_Change()
{
    if (gAllowChange)
        TriggerChange();
}

void DatabaseSelectionPanel::Duplicate_CB_Action()
{
    if (gAllowChange)
        TriggerChange();
}

void DatabaseSelectionPanel::Exact_CB_Action()
{
    if (gAllowChange)
        TriggerChange();
}

void DatabaseSelectionPanel::Initialise(std::shared_ptr<DefnParams> params)
{
    // A null group is replaced by a fresh group named "DatabaseSelectionDetails". The group is
    // kept, so a later Save writes into it.
    pDefnParams = params ? std::move(params) : std::make_shared<DatabaseSelectionParams>(DatabaseSelectionPanelText::kGroupName);
    const auto text = [this](const QString &key) { return pDefnParams->GetAttribute(key).ToString(); };
    pKeyFieldName_PM->SelectItem(text(DatabaseSelectionPanelText::kKeyFieldName));
    pKeyVariableName_PM->SelectItem(text(DatabaseSelectionPanelText::kKeyVariableName));
    // The switches are set with setChecked, which emits no clicked signal, so loading does not run
    // the Action handlers.
    pDuplicate_CB->setChecked(DatabaseSelectionPanelText::isTrue(text(DatabaseSelectionPanelText::kAllowDuplicates)));
    pExact_CB->setChecked(DatabaseSelectionPanelText::isTrue(text(DatabaseSelectionPanelText::kExactMatching)));
}

void DatabaseSelectionPanel::Validate()
{
    // The definition's own validation checks the key against the fields and variables.
}

void DatabaseSelectionPanel::WriteGroup(DefnParams &group)
{
    group.SetAttribute(DatabaseSelectionPanelText::kKeyFieldName, DefnValue(pKeyFieldName_PM->Text()));
    group.SetAttribute(DatabaseSelectionPanelText::kKeyVariableName, DefnValue(pKeyVariableName_PM->GetText()));
    // The switches are stored as "true" or "false" text, not as booleans.
    group.SetAttribute(DatabaseSelectionPanelText::kAllowDuplicates, DefnValue(DatabaseSelectionPanelText::trueOrFalse(pDuplicate_CB->isChecked())));
    group.SetAttribute(DatabaseSelectionPanelText::kExactMatching, DefnValue(DatabaseSelectionPanelText::trueOrFalse(pExact_CB->isChecked())));
}

std::shared_ptr<DefnParams> DatabaseSelectionPanel::Save()
{
    // Save changes the held group itself and returns the same pointer. CurrentValues leaves the
    // held group untouched.
    WriteGroup(*pDefnParams);
    return pDefnParams;
}

std::shared_ptr<DefnParams> DatabaseSelectionPanel::CurrentValues()
{
    auto values = std::make_shared<DatabaseSelectionParams>(DatabaseSelectionPanelText::kGroupName);
    WriteGroup(*values);
    return values;
}

bool DatabaseSelectionPanel::Complete()
{
    // Both pop-ups must show something other than "None" (in any case). For example, a key field
    // with the variable still on "None" is incomplete.
    return pKeyFieldName_PM->Text().compare(DatabaseSelectionPanelText::kNone, Qt::CaseInsensitive) != 0
           && pKeyVariableName_PM->GetText().compare(DatabaseSelectionPanelText::kNone, Qt::CaseInsensitive) != 0;
}

qint32 DatabaseSelectionPanel::GetMode()
{
    // Answers 1 whatever the page's state.
    return 1;
}

void DatabaseSelectionPanel::SetInitialFocus()
{
    pKeyFieldName_PM->setFocus();
}

void DatabaseSelectionPanel::SetDatabaseUpdateMode(qint32 mode)
{
    // Read (5) locates its record like update: exact matching applies, duplicates do not.
    pDuplicate_CB->setEnabled(mode == 1);
    // For example, mode 1 enables only duplicates, mode 3 enables only exact matching, and mode 0
    // or 6 enables neither. The check marks are left as they are.
    pExact_CB->setEnabled(mode >= 2 && mode <= 5);
}
