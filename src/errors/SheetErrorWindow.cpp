/*
 * Shows an error list as a window-modal sheet over its parent, or application-modal when it has
 * none.
 */
#include "errors/SheetErrorWindow.h"

SheetErrorWindow::SheetErrorWindow(std::shared_ptr<ErrorList> list, QWidget *parent)
    : ErrorWindowBase(std::move(list), parent)
{
    if (parent) {
#ifdef Q_OS_MACOS
        // Clearing the type bits first makes Sheet the window's only type.
        setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Sheet);
#endif
        setWindowModality(Qt::WindowModal);
    } else {
        setWindowModality(Qt::ApplicationModal);
    }
}
