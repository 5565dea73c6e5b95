/*
 * Error window shown as a titled dialog that blocks the whole application.
 */
#include "ui/dialogs/ModalErrorWindow.h"

ModalErrorWindow::ModalErrorWindow(std::shared_ptr<ErrorList> list, QWidget *parent)
    : ErrorWindowBase(std::move(list), parent)
{
    setWindowTitle(QStringLiteral("tbTillerby Error Display"));
    setWindowModality(Qt::ApplicationModal);
}
