#pragma once

#include "ui/base/BaseWindow.h"

#include <QPointer>

class ActionStatusControl;
class ExtdListbox;
class QLabel;
class VariableTestThread;

// The outcome of a variable test: the variable's name, one row per selected message with its
// number and the value found, the test's progress, and Cancel while it runs. The test thread
// makes, prepares and fills it; the window itself only presents and refuses to close meanwhile.
class VariableTestWindow : public BaseWindow {
    Q_OBJECT
public:
    // test: the thread that makes the window; parentWindow: the editor it is centred over.
    VariableTestWindow(VariableTestThread *test, const QString &definitionName, QWidget *parentWindow = nullptr);
    ~VariableTestWindow() override;

    ExtdListbox *TestResults_LB() const;
    QPushButton *Exit_PB() const;
    QPushButton *Cancel_PB() const;
    ActionStatusControl *Progress_ASC() const;
    QLabel *Caption_ST() const;
    QLabel *VariableName_ST() const;
    QLabel *Info_ST() const;
    // The test thread that made the window.
    VariableTestThread *ParentObject() const;

    void TestComplete();
    void SetProgress(const QString &text);
    void AddResult(const QString &label, const QString &value);
    void Reset(const QString &variableName);

    // A value as one line of the list: one with line ends is cut to its first 250 characters
    // and each line end shown as "¶"; any other is kept whole.
    static QString OneLineCell(const QString &value);

protected:
    void Event_Open() override;
    void Event_Close() override;
    bool Event_CancelClose(bool appQuitting) override;

private:
    void Layout();
    void CreateControls();
    void Exit_PB_Action();
    void Cancel_PB_Action();

    QPointer<VariableTestThread> pParentObject;
    bool pShowNote = false;
};
