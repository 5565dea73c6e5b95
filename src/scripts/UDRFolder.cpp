#include "scripts/UDRFolder.h"

#include "app/FileServices.h"
#include "app/Globals.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "platform/Thread.h"
#include "platform/basic/BasicScript.h"
#include "scripts/CompileErrors.h"
#include "scripts/UDRScript.h"
#include "ui/base/Idle.h"

#include <QDir>
#include <QFile>
#include <QWidget>

const QString UDRFolder::kNotifyName = QStringLiteral("BASICScriptNames");
const QString UDRFolder::kFileSuffix = QStringLiteral("tySs");

namespace {

const QString kUDRFolderName = QStringLiteral("BASIC Scripts");

const QString kUDRUnableToRead = QStringLiteral(
    "Unable to read BASIC scripts;+ is unable to read the BASIC scripts contained in the dedicated application folder "
    "'*' contained within your documents folder, within your account area. Please adjust the access rights and try "
    "again.");
const QString kUnableToWrite = QStringLiteral(
    "Unable to write BASIC scripts;+ will be unable to write BASIC scripts to the dedicated application folder '*' "
    "contained within your documents folder, within your account area. Please adjust the access rights and try "
    "again.");
const QString kReadFailed = QStringLiteral(
    "Unable to read BASIC script file;+ has been unable to retrieve the script (*) because *. Please check the '+ "
    "BASIC scripts' folder in your document folder.");
const QString kWriteFailed = QStringLiteral(
    "Unable to write BASIC script file;+ has been unable to write the script file (*) because *. \r\rNB. Any changes "
    "you may have made will not have been saved. ");
const QString kCreateFailed = QStringLiteral(
    "Unable to create new BASIC script file;+ has been unable to create a new script file (*) because *. ");
const QString kCopyFailed = QStringLiteral(
    "Unable to copy BASIC script file;+ has been unable to copy the script file (*) because *. ");
const QString kImportFailed = QStringLiteral(
    "Unable to copy new BASIC script file;+ has been unable to copy the newly created (imported) script file (*) to "
    "the scripts folder because *. ");
const QString kUDRImportMissing = QStringLiteral(
    "Invalid BASIC script file.;The selected script file (*) is invalid as it represents a non-existant file.");
const QString kUDRImportUnreadable = QStringLiteral(
    "Unreadable BASIC script file.;The selected script file (*) is invalid since it represents an unreadable file. "
    "The file permissions need to be adjusted before continuing.");
const QString kUDRReplaceQuestion = QStringLiteral(
    "BASIC script file already available.;A script with the same name (*) already exists, do you want to replace "
    "it?;Yes,No");

UDRFolder::ScriptWindowFactory &scriptWindowFactory()
{
    static UDRFolder::ScriptWindowFactory factory;
    return factory;
}

const Errors &messages()
{
    static Errors own;
    return gError ? *gError : own;
}

void display(const QString &messageTemplate, const QString &argument)
{
    if (gError)
        gError->Display(messageTemplate, 2, Errors::Arguments({argument}));
}

[[noreturn]] void raise(const QString &messageTemplate, const QString &fileName, const QString &reason)
{
    throw ScriptException(0, messages().BuildMessage(messageTemplate, 2, Errors::Arguments({fileName, reason})));
}

// Why a name cannot name a file of the folder; empty when it can.
QString nameFault(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("its name is empty");
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(u':'))
        return QStringLiteral("its name contains a path separator (/, \\ or :)");
    if (name.contains(QStringLiteral("..")) || name.startsWith(u'.'))
        return QStringLiteral("its name contains \"..\" or begins with \".\"");
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("its name contains a control character");
    }
    return QString();
}

}

UDRFolder::UDRFolder()
    : pStore(kUDRFolderName, kNotifyName, kUDRUnableToRead, kUnableToWrite), pFolder(pStore.Folder())
{
    pStore.Register(LoadScriptNames());
    pTimer = std::make_unique<::Idle>(kPollPeriod, this);
}

UDRFolder::~UDRFolder() = default;

QString UDRFolder::LoadScriptNames()
{
    if (pFolder.isEmpty())
        return QString();
    const QFileInfoList entries =
        QDir(pFolder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    QString names;
    for (const QFileInfo &entry : entries) {
        // An alias counts by its own name, so the name reads back through it; one whose target
        // is gone or a folder is passed over.
        QString baseName;
        QString suffix;
        FileServices().SplitFileName(entry.fileName(), baseName, suffix);
        if (entry.isFile() && suffix.compare(kFileSuffix, Qt::CaseInsensitive) == 0) {
            if (!names.isEmpty())
                names += kComma;
            names += baseName;
        }
        Thread::Yield();
    }
    return names;
}

void UDRFolder::RemoveScript(const QString &name)
{
    const QString file = FindScriptFile(name);
    if (!file.isEmpty())
        QFile::remove(file);
}

bool UDRFolder::FindScriptName(const QString &name)
{
    const QStringList names = pStore.Names().split(kComma);
    for (const QString &listed : names) {
        if (!listed.isEmpty() && listed.compare(name, Qt::CaseInsensitive) == 0)
            return true;
        Thread::Yield();
    }
    return false;
}

QString UDRFolder::ReadScript(const QString &name)
{
    QString file = FindScriptFile(name);
    const QString fileName = name + QLatin1Char('.') + kFileSuffix;
    if (file.isEmpty()) {
        const QString fault = nameFault(name);
        if (!fault.isEmpty() || pFolder.isEmpty())
            raise(kReadFailed, fileName, fault.isEmpty() ? QStringLiteral("the scripts folder is missing") : fault);
        // Not there: the file services give the reason.
        file = QDir(pFolder).filePath(fileName);
    }
    const QString key = name.toCaseFolded();
    pReadStamps.remove(key);
    // Taken before the read, so a change while it reads shows at the next look.
    const FileStamp stamp = file == ExactFile(name) ? StampOf(file) : FileStamp();
    try {
        QString text = FileServices().ReadFile(file, kDefaultEncoding);
        if (stamp.Modified.isValid())
            pReadStamps.insert(key, stamp);
        return text;
    } catch (const FileIOException &error) {
        raise(kReadFailed, error.GetFileName(), error.GetReason());
    }
}

void UDRFolder::WriteScript(const QString &name, const QString &text)
{
    QString file = FindScriptFile(name);
    if (file.isEmpty())
        file = NewScriptFile(name, kWriteFailed);
    WriteFile(file, text, kWriteFailed);
}

void UDRFolder::WriteScript(const QFileInfo &file, const QString &text)
{
    WriteFile(file.absoluteFilePath(), text, kWriteFailed);
}

void UDRFolder::WriteNewScript(const QString &name, const QString &text)
{
    QString file = FindScriptFile(name);
    if (file.isEmpty())
        file = NewScriptFile(name, kCreateFailed);
    WriteFile(file, text, kCreateFailed);
}

void UDRFolder::ImportScript(const QString &file)
{
    const QFileInfo source(file);
    if (file.isEmpty() || !source.exists()) {
        display(kUDRImportMissing, source.fileName());
        return;
    }
    if (!source.isReadable() || !source.isFile()) {
        display(kUDRImportUnreadable, source.fileName());
        return;
    }
    QString existing;
    const QFileInfoList entries =
        QDir(pFolder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().compare(source.fileName(), Qt::CaseInsensitive) == 0) {
            existing = entry.filePath();
            break;
        }
        Thread::Yield();
    }
    const QString target = QDir(pFolder).filePath(source.fileName());
    if (!existing.isEmpty()) {
        // Dropping the folder's own file (or the file an alias of it points to) changes nothing.
        if (FolderStore::SameFile(existing, file))
            return;
        QString baseName;
        QString suffix;
        FileServices().SplitFileName(source.fileName(), baseName, suffix);
        if (!pStore.AskToReplace(kUDRReplaceQuestion, Errors::Arguments({baseName})))
            return;
    }
    // Copied before the old entry goes: the copy replaces a same-named entry (an alias itself,
    // never its target) in one step, and a failed copy leaves the old script in place.
    try {
        FileServices().CopyFile(file, target);
    } catch (const FileIOException &error) {
        raise(kImportFailed, error.GetFileName(), error.GetReason());
    }
    if (!existing.isEmpty() && existing != target && !FolderStore::SameFile(existing, target))
        QFile::remove(existing);
}

UDRScript *UDRFolder::GetScriptVM(const QString &name, bool reset, std::shared_ptr<CompileErrors> errors)
{
    if (reset)
        return GetScriptVM(name, ReadScript(name), reset, std::move(errors));
    return GetScriptVM(name, ReadChangedScript(name).value_or(QString()), reset, std::move(errors));
}

UDRScript *UDRFolder::GetScriptVM(const QString &name, const QString &source, bool reset,
                                  std::shared_ptr<CompileErrors> errors)
{
    bool made = false;
    UDRScript &script = CachedScript(name, source, made);
    if (!made && reset)
        script.SetSource(source);
    script.SetCompileErrors(std::move(errors));
    return &script;
}

void UDRFolder::DuplicateScript(const QString &name, const QString &newName)
{
    const QString source = FindScriptFile(name);
    if (source.isEmpty())
        return;
    const QString target = NewScriptFile(newName, kCopyFailed);
    try {
        FileServices().CopyFile(source, target);
    } catch (const FileIOException &error) {
        raise(kCopyFailed, error.GetFileName(), error.GetReason());
    }
}

void UDRFolder::ChangeScriptName(const QString &name, const QString &newName)
{
    const QString source = FindScriptFile(name);
    if (source.isEmpty() || !nameFault(newName).isEmpty())
        return;
    // Another script's file is never replaced; a change of letter case finds the file itself.
    const QString taken = FindScriptFile(newName);
    if (!taken.isEmpty() && !FolderStore::SameFile(taken, source))
        return;
    QFile::rename(source, QDir(pFolder).filePath(newName + QLatin1Char('.') + kFileSuffix));
}

bool UDRFolder::HasScriptWindow()
{
    return pStore.HasWindow();
}

QWidget *UDRFolder::GetScriptWindow()
{
    return pStore.Window([this] { return scriptWindowFactory() ? scriptWindowFactory()(this) : nullptr; });
}

void UDRFolder::ForceUpdate()
{
    Idle();
}

QString UDRFolder::GetFolder() const
{
    return pFolder;
}

QString UDRFolder::RunScript(const QString &name, const std::optional<QString> &source, const QString &input)
{
    auto errors = std::make_shared<CompileErrors>();
    // Without a source the file is looked at on every call, even when the cached source is kept.
    const QString text = source ? *source : ReadChangedScript(name).value_or(QString());
    bool made = false;
    UDRScript &script = CachedScript(name, text, made);
    // Held from the new source to the result, so no other caller comes in between.
    BasicScript::Lock hold(script);
    if (source && !made)
        script.SetSource(text);
    script.SetCompileErrors(errors);
    return script.Execute(input);
}

void UDRFolder::SetScriptWindowFactory(ScriptWindowFactory factory)
{
    scriptWindowFactory() = std::move(factory);
}

void UDRFolder::Idle()
{
    pStore.Poll([this] { return LoadScriptNames(); });
}

UDRFolder::FileStamp UDRFolder::StampOf(const QString &file)
{
    // One look at the file through its device, whose times come in UTC: QFileInfo would turn
    // each into local time, which costs more than the look itself. A missing file has no times.
    const QFile device(file);
    return FileStamp{file, device.size(), device.fileTime(QFileDevice::FileModificationTime),
                     device.fileTime(QFileDevice::FileMetadataChangeTime)};
}

std::optional<QString> UDRFolder::ReadChangedScript(const QString &name)
{
    const QString key = name.toCaseFolded();
    const auto stamp = pReadStamps.constFind(key);
    if (stamp != pReadStamps.constEnd() && pUDRScripts.contains(key)) {
        // The file FindScriptFile takes first; a stamp taken through another spelling of the
        // name holds another path and does not match.
        if (StampOf(ExactFile(name)) == *stamp)
            return std::nullopt;
    }
    return ReadScript(name);
}

UDRScript &UDRFolder::CachedScript(const QString &name, const QString &source, bool &made)
{
    const QString key = name.toCaseFolded();
    auto it = pUDRScripts.find(key);
    made = it == pUDRScripts.end();
    if (made)
        it = pUDRScripts.insert(key, std::make_shared<UDRScript>(name, source));
    return *it.value();
}

QString UDRFolder::FindScriptFile(const QString &name) const
{
    if (pFolder.isEmpty() || name.isEmpty())
        return QString();
    // Only the folder's own entries are matched, so no name can reach outside it.
    const QString exact = name + QLatin1Char('.') + kFileSuffix;
    // The usual case, the name as it was written, needs no listing of the folder.
    if (nameFault(name).isEmpty()) {
        const QFileInfo direct(ExactFile(name));
        if (direct.isFile() && direct.fileName() == exact)
            return direct.filePath();
    }
    const QFileInfoList entries =
        QDir(pFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QString found;
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == exact)
            return entry.filePath();
        if (found.isEmpty() && entry.fileName().compare(exact, Qt::CaseInsensitive) == 0)
            found = entry.filePath();
    }
    return found;
}

QString UDRFolder::ExactFile(const QString &name) const
{
    return pFolder + QLatin1Char('/') + name + QLatin1Char('.') + kFileSuffix;
}

QString UDRFolder::NewScriptFile(const QString &name, const QString &messageTemplate) const
{
    const QString fileName = name + QLatin1Char('.') + kFileSuffix;
    const QString fault = nameFault(name);
    if (!fault.isEmpty())
        raise(messageTemplate, fileName, fault);
    if (pFolder.isEmpty())
        raise(messageTemplate, fileName, QStringLiteral("the scripts folder is missing"));
    // Another script's file, made since the last poll, is never replaced.
    if (!FindScriptFile(name).isEmpty())
        raise(messageTemplate, fileName, QStringLiteral("a script file of that name already exists"));
    return QDir(pFolder).filePath(fileName);
}

void UDRFolder::WriteFile(const QString &file, const QString &text, const QString &messageTemplate)
{
    try {
        FileServices().WriteFile(file, text);
    } catch (const FileIOException &error) {
        raise(messageTemplate, error.GetFileName(), error.GetReason());
    }
}
