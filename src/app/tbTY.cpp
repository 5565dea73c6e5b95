#include "app/tbTY.h"

#include "BuildInfo.h"
#include "app/BannerWindow.h"
#include "app/StartupHooks.h"
#include "app/StoreImportTargets.h"
#include "app/Unattended.h"
#include "common/Globals.h"
#include "database/DBFolder.h"
#include "database/DatabaseController.h"
#include "definitions/DefinitionsFolder.h"
#include "email/Email.h"
#include "errors/EmailControllerException.h"
#include "errors/EmailServerDisconnectionException.h"
#include "errors/Errors.h"
#include "notification/NotificationEmailFolder.h"
#include "notification/ReferenceHandler.h"
#include "platform/CancelException.h"
#include "platform/GuardedApplication.h"
#include "platform/Keyboard.h"
#include "platform/SystemLog.h"
#include "platform/WindowSystem.h"
#include "processing/ProcessingControlWindow.h"
#include "processing/ProcessingController.h"
#include "reports/ReportFolder.h"
#include "scripts/APSFolder.h"
#include "scripts/SQLFolder.h"
#include "scripts/UDRFolder.h"
#include "services/ApplicationFolder.h"
#include "services/FileHandler.h"
#include "services/Preferences.h"
#include "services/SharedServices.h"
#include "sources/server/EmailServerController.h"
#include "ui/base/Menu.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/WindowMenuController.h"
#include "ui/base/WindowState.h"
#include "ui/dialogs/WindowHandler.h"
#include "windows/application/WebVersionControl.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMenu>
#include <QPointer>
#include <cstring>
#include <utility>

namespace {
tbTY *gApplicationObject = nullptr;

const QString kNeedsDisplay = QStringLiteral("its windows need a display, and none could be opened where it runs");

// "start", or "start option" when the later start was made with the Option key held.
bool optionHeldIn(const QByteArray &request)
{
    return request.split(' ').contains("option");
}

// Raised at the next step of start-up once a fatal message has been shown.
struct StartupStopped {};

// A fatal message only asks the event loop to end: start-up goes no further, so nothing is made
// on a folder that could not be had.
void stopAfterFatal()
{
    if (gError && gError->fatalShown())
        throw StartupStopped();
}

void trace(const char *step)
{
    stopAfterFatal();
    if (const auto &hook = StartupHooks::Instance().Trace)
        hook(QString::fromLatin1(step));
}

void runHook(const std::function<void()> &hook, const char *step)
{
    trace(step);
    if (hook)
        hook();
}
}

tbTY *App()
{
    return gApplicationObject;
}

tbTY::tbTY()
{
    gApplicationObject = this;
    Menu::SetApplication(this);
    Menu::SetEnableMenuItems(this, [this] { Event_EnableMenuItems(); });
    GuardedApplication::SetUnhandledExceptionHandler([this](const std::exception &error) {
        if (!Event_UnhandledException(error))
            QCoreApplication::exit(1);
        return true;
    });
}

tbTY::~tbTY()
{
    Unattended::SetActive(false);
    GuardedApplication::SetUnhandledExceptionHandler({});
    if (gApplicationObject == this) {
        gApplicationObject = nullptr;
        Menu::SetApplication(nullptr);
    }
}

int tbTY::MajorVersion() const { return BuildInfo::kMajorVersion; }
int tbTY::MinorVersion() const { return BuildInfo::kMinorVersion; }
int tbTY::Revision() const { return BuildInfo::kRevision; }
QString tbTY::ShortVersion() const { return QString::fromLatin1(BuildInfo::kShortVersion); }

void tbTY::Event_OpenDocument(const QString &document)
{
    // The document only starts the program; it is not opened.
    OpenApplication(document);
}

void tbTY::Event_NewDocument()
{
    OpenApplication(QString());
}

void tbTY::OpenApplication(const QString &)
{
    if (pStarted)
        return;
    pStarted = true;

    // A window closed during start-up (an error window, the splash) must not end the program.
    const bool quitOnLastWindow = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    StartupHooks &hooks = StartupHooks::Instance();
    // Without a display whatever start-up meets is said where a scheduler's output goes, from the
    // first step on: a window would wait for ever.
    if (!WindowSystem::IsAvailable())
        SetUnattended(true);

    const char16_t byteOrderMark = 0xFEFF;
    unsigned char firstByte = 0;
    std::memcpy(&firstByte, &byteOrderMark, 1);

    // Nobody would see it without a display.
    QPointer<BannerWindow> banner = WindowSystem::IsAvailable() ? new BannerWindow() : nullptr;
    if (banner) {
        banner->setAttribute(Qt::WA_DeleteOnClose);
        banner->SetAction(QStringLiteral("initialising global variables ..."));
        banner->show();
    }
    const auto setAction = [&banner](const char *text) {
        if (banner)
            banner->SetAction(QString::fromLatin1(text));
    };
    const auto endSplash = [&banner, quitOnLastWindow] {
        if (banner)
            banner->close();
        QApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
    };

    try {
        trace("constants");
        gIsBigEndian = firstByte == 254;
        gAllowChange = true;

        setAction("creating global objects ...");
        trace("gError");
        gError = new Errors();
        trace("gAppFolder");
        gAppFolder = new ApplicationFolder();
        trace("gNotifyListener");
        gNotifyListener = new UpdateNotifier();
        trace("kCharDelimiters");
        UTBuildCharDelimiterTable();
        trace("gFileHandler");
        gFileHandler = new FileHandler();
        static StoreImportTargets importTargets;
        gFileHandler->SetImportTargets(&importTargets);
        if (hooks.CreateReferenceHandler) {
            runHook(hooks.CreateReferenceHandler, "gReferenceHandler");
        } else {
            trace("gReferenceHandler");
            gReferenceHandler = new ReferenceHandler();
            Email::SetCodeReferences(gReferenceHandler);
        }
        trace("gWindowHandler");
        gWindowHandler = new WindowHandler();
        trace("gStringHandler");
        SharedServices::Make(SharedServices::Service::Strings);
        trace("gWindowMenuController");
        gWindowMenuController = new WindowMenuController();
        trace("gWindowState");
        gWindowState = new WindowState();
        trace("gPreferences");
        {
            // Whether anybody is at the screen to read a window is known only once the
            // preferences are: what their store meets while reading is held until then.
            QStringList held;
            Errors::SetUnattendedSink([&held](const QStringList &messages) { held << messages; });
            try {
                gPreferences = new Preferences();
            } catch (...) {
                Errors::SetUnattendedSink({});
                throw;
            }
            Errors::SetUnattendedSink({});
            SettleAttendance(held);
        }
        trace("gTextReplace");
        SharedServices::Make(SharedServices::Service::Replace);
        trace("menus and tables");
        UTCreateFontNameAndSizeMenu();
        UTCreateMonthsTable(SharedServices::kMonthList);
        // Whatever else every process needs that the steps above did not make.
        SharedServices::Start();
        gDefinition = new Dictionary<Definition *>();

        setAction("creating scanning definitions ...");
        EmailServerController::RegisterSources();
        DatabaseController::RegisterBackEnds();
        if (hooks.CreateFolderStores) {
            runHook(hooks.CreateFolderStores, "folder stores");
        } else {
            trace("folder stores");
            gDBFolder = new DBFolder();
            stopAfterFatal();
            gBasicScriptFolder = new UDRFolder();
            Email::SetScriptRunner(gBasicScriptFolder);
            stopAfterFatal();
            gSqlScriptFolder = new SQLFolder();
            stopAfterFatal();
            gAPSFolder = new APSFolder();
            ProcessingController::SetAppleScriptRunner([](const QString &name) { return gAPSFolder && gAPSFolder->ExecuteAppleScript(name); });
            stopAfterFatal();
            gNotificationEmailFolder = new NotificationEmailFolder();
            stopAfterFatal();
            gReportFolder = new ReportFolder();
        }
        trace("gDefinitionsFolder");
        gDefinitionsFolder = new DefinitionsFolder();
        stopAfterFatal();

        if (gPreferences->GetPreference(QStringLiteral("CheckVersionOnLaunch")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            setAction("checking for new version ...");
            if (hooks.StartVersionCheck) {
                runHook(hooks.StartVersionCheck, "version check");
            } else {
                trace("version check");
                // Start-up neither tests the network nor waits for the answer.
                auto *check = new WebVersionControl();
                check->setAutoDelete(true);
                check->Initialise(false);
                check->Run();
            }
        }

        const QString processingList =
            (hooks.ProcessingList ? hooks.ProcessingList() : gDefinitionsFolder->GetDefinitionProcessingList()).trimmed();
        const bool optionHeld = Keyboard::AsyncOptionKey();
        const bool autoStart = AutoStartPreferred(optionHeld) && !processingList.isEmpty();
        if (!autoStart && !WindowSystem::IsAvailable())
            RefuseWithoutDisplay(optionHeld, processingList.isEmpty());
        SetUnattended(autoStart);
        if (autoStart) {
            gAutoStartProcessing = true;
            if (hooks.OpenProcessingWindow) {
                runHook(hooks.OpenProcessingWindow, "processing window");
            } else {
                trace("processing window");
                ProcessingControlWindow::OpenFor(gDefinitionsFolder);
            }
        } else {
            gAutoStartProcessing = false;
            trace("main window");
            if (hooks.OpenMainWindow)
                hooks.OpenMainWindow();
            else
                gDefinitionsFolder->GetDefinitionControlWindow();
        }
    } catch (const StartupStopped &) {
        // The program is ending already; no window opens.
        pStopped = true;
        endSplash();
        return;
    } catch (...) {
        endSplash();
        throw;
    }

    endSplash();
    pStartupDone = true;
    // Later starts that asked while this one was still under way.
    for (const QByteArray &request : std::exchange(pPendingRequests, {}))
        Event_StartRequested(request);
    // With no window left to show, the program has nothing to do: end it as a last window would.
    if (quitOnLastWindow && !hasVisibleWindow())
        QCoreApplication::quit();
}

bool tbTY::AutoStartPreferred(bool optionHeld)
{
    return gPreferences
        && gPreferences->GetPreference(QStringLiteral("AutoStartProcessing")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        && !optionHeld;
}

void tbTY::SetUnattended(bool unattended)
{
    Unattended::SetActive(unattended || !WindowSystem::IsAvailable());
    Unattended::RouteQtMessages(!unattended);
}

void tbTY::RefuseWithoutDisplay(bool optionHeld, bool listEmpty)
{
    const QString why = !AutoStartPreferred(false) ? QStringLiteral("auto-start is off in the preferences")
                        : optionHeld               ? QStringLiteral("the Alt key was held")
                        : listEmpty                ? QStringLiteral("the processing list is empty")
                                                   : QString();
    // Qt's own words say which display, and why it could not be had.
    const QString qtReason = WindowSystem::WhyUnavailable();
    gError->Display(QStringLiteral("Unable to start;Tillerby's windows need a display, and none could be opened*. Without one it only "
                                   "processes the processing list at launch, and *: nothing was done."),
                    3, Errors::Arguments({qtReason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(qtReason), why}));
    stopAfterFatal();
}

void tbTY::SettleAttendance(const QStringList &preferencesMessages)
{
    // The processing list is not known yet; a start that will process at launch is taken as
    // unattended from here, and the choice of the first window settles it.
    const bool unattended = AutoStartPreferred(Keyboard::AsyncOptionKey()) || !WindowSystem::IsAvailable();
    SetUnattended(unattended);
    if (preferencesMessages.isEmpty())
        return;
    if (unattended) {
        Unattended::Write(preferencesMessages);
        return;
    }
    // Said on the standard error output as well: the window may be closed unread.
    for (const QString &message : preferencesMessages) {
        SystemLog::ToStandardError(Unattended::LineOf(message));
        gError->Append(message);
    }
    gError->Display();
}

void tbTY::Event_StartRequested(const QByteArray &request)
{
    if (pStopped)
        return;
    if (!pStartupDone) {
        pPendingRequests.append(request);
        return;
    }
    ServeStartRequest(optionHeldIn(request));
}

QString tbTY::StartRequestRefusal(const QByteArray &request) const
{
    // Until the preferences and the list are known the request waits with the others; the start
    // then serves it, or says why it cannot.
    if (WindowSystem::IsAvailable() || pStopped || !gPreferences || !gDefinitionsFolder)
        return QString();
    return RequestProcesses(optionHeldIn(request)) ? QString() : kNeedsDisplay;
}

bool tbTY::RequestProcesses(bool optionHeld)
{
    return AutoStartPreferred(optionHeld) && !gDefinitionsFolder->GetDefinitionProcessingList().trimmed().isEmpty();
}

void tbTY::ServeStartRequest(bool optionHeld)
{
    if (!gDefinitionsFolder)
        return;
    if (RequestProcesses(optionHeld)) {
        // One run at a time: a status window open (running, waiting for its time or ending)
        // already covers the request.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *status = qobject_cast<ProcessingControlWindow *>(widget); status && status->isVisible()) {
                status->raise();
                status->activateWindow();
                return;
            }
        }
        ProcessingControlWindow::Process(gDefinitionsFolder);
        return;
    }
    if (!WindowSystem::IsAvailable()) {
        SystemLog::Say(QStringLiteral("A later start asked for the window, which cannot be shown: ") + kNeedsDisplay + QLatin1Char('.'),
                       SystemLog::Priority::Warning);
        return;
    }
    // Somebody is at the screen now: the program no longer ends after its automatic run, and
    // what goes wrong is shown to them.
    gAutoStartProcessing = false;
    SetUnattended(false);
    if (QWidget *window = gDefinitionsFolder->GetDefinitionControlWindow()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

bool tbTY::hasVisibleWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isWindow() && !(widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip))
            return true;
    }
    return false;
}

void tbTY::Event_Close()
{
    if (pStopped)
        return;
    if (gPreferences)
        gPreferences->Save();
    if (gWindowState)
        gWindowState->Close();
}

bool tbTY::Event_UnhandledException(const std::exception &error)
{
    // A lost server link is a failure of the run that met it, never a reason to quit.
    if (dynamic_cast<const CancelException *>(&error) || dynamic_cast<const EmailControllerException *>(&error)
        || dynamic_cast<const EmailServerDisconnectionException *>(&error))
        return true;
    const auto *runtime = dynamic_cast<const RuntimeException *>(&error);
    const QString message = runtime ? runtime->Message : QString::fromLocal8Bit(error.what());
    // The exception's message may be a built one, fields and all.
    const QString arguments = Errors::Arguments({gHandleException(error) + QStringLiteral(" (") + message + QStringLiteral(") "),
                                                 QString::fromLatin1(BuildInfo::kSupportEmail)});
    const QString messageTemplate = QStringLiteral("Unexpected exception has occurred;An unexpected exception of type '*' has occured.   ")
        + kCr + QStringLiteral("Please forward these details with a precise description of the circumstances current when the errored occured to '*'.");
    if (gError)
        gError->Display(messageTemplate, 3, arguments);
    else
        qCritical("%s", qPrintable(arguments));
    return false;
}

void tbTY::UTCreateMonthsTable(const QString &list)
{
    SharedServices::FillMonths(list);
}

void tbTY::UTBuildCharDelimiterTable()
{
    SharedServices::Make(SharedServices::Service::Delimiters);
}

void tbTY::UTCreateFontNameAndSizeMenu()
{
    delete gFontNameMenu;
    delete kFontSizeMenu;
    gFontNameMenu = new QMenu(QStringLiteral("Fonts"));
    const auto addTagged = [](QMenu *menu, const QString &text, const char *tag) {
        QAction *action = menu->addAction(text);
        action->setData(QString::fromLatin1(tag));
    };
    addTagged(gFontNameMenu, QStringLiteral("System"), "Font_Name");
    gFontNameMenu->addSeparator();
    for (const QString &family : QFontDatabase::families())
        addTagged(gFontNameMenu, family, "Font_Name");
    kFontSizeMenu = new QMenu(QStringLiteral("Point Sizes"));
    for (const char *size : {"10", "11", "12", "14", "18", "24", "36", "48"})
        addTagged(kFontSizeMenu, QString::fromLatin1(size), "Font_Size");
}
