#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

// One run of a script, as the bridge hands it to osascript or to a test's handler.
struct AppleScriptCall {
    // The script resource's number; 0 for a script file of the user's.
    int resource = 0;
    // The script file; empty for a resource that is not installed.
    QString scriptPath;
    // The parameters, in order, each its own process argument.
    QStringList arguments;
};

struct AppleScriptResult {
    // The script ran to its end without an error.
    bool Succeeded = false;
    // What the script printed (its result), with osascript's final line end removed.
    QString Output;
    // osascript's error output, or why the script could not be run at all.
    QString ErrorText;
};

// Runs AppleScripts through /usr/bin/osascript where it exists (macOS). Paths and values
// always travel as separate process arguments, never inside script text or a shell line.
// Resource scripts are the files "<number>.scpt" or "<number>.applescript" (or
// "<number> <any name>.…") in the resources folder's "applescripts"; they receive their
// parameters through "on run argv", integers as decimal text.
class AppleScriptBridge {
public:
    using Handler = std::function<AppleScriptResult(const AppleScriptCall &)>;

    static QString NotAvailableMessage();
    // True when scripts can run: osascript exists, or a test's handler stands in for it.
    static bool IsAvailable();

    // Runs a script file of the user's (compiled or text) with the given arguments.
    static AppleScriptResult RunScriptFile(const QString &path, const QStringList &arguments = {});
    // Runs script resource number with the parameters (integers as integers, everything else
    // as its text) and returns its result text; raises AppleScriptException when the script
    // cannot be loaded or run. A script's own failure replies are results, not exceptions.
    static QString RunResource(int number, const QVariantList &parameters = {});
    // The installed file of script resource number; empty when there is none.
    static QString ResourceScriptPath(int number);

    // Tests answer every run from fixtures instead of osascript; an empty handler restores it.
    static void SetHandler(Handler handler);
    // The osascript program; tests point it at a stand-in to see the exact arguments.
    static void SetOsascriptProgram(const QString &program);
};
