/*
 * Manages the scanning definitions folder through a FolderStore, which here supplies the folder
 * path, the published names, the poll, the replace question and the main window. This class adds
 * the listing of definition files and the import, duplicate, rename and delete operations on them.
 * The constructor registers a first listing, loads both lists and then starts an Idle timer whose
 * ticks call Idle, which hands LoadDefinitionNames to the store's poll. Files are looked up only
 * among the folder's own entries, ignoring case, through FindEntry and FindDefinitionFile. The
 * processing list and the display order are held as comma-joined text and written to XML list
 * files, with failures shown through display rather than thrown.
 */
#include "definitions/DefinitionsFolder.h"

#include "common/Globals.h"
#include "common/XMLFileEnvelope.h"
#include "definitions/Definition.h"
#include "definitions/ListXmlReader.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "errors/FileXMLException.h"
#include "platform/Thread.h"
#include "ui/base/ClassHook.h"
#include "services/FileServices.h"
#include "ui/base/Idle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <algorithm>

// kNotifyName is handed to the store as the name the listing is published under. Both list files
// are looked up through FindEntry, so a file spelled in another letter case is still found.
const QString DefinitionsFolder::kNotifyName = QStringLiteral("DefinitionNames");
const QString DefinitionsFolder::kProcessingListFile = QStringLiteral("DefinitionProcessingList.xml");
const QString DefinitionsFolder::kDisplayOrderFile = QStringLiteral("DefinitionDisplayOrderList.xml");

namespace {

const QString kFolderName = QStringLiteral("Definitions");
const QString kListFileType = QStringLiteral("Definition Processing/Display List");
const QString kListElement = QStringLiteral("DefinitionName");
// LoadList appends this after the file name and kSemiColon to fill a list template's arguments
// when the text is not valid XML.
const QString kInvalidXML = QStringLiteral(" the file contains invalid XML");

// Handed to the store together with kUnableToWrite. ImportDefinition also shows it at level 2 with
// the source file's name when that file is missing or unreadable.
const QString kUnableToRead = QStringLiteral(
    "Unable to read scanning definitions.;+ is unable to read the scanning definitions contained in the dedicated "
    "application folder '*' contained within your documents folder, within your account area. Please adjust the "
    "access rights and try again.");
const QString kUnableToWrite = QStringLiteral(
    "Unable to write scanning definitions.;+ will be unable to write scanning definitions to the dedicated "
    "application folder '*' contained within your documents folder, within your account area. Please adjust the "
    "access rights and try again.");
// ImportDefinition passes this to pStore.AskToReplace with the base name; a false answer ends the
// import with nothing copied.
const QString kReplaceQuestion = QStringLiteral(
    "Definition file already available.;A definition with the same name (*) already exists, do you want to "
    "replace it?;Yes,No");
// The four list templates are filled with a file name and a reason by LoadList and SaveList.
const QString kProcessingListUnreadable = QStringLiteral(
    "Unable to retrieve the definition Processing List;+ has been unable to retrieve the list of queued definitions "
    "from the file '*' because *.\rNB. You must reselect the definitions to be queued.");
const QString kDisplayOrderUnreadable = QStringLiteral(
    "Unable to retrieve the definition Display Order List;+ has been unable to retrieve the definition display order "
    "from the file '*' because *.\rNB. The definitions will be displayed in creation order.");
const QString kProcessingListUnwritable = QStringLiteral(
    "Unable to write the Processing List file;+ has been unable to write the processing list file '*' because *. "
    "\rNB. Any changes you may have made to the list of queued definitions will not have been saved. ");
const QString kDisplayOrderUnwritable = QStringLiteral(
    "Unable to write the definition Display Order List;+ has been unable to write the display order list file '*' "
    "because *. \rNB. Any changes you may have made to the display order of definitions will not have been saved. ");

using ControlWindowHook = ClassHook<DefinitionsFolder, DefinitionsFolder::ControlWindowFactory>;

// Shows a message only while the global reporter gError is set; when it is not set, list file
// failures pass without a message.
void display(const QString &messageTemplate, qint32 level, const QString &arguments)
{
    if (gError)
        gError->Display(messageTemplate, level, arguments);
}

}

// pFolder is read from pStore in the initialiser list, which works because pStore is declared
// first. Both lists are loaded before the timer exists, so no poll can run on half-loaded state.
DefinitionsFolder::DefinitionsFolder()
    : pStore(kFolderName, {kNotifyName}, kUnableToRead, kUnableToWrite), pFolder(pStore.Folder())
{
    pStore.Register(LoadDefinitionNames());
    LoadDefinitionDisplayOrderList();
    LoadDefinitionProcessingList();
    // The timer is given this object as its idler with a period of kPollPeriod (5000 ms).
    pTimer = std::make_unique<::Idle>(kPollPeriod, this);
}

DefinitionsFolder::~DefinitionsFolder() = default;

// An empty folder path gives the empty list. Hidden and system files are listed too, and only
// entries whose suffix equals kFileSuffix (in any case) contribute their base names.
QString DefinitionsFolder::LoadDefinitionNames()
{
    if (pFolder.isEmpty())
        return QString();
    QFileInfoList entries =
        QDir(pFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // Creation order where the file system keeps it, then the name: the same folder always
    // lists the same way, and definitions without a place in the display order show oldest first.
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
        // Birth times decide only when both are known and differ. Example: "b" born before "a"
        // lists as "b,a". With unknown times, "Alpha" and "alpha" are equal ignoring case, so the
        // case-sensitive compare puts "Alpha" first ('A' is 65, 'a' is 97).
        const QDateTime bornA = a.birthTime();
        const QDateTime bornB = b.birthTime();
        if (bornA.isValid() && bornB.isValid() && bornA != bornB)
            return bornA < bornB;
        const int byName = a.fileName().compare(b.fileName(), Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : a.fileName() < b.fileName();
    });

    QString names;
    for (const QFileInfo &entry : entries) {
        if (!entry.isDir()) {
            QString baseName;
            QString suffix;
            FileServices().SplitFileName(entry.fileName(), baseName, suffix);
            if (suffix.compare(Definition::kFileSuffix, Qt::CaseInsensitive) == 0) {
                if (!names.isEmpty())
                    names += kComma;
                names += baseName;
            }
        }
        Thread::Yield();
    }
    return names;
}

QString DefinitionsFolder::GetDefinitionNames() const
{
    return pStore.Names();
}

QString DefinitionsFolder::GetDefinitionDisplayOrder() const
{
    return pDefinitionDisplayOrder;
}

QString DefinitionsFolder::GetDefinitionProcessingList() const
{
    return pDefinitionProcessingList;
}

void DefinitionsFolder::LoadDefinitionDisplayOrderList()
{
    pDefinitionDisplayOrder = LoadList(kDisplayOrderFile, kDisplayOrderUnreadable);
}

void DefinitionsFolder::LoadDefinitionProcessingList()
{
    pDefinitionProcessingList = LoadList(kProcessingListFile, kProcessingListUnreadable);
}

void DefinitionsFolder::SaveDefinitionProcessingList(const QString &list)
{
    // A change only in letter case, such as "A,B" against "a,b", is neither held nor written.
    if (list.compare(pDefinitionProcessingList, Qt::CaseInsensitive) == 0)
        return;
    // Held first: a failed write keeps the new list for this session.
    pDefinitionProcessingList = list;
    SaveList(kProcessingListFile, QStringLiteral("ProcessingList"), list, kProcessingListUnwritable);
}

void DefinitionsFolder::SaveDefinitionDisplayOrderList(const QString &list)
{
    if (list.compare(pDefinitionDisplayOrder, Qt::CaseInsensitive) == 0)
        return;
    pDefinitionDisplayOrder = list;
    SaveList(kDisplayOrderFile, QStringLiteral("DisplayOrderList"), list, kDisplayOrderUnwritable);
}

// Checks the names of the last poll, so a file created since then is not yet found.
bool DefinitionsFolder::FindDefinitionName(const QString &name)
{
    return ListContains(pStore.Names(), name);
}

// An existing file is answered in its own spelling. Otherwise a path is built only for a name that
// passes nameFault. Example: "Scan1" with no file gives "<folder>/Scan1.<suffix>", while "../x"
// gives empty.
QString DefinitionsFolder::GetDefinitionFile(const QString &name)
{
    const QString existing = FindDefinitionFile(name);
    if (!existing.isEmpty())
        return existing;
    if (pFolder.isEmpty() || !Definition::nameFault(name).isEmpty())
        return QString();
    return QDir(pFolder).filePath(name + QLatin1Char('.') + Definition::kFileSuffix);
}

void DefinitionsFolder::ImportDefinition(const QString &file)
{
    const QFileInfo source(file);
    // An unreadable source is reported at level 2 and the import stops without throwing.
    if (file.isEmpty() || !source.exists() || !source.isReadable()) {
        display(kUnableToRead, 2, source.fileName());
        return;
    }
    QString baseName;
    QString suffix;
    FileServices().SplitFileName(source.fileName(), baseName, suffix);
    // The file's name becomes the definition's name, its file name and an entry of the lists.
    const QString fault = Definition::nameFault(baseName);
    if (!fault.isEmpty())
        throw FileIOException(source.fileName(), QStringLiteral("its name ") + fault);

    // Matches the same full file name in any case first. For a file with the definition suffix, it
    // then also matches any definition of the same base name, so "Scan.TYDS" finds "scan.tyDs".
    QString existing = FindEntry(source.fileName());
    if (existing.isEmpty() && suffix.compare(Definition::kFileSuffix, Qt::CaseInsensitive) == 0)
        existing = FindDefinitionFile(baseName);
    // Dropping a file that already is the folder's own changes nothing.
    if (!existing.isEmpty() && FolderStore::SameFile(existing, file))
        return;
    // A file that holds no readable definition is refused before it could replace one.
    try {
        // Only an XML failure is turned into FileIOException with kInvalidXMLReason; a
        // FileIOException from reading passes out unchanged.
        Definition readable(file);
    } catch (const FileXMLException &) {
        throw FileIOException(source.fileName(), Definition::kInvalidXMLReason);
    }
    if (existing.isEmpty()) {
        // With no file of that name, the file is copied into the folder under its own name without
        // asking.
        FileServices().CopyFile(file, pFolder);
        return;
    }
    if (!pStore.AskToReplace(kReplaceQuestion, baseName))
        return;

    // Copied before the old entry goes: the copy replaces a same-named file in one step, and a
    // failed copy leaves the old definition in place.
    const QString target = QDir(pFolder).filePath(source.fileName());
    FileServices().CopyFile(file, target);
    // The old file is removed only when it is a different entry from the copy. Example:
    // "scan.tyDs" replaced by "Scan.tyDs" on a case-sensitive file system leaves two files until
    // the old one is removed. On a case-insensitive one both are the same file, and it is kept.
    if (!FolderStore::SameFile(existing, target))
        QFile::remove(existing);
}

// An unknown source name does nothing. Unlike RenameDefinition, a new name that differs only in
// case finds the source itself and throws.
void DefinitionsFolder::DuplicateDefinition(const QString &name, const QString &newName)
{
    Definition::ThrowIfNameInvalid(newName);
    const QString source = FindDefinitionFile(name);
    if (source.isEmpty())
        return;
    const QString taken = FindDefinitionFile(newName);
    if (!taken.isEmpty()) {
        throw FileIOException(QFileInfo(source).fileName(), QStringLiteral("a definition file named '%1' already exists")
                                                                .arg(QFileInfo(taken).fileName()));
    }
    FileServices().CopyFile(source, QDir(pFolder).filePath(newName + QLatin1Char('.') + Definition::kFileSuffix));
}

bool DefinitionsFolder::FindProcessingName(const QString &name)
{
    return ListContains(pDefinitionProcessingList, name);
}

// Writes one kListElement per comma-separated field, in order. An empty list splits into one empty
// field, so it writes one empty element.
QString DefinitionsFolder::SaveListAsXML(const QString &rootName, const QString &list)
{
    XMLFileEnvelope document(rootName, kListFileType);
    const QStringList names = list.split(kComma);
    for (const QString &name : names) {
        document.WriteValueElement(kListElement, name);
        Thread::Yield();
    }
    return document.ToString();
}

// A parse error is not caught here. XmlReaderException reaches the caller, and LoadList turns it
// into a message.
QString DefinitionsFolder::LoadListFromXML(const QString &xml)
{
    ListXmlReader reader;
    reader.Parse(xml);
    return reader.GetList();
}

// An unknown name, or a removal the file system refuses, does nothing. The listing changes only at
// the next poll or ForceUpdate.
void DefinitionsFolder::DeleteDefinition(const QString &name)
{
    const QString file = FindDefinitionFile(name);
    if (!file.isEmpty())
        QFile::remove(file);
}

// Example: renaming "scan" to "Scan" finds "scan.tyDs" itself as the taken file. SameFile is then
// true, so the rename goes ahead.
void DefinitionsFolder::RenameDefinition(const QString &name, const QString &newName)
{
    Definition::ThrowIfNameInvalid(newName);
    const QString source = FindDefinitionFile(name);
    if (source.isEmpty())
        return;
    // Another definition's file is never replaced; a change of letter case finds the file itself.
    const QString taken = FindDefinitionFile(newName);
    if (!taken.isEmpty() && !FolderStore::SameFile(taken, source)) {
        throw FileIOException(QFileInfo(source).fileName(), QStringLiteral("a definition file named '%1' already exists")
                                                                .arg(QFileInfo(taken).fileName()));
    }
    // A refusal of the file system leaves the file as it was; the next poll shows that.
    QFile::rename(source, QDir(pFolder).filePath(newName + QLatin1Char('.') + Definition::kFileSuffix));
}

bool DefinitionsFolder::HasDefinitionControlWindow()
{
    return pStore.HasWindow();
}

// The lambda is only the maker. It calls the registered hook with this store, and the hook gives
// nullptr while no factory is set.
QWidget *DefinitionsFolder::GetDefinitionControlWindow()
{
    return pStore.Window([this] { return ControlWindowHook::Call(this); });
}

void DefinitionsFolder::ForceUpdate()
{
    Idle();
}

QString DefinitionsFolder::GetFolder() const
{
    return pFolder;
}

// The hook is static, so the factory set here is used by every store.
void DefinitionsFolder::SetControlWindowFactory(ControlWindowFactory factory)
{
    ControlWindowHook::Set(std::move(factory));
}

// The store calls the lambda to relist the folder. The header states this happens only when the
// folder's modification date changed.
void DefinitionsFolder::Idle()
{
    pStore.Poll([this] { return LoadDefinitionNames(); });
}

// Tries the exact path first. It then scans every entry, including folders, for a case-insensitive
// match and returns the spelling found on disk, as in "definitionprocessinglist.xml" for
// kProcessingListFile.
QString DefinitionsFolder::FindEntry(const QString &fileName) const
{
    if (pFolder.isEmpty() || fileName.isEmpty())
        return QString();
    const QDir folder(pFolder);
    if (QFileInfo::exists(folder.filePath(fileName)))
        return folder.filePath(fileName);
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return folder.filePath(entry);
    }
    return QString();
}

// Only files are scanned. A file whose name is exactly "<name>.<suffix>" wins at once. Otherwise
// the first case-insensitive match of base name and suffix, in the folder's name order, is kept.
QString DefinitionsFolder::FindDefinitionFile(const QString &name) const
{
    if (pFolder.isEmpty() || name.isEmpty())
        return QString();
    const QDir folder(pFolder);
    // Only names of the folder's own entries are matched, so no name can reach outside it.
    const QString exact = name + QLatin1Char('.') + Definition::kFileSuffix;
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QString found;
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == exact)
            return entry.filePath();
        QString baseName;
        QString suffix;
        FileServices().SplitFileName(entry.fileName(), baseName, suffix);
        if (found.isEmpty() && suffix.compare(Definition::kFileSuffix, Qt::CaseInsensitive) == 0
            && baseName.compare(name, Qt::CaseInsensitive) == 0)
            found = entry.filePath();
    }
    return found;
}

// A missing file gives the empty list with no message. A read failure shows the exception's file
// and reason, and invalid XML shows the file name and kInvalidXML; both then give the empty list.
QString DefinitionsFolder::LoadList(const QString &fileName, const QString &messageTemplate)
{
    const QString file = FindEntry(fileName);
    if (file.isEmpty())
        return QString();
    QString text;
    try {
        text = FileServices().ReadFile(file, kDefaultEncoding);
    } catch (const FileIOException &error) {
        display(messageTemplate, 2, Errors::Arguments({error.GetFileName(), error.GetReason()}));
        return QString();
    }
    try {
        return LoadListFromXML(text);
    } catch (const XmlReaderException &) {
        display(messageTemplate, 2, QFileInfo(file).fileName() + kSemiColon + kInvalidXML);
        return QString();
    }
}

// An existing entry is rewritten in its own spelling, so no second file differing only in case
// appears. A failed write is shown, not thrown, and the held list keeps the new value.
void DefinitionsFolder::SaveList(const QString &fileName, const QString &rootName, const QString &list,
                                 const QString &messageTemplate)
{
    QString file = FindEntry(fileName);
    if (file.isEmpty() && !pFolder.isEmpty())
        file = QDir(pFolder).filePath(fileName);
    try {
        FileServices().WriteFile(file, SaveListAsXML(rootName, list));
    } catch (const FileIOException &error) {
        display(messageTemplate, 2, Errors::Arguments({error.GetFileName(), error.GetReason()}));
    }
}

// Fields are compared ignoring case but are not trimmed. Example: "A, B" does not contain "B",
// because its second field is " B".
bool DefinitionsFolder::ListContains(const QString &list, const QString &name)
{
    // The empty text is the empty list, not a list of one empty name.
    if (list.isEmpty())
        return false;
    const QStringList fields = list.split(kComma);
    for (const QString &field : fields) {
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return true;
        Thread::Yield();
    }
    return false;
}
