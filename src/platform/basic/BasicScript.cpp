/*
 * Compiles and runs one BASIC script, with a lock that one thread may take again while other
 * threads wait for it. setSource drops the compiled program. compile and run both take the Lock
 * and share compileLocked, which lexes and parses, reports every error sorted by line, and keeps
 * the program only when there were none. run compiles on demand, gives the interpreter its own
 * shared reference to the program, and reports runtime and allocation failures through
 * runtimeError. The four callbacks do nothing here.
 */
#include "platform/basic/BasicScript.h"

#include "platform/CancelException.h"
#include "platform/RuntimeException.h"
#include "platform/Thread.h"
#include "platform/basic/BasicInterpreter.h"
#include "platform/basic/BasicLexer.h"
#include "platform/basic/BasicParser.h"
#include "platform/basic/BasicProgram.h"

#include <new>

BasicScript::BasicScript() = default;
BasicScript::~BasicScript() = default;

BasicScript::Lock::Lock(BasicScript &script) : pScript(script)
{
    const int self = Thread::CurrentThreadId();
    // A hold by another thread makes this caller wait until the depth falls back to zero. The
    // holder's own thread passes straight through and only deepens the count.
    if (pScript.pLockDepth > 0 && pScript.pLockThread != self)
        Thread::WaitUntil([this] { return pScript.pLockDepth == 0; }, -1);
    pScript.pLockThread = self;
    ++pScript.pLockDepth;
}

BasicScript::Lock::~Lock()
{
    --pScript.pLockDepth;
}

void BasicScript::setSource(const QString &source)
{
    Lock lock(*this);
    pSource = source;
    pProgram.reset();
}

bool BasicScript::compile()
{
    Lock lock(*this);
    return compileLocked();
}

bool BasicScript::compileLocked()
{
    // The old program is dropped first, so a failed compile leaves isCompiled false.
    pProgram.reset();
    std::vector<BasicCompileError> errors;
    std::vector<BasicToken> tokens = BasicLexer(pSource).tokenize(errors);
    std::unique_ptr<BasicProgram> program = BasicParser(std::move(tokens)).parse(errors);
    // stable_sort keeps the lexer's errors ahead of the parser's errors on the same line, since
    // the lexer's are appended first.
    std::stable_sort(errors.begin(), errors.end(),
                     [](const BasicCompileError &a, const BasicCompileError &b) { return a.line < b.line; });
    for (const BasicCompileError &error : errors)
        compileError(error.line, error.code, QStringLiteral("Compile error %1").arg(error.code));
    if (!errors.empty())
        return false;
    pProgram = std::move(program);
    return true;
}

bool BasicScript::run()
{
    Lock lock(*this);
    // Only a missing program causes a compile. A failed compile has already reported its errors.
    if (!pProgram && !compileLocked())
        return false;
    // Kept alive for the run even if a callback sets a new source.
    const std::shared_ptr<const BasicProgram> program = pProgram;
    BasicInterpreter interpreter(*program, *this);
    try {
        interpreter.run();
    } catch (const CancelException &) {
        // A user's cancel is not a script error, so it leaves run unreported.
        throw;
    } catch (const RuntimeException &error) {
        // The interpreter counts lines from 0, while runtimeError reports them from 1.
        runtimeError(interpreter.line() + 1, error);
        return false;
    } catch (const std::bad_alloc &error) {
        runtimeError(interpreter.line() + 1, error);
        return false;
    }
    return true;
}

QString BasicScript::input(const QString &)
{
    return QString();
}

void BasicScript::print(const QString &)
{
}

void BasicScript::compileError(int, int, const QString &)
{
}

void BasicScript::runtimeError(int, const std::exception &)
{
}
