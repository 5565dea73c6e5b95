#pragma once

#include "platform/basic/BasicValue.h"

#include <QString>
#include <exception>
#include <memory>
#include <vector>

class BasicHost;
struct BasicFunction;
struct BasicProgram;

// Runs a compiled program. Raises the run time's exception classes (RuntimeException and its
// kinds, std::bad_alloc) out of run with line() telling where; a cancel by the user leaves as
// CancelException.
class BasicInterpreter {
public:
    // Deeper recursion raises StackOverflowException long before the real stack runs out.
    static constexpr int kMaxCallDepth = 400;

    BasicInterpreter(const BasicProgram &program, BasicHost &host);
    // Objects the run made let go of what they hold, so those that refer to each other are freed.
    ~BasicInterpreter();
    BasicInterpreter(const BasicInterpreter &) = delete;
    BasicInterpreter &operator=(const BasicInterpreter &) = delete;

    void run();
    // The line (counted from 0) of the statement that ran last.
    int line() const { return currentLine; }

    // Used by the compiled tree.
    BasicValue call(const BasicFunction &function, std::vector<BasicValue> &arguments);
    // Gives way to other threads and tests the user's cancel every so many steps.
    void step()
    {
        if ((++pSteps & 0x3FF) == 0)
            checkpoint();
    }
    static void raise(BasicExceptionKind kind, const QString &message);
    // Keeps track of an object the run made.
    void track(const std::shared_ptr<BasicObject> &object);
    static BasicExceptionKind kindOf(const std::exception &error);

    BasicHost &host;
    BasicValue *locals = nullptr;
    std::vector<BasicValue> globals;
    BasicValue returnValue;
    bool hasReturnValue = false;
    int flowTarget = 0;
    int currentLine = 0;

private:
    void checkpoint();

    const BasicProgram &pProgram;
    std::vector<std::weak_ptr<BasicObject>> pObjects;
    size_t pObjectsPruned = 64;
    int pDepth = 0;
    quint32 pSteps = 0;
};
