/*
 * Turns a caught exception into a short name for error messages, and deletes the program's global
 * singletons at shutdown. ReleaseAll deletes each global through release, which leaves it null.
 * Code that tests a global before use, such as the import targets, then finds nothing once
 * ReleaseAll has run.
 */
#include "app/Globals.h"

#include "app/ApplicationFolder.h"
#include "app/Menu.h"
#include "app/Pictures.h"
#include "app/Preferences.h"
#include "database/DBFolder.h"
#include "definitions/DefinitionsFolder.h"
#include "email/Email.h"
#include "errors/Errors.h"
#include "errors/WindowHandler.h"
#include "errors/WindowMenuController.h"
#include "errors/WindowState.h"
#include "notification/NotificationEmailFolder.h"
#include "notification/ReferenceHandler.h"
#include "platform/RuntimeException.h"
#include "reports/ReportFolder.h"
#include "scripts/APSFolder.h"
#include "scripts/SQLFolder.h"
#include "scripts/UDRFolder.h"
#include "services/FileHandler.h"
#include "services/StringHandler.h"
#include "services/TextReplace.h"
#include "ui/base/UpdateNotifier.h"

#include <QMenu>

namespace Globals {

QString gHandleException(const std::exception &error)
{
    // The checks run in order and the first matching type wins, so a class derived from two of
    // these types gets the earlier name.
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
    // std::bad_alloc from the standard library is reported under the same name as the program's
    // own out-of-memory exception.
    if (dynamic_cast<const OutOfMemoryException *>(&error) || dynamic_cast<const std::bad_alloc *>(&error))
        return QStringLiteral("Out of Memory");
    if (dynamic_cast<const StackOverflowException *>(&error))
        return QStringLiteral("Stack Overflow");
    if (dynamic_cast<const UnsupportedFormatException *>(&error))
        return QStringLiteral("Unsupported Format");
    if (dynamic_cast<const RegExException *>(&error))
        return QStringLiteral("Regular Expression");
    // Any other std::exception, including types derived from std::exception but not listed here,
    // is named Unknown.
    return QStringLiteral("Unknown");
}

namespace {
template <typename T>
void release(T *&object)
{
    // Deleting a null pointer does nothing, so a second ReleaseAll or a global that was never
    // created is harmless.
    delete object;
    object = nullptr;
}
}

void ReleaseAll()
{
    // Later singletons may use earlier ones as they go, so they go in reverse order.
    release(gDefinitionsFolder);
    release(gReportFolder);
    release(gNotificationEmailFolder);
    release(gAPSFolder);
    release(gSqlScriptFolder);
    Email::SetScriptRunner(nullptr);
    release(gBasicScriptFolder);
    release(gDBFolder);
    release(gDefinition);
    release(gTextReplace);
    release(gPreferences);
    release(gWindowState);
    release(gWindowMenuController);
    release(gStringHandler);
    release(gWindowHandler);
    Email::SetCodeReferences(nullptr);
    release(gReferenceHandler);
    release(gFileHandler);
    release(gNotifyListener);
    release(gAppFolder);
    release(gError);
    // These two are objects rather than pointers, so they are emptied in place, not deleted.
    kMonths.Clear();
    kCharDelimiters.Clear();
    release(gFontNameMenu);
    release(kFontSizeMenu);
    // The shared menus and pictures are released last, after everything that may still refer to
    // them.
    Menu::Release();
    Pictures::Release();
}

}
