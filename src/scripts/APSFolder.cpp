/*
 * Keeps the list of runnable scripts and applications in the AppleScripts folder, and imports,
 * finds and runs the folder's items. The FolderStore member owns the folder. It is given the
 * comma-joined list at construction, and Idle hands it LoadScriptNames again to poll with.
 * ImportScript puts an alias, or a copy for a locked file, into the folder. FindScriptFile turns a
 * listed name back into the resolved item, and Run picks how to start it from that item's suffix.
 * ExecuteAppleScript reports only success, while TestAppleScript shows a message for each kind of
 * failure.
 */
#include "scripts/APSFolder.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "platform/AppleScriptBridge.h"
#include "platform/MacFile.h"
#include "platform/MacProcess.h"
#include "platform/Thread.h"
#include "services/FileServices.h"
#include "ui/base/Idle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString APSFolder::kNotifyName = QStringLiteral("AppleScriptNames");

namespace {

const QString kFolderName = QStringLiteral("AppleScripts");

// Each template has a title before the first semicolon and the text after it. The arguments fill
// the * places in order, as in kExecuteFailed, where the two take the name and then the reason.
const QString kUnableToRead = QStringLiteral(
    "Unable to read AppleScripts;+ is unable to read the AppleScripts contained in the dedicated application folder "
    "'*' contained within your documents folder, within your account area. Please adjust the access rights and try "
    "again.");
const QString kImportMissing = QStringLiteral(
    "Unable to import AppleScript/Application file;+ has been unable to import the AppleScript/Application file (*) "
    "to the AppleScript folder because it represents a non-existant file.");
const QString kImportUnreadable = QStringLiteral(
    "Unable to import AppleScript/Application file;+ has been unable to import the AppleScript/Application file (*) "
    "to the AppleScript folder because it represents either an unreadable file. The file permissions need to be "
    "adjusted before continuing.");
const QString kAliasFailed = QStringLiteral(
    "Unable to import AppleScript/Application file;+ has been unable to import the AppleScript/Application file (*) "
    "to the AppleScript folder because an alias to the file could not be created.. ");
const QString kReplaceQuestion = QStringLiteral(
    "AppleScript file already available.;An AppleScript with the same name (*) already exists, do you want to "
    "replace it?;Yes,No");
const QString kUnknown = QStringLiteral(
    "Specified AppleScript/Application unknown;The specified AppleScript/Application (*) does not appear in the list "
    "of available AppleScripts/Applications.");
const QString kExecuteFailed = QStringLiteral(
    "Unable to execute AppleScript/Application file;+ has been unable to execute the AppleScript/Application file (*) "
    "because *.");
const QString kNotRunnable = QStringLiteral(
    "Script type cannot be recognised;The selected script (*) cannot be recognised as either a 'runnable' "
    "AppleScript or as an application, consequently the script cannot be executed.");

// When gError is absent the message is dropped without notice.
void display(const QString &messageTemplate, const QStringList &arguments)
{
    if (gError)
        gError->Display(messageTemplate, 2, Errors::Arguments(arguments));
}

// The suffix is kept only when the name has a dot, so "Backup" yields an empty suffix whatever the
// split returns.
QString suffixOf(const QString &fileName)
{
    QString baseName;
    QString suffix;
    FileServices().SplitFileName(fileName, baseName, suffix);
    return fileName.contains(u'.') ? suffix : QString();
}

QString baseNameOf(const QString &fileName)
{
    QString baseName;
    QString suffix;
    FileServices().SplitFileName(fileName, baseName, suffix);
    return baseName;
}

// A library item: its resolved item has a script or application suffix, or is an application.
bool isLibraryItem(const QString &resolved)
{
    // Suffixes compare without case, so "Run.SCPT" counts. An item of Mac file type APPL counts
    // too, whatever its suffix.
    static const QStringList suffixes = {QStringLiteral("scpt"), QStringLiteral("applescript"), QStringLiteral("app")};
    const QString suffix = suffixOf(QFileInfo(resolved).fileName());
    return suffixes.contains(suffix, Qt::CaseInsensitive) || MacFile::MacType(resolved) == QLatin1String("APPL");
}

QFileInfoList folderItems(const QString &folder)
{
    // Returning nothing here keeps QDir from listing the current directory for an empty path.
    if (folder.isEmpty())
        return {};
    // Hidden and system entries are included and nothing is sorted, so the list follows the order
    // the filesystem gives.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::NoSort);
}

}

APSFolder::APSFolder() : pStore(kFolderName, {kNotifyName}, kUnableToRead, QString())
{
    // The list is loaded and registered before the idle timer exists, so the store already holds
    // it when polling starts.
    pStore.Register(LoadScriptNames());
    pTimer = std::make_unique<::Idle>(kPollPeriod, this);
}

APSFolder::~APSFolder() = default;

QString APSFolder::LoadScriptNames()
{
    QString names;
    for (const QFileInfo &entry : folderItems(pStore.Folder())) {
        // An alias whose target is gone has no resolved item and is passed over.
        const QString resolved = MacFile::ResolveAlias(entry.filePath());
        if (!resolved.isEmpty() && isLibraryItem(resolved)) {
            if (!names.isEmpty())
                names += kComma;
            // The listed name is the folder entry's own base name, for example "Backup" for an
            // alias "Backup.scpt", not the name of the target.
            names += baseNameOf(entry.fileName());
        }
        // Yields after each entry, so a large folder does not hold up other work while it is read.
        Thread::Yield();
    }
    return names;
}

void APSFolder::ImportScript(const QString &file)
{
    const QFileInfo source(file);
    // Existence is checked before readability, because a missing file would also fail the read
    // check with the wrong message.
    if (file.isEmpty() || !source.exists()) {
        display(kImportMissing, {source.fileName()});
        return;
    }
    if (!source.isReadable()) {
        display(kImportUnreadable, {source.fileName()});
        return;
    }
    QString existing;
    // Entries match on the whole file name, suffix included and without case, and the first match
    // wins.
    for (const QFileInfo &entry : folderItems(pStore.Folder())) {
        if (entry.fileName().compare(source.fileName(), Qt::CaseInsensitive) == 0) {
            existing = entry.filePath();
            break;
        }
        Thread::Yield();
    }
    if (!existing.isEmpty()) {
        // The folder's own item, or the very file an alias of it points to: nothing to do, and
        // deleting it first would lose the user's file.
        if (QFileInfo(existing).absoluteFilePath() == source.absoluteFilePath()
            || FolderStore::SameFile(existing, source.absoluteFilePath()))
            return;
        if (!pStore.AskToReplace(kReplaceQuestion, Errors::Arguments({baseNameOf(source.fileName())})))
            return;
        // The item itself goes (an alias, never its target; a copied bundle with its contents).
        if (QFileInfo(existing).isDir() && !QFileInfo(existing).isSymLink())
            QDir(existing).removeRecursively();
        else
            QFile::remove(existing);
    }
    // A locked file cannot be relied on to stay where it is found: it is copied in.
    if (!source.isWritable() && source.isFile())
        FileServices().CopyFile(source.absoluteFilePath(), pStore.Folder());
    else
        CreateAliasInFolder(source.absoluteFilePath());
}

void APSFolder::CreateAliasInFolder(const QString &file)
{
    // An empty path from CreateAlias is taken as failure.
    if (FileServices().CreateAlias(file, pStore.Folder()).isEmpty())
        display(kAliasFailed, {QFileInfo(file).fileName()});
}

QString APSFolder::FindScriptFile(const QString &name)
{
    // Found by the name the list shows (the folder's own item less its suffix), or the whole name.
    for (const QFileInfo &entry : folderItems(pStore.Folder())) {
        // "Backup" matches "Backup.scpt" through its base name, and "Backup.scpt" matches it
        // whole. A matching entry whose alias will not resolve is skipped, and the search goes on
        // to later entries.
        if (baseNameOf(entry.fileName()).compare(name, Qt::CaseInsensitive) == 0
            || entry.fileName().compare(name, Qt::CaseInsensitive) == 0) {
            const QString resolved = MacFile::ResolveAlias(entry.filePath());
            if (!resolved.isEmpty())
                return resolved;
        }
        Thread::Yield();
    }
    return QString();
}

APSFolder::Outcome APSFolder::Run(const QString &name, QString &item, QString &reason)
{
    // item is set before any outcome is known, so callers can name the resolved item even when it
    // cannot be run.
    item = FindScriptFile(name);
    if (item.isEmpty())
        return Outcome::NotFound;
    // The suffix comes from the resolved item, not from the alias name shown in the list.
    const QString suffix = suffixOf(QFileInfo(item).fileName());
    if (suffix.compare(QLatin1String("scpt"), Qt::CaseInsensitive) == 0) {
        // Any output, the script's own result or an error, counts as a failure.
        const AppleScriptResult result = AppleScriptBridge::RunScriptFile(item);
        QStringList said;
        for (const QString &text : {result.Output, result.ErrorText}) {
            if (!text.trimmed().isEmpty())
                said.append(text.trimmed());
        }
        reason = said.join(QLatin1Char(' '));
        // Success needs both the bridge's success flag and no output or error text at all.
        return result.Succeeded && said.isEmpty() ? Outcome::Succeeded : Outcome::Failed;
    }
    if (suffix.compare(QLatin1String("app"), Qt::CaseInsensitive) == 0)
        return MacProcess::LaunchApplication(item, &reason) ? Outcome::Succeeded : Outcome::Failed;
    // Items listed only for an .applescript suffix, or for their APPL type without an .app suffix,
    // end here.
    return Outcome::NotRunnable;
}

bool APSFolder::ExecuteAppleScript(const QString &name)
{
    QString item;
    QString reason;
    // The resolved item and the reason are thrown away; the caller learns only success.
    return Run(name, item, reason) == Outcome::Succeeded;
}

void APSFolder::TestAppleScript(const QString &name)
{
    QString item;
    QString reason;
    switch (Run(name, item, reason)) {
    case Outcome::Succeeded:
        break;
    case Outcome::NotFound:
        display(kUnknown, {name});
        break;
    case Outcome::Failed:
        display(kExecuteFailed, {name, reason});
        break;
    case Outcome::NotRunnable:
        // This message names the resolved item's file rather than the name that was asked for.
        display(kNotRunnable, {QFileInfo(item).fileName()});
        break;
    }
}

void APSFolder::Idle()
{
    // The store gets the loader itself rather than a list, so the folder is read afresh each time
    // the store calls it.
    pStore.Poll([this] { return LoadScriptNames(); });
}
