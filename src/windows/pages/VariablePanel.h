#pragma once

#include "windows/shared/DefnPanel.h"

#include <QPointer>
#include <functional>

class DefnScriptPopupMenu;
class EmailFieldNamePopupMenu;
class ExtdListbox;
class FieldEditor;
class RegExFieldEditor;
class QCheckBox;
class QComboBox;
class QScrollBar;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;

// The one-variable editor of the variables page: which message field a variable reads (or
// that it is a constant or a complex variable), how its value is cut out, and its name. Its
// controls are the working copy of one row of the page's list (eleven cells, see
// VariablesPanel); it loads a row, writes itself back into a row, and says whether what it
// shows can be stored.
class VariablePanel : public DefnPanel {
    Q_OBJECT
public:
    explicit VariablePanel(QWidget *parent = nullptr);
    ~VariablePanel() override;

    // The complex-variable window is made by whoever builds it; until one is registered
    // "Edit Definition" opens nothing. The maker gets this editor, whose window is the wizard.
    using ComplexWindowMaker = std::function<QWidget *(VariablePanel *editor)>;
    static void SetComplexWindowMaker(ComplexWindowMaker maker);

    // The one-variable group "Variable" of the controls, eleven keys, the name as typed.
    std::shared_ptr<DefnParams> CurrentValues() override;
    // Drops the loaded row's reference to a BASIC script the library does not list.
    void Validate() override;
    using DefnPanel::Initialise;
    // Loads that row of the linked list into the controls and remembers the row.
    void Initialise(qint32 row);
    // True when the controls describe a variable that can be stored.
    bool Complete() override;
    // Writes the controls into the remembered row; the editor keeps no group, so no result.
    std::shared_ptr<DefnParams> Save() override;
    // Remembers the row, then writes into it.
    void Save(qint32 row);
    // Clears the controls; the remembered row stays.
    void Reset();
    void LinkControl(ExtdListbox *list);
    // The name in its stored form: "[]" on a list variable's name and off any other.
    QString GetVariableName();
    // The row the editor was loaded from or saved into last, -1 for none.
    qint32 RowNo() const { return pRowNo; }
    // The list moved the remembered row (a drag reorder): follow it, write nothing.
    void FollowRow(qint32 row) { pRowNo = row; }
    // False, with the engine's complaint naming the pattern appended to gError, when the start
    // or end pattern of a refined extraction does not compile.
    bool PatternsCompile() const;

    void CloseComplexVariableWindow();
    void OpenComplexVariableWindow();
    QWidget *ComplexVariableWindow() const { return pComplexVariableWindow.data(); }

    QStackedWidget *Variable_PP() const { return pVariable_PP; }
    QCheckBox *Extract_CB() const { return pExtract_CB; }
    QComboBox *FSOptionsA_PM() const { return pFSOptionsA_PM; }
    QComboBox *FSOptionsB_PM() const { return pFSOptionsB_PM; }
    DefnScriptPopupMenu *ExtractMethod_PM() const { return pExtractMethod_PM; }
    QSlider *Occurence_SL() const { return pOccurence_SL; }
    QCheckBox *Address_CB() const { return pAddress_CB; }
    QCheckBox *Noise_CB() const { return pNoise_CB; }
    QLabel *Caption_ST(int index) const;
    RegExFieldEditor *StartString_EF() const { return pStartString_EF; }
    RegExFieldEditor *EndString_EF() const { return pEndString_EF; }
    FieldEditor *Constant_EF() const { return pConstant_EF; }
    FieldEditor *Complex_EF() const { return pComplex_EF; }
    QPushButton *EditComplex_PB() const { return pEditComplex_PB; }
    EmailFieldNamePopupMenu *EmailFieldName_PM() const { return pEmailFieldName_PM; }
    FieldEditor *VariableName_EF() const { return pVariableName_EF; }

    // The twelve-line script a new complex variable starts with.
    static const QString kDefaultComplexScript;

protected:
    // The script menu's MouseDown: the row to go back to after "Edit Scripts...".
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    QLabel *AddCaption(QWidget *parent, int index, const QString &text, const QRect &place, bool grey);
    FieldEditor *PrepareField(FieldEditor *field, QWidget *parent, const QString &name, const QRect &place,
                              bool multipleLine, QScrollBar *vertical = nullptr);
    QComboBox *AddOptionsMenu(QWidget *parent, const QString &name, const QRect &place, int textSize,
                              RegExFieldEditor *target);

    void Extract_CB_Action();
    void ExtractMethod_PM_Open();
    void ExtractMethod_PM_Change();
    void ExtractMethod_PM_Close();
    void Occurence_SL_ValueChanged();
    void Pattern_EF_TextChanged();
    void EmailFieldName_PM_Open();
    void EmailFieldName_PM_Change();
    void MarkChange();

    // Enables the slider only with both patterns given; `reset` puts it back to 1 otherwise.
    void UTOccurenceRule(bool reset);
    void UTSetOccurence(int value);
    void UTSelectKind(const QString &kind);
    void UTSetExtract(bool on);
    void UTClearExtraction();
    void UTSetCaptionColour(int index, bool black);
    QString UTKind() const;

    ExtdListbox *pListbox = nullptr;
    qint32 pRowNo = -1;
    qint32 pOrigMenuIndex = 0;
    QPointer<QWidget> pComplexVariableWindow;

    QStackedWidget *pVariable_PP = nullptr;
    QCheckBox *pExtract_CB = nullptr;
    QComboBox *pFSOptionsA_PM = nullptr;
    QComboBox *pFSOptionsB_PM = nullptr;
    DefnScriptPopupMenu *pExtractMethod_PM = nullptr;
    QSlider *pOccurence_SL = nullptr;
    QCheckBox *pAddress_CB = nullptr;
    QCheckBox *pNoise_CB = nullptr;
    QLabel *pCaption_ST[9] = {};
    RegExFieldEditor *pStartString_EF = nullptr;
    RegExFieldEditor *pEndString_EF = nullptr;
    FieldEditor *pConstant_EF = nullptr;
    FieldEditor *pComplex_EF = nullptr;
    QPushButton *pEditComplex_PB = nullptr;
    EmailFieldNamePopupMenu *pEmailFieldName_PM = nullptr;
    FieldEditor *pVariableName_EF = nullptr;
};
