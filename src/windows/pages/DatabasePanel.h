#pragma once

#include "platform/SecretStore.h"
#include "windows/shared/DefnPanel.h"

#include <QPointer>
#include <functional>
#include <memory>

class DatabasePopupMenu;
class DatabaseSelectionPanel;
class ExtdPopupMenu;
class ODBCDatabase;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class ValueStaticText;

// The database page of the definition editor: the mode of database processing, the kind of
// database, the FileMaker database and layout or the ODBC data source and table, kept in the
// group "DatabaseDetails". It publishes the chosen table's fields as "FieldNames" of its window,
// tells the record-selection page the mode, and announces the editor's later step numbers.
class DatabasePanel : public DefnPanel {
    Q_OBJECT
public:
    // Runs a table picker modally over the parent with the page's current values and answers
    // its result text; empty when nothing was chosen.
    using TablePicker = std::function<QString(std::shared_ptr<DefnParams> currentValues, QWidget *parent)>;
    // The pickers register themselves; without one its Select button stays disabled.
    static void SetFMTablePicker(TablePicker picker);
    static void SetODBCTablePicker(TablePicker picker);

    explicit DatabasePanel(QWidget *parent = nullptr);
    ~DatabasePanel() override;

    std::shared_ptr<DefnParams> CurrentValues() override;
    void Initialise(std::shared_ptr<DefnParams> params) override;
    void Validate() override;
    std::shared_ptr<DefnParams> Save() override;
    bool Complete() override;
    qint32 GetMode() override;
    void Idle() override;
    void SetInitialFocus() override;

    // The record-selection page of the same editor, told every mode the page applies.
    void SetSelectionPanel(DatabaseSelectionPanel *panel);

    QLabel *Caption_ST(int index) const;
    ExtdPopupMenu *DatabaseMode_PM() const { return pDatabaseMode_PM; }
    QWidget *DatabaseDetails_CV() const { return pDatabaseDetails_CV; }
    QRadioButton *DatabaseType_RB(int index) const;
    QWidget *DatabaseDetails_RT() const { return pDatabaseDetails_RT; }
    QStackedWidget *DatabaseDetails_PP() const { return pDatabaseDetails_PP; }
    DatabasePopupMenu *FM7Databases_PM() const { return pFM7Databases_PM; }
    ValueStaticText *FM7Table_ST() const { return pFM7Table_ST; }
    QPushButton *FM7Table_PB() const { return pFM7Table_PB; }
    QLabel *StaticText1() const { return pStaticText1; }
    ValueStaticText *ODBCDatabase_ST() const { return pODBCDatabase_ST; }
    QPushButton *ODBCDatabase_PB() const { return pODBCDatabase_PB; }
    ValueStaticText *ODBCTable_ST() const { return pODBCTable_ST; }
    QPushButton *ODBCTable_PB() const { return pODBCTable_PB; }
    QCheckBox *ODBCCaseInsensitive_CB() const { return pODBCCaseInsensitive_CB; }
    QPushButton *Analyser_PB() const { return pAnalyser_PB; }

    qint32 DatabaseType() const { return pDatabaseType; }
    QString ODBCDataSource() const { return pODBCDataSource; }
    std::shared_ptr<ODBCDatabase> Connection() const { return pODBCDatabase; }

signals:
    // The numbers of the editor's notification and completion steps for the mode applied
    // ("8." and "9." when no page is left out).
    void StepNumbersChanged(const QString &notificationStep, const QString &completionStep);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void PlaceOnPage(QWidget *control, int left, int top, int width, int height);

    void FM7Table_PB_Action();
    void ODBCDatabase_PB_Action();
    void ODBCTable_PB_Action();
    void ODBCCaseInsensitive_CB_Action();
    void Analyser_PB_Action();
    void FM7Databases_PM_Open();
    void FM7Databases_PM_Close();
    void FM7Databases_PM_Change();
    void DatabaseType_RB_Action(int index);
    void DatabaseMode_PM_Change();
    void Event_Deactivate();

    QString SelectFMDatabaseTable();
    QString SelectODBCDatabaseTable();
    // The picker's choice, the editor held open while the picker waits.
    QString UTPickTable(const TablePicker &picker);
    void ChangeTypeSettings(qint32 type);
    void ChangeModeSettings(int row);
    void SelectDataSource();
    void TestODBC();

    // Writes the page into the group as Save and CurrentValues do.
    void WriteGroup(DefnParams &group);
    void PublishFieldNames(const QString &names);
    // Validate's check of the stored field list against the back end's answer.
    void CheckFieldNames(const QString &answer, const QString &tableName);

    qint32 pDatabaseMode = 0;
    qint32 pDatabaseType = 0;
    QString pFM7FieldNames;
    QString pODBCDataSource;
    // Where the text's password is, kept with the text for the group and the connections.
    SecretStore::Record pODBCPasswordRecord = SecretStore::Record::None;
    QString pODBCFieldNames;
    QString pODBCFieldTypes;
    QString pODBCFieldNulls;
    QString pODBCFieldKeys;
    std::shared_ptr<ODBCDatabase> pODBCDatabase;
    bool pPanelDeactivated = false;

    QPointer<DatabaseSelectionPanel> pSelectionPanel;

    QList<QLabel *> pCaption_ST;
    ExtdPopupMenu *pDatabaseMode_PM = nullptr;
    QWidget *pDatabaseDetails_CV = nullptr;
    QRadioButton *pDatabaseType_RB[2] = {nullptr, nullptr};
    QWidget *pDatabaseDetails_RT = nullptr;
    QStackedWidget *pDatabaseDetails_PP = nullptr;
    DatabasePopupMenu *pFM7Databases_PM = nullptr;
    ValueStaticText *pFM7Table_ST = nullptr;
    QPushButton *pFM7Table_PB = nullptr;
    QLabel *pStaticText1 = nullptr;
    ValueStaticText *pODBCDatabase_ST = nullptr;
    QPushButton *pODBCDatabase_PB = nullptr;
    ValueStaticText *pODBCTable_ST = nullptr;
    QPushButton *pODBCTable_PB = nullptr;
    QCheckBox *pODBCCaseInsensitive_CB = nullptr;
    QPushButton *pAnalyser_PB = nullptr;
};
