#pragma once

#include "platform/basic/BasicLexer.h"
#include "platform/basic/BasicNodes.h"
#include "platform/basic/BasicProgram.h"

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

// Turns the tokens of a script into a compiled program: parses, resolves every name to its
// variable slot, constant, method or built-in function, checks the types and reports every
// error it finds with its code and line. The program is only usable when no error was found.
class BasicParser {
public:
    explicit BasicParser(std::vector<BasicToken> tokens);

    std::unique_ptr<BasicProgram> parse(std::vector<BasicCompileError> &errors);

private:
    struct Failure {
        int code;
        int line;
    };
    struct Symbol {
        bool constant = false;
        BasicTypeDesc type;
        int slot = 0;
        bool global = false;
        BasicValue value;
    };
    // The method being compiled: its slots, its open loops (for Exit and Continue).
    struct Context {
        BasicFunction *function = nullptr;
        bool isMain = false;
        int nextSlot = 0;
        size_t firstScope = 0;
        std::vector<int> loops;
        // The class whose method this is.
        const BasicClass *cls = nullptr;
    };

    // Tokens.
    const BasicToken &peek(size_t ahead = 0) const;
    const BasicToken &next();
    bool accept(const char *word);
    void expect(const char *word, int code = 1);
    bool atLineEnd() const;
    void expectLineEnd();
    void skipLine();
    QString identifier();
    [[noreturn]] void fail(int code) const;
    [[noreturn]] void fail(int code, int line) const;
    void report(const Failure &failure);

    // Names.
    void prescanClasses();
    void prescanMethods();
    // Dim name As Type [= constant] in a class: a property of its instances.
    void prescanProperty(BasicClass &cls);
    // In a class's method: a name that stands for a member of Me.
    bool isImplicitMember(const QString &name) const;
    BasicExprPtr me() const;
    std::unique_ptr<BasicFunction> parseHeader();
    BasicTypeDesc parseType();
    // The class of that name (lower case), nullptr when there is none.
    const BasicClass *findClass(const QString &name) const;
    const Symbol *lookup(const QString &name) const;
    // A Static variable keeps its value between calls: its slot is one of the script's globals.
    Symbol &declare(const QString &name, const BasicTypeDesc &type, int line, bool isStatic = false);
    static bool isReserved(const QString &name);
    void pushScope();
    void popScope();

    // Statements.
    std::unique_ptr<BasicBlockStmt> parseBlock();
    bool atBlockEnd() const;
    BasicStmtPtr parseLine();
    BasicStmtPtr parseStatement();
    BasicStmtPtr parseMethod();
    BasicStmtPtr parseClass();
    BasicStmtPtr parseDim(bool isStatic);
    void parseConst();
    BasicStmtPtr parseIf();
    BasicStmtPtr parseSelect();
    BasicStmtPtr parseFor();
    BasicStmtPtr parseForLoop();
    BasicStmtPtr parseLoop(bool isDo);
    BasicStmtPtr parseJump(bool isExit);
    BasicStmtPtr parseReturn();
    BasicStmtPtr parseTry();
    BasicStmtPtr parseRedim();
    BasicStmtPtr parseNameStatement();
    // After an assignment's target: "=" and the value, or a compound operator ("+=" …) and the
    // value combined with the target read from targetStart.
    BasicExprPtr parseAssignedValue(size_t targetStart, bool allowArray, int line);
    BasicExprPtr parseCondition(int missingCode);
    void endBlock(const char *second, int missingCode, int openLine);

    // Expressions.
    BasicExprPtr parseExpression(bool allowArray = false);
    BasicExprPtr parseOr();
    BasicExprPtr parseAnd();
    BasicExprPtr parseComparison();
    BasicExprPtr parseAdditive();
    BasicExprPtr parseMultiplicative();
    BasicExprPtr parseUnary();
    BasicExprPtr parsePower();
    BasicExprPtr parsePrimary();
    BasicExprPtr parseAtom();
    // Method calls on a text: s.Len, s.Mid(2, 3), s.InStr(start, find) and the like.
    BasicExprPtr parseMembers(BasicExprPtr target);
    // New Class[(arguments)] after "New".
    BasicExprPtr parseNew(int line);
    // Arguments checked against the first of the signatures (BasicMember's letters) that takes
    // as many, each converted to its type.
    std::vector<BasicExprPtr> checkArguments(const std::vector<const char *> &signatures,
                                             std::vector<BasicExprPtr> arguments, int line);
    // Where arguments written without parentheses cannot start.
    bool atArgumentsEnd() const;
    // target.name: a property or method of an object; in a statement a method may take its
    // arguments without parentheses and need not give a value.
    BasicExprPtr parseObjectMember(BasicExprPtr target, const QString &name, int line, bool statement);
    // A statement that starts with an object (or, given firstMember, with a member of Me): an
    // assignment to a property or a call of a method.
    BasicStmtPtr parseObjectStatement(BasicExprPtr target, size_t start, int line, const QString *firstMember = nullptr);
    // v.StringValue, v.IntegerValue … v.Type, v.IsNull of a Variant.
    BasicExprPtr parseVariantMember(BasicExprPtr target, const QString &member, int line);
    BasicExprPtr parseName();
    // EndOfLine, EndOfLine.Macintosh, .Windows, .Unix.
    BasicExprPtr parseEndOfLine();
    // a(i, j): an element of the array variable, its subscripts checked against its dimensions.
    BasicExprPtr parseIndex(const Symbol &symbol, int line);
    std::vector<BasicExprPtr> parseArguments(bool parenthesised);
    BasicExprPtr makeCall(const BasicFunction &function, std::vector<BasicExprPtr> arguments, int line);
    BasicExprPtr makeBuiltin(const QString &name, std::vector<BasicExprPtr> arguments, int line);
    BasicExprPtr makeBinary(BasicBinaryExpr::Op op, BasicExprPtr left, BasicExprPtr right, int line);
    BasicExprPtr coerce(BasicExprPtr expr, const BasicTypeDesc &target, int code, int line);
    static BasicExprPtr fold(BasicExprPtr expr);
    std::unique_ptr<BasicVarExpr> variable(const Symbol &symbol) const;

    std::vector<BasicToken> pTokens;
    size_t pPos = 0;
    std::vector<BasicCompileError> pErrors;
    std::unique_ptr<BasicProgram> pProgram;
    QHash<QString, BasicFunction *> pMethods;
    QHash<QString, const BasicClass *> pClasses;
    QHash<size_t, BasicFunction *> pMethodAt;
    QHash<size_t, size_t> pHeaderEnd;
    std::vector<QHash<QString, Symbol>> pScopes;
    Context *pContext = nullptr;
    Context *pMainContext = nullptr;
    int pDepth = 0;
    int pBlockDepth = 0;
};
