#pragma once

#include "scripts/FolderStore.h"
#include "ui/base/Idler.h"

#include <QString>
#include <memory>

class Idle;

// The AppleScript library (gAPSFolder): the "AppleScripts" folder of the documents folder with
// the user's compiled AppleScripts and applications, normally aliases made when they were
// imported. It publishes their names ("AppleScriptNames"), polls the folder every 5000 ms,
// imports, and runs an item by name: a compiled script ("scpt") through osascript, an
// application ("app") by launching it.
class APSFolder : public Idler {
public:
    // Opens or creates the folder (a level-3 message when it cannot be read), loads and
    // registers the names and starts the poll.
    APSFolder();
    ~APSFolder() override;
    APSFolder(const APSFolder &) = delete;
    APSFolder &operator=(const APSFolder &) = delete;

    // The names of the folder's library items now, joined with ","; changes nothing.
    virtual QString LoadScriptNames();
    // Adds the file or application to the folder as an alias (a copy when it is locked),
    // asking before it replaces an item of the same name. Shows its own failures; throws
    // FileIOException when the copy fails.
    virtual void ImportScript(const QString &file);
    // The item the library name stands for, aliases resolved; empty when there is none.
    virtual QString FindScriptFile(const QString &name);
    // Runs the item and shows a message for each failure.
    virtual void TestAppleScript(const QString &name);
    // Makes an alias of the file in the folder; shows a message when it cannot.
    virtual void CreateAliasInFolder(const QString &file);
    // Runs the item silently: true when it ran and said nothing.
    virtual bool ExecuteAppleScript(const QString &name);

    QString GetFolder() const { return pStore.Folder(); }

    static const QString kNotifyName;
    static constexpr int kPollPeriod = 5000;

private:
    void Idle() override;

    enum class Outcome { Succeeded, NotFound, Failed, NotRunnable };
    // Runs the item; reason receives what went wrong (osascript's output, or why a launch failed).
    Outcome Run(const QString &name, QString &item, QString &reason);

    FolderStore pStore;
    std::unique_ptr<::Idle> pTimer;
};
