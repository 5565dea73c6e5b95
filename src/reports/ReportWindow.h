#pragma once

#include "reports/IReportWindow.h"
#include "ui/base/BaseWindow.h"

#include <functional>

class FieldEditor;
class FileListbox;
class QLabel;
class QMimeData;
class QProgressBar;
class QScrollBar;
class QTimer;
class ReportFolder;

// "Processing Reports": the report files of the Reports folder on the left, the chosen report
// as styled text on the right, and buttons to view, delete and print. At most one exists; the
// Reports folder makes it and asks it to re-list and to show reports.
class ReportWindow : public BaseWindow, public IReportWindow {
    Q_OBJECT
public:
    explicit ReportWindow(ReportFolder &folder);

    QLabel *Message_ST() const;
    QLabel *Caption_ST(int index) const;
    QLabel *ReportName_ST() const;
    QPushButton *View_PB() const;
    QPushButton *Delete_PB() const;
    FileListbox *Reports_LB() const;
    QProgressBar *Progress_PB() const;
    QScrollBar *ReportVert_SB() const;
    QPushButton *Cancel_PB() const;
    QTimer *Idle_TM() const { return pIdle; }
    FieldEditor *Report_EF() const;
    QScrollBar *ReportHorz_SB() const;
    QPushButton *Print_PB() const;

    void View_PB_Action();
    void Delete_PB_Action();
    void Reports_LB_DoubleClick();
    bool Reports_LB_DragRow(QMimeData *drag, int row);
    void Cancel_PB_Action();
    void Idle_TM_Action();
    void Report_EF_DropObject(const QMimeData *item, int action);
    void Print_PB_Action();
    bool _FilePrint_Action();

    // IReportWindow
    bool IsOpen() const override;
    void DisplayFolderContents() override;
    void DisplayReport(const QString &file) override;

    // Makes the Reports folder open this window.
    static void Register();

    // The drag flavour of a report row: the file's path.
    static constexpr const char *kReportFlavour = "phfs";

    // The report's lines broken at spaces so that none is wider than width: a piece after a
    // tab goes on under the tab stop, led by a tab and the line's colour mark. measure gives the
    // width of a piece led by its colour mark, if any.
    static QString WrapLines(const QString &text, int width, int tabStop, const std::function<double(const QString &)> &measure);

protected:
    void Event_Open() override;
    void Event_Close() override;
    bool Event_KeyDown(const QString &key) override;
    void Event_Resized() override;
    bool Event_CancelClose(bool appQuitting) override;

private:
    void Layout();
    void CreateControls();
    void UTIdle();
    void UTDeleteReport(FileListbox *list);
    void UTLoadReport(FileListbox *list);
    void UTLoadReportFile(const QString &file);
    void UTPrintReport();
    void UTClearReport();
    void UTTerminateLoad();
    void UTWrapReport();
    void Event_EnableMenuItems();

    ReportFolder *pReportFolder = nullptr;
    QString pReportName;
    // The report as read, before its lines were broken to the pane's width.
    QString pReportText;
    int pWrappedWidth = 0;
    QTimer *pIdle = nullptr;
    bool pClosed = false;
};
