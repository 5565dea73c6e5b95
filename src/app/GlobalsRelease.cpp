/*
 * Deletes the program's global singletons at shutdown, roughly in the reverse order of their
 * creation. Each pointer is set to null after its delete, and Email's two hooks are reset to null
 * at their places in the sequence. The two constant collections are cleared, and Menu and Pictures
 * release their own resources last.
 */
#include "app/tbTY.h"

#include "common/Globals.h"
#include "common/Pictures.h"
#include "database/DBFolder.h"
#include "definitions/DefinitionsFolder.h"
#include "email/Email.h"
#include "errors/Errors.h"
#include "notification/NotificationEmailFolder.h"
#include "notification/ReferenceHandler.h"
#include "reports/ReportFolder.h"
#include "scripts/APSFolder.h"
#include "scripts/SQLFolder.h"
#include "scripts/UDRFolder.h"
#include "services/ApplicationFolder.h"
#include "services/FileHandler.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "services/TextReplace.h"
#include "ui/base/Menu.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/WindowMenuController.h"
#include "ui/base/WindowState.h"
#include "ui/dialogs/WindowHandler.h"

#include <QMenu>

namespace Globals {

namespace {
// Taking the pointer by reference lets release null the global itself, so a later check of it sees
// that it is gone.
template <typename T>
void release(T *&object)
{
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
    // kMonths and kCharDelimiters are cleared in place, not deleted.
    kMonths.Clear();
    kCharDelimiters.Clear();
    release(gFontNameMenu);
    release(kFontSizeMenu);
    Menu::Release();
    Pictures::Release();
}

}
