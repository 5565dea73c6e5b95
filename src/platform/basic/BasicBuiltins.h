#pragma once

#include "platform/basic/BasicNodes.h"
#include "platform/basic/BasicValue.h"

#include <QString>

// The language's built-in functions. Positions count from 1; text searches ignore case unless
// the function works on bytes ("…B").
class BasicBuiltins {
public:
    struct Entry {
        const char *name;      // lower case
        BasicBuiltinFn fn;
        BasicType returns;
        // Accepted argument lists, one letter per argument: S text, N number, A any scalar,
        // T an array of texts.
        const char *signatures[3];
        // The result is an array of the type above.
        bool returnsArray = false;
    };

    BasicBuiltins() = delete;

    // nullptr when the name is no built-in function.
    static const Entry *find(const QString &lowerName);
    // The text Str gives for a number.
    static QString numberText(const BasicValue &value);
    static QString format(double number, const QString &mask);
    static double val(const QString &text);
};
