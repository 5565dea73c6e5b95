#include "app/LaterStart.h"
#include "app/SingleInstance.h"
#include "app/Unattended.h"
#include "app/tbTY.h"
#include "common/FileTypes.h"
#include "common/Globals.h"
#include "platform/GuardedApplication.h"
#include "platform/Keyboard.h"
#include "platform/QtMessages.h"
#include "platform/SystemFolders.h"
#include "platform/SystemLog.h"
#include "platform/TLSTrust.h"
#include "platform/UserCancel.h"
#include "platform/UserRuntimeFolder.h"
#include "platform/WindowSystem.h"
#include "reports/ReportWindow.h"
#include "sources/clients/ClientSources.h"
#include "ui/base/Menu.h"
#include "ui/dialogs/ErrorWindowBase.h"
#include "ui/dialogs/XMLWindow.h"
#include "windows/application/MainWindow.h"
#include "windows/application/PreferencesEditWindow.h"
#include "windows/definition/DefinitionEditWindow.h"
#include "windows/notifications/NotificationEmailWindow.h"
#include "windows/scripting/SQLWindow.h"
#include "windows/scripting/ScriptWindow.h"

#include "BuildInfo.h"

#include <QTimer>

int main(int argc, char **argv)
{
    // Before Qt and the secret store's libraries read the environment: a start from cron finds
    // the session bus of a user who is logged in as their login session would.
    UserRuntimeFolder::Adopt();
    // Held until it is known who reads them: Qt speaks while the application object is made.
    QtMessages qtMessages;
    WindowSystem::PrepareStart(argc, argv);
    GuardedApplication application(argc, argv);
    WindowSystem::Started();
    // Without a display that is known already: nobody is at a screen.
    Unattended::RouteQtMessages();
    int exitCode = 0;
    Keyboard::Install();
    TLSTrust::AddAuthoritiesFromEnvironment();
    UserCancel::Install();

    // One copy per documents folder: a later start hands its request to the running copy.
    const QString documents = SystemFolders::Documents();
    SingleInstance instance(documents);
    if (!documents.isEmpty()) {
        SingleInstance::Lock lock = instance.Acquire();
        if (lock == SingleInstance::Lock::Busy) {
            const QByteArray request = Keyboard::AsyncOptionKey() ? "start option" : "start";
            switch (instance.HandOver(request, 15000)) {
            case SingleInstance::Outcome::HandedOver:
                return 0;
            case SingleInstance::Outcome::Acquired:
                lock = SingleInstance::Lock::Held;
                break;
            case SingleInstance::Outcome::Refused:
                LaterStart::SayRefused(documents, instance.Refusal());
                return 1;
            case SingleInstance::Outcome::NoAnswer:
                SystemLog::Say(QStringLiteral("%1 is already running with the documents folder '%2' and did not answer; "
                                              "this copy ends without doing anything.")
                                   .arg(QString::fromLatin1(BuildInfo::kProductName), documents));
                return 1;
            }
        }
        const bool unknown = lock == SingleInstance::Lock::Unknown;
        if (!instance.Failure().isEmpty()) {
            SystemLog::Say(instance.Failure(), unknown ? SystemLog::Priority::Error : SystemLog::Priority::Warning);
        }
        // Two copies at work on one folder would process the same messages twice: a start that
        // cannot tell whether another runs does nothing.
        if (unknown)
            return 1;
    }

    FileTypes::_Initialize();
    ClientSources::Register();
    ReportWindow::Register();
    MainWindow::Register();
    NotificationEmailWindow::Register();
    DefinitionEditWindow::Register();
    PreferencesEditWindow::Register();
    ScriptWindow::Register();
    SQLWindow::Register();
    XMLWindow::Register();
    ErrorWindowBase::Register();
    {
        tbTY app;
        app.SetMenuBar(Menu::Instance());
        app._ApplicationAddMenuHandlers();
        instance.SetScreen([&app](const QByteArray &request) { return app.StartRequestRefusal(request); });
        QObject::connect(&instance, &SingleInstance::requestReceived, &app, &tbTY::Event_StartRequested);
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &app, &tbTY::Event_Close);
        // Started with a document or without one, the start-up sequence runs once.
        const QStringList arguments = application.arguments();
        QTimer::singleShot(0, &app, [&app, arguments] {
            if (arguments.size() > 1)
                app.Event_OpenDocument(arguments.at(1));
            else
                app.Event_NewDocument();
        });
        exitCode = application.exec();
        instance.SetScreen({});
        if (exitCode == 0)
            exitCode = Unattended::ExitStatus();
    }
    Globals::ReleaseAll();
    FileTypes::_Finalize();
    return exitCode;
}
