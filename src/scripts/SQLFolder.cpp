/*
 * Defines the SQL script library's constants and passes them to ScriptFolder: the folder name,
 * notify name, file suffix, the two folder-access templates and the ten file message templates,
 * with strict checking on. Strict means names with a comma are refused and a new script's file
 * never replaces an existing one. The SQL Scripts window is made through a class hook. The window
 * side registers a factory with SetScriptWindowFactory, and GetScriptWindow calls that factory
 * through the hook.
 */
#include "scripts/SQLFolder.h"

#include "ui/base/ClassHook.h"

#include <QWidget>

const QString SQLFolder::kNotifyName = QStringLiteral("SQLScriptNames");
const QString SQLFolder::kFileSuffix = QStringLiteral("tySq");

namespace SQLFolderLocal {

const QString kFolderName = QStringLiteral("SQL Scripts");

const QString kUnableToRead = QStringLiteral(
    "Unable to read SQL scripts;+ is unable to read the SQL scripts contained in the dedicated application folder '*' "
    "contained within your documents folder, within your account area. Please adjust the access rights and try again.");
const QString kUnableToWrite = QStringLiteral(
    "Unable to write SQL scripts;+ will be unable to write SQL scripts to the dedicated application folder '*' "
    "contained within your documents folder, within your account area. Please adjust the access rights and try again.");

// The templates follow the field order of ScriptFileMessages: read, write, create, copy, rename,
// remove, import, importMissing, importUnreadable and replaceQuestion. The last one lists its
// answers after a second semicolon, and "Yes", the first of them, is the option that AskToReplace
// takes as consent.
const ScriptFileMessages kMessages{
    QStringLiteral("Unable to read SQL script file ;+ has been unable to retrieve the script (*) because *. Please check "
                   "the '+ SQL scripts' folder in your document folder."),
    QStringLiteral("Unable to write SQL script file;+ has been unable to write the script file (*) because *. \r\rNB. Any "
                   "changes you may have made will not have been saved. "),
    QStringLiteral("Unable to create new SQL script file;+ has been unable to create a new script file (*) because *. "),
    QStringLiteral("Unable to copy SQL script file;+ has been unable to copy the script file (*) because *. "),
    QStringLiteral("Unable to rename SQL script file;+ has been unable to rename the script file (*) because *. "),
    QStringLiteral("Unable to delete SQL script file;+ has been unable to delete the script file (*) because *. "),
    QStringLiteral("Unable to copy new SQL script file;+ has been unable to copy the newly created (imported) script file "
                   "(*) to the scripts folder because *. "),
    QStringLiteral("Invalid SQL script file.;The selected script file (*) is invalid as it represents a non-existant file."),
    QStringLiteral("Unreadable SQL script file.;The selected script file (*) is invalid since it represents either an "
                   "unreadable file. The file permissions need to be adjusted before continuing."),
    QStringLiteral("SQL script file already available.;A script with the same name (*) already exists, do you want to "
                   "replace it?;Yes,No"),
};

using ScriptWindowHook = ClassHook<SQLFolder, SQLFolder::ScriptWindowFactory>;

}

using namespace SQLFolderLocal;

// The final true turns on strict checking of names and new files.
SQLFolder::SQLFolder()
    : ScriptFolder(kFolderName, kNotifyName, kUnableToRead, kUnableToWrite, kFileSuffix, kMessages, true)
{
}

bool SQLFolder::ChangeScriptName(const QString &name, const QString &newName)
{
    // The rename is delegated to the script files, which return false when the script has no file
    // and throw ScriptException when the rename is refused.
    return Files().Rename(name, newName);
}

QWidget *SQLFolder::GetScriptWindow()
{
    // The lambda hands this library to the registered factory, which makes the window.
    return ScriptWindow([this] { return ScriptWindowHook::Call(this); });
}

void SQLFolder::SetScriptWindowFactory(ScriptWindowFactory factory)
{
    // The setter is static, so one factory serves every SQLFolder.
    ScriptWindowHook::Set(std::move(factory));
}
