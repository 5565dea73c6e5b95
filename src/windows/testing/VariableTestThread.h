#pragma once

#include "platform/Thread.h"
#include "windows/pages/VariablesPanel.h"
#include "windows/testing/VariableTestWindow.h"

#include <QPointer>
#include <memory>

class DefinitionPagesWindow;
class DefnParams;
class IEmailController;

// Tries the variable being edited on the real messages of the definition's source, as the
// editor's pages show them now (saved or not): reads every message, applies the selection and
// lists the value found in each selected one. It writes nothing and runs no success or failure
// action. One thread serves one stay on the variables page; each test runs on its fiber.
class VariableTestThread : public Thread, public VariableTest {
    Q_OBJECT
public:
    explicit VariableTestThread(DefinitionPagesWindow *parentWindow);
    ~VariableTestThread() override;

    // Starts one test; the page never starts one while another runs.
    void Run() override;
    bool IsRunning() const override;
    // Closes the result window. A test still running (its editor is closing) is ended first,
    // so the thread can go at once.
    void Close() override;

    // One complete test.
    void Process();

    VariableTestWindow *DisplayWindow() const { return pDisplayWindow.data(); }

protected:
    void Event_Run() override;

private:
    bool UTDisplayWindowOpen() const;
    // Reads the source's messages into the result window.
    void UTScan(const QString &variableName);
    void UTCloseSource();

    QPointer<VariableTestWindow> pDisplayWindow;
    std::shared_ptr<IEmailController> pEmailController;
    // The mail-source settings the source was made from; it reads them as it goes.
    std::shared_ptr<DefnParams> pEmailDetails;
    std::shared_ptr<DefnParams> pVariable;
    std::shared_ptr<DefnParams> pEmailSelectionDetails;
    bool pBodyType = false;
    QPointer<DefinitionPagesWindow> pParentWindow;
    std::shared_ptr<DefnParams> pVariables;
};
