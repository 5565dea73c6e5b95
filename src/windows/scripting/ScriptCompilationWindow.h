#pragma once

#include "ui/base/BaseWindow.h"

class ExtdListbox;
class IBasicScript;

// "Compilation Errors": the errors of the last compile or run of the script in its opener's
// editor. A double-click selects the errored line there; closing takes the error icons away.
class ScriptCompilationWindow : public BaseWindow {
    Q_OBJECT
public:
    explicit ScriptCompilationWindow(IBasicScript *parent);

    ExtdListbox *ScriptErrors_LB() const;
    void ScriptErrors_LB_DoubleClick();

    // Completes the rows that CompileErrors::DisplayErrors put in and shows the window.
    void Initialise();
    void Reset();
    void HiliteError(const QString &error);

    static constexpr const char *kNoErrors = "No Errors Detected";

protected:
    void Event_Close() override;
    void Event_Open() override;

private:
    void Layout();
    void CreateControls();

    IBasicScript *pParentWindow = nullptr;
};
