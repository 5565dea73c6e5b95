#pragma once

#include <QString>

class DefnParams;
class Email;

// Puts the values of the variables a complex variable refers to into its BASIC code. The
// reference handler implements it; tests use a double.
class ICodeReferences {
public:
    virtual ~ICodeReferences() = default;

    // The code with every "¶" made a kEndOfLine, then every "{VR:name}" replaced by
    // BasicLiteral::Quote of message.ExtractVariableValue(variables, name), from the start of
    // the code to its end. Exceptions of the extraction reach the caller.
    virtual QString ProcessCodeReferences(const QString &code, DefnParams &variables, Email &message) = 0;
};
