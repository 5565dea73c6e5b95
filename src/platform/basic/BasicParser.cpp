/*
 * Turns a token list into a BasicProgram tree by recursive descent, checking and converting types
 * and folding constants as each node is built. parse runs two prescans first: one registers every
 * user class name, the next reads method headers and class properties, so calls and types may
 * appear before the lines that define them. The main pass then reads statements from token zero
 * and uses the positions saved by the prescan to jump past headers already read. A failure is
 * thrown as a Failure, caught per line or per block and recorded in pErrors, so one bad line does
 * not stop the rest. Scopes form a stack of symbol tables, while a Context per method holds its
 * frame slots, open loops and class.
 */
#include "platform/basic/BasicParser.h"

#include "platform/basic/BasicBuiltins.h"
#include "platform/basic/BasicErrorCode.h"
#include "platform/basic/BasicHost.h"
#include "platform/basic/BasicInterpreter.h"

#include <QSet>

#include <algorithm>

namespace {

// Deeper nesting of expressions is refused before it exhausts the compiler's own stack.
constexpr int kMaxNesting = 200;

// Host that answers every input with an empty string and drops all printed text; fold hands it to
// a throwaway interpreter, so evaluating a constant expression at compile time neither waits for
// input nor writes output.
struct NoHost : BasicHost {
    QString input(const QString &) override { return QString(); }
    void print(const QString &) override {}
};

// Looks a name up among the exception class names, matched exactly against lower-case keys. On a
// hit it writes the kind and returns true; otherwise it returns false and leaves kind untouched,
// so callers must not read kind after a false result.
bool ExceptionClass(const QString &name, BasicExceptionKind &kind)
{
    static const QHash<QString, BasicExceptionKind> classes = {
        {QStringLiteral("runtimeexception"), BasicExceptionKind::Runtime},
        {QStringLiteral("nilobjectexception"), BasicExceptionKind::NilObject},
        {QStringLiteral("outofboundsexception"), BasicExceptionKind::OutOfBounds},
        {QStringLiteral("typemismatchexception"), BasicExceptionKind::TypeMismatch},
        {QStringLiteral("illegalcastexception"), BasicExceptionKind::IllegalCast},
        {QStringLiteral("keynotfoundexception"), BasicExceptionKind::KeyNotFound},
        {QStringLiteral("outofmemoryexception"), BasicExceptionKind::OutOfMemory},
        {QStringLiteral("stackoverflowexception"), BasicExceptionKind::StackOverflow},
        {QStringLiteral("unsupportedformatexception"), BasicExceptionKind::UnsupportedFormat},
        {QStringLiteral("regexexception"), BasicExceptionKind::RegEx},
    };
    const auto it = classes.find(name);
    if (it == classes.end())
        return false;
    kind = it.value();
    return true;
}

// A whole array that a call makes new; an array variable cannot be assigned as a whole.
bool IsArrayResult(const BasicExpr &expr)
{
    // The node's dynamic class decides, not its declared type: Split(s, ",") is a BasicBuiltinExpr
    // and passes, while a plain array variable is a BasicVarExpr and is refused.
    return dynamic_cast<const BasicBuiltinExpr *>(&expr) != nullptr || dynamic_cast<const BasicMemberExpr *>(&expr) != nullptr;
}

// Words at which parseBlock stops. Any of them ends any block, whatever follows, so End Sub also
// stops a For body; the statement that opened the block then checks whether the word is its own
// closer and reports a missing end if it is not.
const char *const kBlockEnders[] = {"end", "else", "elseif", "case", "next", "wend", "loop", "catch", "finally"};

}

// pClasses starts from the built-in classes, so a user class may not reuse one of their names.
BasicParser::BasicParser(std::vector<BasicToken> tokens) : pTokens(std::move(tokens)), pClasses(BasicBuiltinClasses())
{
    // A trailing End token is added when none is there, so peek and next always have a last token
    // to clamp to; an empty token list becomes just [End] and parses as an empty program.
    if (pTokens.empty() || pTokens.back().kind != BasicToken::End) {
        BasicToken end;
        end.kind = BasicToken::End;
        pTokens.push_back(end);
    }
}

// Runs the passes in a fixed order: class names, then method headers and class properties, then
// the statement pass from token zero. Both prescans move pPos, hence the reset before the main
// pass. Errors are collected rather than thrown, and the program is returned even when some were
// found.
std::unique_ptr<BasicProgram> BasicParser::parse(std::vector<BasicCompileError> &errors)
{
    pProgram = std::make_unique<BasicProgram>();
    // The main context lives in this call's frame; pContext and pMainContext point at it while
    // parsing, and parseMethod swaps method contexts in and out.
    Context main;
    main.function = &pProgram->main;
    main.isMain = true;
    pContext = &main;
    pMainContext = &main;
    // Scope zero is the script's top level; lookup keeps searching it from inside methods too.
    pScopes.emplace_back();
    prescanClasses();
    prescanMethods();
    pPos = 0;
    auto body = std::make_unique<BasicBlockStmt>();
    // parseBlock stops at any block-ending word, but at the top level only the End token ends the
    // program. A stray Next, Wend or End is reported, its line is skipped, and the statements
    // before and after it are joined into one body.
    for (;;) {
        std::unique_ptr<BasicBlockStmt> part = parseBlock();
        for (BasicStmtPtr &s : part->statements)
            body->statements.push_back(std::move(s));
        if (peek().kind == BasicToken::End)
            break;
        // A block end that closes nothing.
        report({BasicErrorCode::Syntax, peek().line});
        skipLine();
    }
    pProgram->main.body = std::move(body);
    // The main frame must hold every global, every Static variable (declared into the main context
    // from any method) and each Static's once-flag, and main.nextSlot counts all of them.
    pProgram->main.frameSize = main.nextSlot;
    // Appended, so any errors the caller already holds are kept.
    errors.insert(errors.end(), pErrors.begin(), pErrors.end());
    return std::move(pProgram);
}

// Tokens -------------------------------------------------------------------------------------

const BasicToken &BasicParser::peek(size_t ahead) const
{
    // Clamped to the last token, which the constructor made End, so looking past the end yields
    // End instead of reading out of range.
    return pTokens[std::min(pPos + ahead, pTokens.size() - 1)];
}

// Never moves past the final End token; at the end it keeps returning End, which is why every
// scanning loop tests for End to stop.
const BasicToken &BasicParser::next()
{
    const BasicToken &t = pTokens[pPos];
    if (pPos + 1 < pTokens.size())
        ++pPos;
    return t;
}

// Consumes the token only when it matches, so a failed accept leaves the position unchanged for
// the next alternative to try.
bool BasicParser::accept(const char *word)
{
    if (!peek().is(word))
        return false;
    next();
    return true;
}

void BasicParser::expect(const char *word, int code)
{
    if (!accept(word))
        fail(code);
}

// A line ends at a Newline token or at the End token; neither is consumed here.
bool BasicParser::atLineEnd() const
{
    return peek().kind == BasicToken::Newline || peek().kind == BasicToken::End;
}

void BasicParser::expectLineEnd()
{
    if (atLineEnd())
        return;
    // A leftover ")" gets its own code, as in "x = (1 + 2))".
    fail(peek().is(")") ? BasicErrorCode::TooManyParentheses : BasicErrorCode::Syntax);
}

// Stops before the Newline and leaves it for the caller's blank-line skipping; used after a
// reported error to resume at the next line.
void BasicParser::skipLine()
{
    while (!atLineEnd())
        next();
}

// Returns the token's text, the form every table here is keyed by; where a name is shown, the
// spelling is read from original instead.
QString BasicParser::identifier()
{
    if (peek().kind != BasicToken::Identifier)
        fail(BasicErrorCode::Syntax);
    return next().text;
}

// Throws, so control never comes back; code right after a fail call, such as dereferencing a
// lookup result that was just checked for null, relies on that.
void BasicParser::fail(int code) const
{
    throw Failure{code, peek().line};
}

// For errors that belong to an earlier token than the current one, such as the name at the start
// of a declaration.
void BasicParser::fail(int code, int line) const
{
    throw Failure{code, line};
}

// Records the error without unwinding, for problems after which parsing can go on in place.
void BasicParser::report(const Failure &failure)
{
    pErrors.push_back({failure.code, failure.line});
}

// Names --------------------------------------------------------------------------------------

void BasicParser::prescanClasses()
{
    // Class names come first of all: any header or declaration may use them as types.
    bool lineStart = true;
    // Walks every token; lineStart is true only for the first token and for tokens right after a
    // Newline, so the word Class counts only when it starts a line.
    for (pPos = 0; pPos < pTokens.size() && peek().kind != BasicToken::End; next()) {
        const BasicToken &t = peek();
        if (lineStart && t.is("class") && peek(1).kind == BasicToken::Identifier) {
            const QString key = peek(1).text;
            // A name already taken by a built-in class, an earlier user class or a reserved word
            // is reported and not registered, so a second "Class Foo" leaves the first one in
            // place.
            if (pClasses.contains(key) || isReserved(key)) {
                report({BasicErrorCode::DuplicateIdentifier, t.line});
                continue;
            }
            // The program owns the class; pClasses keeps a raw pointer keyed by the name's lookup
            // form, while the class itself keeps the original spelling for display.
            auto cls = std::make_unique<BasicClass>();
            cls->name = peek(1).original;
            cls->user = true;
            pClasses.insert(key, cls.get());
            pProgram->classes.push_back(std::move(cls));
        }
        lineStart = t.kind == BasicToken::Newline;
    }
}

void BasicParser::prescanMethods()
{
    // Methods may be called before the line that defines them, so their headers come first; so
    // do the properties of classes, which their methods may use before the line that declares them.
    bool lineStart = true;
    BasicClass *inClass = nullptr;
    bool inMethod = false;
    // Looks only at the first token of each line, then skips the rest of it. inClass and inMethod
    // tell a class property (Dim, Var or Property inside a class but outside any method) from a
    // method's local variable, which the main pass handles.
    for (pPos = 0; pPos < pTokens.size() && peek().kind != BasicToken::End;) {
        const BasicToken &t = peek();
        if (t.kind == BasicToken::Newline) {
            lineStart = true;
            next();
            continue;
        }
        size_t at = pPos;
        if (lineStart && t.is("class") && peek(1).kind == BasicToken::Identifier) {
            // findClass may return a built-in class when the user class of that name was refused
            // as a duplicate; the isUser test then treats the block as no class at all, so its
            // methods are filed as top-level methods.
            inClass = const_cast<BasicClass *>(findClass(peek(1).text));
            inClass = inClass && inClass->isUser() ? inClass : nullptr;
        } else if (lineStart && t.is("end") && peek(1).is("class")) {
            inClass = nullptr;
        } else if (lineStart && t.is("end") && (peek(1).is("sub") || peek(1).is("function"))) {
            // Either closer ends a method, whichever keyword opened it.
            inMethod = false;
        } else if (lineStart && inClass && !inMethod && (t.is("dim") || t.is("var") || t.is("property"))) {
            // A bad property is reported and the rest of its line is dropped by the skipLine
            // below; later property lines are still read.
            try {
                prescanProperty(*inClass);
            } catch (const Failure &failure) {
                report(failure);
            }
        } else if (lineStart && (t.is("sub") || t.is("function") || ((t.is("private") || t.is("public") || t.is("protected"))
                                                                       && (peek(1).is("sub") || peek(1).is("function"))))) {
            try {
                // parseHeader reads the whole header line and leaves pPos at its end, which is
                // saved so the main pass can jump there.
                std::unique_ptr<BasicFunction> function = parseHeader();
                // Methods are keyed by the lower-cased name, so Foo and FOO clash.
                const QString key = function->name.toLower();
                if (inClass) {
                    // An instance method takes its instance, Me, in front of its own parameters.
                    BasicParam me;
                    me.name = QStringLiteral("me");
                    me.type = {BasicType::Object, 0, inClass};
                    // Inserting at the front makes Me parameter zero: in parseMethod Me gets slot
                    // 0 and the first declared parameter slot 1, and every call site puts the
                    // instance first in its argument list.
                    function->params.insert(function->params.begin(), me);
                    function->owner = inClass;
                    // A clash with another method or with a property is reported, but the function
                    // is still recorded below, so its body is parsed and checked all the same.
                    if (inClass->methods.contains(key) || inClass->field(key) >= 0)
                        report({BasicErrorCode::DuplicateMethod, function->line});
                    else
                        inClass->methods.insert(key, function.get());
                    // The method named Constructor is the one parseNew calls, with the new
                    // instance in front.
                    if (key == u"constructor")
                        inClass->constructor = function.get();
                    inMethod = true;
                } else if (pMethods.contains(key)) {
                    report({BasicErrorCode::DuplicateMethod, function->line});
                } else {
                    pMethods.insert(key, function.get());
                }
                // Both maps are keyed by the token index where the header starts. parseMethod,
                // reaching the same index in the main pass, uses them to find the function and
                // jump past its header; a header that failed has no entry, which tells parseMethod
                // to pass over the body.
                pMethodAt.insert(at, function.get());
                pHeaderEnd.insert(at, pPos);
                pProgram->functions.push_back(std::move(function));
            } catch (const Failure &failure) {
                report(failure);
                // Leaves pPos at the line end, so the skipLine below has nothing left to do.
                skipLine();
            }
        }
        // The Newline left by skipLine is handled at the top of the loop, which sets lineStart
        // again.
        lineStart = false;
        skipLine();
    }
}

// Reads a class property line: the keyword, then comma-separated "name[(,)] As Type [= constant]".
// Only empty parentheses with commas are accepted, each comma adding a dimension, so "a(,) As
// Integer" declares a two-dimensional array property and "a(3)" fails.
void BasicParser::prescanProperty(BasicClass &cls)
{
    next();
    do {
        const int line = peek().line;
        const QString name = identifier();
        if (isReserved(name))
            fail(62, line);
        // field returns the property's index or a negative number, so any non-negative result
        // means the name is already taken.
        if (cls.field(name) >= 0)
            fail(BasicErrorCode::DuplicateIdentifier, line);
        int dims = 0;
        if (accept("(")) {
            dims = 1;
            while (accept(","))
                ++dims;
            expect(")", BasicErrorCode::TooFewParentheses);
        }
        expect("as");
        BasicTypeDesc type = parseType();
        type.dims = dims;
        // Without an initializer each instance starts from the type's default value.
        BasicValue initial = BasicValue::defaultOf(type);
        if (accept("=")) {
            // Each new instance starts with this value: a constant.
            const int valueLine = peek().line;
            // fold, and the folding inside coerce, must leave a literal. A value that depends on a
            // variable, or whose evaluation throws, is not constant and is refused.
            BasicExprPtr value = coerce(fold(parseExpression()), type, BasicErrorCode::IncompatibleAssignment, valueLine);
            if (!value->isConstant || !dynamic_cast<BasicLiteralExpr *>(value.get()))
                fail(BasicErrorCode::ConstantNotConstant, valueLine);
            initial = static_cast<BasicLiteralExpr *>(value.get())->value;
        }
        // The position in fields becomes the property's slot: parseObjectMember uses field(name)
        // as the index into each instance.
        cls.fields.push_back({name, type, initial});
    } while (accept(","));
    expectLineEnd();
}

// Reads "[Private|Public|Protected] Sub|Function Name[(params)] [As Type]" up to the line end. The
// keyword decides returnsValue; a Function must name a return type and a Sub must not.
std::unique_ptr<BasicFunction> BasicParser::parseHeader()
{
    auto function = std::make_unique<BasicFunction>();
    function->line = peek().line;
    if (peek().is("private") || peek().is("public") || peek().is("protected"))
        next();
    function->returnsValue = next().is("function");
    if (peek().kind != BasicToken::Identifier)
        fail(BasicErrorCode::Syntax);
    function->name = peek().original;
    next();
    QSet<QString> names;
    if (accept("(")) {
        while (!peek().is(")")) {
            BasicParam param;
            // ByVal, ByRef and Optional may come in any order and may repeat; ByVal only consumes
            // the word, since a parameter is by value unless ByRef is given.
            for (;;) {
                if (accept("byval")) {
                } else if (accept("byref")) {
                    param.byRef = true;
                } else if (accept("optional")) {
                    param.optional = true;
                } else {
                    break;
                }
            }
            const int line = peek().line;
            param.name = identifier();
            // Names must differ within the list; they are compared in lookup form, so a and A
            // collide.
            if (names.contains(param.name))
                fail(BasicErrorCode::DuplicateIdentifier, line);
            names.insert(param.name);
            // Dimensions come from commas in empty parentheses before As, "a(,) As String" giving
            // two; parseType always returns dims 0, so the count is saved before that call and put
            // back after it.
            bool isArray = false;
            if (accept("(")) {
                int dims = 1;
                while (accept(","))
                    ++dims;
                expect(")", BasicErrorCode::TooFewParentheses);
                isArray = true;
                param.type.dims = dims;
            }
            expect("as");
            const int dims = param.type.dims;
            param.type = parseType();
            param.type.dims = isArray ? dims : 0;
            param.defaultValue = BasicValue::defaultOf(param.type);
            // A default value makes the parameter optional. A ByRef parameter cannot take one. The
            // value must fold to a constant, which the static cast below relies on.
            if (accept("=")) {
                if (param.byRef)
                    fail(BasicErrorCode::ByRefWithDefault, line);
                BasicExprPtr value = coerce(fold(parseExpression()), param.type, BasicErrorCode::IncompatibleAssignment, line);
                if (!value->isConstant)
                    fail(BasicErrorCode::ConstantNotConstant, line);
                param.defaultValue = static_cast<BasicLiteralExpr *>(value.get())->value;
                param.optional = true;
            }
            function->params.push_back(std::move(param));
            if (!accept(","))
                break;
        }
        expect(")", BasicErrorCode::TooFewParentheses);
    }
    if (accept("as")) {
        if (!function->returnsValue)
            fail(BasicErrorCode::Syntax);
        function->returnType = parseType();
    } else if (function->returnsValue) {
        fail(BasicErrorCode::Syntax);
    }
    expectLineEnd();
    return function;
}

// Resolves a type name in this order: built-in value types, then classes (built-in or user), then
// exception class names. A class never shadows a name in the table, and every exception class
// gives the same Exception type, its kind being dropped.
BasicTypeDesc BasicParser::parseType()
{
    const QString name = identifier();
    static const QHash<QString, BasicType> types = {
        {QStringLiteral("integer"), BasicType::Integer}, {QStringLiteral("int32"), BasicType::Integer},
        {QStringLiteral("double"), BasicType::Double},   {QStringLiteral("single"), BasicType::Single},
        {QStringLiteral("boolean"), BasicType::Boolean}, {QStringLiteral("string"), BasicType::String},
        {QStringLiteral("color"), BasicType::Color},     {QStringLiteral("int64"), BasicType::Int64},
        {QStringLiteral("uint32"), BasicType::UInt32},   {QStringLiteral("currency"), BasicType::Currency},
        {QStringLiteral("variant"), BasicType::Variant},
    };
    const auto it = types.find(name);
    if (const BasicClass *cls = it == types.end() ? findClass(name) : nullptr)
        return {BasicType::Object, 0, cls};
    BasicExceptionKind kind;
    if (it == types.end() && ExceptionClass(name, kind))
        return {BasicType::Exception, 0};
    // The name token was just consumed, so its line is read from the token before pPos.
    if (it == types.end())
        fail(BasicErrorCode::NoSuchClass, pTokens[pPos - 1].line);
    return {it.value(), 0};
}

// Inside a class method, a bare name that is one of the class's methods or properties means Me's
// member, e.g. Count for Me.Count. Only the method's own scopes, from firstScope on, can hide it;
// a global of the same name does not.
bool BasicParser::isImplicitMember(const QString &name) const
{
    const BasicClass *cls = pContext->cls;
    if (!cls || (!cls->methods.contains(name) && cls->field(name) < 0))
        return false;
    // A local variable or parameter of the method hides the member.
    for (size_t k = pContext->firstScope; k < pScopes.size(); ++k) {
        if (pScopes[k].contains(name))
            return false;
    }
    return true;
}

// Only called after isImplicitMember has found a class, and pContext->cls is set only for a method
// whose parameter scope holds Me, so the lookup returns a symbol here.
BasicExprPtr BasicParser::me() const
{
    return variable(*lookup(QStringLiteral("me")));
}

const BasicClass *BasicParser::findClass(const QString &name) const
{
    return pClasses.value(name, nullptr);
}

// Searches from the innermost scope outwards and returns a pointer into that scope's table, or
// null when the name is visible nowhere.
const BasicParser::Symbol *BasicParser::lookup(const QString &name) const
{
    for (size_t k = pScopes.size(); k-- > 0;) {
        // A method sees its own scopes and the script's top level, not the blocks it sits in.
        if (k > 0 && k < pContext->firstScope)
            continue;
        const auto it = pScopes[k].find(name);
        if (it != pScopes[k].end())
            return &it.value();
    }
    return nullptr;
}

// Checks the name against reserved words and against the scopes it may not shadow, takes the next
// slot and enters the name into the innermost scope. In the script body every scope counts, so a
// block cannot reuse an outer name; in a method only its own scopes count, so a local may hide a
// global.
BasicParser::Symbol &BasicParser::declare(const QString &name, const BasicTypeDesc &type, int line, bool isStatic)
{
    if (isReserved(name))
        fail(62, line);
    const size_t first = pContext->isMain ? 0 : pContext->firstScope;
    for (size_t k = first; k < pScopes.size(); ++k) {
        if (pScopes[k].contains(name))
            fail(BasicErrorCode::DuplicateIdentifier, line);
    }
    // A Static variable takes a global slot from the main context, so its value outlives each
    // call, yet its name lives only in the current scope. Example: in a class method with one
    // parameter, Me and the parameter hold slots 0 and 1, so the first plain Dim gets slot 2.
    Context &owner = isStatic ? *pMainContext : *pContext;
    Symbol symbol;
    symbol.type = type;
    symbol.slot = owner.nextSlot++;
    symbol.global = owner.isMain;
    // frameSize grows to the highest slot used, and slots are not handed back when a scope closes.
    owner.function->frameSize = std::max(owner.function->frameSize, owner.nextSlot);
    return pScopes.back()[name] = symbol;
}

// Only the words in this set are refused as names; Var, Static, Class, Call, Me and Self are not
// among them.
bool BasicParser::isReserved(const QString &name)
{
    static const QSet<QString> words = {
        QStringLiteral("if"),     QStringLiteral("then"),   QStringLiteral("else"),    QStringLiteral("elseif"),
        QStringLiteral("end"),    QStringLiteral("dim"),    QStringLiteral("as"),      QStringLiteral("for"),
        QStringLiteral("each"),   QStringLiteral("in"),     QStringLiteral("to"),      QStringLiteral("step"),
        QStringLiteral("next"),   QStringLiteral("while"),  QStringLiteral("wend"),    QStringLiteral("do"),
        QStringLiteral("loop"),   QStringLiteral("until"),  QStringLiteral("exit"),    QStringLiteral("continue"),
        QStringLiteral("sub"),    QStringLiteral("function"), QStringLiteral("return"), QStringLiteral("select"),
        QStringLiteral("case"),   QStringLiteral("is"),     QStringLiteral("and"),     QStringLiteral("or"),
        QStringLiteral("not"),    QStringLiteral("xor"),    QStringLiteral("mod"),     QStringLiteral("true"),
        QStringLiteral("false"),  QStringLiteral("const"),  QStringLiteral("try"),     QStringLiteral("catch"),
        QStringLiteral("finally"), QStringLiteral("raise"), QStringLiteral("new"),     QStringLiteral("redim"),
        QStringLiteral("byref"),  QStringLiteral("byval"),  QStringLiteral("optional"), QStringLiteral("nil"),
        QStringLiteral("declare"), QStringLiteral("print"), QStringLiteral("input"),
    };
    return words.contains(name);
}

void BasicParser::pushScope()
{
    pScopes.emplace_back();
}

void BasicParser::popScope()
{
    pScopes.pop_back();
}

// Makes a node for the symbol's slot. It does not check for constants, so callers that may meet a
// Const test symbol->constant first.
std::unique_ptr<BasicVarExpr> BasicParser::variable(const Symbol &symbol) const
{
    auto v = std::make_unique<BasicVarExpr>(symbol.slot, symbol.global);
    v->type = symbol.type;
    return v;
}

// Statements ---------------------------------------------------------------------------------

bool BasicParser::atBlockEnd() const
{
    const BasicToken &t = peek();
    if (t.kind == BasicToken::End)
        return true;
    for (const char *word : kBlockEnders) {
        if (t.is(word))
            return true;
    }
    return false;
}

// Reads statements until a block-ending word or the End token and leaves that token for the
// caller. Statements that produce nothing, such as Const, methods, classes or lines that failed,
// add nothing to the block.
std::unique_ptr<BasicBlockStmt> BasicParser::parseBlock()
{
    auto block = std::make_unique<BasicBlockStmt>();
    // The depth is raised before the check and lowered by hand on overflow, because the Leave
    // guard that would otherwise lower it does not exist yet.
    if (++pBlockDepth > kMaxNesting) {
        --pBlockDepth;
        fail(BasicErrorCode::ParserStackOverflow);
    }
    // Lowers the depth on every way out, including a Failure thrown from a nested block.
    struct Leave {
        int &depth;
        ~Leave() { --depth; }
    } leave{pBlockDepth};
    for (;;) {
        while (peek().kind == BasicToken::Newline)
            next();
        if (atBlockEnd())
            return block;
        if (BasicStmtPtr statement = parseLine())
            block->statements.push_back(std::move(statement));
    }
}

// Parses one statement and turns any Failure into a recorded error plus a skip of the rest of the
// line, so one bad line costs only itself. The line number is taken first, so a statement that
// spans lines carries the line it opened on.
BasicStmtPtr BasicParser::parseLine()
{
    const int line = peek().line;
    const BasicToken &first = peek();
    // A block statement that lacks its end (reported) may stop at an outer block's end.
    const bool block = first.is("if") || first.is("select") || first.is("for") || first.is("while") || first.is("do")
        || first.is("try");
    try {
        BasicStmtPtr statement = parseStatement();
        if (!block || !atBlockEnd())
            expectLineEnd();
        if (statement)
            statement->line = line;
        return statement;
    } catch (const Failure &failure) {
        report(failure);
        skipLine();
        return nullptr;
    }
}

// Chooses by the first word. Var and Static start a declaration only when a name follows, so "var
// = 3" still assigns to a variable called var; Call is dropped before an ordinary name statement.
BasicStmtPtr BasicParser::parseStatement()
{
    const BasicToken &t = peek();
    if (t.kind != BasicToken::Identifier) {
        if (t.is(")"))
            fail(BasicErrorCode::TooManyParentheses);
        fail(BasicErrorCode::Syntax);
    }
    const QString word = t.text;
    if (word == u"dim" || (word == u"var" && peek(1).kind == BasicToken::Identifier))
        return parseDim(false);
    if (word == u"static" && peek(1).kind == BasicToken::Identifier)
        return parseDim(true);
    // Const only defines a symbol, so no statement is produced.
    if (word == u"const") {
        parseConst();
        return nullptr;
    }
    if (word == u"if")
        return parseIf();
    if (word == u"select")
        return parseSelect();
    if (word == u"for")
        return parseFor();
    if (word == u"while")
        return parseLoop(false);
    if (word == u"do")
        return parseLoop(true);
    if (word == u"exit")
        return parseJump(true);
    if (word == u"continue")
        return parseJump(false);
    if (word == u"return")
        return parseReturn();
    if (word == u"try")
        return parseTry();
    if (word == u"redim")
        return parseRedim();
    if (word == u"sub" || word == u"function" || word == u"private" || word == u"public" || word == u"protected")
        return parseMethod();
    if (word == u"class" && peek(1).kind == BasicToken::Identifier)
        return parseClass();
    if (word == u"declare")
        fail(BasicErrorCode::DeclareIllegal);
    if (word == u"raise") {
        next();
        auto raise = std::make_unique<BasicRaiseStmt>();
        raise->exception = parseExpression();
        // The expression must have the Exception type, as "Raise New RuntimeException" has.
        if (raise->exception->type.base != BasicType::Exception)
            fail(BasicErrorCode::ExceptionObjectRequired);
        return raise;
    }
    if (word == u"print") {
        next();
        auto print = std::make_unique<BasicPrintStmt>();
        const int line = peek().line;
        // coerce converts only between numeric types or through Variant, so "Print 5" fails with
        // IncompatibleParameters while a String or Variant value passes.
        print->value = coerce(parseExpression(), {BasicType::String, 0}, BasicErrorCode::IncompatibleParameters, line);
        return print;
    }
    if (word == u"call")
        next();
    return parseNameStatement();
}

// Compiles a method whose header prescanMethods already read. It must sit at the script's top
// level. The body is parsed in a fresh Context whose parameters fill the first slots, then
// pContext is restored. Returns null, as the function lives in the program's function list.
BasicStmtPtr BasicParser::parseMethod()
{
    const size_t at = pPos;
    const int line = peek().line;
    BasicFunction *function = pMethodAt.value(at, nullptr);
    // pScopes holding only the top-level scope means no block is open.
    if (!pContext->isMain || pScopes.size() != 1) {
        // Methods sit at the top level only.
        skipLine();
        fail(BasicErrorCode::Syntax, line);
    }
    if (!function) {
        // Its header was reported already; the body is passed over up to its end.
        while (peek().kind != BasicToken::End && !(peek().is("end") && (peek(1).is("sub") || peek(1).is("function"))))
            next();
        // Consumes End Sub or End Function when found; at the End token nothing is left to
        // consume.
        if (peek().kind != BasicToken::End) {
            next();
            next();
        }
        return nullptr;
    }
    // Jumps straight past the header line that was already parsed.
    pPos = pHeaderEnd.value(at);
    Context context;
    context.function = function;
    context.cls = function->owner;
    // Scopes pushed from here on belong to the method; lookup and declare use firstScope to tell
    // them from the script's.
    context.firstScope = pScopes.size();
    Context *outer = pContext;
    pContext = &context;
    pushScope();
    // Parameters are entered directly, not through declare, taking slots 0, 1, 2 and so on in list
    // order, with Me first for a class method; duplicate names were already refused in
    // parseHeader.
    for (const BasicParam &param : function->params) {
        Symbol &symbol = pScopes.back()[param.name];
        symbol.type = param.type;
        symbol.slot = context.nextSlot++;
    }
    // The frame starts at the parameter count; declare raises it for each local.
    function->frameSize = context.nextSlot;
    std::unique_ptr<BasicBlockStmt> body;
    // Like parse's top loop, but End Sub or End Function, either one whatever the header said,
    // ends the method, and other stray closers are reported and skipped.
    for (;;) {
        std::unique_ptr<BasicBlockStmt> part = parseBlock();
        if (!body)
            body = std::move(part);
        else
            for (BasicStmtPtr &s : part->statements)
                body->statements.push_back(std::move(s));
        if (peek().kind == BasicToken::End)
            break;
        if (peek().is("end") && (peek(1).is("sub") || peek(1).is("function"))) {
            next();
            next();
            break;
        }
        report({BasicErrorCode::Syntax, peek().line});
        skipLine();
    }
    function->body = std::move(body);
    popScope();
    pContext = outer;
    return nullptr;
}

// Compiles the methods of a class whose name and properties the prescans already read. Property
// lines are skipped as done, each method goes through parseMethod and anything else is reported. A
// class left open up to the End token is reported at its Class line.
BasicStmtPtr BasicParser::parseClass()
{
    const int line = peek().line;
    if (!pContext->isMain || pScopes.size() != 1) {
        // Classes sit at the top level only: this one is passed over up to its end.
        report({BasicErrorCode::Syntax, line});
        while (peek().kind != BasicToken::End && !(peek().is("end") && peek(1).is("class")))
            next();
        if (peek().kind != BasicToken::End) {
            next();
            next();
        }
        return nullptr;
    }
    // Consumes Class and the class name.
    next();
    next();
    expectLineEnd();
    // Its properties were read with the method headers; here its methods are compiled.
    for (;;) {
        while (peek().kind == BasicToken::Newline)
            next();
        if (peek().kind == BasicToken::End) {
            report({BasicErrorCode::Syntax, line});
            return nullptr;
        }
        if (peek().is("end") && peek(1).is("class")) {
            next();
            next();
            return nullptr;
        }
        const BasicToken &t = peek();
        if (t.is("dim") || t.is("var") || t.is("property")) {
            skipLine();
        } else if (t.is("sub") || t.is("function")
                   || ((t.is("private") || t.is("public") || t.is("protected")) && (peek(1).is("sub") || peek(1).is("function")))) {
            try {
                // parseMethod consumes End Sub or End Function; the check that follows refuses
                // more text on that line.
                parseMethod();
                expectLineEnd();
            } catch (const Failure &failure) {
                report(failure);
                skipLine();
            }
        } else {
            report({BasicErrorCode::Syntax, t.line});
            skipLine();
        }
    }
}

// Reads Dim, Var or Static. Names come in groups that share one As type: "Dim a, b As Integer, s
// As String" is two groups. Each name becomes its own BasicDimStmt, declared in order, so a later
// group's initializer may use an earlier name.
BasicStmtPtr BasicParser::parseDim(bool isStatic)
{
    next();
    auto block = std::make_unique<BasicBlockStmt>();
    for (;;) {
        // One group: names, with or without bounds, then "As" type and an initial value.
        struct Name {
            QString name;
            int line;
            bool isArray = false;
            std::vector<BasicExprPtr> bounds;
            int dims = 0;
        };
        std::vector<Name> names;
        do {
            Name n;
            n.line = peek().line;
            n.name = identifier();
            if (accept("(")) {
                n.isArray = true;
                // Given bounds, each must be a constant Integer expression, folded now: "a(10,
                // 20)" is two-dimensional. Empty parentheses count dimensions from commas instead,
                // "a(,)" giving two, with no size given.
                if (!peek().is(")")) {
                    do {
                        const int line = peek().line;
                        BasicExprPtr bound = fold(parseExpression());
                        if (bound->type.base != BasicType::Integer || bound->type.isArray())
                            fail(bound->type.isNumeric() ? BasicErrorCode::ArrayBoundsNotInteger
                                                         : BasicErrorCode::ArrayBoundsNotInteger, line);
                        if (!bound->isConstant)
                            fail(BasicErrorCode::ArraySizeNotConstant, line);
                        n.bounds.push_back(std::move(bound));
                    } while (accept(","));
                    n.dims = static_cast<int>(n.bounds.size());
                } else {
                    n.dims = 1;
                    while (accept(","))
                        ++n.dims;
                }
                expect(")", BasicErrorCode::TooFewParentheses);
            }
            names.push_back(std::move(n));
        } while (accept(","));
        expect("as");
        BasicExprPtr init;
        int initLine = peek().line;
        BasicTypeDesc base;
        if (accept("new")) {
            // Dim d As New Date: the variable is given a new object of its class.
            init = parseNew(initLine);
            base = init->type;
        } else {
            base = parseType();
            if (accept("=")) {
                initLine = peek().line;
                // Arrays are let through here; whether an array value fits is checked per name
                // below.
                init = parseExpression(true);
            }
        }
        for (size_t k = 0; k < names.size(); ++k) {
            Name &n = names[k];
            BasicTypeDesc type = base;
            type.dims = n.isArray ? n.dims : 0;
            auto dim = std::make_unique<BasicDimStmt>();
            dim->type = type;
            dim->bounds = std::move(n.bounds);
            // Example: "Dim parts() As String = Split(s, ",")" passes; "Dim b() As String = a"
            // fails because a is a variable, and "Dim c(5) As String = Split(s, ",")" fails
            // because bounds are given.
            if (init) {
                // An array takes only a new array of its own type (Split's result).
                if (type.isArray() && (!(init->type == type) || !dim->bounds.empty() || !IsArrayResult(*init)))
                    fail(BasicErrorCode::AssignEntireArray, initLine);
                // An initial value is allowed only in a group of one name: with two names the
                // check already fails at the first.
                if (k + 1 < names.size())
                    fail(125, initLine);
                // The value is converted before the name is declared just below, so "Dim x As
                // Integer = x" reads an outer x or fails as undefined.
                dim->init = coerce(std::move(init), type, BasicErrorCode::IncompatibleAssignment, initLine);
            }
            // The name is known only after its initial value, which must not use it.
            dim->target = variable(declare(n.name, type, n.line, isStatic));
            // The once-flag is a global Boolean slot of its own; parse sizes the main frame from
            // nextSlot at the end, which counts it.
            if (isStatic) {
                // Given its initial value once, the first time the statement runs.
                dim->once = std::make_unique<BasicVarExpr>(pMainContext->nextSlot++, true);
                dim->once->type = {BasicType::Boolean, 0};
            }
            dim->line = n.line;
            block->statements.push_back(std::move(dim));
        }
        if (!accept(","))
            break;
    }
    // A single declaration is returned bare; several are wrapped in a block that opens no scope,
    // since the names were declared in the current one.
    if (block->statements.size() == 1)
        return std::move(block->statements.front());
    return block;
}

// Reads "Const name [As Type] = value". The value must fold to a literal; without As it keeps the
// value's own type. The symbol gets no storage: its slot is handed back and parseName puts the
// stored value in place of every use.
void BasicParser::parseConst()
{
    next();
    const int line = peek().line;
    const QString name = identifier();
    BasicTypeDesc type;
    if (accept("as"))
        type = parseType();
    expect("=");
    BasicExprPtr value = fold(parseExpression());
    if (!value->isConstant)
        fail(BasicErrorCode::ConstantNotConstant, line);
    // A Nil base is taken to mean no As was written, so no conversion is made.
    if (type.base != BasicType::Nil)
        value = fold(coerce(std::move(value), type, BasicErrorCode::IncompatibleAssignment, line));
    Symbol &symbol = declare(name, value->type, line);
    --pContext->nextSlot;
    symbol.constant = true;
    // The cast holds: a value that stayed constant through fold is a literal, since fold clears
    // isConstant whenever it cannot evaluate a node.
    symbol.value = static_cast<BasicLiteralExpr *>(value.get())->value;
}

// A condition must be Boolean; a Variant is converted when it runs and anything else fails, so "If
// 1 Then" is a TypeMismatch. A line that ends, or reaches Then, before any expression gets the
// caller's missing-condition code.
BasicExprPtr BasicParser::parseCondition(int missingCode)
{
    const int line = peek().line;
    if (atLineEnd() || peek().is("then"))
        fail(missingCode);
    BasicExprPtr condition = parseExpression();
    if (condition->type == BasicTypeDesc{BasicType::Variant, 0})
        return coerce(std::move(condition), {BasicType::Boolean, 0}, BasicErrorCode::TypeMismatch, line);
    if (condition->type != BasicTypeDesc{BasicType::Boolean, 0})
        fail(BasicErrorCode::TypeMismatch, line);
    return condition;
}

// Consumes "End second" when present; otherwise reports at the opening line and consumes nothing,
// leaving the token for an enclosing block.
void BasicParser::endBlock(const char *second, int missingCode, int openLine)
{
    if (peek().is("end") && peek(1).is(second)) {
        next();
        next();
        return;
    }
    report({missingCode, openLine});
}

// Handles both forms. After Then, more text on the line means the one-line form; otherwise blocks
// follow for Then, each ElseIf and Else, each in its own scope, until End If or a bare End.
BasicStmtPtr BasicParser::parseIf()
{
    const int openLine = peek().line;
    next();
    auto statement = std::make_unique<BasicIfStmt>();
    BasicExprPtr condition;
    // A bad condition is replaced by a False literal, so the body can still be read and its closer
    // matched.
    try {
        condition = parseCondition(BasicErrorCode::IfMissingCondition);
        if (!accept("then"))
            fail(BasicErrorCode::ThenExpected);
    } catch (const Failure &failure) {
        // The body is still read, so that its End If does not stand alone.
        report(failure);
        skipLine();
        condition = std::make_unique<BasicLiteralExpr>(BasicValue::fromBoolean(false));
    }
    if (!atLineEnd()) {
        // The one-line form: If condition Then statement [Else statement].
        pushScope();
        BasicStmtPtr then = parseStatement();
        popScope();
        if (then)
            then->line = openLine;
        // A statement that yields nothing, such as Const, leaves an empty block as the branch.
        statement->branches.emplace_back(std::move(condition), then ? std::move(then) : std::make_unique<BasicBlockStmt>());
        if (accept("else")) {
            pushScope();
            statement->otherwise = parseStatement();
            popScope();
            if (statement->otherwise)
                statement->otherwise->line = openLine;
        }
        return statement;
    }
    pushScope();
    statement->branches.emplace_back(std::move(condition), parseBlock());
    popScope();
    for (;;) {
        // ElseIf and "Else If" are both taken.
        if (peek().is("elseif") || (peek().is("else") && peek(1).is("if"))) {
            if (next().is("else"))
                next();
            BasicExprPtr alternative;
            try {
                alternative = parseCondition(BasicErrorCode::ElseIfMissingCondition);
                if (!accept("then"))
                    fail(BasicErrorCode::ThenExpected);
                expectLineEnd();
            } catch (const Failure &failure) {
                report(failure);
                skipLine();
                alternative = std::make_unique<BasicLiteralExpr>(BasicValue::fromBoolean(false));
            }
            pushScope();
            statement->branches.emplace_back(std::move(alternative), parseBlock());
            popScope();
            continue;
        }
        // Text after Else on the same line is reported and dropped, then the Else block is read.
        if (peek().is("else")) {
            next();
            if (!atLineEnd()) {
                report({BasicErrorCode::Syntax, peek().line});
                skipLine();
            }
            pushScope();
            statement->otherwise = parseBlock();
            popScope();
            continue;
        }
        break;
    }
    // A bare End closes an If as well.
    if (peek().is("end") && (peek(1).is("if") || peek(1).kind == BasicToken::Newline || peek(1).kind == BasicToken::End)) {
        next();
        accept("if");
    } else {
        // Reached when neither End If nor a bare End follows: End Select or another closer is left
        // for an outer block and this If is reported as unclosed.
        report({BasicErrorCode::IfMissingEnd, openLine});
    }
    return statement;
}

// Reads "Select Case subject", then Case lines until End Select. The subject may not be an array,
// an exception or Nil.
BasicStmtPtr BasicParser::parseSelect()
{
    const int openLine = peek().line;
    next();
    expect("case");
    auto statement = std::make_unique<BasicSelectStmt>();
    const int line = peek().line;
    try {
        statement->subject = parseExpression(true);
        const BasicTypeDesc subjectType = statement->subject->type;
        if (subjectType.isArray() || subjectType.base == BasicType::Exception || subjectType.base == BasicType::Nil)
            fail(BasicErrorCode::SelectCaseType, line);
    } catch (const Failure &failure) {
        // Without a usable subject its cases are passed over up to the matching End Select.
        report(failure);
        // Recovery counts nested "Select Case" lines so that only the matching End Select ends the
        // skip.
        int depth = 0;
        while (peek().kind != BasicToken::End) {
            if (peek().is("select") && peek(1).is("case")) {
                ++depth;
            } else if (peek().is("end") && peek(1).is("select")) {
                if (depth-- == 0) {
                    next();
                    next();
                    return nullptr;
                }
            }
            next();
        }
        report({BasicErrorCode::SelectMissingEnd, openLine});
        return nullptr;
    }
    const BasicTypeDesc type = statement->subject->type;
    // An Integer subject compares as Integer; any other numeric subject, and every numeric case
    // value with it, compares as Double.
    statement->mode = BasicModeOf(type.base);
    if (type.isNumeric())
        statement->mode = type.base == BasicType::Integer ? BasicMode::Integer : BasicMode::Double;
    expectLineEnd();
    // A Case value is compared as the subject's type; numbers of either kind meet as Double.
    auto caseValue = [&]() {
        const int valueLine = peek().line;
        BasicExprPtr value = parseExpression();
        // Example: with an Integer subject "Case 1.5" is a TypeMismatch; with a Double subject
        // "Case 2" becomes 2.0. A non-numeric subject takes values of its own type only, so a
        // String subject refuses "Case 1".
        if (type.isNumeric() && value->type.isNumeric()) {
            if (statement->mode == BasicMode::Integer && value->type.base != BasicType::Integer)
                fail(BasicErrorCode::TypeMismatch, valueLine);
            return coerce(std::move(value), statement->mode == BasicMode::Integer ? type : BasicTypeDesc{BasicType::Double, 0},
                          BasicErrorCode::TypeMismatch, valueLine);
        }
        return coerce(std::move(value), type, BasicErrorCode::TypeMismatch, valueLine);
    };
    while (peek().kind == BasicToken::Newline)
        next();
    // Each Case holds one or more comma-separated items: a value, "a To b", or "Is op value". Case
    // Else must come last; any Case after it, a second Case Else included, is refused.
    while (peek().is("case")) {
        const int caseLine = peek().line;
        next();
        try {
            if (accept("else")) {
                if (statement->otherwise)
                    fail(BasicErrorCode::CaseAfterElse, caseLine);
                expectLineEnd();
                pushScope();
                statement->otherwise = parseBlock();
                popScope();
                continue;
            }
            if (statement->otherwise)
                fail(BasicErrorCode::CaseAfterElse, caseLine);
            BasicSelectStmt::Case c;
            do {
                BasicSelectStmt::Item item;
                // Is takes one of the six comparison operators, as in "Case Is >= 10".
                if (accept("is")) {
                    item.kind = BasicSelectStmt::Item::Is;
                    static const std::pair<const char *, BasicBinaryExpr::Op> ops[] = {
                        {"=", BasicBinaryExpr::Eq}, {"<>", BasicBinaryExpr::Ne}, {"<", BasicBinaryExpr::Lt},
                        {"<=", BasicBinaryExpr::Le}, {">", BasicBinaryExpr::Gt}, {">=", BasicBinaryExpr::Ge}};
                    bool found = false;
                    for (const auto &op : ops) {
                        if (accept(op.first)) {
                            item.op = op.second;
                            found = true;
                            break;
                        }
                    }
                    if (!found)
                        fail(BasicErrorCode::Syntax);
                    item.first = caseValue();
                } else {
                    item.first = caseValue();
                    if (accept("to")) {
                        item.kind = BasicSelectStmt::Item::Range;
                        item.last = caseValue();
                    }
                }
                c.items.push_back(std::move(item));
            } while (accept(","));
            expectLineEnd();
            pushScope();
            c.body = parseBlock();
            popScope();
            statement->cases.push_back(std::move(c));
        } catch (const Failure &failure) {
            // A failed Case still has its body read, in a scope, and thrown away, so its
            // statements neither join another case nor end the Select early.
            report(failure);
            skipLine();
            pushScope();
            parseBlock();
            popScope();
        }
    }
    endBlock("select", BasicErrorCode::SelectMissingEnd, openLine);
    return statement;
}

// Wraps parseForLoop for recovery. A Failure on the For line itself is reported, and the body is
// then read anyway with a For entry on the loop stack, so Exit For inside it stays valid, and
// dropped.
BasicStmtPtr BasicParser::parseFor()
{
    const int openLine = peek().line;
    const size_t start = pPos;
    try {
        return parseForLoop();
    } catch (const Failure &failure) {
        // The body is still read, so that its Next does not stand alone.
        if (pPos > start && peek().line != openLine)
            throw;
        // Reached only for failures on the For line; one raised after parsing moved to a later
        // line, such as a bad name after Next, was rethrown to parseLine above.
        report(failure);
        skipLine();
        pContext->loops.push_back(LoopFor);
        pushScope();
        parseBlock();
        popScope();
        pContext->loops.pop_back();
        if (accept("next"))
            skipLine();
        else
            report({BasicErrorCode::ForMissingNext, openLine});
        return nullptr;
    }
}

// Reads "For [Each] name [As Type]". With As the counter is a new variable in the loop's own
// scope, which the guard pops on every way out; without As an existing variable is used, and it
// must not be a constant.
BasicStmtPtr BasicParser::parseForLoop()
{
    const int openLine = peek().line;
    next();
    if (atLineEnd())
        fail(BasicErrorCode::ForMissingCondition);
    const bool each = accept("each");
    const int nameLine = peek().line;
    const QString name = identifier();
    pushScope();
    struct ScopeGuard {
        BasicParser *parser;
        ~ScopeGuard() { parser->popScope(); }
    } guard{this};
    std::unique_ptr<BasicVarExpr> counter;
    if (accept("as")) {
        const BasicTypeDesc type = parseType();
        counter = variable(declare(name, type, nameLine));
    } else {
        const Symbol *symbol = lookup(name);
        if (!symbol)
            fail(BasicErrorCode::UndefinedIdentifier, nameLine);
        if (symbol->constant)
            fail(BasicErrorCode::ConstantAssigned, nameLine);
        counter = variable(*symbol);
    }
    BasicStmtPtr statement;
    if (each) {
        expect("in");
        const int line = peek().line;
        auto loop = std::make_unique<BasicForEachStmt>();
        loop->array = parseExpression(true);
        // For Each needs a one-dimensional array, and its element type must equal the counter's
        // type, or both must be numeric.
        if (loop->array->type.dims != 1)
            fail(BasicErrorCode::TypeMismatch, line);
        const BasicTypeDesc element{loop->array->type.base, 0};
        if (!(element == counter->type) && !(element.isNumeric() && counter->type.isNumeric()))
            fail(BasicErrorCode::TypeMismatch, line);
        loop->element = std::move(counter);
        expectLineEnd();
        pContext->loops.push_back(LoopFor);
        loop->body = parseBlock();
        pContext->loops.pop_back();
        statement = std::move(loop);
    } else {
        if (!counter->type.isNumeric())
            fail(BasicErrorCode::TypeMismatch, nameLine);
        if (!accept("="))
            fail(BasicErrorCode::ForMissingCondition);
        auto loop = std::make_unique<BasicForStmt>();
        const int line = peek().line;
        // Start and end take the counter's type when that is a whole-number type and Double
        // otherwise; a Single counter is also read and written as Double by the loop.
        const BasicTypeDesc type = counter->type.isWhole() ? counter->type : BasicTypeDesc{BasicType::Double, 0};
        loop->start = coerce(parseExpression(), type, BasicErrorCode::TypeMismatch, line);
        expect("to");
        loop->end = coerce(parseExpression(), type, BasicErrorCode::TypeMismatch, line);
        if (accept("step")) {
            // A UInt32 counter steps by Int64, so a negative step such as -1 can be written.
            const BasicTypeDesc stepType = type.base == BasicType::UInt32 ? BasicTypeDesc{BasicType::Int64, 0} : type;
            loop->stepBy = coerce(parseExpression(), stepType, BasicErrorCode::TypeMismatch, line);
        }
        if (counter->type.base == BasicType::Single) {
            counter->type = {BasicType::Double, 0};
        }
        loop->counter = std::move(counter);
        expectLineEnd();
        pContext->loops.push_back(LoopFor);
        loop->body = parseBlock();
        pContext->loops.pop_back();
        statement = std::move(loop);
    }
    // The name after Next is optional; a different name is reported without failing the loop.
    if (peek().is("next")) {
        next();
        if (!atLineEnd()) {
            const int line = peek().line;
            const QString nextName = identifier();
            if (nextName != name)
                report({BasicErrorCode::NextVariableMismatch, line});
        }
    } else {
        report({BasicErrorCode::ForMissingNext, openLine});
    }
    return statement;
}

// Reads "While cond ... Wend" (or End While) and "Do [While|Until cond] ... Loop [While|Until
// cond]"; preUntil and postUntil mark Until. The loop kind is pushed on the context's loop stack
// while the body is read, so Exit and Continue can find it.
BasicStmtPtr BasicParser::parseLoop(bool isDo)
{
    const int openLine = peek().line;
    next();
    auto loop = std::make_unique<BasicLoopStmt>();
    loop->kind = isDo ? LoopDo : LoopWhile;
    try {
        if (!isDo) {
            loop->preCondition = parseCondition(BasicErrorCode::WhileMissingCondition);
        } else if (peek().is("until") || peek().is("while")) {
            loop->preUntil = next().is("until");
            loop->preCondition = parseCondition(BasicErrorCode::WhileMissingCondition);
        }
        expectLineEnd();
    } catch (const Failure &failure) {
        // The body is still read, so that its Wend or Loop does not stand alone.
        report(failure);
        skipLine();
        // A bad header becomes a False pre-condition, so the body is still read and its closer
        // matched.
        loop->preCondition = std::make_unique<BasicLiteralExpr>(BasicValue::fromBoolean(false));
    }
    pContext->loops.push_back(loop->kind);
    pushScope();
    loop->body = parseBlock();
    popScope();
    pContext->loops.pop_back();
    if (!isDo) {
        if (!accept("wend")) {
            if (peek().is("end") && peek(1).is("while")) {
                next();
                next();
            } else {
                report({BasicErrorCode::WhileMissingWend, openLine});
            }
        }
    } else if (accept("loop")) {
        if (peek().is("until") || peek().is("while")) {
            loop->postUntil = next().is("until");
            try {
                loop->postCondition = parseCondition(BasicErrorCode::WhileMissingCondition);
            } catch (const Failure &failure) {
                // A bad post-condition is reported and the post-condition stays empty.
                report(failure);
                skipLine();
            }
        }
    } else {
        report({BasicErrorCode::DoMissingLoop, openLine});
    }
    return loop;
}

// Reads Exit or Continue, optionally naming For, While or Do, and Exit Sub or Exit Function. With
// no kind the innermost loop is the target; a named kind may be any loop still open, so Exit For
// inside a While inside a For leaves the For.
BasicStmtPtr BasicParser::parseJump(bool isExit)
{
    next();
    auto jump = std::make_unique<BasicJumpStmt>();
    jump->flow = isExit ? BasicFlow::Exit : BasicFlow::Continue;
    const std::vector<int> &loops = pContext->loops;
    int wanted = 0;
    if (accept("for"))
        wanted = LoopFor;
    else if (accept("while"))
        wanted = LoopWhile;
    else if (accept("do"))
        wanted = LoopDo;
    else if (isExit && (accept("sub") || accept("function"))) {
        // Exit Sub in the script body has no method to leave.
        if (pContext->isMain)
            fail(BasicErrorCode::NoBlockToExit);
        jump->flow = BasicFlow::Return;
        return jump;
    }
    if (wanted == 0) {
        if (loops.empty()) {
            if (!isExit)
                fail(BasicErrorCode::ContinueOutsideLoop);
            // A plain Exit outside any loop leaves the method.
            jump->flow = BasicFlow::Return;
            return jump;
        }
        jump->target = loops.back();
        return jump;
    }
    if (std::find(loops.begin(), loops.end(), wanted) == loops.end())
        fail(BasicErrorCode::NoBlockToExit);
    jump->target = wanted;
    return jump;
}

// Checks the form against the current function: a bare Return in a Function and a value returned
// from a Sub both fail, and a returned value is converted to the return type.
BasicStmtPtr BasicParser::parseReturn()
{
    next();
    auto statement = std::make_unique<BasicReturnStmt>();
    const BasicFunction &function = *pContext->function;
    if (atLineEnd()) {
        if (function.returnsValue)
            fail(BasicErrorCode::ReturnMissingValue);
        return statement;
    }
    const int line = peek().line;
    if (!function.returnsValue)
        fail(BasicErrorCode::ReturnValueFromSub);
    statement->value = coerce(parseExpression(), function.returnType, BasicErrorCode::IncompatibleAssignment, line);
    return statement;
}

// Reads "Try ... Catch [name [As Class]] ... Finally ... End Try". Catch blocks are kept in order,
// each declaring its variable as an Exception in its own scope; c.any is cleared only when a class
// is named.
BasicStmtPtr BasicParser::parseTry()
{
    const int openLine = peek().line;
    next();
    expectLineEnd();
    auto statement = std::make_unique<BasicTryStmt>();
    pushScope();
    statement->body = parseBlock();
    popScope();
    while (peek().is("catch")) {
        next();
        BasicTryStmt::Catch c;
        pushScope();
        // Header errors are reported and the body is still read; the scope was pushed outside the
        // try, so the pop below stays balanced.
        try {
            if (!atLineEnd()) {
                const int line = peek().line;
                const QString name = identifier();
                if (accept("as")) {
                    const QString className = identifier();
                    if (!ExceptionClass(className, c.kind))
                        fail(BasicErrorCode::NoSuchClass, line);
                    c.any = false;
                }
                c.variable = variable(declare(name, {BasicType::Exception, 0}, line));
            }
            expectLineEnd();
        } catch (const Failure &failure) {
            report(failure);
            skipLine();
        }
        c.body = parseBlock();
        popScope();
        statement->catches.push_back(std::move(c));
    }
    if (accept("finally")) {
        pushScope();
        statement->finally = parseBlock();
        popScope();
    }
    endBlock("try", BasicErrorCode::TryMissingEnd, openLine);
    return statement;
}

// Reads "ReDim name(bound, ...)". The name must be an existing array and, unlike Dim, the bounds
// need only be Integer expressions, not constants; their count must equal the array's dimensions.
BasicStmtPtr BasicParser::parseRedim()
{
    next();
    const int line = peek().line;
    const Symbol *symbol = lookup(identifier());
    if (!symbol)
        fail(BasicErrorCode::UndefinedIdentifier, line);
    if (!symbol->type.isArray())
        fail(BasicErrorCode::NotAnArray, line);
    auto statement = std::make_unique<BasicRedimStmt>();
    statement->target = variable(*symbol);
    expect("(");
    do {
        const int boundLine = peek().line;
        BasicExprPtr bound = parseExpression();
        if (bound->type.base != BasicType::Integer || bound->type.isArray())
            fail(BasicErrorCode::ArrayBoundsNotInteger, boundLine);
        statement->bounds.push_back(std::move(bound));
    } while (accept(","));
    expect(")", BasicErrorCode::TooFewParentheses);
    if (static_cast<int>(statement->bounds.size()) < symbol->type.dims)
        fail(BasicErrorCode::NotEnoughSubscripts, line);
    if (static_cast<int>(statement->bounds.size()) > symbol->type.dims)
        fail(BasicErrorCode::TooManySubscripts, line);
    return statement;
}

// Parses a statement that starts with a name, trying in order: a member of Me, a top-level Sub
// call, then a variable used as an object, an array or exception with a method, or an assignment
// target. start marks the name so that a compound assignment can read the target again.
BasicStmtPtr BasicParser::parseNameStatement()
{
    const int line = peek().line;
    const size_t start = pPos;
    QString name = identifier();
    if (isImplicitMember(name))
        return parseObjectStatement(me(), start, line, &name);
    if (pContext->cls && name == u"self")
        name = QStringLiteral("me");
    // A top-level method is called only when no variable of that name is visible; a variable hides
    // it.
    if (BasicFunction *function = pMethods.value(name, nullptr)) {
        if (!lookup(name)) {
            // A Function called as a statement is refused, since its result would be lost.
            if (function->returnsValue)
                fail(BasicErrorCode::IgnoredFunctionResult, line);
            auto statement = std::make_unique<BasicExprStmt>();
            // Both "Foo 1, 2" and "Foo(1, 2)" are calls; without parentheses the arguments run to
            // the line end or Else.
            const bool parenthesised = peek().is("(");
            statement->expr = makeCall(*function, parseArguments(parenthesised), line);
            return statement;
        }
    }
    const Symbol *symbol = lookup(name);
    if (!symbol) {
        // A built-in, Input or UBound used alone gets the ignored-result error rather than an
        // undefined-name error.
        if (BasicBuiltins::find(name) || name == u"input" || name == u"ubound")
            fail(BasicErrorCode::IgnoredFunctionResult, line);
        fail(BasicErrorCode::UndefinedIdentifier, line);
    }
    if (symbol->constant)
        fail(BasicErrorCode::ConstantAssigned, line);
    if (symbol->type.base == BasicType::Object && !symbol->type.isArray() && peek().is("."))
        return parseObjectStatement(variable(*symbol), start, line);
    // Array methods: a.Append x, a.Insert i, x, a.Remove i; an exception's e.Message = text.
    if (accept(".")) {
        const QString method = identifier();
        if (symbol->type.base == BasicType::Exception && !symbol->type.isArray() && method == u"message") {
            auto message = std::make_unique<BasicMessageExpr>();
            message->exception = variable(*symbol);
            message->type = {BasicType::String, 0};
            expect("=");
            const int valueLine = peek().line;
            auto statement = std::make_unique<BasicAssignStmt>();
            statement->value = coerce(parseExpression(), message->type, BasicErrorCode::IncompatibleAssignment, valueLine);
            statement->target = std::move(message);
            return statement;
        }
        // "s.Left 3" on a String names a built-in whose result would be lost.
        if (symbol->type == BasicTypeDesc{BasicType::String, 0} && BasicBuiltins::find(method))
            fail(BasicErrorCode::IgnoredFunctionResult, line);
        if (!symbol->type.isArray())
            fail(BasicErrorCode::UndefinedIdentifier, line);
        auto statement = std::make_unique<BasicArrayMethodStmt>();
        statement->target = variable(*symbol);
        const bool parenthesised = accept("(");
        const BasicTypeDesc element{symbol->type.base, 0};
        // Append, Insert and Remove work only on one-dimensional arrays: "a.Append x", "a.Insert
        // 0, x" and "a.Remove 2", with or without parentheses.
        if (symbol->type.dims != 1)
            fail(BasicErrorCode::IncompatibleParameters, line);
        if (method == u"append") {
            statement->method = BasicArrayMethodStmt::Append;
            statement->value = coerce(parseExpression(), element, BasicErrorCode::IncompatibleParameters, line);
        } else if (method == u"insert") {
            statement->method = BasicArrayMethodStmt::Insert;
            statement->index = coerce(parseExpression(), {BasicType::Integer, 0}, BasicErrorCode::IncompatibleParameters, line);
            expect(",", BasicErrorCode::NotEnoughParameters);
            statement->value = coerce(parseExpression(), element, BasicErrorCode::IncompatibleParameters, line);
        } else if (method == u"remove") {
            statement->method = BasicArrayMethodStmt::Remove;
            statement->index = coerce(parseExpression(), {BasicType::Integer, 0}, BasicErrorCode::IncompatibleParameters, line);
        } else {
            fail(BasicErrorCode::UndefinedIdentifier, line);
        }
        if (parenthesised)
            expect(")", BasicErrorCode::TooFewParentheses);
        // An extra argument after the expected ones is refused.
        if (accept(","))
            fail(BasicErrorCode::TooManyParameters, line);
        return statement;
    }
    BasicExprPtr target = peek().is("(") ? parseIndex(*symbol, line) : variable(*symbol);
    const int valueLine = peek().line;
    // An array variable takes a new array of its own type (Split's result), never another array.
    BasicExprPtr value = parseAssignedValue(start, target->type.isArray(), line);
    // An array target needs exactly its own type, coming from a builtin or member result; a scalar
    // target was already kept from taking an array by parseExpression.
    if (target->type.isArray() && (!(value->type == target->type) || !IsArrayResult(*value)))
        fail(BasicErrorCode::AssignEntireArray, line);
    // s = s + t on a String variable appends in place.
    if (auto *var = dynamic_cast<BasicVarExpr *>(target.get()); var && var->type.base == BasicType::String) {
        // Matches only a plain String variable whose left operand is the same slot: "s += t" and
        // "s = s & t" qualify, "s = t & s" does not, and a folded constant is no longer a binary
        // node. String mode means both sides are String, so the right side needs no conversion.
        if (auto *binary = dynamic_cast<BasicBinaryExpr *>(value.get());
            binary && binary->mode == BasicMode::String && (binary->op == BasicBinaryExpr::Add || binary->op == BasicBinaryExpr::Concat)) {
            if (auto *left = dynamic_cast<BasicVarExpr *>(binary->left.get());
                left && left->slot == var->slot && left->global == var->global) {
                auto append = std::make_unique<BasicAppendStmt>();
                append->target = variable(*symbol);
                append->value = std::move(binary->right);
                return append;
            }
        }
    }
    auto statement = std::make_unique<BasicAssignStmt>();
    statement->value = coerce(std::move(value), target->type, BasicErrorCode::IncompatibleAssignment, valueLine);
    statement->target = std::move(target);
    return statement;
}

// Returns the value to store. For "x op= y" the right side is parsed first, then pPos is set back
// to the target's start to parse it again as a separate read and restored, giving x = x op y;
// "a(i) += 1" thus holds the subscript in both the target and the read.
BasicExprPtr BasicParser::parseAssignedValue(size_t targetStart, bool allowArray, int line)
{
    static const std::pair<const char *, BasicBinaryExpr::Op> compound[] = {
        {"+=", BasicBinaryExpr::Add}, {"-=", BasicBinaryExpr::Sub},    {"*=", BasicBinaryExpr::Mul},
        {"/=", BasicBinaryExpr::Div}, {"\\=", BasicBinaryExpr::IntDiv}, {"^=", BasicBinaryExpr::Pow}};
    for (const auto &op : compound) {
        if (peek().kind != BasicToken::Operator || !accept(op.first))
            continue;
        // x op= y is x = x op y: the target is read again as an expression of its own.
        BasicExprPtr right = parseExpression();
        const size_t end = pPos;
        pPos = targetStart;
        BasicExprPtr left = parsePrimary();
        pPos = end;
        return makeBinary(op.second, std::move(left), std::move(right), line);
    }
    if (!accept("="))
        fail(BasicErrorCode::Syntax);
    return parseExpression(allowArray);
}

// Expressions --------------------------------------------------------------------------------

BasicExprPtr BasicParser::parseExpression(bool allowArray)
{
    // allowArray is set only where a whole array may stand, such as arguments and assigned values;
    // elsewhere an array-typed result fails.
    const int line = peek().line;
    // On overflow the counter is reset to zero, because the Failure unwinds past every pending
    // decrement; without the reset the next line would start from a high count.
    if (++pDepth > kMaxNesting) {
        pDepth = 0;
        fail(BasicErrorCode::ParserStackOverflow, line);
    }
    BasicExprPtr expr = parseOr();
    --pDepth;
    if (expr->type.isArray() && !allowArray)
        fail(BasicErrorCode::EntireArrayInExpression, line);
    return expr;
}

BasicExprPtr BasicParser::parseOr()
{
    BasicExprPtr left = parseAnd();
    for (;;) {
        const int line = peek().line;
        if (accept("or"))
            left = makeBinary(BasicBinaryExpr::Or, std::move(left), parseAnd(), line);
        else if (accept("xor"))
            left = makeBinary(BasicBinaryExpr::Xor, std::move(left), parseAnd(), line);
        else
            return left;
    }
}

// And binds tighter than Or: "a Or b And c" is a Or (b And c).
BasicExprPtr BasicParser::parseAnd()
{
    BasicExprPtr left = parseComparison();
    for (;;) {
        const int line = peek().line;
        if (!accept("and"))
            return left;
        left = makeBinary(BasicBinaryExpr::And, std::move(left), parseComparison(), line);
    }
}

BasicExprPtr BasicParser::parseComparison()
{
    static const std::pair<const char *, BasicBinaryExpr::Op> ops[] = {
        {"=", BasicBinaryExpr::Eq}, {"<>", BasicBinaryExpr::Ne}, {"<=", BasicBinaryExpr::Le},
        {">=", BasicBinaryExpr::Ge}, {"<", BasicBinaryExpr::Lt}, {">", BasicBinaryExpr::Gt}};
    BasicExprPtr left = parseAdditive();
    for (;;) {
        const int line = peek().line;
        // Is is built as Eq; makeBinary then compares objects, or leaves the test to run time when
        // either side is Variant.
        if (accept("is")) {
            // Is: the same object (or both Nil).
            BasicExprPtr right = parseAdditive();
            const auto objectLike = [](const BasicExpr &e) {
                return !e.type.isArray()
                    && (e.type.base == BasicType::Object || e.type.base == BasicType::Nil || e.type.base == BasicType::Variant);
            };
            if (!objectLike(*left) || !objectLike(*right))
                fail(BasicErrorCode::TypeMismatch, line);
            left = makeBinary(BasicBinaryExpr::Eq, std::move(left), std::move(right), line);
            continue;
        }
        bool found = false;
        for (const auto &op : ops) {
            if (peek().kind == BasicToken::Operator && accept(op.first)) {
                // Comparisons chain left to right, so "a < b < c" compares a Boolean with c and
                // fails in makeBinary.
                left = makeBinary(op.second, std::move(left), parseAdditive(), line);
                found = true;
                break;
            }
        }
        if (!found)
            return left;
    }
}

BasicExprPtr BasicParser::parseAdditive()
{
    BasicExprPtr left = parseMultiplicative();
    for (;;) {
        const int line = peek().line;
        // + and & share a level; & is Concat, and + also joins Strings in makeBinary.
        if (accept("+"))
            left = makeBinary(BasicBinaryExpr::Add, std::move(left), parseMultiplicative(), line);
        else if (accept("-"))
            left = makeBinary(BasicBinaryExpr::Sub, std::move(left), parseMultiplicative(), line);
        else if (accept("&"))
            left = makeBinary(BasicBinaryExpr::Concat, std::move(left), parseMultiplicative(), line);
        else
            return left;
    }
}

BasicExprPtr BasicParser::parseMultiplicative()
{
    BasicExprPtr left = parseUnary();
    for (;;) {
        const int line = peek().line;
        if (accept("*"))
            left = makeBinary(BasicBinaryExpr::Mul, std::move(left), parseUnary(), line);
        else if (accept("/"))
            left = makeBinary(BasicBinaryExpr::Div, std::move(left), parseUnary(), line);
        else if (accept("\\"))
            left = makeBinary(BasicBinaryExpr::IntDiv, std::move(left), parseUnary(), line);
        else if (accept("mod"))
            left = makeBinary(BasicBinaryExpr::Mod, std::move(left), parseUnary(), line);
        else
            return left;
    }
}

// Not binds tighter than comparisons here: "Not a = b" is (Not a) = b. A prefix minus sits below
// ^, so "-2 ^ 2" is -(2 ^ 2).
BasicExprPtr BasicParser::parseUnary()
{
    const int line = peek().line;
    bool negate = true;
    if (accept("-"))
        negate = true;
    else if (accept("not"))
        negate = false;
    else
        return parsePower();
    {
        if (++pDepth > kMaxNesting) {
            pDepth = 0;
            fail(BasicErrorCode::ParserStackOverflow, line);
        }
        BasicExprPtr operand = parseUnary();
        --pDepth;
        auto unary = std::make_unique<BasicUnaryExpr>();
        unary->negate = negate;
        const bool variant = operand->type == BasicTypeDesc{BasicType::Variant, 0};
        // Negation needs a number or a Variant and keeps the operand's type; Not needs a Boolean,
        // a Variant being converted first.
        if (negate) {
            if (!operand->type.isNumeric() && !variant)
                fail(BasicErrorCode::UndefinedOperator, line);
            unary->mode = BasicModeOf(operand->type.base);
        } else if (variant) {
            operand = coerce(std::move(operand), {BasicType::Boolean, 0}, BasicErrorCode::LogicNeedsBoolean, line);
        } else if (operand->type != BasicTypeDesc{BasicType::Boolean, 0}) {
            fail(BasicErrorCode::LogicNeedsBoolean, line);
        }
        unary->type = operand->type;
        unary->isConstant = operand->isConstant;
        unary->operand = std::move(operand);
        // A constant operand folds at once, so "-5" ends as the literal -5.
        return fold(std::move(unary));
    }
    return parsePower();
}

// Left-associative, "2 ^ 3 ^ 2" being (2 ^ 3) ^ 2; the exponent may carry a leading minus, as in
// "2 ^ -1".
BasicExprPtr BasicParser::parsePower()
{
    BasicExprPtr left = parsePrimary();
    for (;;) {
        const int line = peek().line;
        if (!accept("^"))
            return left;
        BasicExprPtr right = peek().is("-") ? parseUnary() : parsePrimary();
        left = makeBinary(BasicBinaryExpr::Pow, std::move(left), std::move(right), line);
    }
}

BasicExprPtr BasicParser::parsePrimary()
{
    return parseMembers(parseAtom());
}

// Builds the value of "New Class[(args)]". An exception class yields a new exception of that kind,
// with no arguments read. A built-in class checks its arguments against its constructor
// signatures; a user class checks them against its Constructor, and one without a Constructor
// takes none.
BasicExprPtr BasicParser::parseNew(int line)
{
    const QString className = identifier();
    BasicExceptionKind kind;
    if (ExceptionClass(className, kind)) {
        auto expr = std::make_unique<BasicNewExceptionExpr>();
        expr->kind = kind;
        expr->type = {BasicType::Exception, 0};
        return expr;
    }
    const BasicClass *cls = findClass(className);
    if (!cls)
        fail(BasicErrorCode::NoSuchClass, line);
    auto made = std::make_unique<BasicNewObjectExpr>();
    made->cls = cls;
    made->type = {BasicType::Object, 0, cls};
    std::vector<BasicExprPtr> arguments;
    if (peek().is("("))
        arguments = parseArguments(true);
    if (!cls->isUser()) {
        // A RegExMatch comes only from a search.
        if (cls->constructors.empty())
            fail(BasicErrorCode::NewNotAllowed, line);
        made->arguments = checkArguments(cls->constructors, std::move(arguments), line);
    } else if (cls->constructor) {
        // The Constructor's arguments, checked as a call with the new instance in front.
        auto self = std::make_unique<BasicLiteralExpr>(BasicValue::fromObject(nullptr));
        self->type = made->type;
        arguments.insert(arguments.begin(), std::move(self));
        // The Nil literal typed as the class fills the Me position while makeCall checks the rest;
        // the copy loop starts at one so that only the caller's arguments are kept.
        auto call = makeCall(*cls->constructor, std::move(arguments), line);
        auto &checked = static_cast<BasicCallExpr &>(*call).arguments;
        for (size_t k = 1; k < checked.size(); ++k)
            made->arguments.push_back(std::move(checked[k]));
    } else if (!arguments.empty()) {
        fail(BasicErrorCode::TooManyParameters, line);
    }
    return made;
}

// Picks the first signature whose range of counts fits the number of arguments, then converts each
// argument to the type its letter names. Example: signatures "S" and "SNN" accept one or three
// arguments; none is too few, four too many, and two fits neither, giving WrongParameterCount.
std::vector<BasicExprPtr> BasicParser::checkArguments(const std::vector<const char *> &signatures,
                                                      std::vector<BasicExprPtr> arguments, int line)
{
    // Each signature: the letters of the arguments that must be given, "|", those that may be left out.
    size_t fewest = 99;
    size_t most = 0;
    QString chosen;
    bool found = false;
    for (const char *signature : signatures) {
        const QString letters = QString::fromLatin1(signature);
        const qsizetype bar = letters.indexOf(u'|');
        const size_t required = static_cast<size_t>(bar < 0 ? letters.size() : bar);
        const size_t all = static_cast<size_t>(letters.size() - (bar < 0 ? 0 : 1));
        fewest = std::min(fewest, required);
        most = std::max(most, all);
        if (!found && arguments.size() >= required && arguments.size() <= all) {
            chosen = QString(letters).remove(u'|');
            found = true;
        }
    }
    if (arguments.size() < fewest)
        fail(BasicErrorCode::NotEnoughParameters, line);
    if (arguments.size() > most)
        fail(BasicErrorCode::TooManyParameters, line);
    if (!found)
        fail(BasicErrorCode::WrongParameterCount, line);
    for (size_t k = 0; k < arguments.size(); ++k) {
        // A left-out argument is refused here even when the signature marks it optional.
        if (!arguments[k])
            fail(BasicErrorCode::NotEnoughParameters, line);
        const BasicTypeDesc want = BasicArgumentType(chosen[static_cast<qsizetype>(k)].toLatin1());
        arguments[k] = coerce(std::move(arguments[k]), want, BasicErrorCode::IncompatibleParameters, line);
    }
    return arguments;
}

// Where an unparenthesised argument list ends: at the line end, a member dot, an assignment
// operator or Else, so in "obj.Items = x" the = is not read as an argument.
bool BasicParser::atArgumentsEnd() const
{
    static const char *const ends[] = {".", "=", "+=", "-=", "*=", "/=", "\\=", "^=", "else"};
    return atLineEnd() || std::any_of(std::begin(ends), std::end(ends), [this](const char *end) { return peek().is(end); });
}

// Resolves one member of an object. For a user class a property becomes a field read by its slot,
// and a method becomes a call with the object, wrapped in a BasicNotNilExpr, as Me. For a built-in
// class the member's own signature checks the arguments, and a Nil member type marks a method with
// no result. statement allows unparenthesised arguments and methods without a result.
BasicExprPtr BasicParser::parseObjectMember(BasicExprPtr target, const QString &name, int line, bool statement)
{
    const BasicClass *cls = target->type.cls;
    if (cls->isUser()) {
        if (const int slot = cls->field(name); slot >= 0) {
            auto field = std::make_unique<BasicFieldExpr>();
            field->type = cls->fields[static_cast<size_t>(slot)].type;
            field->object = std::move(target);
            field->slot = slot;
            return field;
        }
        BasicFunction *function = cls->methods.value(name, nullptr);
        if (!function)
            fail(BasicErrorCode::UndefinedIdentifier, line);
        std::vector<BasicExprPtr> arguments;
        if (peek().is("("))
            arguments = parseArguments(true);
        else if (statement && !atArgumentsEnd())
            arguments = parseArguments(false);
        if (!statement && !function->returnsValue)
            fail(BasicErrorCode::NoReturnValue, line);
        auto self = std::make_unique<BasicNotNilExpr>();
        self->type = target->type;
        self->object = std::move(target);
        arguments.insert(arguments.begin(), std::move(self));
        return makeCall(*function, std::move(arguments), line);
    }
    const BasicMember *member = cls->member(name);
    if (!member)
        fail(BasicErrorCode::UndefinedIdentifier, line);
    std::vector<BasicExprPtr> arguments;
    if (peek().is("("))
        arguments = parseArguments(true);
    else if (statement && member->method && !atArgumentsEnd())
        arguments = parseArguments(false);
    if (!statement && member->method && member->type.base == BasicType::Nil)
        fail(BasicErrorCode::NoReturnValue, line);
    auto expr = std::make_unique<BasicMemberExpr>();
    expr->type = member->type;
    expr->member = member;
    expr->object = std::move(target);
    expr->arguments = checkArguments({member->params}, std::move(arguments), line);
    return expr;
}

// Finishes a statement that starts with an object: follows the member chain, then either ends as a
// call of a method with no result or goes on as an assignment. A property, or a method with a
// result, left alone on the line is refused.
BasicStmtPtr BasicParser::parseObjectStatement(BasicExprPtr target, size_t start, int line, const QString *firstMember)
{
    if (firstMember)
        target = parseObjectMember(std::move(target), *firstMember, line, true);
    while (accept(".")) {
        const QString member = identifier();
        if (target->type.base != BasicType::Object || target->type.isArray())
            fail(BasicErrorCode::UndefinedIdentifier, line);
        target = parseObjectMember(std::move(target), member, line, true);
    }
    if (atLineEnd() || peek().is("else")) {
        // A call: of a method that gives nothing back.
        const auto *member = dynamic_cast<const BasicMemberExpr *>(target.get());
        const auto *call = dynamic_cast<const BasicCallExpr *>(target.get());
        if ((member && member->member->method && member->type.base != BasicType::Nil) || (call && call->function->returnsValue))
            fail(BasicErrorCode::IgnoredFunctionResult, line);
        if (!(member && member->member->method) && !call)
            fail(BasicErrorCode::Syntax, line);
        auto statement = std::make_unique<BasicExprStmt>();
        statement->expr = std::move(target);
        return statement;
    }
    // A target that is not assignable fails; followed by =, the error says a constant was
    // assigned.
    if (!target->isAssignable())
        fail(peek().is("=") ? BasicErrorCode::ConstantAssigned : BasicErrorCode::Syntax, line);
    const int valueLine = peek().line;
    BasicExprPtr value = parseAssignedValue(start, false, line);
    auto statement = std::make_unique<BasicAssignStmt>();
    statement->value = coerce(std::move(value), target->type, BasicErrorCode::IncompatibleAssignment, valueLine);
    statement->target = std::move(target);
    return statement;
}

// Members of a Variant: the names ending in Value convert it to that type when it runs, Type gives
// an Integer and IsNull a Boolean; any other name is undefined.
BasicExprPtr BasicParser::parseVariantMember(BasicExprPtr target, const QString &member, int line)
{
    static const QHash<QString, BasicType> values = {
        {QStringLiteral("stringvalue"), BasicType::String},   {QStringLiteral("integervalue"), BasicType::Integer},
        {QStringLiteral("int64value"), BasicType::Int64},     {QStringLiteral("doublevalue"), BasicType::Double},
        {QStringLiteral("singlevalue"), BasicType::Single},   {QStringLiteral("booleanvalue"), BasicType::Boolean},
        {QStringLiteral("currencyvalue"), BasicType::Currency}, {QStringLiteral("colorvalue"), BasicType::Color},
    };
    if (const auto it = values.find(member); it != values.end())
        return coerce(std::move(target), {it.value(), 0}, BasicErrorCode::TypeMismatch, line);
    if (member != u"type" && member != u"isnull")
        fail(BasicErrorCode::UndefinedIdentifier, line);
    auto type = std::make_unique<BasicVariantTypeExpr>();
    type->isNull = member == u"isnull";
    type->type = {type->isNull ? BasicType::Boolean : BasicType::Integer, 0};
    type->inner = std::move(target);
    return type;
}

// Applies ".member" suffixes while the value is not an array. Strings take built-in functions as
// methods, "s.Left(3)" becoming Left(s, 3) with the string first; only built-ins with a signature
// that starts with a String qualify. Other types stop the loop and leave the dot for the caller.
BasicExprPtr BasicParser::parseMembers(BasicExprPtr target)
{
    while (peek().is(".") && !target->type.isArray()) {
        const int line = peek().line;
        if (target->type.base == BasicType::Variant) {
            next();
            target = parseVariantMember(std::move(target), identifier(), line);
            continue;
        }
        if (target->type.base == BasicType::Object) {
            next();
            const QString member = identifier();
            target = parseObjectMember(std::move(target), member, line, false);
            continue;
        }
        if (target->type.base != BasicType::String)
            break;
        next();
        const QString method = identifier();
        const BasicBuiltins::Entry *entry = BasicBuiltins::find(method);
        const auto textFirst = [](const char *signature) { return signature && signature[0] == 'S'; };
        if (!entry || std::none_of(std::begin(entry->signatures), std::end(entry->signatures), textFirst))
            fail(BasicErrorCode::UndefinedIdentifier, line);
        std::vector<BasicExprPtr> arguments;
        if (peek().is("("))
            arguments = parseArguments(true);
        // s.InStr(start, find) keeps the start in front, as InStr(start, s, find) has it.
        const bool startFirst = (method == u"instr" || method == u"instrb") && arguments.size() == 2;
        // Example: "s.InStr(1, "x")" becomes InStr(1, s, "x"), while "s.InStr("x")" becomes
        // InStr(s, "x").
        arguments.insert(arguments.begin() + (startFirst ? 1 : 0), std::move(target));
        target = makeBuiltin(method, std::move(arguments), line);
    }
    return target;
}

// Reads a literal, a name or a parenthesised expression; parentheses count toward the nesting
// limit and call parseOr directly.
BasicExprPtr BasicParser::parseAtom()
{
    const BasicToken &t = peek();
    switch (t.kind) {
    case BasicToken::Integer:
        next();
        return std::make_unique<BasicLiteralExpr>(BasicValue::fromInteger(static_cast<qint64>(t.number)));
    case BasicToken::Double:
        next();
        return std::make_unique<BasicLiteralExpr>(BasicValue::fromDouble(t.number));
    case BasicToken::String:
        next();
        return std::make_unique<BasicLiteralExpr>(BasicValue::fromString(t.text));
    case BasicToken::Color:
        next();
        return std::make_unique<BasicLiteralExpr>(BasicValue::fromColor(static_cast<quint32>(t.number)));
    case BasicToken::Identifier:
        return parseName();
    default:
        break;
    }
    if (accept("(")) {
        if (++pDepth > kMaxNesting) {
            pDepth = 0;
            fail(BasicErrorCode::ParserStackOverflow);
        }
        BasicExprPtr inner = parseOr();
        --pDepth;
        expect(")", BasicErrorCode::TooFewParentheses);
        return inner;
    }
    if (t.is(")"))
        fail(BasicErrorCode::TooManyParentheses);
    fail(BasicErrorCode::Syntax);
}

// Reads an argument list. A left-out argument is kept as a null entry: "F(1, , 3)" gives three
// entries, the middle one null, and "F()" gives none. Without parentheses the list ends at the
// line end or Else.
std::vector<BasicExprPtr> BasicParser::parseArguments(bool parenthesised)
{
    std::vector<BasicExprPtr> arguments;
    if (parenthesised) {
        expect("(");
        if (accept(")"))
            return arguments;
    } else if (atLineEnd() || peek().is("else")) {
        return arguments;
    }
    do {
        if (peek().is(",") || (parenthesised && peek().is(")")))
            arguments.push_back(nullptr); // an optional argument left out
        else
            arguments.push_back(parseExpression(true));
    } while (accept(","));
    if (parenthesised)
        expect(")", BasicErrorCode::TooFewParentheses);
    return arguments;
}

// Each subscript must be numeric and is converted to Integer, and their count must equal the
// array's dimensions. The result has the element type.
BasicExprPtr BasicParser::parseIndex(const Symbol &symbol, int line)
{
    if (!symbol.type.isArray())
        fail(BasicErrorCode::NotAnArray, line);
    expect("(");
    auto index = std::make_unique<BasicIndexExpr>();
    index->array = variable(symbol);
    index->type = {symbol.type.base, 0};
    do {
        const int subLine = peek().line;
        BasicExprPtr sub = parseExpression();
        if (!sub->type.isNumeric())
            fail(BasicErrorCode::ArrayBoundsNotInteger, subLine);
        index->subscripts.push_back(coerce(std::move(sub), {BasicType::Integer, 0}, BasicErrorCode::TypeMismatch, subLine));
    } while (accept(","));
    expect(")", BasicErrorCode::TooFewParentheses);
    if (static_cast<int>(index->subscripts.size()) < symbol.type.dims)
        fail(BasicErrorCode::NotEnoughSubscripts, line);
    if (static_cast<int>(index->subscripts.size()) > symbol.type.dims)
        fail(BasicErrorCode::TooManySubscripts, line);
    return index;
}

// Resolves a name in an expression, in this order: True, False, Nil, New, a member of Me, a
// visible variable or constant, a top-level Function, Input, UBound, a built-in, EndOfLine. A
// variable therefore hides a built-in or method of the same name.
BasicExprPtr BasicParser::parseName()
{
    const int line = peek().line;
    const QString name = next().text;
    if (name == u"true" || name == u"false")
        return std::make_unique<BasicLiteralExpr>(BasicValue::fromBoolean(name == u"true"));
    if (name == u"nil")
        return std::make_unique<BasicLiteralExpr>(BasicValue());
    if (name == u"new")
        return parseNew(line);
    if (isImplicitMember(name))
        return parseObjectMember(me(), name, line, false);
    if (const Symbol *symbol = lookup(pContext->cls && name == u"self" ? QStringLiteral("me") : name)) {
        // A constant is replaced by its value, so it never reaches a slot.
        if (symbol->constant)
            return std::make_unique<BasicLiteralExpr>(symbol->value);
        // Arrays offer .UBound and exceptions .Message; any other member on them is undefined.
        if ((symbol->type.isArray() || symbol->type.base == BasicType::Exception) && accept(".")) {
            const QString member = identifier();
            if (symbol->type.isArray() && member == u"ubound") {
                auto ubound = std::make_unique<BasicUboundExpr>();
                ubound->array = variable(*symbol);
                ubound->type = {BasicType::Integer, 0};
                return ubound;
            }
            if (symbol->type.base == BasicType::Exception && member == u"message") {
                auto message = std::make_unique<BasicMessageExpr>();
                message->exception = variable(*symbol);
                message->type = {BasicType::String, 0};
                return message;
            }
            fail(BasicErrorCode::UndefinedIdentifier, line);
        }
        if (peek().is("("))
            return parseIndex(*symbol, line);
        return variable(*symbol);
    }
    // A Sub here would give no value and is refused.
    if (BasicFunction *function = pMethods.value(name, nullptr)) {
        if (!function->returnsValue)
            fail(BasicErrorCode::NoReturnValue, line);
        std::vector<BasicExprPtr> arguments;
        if (peek().is("("))
            arguments = parseArguments(true);
        return makeCall(*function, std::move(arguments), line);
    }
    // "Input" or "Input(prompt)", the prompt being converted to String.
    if (name == u"input") {
        auto input = std::make_unique<BasicInputExpr>();
        input->type = {BasicType::String, 0};
        if (accept("(")) {
            if (!peek().is(")"))
                input->prompt = coerce(parseExpression(), {BasicType::String, 0}, BasicErrorCode::IncompatibleParameters, line);
            expect(")", BasicErrorCode::TooFewParentheses);
        }
        return input;
    }
    // "UBound(a)" or "UBound(a, dimension)", the array coming first.
    if (name == u"ubound") {
        std::vector<BasicExprPtr> arguments = parseArguments(true);
        if (arguments.empty() || !arguments[0])
            fail(BasicErrorCode::NotEnoughParameters, line);
        if (arguments.size() > 2)
            fail(BasicErrorCode::TooManyParameters, line);
        if (!arguments[0]->type.isArray())
            fail(BasicErrorCode::IncompatibleParameters, line);
        auto ubound = std::make_unique<BasicUboundExpr>();
        ubound->array = std::move(arguments[0]);
        if (arguments.size() == 2) {
            if (!arguments[1] || !arguments[1]->type.isNumeric())
                fail(BasicErrorCode::IncompatibleParameters, line);
            ubound->dimension = coerce(std::move(arguments[1]), {BasicType::Integer, 0}, BasicErrorCode::IncompatibleParameters, line);
        }
        ubound->type = {BasicType::Integer, 0};
        return ubound;
    }
    // A built-in written without parentheses gets no arguments.
    if (BasicBuiltins::find(name)) {
        std::vector<BasicExprPtr> arguments;
        if (peek().is("("))
            arguments = parseArguments(true);
        return makeBuiltin(name, std::move(arguments), line);
    }
    if (name == u"endofline")
        return parseEndOfLine();
    fail(BasicErrorCode::UndefinedIdentifier, line);
}

// EndOfLine, EndOfLine() and EndOfLine.Macintosh give CR; .Windows gives CR LF and .Unix gives LF.
// The result is a literal, so it may be used in a Const.
BasicExprPtr BasicParser::parseEndOfLine()
{
    // The program runs on the Mac: its own line end is the one-character CR.
    QString text = QStringLiteral("\r");
    if (accept("(")) {
        expect(")", BasicErrorCode::TooFewParentheses);
    } else if (peek().is(".") && (peek(1).is("windows") || peek(1).is("unix") || peek(1).is("macintosh"))) {
        next();
        const QString kind = next().text;
        text = kind == u"windows" ? QStringLiteral("\r\n") : kind == u"unix" ? QStringLiteral("\n") : text;
    }
    return std::make_unique<BasicLiteralExpr>(BasicValue::fromString(text));
}

// Matches arguments to parameters by position. A missing or null argument is allowed only for an
// optional parameter; a null inside the list keeps its place, but trailing ones left out are not
// pushed, so the call may hold fewer arguments than parameters.
BasicExprPtr BasicParser::makeCall(const BasicFunction &function, std::vector<BasicExprPtr> arguments, int line)
{
    if (arguments.size() > function.params.size())
        fail(BasicErrorCode::TooManyParameters, line);
    auto call = std::make_unique<BasicCallExpr>();
    call->function = &function;
    call->type = function.returnType;
    for (size_t k = 0; k < function.params.size(); ++k) {
        const BasicParam &param = function.params[k];
        if (k >= arguments.size() || !arguments[k]) {
            if (!param.optional)
                fail(BasicErrorCode::NotEnoughParameters, line);
            if (k < arguments.size())
                call->arguments.push_back(nullptr);
            continue;
        }
        BasicExprPtr argument = std::move(arguments[k]);
        // An array passes only to an array parameter of exactly the same type and dimensions.
        if (param.type.isArray() || argument->type.isArray()) {
            if (!(param.type == argument->type))
                fail(BasicErrorCode::IncompatibleParameters, line);
        } else if (param.byRef) {
            // A ByRef argument is not wrapped in a conversion: it must be assignable and of the
            // parameter's type, or both must be numeric, so an Integer variable passes to a ByRef
            // Double.
            if (!argument->isAssignable())
                fail(BasicErrorCode::ExpressionAsByRef, line);
            if (!(argument->type == param.type) && !(argument->type.isNumeric() && param.type.isNumeric()))
                fail(BasicErrorCode::IncompatibleParameters, line);
        } else {
            argument = coerce(std::move(argument), param.type, BasicErrorCode::IncompatibleParameters, line);
        }
        call->arguments.push_back(std::move(argument));
    }
    return call;
}

// Builds a call to a built-in. The signature is chosen by exact length, one letter per argument: S
// a String, N a number, T a one-dimensional String array, A any non-array that is not an
// Exception, object or Nil. A Variant argument is converted first for S and N. Callers have
// already checked that the name exists.
BasicExprPtr BasicParser::makeBuiltin(const QString &name, std::vector<BasicExprPtr> arguments, int line)
{
    const BasicBuiltins::Entry *entry = BasicBuiltins::find(name);
    size_t fewest = 99;
    size_t most = 0;
    const char *signature = nullptr;
    for (const char *candidate : entry->signatures) {
        // Empty entries in the signature list are skipped.
        if (!candidate)
            continue;
        const size_t count = strlen(candidate);
        fewest = std::min(fewest, count);
        most = std::max(most, count);
        if (count == arguments.size())
            signature = candidate;
    }
    if (arguments.size() < fewest)
        fail(BasicErrorCode::NotEnoughParameters, line);
    if (arguments.size() > most)
        fail(BasicErrorCode::TooManyParameters, line);
    if (!signature)
        fail(BasicErrorCode::WrongParameterCount, line);
    auto call = std::make_unique<BasicBuiltinExpr>();
    call->fn = entry->fn;
    call->type = {entry->returns, entry->returnsArray ? 1 : 0};
    bool constant = true;
    for (size_t k = 0; k < arguments.size(); ++k) {
        BasicExprPtr &argument = arguments[k];
        if (!argument)
            fail(BasicErrorCode::NotEnoughParameters, line);
        const char want = signature[k];
        if (argument->type == BasicTypeDesc{BasicType::Variant, 0} && (want == 'S' || want == 'N'))
            argument = coerce(std::move(argument), {want == 'S' ? BasicType::String : BasicType::Double, 0},
                              BasicErrorCode::IncompatibleParameters, line);
        const BasicTypeDesc type = argument->type;
        const bool ok = want == 'T' ? type == BasicTypeDesc{BasicType::String, 1}
                                    : !type.isArray()
                && ((want == 'S' && type.base == BasicType::String) || (want == 'N' && type.isNumeric())
                    || (want == 'A' && type.base != BasicType::Exception && type.base != BasicType::Object
                        && type.base != BasicType::Nil));
        if (!ok)
            fail(BasicErrorCode::IncompatibleParameters, line);
        constant = constant && argument->isConstant;
        call->arguments.push_back(std::move(argument));
    }
    // Rnd, Ticks and Microseconds change from call to call; an array is made new by each call.
    call->isConstant = constant && !arguments.empty() && !entry->returnsArray;
    return call;
}

// Types a binary operation and folds it. Cases are tried in order: logic, Variant, numbers, object
// equality, then same-type Strings, Booleans and Colors. Example: "n=" & 5 is a TypeMismatch,
// since String and Integer differ and neither is Variant.
BasicExprPtr BasicParser::makeBinary(BasicBinaryExpr::Op op, BasicExprPtr left, BasicExprPtr right, int line)
{
    using Op = BasicBinaryExpr::Op;
    const BasicTypeDesc a = left->type;
    const BasicTypeDesc b = right->type;
    if (a.isArray() || b.isArray())
        fail(BasicErrorCode::EntireArrayInExpression, line);
    auto expr = std::make_unique<BasicBinaryExpr>();
    expr->op = op;
    const bool comparison = op == Op::Eq || op == Op::Ne || op == Op::Lt || op == Op::Le || op == Op::Gt || op == Op::Ge;
    const auto objectLike = [](const BasicTypeDesc &t) { return t.base == BasicType::Object || t.base == BasicType::Nil; };
    // And, Or and Xor need Booleans or Variants and always produce a Boolean.
    if (op == Op::And || op == Op::Or || op == Op::Xor) {
        const BasicTypeDesc boolean{BasicType::Boolean, 0};
        if ((a != boolean && a.base != BasicType::Variant) || (b != boolean && b.base != BasicType::Variant))
            fail(BasicErrorCode::LogicNeedsBoolean, line);
        left = coerce(std::move(left), boolean, BasicErrorCode::LogicNeedsBoolean, line);
        right = coerce(std::move(right), boolean, BasicErrorCode::LogicNeedsBoolean, line);
        expr->mode = BasicMode::Boolean;
        expr->type = boolean;
    } else if (a.base == BasicType::Variant || b.base == BasicType::Variant) {
        // Worked out from the values when it runs.
        if (a.base == BasicType::Exception || b.base == BasicType::Exception)
            fail(BasicErrorCode::TypeMismatch, line);
        // A Variant on either side, checked before the numeric case, makes the operation typed at
        // run time: Variant + Integer gives a Variant.
        expr->mode = BasicMode::Variant;
        expr->type = {comparison ? BasicType::Boolean : BasicType::Variant, 0};
    } else if (a.isNumeric() && b.isNumeric()) {
        if (op == Op::Concat)
            fail(BasicErrorCode::TypeMismatch, line);
        const BasicType common = BasicCommonNumeric(a.base, b.base);
        const bool fractional = common == BasicType::Single || common == BasicType::Double;
        expr->mode = BasicModeOf(common);
        if (comparison) {
            expr->type = {BasicType::Boolean, 0};
            if (fractional)
                expr->mode = BasicMode::Double;
        } else if (op == Op::IntDiv || op == Op::Mod) {
            expr->type = {common == BasicType::Int64 || common == BasicType::Currency ? BasicType::Int64
                              : common == BasicType::UInt32                           ? BasicType::UInt32
                                                                                      : BasicType::Integer, 0};
        } else if (op == Op::Pow || (op == Op::Div && !fractional && common != BasicType::Currency)) {
            expr->type = {BasicType::Double, 0};
        } else {
            expr->type = {common, 0};
        }
    } else if (objectLike(a) && objectLike(b) && (op == Op::Eq || op == Op::Ne)) {
        // Two objects compare only when they are of the same class; Nil compares with any object.
        if (a.base == BasicType::Object && b.base == BasicType::Object && a.cls != b.cls)
            fail(BasicErrorCode::TypeMismatch, line);
        expr->mode = BasicMode::Object;
        expr->type = {BasicType::Boolean, 0};
    } else if (a.base != b.base) {
        fail(BasicErrorCode::TypeMismatch, line);
    } else if (a.base == BasicType::String) {
        if (!comparison && op != Op::Add && op != Op::Concat)
            fail(BasicErrorCode::UndefinedOperator, line);
        expr->mode = BasicMode::String;
        expr->type = {comparison ? BasicType::Boolean : BasicType::String, 0};
    } else if ((a.base == BasicType::Boolean || a.base == BasicType::Color) && (op == Op::Eq || op == Op::Ne)) {
        // Booleans and Colors allow only = and <>.
        expr->mode = BasicModeOf(a.base);
        expr->type = {BasicType::Boolean, 0};
    } else {
        fail(BasicErrorCode::UndefinedOperator, line);
    }
    expr->isConstant = left->isConstant && right->isConstant;
    expr->left = std::move(left);
    expr->right = std::move(right);
    return fold(std::move(expr));
}

// Converts an expression to target or fails with the caller's code. Equal types pass unchanged and
// arrays never convert; Variant on either side, or Nil to an object or exception, becomes a
// run-time conversion; numbers convert among themselves. Anything else, such as Integer to String,
// fails.
BasicExprPtr BasicParser::coerce(BasicExprPtr expr, const BasicTypeDesc &target, int code, int line)
{
    const BasicTypeDesc type = expr->type;
    if (type == target)
        return expr;
    if (type.isArray() || target.isArray())
        fail(target.isArray() ? BasicErrorCode::AssignEntireArray : BasicErrorCode::EntireArrayInExpression, line);
    // A Variant takes any value as it is and gives its value as any type, checked when it runs;
    // Nil is an object of any class.
    const bool nilToObject = type.base == BasicType::Nil && (target.base == BasicType::Object || target.base == BasicType::Exception);
    if (target.base == BasicType::Variant || type.base == BasicType::Variant || nilToObject) {
        auto convert = std::make_unique<BasicVariantConvertExpr>();
        convert->type = target;
        // A conversion to an object type is never constant, so Nil assigned to an object is not
        // folded into a literal.
        convert->isConstant = expr->isConstant && target.base != BasicType::Object;
        convert->inner = std::move(expr);
        return fold(std::move(convert));
    }
    if (!(type.isNumeric() && target.isNumeric()))
        fail(code, line);
    auto convert = std::make_unique<BasicConvertExpr>();
    convert->type = target;
    convert->isConstant = expr->isConstant;
    convert->inner = std::move(expr);
    // Folding turns a constant conversion into a literal of the target type, so the Integer
    // literal 2 converted to Double becomes a Double literal.
    return fold(std::move(convert));
}

// Evaluates a constant node once, with an interpreter over an empty program and NoHost, and
// returns the result as a literal of the node's type. Literals and non-constant nodes come back
// unchanged.
BasicExprPtr BasicParser::fold(BasicExprPtr expr)
{
    if (!expr->isConstant || dynamic_cast<BasicLiteralExpr *>(expr.get()))
        return expr;
    // Constant parts are worked out once, here, so Const can use them too.
    BasicProgram none;
    NoHost host;
    BasicInterpreter in(none, host);
    try {
        auto literal = std::make_unique<BasicLiteralExpr>(expr->eval(in));
        literal->type = expr->type;
        return literal;
    } catch (const std::exception &) {
        // When evaluation throws, the node stays as it is and loses its constant mark, so places
        // that need a constant, such as Const, parameter defaults and Dim bounds, then refuse it.
        expr->isConstant = false;
        return expr;
    }
}
