#pragma once

#include "ui/base/BaseWindow.h"

#include <QPointer>

class FieldMappingListBox;
class QLabel;
class VariableNamePopupMenu;

// "Database Menu Window": maps the selected row's database field to one of the definition's
// variables, or removes its mapping ("None"). OK writes the choice into the mapping list, which
// keeps the definition's group and tells the field mapping page; Cancel and the close box
// write nothing. It keeps no place and has no Window-menu entry.
class MapEditWindow : public BaseWindow {
    Q_OBJECT
public:
    MapEditWindow();
    ~MapEditWindow() override;

    // The editor window is the one whose "VariableNames" the pop-up follows; the list must have
    // a selected row.
    void Initialise(QWidget *editor, FieldMappingListBox *list);
    // Modal to the whole program; returns once the window has closed.
    void ShowModal();

    QPushButton *OK_PB() const { return pOK_PB; }
    VariableNamePopupMenu *VariableName_PM() const { return pVariableName_PM; }
    QLabel *CaptionP0_ST(int index) const;
    QPushButton *Cancel_PB() const { return pCancel_PB; }

    void OK_PB_Action();
    void VariableName_PM_Close();
    void Cancel_PB_Action();

private:
    void CreateControls();
    void UpdateMappingList();

    QPointer<QWidget> pEdit_WD;
    QPointer<FieldMappingListBox> pListBox;
    QPushButton *pOK_PB = nullptr;
    VariableNamePopupMenu *pVariableName_PM = nullptr;
    QPushButton *pCancel_PB = nullptr;
};
