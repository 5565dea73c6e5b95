/*
 * Shows and edits the definition's database-field-to-variable mappings through a
 * FieldMappingListBox that works directly on the panel's DefnParams group. The list is registered
 * with gNotifyListener under the panel's top-level window. That window is tracked in pHubWindow
 * and re-registered by UTHubWindow whenever it changes. Initialise hands the group to the list and
 * asks the hub to send it the published field names. Edits come back through the list's Changed
 * signal as TriggerChange, and a row is edited in a modal MapEditWindow.
 */
#include "windows/pages/DatabaseFieldsPanel.h"

#include "common/Globals.h"
#include "definitions/DatabaseFieldsParams.h"
#include "definitions/FieldMappingListBox.h"
#include "platform/LayoutFont.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/WindowControls.h"
#include "ui/base/WindowLayout.h"
#include "windows/pages/MapEditWindow.h"

#include <QHeaderView>
#include <QPushButton>

namespace DatabaseFieldsPanelText {
const QString kGroupName = QStringLiteral("DatabaseFieldsDetails");
const QString kFieldNames = QStringLiteral("FieldNames");
}

DatabaseFieldsPanel::DatabaseFieldsPanel(QWidget *parent)
    : DefnPanel(parent)
{
    setFocusPolicy(Qt::NoFocus);
    resize(399, 465);
    CreateControls();
    // Sets the two column headings and registers the list with the hub under the window the panel
    // is in now.
    Mapping_LB_Open();
}

DatabaseFieldsPanel::~DatabaseFieldsPanel()
{
    Mapping_LB_Close();
}

void DatabaseFieldsPanel::CreateControls()
{
    auto *layout = new WindowLayout(this, 399, 465);

    pMapping_LB = new FieldMappingListBox(this);
    pMapping_LB->ParentNotifyName = QStringLiteral("FieldNames,VariableNames");
    pMapping_LB->setFont(LayoutFont(11));
    pMapping_LB->SetHasHeading(true);
    pMapping_LB->SetSelectionType(0);
    pMapping_LB->SetEnableDrag(false);
    pMapping_LB->header()->setSectionResizeMode(QHeaderView::Interactive);
    pMapping_LB->header()->setStretchLastSection(true);
    pMapping_LB->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pMapping_LB->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pMapping_LB->setToolTip(QStringLiteral("This table contains the mappings between each of the database field names "
                                           "and the extracted email data variable names.\n"
                                           "Double-Click an entry in order to edit that line."));
    layout->Place(pMapping_LB, QStringLiteral("Mapping_LB"), 7, 7, 386, 405, LockLeft | LockTop | LockRight | LockBottom);

    pMapEdit_PB = WindowControls::MakeButton(this, QStringLiteral("Edit Mapping"),
                                             QStringLiteral("Edit the selected database field to variable mapping above"));
    // Not auto-default, so the button does not become the default when it takes focus.
    pMapEdit_PB->setAutoDefault(false);
    layout->Place(pMapEdit_PB, QStringLiteral("MapEdit_PB"), 7, 430, 386, 20, LockLeft | LockRight | LockBottom);

    setTabOrder(pMapping_LB, pMapEdit_PB);
    connect(pMapping_LB, &ExtdListbox::DoubleClick, this, &DatabaseFieldsPanel::Mapping_LB_DoubleClick);
    connect(pMapping_LB, &FieldMappingListBox::Changed, this, &DatabaseFieldsPanel::Mapping_LB_Changed);
    connect(pMapEdit_PB, &QPushButton::clicked, this, &DatabaseFieldsPanel::MapEdit_PB_Action);
}

QWidget *DatabaseFieldsPanel::UTHubWindow()
{
    QWidget *current = window();
    // Re-registers only when the panel's window differs from the recorded one: the list leaves the
    // old window's hub and joins the new one. Without gNotifyListener nothing is recorded, but the
    // current window is still returned.
    if (pHubWindow != current && gNotifyListener) {
        if (pHubWindow)
            gNotifyListener->RemoveListener(pHubWindow.data(), pMapping_LB);
        gNotifyListener->AddListener(current, pMapping_LB);
        pHubWindow = current;
    }
    return current;
}

void DatabaseFieldsPanel::Mapping_LB_Open()
{
    pMapping_LB->SetHeading(0, QStringLiteral("Database Field Name"));
    pMapping_LB->SetHeading(1, QStringLiteral("Variable Name"));
    UTHubWindow();
}

void DatabaseFieldsPanel::Mapping_LB_Close()
{
    if (gNotifyListener && pHubWindow)
        gNotifyListener->RemoveListener(pHubWindow.data(), pMapping_LB);
    pHubWindow = nullptr;
}

void DatabaseFieldsPanel::Mapping_LB_DoubleClick()
{
    MapEdit();
}

void DatabaseFieldsPanel::MapEdit_PB_Action()
{
    MapEdit();
}

void DatabaseFieldsPanel::Mapping_LB_Changed()
{
    // Changes are passed on only while gAllowChange is set.
    if (gAllowChange)
        TriggerChange();
}

void DatabaseFieldsPanel::Initialise(std::shared_ptr<DefnParams> params)
{
    // A null group is replaced by an empty DatabaseFieldsDetails group, so the list and Save
    // always have one.
    pDefnParams = params ? std::move(params) : std::make_shared<DefnParams>(DatabaseFieldsPanelText::kGroupName);
    pMapping_LB->SetFieldMappings(pDefnParams);
    // The list keeps the group's mappings while the database page has published no fields.
    if (gNotifyListener)
        gNotifyListener->Notify(UTHubWindow(), pMapping_LB, DatabaseFieldsPanelText::kFieldNames);
    SetInitialFocus();
    Idle();
}

void DatabaseFieldsPanel::Validate()
{
}

bool DatabaseFieldsPanel::Complete()
{
    // An empty or missing group counts as incomplete; a single attribute is enough.
    return pDefnParams && pDefnParams->Count() > 0;
}

void DatabaseFieldsPanel::Idle()
{
    // Edit Mapping is enabled only while a row is selected.
    WindowControls::SetEnabledIfChanged(pMapEdit_PB, pMapping_LB->ListIndex() >= 0);
}

std::shared_ptr<DefnParams> DatabaseFieldsPanel::Save()
{
    return pDefnParams;
}

std::shared_ptr<DefnParams> DatabaseFieldsPanel::CurrentValues()
{
    // Copies each key and value into a new DatabaseFieldsParams, so listeners never hold the group
    // the list edits.
    auto values = std::make_shared<DatabaseFieldsParams>(DatabaseFieldsPanelText::kGroupName);
    if (pDefnParams)
        for (int i = 0; i < pDefnParams->Count(); ++i)
            values->SetAttribute(pDefnParams->Key(i), pDefnParams->GetAttribute(pDefnParams->Key(i)));
    return values;
}

void DatabaseFieldsPanel::RenameVariable(const QString &from, const QString &to)
{
    // TriggerChange follows only when the list reports that it changed a mapping.
    if (pMapping_LB->RenameVariable(from, to))
        TriggerChange();
}

void DatabaseFieldsPanel::SetInitialFocus()
{
    pMapping_LB->setFocus();
}

void DatabaseFieldsPanel::MapEdit()
{
    if (pMapping_LB->ListIndex() < 0)
        return;
    // The QPointer lets the panel delete the editor after the modal run, and the delete does
    // nothing if the editor is already gone.
    QPointer<MapEditWindow> editor = new MapEditWindow;
    editor->Initialise(UTHubWindow(), pMapping_LB);
    editor->ShowModal();
    delete editor.data();
}
