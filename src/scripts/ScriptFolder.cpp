/*
 * Forwards each script operation to a ScriptFiles object and the folder's state to a FolderStore,
 * and keeps the published name list current by polling. The constructor registers the names loaded
 * at start, then starts an idle timer that calls Idle every kPollPeriod milliseconds. ForceUpdate
 * runs that same poll at once.
 */
#include "scripts/ScriptFolder.h"

#include "ui/base/Idle.h"

// pFiles is built on pStore. This works only because pStore is declared before it, since members
// initialise in declaration order.
ScriptFolder::ScriptFolder(const QString &folderName, const QString &notifyName, const QString &unreadableTemplate,
                           const QString &unwritableTemplate, const QString &suffix, const ScriptFileMessages &messages,
                           bool strict)
    : pStore(folderName, {notifyName}, unreadableTemplate, unwritableTemplate), pSuffix(suffix),
      pFiles(pStore, suffix, messages, strict)
{
    pStore.Register(LoadScriptNames());
    // Made after the names are registered, so the first poll compares against the names just
    // loaded.
    pTimer = std::make_unique<::Idle>(kPollPeriod, this);
}

ScriptFolder::~ScriptFolder() = default;

QString ScriptFolder::LoadScriptNames()
{
    return pFiles.LoadNames();
}

void ScriptFolder::RemoveScript(const QString &name)
{
    pFiles.Remove(name);
}

bool ScriptFolder::FindScriptName(const QString &name)
{
    return pFiles.FindName(name);
}

QString ScriptFolder::ReadScript(const QString &name)
{
    return pFiles.Read(name);
}

void ScriptFolder::WriteScript(const QString &name, const QString &text)
{
    pFiles.Write(name, text);
}

void ScriptFolder::WriteScript(const QFileInfo &file, const QString &text)
{
    pFiles.Write(file, text);
}

void ScriptFolder::ImportScript(const QString &file)
{
    pFiles.Import(file);
}

void ScriptFolder::DuplicateScript(const QString &name, const QString &newName)
{
    pFiles.Duplicate(name, newName);
}

void ScriptFolder::WriteNewScript(const QString &name, const QString &text)
{
    pFiles.WriteNew(name, text);
}

bool ScriptFolder::HasScriptWindow()
{
    return pStore.HasWindow();
}

void ScriptFolder::ForceUpdate()
{
    Idle();
}

QString ScriptFolder::GetFolder() const
{
    return pStore.Folder();
}

void ScriptFolder::Idle()
{
    // The store gets the loader itself rather than a list, so the folder's names are read again
    // only when the poll asks for them.
    pStore.Poll([this] { return LoadScriptNames(); });
}
