/*
 * Runs a compiled program tree. run sets up the global frame and executes the main body. The
 * tree's nodes call back into call for each method, into step on each loop pass and call, and into
 * raise and kindOf to turn exception kinds into the run time's exception classes and back. call
 * points the shared locals pointer at a fresh frame and restores it on every exit, while a depth
 * counter caps recursion. Every 1024th step reaches checkpoint, which yields a fiber or briefly
 * pumps the main thread's event loop, then turns a recorded user cancel into CancelException.
 */
#include "platform/basic/BasicInterpreter.h"

#include "platform/CancelException.h"
#include "platform/RuntimeException.h"
#include "platform/Thread.h"
#include "platform/UserCancel.h"
#include "platform/basic/BasicNodes.h"
#include "platform/basic/BasicProgram.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <new>

namespace {

// How often a script on the main thread lets the event loop deliver a waiting Ctrl+period.
constexpr qint64 kMainThreadPumpPeriod = 50;

// While a script runs on the main thread, the event loop only paints and runs timers: input
// for the windows waits (mouse and keys are dropped), except the user-cancel key, which the
// cancel filter behind this one records.
class InputBlocker : public QObject {
protected:
    // The filter sits on the application object, so returning true drops the event for every
    // window and returning false passes it on. Events not listed, such as paint and timer events,
    // go through untouched, and so does a window close request.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride: {
            const auto *key = static_cast<QKeyEvent *>(event);
            // testFlag checks only the Control bit, so Ctrl+period still passes when other
            // modifiers are held as well.
            return !(key->key() == Qt::Key_Period && key->modifiers().testFlag(Qt::ControlModifier));
        }
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::Shortcut:
        case QEvent::Close:
            return true;
        default:
            return false;
        }
    }
};

void PumpMainThreadEvents()
{
    // The timer is function-static and shared by every call. Calls within 50 ms of the last pump
    // return at once. The very first call pumps because the timer is not yet valid.
    static QElapsedTimer clock;
    if (clock.isValid() && clock.elapsed() < kMainThreadPumpPeriod)
        return;
    clock.start();
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // Qt runs the most recently installed filter first, so this blocker sees input before the
    // cancel filter already installed. Removing it right after the pump restores normal input
    // between pumps.
    InputBlocker blocker;
    application->installEventFilter(&blocker);
    // The 5 ms cap bounds how long the script is held up on each pump.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    application->removeEventFilter(&blocker);
}

}

BasicInterpreter::BasicInterpreter(const BasicProgram &program, BasicHost &host)
    : host(host), pProgram(program)
{
}

BasicInterpreter::~BasicInterpreter()
{
    // Locking each weak pointer skips objects already freed and keeps the rest alive during their
    // own release call.
    for (const std::weak_ptr<BasicObject> &object : pObjects) {
        if (const std::shared_ptr<BasicObject> alive = object.lock())
            alive->release();
    }
}

// The list is pruned only when it reaches the threshold, which is then reset to twice the
// survivors but never below 64. For example, 64 entries with 10 alive leave 10, and the next prune
// waits for 64 again; 100 survivors set the threshold to 200.
void BasicInterpreter::track(const std::shared_ptr<BasicObject> &object)
{
    // Objects already freed are dropped now and then, so a loop making objects keeps the list short.
    if (pObjects.size() >= pObjectsPruned) {
        std::erase_if(pObjects, [](const std::weak_ptr<BasicObject> &o) { return o.expired(); });
        pObjectsPruned = std::max<size_t>(64, pObjects.size() * 2);
    }
    pObjects.push_back(object);
}

void BasicInterpreter::run()
{
    // locals points into globals' storage, so at top level the local and global slots are the
    // same. Resizing globals would leave that pointer dangling.
    globals.assign(static_cast<size_t>(pProgram.main.frameSize), BasicValue());
    locals = globals.data();
    currentLine = 0;
    pDepth = 0;
    if (pProgram.main.body)
        pProgram.main.body->exec(*this);
}

BasicValue BasicInterpreter::call(const BasicFunction &function, std::vector<BasicValue> &arguments)
{
    // The depth test comes before the frame is built, so a runaway recursion fails at call number
    // kMaxCallDepth + 1.
    if (pDepth >= kMaxCallDepth)
        throw StackOverflowException();
    step();
    // Arguments fill the first slots in order and the remaining slots start as empty BasicValues.
    // The arguments must not outnumber frameSize.
    std::vector<BasicValue> frame(static_cast<size_t>(function.frameSize));
    for (size_t k = 0; k < arguments.size(); ++k)
        frame[k] = std::move(arguments[k]);
    BasicValue *savedLocals = locals;
    const int savedLine = currentLine;
    locals = frame.data();
    ++pDepth;
    // The guard restores locals and the depth on normal return and on exception alike. currentLine
    // is restored only on normal return, so a thrown error keeps the line where it was raised for
    // line() to report.
    struct Restore {
        BasicInterpreter &in;
        BasicValue *saved;
        ~Restore()
        {
            in.locals = saved;
            --in.pDepth;
        }
    } restore{*this, savedLocals};
    // Cleared so a value left by an earlier Return cannot be taken as this call's result.
    hasReturnValue = false;
    const BasicFlow flow = function.body->exec(*this);
    // Only a Return of this method counts; a method that ends without one gives its type's default.
    BasicValue result = flow == BasicFlow::Return && hasReturnValue ? std::move(returnValue)
        : function.returnsValue                                      ? BasicValue::defaultOf(function.returnType)
                                                                     : BasicValue();
    hasReturnValue = false;
    // ByRef parameters are copied back by the caller from the frame's first slots.
    for (size_t k = 0; k < arguments.size(); ++k)
        arguments[k] = std::move(frame[k]);
    currentLine = savedLine;
    return result;
}

void BasicInterpreter::checkpoint()
{
    // A fiber gives way to the others; the main thread lets the cancel key in.
    if (Thread::Current())
        Thread::Yield();
    else
        PumpMainThreadEvents();
    // Both flags are cleared before throwing, so one cancel ends the run only once.
    const bool cancelled = gCancelled || UserCancel::UserCancelled();
    if (cancelled) {
        gCancelled = false;
        UserCancel::Clear();
        throw CancelException();
    }
}

void BasicInterpreter::raise(BasicExceptionKind kind, const QString &message)
{
    // Runtime, and any kind not listed, ends at the plain RuntimeException below.
    switch (kind) {
    case BasicExceptionKind::NilObject:
        throw NilObjectException(message);
    case BasicExceptionKind::OutOfBounds:
        throw OutOfBoundsException(message);
    case BasicExceptionKind::TypeMismatch:
        throw TypeMismatchException(message);
    case BasicExceptionKind::IllegalCast:
        throw IllegalCastException(message);
    case BasicExceptionKind::KeyNotFound:
        throw KeyNotFoundException(message);
    case BasicExceptionKind::OutOfMemory:
        throw OutOfMemoryException(message);
    case BasicExceptionKind::StackOverflow:
        throw StackOverflowException(message);
    case BasicExceptionKind::UnsupportedFormat:
        throw UnsupportedFormatException(message);
    case BasicExceptionKind::RegEx:
        throw RegExException(message);
    case BasicExceptionKind::Runtime:
        break;
    }
    throw RuntimeException(message);
}

BasicExceptionKind BasicInterpreter::kindOf(const std::exception &error)
{
    // Classes are tested in this order and the first match wins. std::bad_alloc also counts as
    // OutOfMemory, and anything else, including a plain RuntimeException, maps to Runtime.
    if (dynamic_cast<const NilObjectException *>(&error))
        return BasicExceptionKind::NilObject;
    if (dynamic_cast<const OutOfBoundsException *>(&error))
        return BasicExceptionKind::OutOfBounds;
    if (dynamic_cast<const TypeMismatchException *>(&error))
        return BasicExceptionKind::TypeMismatch;
    if (dynamic_cast<const IllegalCastException *>(&error))
        return BasicExceptionKind::IllegalCast;
    if (dynamic_cast<const KeyNotFoundException *>(&error))
        return BasicExceptionKind::KeyNotFound;
    if (dynamic_cast<const OutOfMemoryException *>(&error) || dynamic_cast<const std::bad_alloc *>(&error))
        return BasicExceptionKind::OutOfMemory;
    if (dynamic_cast<const StackOverflowException *>(&error))
        return BasicExceptionKind::StackOverflow;
    if (dynamic_cast<const UnsupportedFormatException *>(&error))
        return BasicExceptionKind::UnsupportedFormat;
    if (dynamic_cast<const RegExException *>(&error))
        return BasicExceptionKind::RegEx;
    return BasicExceptionKind::Runtime;
}
