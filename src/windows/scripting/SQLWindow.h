#pragma once

#include "windows/scripting/SQLDBDetailsWindow.h"
#include "windows/scripting/ScriptLibraryWindow.h"

#include <QPointer>
#include <memory>

class ActionStatusControl;
class ExtdListbox;
class ODBCDatabase;
class ODBCRecordSet;
class QAction;
class QMenu;
class QPushButton;
class QScrollBar;
class SQLFolder;

// "SQL Scripts": the SQL script library's scripts on the left, the editor of one script on the
// right with its action buttons, and below them the rows of the last query, the error line of
// the last statement and the status line naming the connected data source. The library makes
// it (one open at a time); it owns at most one Database Details window on its connection.
class SQLWindow : public ScriptLibraryWindow {
    Q_OBJECT
public:
    explicit SQLWindow(SQLFolder *library);
    ~SQLWindow() override;

    QWidget *DefnButton_CV() const;
    QPushButton *Duplicate_PB() const;
    QPushButton *Rename_PB() const;
    QPushButton *Delete_PB() const;
    QPushButton *Edit_PB() const;
    QPushButton *New_PB() const;
    QLabel *SQLScripts_ST() const;
    QScrollBar *ScriptVert_SB() const;
    QScrollBar *ScriptHorz_SB() const;
    ActionStatusControl *Progress_ASC() const;
    QWidget *ActionButton_CV() const;
    QPushButton *Save_PB() const;
    QPushButton *Test_PB() const;
    QPushButton *Print_PB() const;
    QPushButton *DataSource_PB() const;
    ExtdListbox *Results_LB() const;
    QLabel *Error_ST() const;

    void Idle_TM_Action();
    void ScriptCode_EF_TextChanged() override;
    void ScriptCode_EF_ConstructContextualMenu(QMenu *base, int x, int y);
    void ScriptCode_EF_ContextualMenuAction(QAction *hitItem);
    void ScriptCode_EF_DropObject(const QMimeData *item, int action) override;
    void EnableMenuItemsImpl();

    // Lets the user choose a data source and connects to it; a failed choice keeps the
    // connection there was.
    void CreateNewDataSource();
    // Puts the text into the script at the editor's caret, replacing the selection.
    void InsertScriptElement(const QString &text);
    // Adopts a connected database.
    void SetDatabase(std::shared_ptr<ODBCDatabase> database);
    // Runs the editor's statement on the connection: a query's rows are listed, any other
    // statement is committed; a failure shows on the error line.
    void UTExecuteSQL();

    std::shared_ptr<ODBCDatabase> Database() const { return pDatabase; }
    // The Database Details window made last; it counts only while open.
    SQLDBDetailsWindow *DetailsWindow() const { return pSQLDBDetailsWindow; }
    void OpenSQLDBDetailsWindow();

    // Makes the SQL script library open this window.
    static void Register();

    // A table or column name dragged from the Database Details window.
    static constexpr const char *kSchemaFlavour = "tySp";

protected:
    void Event_Open() override;
    bool Event_CancelClose(bool appQuitting) override;
    void Event_Close() override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool RenameInLibrary(const QString &name, const QString &newName) override;

private:
    void Layout();
    void CreateControls();
    void AddMenuHandlers();
    void UTIdle();
    void UTSetErrorMessage(const QString &text);
    // Says on the error line, in plain colours, that a statement which lists nothing ran.
    void UTShowStatementRan(qint64 rowsAffected);
    void UTShowOnErrorLine(const QString &text, const QColor &colour);
    void UTResetErrorMessage();
    void UTDisplayResults(ODBCRecordSet &recordSet);
    void ShowConnected();

    SQLFolder *pLibrary = nullptr;
    std::shared_ptr<ODBCDatabase> pDatabase;
    // The connection string; it may hold a password, so it is never shown: only pSourceName.
    QString pDataSource;
    QString pSourceName;
    QPointer<SQLDBDetailsWindow> pSQLDBDetailsWindow;
    bool pWindowDeactivated = false;
};
