/*
 * Implements the file operations of a script library over a FolderStore's folder. Lookups go
 * through FindFile. For a well-formed name it first tries the direct path; otherwise it scans the
 * folder's own files, taking the exact spelling first and then the first match that ignores case.
 * Writes, copies and renames build new paths only through NewFile or FileName, after NameFault has
 * accepted the name. Raise turns each file-system failure into a ScriptException carrying the
 * level-2 message built from the library's template.
 */
#include "scripts/ScriptFiles.h"

#include "common/Globals.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "platform/Thread.h"
#include "services/FileServices.h"

#include <QDir>
#include <QFile>

namespace ScriptFilesLocal {

const Errors &messages()
{
    // Without the global error handler a local Errors builds the messages.
    static Errors own;
    return gError ? *gError : own;
}

QFileInfoList entries(const QString &folder, QDir::Filters kinds, QDir::SortFlags order)
{
    // An empty folder path gives no entries rather than a listing of the current directory.
    if (folder.isEmpty())
        return {};
    // Hidden and system entries are listed too, so dot files and broken aliases are seen; the
    // callers filter them.
    return QDir(folder).entryInfoList(kinds | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, order);
}

}

using namespace ScriptFilesLocal;

ScriptFiles::ScriptFiles(FolderStore &store, const QString &suffix, const ScriptFileMessages &messages, bool strict)
    : pStore(store), pSuffix(suffix), pMessages(messages), pStrict(strict)
{
}

QString ScriptFiles::LoadNames() const
{
    QString names;
    for (const QFileInfo &entry : entries(pStore.Folder(), QDir::AllEntries, QDir::NoSort)) {
        // An alias counts by its own name, so the name reads back through it; one whose target
        // is gone or a folder is passed over.
        QString baseName;
        QString suffix;
        FileServices().SplitFileName(entry.fileName(), baseName, suffix);
        // The suffix is compared ignoring case, so "Report.TYSQ" is listed as "Report".
        if (entry.isFile() && suffix.compare(pSuffix, Qt::CaseInsensitive) == 0) {
            if (!names.isEmpty())
                names += kComma;
            names += baseName;
        }
        Thread::Yield();
    }
    return names;
}

bool ScriptFiles::FindName(const QString &name) const
{
    // Splitting an empty list gives one empty string, and the isEmpty test skips it, as it skips
    // the empty pieces around doubled commas.
    const QStringList names = pStore.Names().split(kComma);
    for (const QString &listed : names) {
        if (!listed.isEmpty() && listed.compare(name, Qt::CaseInsensitive) == 0)
            return true;
        Thread::Yield();
    }
    return false;
}

QString ScriptFiles::NameFault(const QString &name) const
{
    // The checks run in order and the first fault found is reported; a name made only of spaces
    // counts as empty.
    if (name.trimmed().isEmpty())
        return QStringLiteral("its name is empty");
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(u':'))
        return QStringLiteral("its name contains a path separator (/, \\ or :)");
    // ".." is refused anywhere in the name, so "v1..2" is refused too.
    if (name.contains(QStringLiteral("..")) || name.startsWith(u'.'))
        return QStringLiteral("its name contains \"..\" or begins with \".\"");
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("its name contains a control character");
    }
    // Only a strict library refuses commas.
    if (pStrict && name.contains(kComma))
        return QStringLiteral("its name contains a comma, which would split it in the list of scripts");
    return QString();
}

QString ScriptFiles::FindFile(const QString &name) const
{
    if (pStore.Folder().isEmpty() || name.isEmpty())
        return QString();
    const QString exact = FileName(name);
    // The usual case, the name as it was written, needs no listing of the folder.
    if (NameFault(name).isEmpty()) {
        const QFileInfo direct(ExactFile(name));
        if (direct.isFile() && direct.fileName() == exact)
            return direct.filePath();
    }
    QString found;
    // The entries are sorted by name, so the fallback is fixed: for "report" with "REPORT.tySq"
    // and "Report.tySq" both present and neither spelt exactly, the first in name order wins.
    for (const QFileInfo &entry : entries(pStore.Folder(), QDir::Files, QDir::Name)) {
        if (entry.fileName() == exact)
            return entry.filePath();
        if (found.isEmpty() && entry.fileName().compare(exact, Qt::CaseInsensitive) == 0)
            found = entry.filePath();
    }
    return found;
}

QString ScriptFiles::ExactFile(const QString &name) const
{
    return pStore.Folder() + QLatin1Char('/') + FileName(name);
}

QString ScriptFiles::FileToRead(const QString &name) const
{
    const QString file = FindFile(name);
    if (!file.isEmpty())
        return file;
    const QString fault = NameFault(name);
    // A faulty name, or no folder at all, raises before any path is built.
    if (!fault.isEmpty() || pStore.Folder().isEmpty())
        Raise(pMessages.read, FileName(name), fault.isEmpty() ? QStringLiteral("the scripts folder is missing") : fault);
    // Not there: the file services give the reason.
    return QDir(pStore.Folder()).filePath(FileName(name));
}

QString ScriptFiles::ReadFile(const QString &file) const
{
    try {
        return FileServices().ReadFile(file, kDefaultEncoding);
    } catch (const FileIOException &error) {
        // The file services' error is passed on with the read template, the file's name and the
        // reason.
        Raise(pMessages.read, error.GetFileName(), error.GetReason());
    }
}

void ScriptFiles::Write(const QString &name, const QString &text) const
{
    // An existing file in any letter case is overwritten in place; only a script without a file
    // goes through NewFile's checks.
    QString file = FindFile(name);
    if (file.isEmpty())
        file = NewFile(name, pMessages.write);
    WriteTo(file, text, pMessages.write);
}

void ScriptFiles::Write(const QFileInfo &file, const QString &text) const
{
    WriteTo(file.absoluteFilePath(), text, pMessages.write);
}

void ScriptFiles::WriteNew(const QString &name, const QString &text) const
{
    // A strict library skips the lookup, so NewFile raises when a file of that name exists; a
    // non-strict one overwrites it.
    QString file = pStrict ? QString() : FindFile(name);
    if (file.isEmpty())
        file = NewFile(name, pMessages.create);
    WriteTo(file, text, pMessages.create);
}

void ScriptFiles::Import(const QString &file) const
{
    const QFileInfo source(file);
    // Import failures are shown at level 2 and return; only a failed copy throws.
    const auto display = [](const QString &messageTemplate, const QString &argument) {
        if (gError)
            gError->Display(messageTemplate, 2, Errors::Arguments({argument}));
    };
    if (file.isEmpty() || !source.exists()) {
        display(pMessages.importMissing, source.fileName());
        return;
    }
    if (!source.isReadable() || !source.isFile()) {
        display(pMessages.importUnreadable, source.fileName());
        return;
    }
    QString existing;
    // Any entry counts, folders and aliases included, compared ignoring case with the dropped
    // file's name.
    for (const QFileInfo &entry : entries(pStore.Folder(), QDir::AllEntries, QDir::NoSort)) {
        if (entry.fileName().compare(source.fileName(), Qt::CaseInsensitive) == 0) {
            existing = entry.filePath();
            break;
        }
        Thread::Yield();
    }
    // The target keeps the spelling of the dropped file's name.
    const QString target = QDir(pStore.Folder()).filePath(source.fileName());
    if (!existing.isEmpty()) {
        // Dropping the folder's own file (or the file an alias of it points to) changes nothing.
        if (FolderStore::SameFile(existing, file))
            return;
        QString baseName;
        QString suffix;
        FileServices().SplitFileName(source.fileName(), baseName, suffix);
        // The question names the script by its base name; declining leaves the folder unchanged.
        if (!pStore.AskToReplace(pMessages.replaceQuestion, Errors::Arguments({baseName})))
            return;
    }
    // Copied before the old entry goes: the copy replaces a same-named entry (an alias itself,
    // never its target) in one step, and a failed copy leaves the old script in place.
    try {
        FileServices().CopyFile(file, target);
    } catch (const FileIOException &error) {
        Raise(pMessages.import, error.GetFileName(), error.GetReason());
    }
    // The old entry is removed only when it is a different file: "report.tySq" replaced by
    // "Report.tySq" on a case-sensitive disk leaves two entries after the copy and removes the
    // first. On a case-insensitive disk both paths reach one file, so it is kept.
    if (!existing.isEmpty() && existing != target && !FolderStore::SameFile(existing, target))
        QFile::remove(existing);
}

void ScriptFiles::Duplicate(const QString &name, const QString &newName) const
{
    const QString source = FindFile(name);
    if (source.isEmpty())
        return;
    // NewFile raises for a refused or taken new name, or a missing folder, before anything is
    // copied.
    const QString target = NewFile(newName, pMessages.copy);
    try {
        FileServices().CopyFile(source, target);
    } catch (const FileIOException &error) {
        Raise(pMessages.copy, error.GetFileName(), error.GetReason());
    }
}

bool ScriptFiles::Rename(const QString &name, const QString &newName) const
{
    const QString source = FindFile(name);
    if (source.isEmpty())
        return false;
    const QString fault = NameFault(newName);
    if (!fault.isEmpty())
        Raise(pMessages.rename, FileName(name), fault);
    // Another script's file is never replaced; a change of letter case finds the file itself.
    const QString taken = FindFile(newName);
    // A rename that only changes letter case finds the source itself, which SameFile lets through.
    if (!taken.isEmpty() && !FolderStore::SameFile(taken, source))
        Raise(pMessages.rename, FileName(name), QStringLiteral("a script file of the new name already exists"));
    QFile file(source);
    if (!file.rename(QDir(pStore.Folder()).filePath(FileName(newName))))
        Raise(pMessages.rename, FileName(name), file.errorString());
    return true;
}

void ScriptFiles::Remove(const QString &name) const
{
    const QString found = FindFile(name);
    if (found.isEmpty())
        return;
    QFile file(found);
    // A remove that fails on a file that has meanwhile gone is not reported.
    if (!file.remove() && file.exists())
        Raise(pMessages.remove, QFileInfo(found).fileName(), file.errorString());
}

void ScriptFiles::Raise(const QString &messageTemplate, const QString &fileName, const QString &reason) const
{
    // The arguments fill the template in order: first the file's name, then the reason.
    throw ScriptException(0, messages().BuildMessage(messageTemplate, 2, Errors::Arguments({fileName, reason})));
}

QString ScriptFiles::NewFile(const QString &name, const QString &messageTemplate) const
{
    const QString fileName = FileName(name);
    const QString fault = NameFault(name);
    if (!fault.isEmpty())
        Raise(messageTemplate, fileName, fault);
    if (pStore.Folder().isEmpty())
        Raise(messageTemplate, fileName, QStringLiteral("the scripts folder is missing"));
    // Another script's file, made since the last poll, is never replaced.
    if (!FindFile(name).isEmpty())
        Raise(messageTemplate, fileName, QStringLiteral("a script file of that name already exists"));
    return QDir(pStore.Folder()).filePath(fileName);
}

void ScriptFiles::WriteTo(const QString &file, const QString &text, const QString &messageTemplate) const
{
    try {
        // A write failure is raised with the caller's template, so a new script reports "create"
        // and an existing one "write".
        FileServices().WriteFile(file, text);
    } catch (const FileIOException &error) {
        Raise(messageTemplate, error.GetFileName(), error.GetReason());
    }
}
