#pragma once

#include "platform/basic/BasicValue.h"

#include <QString>
#include <memory>
#include <vector>

struct BasicStmt;
struct BasicClass;
struct BasicExpr;

// A parameter of a script's Sub or Function.
struct BasicParam {
    QString name;
    BasicTypeDesc type;
    bool byRef = false;
    bool optional = false;
    BasicValue defaultValue;
};

// A compiled Sub or Function, or the script's main code: its body and the size of its frame
// (every local variable has a fixed slot in it; the parameters come first).
struct BasicFunction {
    BasicFunction();
    ~BasicFunction();
    BasicFunction(const BasicFunction &) = delete;
    BasicFunction &operator=(const BasicFunction &) = delete;

    QString name;
    bool returnsValue = false;
    BasicTypeDesc returnType;
    std::vector<BasicParam> params;
    int frameSize = 0;
    int line = 0;
    std::unique_ptr<BasicStmt> body;
    // The class of an instance method.
    const BasicClass *owner = nullptr;
};

// A compiled script: the main code, whose variables are the globals, and its methods.
struct BasicProgram {
    BasicProgram();
    ~BasicProgram();
    BasicFunction main;
    std::vector<std::unique_ptr<BasicFunction>> functions;
    std::vector<std::unique_ptr<BasicClass>> classes;
};
