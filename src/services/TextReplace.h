#pragma once

#include <QRegularExpression>
#include <QString>

// The shared "replace every match by this text" service (gTextReplace).
class TextReplace {
public:
    TextReplace();
    virtual ~TextReplace() = default;
    TextReplace(const TextReplace &) = delete;
    TextReplace &operator=(const TextReplace &) = delete;

    // Every match of pattern (lazy, "." crossing line ends, case ignored, "^" and "$" at
    // every line) replaced by replacement, taken literally. Throws RegExSearchPatternException
    // when the pattern does not compile.
    virtual QString ReplaceAll(const QString &text, const QString &pattern, const QString &replacement);

private:
    QRegularExpression pRegEx;
};
