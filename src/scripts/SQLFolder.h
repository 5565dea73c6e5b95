#pragma once

#include "scripts/ScriptFolder.h"

#include <QString>
#include <functional>

class QWidget;

// The SQL script library (gSqlScriptFolder): the "SQL Scripts" folder of the documents folder
// with one UTF-8 "<name>.tySq" file per script, published as "SQLScriptNames", and the one SQL
// Scripts window. A name that could leave the folder or split the name list (a comma) never
// becomes a file, and a new or duplicated script never replaces an existing file.
class SQLFolder : public ScriptFolder {
public:
    SQLFolder();

    // Gives the script's file the new name: false when the script has no file; throws
    // ScriptException when the rename is refused or fails.
    virtual bool ChangeScriptName(const QString &name, const QString &newName);
    // The SQL Scripts window, made when none is open; nullptr while no window is registered.
    virtual QWidget *GetScriptWindow();

    // How the SQL Scripts window is made for a library; the window registers it.
    using ScriptWindowFactory = std::function<QWidget *(SQLFolder *library)>;
    static void SetScriptWindowFactory(ScriptWindowFactory factory);

    static const QString kNotifyName;
    static const QString kFileSuffix;
};
