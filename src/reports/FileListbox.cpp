/*
 * Lists the report files of a folder (extension "tyRs", any case) as rows showing their base
 * names, each tagged with its absolute path. Refresh rebuilds the rows and keeps the previous
 * selection by path. The lookup methods first check that a row's tagged path still names an
 * existing report file before using it. File names are split by FileHandler.
 */
#include "reports/FileListbox.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "services/FileHandler.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Uses a fresh FileHandler on each call.
void Split(const QString &name, QString &base, QString &extension)
{
    FileHandler handler;
    handler.SplitFileName(name, base, extension);
}

// Compares paths after cleanPath and ignores case, so "/a/./B.tyRs" equals "/a/b.tyrs".
bool SamePath(const QString &a, const QString &b)
{
    return QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
}
}

FileListbox::FileListbox(QWidget *parent)
    : ExtdListbox(parent)
{
}

// False for an empty path, a missing file or a folder.
bool FileListbox::IsReportFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isDir())
        return false;
    QString base, extension;
    Split(info.fileName(), base, extension);
    return extension.compare(QLatin1String("tyRs"), Qt::CaseInsensitive) == 0;
}

QString FileListbox::RowFile(int row) const
{
    return RowTag(row).toString();
}

// gAllowChange is false while the rows are rebuilt, so the selection changes in between are not
// taken as edits. It is restored before the final SetListIndex, so that selection counts. If the
// remembered file is gone, the first row is selected; if the list is empty, none is.
void FileListbox::Refresh(const QString &folder)
{
    const bool allowChange = gAllowChange;
    gAllowChange = false;
    const int selected = ListIndex();
    const QString remembered = selected >= 0 ? RowFile(selected) : QString();
    DeleteAllRows();
    int target = 0;
    // Report names start with their date, so name order is the order of the runs.
    const QFileInfoList items = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &item : items) {
        if (item.isHidden() || item.isDir())
            continue;
        QString base, extension;
        Split(item.fileName(), base, extension);
        if (extension.compare(QLatin1String("tyRs"), Qt::CaseInsensitive) != 0)
            continue;
        AddRow(base);
        SetRowTag(LastIndex(), item.absoluteFilePath());
        if (!remembered.isEmpty() && SamePath(remembered, item.absoluteFilePath()))
            target = LastIndex();
    }
    gAllowChange = allowChange;
    SetListIndex(ListCount() > 0 ? target : -1);
    setFocus();
}

// Empty when no row is selected or its file no longer exists; the latter is reported with the
// row's first cell.
QString FileListbox::GetSelectedItem()
{
    const int row = ListIndex();
    if (row < 0)
        return QString();
    const QString file = RowFile(row);
    if (IsReportFile(file))
        return file;
    if (gError)
        gError->Display(QStringLiteral("Unable to locate selected report file;+ was unable to locate the specified report File "
                                       "'*' indicating that the underlying folder structure is corrupt. Try closing and then "
                                       "reopening the report window."),
                        2, Errors::Arguments({Cell(row, 0)}), window());
    return QString();
}

// If no row matches, the current selection stays as it is.
void FileListbox::SetSelectedItem(const QString &file)
{
    for (int row = 0; row < ListCount(); ++row) {
        const QString rowFile = RowFile(row);
        if (IsReportFile(rowFile) && SamePath(rowFile, file)) {
            SetListIndex(row);
            return;
        }
    }
}

// Picks the row to select after one is removed: with 3 rows, position 3 selects row 2, position 1
// selects row 1, and a negative position selects row 0.
void FileListbox::SelectNextItem(qint32 position)
{
    const int count = ListCount();
    if (count == 0)
        SetListIndex(-1);
    else if (position < 0)
        SetListIndex(0);
    else if (position >= count)
        SetListIndex(position - 1);
    else
        SetListIndex(position);
}

// Matches base names ignoring case, skipping rows whose file no longer exists.
bool FileListbox::Contains(const QString &name)
{
    for (int row = 0; row < ListCount(); ++row) {
        const QString rowFile = RowFile(row);
        if (!IsReportFile(rowFile))
            continue;
        QString base, extension;
        Split(QFileInfo(rowFile).fileName(), base, extension);
        if (base.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
