#pragma once

#include "ui/base/BaseWindow.h"

#include <memory>

class ActionStatusControl;
class DatabaseController;
class DefnParams;
class ExtdListbox;
class QLabel;
class QTimer;

// What the FileMaker and ODBC table pickers share: a list of the database's tables with the
// current one highlighted, the fields of the highlighted table, "Select" and "Cancel", a status
// line and a timer that keeps "Select" in step with the highlight. A picker is opened with the
// database page's current group, reaches the database only through the back end that group
// makes, and answers one result text once it has closed (empty: nothing chosen).
class TablePickerWindow : public BaseWindow {
    Q_OBJECT
public:
    ~TablePickerWindow() override;

    // True: ready to be run modally. False: no back end, or a failure already reported and
    // the window closed.
    virtual bool Initialise() = 0;
    virtual QString GetResult() = 0;
    // Runs the window, modal to the whole program since it was first shown; returns once it
    // has closed.
    void ShowModal();

    ActionStatusControl *Progress_ASC() const;
    QLabel *CaptionP0_ST(int index) const;
    ExtdListbox *Tables_LB() const;
    ExtdListbox *Fields_LB() const;
    QPushButton *OK_PB() const;
    QPushButton *Cancel_PB() const;
    QTimer *Idle_TM() const { return pIdle_TM; }

    void Tables_LB_Change();
    void Tables_LB_DoubleClick();
    void Idle_TM_Action();
    void OK_PB_Action();
    void Cancel_PB_Action();

    // The timer's period in milliseconds.
    static constexpr int kIdlePeriod = 200;

protected:
    // Resizable from its minimum size up, with the content laid out for the design size.
    TablePickerWindow(std::shared_ptr<DefnParams> databaseDetails, const QString &title, const QSize &designSize,
                      const QSize &minimumSize);

    // Creates the picker's controls at their design places; the subclass lays out its own
    // window and captions. Positions are left, top, width, height.
    struct Places {
        QRect tables, fields, ok, cancel, progress;
        int tablesAnchors, fieldsAnchors;
    };
    void CreateControls(const Places &places, const QString &okCaption, const QString &okHelp,
                        const QString &cancelHelp, const QString &tablesHelp, const QString &fieldsHelp);
    QLabel *AddCaption(int index, const QString &text, bool bold, const QRect &place);

    // Initialise, the modal run and the result, then the window is released (and with it the
    // back end and its connection).
    static QString RunPicker(TablePickerWindow *picker);

    // Asks the group for its back end, handing it the status line; false when it has none.
    // A DatabaseControllerException of the group passes to the caller.
    bool MakeBackEnd();
    // Replaces the table rows by the pieces of pTableNames, untrimmed and in order, and answers
    // the row to highlight: the last equal to the wanted name (letter case ignored), else the
    // first; -1 with no rows.
    int FillTableRows(const QString &wanted);
    // The field list of pTableName; each picker loads and shows it its own way.
    virtual void LoadFieldList() = 0;
    // Whether a new highlight may load its table's fields now.
    virtual bool TableChangeAllowed() const { return true; }
    virtual void Idle();
    // Forgets the chosen table (and what the subclass keeps of its fields).
    virtual void ForgetTable();
    // Whether the window has closed since it was made.
    bool Finished() const { return pFinished; }

    std::shared_ptr<DatabaseController> pDatabase;
    std::shared_ptr<DefnParams> pDatabaseDetails;
    QString pTableName;
    QString pFieldNames;
    QString pTableNames;

private:
    QTimer *pIdle_TM = nullptr;
    bool pFinished = false;
};
