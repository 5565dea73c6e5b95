#pragma once

#include "windows/shared/DefnPanel.h"

class EmailFieldNamePopupMenu;
class ExtdPopupMenu;
class QLabel;
class RegExFieldEditor;
class RegExOptionsMenu;

// The selection page: which of the messages the source hands out are processed, every one or
// only those whose chosen field matches a pattern. It is the only writer of the group
// "EmailSelectionDetails".
class EmailSelectionPanel : public DefnPanel {
    Q_OBJECT
public:
    explicit EmailSelectionPanel(QWidget *parent = nullptr);
    ~EmailSelectionPanel() override;

    std::shared_ptr<DefnParams> CurrentValues() override;
    void Initialise(std::shared_ptr<DefnParams> params) override;
    void Validate() override;

    QLabel *Caption_ST(int index) const;
    ExtdPopupMenu *EmailSelectionType_PM() const { return pEmailSelectionType_PM; }
    RegExFieldEditor *SelectEmailFieldValue_EF() const { return pSelectEmailFieldValue_EF; }
    RegExOptionsMenu *FSOptions_PM() const { return pFSOptions_PM; }
    EmailFieldNamePopupMenu *SelectEmailFieldName_PM() const { return pSelectEmailFieldName_PM; }

    std::shared_ptr<DefnParams> Save() override;
    bool Complete() override;
    void SetInitialFocus() override;
    // The selection type in force: 1 every message, 2 matching messages only; a number a
    // stored group held that is neither stays as read.
    qint32 GetMode() override;

private:
    void CreateControls();
    void ChangeTypeSettings(qint32 type);
    // Writes the controls into a group as Save does; any other type leaves it as it is.
    void UTWriteSelection(DefnParams &group) const;
    void EmailSelectionType_PM_Change();
    void SelectEmailFieldName_PM_Change();
    void SelectEmailFieldValue_EF_TextChanged();
    void SelectEmailFieldValue_EF_Open();
    void FSOptions_PM_Change(const QString &token);

    qint32 pSelectionMode = 0;
    QLabel *pCaption_ST[4] = {};
    ExtdPopupMenu *pEmailSelectionType_PM = nullptr;
    RegExFieldEditor *pSelectEmailFieldValue_EF = nullptr;
    RegExOptionsMenu *pFSOptions_PM = nullptr;
    EmailFieldNamePopupMenu *pSelectEmailFieldName_PM = nullptr;
};
