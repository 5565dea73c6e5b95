/*
 * Keeps the processing reports folder: it creates and checks the folder, names and writes new
 * reports, reads and removes existing ones, purges old ones, and reaches the report window. As an
 * Idler driven by the ::Idle object it owns, Idle re-checks the folder, purges in minute 0 of an
 * hour, and asks an open window to relist when the folder's modification time changes. The window
 * comes from a factory and the time from a clock, both set statically through ClassHook, so tests
 * can replace them. Reading and removing accept only a regular file that carries the report suffix
 * and lies inside the folder.
 */
#include "reports/ReportFolder.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "platform/Thread.h"
#include "reports/IReportWindow.h"
#include "reports/RetentionDays.h"
#include "services/ApplicationFolder.h"
#include "services/FileHandler.h"
#include "ui/base/ClassHook.h"
#include "services/Preferences.h"
#include "ui/base/Idle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kSuffix = QStringLiteral("tyRs");
const QString kNotAReport = QStringLiteral("is not a report file");

using ReportWindowHook = ClassHook<ReportFolder, ReportFolder::WindowFactory>;
using ReportClockHook = ClassHook<ReportFolder, ReportFolder::Clock>;

// gFileHandler's SplitFileName decides where the base name ends and the suffix starts.
QString Suffix(const QString &name)
{
    QString base;
    QString suffix;
    gFileHandler->SplitFileName(name, base, suffix);
    return suffix;
}

QString Base(const QString &name)
{
    QString base;
    QString suffix;
    gFileHandler->SplitFileName(name, base, suffix);
    return base;
}

QFileInfoList Files(const QString &folder)
{
    // Files only, hidden and system files included, sorted by name with letter case ignored.
    return QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
}

// The number at the end of a report's base name: all its trailing digits, so that report
// 1000 and later read back; no digits there gives 0.
qint32 TrailingNumber(const QString &base)
{
    qsizetype start = base.size();
    while (start > 0 && base.at(start - 1).isDigit())
        --start;
    // At most nine digits are read, so toInt stays within qint32. For example, "Report 012" gives
    // 12 and "Report" gives 0.
    return start == base.size() ? 0 : base.mid(start).left(9).toInt();
}

} // namespace

void ReportFolder::SetWindowFactory(WindowFactory factory)
{
    ReportWindowHook::Set(std::move(factory));
}

void ReportFolder::SetClock(Clock clock)
{
    ReportClockHook::Set(std::move(clock));
}

QDateTime ReportFolder::Now()
{
    // Without a clock hook set, this is the system's local time.
    return ReportClockHook::IsSet() ? ReportClockHook::Call() : QDateTime::currentDateTime();
}

ReportFolder::ReportFolder()
{
    // Overwritten by the Idle call below with the folder's real modification time.
    pFolderDate = QDateTime::currentDateTime();
    // Must run before DeleteReports: UTCheckFolderStructure, called from Idle, sets pFolder, which
    // DeleteReports lists.
    Idle();
    pTimer = std::make_unique<::Idle>(5000, this);
    // Old reports are purged at start-up as well, not only in minute 0.
    DeleteReports();
}

ReportFolder::~ReportFolder() = default;

void ReportFolder::UTCheckFolderStructure()
{
    // The path is built again on each call from the application folder.
    pFolder = QDir(gAppFolder->GetFolder()).filePath(QStringLiteral("Reports"));
    const QFileInfo info(pFolder);
    if (info.isDir())
        return;
    // Access is checked only after the folder had to be created; failures are displayed at level 3
    // with the folder's own name.
    QDir().mkpath(pFolder);
    const QFileInfo made(pFolder);
    const QString name = made.fileName();
    if (!made.isReadable())
        gError->Display(QStringLiteral("Unable to read processing reports;+ is unable to read the processing reports "
                                       "contained in the dedicated application folder '*' contained within your "
                                       "documents folder, within your account area. Please adjust the access rights "
                                       "and try again."),
                        3, Errors::Arguments({name}));
    if (!made.isWritable())
        gError->Display(QStringLiteral("Unable to write processing reports;+ will be unable to write processing "
                                       "reports to the dedicated application folder '*' contained within your "
                                       "documents folder, within your account area. Please adjust the access rights "
                                       "and try again."),
                        3, Errors::Arguments({name}));
}

void ReportFolder::Idle()
{
    const QDateTime now = Now();
    UTCheckFolderStructure();
    // Purges only while the clock's minute is 0.
    if (now.time().minute() == 0)
        DeleteReports();
    const QDateTime modified = QFileInfo(pFolder).lastModified();
    // Any change counts, including one made by this program's own writes. With no window held,
    // nothing is relisted, but the new time is still recorded.
    if (modified != pFolderDate) {
        if (IReportWindow *window = pReportWindow.Open())
            window->DisplayFolderContents();
        pFolderDate = modified;
    }
}

qint32 ReportFolder::GetNextFileIndex(const QString &sqlDate)
{
    qint32 highest = 0;
    // Counts only files with the report suffix whose names start with the date. For example,
    // reports 001 and 007 of that day give 7; WriteReport adds one.
    for (const QFileInfo &item : Files(pFolder)) {
        Thread::Yield();
        const QString name = item.fileName();
        if (Suffix(name).compare(kSuffix, Qt::CaseInsensitive) != 0
            || !name.startsWith(sqlDate, Qt::CaseInsensitive))
            continue;
        highest = std::max(highest, TrailingNumber(Base(name)));
    }
    return highest;
}

QString ReportFolder::WriteReport(const QString &text)
{
    return WriteReport([&text](const auto &write) { write(text); });
}

QString ReportFolder::WriteReport(const FileHandler::TextPieces &produce)
{
    UTCheckFolderStructure();
    const QString date = Now().date().toString(QStringLiteral("yyyy-MM-dd"));
    // The day comes from the folder's clock, so numbering restarts at 001 on each new date.
    qint32 number = GetNextFileIndex(date) + 1;
    QString file;
    // A name that is taken all the same (a report whose name the numbering does not read) is
    // never replaced: the next number is tried.
    do {
        // The number is padded to at least three digits: 7 becomes "007", 1000 stays "1000".
        file = QDir(pFolder).filePath(date + QStringLiteral(" Report ")
                                      + QStringLiteral("%1").arg(number++, 3, 10, QLatin1Char('0'))
                                      + QLatin1Char('.') + kSuffix);
    } while (QFileInfo::exists(file));
    // Failures from gFileHandler propagate to the caller, and no path is returned.
    gFileHandler->WriteTextPieces(file, produce);
    return file;
}

bool ReportFolder::UTIsAReportFile(const QString &file)
{
    // An empty path, a missing file, a directory, a file outside the folder, or another suffix all
    // give false.
    if (file.isEmpty())
        return false;
    const QFileInfo info(file);
    // Where the file really is: a link inside the folder may lead out of it.
    return info.isFile() && FileHandler::Inside(info.canonicalFilePath(), pFolder)
           && Suffix(info.fileName()).compare(kSuffix, Qt::CaseInsensitive) == 0;
}

QString ReportFolder::ReadReport(const QString &file)
{
    if (!UTIsAReportFile(file))
        throw FileIOException(QFileInfo(file).fileName(), kNotAReport);
    return gFileHandler->ReadFile(file, QByteArrayLiteral("UTF-8"));
}

void ReportFolder::RemoveReport(const QString &file)
{
    if (!UTIsAReportFile(file))
        throw FileIOException(QFileInfo(file).fileName(), kNotAReport);
    // The result of remove is not checked.
    QFile::remove(file);
}

void ReportFolder::DeleteReports()
{
    const QDateTime now = Now();
    // When RetentionDays gives no value, nothing is deleted.
    const std::optional<qint64> kept =
        RetentionDays(gPreferences ? gPreferences->GetPreference(QStringLiteral("FilesProcessReportDays")) : QString());
    if (!kept)
        return;
    const qint64 days = *kept;

    const QFileInfoList files = Files(pFolder);
    for (qsizetype at = files.size() - 1; at >= 0; --at) {
        const QFileInfo &item = files.at(at);
        Thread::Yield();
        // Links are skipped, so their targets are never removed through them.
        if (item.isSymLink() || Suffix(item.fileName()).compare(kSuffix, Qt::CaseInsensitive) != 0)
            continue;
        // Age is counted from creation time where the file system provides it, else from
        // modification time. With 30 days, a file created 31 days ago is removed.
        const QDateTime born = item.birthTime().isValid() ? item.birthTime() : item.lastModified();
        // RemoveReport checks the file again; a FileIOException from it leaves this loop and
        // reaches the caller.
        if (born.addSecs(days * 86400) < now)
            RemoveReport(item.absoluteFilePath());
    }
}

bool ReportFolder::HasReportWindow()
{
    return pReportWindow.Open() != nullptr;
}

IReportWindow *ReportFolder::GetReportWindow()
{
    // The factory is called only when no window is held; the window it makes is kept for later
    // calls.
    return pReportWindow.Get([this] { return ReportWindowHook::Call(*this); });
}

void ReportFolder::DisplayReport(const QString &file)
{
    // Does nothing when no window can be had.
    if (IReportWindow *window = GetReportWindow())
        window->DisplayReport(file);
}
