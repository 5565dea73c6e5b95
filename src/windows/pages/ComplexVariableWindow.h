#pragma once

#include "scripts/IBasicScript.h"
#include "ui/base/BaseWindow.h"
#include "windows/scripting/ScriptCompilationWindow.h"
#include "windows/scripting/ScriptPaletteWindow.h"

#include <QPointer>
#include <memory>

class CompileErrors;
class DefnParams;
class FieldEditor;
class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QScrollBar;
class QTimer;
class ReferenceFieldEditor;
class UDRFolder;
class VariableNameListBox;

// "Complex Variable": the BASIC script of one complex variable of the definition open in a
// definition editor, with the editor's other variables ("VariableNames" of that window) to put
// into it as references. It compiles the script as a processing run would, with each reference
// a text constant, and saves it into the variable's group; it never writes the definition.
class ComplexVariableWindow : public BaseWindow, public IBasicScript {
    Q_OBJECT
public:
    // The window of the definition editor parentWindow, on the variable's group (its
    // "VariableName" and "ComplexString"): the one open for that editor is brought to the
    // front, otherwise a new one opens. The variables page calls it from "Edit Definition".
    static ComplexVariableWindow *Open(BaseWindow *parentWindow, std::shared_ptr<DefnParams> variable,
                                       UDRFolder *library);
    // Closes the window open for that editor, asking first about an unsaved script; the
    // variables page's TerminateComplexVariableWindow calls it.
    static void Terminate(BaseWindow *parentWindow);
    // The window open for that editor, or nullptr.
    static ComplexVariableWindow *OpenFor(BaseWindow *parentWindow);

    ComplexVariableWindow(BaseWindow *parentWindow, std::shared_ptr<DefnParams> variable, UDRFolder *library);
    ~ComplexVariableWindow() override;

    QTimer *Timer_TM() const { return pTimer; }
    VariableNameListBox *VariableNames_LB() const;
    QLabel *Caption_ST(int index) const;
    QPushButton *Cancel_PB() const;
    QPushButton *OK_PB() const;
    ReferenceFieldEditor *ScriptCode_EF() const;
    QScrollBar *ScriptVert_SB() const;
    QScrollBar *ScriptHorz_SB() const;
    QPushButton *Compile_PB() const;

    ScriptCompilationWindow *CompilationWindow() const { return pScriptCompilationWindow; }
    ScriptPaletteWindow *PaletteWindow() const { return pScriptPaletteWindow; }
    bool IsDirty() const { return pDirty; }
    QString ScriptName() const { return pScriptName; }

    void Timer_TM_Action();
    bool VariableNames_LB_DragRow(QMimeData *drag, int row);
    void VariableNames_LB_DoubleClick();
    void VariableNames_LB_ListChanged(const QString &names, const QString &text);
    void Cancel_PB_Action();
    void OK_PB_Action();
    void ScriptCode_EF_ConstructContextualMenu(QMenu *base, int x, int y);
    void ScriptCode_EF_ContextualMenuAction(QAction *hitItem);
    void ScriptCode_EF_DropObject(const QMimeData *item, int action);
    void ScriptCode_EF_TextChanged();
    void Compile_PB_Action();

    // IBasicScript
    void InsertScriptElement(const QString &element) override;
    void ExecuteScript(const QString &input, FieldEditor *result) override;
    void ResetErrors() override;
    void HighlightLines(qint32 first, qint32 last) override;

    // The name the window compiles and runs the script under, shared with processing runs.
    static const QString kScriptName;

signals:
    // The script was saved into the variable's group; the text is the editor's, lines joined
    // by kEndOfLine. The variables page shows it in its complex-script field.
    void ScriptSaved(const QString &script);

protected:
    void Event_Open() override;
    bool Event_CancelClose(bool appQuitting) override;
    void Event_Close() override;
    void Event_Resized() override;
    void Event_Resizing() override;

private:
    void Layout();
    void CreateControls();
    void AddMenuHandlers();
    void Event_EnableMenuItems();
    void UTSaveScript();
    void UTIdle();
    void OpenCompilationWindow(const CompileErrors &errors);
    void UTCompileCode();
    QString UTProcessVariableReferences(const QString &text) const;
    QString UTReference() const;

    // Only a QObject to us: the window may go while its parent is being destroyed, when the
    // parent is no longer a BaseWindow and a BaseWindow pointer to it would be a false cast.
    QPointer<QObject> pParentWindow;
    std::shared_ptr<DefnParams> pVariable;
    bool pDirty = false;
    QPointer<ScriptPaletteWindow> pScriptPaletteWindow;
    QPointer<ScriptCompilationWindow> pScriptCompilationWindow;
    UDRFolder *pScriptFolder = nullptr;
    QString pScriptName;
    QTimer *pTimer = nullptr;
};
