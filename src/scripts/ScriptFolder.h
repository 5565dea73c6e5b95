#pragma once

#include "scripts/FolderStore.h"
#include "scripts/ScriptFiles.h"
#include "ui/base/Idler.h"

#include <QFileInfo>
#include <QString>
#include <functional>
#include <memory>

class Idle;
class QWidget;

// A library of text scripts, one "<name>.<suffix>" file each in its own folder of the documents
// folder: it publishes the names, polls the folder every 5000 ms, carries out the file
// operations on a script (ScriptFiles) and owns the one window that edits its scripts. Names
// match without regard to case; file errors leave as ScriptException.
class ScriptFolder : public Idler {
public:
    ~ScriptFolder() override;
    ScriptFolder(const ScriptFolder &) = delete;
    ScriptFolder &operator=(const ScriptFolder &) = delete;

    // The base names of the folder's script files now, joined with ","; changes nothing.
    virtual QString LoadScriptNames();
    // Deletes the script's file; nothing when there is none.
    virtual void RemoveScript(const QString &name);
    // Whether the names of the last poll hold the name.
    virtual bool FindScriptName(const QString &name);
    // The whole text of the script's file.
    virtual QString ReadScript(const QString &name);
    // Writes the text as the script's whole file, creating or replacing it.
    virtual void WriteScript(const QString &name, const QString &text);
    // The same for any file (an export).
    virtual void WriteScript(const QFileInfo &file, const QString &text);
    // Copies a script file into the folder, asking before it replaces one of the same name.
    virtual void ImportScript(const QString &file);
    // Copies the script's file to the new name's file; nothing when there is none.
    virtual void DuplicateScript(const QString &name, const QString &newName);
    // As WriteScript, with the message of a new script.
    virtual void WriteNewScript(const QString &name, const QString &text);
    // Whether the window this library made is open.
    virtual bool HasScriptWindow();
    // Polls at once.
    virtual void ForceUpdate();
    virtual QString GetFolder() const;
    QString FileSuffix() const { return pSuffix; }

    static constexpr int kPollPeriod = 5000;

protected:
    // Opens or creates the folder (a level-3 message when it cannot be read, or written where
    // that template is given), loads and registers the names and starts the poll.
    ScriptFolder(const QString &folderName, const QString &notifyName, const QString &unreadableTemplate,
                 const QString &unwritableTemplate, const QString &suffix, const ScriptFileMessages &messages,
                 bool strict);

    // The library's window, made by make and shown when none is open.
    QWidget *ScriptWindow(const std::function<QWidget *()> &make) { return pStore.Window(make); }
    const ScriptFiles &Files() const { return pFiles; }

private:
    // The poll: reads the folder again when its modification date changed, and publishes the
    // names when they changed.
    void Idle() override;

    FolderStore pStore;
    QString pSuffix;
    ScriptFiles pFiles;
    std::unique_ptr<::Idle> pTimer;
};
