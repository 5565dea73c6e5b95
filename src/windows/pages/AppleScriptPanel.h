#pragma once

#include "windows/shared/DefnPanel.h"

class AppleScriptPopupMenu;
class QLabel;
class QPushButton;

// The completion page: the AppleScript or application run when the definition completes,
// kept in the group "AppleScriptDetails" under "AppleScriptName" ("None": nothing is run).
class AppleScriptPanel : public DefnPanel {
    Q_OBJECT
public:
    explicit AppleScriptPanel(QWidget *parent = nullptr);
    ~AppleScriptPanel() override;

    std::shared_ptr<DefnParams> CurrentValues() override;
    void Initialise(std::shared_ptr<DefnParams> params) override;
    void Validate() override;

    QLabel *Caption_ST(int index) const;
    AppleScriptPopupMenu *AppleScriptName_PM() const { return pAppleScriptName_PM; }
    QPushButton *Test_PB() const { return pTest_PB; }

    std::shared_ptr<DefnParams> Save() override;
    bool Complete() override;
    void Idle() override;
    void TestAppleScript();
    void SetInitialFocus() override;

private:
    void CreateControls();
    void AppleScriptName_PM_Open();
    void AppleScriptName_PM_Change();
    void AppleScriptName_PM_Close();
    void Test_PB_Action();

    QLabel *pCaption_ST = nullptr;
    AppleScriptPopupMenu *pAppleScriptName_PM = nullptr;
    QPushButton *pTest_PB = nullptr;
};
