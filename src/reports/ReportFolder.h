#pragma once

#include "services/FileHandler.h"
#include "ui/base/HeldWindow.h"
#include "ui/base/Idler.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

class Idle;
class IReportWindow;

// The store of processing reports: "Reports" in the documents folder, one file per run named
// "<yyyy-MM-dd> Report <nnn>.tyRs", numbered per day from 001. Deletes reports older than
// FilesProcessReportDays days in minute 0 of each hour. The one instance lives in
// gReportFolder. Paths are absolute; an empty path is no file.
class ReportFolder : public Idler {
public:
    ReportFolder();
    ~ReportFolder() override;
    ReportFolder(const ReportFolder &) = delete;
    ReportFolder &operator=(const ReportFolder &) = delete;

    // FileIOException when the file is not a report file ("is not a report file"); a failed
    // deletion is not reported.
    virtual void RemoveReport(const QString &file);
    // The file's text (UTF-8 unless a byte-order mark says otherwise); FileIOException.
    virtual QString ReadReport(const QString &file);
    // Stores the text as the day's next report and returns the file; never replaces one.
    virtual QString WriteReport(const QString &text);
    // The same, the text handed over in pieces, so a long report is never held whole.
    QString WriteReport(const FileHandler::TextPieces &produce);
    virtual QString GetFolder() { return pFolder; }
    // The window, made through the factory when none is open (nullptr without one).
    virtual IReportWindow *GetReportWindow();
    virtual bool HasReportWindow();
    virtual void DisplayReport(const QString &file);
    virtual void DeleteReports();

    // The highest number of the day's reports (0 when none).
    qint32 GetNextFileIndex(const QString &sqlDate);

    using WindowFactory = std::function<IReportWindow *(ReportFolder &)>;
    static void SetWindowFactory(WindowFactory factory);
    // The folder's clock (file names, retention); tests fix it.
    using Clock = std::function<QDateTime()>;
    static void SetClock(Clock clock);
    static QDateTime Now();

private:
    void Idle() override;
    bool UTIsAReportFile(const QString &file);
    void UTCheckFolderStructure();

    QString pFolder;
    QDateTime pFolderDate;
    HeldWindow<IReportWindow> pReportWindow;
    std::unique_ptr<::Idle> pTimer;
};
