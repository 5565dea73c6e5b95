#pragma once

#include "scripts/IBasicScript.h"
#include "windows/scripting/ScriptLibraryWindow.h"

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
class ScriptWindow : public ScriptLibraryWindow, public IBasicScript {
    Q_OBJECT
public:
    explicit ScriptWindow(UDRFolder *library);
    ~ScriptWindow() override;

    QPushButton *New_PB() const;
    QPushButton *Rename_PB() const;
    QPushButton *Delete_PB() const;
    QPushButton *Duplicate_PB() const;
    QLabel *ScriptList_ST(int index) const;
    QPushButton *Edit_PB() const;
    QPushButton *Test_PB() const;
    QPushButton *Print_PB() const;
    QPushButton *Save_PB() const;
    QScrollBar *ScriptVert_SB() const;
    QScrollBar *ScriptHorz_SB() const;

    // The companions made last; they count only while open.
    ScriptCompilationWindow *CompilationWindow() const;
    ScriptTestWindow *TestWindow() const;
    ScriptPaletteWindow *PaletteWindow() const;

    void Idle_TM_Action();
    void ScriptCode_EF_ConstructContextualMenu(QMenu *base, int x, int y);
    void ScriptCode_EF_ContextualMenuAction(QAction *hitItem);
    void EnableMenuItemsImpl();
    void ScriptCode_EF_DropObject(const QMimeData *item, int action) override;

    // IBasicScript
    void InsertScriptElement(const QString &element) override;
    void ExecuteScript(const QString &input, FieldEditor *result) override;
    void ResetErrors() override;
    void HighlightLines(qint32 first, qint32 last) override;

    // Makes the BASIC script library open this window.
    static void Register();

protected:
    void Event_Open() override;
    void Event_Close() override;
    void ScriptUnloading() override;
    QString NewScriptText() const override;
    bool RenameInLibrary(const QString &name, const QString &newName) override;

private:
    void Layout();
    void CreateControls();
    void AddMenuHandlers();
    void Idle();
    bool CompileScript(bool showErrors);
    void OpenTestScriptWindow();
    void OpenCompilationWindow(const CompileErrors &errors);
    void CloseCompanion(QWidget *window);

    QPointer<ScriptCompilationWindow> pScriptCompilationWindow;
    QPointer<ScriptTestWindow> pScriptTestWindow;
    QPointer<ScriptPaletteWindow> pScriptPaletteWindow;
    UDRFolder *pLibrary = nullptr;
};
