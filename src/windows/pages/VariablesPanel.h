#pragma once

#include "windows/shared/DefnPanel.h"

#include <functional>
#include <memory>

class ExtdListbox;
class VariablePanel;
class QPushButton;

// What the variables page needs of the extraction test of one variable: the test and its
// result window, made by the definition testing windows.
class VariableTest {
public:
    virtual ~VariableTest() = default;
    // Starts (or starts again) the test of the editor's variable against the definition.
    virtual void Run() = 0;
    virtual bool IsRunning() const = 0;
    // Closes the result window when it is still open.
    virtual void Close() = 0;
    // Told on the main stack whenever a run has ended, whichever way: the page's Test button
    // follows at once rather than at the editor's next idle turn.
    void SetEnded(std::function<void()> ended) { pEnded = std::move(ended); }

protected:
    void Ended() const
    {
        if (pEnded)
            pEnded();
    }

private:
    std::function<void()> pEnded;
};

// The variables page of the definition editor: the definition's variables as rows of a list
// (eleven cells each: name, field, refine flag, start and end patterns, script, occurrence,
// address and noise flags, constant text, complex script with "¶" for its line ends), the
// one-variable editor above it, and the commands New, Append, Update, Remove and Test. The
// names are published, in list order, as "VariableNames" for the page's window.
class VariablesPanel : public DefnPanel {
    Q_OBJECT
public:
    explicit VariablesPanel(QWidget *parent = nullptr);
    ~VariablesPanel() override;

    // The maker of the test, given the editor window; until one is registered "Test
    // Extraction" starts nothing.
    using VariableTestMaker = std::function<std::shared_ptr<VariableTest>(QWidget *definitionWindow)>;
    static void SetVariableTestMaker(VariableTestMaker maker);
    // The text of the notification letter (not its recipients or subject), read when a
    // variable is removed; the editor window wires its notification page here.
    void SetEmailTextSource(std::function<QString()> source) { pEmailTextSource = std::move(source); }

    std::shared_ptr<DefnParams> CurrentValues() override;
    void Initialise(std::shared_ptr<DefnParams> params) override;
    void Validate() override;

    VariablePanel *SelectedVariable_PN() const { return pSelectedVariable_PN; }
    QWidget *List_RR() const { return pList_RR; }
    QPushButton *AddVariable_BP() const { return pAddVariable_BP; }
    QPushButton *UpdateVariable_BP() const { return pUpdateVariable_BP; }
    QPushButton *DeleteVariable_BP() const { return pDeleteVariable_BP; }
    QPushButton *VarTest_PB() const { return pVarTest_PB; }
    QPushButton *NewVariable_BP() const { return pNewVariable_BP; }
    ExtdListbox *Variable_LB() const { return pVariable_LB; }

    void TestVariable();
    // While the test runs this raises CancelException, which keeps the editor on the page.
    // When the editor window closes it passes true: a running test is told to stop and its
    // window closed instead, so the window's other closing steps still run.
    void TerminateVariableTestWindow(bool windowClosing = false);
    bool Complete() override;
    void Idle() override;
    std::shared_ptr<DefnParams> Save() override;
    // Asks what to do with unsaved edits of the editor's variable, for the selected row; false
    // when the answer's Update or Append was refused: the caller keeps the user where they are.
    bool CheckVariable();
    void NewVariable();
    void SetInitialFocus() override;
    void TerminateComplexVariableWindow();

    // The editor's variable was edited since it was last loaded or stored.
    bool VariableChanged() const { return pVariableChanged; }

    // A warning (level 1, appended to gError for the caller to show) naming the variables that
    // the texts refer to and the list lacks: the letter's texts (To, Cc, Subject, letter), the
    // script of the complex variable named, or the scripts of all complex variables of the list.
    // True when one was appended.
    bool AppendUnknownLetterReferences(const QStringList &texts) const;
    bool AppendUnknownScriptReferences(const QString &variable, const QString &script) const;
    bool AppendUnknownScriptReferences() const;

signals:
    // Update gave a variable another name; told before the new list of names is published.
    void VariableRenamed(const QString &from, const QString &to);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void CreateControls();
    QPushButton *AddButton(const QString &name, const QString &caption, int top, const QString &help);

    void SelectedVariable_PN_Changed();
    void Variable_LB_MouseDown();
    void Variable_LB_DragReorderRows(int from, int to);
    void Variable_LB_Change();

    // Each answers whether the editor's variable was stored.
    bool AppendVariable();
    bool CheckVariable(qint32 row);
    void DeleteVariable(qint32 row);
    void SelectVariable(qint32 row);
    bool UpdateVariable(qint32 row);
    void RebuildVariableList();
    bool IsReferencedByComplexVariable(const QString &name);
    bool IsReferencedByNotificationEmail(const QString &name);
    // Those of the texts' references the run leaves empty, the list's variables and these names aside.
    QStringList UTUnknownVariables(const QStringList &texts, QStringList names = {}) const;
    // The name and patterns can be stored; otherwise says why and returns false.
    bool UTCanStore(const QString &name);
    // Stores the editor into the row (its own row when -1), selects it and tells the editor window.
    void UTStoreRow(qint32 row);

    bool pVariableChanged = false;
    qint32 pOrigVariableRow = 0;
    std::shared_ptr<VariableTest> pVariableTestThread;
    std::function<QString()> pEmailTextSource;

    VariablePanel *pSelectedVariable_PN = nullptr;
    QWidget *pList_RR = nullptr;
    QPushButton *pAddVariable_BP = nullptr;
    QPushButton *pUpdateVariable_BP = nullptr;
    QPushButton *pDeleteVariable_BP = nullptr;
    QPushButton *pVarTest_PB = nullptr;
    QPushButton *pNewVariable_BP = nullptr;
    ExtdListbox *pVariable_LB = nullptr;
};
