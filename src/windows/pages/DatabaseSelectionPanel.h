#pragma once

#include "windows/shared/DefnPanel.h"

#include <QPointer>

class FieldNamePopupMenu;
class QCheckBox;
class QLabel;
class VariableNamePopupMenu;

// The record-selection page of the definition editor: the database field that identifies a
// record, the variable compared with it, and the switches for duplicates and exact matching,
// kept in the group "DatabaseSelectionDetails". Its pop-ups follow the "FieldNames" and
// "VariableNames" lists of the window it is embedded in.
class DatabaseSelectionPanel : public DefnPanel {
    Q_OBJECT
public:
    explicit DatabaseSelectionPanel(QWidget *parent = nullptr);
    ~DatabaseSelectionPanel() override;

    std::shared_ptr<DefnParams> CurrentValues() override;
    void Initialise(std::shared_ptr<DefnParams> params) override;
    void Validate() override;
    std::shared_ptr<DefnParams> Save() override;
    bool Complete() override;
    qint32 GetMode() override;
    void SetInitialFocus() override;
    // Enables the two switches for the database page's mode; their marks stay.
    void SetDatabaseUpdateMode(qint32 mode);

    FieldNamePopupMenu *KeyFieldName_PM() const { return pKeyFieldName_PM; }
    VariableNamePopupMenu *KeyVariableName_PM() const { return pKeyVariableName_PM; }
    QCheckBox *Duplicate_CB() const { return pDuplicate_CB; }
    QCheckBox *Exact_CB() const { return pExact_CB; }
    QLabel *Caption_ST(int index) const;

protected:
    // Placed into another window (the editor installs its pages after making them): the
    // pop-ups follow that window's lists.
    bool event(QEvent *event) override;

private:
    void CreateControls();
    void KeyFieldName_PM_Open();
    void KeyFieldName_PM_Close();
    void KeyFieldName_PM_Change();
    void KeyVariableName_PM_Change();
    void KeyVariableName_PM_Close();
    void KeyVariableName_PM_Open();
    void Duplicate_CB_Action();
    void Exact_CB_Action();
    void WriteGroup(DefnParams &group);

    // The window the pop-ups joined the hub under, so they leave it under the same one.
    QPointer<QWidget> pHubWindow;
    QLabel *pCaption_ST[2] = {nullptr, nullptr};
    FieldNamePopupMenu *pKeyFieldName_PM = nullptr;
    VariableNamePopupMenu *pKeyVariableName_PM = nullptr;
    QCheckBox *pDuplicate_CB = nullptr;
    QCheckBox *pExact_CB = nullptr;
};
