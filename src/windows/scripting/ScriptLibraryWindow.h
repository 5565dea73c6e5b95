#pragma once

#include "ui/base/BaseWindow.h"

#include <QStringList>
#include <functional>

class ExtdListbox;
class FieldEditor;
class QLabel;
class QMimeData;
class QTimer;
class ScriptFolder;
class ScriptNameListBox;

// The messages of a script window's commands, in the library's words.
struct ScriptWindowMessages {
    QString closeQuestion;
    QString revertQuestion;
    QString deleteQuestion;
    QString deleteLoadedQuestion;
    QString newNameInUse;
    QString duplicateNameInUse;
    QString renameNameInUse;
    // The printed title before the script's name ("BASIC Script '").
    QString printTitle;
};

// What the windows that edit a script library share: the library's names in the list
// "Scripts_LB", one script loaded into the editor "ScriptCode_EF" (its name in
// "LoadedScript_ST" under the caption "ScriptName_ST") with its changed flag, and the commands
// New, Edit, Save, Revert, Rename, Duplicate, Delete and Print; the list's keys and drags; and
// the import of files dropped on the window, from the idle timer.
class ScriptLibraryWindow : public BaseWindow {
    Q_OBJECT
public:
    ScriptLibraryWindow(ScriptFolder *library, const ScriptWindowMessages &messages);
    ~ScriptLibraryWindow() override;

    QLabel *LoadedScript_ST() const;
    ScriptNameListBox *Scripts_LB() const;
    QLabel *ScriptName_ST() const;
    FieldEditor *ScriptCode_EF() const;
    QTimer *Idle_TM() const { return pIdle; }

    QString LoadedScriptName() const { return pScriptName; }
    bool IsDirty() const { return pDirty; }

    virtual void ScriptCode_EF_TextChanged();
    void Scripts_LB_DoubleClick();
    bool Scripts_LB_DragRow(QMimeData *drag, int row);
    bool Scripts_LB_KeyDown(const QString &key);
    void Event_DropObject(const QStringList &files);

    void DeleteScript(ExtdListbox *list);
    void NewScript(ExtdListbox *list);
    void EditScript(const QString &name);
    void DuplicateScript(ExtdListbox *list);
    void RenameScript(ExtdListbox *list);
    void EditScript(ExtdListbox *list);
    bool RevertScript();

    // A script name dragged from the list.
    static constexpr const char *kScriptFlavour = "phfs";

protected:
    bool Event_CancelClose(bool appQuitting) override;
    void Event_Resized() override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The loaded script is about to be replaced or removed.
    virtual void ScriptUnloading() {}
    // The text of a new script.
    virtual QString NewScriptText() const { return QString(); }
    // Gives the script's file the new name; true when the window is to take the new name.
    virtual bool RenameInLibrary(const QString &name, const QString &newName) = 0;
    // A script row, or a name the window knows, dropped on the editor.
    virtual void ScriptCode_EF_DropObject(const QMimeData *item, int action);

    // Builds the window with create (its frame and controls, no change counted), fills the
    // script list, selecting the row saved at the last closing, and shows it.
    void Build(const std::function<void()> &create);
    // The frame: title, design and minimum size, white, with the menu bar.
    void LayOutScriptWindow(const QString &title, int width, int height);
    // The list of the library's names, bound to the name list notifyName.
    ScriptNameListBox *MakeScriptList(const QString &notifyName, const QString &help);
    // The script editor, syntax-coloured by the rule files "<rules>Keywords.xml" and
    // "<rules>CodeFormat.xml"; disabled until a script is loaded.
    FieldEditor *MakeScriptEditor(const QString &rules, const QColor &commentColour, bool blockLines, int leftMargin,
                                  int topMargin);
    // Wires the list, the editor, its scroll bars and the timer made by the subclass, and the
    // script buttons, to the shared handlers; binds the shared menu items.
    void ConnectScriptControls(QWidget *create, QWidget *rename, QWidget *remove, QWidget *duplicate, QWidget *edit,
                               QWidget *save, QWidget *print);
    // The window is closing: the timer stops, the place and the selected name are kept.
    void CloseScriptWindow();
    // The buttons' rules shared by both windows; then the import of dropped files.
    void IdleScriptButtons(QWidget *rename, QWidget *remove, QWidget *edit, QWidget *duplicate, QWidget *save);
    void ImportDroppedItems();

    bool SaveScript();
    bool CloseScript();
    void PrintScript();
    // The name the input sheet gives; empty after Cancel, or after the message shown for a name
    // the library already has.
    QString AskUnusedName(const QString &prompt, const QString &nameInUse);
    // defaultOption: the button Return presses.
    qint32 Ask(const QString &messageTemplate, const QString &arguments, qint32 defaultOption = 1);

    ScriptFolder *pScriptFolder = nullptr;
    QString pScriptName;
    bool pDirty = false;
    QStringList pDragItem;
    QTimer *pIdle = nullptr;

private:
    bool IsScriptDrop(const QString &file) const;

    ScriptWindowMessages pMessages;
};
