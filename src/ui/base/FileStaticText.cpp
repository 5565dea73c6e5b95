/*
 * Shows one file or folder in a label and keeps it as pFile (the full path) and pFileName (the
 * name to show). SetFile and SetFileDescriptor set both fields; DisplayFileName then shows a grey
 * name, a grey placeholder, or red "not located" text. A descriptor is the name, a tab, then the
 * location from MacFile::SaveInfo. When the item is missing, kNotFoundMarker takes the location's
 * place, so the name survives a save and a reload.
 */
#include "ui/base/FileStaticText.h"

#include "common/Globals.h"
#include "platform/MacFile.h"
#include "ui/base/ColouredText.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

const QString FileStaticText::kNotFoundMarker = QStringLiteral("??\\/|/\\/??");

namespace {

const QString kNotLocated = QStringLiteral(" - File Not Located");

QString displayName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // A path with no final name part, such as a root, is shown whole.
    return name.isEmpty() ? path : name;
}

bool exists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

// The item's file URL with its escapes decoded; a folder's ends in "/".
QString decodedURLPath(const QString &path)
{
    QString url = QUrl::fromPercentEncoding(QUrl::fromLocalFile(path).toEncoded());
    if (QFileInfo(path).isDir() && !url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

}

FileStaticText::FileStaticText(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void FileStaticText::RedText(const QString &text)
{
    ShowColouredText(this, text, kRed);
}

void FileStaticText::BlackText(const QString &text)
{
    ShowColouredText(this, text, kBlack);
}

void FileStaticText::GreyText(const QString &text)
{
    ShowColouredText(this, QStringLiteral("< ") + text + QStringLiteral(" >"), kGrey);
}

QString FileStaticText::GetFile()
{
    return exists(pFile) ? pFile : QString();
}

QString FileStaticText::FolderItemFor(const QString &saveInfo)
{
    return MacFile::FolderItemFor(saveInfo);
}

QString FileStaticText::GetFileDescriptor()
{
    return Descriptor(false);
}

QString FileStaticText::GetRelativeFileDescriptor()
{
    return Descriptor(true);
}

void FileStaticText::SetFileDescriptor(const QString &descriptor, bool showKind)
{
    if (descriptor.trimmed().isEmpty()) {
        pFileName.clear();
        pFile.clear();
        setToolTip(QString());
        DisplayFileName(showKind);
        return;
    }
    const qsizetype tab = descriptor.indexOf(kTab);
    // Without a tab, the whole descriptor is the name and the location is empty.
    pFileName = tab < 0 ? descriptor : descriptor.left(tab);
    const QString location = descriptor.mid(pFileName.size() + 1);
    const QString item = MacFile::FolderItemFor(location);
    // An item that cannot be found keeps the stored name for display but clears pFile.
    if (!exists(item)) {
        ShowNotLocated(pFileName);
        return;
    }
    pFile = item;
    setToolTip(decodedURLPath(item));
    const QString name = displayName(item);
    // A name that differs only in case keeps the stored spelling; any other difference takes the
    // item's real name.
    if (name.compare(pFileName, Qt::CaseInsensitive) != 0)
        pFileName = name;
    DisplayFileName(showKind);
}

void FileStaticText::DisplayFileName(bool showKind)
{
    // A label without a buddy draws "&" as it stands, so the name is shown unescaped.
    const QString name = pFileName;
    if (pFile.isEmpty()) {
        GreyText(QStringLiteral("No file/folder Selected"));
    } else if (!exists(pFile)) {
        RedText(name + kNotLocated);
    } else if (!showKind) {
        GreyText(name);
    } else {
        GreyText(name + (QFileInfo(pFile).isDir() ? QStringLiteral(" (Folder)") : QStringLiteral(" (File)")));
    }
}

void FileStaticText::SetFile(const QString &file, bool showKind)
{
    // A relative path is made absolute and cleaned; an empty one clears the item.
    pFile = file.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    pFileName = pFile.isEmpty() ? QString() : displayName(pFile);
    // The help tag would otherwise go on naming the item no longer held.
    if (pFile.isEmpty())
        setToolTip(QString());
    DisplayFileName(showKind);
}

QString FileStaticText::GetFileName()
{
    return pFile.isEmpty() ? QString() : displayName(pFile);
}

bool FileStaticText::GetFileDirectory()
{
    return exists(pFile) && QFileInfo(pFile).isDir();
}

void FileStaticText::Event_MouseEnter()
{
    if (!pFile.isEmpty())
        setToolTip(pFile);
}

void FileStaticText::enterEvent(QEnterEvent *event)
{
    Event_MouseEnter();
    QLabel::enterEvent(event);
}

QString FileStaticText::Descriptor(bool relativeToHome)
{
    // The name ends at the first tab, so a tab inside it would cut the item off on reading.
    QString name = pFileName;
    name.replace(kTab, kSpace);
    if (!exists(pFile))
        return pFileName.isEmpty() ? QString() : name + kTab + kNotFoundMarker;
    return name + kTab + MacFile::SaveInfo(pFile, relativeToHome);
}

void FileStaticText::ShowNotLocated(const QString &name)
{
    setToolTip(QString());
    RedText(name + kNotLocated);
    // pFile is cleared last, so the descriptor later written for this control is the name plus the
    // marker.
    pFile.clear();
}
