// The application's menu bar, its enabling step and its menu handlers.

#include "app/tbTY.h"

#include "BuildInfo.h"
#include "app/BannerWindow.h"
#include "common/Globals.h"
#include "definitions/DefinitionsFolder.h"
#include "errors/Errors.h"
#include "notification/NotificationEmailFolder.h"
#include "platform/NetworkReachability.h"
#include "platform/WindowList.h"
#include "processing/ProcessingControlWindow.h"
#include "reports/ReportFolder.h"
#include "scripts/SQLFolder.h"
#include "scripts/UDRFolder.h"
#include "services/Preferences.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "windows/application/WebVersionControl.h"
#include "windows/browsing/EmailTextWindow.h"
#include "windows/scripting/SQLWindow.h"

#include <QUrl>
#include <QUrlQuery>
#include <QWidget>

namespace {
// Document windows carry a close permission that a long operation switches off.
bool AllowsClose(QWidget *window)
{
    // The inherits() test runs first, so the static_cast is reached only for widgets whose class
    // is or derives from BaseWindow; any other widget counts as closable.
    return !window->inherits("BaseWindow") || static_cast<BaseWindow *>(window)->GetAllowClose();
}

// Takes a null item and does nothing with it, so a getter's result can be passed straight in; it
// only turns items on and never off.
void Enable(MenuItem *item)
{
    if (item)
        item->SetEnabled(true);
}

// A page of the maker's web server; an empty path is the home page.
void ShowWebPage(const QString &path)
{
    // Built from parts rather than joined as text, so QUrl encodes the path; the scheme is always
    // https and the host is the build's web host.
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromLatin1(BuildInfo::kWebHost));
    // An empty path would leave the home page without a path at all; it becomes "/" instead.
    url.setPath(path.isEmpty() ? QStringLiteral("/") : path);
    Menu::ShowURL(url);
}

void ShowMailTo(const char *address, const QString &subject)
{
    // A mailto URL carries the address in its path and the subject in its query, where QUrlQuery
    // encodes the spaces and brackets a subject may hold.
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(QString::fromLatin1(address));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), subject);
    url.setQuery(query);
    Menu::ShowURL(url);
}
}

Menu *tbTY::MenuBar() const
{
    // The menu bar is kept through Menu's static calls, not in a member of this class.
    return Menu::ApplicationMenuBar();
}

void tbTY::SetMenuBar(Menu *menuBar)
{
    Menu::SetApplicationMenuBar(menuBar);
}

void tbTY::_ApplicationAddMenuHandlers()
{
    // Each command name is paired with a pointer to a virtual member; a call through such a
    // pointer reaches a subclass's override.
    const struct {
        const char *name;
        bool (tbTY::*handler)();
    } bindings[] = {
        {"FileQuit", &tbTY::_FileQuit_Action},
        {"AppleAbout", &tbTY::_AppleAbout_Action},
        {"HelpSupport", &tbTY::_HelpSupport_Action},
        {"HelpHomepage", &tbTY::_HelpHomepage_Action},
        {"HelpDisplayText", &tbTY::_HelpDisplayText_Action},
        {"FileCloseWindow", &tbTY::_FileCloseWindow_Action},
        {"EditPreferences", &tbTY::_EditPreferences_Action},
        {"FilePageSetup", &tbTY::_FilePageSetup_Action},
        {"FileDefnControl", &tbTY::_FileDefnControl_Action},
        {"FileBASICScriptMaint", &tbTY::_FileBASICScriptMaint_Action},
        {"FileProcessingReports", &tbTY::_FileProcessingReports_Action},
        {"FileNotificationEmail", &tbTY::_FileNotificationEmail_Action},
        {"OnlineManualPart1", &tbTY::_OnlineManualPart1_Action},
        {"OnlineManualPart2", &tbTY::_OnlineManualPart2_Action},
        {"OnlineManualPart3", &tbTY::_OnlineManualPart3_Action},
        {"OnlineManualPart4", &tbTY::_OnlineManualPart4_Action},
        {"OnlineManualPart5", &tbTY::_OnlineManualPart5_Action},
        {"OnlineManualPart6", &tbTY::_OnlineManualPart6_Action},
        {"OnlineManualPart7", &tbTY::_OnlineManualPart7_Action},
        {"HelpCheckforNewVersion", &tbTY::_HelpCheckforNewVersion_Action},
        {"FileSQLScriptMaint", &tbTY::_FileSQLScriptMaint_Action},
        {"HelpFeedback", &tbTY::_HelpFeedback_Action},
        {"EditSelectAll", &tbTY::_EditSelectAll_Action},
        {"OnlineManualPart9", &tbTY::_OnlineManualPart9_Action},
        {"HelpScreenCasts", &tbTY::_HelpScreenCasts_Action},
        {"DefnProcess", &tbTY::_DefnProcess_Action},
    };
    // The member pointer is copied into the lambda because binding belongs to this loop. The
    // lambda holds this as a raw pointer, so the object must still exist whenever Menu runs a
    // handler.
    for (const auto &binding : bindings) {
        const auto handler = binding.handler;
        Menu::AddMenuHandler(this, QLatin1String(binding.name), [this, handler] { return (this->*handler)(); });
    }
}

// Items are only turned on here, except DefnProcess, which is set either way; any item not reached
// keeps the state it had before the call.
void tbTY::Event_EnableMenuItems()
{
    // E1
    Enable(FilePageSetup());
    // Like Page Setup, these two need no store, so they are enabled at every update.
    Enable(HelpOnlineManual());
    Enable(AppleAbout());

    // E2 to E7 enable the store and preferences items once those stores and windows exist;
    // until then the items stay off.
    if (gDefinitionsFolder && !gDefinitionsFolder->HasDefinitionControlWindow())
        Enable(FileDefnControl());
    // A store item is enabled only while its store exists and has no window open; while the window
    // is open, the item keeps its earlier state.
    if (gBasicScriptFolder && !gBasicScriptFolder->HasScriptWindow())
        Enable(FileBASICScriptMaint());
    if (gReportFolder && !gReportFolder->HasReportWindow())
        Enable(FileProcessingReports());
    if (gPreferences && !gPreferences->HasPreferenceWindow())
        Enable(EditPreferences());
    if (gSqlScriptFolder && !gSqlScriptFolder->HasScriptWindow())
        Enable(FileSQLScriptMaint());
    if (gNotificationEmailFolder && !gNotificationEmailFolder->HasNotificationEmailWindow())
        Enable(FileNotificationEmail());

    // The item enables itself; where processing cannot start it would do nothing.
    if (MenuItem *process = DefnProcess())
        process->SetEnabled(ProcessingControlWindow::MayStart(gDefinitionsFolder));

    // E8: the count is read afresh at each step, as a window may go away meanwhile.
    for (int index = 0; index < WindowList::WindowCount(); ++index) {
        // A null entry is skipped and the scan goes on to the next index.
        QWidget *window = WindowList::Window(index);
        // Only document frames count here. One closable document window is enough, so the scan
        // stops there.
        if (window && WindowList::FrameOf(window) == WindowList::kDocument && AllowsClose(window)) {
            Enable(FileCloseWindow());
            break;
        }
    }
}

bool tbTY::_DefnProcess_Action()
{
    // The same test as the enabling step, repeated when the command runs; on false nothing starts
    // and the command counts as unhandled.
    if (!ProcessingControlWindow::MayStart(gDefinitionsFolder))
        return false;
    ProcessingControlWindow::Process(gDefinitionsFolder);
    return true;
}

bool tbTY::_FileQuit_Action()
{
    // The Quit item's own standard quit follows (Menu::Dispatch).
    return false;
}

bool tbTY::_AppleAbout_Action()
{
    // A new BannerWindow in about mode is made each time the command runs; the result is false
    // even though the window was shown.
    auto *about = new BannerWindow;
    about->SetAboutMode();
    about->show();
    return false;
}

bool tbTY::_HelpSupport_Action()
{
    // The subject is the product name, then " Support (", the short version and ")", so a support
    // mail names the version that sent it.
    ShowMailTo(BuildInfo::kSupportEmail,
               QString::fromLatin1(BuildInfo::kProductName) + QStringLiteral(" Support (") + ShortVersion() + QLatin1Char(')'));
    return false;
}

bool tbTY::_HelpHomepage_Action()
{
    ShowWebPage(QString());
    return false;
}

bool tbTY::_HelpDisplayText_Action()
{
    // Picking the file and showing it are left to EmailTextWindow; the command always counts as
    // handled.
    EmailTextWindow::HelpDisplayText();
    return true;
}

bool tbTY::_FileCloseWindow_Action()
{
    // The count is read once. The scan ends at the first null entry or at the first document or
    // rounded-frame window, so one command closes at most one window, the one with the lowest
    // index.
    const int count = WindowList::WindowCount();
    for (int index = 0; index < count; ++index) {
        QWidget *window = WindowList::Window(index);
        if (!window)
            break;
        const int frame = WindowList::FrameOf(window);
        if (frame == WindowList::kDocument || frame == WindowList::kRounded) {
            // The window may refuse in its own close check.
            window->close();
            // The loop ends whether or not the close was accepted: a refusal does not move on to
            // the next window.
            break;
        }
    }
    return false;
}

bool tbTY::_EditPreferences_Action()
{
    // Without preferences the command is reported as unhandled.
    if (!gPreferences)
        return false;
    gPreferences->Edit(0);
    return true;
}

bool tbTY::_FilePageSetup_Action()
{
    // The result is false with or without preferences.
    if (gPreferences)
        gPreferences->SetPrinterSetUp();
    return false;
}

bool tbTY::_FileDefnControl_Action()
{
    // Each store command opens or brings up its store's window through the store's getter; a
    // missing store makes the command unhandled.
    if (!gDefinitionsFolder)
        return false;
    gDefinitionsFolder->GetDefinitionControlWindow();
    return true;
}

bool tbTY::_FileBASICScriptMaint_Action()
{
    // Same pattern as the definition-control command, for the BASIC script store.
    if (!gBasicScriptFolder)
        return false;
    gBasicScriptFolder->GetScriptWindow();
    return true;
}

bool tbTY::_FileProcessingReports_Action()
{
    // Same pattern, for the report store.
    if (!gReportFolder)
        return false;
    gReportFolder->GetReportWindow();
    return true;
}

bool tbTY::_FileNotificationEmail_Action()
{
    // Same pattern, for the notification email store.
    if (!gNotificationEmailFolder)
        return false;
    gNotificationEmailFolder->GetNotificationEmailWindow();
    return true;
}

bool tbTY::_OnlineManualPart1_Action()
{
    // Each manual page is a path on the build's web host; ShowWebPage adds the scheme and host,
    // and the command counts as unhandled.
    ShowWebPage(QStringLiteral("/Tillerby_v21_User_Manual/index.html"));
    return false;
}

bool tbTY::_OnlineManualPart2_Action()
{
    ShowWebPage(QStringLiteral("/Tillerby_v21_User_Manual/index_Getting_Started_1.html"));
    return false;
}

bool tbTY::_OnlineManualPart3_Action()
{
    ShowWebPage(QStringLiteral("/Tillerby_v21_User_Manual/index_Definition_1.html"));
    return false;
}

bool tbTY::_OnlineManualPart4_Action()
{
    ShowWebPage(QStringLiteral("/Tillerby_v21_User_Manual/index_Processing_1.html"));
    return false;
}

bool tbTY::_OnlineManualPart5_Action()
{
    ShowWebPage(QStringLiteral("/Tillerby_v21_User_Manual/index_Basic_Scripts.html"));
    return false;
}

bool tbTY::_OnlineManualPart6_Action()
{
    ShowWebPage(QStringLiteral("/Tillerby_v21_User_Manual/index_Preferences_1.html"));
    return false;
}

bool tbTY::_OnlineManualPart7_Action()
{
    ShowWebPage(QStringLiteral("/Tillerby_v21_User_Manual/index_Regular_Expressions.html"));
    return false;
}

bool tbTY::_HelpCheckforNewVersion_Action()
{
    // Only the version server's host is tested. When it cannot be reached, the user is told, no
    // check object is made and the command still counts as handled.
    if (!NetworkReaches(WebVersionControl::ServerAddress().host())) {
        // The single * in the text pairs with the one argument given.
        gError->Display(QStringLiteral("No Internet connection;In order to * you require an Internet connection. "
                                       "Please connect to the Internet and then try again."),
                        2, QStringLiteral("check for a new version"));
        return true;
    }
    // Started as at launch except for Initialise(true). Auto-delete is set, so nothing here keeps
    // or frees the pointer.
    auto *check = new WebVersionControl();
    check->setAutoDelete(true);
    check->Initialise(true);
    check->Run();
    return true;
}

bool tbTY::_FileSQLScriptMaint_Action()
{
    // Without the SQL store the command is unhandled. A window that is not an SQLWindow still
    // counts as handled but gets no new data source.
    if (!gSqlScriptFolder)
        return false;
    // The data-source chooser comes up over the new window at once.
    if (auto *window = qobject_cast<SQLWindow *>(gSqlScriptFolder->GetScriptWindow()))
        window->CreateNewDataSource();
    return true;
}

bool tbTY::_HelpFeedback_Action()
{
    // Unlike the support mail, the subject carries no version, and the command counts as handled.
    ShowMailTo(BuildInfo::kFeedbackEmail, QStringLiteral("Tillerby Feedback Report"));
    return true;
}

bool tbTY::_EditSelectAll_Action()
{
    // Reached only when no window or control took Select All.
    return true;
}

bool tbTY::_OnlineManualPart9_Action()
{
    // Same pattern as the other manual pages.
    ShowWebPage(QStringLiteral("/Tillerby_v21_User_Manual/index_Restrictions_and_Known_Issues.html"));
    return false;
}

bool tbTY::_HelpScreenCasts_Action()
{
    // The screen-casts page sits at the host's root, outside the manual's folder.
    ShowWebPage(QStringLiteral("/ty_Screen_Casts.htm"));
    return false;
}
