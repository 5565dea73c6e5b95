#pragma once

#include "scripts/FolderStore.h"

#include <QFileInfo>
#include <QString>

// The templates of the messages a script library raises or shows for its files; each takes the
// file's name and the reason, the import questions the file's name alone.
struct ScriptFileMessages {
    QString read;
    QString write;
    QString create;
    QString copy;
    QString rename;
    QString remove;
    QString import;
    QString importMissing;
    QString importUnreadable;
    QString replaceQuestion;
};

// The files of a script library: one "<name>.<suffix>" text file per script in the store's
// folder. Names match without regard to case, and only the folder's own entries are ever
// matched, so no name reaches outside it; a new name that could leave the folder is refused.
// File errors leave as ScriptException (code 0) carrying the library's level-2 message.
class ScriptFiles {
public:
    // strict: names with a comma are refused too (the name list is split at commas), and a new
    // script's file never replaces one made since the last poll.
    ScriptFiles(FolderStore &store, const QString &suffix, const ScriptFileMessages &messages, bool strict);

    // The base names of the folder's script files now, in the folder's order, joined with ",".
    QString LoadNames() const;
    // Whether the names of the last poll hold the name.
    bool FindName(const QString &name) const;
    // The script's existing file (in any letter case), or empty.
    QString FindFile(const QString &name) const;
    // The path of the script's file spelt exactly as the name.
    QString ExactFile(const QString &name) const;
    // The file a read of the name goes to; throws when the name can name no file of the folder.
    QString FileToRead(const QString &name) const;
    QString ReadFile(const QString &file) const;
    QString Read(const QString &name) const { return ReadFile(FileToRead(name)); }
    // Writes the text as the script's whole file, creating or replacing it.
    void Write(const QString &name, const QString &text) const;
    void Write(const QFileInfo &file, const QString &text) const;
    // Writes the file of a new script; see strict for a file of that name made since the last poll.
    void WriteNew(const QString &name, const QString &text) const;
    // Copies a script file into the folder, asking before it replaces one of the same name.
    void Import(const QString &file) const;
    // Copies the script's file to the new name's file, never onto an existing one; nothing when
    // the script has no file.
    void Duplicate(const QString &name, const QString &newName) const;
    // Renames the script's file: false when it has none; throws with the rename message when
    // the new name is refused, belongs to another script or the file system refuses.
    bool Rename(const QString &name, const QString &newName) const;
    // Deletes the script's file; nothing when there is none; throws with the remove message when
    // the file system refuses.
    void Remove(const QString &name) const;

    // Why a name cannot name a file of the folder; empty when it can.
    QString NameFault(const QString &name) const;

private:
    [[noreturn]] void Raise(const QString &messageTemplate, const QString &fileName, const QString &reason) const;
    // The file a new name gets; throws with the template when the name cannot have one.
    QString NewFile(const QString &name, const QString &messageTemplate) const;
    void WriteTo(const QString &file, const QString &text, const QString &messageTemplate) const;
    QString FileName(const QString &name) const { return name + QLatin1Char('.') + pSuffix; }

    FolderStore &pStore;
    QString pSuffix;
    ScriptFileMessages pMessages;
    bool pStrict = false;
};
