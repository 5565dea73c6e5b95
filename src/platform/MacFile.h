#pragma once

#include <QString>
#include <QStringList>

// The Mac file facilities the program relies on, on every platform: type and creator codes
// (kept by file-name suffix), aliases (symbolic links), the Trash and revealing a file.
class MacFile {
public:
    // The four-letter codes of the program's own document kinds, which are also their suffixes.
    static const QStringList &ProgramTypeCodes();

    // "fold" for a folder; the program's code when the name ends in one (any case); else empty.
    static QString MacType(const QString &path);
    // The program's creator code for its own document kinds; else empty.
    static QString MacCreator(const QString &path);
    // Gives a file one of the program's codes by renaming it to end in that suffix (a suffix
    // that is already one of the codes is replaced, any other is kept and the code added).
    // Returns the file's path afterwards, or empty when the rename failed (an item of the new
    // name exists already, or the file is missing). Other codes cannot be kept off the Mac:
    // the file is left as it is and its path returned.
    static QString SetMacType(const QString &path, const QString &code);

    // True for a symbolic link (and, on macOS, a Finder alias), broken or not.
    static bool IsAlias(const QString &path);
    // The item an alias points to, through any chain of aliases; a plain existing item gives
    // itself. A broken alias, a loop or a missing item gives empty.
    static QString ResolveAlias(const QString &path);
    // Makes an alias of target inside folder, named after the target; when that name is taken,
    // "<name> alias.<suffix>", then "<name> alias 2.<suffix>" and so on. Returns the alias's
    // path, or empty when the target or folder is missing or the link could not be made.
    static QString CreateAlias(const QString &target, const QString &folder);

    // A folder item's save information: its absolute path, or "~/" and its path relative to
    // the user's home folder.
    static QString SaveInfo(const QString &path, bool relativeToHome);
    // The item a save information names, whether or not it exists; empty for anything else (a
    // relative path, the marker of an item that was not found).
    static QString FolderItemFor(const QString &saveInfo);

    // Moves the item to the user's Trash; on failure returns false and, when asked, why.
    static bool MoveToTrash(const QString &path, QString *failure = nullptr);
    // Shows the item's folder in the file manager (on macOS with the item selected).
    static bool RevealInFileManager(const QString &path);
};
