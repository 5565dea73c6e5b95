#pragma once

#include "platform/basic/BasicScript.h"

#include <QString>
#include <memory>

class CompileErrors;

// One BASIC script of the library: one input text in, the text of its last print out. The
// engine's compile and runtime errors are written as display texts to the attached error list,
// and Compile or Execute then fail with ScriptExecutionException naming the script. The library
// keeps one object per script name and attaches the caller's fresh list on every request.
class UDRScript : public BasicScript {
public:
    UDRScript(const QString &name, const QString &source);

    // Throws ScriptExecutionException when the source has errors; runs nothing.
    void Compile();
    // Runs the script on the input (trimmed); throws ScriptExecutionException on an error.
    QString Execute(const QString &input);
    void SetCompileErrors(std::shared_ptr<CompileErrors> errors);
    std::shared_ptr<CompileErrors> GetCompileErrors() const;
    QString GetScriptName() const;
    void SetSource(const QString &source);
    QString GetSource() const;

    // The text of a compile error code; "Unknown error" for a code the table does not hold.
    static QString CompileErrorMessage(qint32 code);

protected:
    QString Event_Input(const QString &prompt);
    void Event_Print(const QString &text);
    void Event_CompilerError(qint32 line, qint32 errorNumber, const QString &message);
    void Event_RuntimeError(qint32 line, const std::exception &error);

private:
    QString input(const QString &prompt) override { return Event_Input(prompt); }
    void print(const QString &text) override { Event_Print(text); }
    void compileError(int line, int errorNumber, const QString &message) override
    {
        Event_CompilerError(line, errorNumber, message);
    }
    void runtimeError(int line, const std::exception &error) override { Event_RuntimeError(line, error); }

    CompileErrors &AttachedErrors();
    [[noreturn]] void Fail(const QString &messageTemplate) const;

    QString pInputData;
    QString pResultData;
    std::shared_ptr<CompileErrors> pCompileErrors;
    QString pScriptName;
};
