/*
 * Caches one UDRScript per case-folded name and decides when a script's file must be read again.
 * ReadScript records a FileStamp of the file it read, ReadChangedScript compares that stamp before
 * reading, and CachedScript makes an object only on first use. GetScriptVM and RunScript combine
 * these three. ChangeScriptName swallows a refused rename, and the script window comes from a
 * factory set once for the class through a static hook.
 */
#include "scripts/UDRFolder.h"

#include "common/Globals.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "platform/Thread.h"
#include "platform/basic/BasicScript.h"
#include "scripts/CompileErrors.h"
#include "scripts/UDRScript.h"
#include "ui/base/ClassHook.h"
#include "services/FileServices.h"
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
const QString kDeleteFailed = QStringLiteral(
    "Unable to delete BASIC script file;+ has been unable to delete the script file (*) because *. ");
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

// A rename of a BASIC script that fails is passed over: no message of its own.
const ScriptFileMessages kMessages{kReadFailed,   kWriteFailed,   kCreateFailed,     kCopyFailed,     QString(),
                                   kDeleteFailed, kImportFailed, kUDRImportMissing, kUDRImportUnreadable, kUDRReplaceQuestion};

using ScriptWindowHook = ClassHook<UDRFolder, UDRFolder::ScriptWindowFactory>;

}

UDRFolder::UDRFolder()
    : ScriptFolder(kUDRFolderName, kNotifyName, kUDRUnableToRead, kUnableToWrite, kFileSuffix, kMessages, false)
{
}

UDRFolder::~UDRFolder() = default;

QString UDRFolder::ReadScript(const QString &name)
{
    // The file the read will use can differ from ExactFile of the name, for instance when only
    // another spelling of the name exists. No stamp is kept in that case.
    const QString file = Files().FileToRead(name);
    const QString key = name.toCaseFolded();
    // Dropped before the read, so a read that throws leaves no stamp. The next ReadChangedScript
    // then reads the file again instead of trusting an old stamp.
    pReadStamps.remove(key);
    // Taken before the read, so a change while it reads shows at the next look.
    const FileStamp stamp = file == Files().ExactFile(name) ? StampOf(file) : FileStamp();
    QString text = Files().ReadFile(file);
    if (stamp.Modified.isValid())
        pReadStamps.insert(key, stamp);
    return text;
}

UDRScript *UDRFolder::GetScriptVM(const QString &name, bool reset, std::shared_ptr<CompileErrors> errors)
{
    if (reset)
        return GetScriptVM(name, ReadScript(name), reset, std::move(errors));
    // The empty text arises only when ReadChangedScript found a cached, unchanged object.
    // CachedScript then returns that object, and without reset its source is left alone, so the
    // empty text is never compiled.
    return GetScriptVM(name, ReadChangedScript(name).value_or(QString()), reset, std::move(errors));
}

UDRScript *UDRFolder::GetScriptVM(const QString &name, const QString &source, bool reset,
                                  std::shared_ptr<CompileErrors> errors)
{
    bool made = false;
    UDRScript &script = CachedScript(name, source, made);
    // A new object already holds the source from its constructor. A cached one takes it only on
    // reset, so a read without reset reaches only a newly made object.
    if (!made && reset)
        script.SetSource(source);
    script.SetCompileErrors(std::move(errors));
    return &script;
}

void UDRFolder::ChangeScriptName(const QString &name, const QString &newName)
{
    try {
        // Rename reports a refusal by throwing ScriptException.
        Files().Rename(name, newName);
    } catch (const ScriptException &) {
        // Refused: the script keeps its name.
    }
}

QWidget *UDRFolder::GetScriptWindow()
{
    // The hook calls the factory set by SetScriptWindowFactory with this library. ScriptWindow
    // uses it only when no window is open.
    return ScriptWindow([this] { return ScriptWindowHook::Call(this); });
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
    // With an explicit source, a cached object takes it. Without one, a cached object keeps its
    // own source even when the file was just read again.
    if (source && !made)
        script.SetSource(text);
    // A fresh list per run, so no other caller's list is cleared or filled by this run.
    script.SetCompileErrors(errors);
    // Throws ScriptExecutionException when the run leaves errors; otherwise returns the last
    // printed text.
    return script.Execute(input);
}

void UDRFolder::SetScriptWindowFactory(ScriptWindowFactory factory)
{
    ScriptWindowHook::Set(std::move(factory));
}

UDRFolder::FileStamp UDRFolder::StampOf(const QString &file)
{
    // One look at the file through its device, whose times come in UTC: QFileInfo would turn
    // each into local time, which costs more than the look itself. A missing file has no times.
    const QFile device(file);
    return FileStamp{file, device.size(), device.fileTime(QFileDevice::FileModificationTime),
                     device.fileTime(QFileDevice::FileMetadataChangeTime), device.permissions()};
}

std::optional<QString> UDRFolder::ReadChangedScript(const QString &name)
{
    const QString key = name.toCaseFolded();
    const auto stamp = pReadStamps.constFind(key);
    // Without a cached object, the text is needed to make one, so a matching stamp alone does not
    // skip the read.
    if (stamp != pReadStamps.constEnd() && pUDRScripts.contains(key)) {
        // The file FindFile takes first; a stamp taken through another spelling of the
        // name holds another path and does not match.
        if (StampOf(Files().ExactFile(name)) == *stamp)
            return std::nullopt;
    }
    // Reading also renews the stamp, so the next call can skip the read if the file stays as it
    // is.
    return ReadScript(name);
}

UDRScript &UDRFolder::CachedScript(const QString &name, const QString &source, bool &made)
{
    const QString key = name.toCaseFolded();
    auto it = pUDRScripts.find(key);
    // Keyed by the case-folded name: "Foo" and then "FOO" give one object, named as spelled by the
    // first caller. made is true only for that first call.
    made = it == pUDRScripts.end();
    if (made)
        it = pUDRScripts.insert(key, std::make_shared<UDRScript>(name, source));
    return *it.value();
}
