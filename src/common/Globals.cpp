/*
 * Turns a caught exception into a short label for error messages by testing its dynamic type
 * against each known exception class in turn; the first match decides.
 */
#include "common/Globals.h"

#include "platform/RuntimeException.h"

namespace Globals {
QString gHandleException(const std::exception &error)
{
    if (dynamic_cast<const NilObjectException *>(&error))
        return QStringLiteral("Nil Object");
    if (dynamic_cast<const OutOfBoundsException *>(&error))
        return QStringLiteral("Out of Bounds");
    if (dynamic_cast<const TypeMismatchException *>(&error))
        return QStringLiteral("Type Mismatch");
    if (dynamic_cast<const IllegalCastException *>(&error))
        return QStringLiteral("Illegal Cast");
    if (dynamic_cast<const KeyNotFoundException *>(&error))
        return QStringLiteral("Key not Found");
    // A failed allocation from the standard library gets the same label as the program's own
    // out-of-memory exception; anything matching no test is reported as "Unknown".
    if (dynamic_cast<const OutOfMemoryException *>(&error) || dynamic_cast<const std::bad_alloc *>(&error))
        return QStringLiteral("Out of Memory");
    if (dynamic_cast<const StackOverflowException *>(&error))
        return QStringLiteral("Stack Overflow");
    if (dynamic_cast<const UnsupportedFormatException *>(&error))
        return QStringLiteral("Unsupported Format");
    if (dynamic_cast<const RegExException *>(&error))
        return QStringLiteral("Regular Expression");
    return QStringLiteral("Unknown");
}

}
