#include "ui/dialogs/WindowHandler.h"

#include "common/Globals.h"
#include "platform/MacProcess.h"
#include "platform/WindowList.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/ClassHook.h"
#include "ui/dialogs/QueryOptionWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

namespace {

const QString kInvalidXMLQuery = QStringLiteral(
    "Unable to read the * file;+ is unable to read the * file '*' because it contains invalid XML.\r"
    "Do you wish to display the invalid XML, Continue or Quit?;Display XML, Continue, Quit");

using DisplayXML = ClassHook<WindowHandler, WindowHandler::DisplayXMLHook>;
using Quit = ClassHook<WindowHandler, WindowHandler::QuitHook>;

}

void WindowHandler::SetDisplayXMLHook(DisplayXMLHook hook)
{
    DisplayXML::Set(std::move(hook));
}

void WindowHandler::SetQuitHook(QuitHook hook)
{
    Quit::Set(std::move(hook));
}

bool WindowHandler::WindowExists(QWidget *window)
{
    if (!window)
        return false;
    // Compare addresses before touching the window: a plain pointer may outlive its window.
    if (!QApplication::topLevelWidgets().contains(window))
        return false;
    // Qt hides a window whose close it accepted and drops its delete-on-close flag as it
    // schedules the deletion, so until then the object is still there but the window has
    // closed. A window hidden without closing keeps the flag.
    return window->isVisible() || window->testAttribute(Qt::WA_DeleteOnClose);
}

QWidget *WindowHandler::FindWindow(const QString &title)
{
    for (QWidget *window : WindowList::Windows())
        if (window->windowTitle().compare(title, Qt::CaseInsensitive) == 0)
            return window;
    return nullptr;
}

void WindowHandler::BringToForeground()
{
    MacProcess::BringToFront();
}

void WindowHandler::HandleXMLError(const QString &xml, const QString &fileType, const QString &file,
                                   BaseWindow *window)
{
    const QString arguments = QStringList{fileType, fileType, QFileInfo(file).fileName()}.join(kSemiColon);
    // On the heap: while it is up the sheet is the window's child, and goes if the window does.
    QPointer<QueryOptionWindow> query = new QueryOptionWindow(kInvalidXMLQuery, arguments);
    query->ShowModalWithin(window);
    const qint32 answer = query ? query->GetOption() : 0;
    delete query.data();

    switch (answer) {
    case 1:
        if (DisplayXML::IsSet())
            DisplayXML::Call(xml, fileType, file);
        else
            qWarning("WindowHandler: no XML viewer to display %s", qPrintable(file));
        break;
    case 3:
        if (Quit::IsSet())
            Quit::Call();
        else
            // The platform's quit: every window is asked to close first, and any may refuse.
            QCoreApplication::quit();
        break;
    default:
        // Continue: the caller goes on without the file's contents.
        break;
    }
}
