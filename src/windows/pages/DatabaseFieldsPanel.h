#pragma once

#include "windows/shared/DefnPanel.h"

#include <QPointer>

class FieldMappingListBox;
class QPushButton;

// The field mapping page: one row per field of the table the database page chose
// ("FieldNames" of the editor window) with the variable that fills it. The page hands the
// definition's own "DatabaseFieldsDetails" group to its list, which edits it in place; a row is
// changed only in the mapping edit window.
class DatabaseFieldsPanel : public DefnPanel {
    Q_OBJECT
public:
    // The list joins the hub under the parent's window: create the page inside its window.
    explicit DatabaseFieldsPanel(QWidget *parent = nullptr);
    ~DatabaseFieldsPanel() override;

    // A copy for listener windows, which may keep it; Save gives the group itself.
    std::shared_ptr<DefnParams> CurrentValues() override;
    void Initialise(std::shared_ptr<DefnParams> params) override;
    void Validate() override;

    FieldMappingListBox *Mapping_LB() const { return pMapping_LB; }
    QPushButton *MapEdit_PB() const { return pMapEdit_PB; }

    bool Complete() override;
    std::shared_ptr<DefnParams> Save() override;
    void Idle() override;
    // Opens the mapping edit window for the selected row; nothing without one.
    void MapEdit();
    // The fields mapped to a renamed variable follow it.
    void RenameVariable(const QString &from, const QString &to);
    void SetInitialFocus() override;

private:
    void CreateControls();
    void Mapping_LB_Close();
    void Mapping_LB_Open();
    void Mapping_LB_DoubleClick();
    void Mapping_LB_Changed();
    void MapEdit_PB_Action();
    // The window the list is registered under; follows the page if it was moved to another.
    QWidget *UTHubWindow();

    FieldMappingListBox *pMapping_LB = nullptr;
    QPushButton *pMapEdit_PB = nullptr;
    QPointer<QWidget> pHubWindow;
};
