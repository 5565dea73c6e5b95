#include "app/Globals.h"
#include "app/tbTY.h"
#include "platform/GuardedApplication.h"

#include <QTimer>

int main(int argc, char **argv)
{
    GuardedApplication application(argc, argv);
    int exitCode = 0;
    {
        tbTY app;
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
    return exitCode;
}
