#pragma once

#include <QString>
#include <optional>

// The BASIC script library as the variable extraction uses it: one cached, compiled script per
// name. The library implements it; tests use a double.
class IScriptRunner {
public:
    virtual ~IScriptRunner() = default;

    // Runs the library's script of that name with the input (which the library trims) and
    // returns the text it printed last, empty when it printed nothing. With a source, the
    // cached script of that name takes it as its new source first (and is compiled again);
    // without one, the script is read from its file on first use.
    // Throws ScriptExecutionException for a compile or runtime error, ScriptException when the
    // script's file cannot be read.
    virtual QString RunScript(const QString &name, const std::optional<QString> &source, const QString &input) = 0;
};
