#pragma once

#include <QString>
#include <vector>

// One token of a script. Lines count from 0.
struct BasicToken {
    enum Kind { Identifier, Integer, Double, String, Color, Operator, Newline, End };
    Kind kind = End;
    QString text;  // identifiers in lower case (the language ignores case), operators as written
    QString original;
    double number = 0;
    int line = 0;

    bool is(const char *op) const { return (kind == Operator || kind == Identifier) && text == QLatin1String(op); }
};

// A compile error: its code from the engine's error table and its line counted from 0.
struct BasicCompileError {
    int code = 0;
    int line = 0;
    bool operator==(const BasicCompileError &other) const = default;
};

// Cuts a script into tokens: comments, line continuations and the #If directives are dealt
// with here, so the parser sees only the code that takes part.
class BasicLexer {
public:
    explicit BasicLexer(const QString &source) : pSource(source) {}

    std::vector<BasicToken> tokenize(std::vector<BasicCompileError> &errors);

private:
    void scan(std::vector<BasicToken> &tokens, std::vector<BasicCompileError> &errors);
    static std::vector<BasicToken> preprocess(const std::vector<BasicToken> &tokens,
                                              std::vector<BasicCompileError> &errors);

    QString pSource;
};
