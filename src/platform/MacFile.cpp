/*
 * Keeps Mac file metadata in plain file names and symbolic links. A type code is read from, and
 * written as, a file-name suffix that matches one of ProgramTypeCodes in any letter case, and the
 * creator code follows from having such a type. Aliases are symbolic links, which ResolveAlias
 * follows one hop at a time. Save information is either an absolute path or a path under the home
 * folder marked with "~/"; SaveInfo and FolderItemFor convert between the two forms. Trash and
 * reveal hand the item to Qt or the desktop.
 */
#include "platform/MacFile.h"

#include "BuildInfo.h"
#include "platform/SystemFolders.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {
const QString kHomePrefix = QStringLiteral("~/");

// Enough for any real chain; more means a loop.
constexpr int kMaxAliasHops = 40;

// QFileInfo::exists follows links, so without the isSymLink test a broken link would look like a
// free name.
bool itemExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Returns the code in its own spelling, so "TYDS" gives "tyDs". Gives empty when the suffix is not
// a program code.
QString programCodeOf(const QString &suffix)
{
    for (const QString &code : MacFile::ProgramTypeCodes()) {
        if (suffix.compare(code, Qt::CaseInsensitive) == 0)
            return code;
    }
    return {};
}

// For example, "a.b.tyDs" gives "tyDs"; a name without a dot, or with a trailing dot, gives empty.
QString suffixOf(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}

bool renameItem(const QString &from, const QString &to)
{
    // For example, renaming "Note.tyds" to "Note.tyDs" matches when case is ignored but differs
    // otherwise, so it takes the two-step path.
    if (from.compare(to, Qt::CaseInsensitive) == 0 && from != to) {
        // Only the letter case changes: on a case-blind file system the new name "exists"
        // already, so go through a name of our own.
        const QString step = to + QStringLiteral(".renaming");
        if (itemExists(step) || !QFile::rename(from, step))
            return false;
        if (QFile::rename(step, to))
            return true;
        // The second rename failed, so the item goes back under its old name rather than staying
        // under the temporary one.
        QFile::rename(step, from);
        return false;
    }
    // Never overwrites: any item already at the target, even a broken link, makes the rename fail.
    if (itemExists(to))
        return false;
    return QFile::rename(from, to);
}
}

const QStringList &MacFile::ProgramTypeCodes()
{
    static const QStringList codes{QStringLiteral("tyDs"), QStringLiteral("tySs"), QStringLiteral("tySq"),
                                   QStringLiteral("tyRs"), QStringLiteral("tyEs")};
    return codes;
}

QString MacFile::MacType(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("fold");
    if (!info.exists() && !info.isSymLink())
        return {};
    // A non-folder gets a type only from a program suffix, so an ordinary file gives empty.
    return programCodeOf(suffixOf(info.fileName()));
}

QString MacFile::MacCreator(const QString &path)
{
    const QString type = MacType(path);
    if (type.isEmpty() || type == QLatin1String("fold"))
        return {};
    return QString::fromLatin1(BuildInfo::kCreatorCode);
}

QString MacFile::SetMacType(const QString &path, const QString &code)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    // Type codes are case-sensitive, unlike the suffixes that carry them.
    if (!ProgramTypeCodes().contains(code) || info.isDir())
        return path;
    QString name = info.fileName();
    const QString current = suffixOf(name);
    // For example, with code "tyDs", "Doc.tySs" becomes "Doc.tyDs" and "Doc.txt" becomes
    // "Doc.txt.tyDs".
    if (!programCodeOf(current).isEmpty())
        name.chop(current.size() + 1);
    name += QLatin1Char('.') + code;
    const QString target = info.dir().filePath(name);
    if (target == info.filePath())
        return path;
    return renameItem(info.filePath(), target) ? target : QString();
}

bool MacFile::IsAlias(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isSymLink();
}

QString MacFile::ResolveAlias(const QString &path)
{
    if (path.isEmpty())
        return {};
    // Made absolute so that a relative argument resolves against the current folder before any
    // link is followed.
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Looks at most kMaxAliasHops + 1 times; a chain that is still linking after that counts as a
    // loop and gives empty.
    for (int hop = 0; hop <= kMaxAliasHops; ++hop) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return info.exists() ? current : QString();
        const QString next = info.symLinkTarget();
        if (next.isEmpty())
            return {};
        current = QDir::cleanPath(next);
    }
    return {};
}

QString MacFile::CreateAlias(const QString &target, const QString &folder)
{
    const QFileInfo targetInfo(target);
    if (target.isEmpty() || !targetInfo.exists() || folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    const QDir dir(folder);
    const QString fileName = targetInfo.fileName();
    const QString suffix = suffixOf(fileName);
    const QString stem = suffix.isEmpty() ? fileName : fileName.left(fileName.size() - suffix.size() - 1);
    const QString tail = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    QString aliasPath = dir.filePath(fileName);
    // For example, when "Report.tyDs" is taken it tries "Report alias.tyDs", then "Report alias
    // 2.tyDs", and so on; the first try adds no number.
    for (int n = 1; itemExists(aliasPath); ++n) {
        const QString counter = n == 1 ? QString() : QLatin1Char(' ') + QString::number(n);
        aliasPath = dir.filePath(stem + QStringLiteral(" alias") + counter + tail);
    }
    // The link holds the target's absolute path, so it still points to the target if the alias
    // itself is moved.
    const QString linkTarget = QDir::cleanPath(targetInfo.absoluteFilePath());
    if (!QFile::link(linkTarget, aliasPath))
        return {};
    return QDir::cleanPath(QFileInfo(aliasPath).absoluteFilePath());
}

QString MacFile::SaveInfo(const QString &path, bool relativeToHome)
{
    if (!relativeToHome)
        return path;
    // A path outside the home folder comes out with "../" steps, such as "~/../other/x", and the
    // cleanPath in FolderItemFor folds them back.
    return kHomePrefix + QDir(SystemFolders::UserHome()).relativeFilePath(path);
}

QString MacFile::FolderItemFor(const QString &saveInfo)
{
    if (saveInfo.startsWith(kHomePrefix))
        return QDir::cleanPath(SystemFolders::UserHome() + QLatin1Char('/') + saveInfo.mid(kHomePrefix.size()));
    if (saveInfo.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(saveInfo);
    return QString();
}

bool MacFile::MoveToTrash(const QString &path, QString *failure)
{
    if (path.isEmpty() || !itemExists(path)) {
        if (failure)
            *failure = QStringLiteral("the item does not exist");
        return false;
    }
#ifndef Q_OS_MACOS
    // Qt makes the Trash folder itself but not the data folder it lives in; without that the
    // file would go to a trash at the top of its volume instead of the user's own.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
#endif
    QFile file(path);
    if (file.moveToTrash())
        return true;
    if (failure)
        *failure = file.errorString();
    return false;
}

bool MacFile::RevealInFileManager(const QString &path)
{
    const QFileInfo info(path);
    // A broken link still counts as present here, so the reveal is attempted for it.
    if (path.isEmpty() || !itemExists(path))
        return false;
#ifdef Q_OS_MACOS
    return QProcess::startDetached(QStringLiteral("/usr/bin/open"), {QStringLiteral("-R"), info.absoluteFilePath()});
#else
    // Freedesktop file managers have no common "select this item"; open its folder instead.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
#endif
}
