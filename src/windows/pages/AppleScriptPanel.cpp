/*
 * Lets a definition name an AppleScript or Application to run, through a popup menu whose items
 * the global notify listener fills while the panel exists. The popup registers on construction and
 * unregisters on destruction. Initialise takes the stored parameters, or a fresh group when given
 * none, selects the saved name and sets the Test button. Save writes the popup's text back into
 * those same shared parameters. CurrentValues builds a separate copy each time, and Validate
 * replaces a name the listener does not know with "None".
 */
#include "windows/pages/AppleScriptPanel.h"

#include "common/Globals.h"
#include "definitions/AppleScriptParams.h"
#include "errors/Errors.h"
#include "platform/LayoutFont.h"
#include "scripts/APSFolder.h"
#include "ui/base/AppleScriptPopupMenu.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/UpdateNotifier.h"

#include <QLabel>
#include <QPushButton>

namespace AppleScriptPanelText {
const QString kGroupName = QStringLiteral("AppleScriptDetails");
const QString kNameKey = QStringLiteral("AppleScriptName");
const QString kNone = QStringLiteral("None");
const QString kUnknownScript = QStringLiteral(
    "Specified AppleScript/Application unknown;The specified AppleScript/Application (*) does not "
    "appear in the list of available AppleScripts/Applications.");
}

namespace ASPanelText = AppleScriptPanelText;

AppleScriptPanel::AppleScriptPanel(QWidget *parent)
    : DefnPanel(parent)
{
    setFocusPolicy(Qt::NoFocus);
    resize(423, 88);
    CreateControls();
    // The popup must exist before it registers, so registration follows CreateControls.
    AppleScriptName_PM_Open();
}

AppleScriptPanel::~AppleScriptPanel()
{
    AppleScriptName_PM_Close();
}

void AppleScriptPanel::CreateControls()
{
    const QFont font = LayoutFont(11);

    pCaption_ST = new QLabel(QStringLiteral("execute AppleScript / Application :"), this);
    pCaption_ST->setObjectName(QStringLiteral("Caption_ST"));
    BaseWindow::SetControlIndex(pCaption_ST, 0);
    pCaption_ST->setWordWrap(true);
    pCaption_ST->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pCaption_ST->setFont(font);
    pCaption_ST->setGeometry(4, 10, 262, 24);

    pAppleScriptName_PM = new AppleScriptPopupMenu(this);
    pAppleScriptName_PM->setObjectName(QStringLiteral("AppleScriptName_PM"));
    // The same name Validate looks up in the listener's data.
    pAppleScriptName_PM->ParentNotifyName = APSFolder::kNotifyName;
    pAppleScriptName_PM->setFont(font);
    pAppleScriptName_PM->setToolTip(
        QStringLiteral("Select from this menu the name of the AppleScript / Application that is to be run "
                       "after the definition has successfully completed.\r"
                       "NB. To add items to this menu drag-and-drop the required AppleScript / "
                       "Application anywhere on this window"));
    pAppleScriptName_PM->setGeometry(268, 10, 147, 24);
    connect(pAppleScriptName_PM, &QComboBox::currentIndexChanged, this,
            [this] { AppleScriptName_PM_Change(); });

    pTest_PB = new QPushButton(QStringLiteral("Test"), this);
    pTest_PB->setObjectName(QStringLiteral("Test_PB"));
    pTest_PB->setAutoDefault(false);
    pTest_PB->setFont(font);
    pTest_PB->setToolTip(QStringLiteral("Test (execute) the selected AppleScript / Application"));
    pTest_PB->setGeometry(335, 50, 80, 26);
    connect(pTest_PB, &QPushButton::clicked, this, [this] { Test_PB_Action(); });

    setTabOrder(pAppleScriptName_PM, pTest_PB);
}

QLabel *AppleScriptPanel::Caption_ST(int index) const
{
    // The panel has only caption 0; any other index gives null.
    return index == 0 ? pCaption_ST : nullptr;
}

void AppleScriptPanel::AppleScriptName_PM_Open()
{
    if (gNotifyListener)
        gNotifyListener->AddAndLoadListener(nullptr, pAppleScriptName_PM, QString());
}

void AppleScriptPanel::AppleScriptName_PM_Change()
{
    if (gAllowChange)
        TriggerChange();
}

void AppleScriptPanel::AppleScriptName_PM_Close()
{
    if (gNotifyListener)
        gNotifyListener->RemoveListener(nullptr, pAppleScriptName_PM);
}

void AppleScriptPanel::Test_PB_Action()
{
    TestAppleScript();
}

void AppleScriptPanel::Initialise(std::shared_ptr<DefnParams> params)
{
    // A null argument gets a fresh parameter set under the "AppleScriptDetails" group.
    pDefnParams = params ? std::move(params) : std::make_shared<DefnParams>(ASPanelText::kGroupName);
    pAppleScriptName_PM->SelectItem(pDefnParams->GetAttribute(ASPanelText::kNameKey).ToString());
    // Sets the Test button to match the name just selected.
    Idle();
}

void AppleScriptPanel::Validate()
{
    const DefnValue value = pDefnParams->GetAttribute(ASPanelText::kNameKey);
    if (value.IsNone())
        return;
    const QString name = value.ToString();
    // Without a listener, every name counts as unknown.
    if (gNotifyListener && gNotifyListener->DataContains(nullptr, APSFolder::kNotifyName, name))
        return;
    if (gError)
        gError->Append(ASPanelText::kUnknownScript, 2, Errors::Arguments({name}));
    // The unknown name is replaced by "None", an error is appended, and a change is raised.
    pDefnParams->SetAttribute(ASPanelText::kNameKey, DefnValue(ASPanelText::kNone));
    TriggerChange();
}

std::shared_ptr<DefnParams> AppleScriptPanel::Save()
{
    // The same shared object is updated and returned, so callers holding it see the new name.
    pDefnParams->SetAttribute(ASPanelText::kNameKey, DefnValue(pAppleScriptName_PM->GetText()));
    return pDefnParams;
}

bool AppleScriptPanel::Complete()
{
    return true;
}

std::shared_ptr<DefnParams> AppleScriptPanel::CurrentValues()
{
    // Built anew on each call; the stored parameters are not touched.
    auto values = std::make_shared<AppleScriptParams>(ASPanelText::kGroupName);
    values->SetAttribute(ASPanelText::kNameKey, DefnValue(pAppleScriptName_PM->GetText()));
    return values;
}

void AppleScriptPanel::Idle()
{
    // Test is enabled unless the popup shows "None" (letter case ignored), and the button is only
    // changed when its state differs.
    const bool wanted = pAppleScriptName_PM->GetText().compare(ASPanelText::kNone, Qt::CaseInsensitive) != 0;
    if (pTest_PB->isEnabled() != wanted)
        pTest_PB->setEnabled(wanted);
}

void AppleScriptPanel::TestAppleScript()
{
    // Nothing runs when no script folder is set up.
    if (gAPSFolder)
        gAPSFolder->TestAppleScript(pAppleScriptName_PM->GetText());
}

void AppleScriptPanel::SetInitialFocus()
{
    pAppleScriptName_PM->setFocus();
}
