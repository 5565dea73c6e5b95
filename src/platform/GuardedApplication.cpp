/*
 * Routes any exception that escapes Qt's event dispatch to one process-wide handler, or logs it
 * when no handler is set. A fiber's forced unwind is rethrown so that the fiber can still be torn
 * down.
 */
#include "platform/GuardedApplication.h"

#include <boost/context/fiber.hpp>
#include <stdexcept>

namespace {
GuardedApplication::Handler &unhandledExceptionHandler()
{
    // Built on first use and shared by notify and by every other caller of
    // HandleUnhandledException.
    static GuardedApplication::Handler handler;
    return handler;
}
}

GuardedApplication::GuardedApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const boost::context::detail::forced_unwind &) {
        throw; // a fiber being torn down must unwind through here
    } catch (const std::exception &error) {
        HandleUnhandledException(error);
    } catch (...) {
        HandleUnhandledException(std::runtime_error("unknown exception"));
    }
    // Reached only after an exception was caught, and the event then counts as not handled. The
    // handler's bool answer plays no part here.
    return false;
}

void GuardedApplication::SetUnhandledExceptionHandler(Handler handler)
{
    unhandledExceptionHandler() = std::move(handler);
}

void GuardedApplication::HandleUnhandledException(const std::exception &error)
{
    auto &handler = unhandledExceptionHandler();
    if (handler) {
        handler(error); // the handler itself ends the program where it must
        return;
    }
    qCritical("Unhandled exception: %s", error.what());
}
