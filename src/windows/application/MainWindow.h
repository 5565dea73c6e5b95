#pragma once

#include "ui/base/BaseWindow.h"

#include <QStringList>
#include <functional>

class Definition;
class DefinitionListBox;
class DefinitionsFolder;
class ExtdListbox;
class QFrame;
class QLabel;
class QMimeData;
class QTimer;
class QTreeWidgetItem;

// "Definition Control": the scanning definitions in their display order, each with the check
// box that queues it for processing, the buttons that create, edit, rename, duplicate and
// delete definitions, and those that open the preferences, set the schedule and process.
// The definitions store owns it; at most one exists.
class MainWindow : public BaseWindow {
    Q_OBJECT
public:
    explicit MainWindow(DefinitionsFolder *folder);
    ~MainWindow() override;

    // Makes the definitions store open this window.
    static void Register();

    QLabel *Name_CV() const;
    QLabel *InfoA_ST() const;
    QTimer *Idle_TM() const { return pIdle; }
    QFrame *EditArea() const;
    QPushButton *Edit_PB() const;
    QLabel *Caption_ST(int index) const;
    QPushButton *Duplicate_PB() const;
    QPushButton *Delete_PB() const;
    QPushButton *Rename_PB() const;
    QPushButton *New_PB() const;
    DefinitionListBox *Definitions_LB() const;
    QFrame *ActionArea() const;
    QPushButton *Preferences_PB() const;
    QPushButton *Schedule_PB() const;
    QPushButton *Process_PB() const;
    QLabel *InfoB_ST() const;
    QLabel *Version_ST() const;

    void Idle_TM_Action();
    void Edit_PB_Action();
    void Duplicate_PB_Action();
    void Delete_PB_Action();
    void Rename_PB_Action();
    void New_PB_Action();
    void Definitions_LB_Close();
    void Definitions_LB_Open();
    void Definitions_LB_ListChanged(const QString &data, const QString &selection);
    void Definitions_LB_DropObject();
    bool Definitions_LB_KeyDown(const QString &key);
    void Definitions_LB_DoubleClick();
    bool Definitions_LB_DragRow(QMimeData *drag, int row);
    void Preferences_PB_Action();
    void Schedule_PB_Action();
    void Process_PB_Action();

    bool _DefnEdit_Action();
    bool _DefnNew_Action();
    bool _DefnProcess_Action();

    void Idle();
    void EnableMenuItemsImpl();
    bool CloseAllDefinitions();
    void DeleteDefinition(ExtdListbox *list);
    void DuplicateDefinition(ExtdListbox *list);
    void EditDefinition(ExtdListbox *list);
    void ForceCloseDefinition(const QString &name);
    bool NewDefinition(ExtdListbox *list);
    void ProcessDefinitions();
    bool ProcessingMayStart() const;
    void RefreshDefinitionList(ExtdListbox *list, const QString &names, const QString &selection);
    void RenameDefinition(ExtdListbox *list);
    void SaveDisplayOrder(ExtdListbox *list);
    void SaveProcessingList(ExtdListbox *list);
    void ScheduleProcessing();

    // Files dropped on the window, imported at the next idle tick.
    void Event_DropObject(const QStringList &files);

    // Asks for a definition name (New, Duplicate, Rename); empty when the user gave none. The
    // input sheet by default; tests answer it themselves.
    using NameQuestion = std::function<QString(QWidget *window, const QString &prompt)>;
    static void SetNameQuestion(NameQuestion question);

protected:
    void Event_Open() override;
    void Event_Close() override;
    bool Event_CancelClose(bool appQuitting) override;
    bool Event_KeyDown(const QString &key) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // The list's own reordering: a row dragged with Option held and dropped on the list.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Layout();
    void CreateControls();
    QString SelectedName() const;
    Definition *LoadedDefinition(const QString &name);
    void UTCheckClicked(QTreeWidgetItem *item, int column);
    void UTMoveRow(int from, int to);
    bool UTRefusedWhileEdited(const QString &name, const QString &messageTemplate);

    DefinitionsFolder *pDefinitionsFolder = nullptr;
    QStringList pDragItem;
    QTimer *pIdle = nullptr;
    bool pRefilling = false;
};
