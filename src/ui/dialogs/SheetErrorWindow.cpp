#include "ui/dialogs/SheetErrorWindow.h"

#include "BuildInfo.h"

SheetErrorWindow::SheetErrorWindow(std::shared_ptr<ErrorList> list, QWidget *parent)
    : ErrorWindowBase(std::move(list), parent)
{
    // A sheet has no title of its own; where the platform shows it as a window, the program's
    // name stands there rather than the name of its file.
    setWindowTitle(QString::fromLatin1(BuildInfo::kProductName));
    if (parent) {
#ifdef Q_OS_MACOS
        setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Sheet);
#endif
        setWindowModality(Qt::WindowModal);
    } else {
        setWindowModality(Qt::ApplicationModal);
    }
}
