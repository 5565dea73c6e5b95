/*
 * Imports each dropped file through the file handler in list order. An ApplicationException on one
 * file is reported on the window and the loop goes on. The thread yields after every file,
 * imported or not.
 */
#include "windows/shared/ImportDroppedFiles.h"

#include "common/Globals.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "platform/Thread.h"
#include "services/FileHandler.h"

void ImportDroppedFiles(const QStringList &files, QWidget *window)
{
    for (const QString &file : files) {
        try {
            if (gFileHandler)
                gFileHandler->ImportFile(file);
        } catch (const ApplicationException &error) {
            if (gError)
                gError->Display(error, window);
        }
        Thread::Yield();
    }
}
