#pragma once

#include "ui/base/BaseWindow.h"

class FieldEditor;
class IBasicScript;
class QLabel;
class QScrollBar;

// "Test Results": test data typed by the user goes to the opener, which runs its script on it
// and writes what the script printed into the results pane.
class ScriptTestWindow : public BaseWindow {
    Q_OBJECT
public:
    explicit ScriptTestWindow(IBasicScript *parent);

    QLabel *Caption_ST(int index) const;
    QPushButton *Execute_PB() const;
    FieldEditor *Data_EF() const;
    FieldEditor *Results_EF() const;
    QScrollBar *Results_SB() const;

    void Execute_PB_Action();
    void TestScript();
    void Initialise();

protected:
    void Event_Close() override;
    void Event_Open() override;
    void Event_Resized() override;

private:
    void Layout();
    void CreateControls();

    IBasicScript *pParentWindow = nullptr;
};
