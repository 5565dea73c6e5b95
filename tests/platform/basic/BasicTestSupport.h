#pragma once

#include "common/Globals.h"
#include "platform/basic/BasicLexer.h"
#include "platform/basic/BasicScript.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

// A script that records what the engine tells it.
class RecordingScript : public BasicScript {
public:
    QString inputText;
    QStringList prompts;
    QStringList prints;
    std::vector<BasicCompileError> compileErrors;
    QString runtimeClass;
    int runtimeLine = -1;

    void clear()
    {
        prompts.clear();
        prints.clear();
        compileErrors.clear();
        runtimeClass.clear();
        runtimeLine = -1;
    }

protected:
    QString input(const QString &prompt) override
    {
        prompts << prompt;
        return inputText;
    }
    void print(const QString &text) override { prints << text; }
    void compileError(int line, int errorNumber, const QString &) override
    {
        compileErrors.push_back({errorNumber, line});
    }
    void runtimeError(int line, const std::exception &error) override
    {
        runtimeClass = gHandleException(error);
        runtimeLine = line;
    }
};

// Runs source (lines joined with line ends) and returns every print joined with "|"; compile
// and runtime errors show as "compile <code>@<line>" and "runtime <class>@<line>".
inline QString RunBasic(const QString &source, const QString &input = QString())
{
    RecordingScript script;
    script.inputText = input;
    script.setSource(source);
    script.run();
    QStringList out = script.prints;
    for (const BasicCompileError &error : script.compileErrors)
        out << QStringLiteral("compile %1@%2").arg(error.code).arg(error.line);
    if (script.runtimeLine >= 0)
        out << QStringLiteral("runtime %1@%2").arg(script.runtimeClass).arg(script.runtimeLine);
    return out.join(u'|');
}

// One row of a table of scripts: the source and what RunBasic gives for it.
struct BasicCase {
    const char *source;
    const char *expected;
};

inline void RunBasicTable(const BasicCase *cases, size_t count)
{
    for (size_t k = 0; k < count; ++k) {
        const QString source = QString::fromUtf8(cases[k].source);
        EXPECT_EQ(RunBasic(source).toStdString(), cases[k].expected) << "script: " << cases[k].source;
    }
}
