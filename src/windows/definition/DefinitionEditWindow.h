#pragma once

#include "definitions/DefinitionEditor.h"
#include "windows/pages/DefinitionPagesWindow.h"

#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>

class ActionStatusControl;
class Definition;
class DefnPanel;
class FieldEditor;
class QLabel;
class QStackedWidget;
class QTimer;

// The definition wizard: one scanning definition edited on ten pages (its name, one page per
// group of the definition, and a final page that tests, saves and closes). It loads every page
// from the definition's groups, lets the user go on only from a complete page, skips the
// record-key and field-mapping pages when the database mode does not use them, remembers
// which pages changed, stores those into the definition and writes its file, and asks before
// it closes with unsaved changes. Definition::Edit makes it through the registered factory.
class DefinitionEditWindow : public DefinitionPagesWindow, public DefinitionEditor {
    Q_OBJECT
public:
    // A page's change mark.
    enum Status { kNotLoaded = 0, kLoaded = 1, kChanged = 2 };

    DefinitionEditWindow(Definition *definition, const QString &title);
    ~DefinitionEditWindow() override;

    // Makes Definition::Edit open this window.
    static void Register();
    // Makes the page of a step: the program's own page classes when none is set; tests put
    // their own pages in. A step without a page is skipped.
    using PageMaker = std::function<DefnPanel *(int page)>;
    static void SetPageMaker(PageMaker maker);
    // The group a page is loaded from and stored under; empty for pages 0 and 9.
    static QString GroupName(int page);

    void PageUp() override;
    void PageDown() override;

    bool CloseDefinition();
    bool SaveDefinition();
    void ClearChanges();
    void SetChanges(int page);
    bool HasChanged() const { return pDirty; }
    void ForceClose() override;
    Definition *GetDefinition() const { return pDefinition; }
    QString GetDefinitionName() const override;
    qint32 PanelChangeStatus(int page) const { return pPanelChangeStatus.at(page); }
    int CurrentPage() const;

    DefnPanel *Page(int page) const override { return pPages.at(page); }

    QStackedWidget *Wizard_PP() const { return pWizard; }
    QWidget *Button_CV() const { return pButtonStrip; }
    QPushButton *Previous_PB() const { return pPrevious; }
    QPushButton *Next_PB() const { return pNext; }
    ActionStatusControl *LoadStatus_ASC() const { return pLoadStatus; }
    FieldEditor *Name_EF() const { return pName; }
    QPushButton *DefnTest_PB() const { return pDefnTest; }
    QPushButton *Save_PB() const { return pSave; }
    QPushButton *Exit_PB() const { return pExit; }
    QTimer *Idle_TM() const { return pIdle; }
    // The step number of a page, by the fixed indices 1 to 9 (8 and 9: pages 7 and 8).
    QLabel *Step_ST(int index) const;

    void Idle();
    void Next_PB_Action();
    void Previous_PB_Action();
    void DefnTest_PB_Action();
    void Save_PB_Action();
    void Exit_PB_Action();

public slots:
    // Locks the wizard while a page works (reading mailbox names), with the message in the
    // status strip; unlocks it with an empty message. A page's signal
    // EnableWizard(bool, QString) is connected to it.
    void Enabled(bool flag, const QString &message);

protected:
    void Event_Open() override;
    bool Event_CancelClose(bool appQuitting) override;
    void Event_Close() override;
    bool Event_KeyDown(const QString &key) override;
    void Event_EnableMenuItems();
    void Event_DropObject(const QStringList &files);
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The calls on the variables page, the notification page and the definition test window,
    // whose classes are not part of the program yet: each does nothing until its page or
    // window exists.
    // False when the variables page's edits could not be stored.
    virtual bool UTCheckVariable();
    virtual void UTTerminateVariableTestWindow();
    virtual void UTTerminateComplexVariableWindow();
    virtual void UTTerminateEditorWindow();
    // A new definition test window for this wizard, or nullptr.
    virtual BaseWindow *UTNewDefinitionTestWindow();
    // The test window reads the pages' current values.
    virtual void UTInitialiseDefinitionTestWindow(BaseWindow *window);

private:
    void Layout();
    void CreateControls();
    void CreateNamePage(QWidget *page);
    void CreateFinalPage(QWidget *page);
    void CreateButtonStrip();
    void InstallPage(int page, DefnPanel *panel, QWidget *host, int top);
    QLabel *AddLabel(QWidget *parent, const QString &name, int index, const QString &text, bool bold,
                     const QRect &rectangle);

    void UTLoadDefinition();
    void UTValidateAndLoadParams(int page);
    void GoNextPanel(int page);
    void GoPreviousPanel(int page);
    void CheckPanelStatus(bool &next, bool &previous, bool &save);
    // The paging keys: a page on when the page shown allows it.
    void UTTurnPage(bool forward);
    void UTShowPage(int page);
    // Whether navigation stops at the page: it exists and the database mode uses it.
    bool UTVisited(int page);
    void UTLeavePage(int page);
    void UTTestDefinition();
    // Tells why the page shown keeps the definition from being tested.
    void UTSayIncompleteStep();
    void UTPanelChanged(DefnPanel *panel);
    void Name_EF_Open();
    void Name_EF_TextChanged();
    bool _DefnSave_Action();
    bool _DefnTest_Action();
    // Saved all the same; the user is told of references the run will leave empty.
    void UTWarnUnknownReferences();
    // Saved all the same; the user is told, once per window, of a password the secret store did
    // not take, kept in the definition's file.
    void UTWarnPasswordInFile();
    bool ValidateBeforeEditing() const;

    Definition *pDefinition = nullptr;
    bool pDirty = false;
    bool pPasswordInFileTold = false;
    std::array<qint32, kPageCount> pPanelChangeStatus{};
    QPointer<BaseWindow> pDefnTestWindow;
    QStringList pDragItem;
    std::array<DefnPanel *, kPageCount> pPages{};

    QStackedWidget *pWizard = nullptr;
    QWidget *pButtonStrip = nullptr;
    QPushButton *pPrevious = nullptr;
    QPushButton *pNext = nullptr;
    ActionStatusControl *pLoadStatus = nullptr;
    FieldEditor *pName = nullptr;
    QPushButton *pDefnTest = nullptr;
    QPushButton *pSave = nullptr;
    QPushButton *pExit = nullptr;
    QTimer *pIdle = nullptr;
    // Set while the window closes: the variables page then stops a running test.
    bool pClosing = false;
};
