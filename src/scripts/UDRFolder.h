#pragma once

#include "scripts/FolderStore.h"
#include "scripts/IScriptRunner.h"
#include "scripts/ScriptFolder.h"
#include "ui/base/Idler.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>

class CompileErrors;
class QWidget;
class UDRScript;

// The BASIC script library (gBasicScriptFolder): the "BASIC Scripts" folder of the documents
// folder with one "<name>.tySs" file per script. It publishes the names ("BASICScriptNames"),
// polls the folder every 5000 ms, reads, writes, copies, renames, removes and imports script
// files, and keeps one compiled script object per name for the rest of the run, shared by every
// caller (script windows, extraction of variables, "{BS:" references). Names match without
// regard to case; a name is only ever looked up among the folder's own files, so none reaches
// outside it.
//
// To run a script by name: RunScript (IScriptRunner) with the input text; it returns the text
// the script printed last and throws ScriptExecutionException (compile or runtime error) or
// ScriptException (the file cannot be read).
class UDRFolder : public ScriptFolder, public IScriptRunner {
public:
    // Opens or creates the folder (a level-3 message when it cannot be read or written), loads
    // and registers the names and starts the poll.
    UDRFolder();
    ~UDRFolder() override;
    UDRFolder(const UDRFolder &) = delete;
    UDRFolder &operator=(const UDRFolder &) = delete;

    // The whole text of the script's file. Throws ScriptException.
    QString ReadScript(const QString &name) override;
    // The cached script object of the name, its source read from its file; with reset, a cached
    // object takes that text as its new source. The error list is attached in every case.
    // Throws ScriptException when the file cannot be read.
    virtual UDRScript *GetScriptVM(const QString &name, bool reset, std::shared_ptr<CompileErrors> errors);
    virtual UDRScript *GetScriptVM(const QString &name, const QString &source, bool reset,
                                   std::shared_ptr<CompileErrors> errors);
    // Renames the script's file; nothing when there is none or the rename is refused.
    virtual void ChangeScriptName(const QString &name, const QString &newName);
    // The script window, made when none is open; nullptr while no window is registered.
    virtual QWidget *GetScriptWindow();

    QString RunScript(const QString &name, const std::optional<QString> &source, const QString &input) override;

    // How the script window is made for a library; the window registers it.
    using ScriptWindowFactory = std::function<QWidget *(UDRFolder *library)>;
    static void SetScriptWindowFactory(ScriptWindowFactory factory);

    static const QString kNotifyName;
    static const QString kFileSuffix;

private:
    // What a successful read of a script's file saw of it. A file that still shows the same
    // would read the same way again, so a cached script whose file is unchanged is not read
    // once more for every message of a run; a file that went, changed or lost its permissions
    // is read again and fails as before. The file system's clock moves in ticks of several
    // milliseconds, so a change of rights right after a read can leave the status-change
    // time as it was: the rights are part of the stamp.
    struct FileStamp {
        QString File;
        qint64 Size = -1;
        QDateTime Modified;
        QDateTime Changed;
        QFileDevice::Permissions Rights;
        bool operator==(const FileStamp &) const = default;
    };
    static FileStamp StampOf(const QString &file);

    // The script's text for the reading form: the file is read unless the name has a cached
    // script and its file is as the last read left it (nothing then: the cache keeps its own
    // text). Throws ScriptException as ReadScript.
    std::optional<QString> ReadChangedScript(const QString &name);
    // The cached object of the name, made from the source when there is none yet.
    UDRScript &CachedScript(const QString &name, const QString &source, bool &made);

    QHash<QString, std::shared_ptr<UDRScript>> pUDRScripts;
    // By the same key as the cache: the stamp of the file each name was last read from, kept
    // only when that file is ExactFile of the name it was read by.
    QHash<QString, FileStamp> pReadStamps;
};
