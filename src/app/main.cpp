#include "app/tbTY.h"
#include "common/FileTypes.h"
#include "common/Globals.h"
#include "platform/GuardedApplication.h"
#include "platform/Keyboard.h"
#include "platform/TLSTrust.h"
#include "platform/UserCancel.h"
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

#include <QTimer>

int main(int argc, char **argv)
{
    GuardedApplication application(argc, argv);
    int exitCode = 0;
    Keyboard::Install();
    TLSTrust::AddAuthoritiesFromEnvironment();
    UserCancel::Install();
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
    }
    Globals::ReleaseAll();
    FileTypes::_Finalize();
    return exitCode;
}
