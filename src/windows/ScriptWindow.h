#pragma once

#include "scripts/IBasicScript.h"
#include "ui/base/BaseWindow.h"

#include <QPointer>
#include <QStringList>

class CompileErrors;
class ExtdListbox;
class FieldEditor;
class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QScrollBar;
class QTimer;
class ScriptCompilationWindow;
class ScriptNameListBox;
class ScriptPaletteWindow;
class ScriptTestWindow;
class UDRFolder;

// "BASIC Scripts": the library's scripts on the left, the syntax-coloured editor of one script
// on the right. The library makes it (one open at a time); it opens its own compilation
// errors, test and function palette windows and closes them when it closes.
class ScriptWindow : public BaseWindow, public IBasicScript {
    Q_OBJECT
public:
    explicit ScriptWindow(UDRFolder *library);
    ~ScriptWindow() override;

    QLabel *LoadedScript_ST() const;
    QTimer *Idle_TM() const { return pIdle; }
    ScriptNameListBox *Scripts_LB() const;
    QPushButton *New_PB() const;
    QPushButton *Rename_PB() const;
    QPushButton *Delete_PB() const;
    QPushButton *Duplicate_PB() const;
    QLabel *ScriptList_ST(int index) const;
    QPushButton *Edit_PB() const;
    QLabel *ScriptName_ST() const;
    QPushButton *Test_PB() const;
    QPushButton *Print_PB() const;
    QPushButton *Save_PB() const;
    QScrollBar *ScriptVert_SB() const;
    QScrollBar *ScriptHorz_SB() const;
    FieldEditor *ScriptCode_EF() const;

    // The companions made last; they count only while open.
    ScriptCompilationWindow *CompilationWindow() const;
    ScriptTestWindow *TestWindow() const;
    ScriptPaletteWindow *PaletteWindow() const;
    QString LoadedScriptName() const { return pScriptName; }
    bool IsDirty() const { return pDirty; }

    void Idle_TM_Action();
    void Scripts_LB_DoubleClick();
    bool Scripts_LB_DragRow(QMimeData *drag, int row);
    bool Scripts_LB_KeyDown(const QString &key);
    void ScriptCode_EF_ConstructContextualMenu(QMenu *base, int x, int y);
    void ScriptCode_EF_ContextualMenuAction(QAction *hitItem);
    void ScriptCode_EF_TextChanged();
    void ScriptCode_EF_DropObject(const QMimeData *item, int action);
    void Event_DropObject(const QStringList &files);

    void DeleteScript(ExtdListbox *list);
    void NewScript(ExtdListbox *list);
    void EnableMenuItemsImpl();
    void EditScript(const QString &name);
    void DuplicateScript(ExtdListbox *list);
    void RenameScript(ExtdListbox *list);
    void EditScript(ExtdListbox *list);
    bool RevertScript();

    // IBasicScript
    void InsertScriptElement(const QString &element) override;
    void ExecuteScript(const QString &input, FieldEditor *result) override;
    void ResetErrors() override;
    void HighlightLines(qint32 first, qint32 last) override;

    // Makes the BASIC script library open this window.
    static void Register();

    // A script name dragged from the list.
    static constexpr const char *kScriptFlavour = "phfs";

protected:
    void Event_Open() override;
    bool Event_CancelClose(bool appQuitting) override;
    void Event_Close() override;
    void Event_Resized() override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Layout();
    void CreateControls();
    void AddMenuHandlers();
    void Idle();
    bool SaveScript();
    bool CloseScript();
    bool CompileScript(bool showErrors);
    void OpenTestScriptWindow();
    void PrintScript();
    void OpenPaletteWindow();
    void OpenCompilationWindow(const CompileErrors &errors);
    void CloseCompanion(QWidget *window);
    // The name the input sheet gives; empty after Cancel, or after the message shown for a name
    // the library already has.
    QString AskUnusedName(const QString &prompt, const QString &nameInUse);
    // defaultOption: the button Return presses.
    qint32 Ask(const QString &messageTemplate, const QString &arguments, qint32 defaultOption = 1);

    bool pDirty = false;
    UDRFolder *pScriptFolder = nullptr;
    QString pScriptName;
    QPointer<ScriptCompilationWindow> pScriptCompilationWindow;
    QPointer<ScriptTestWindow> pScriptTestWindow;
    QPointer<ScriptPaletteWindow> pScriptPaletteWindow;
    QStringList pDragItem;
    QTimer *pIdle = nullptr;
};
