/*
 * Gives the question sheets a shared look and a way to run them modally. ShowModalWithin hangs a
 * sheet on a window's top-level window while it runs and takes it back afterwards; without a
 * window it falls back to ShowModal.
 */
#include "ui/dialogs/QuerySheet.h"

#include "platform/DialogSeam.h"

#include <QDialog>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace QuerySheet {

void SetTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

void SetWhiteBackground(QWidget *window)
{
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xFF));
    window->setPalette(palette);
}

QString LabelText(const QString &text)
{
    QString shown = text;
    // Pairs go first: "a\r\nb\rc" becomes "a\nb\nc", whereas replacing lone "\r" first would turn
    // "\r\n" into two breaks.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

void ShowModalWithin(QDialog *sheet, QWidget *window)
{
    if (!sheet)
        return;
    if (!window) {
        ShowModal(sheet);
        return;
    }
    const Qt::WindowFlags flags = sheet->windowFlags();
    // Passing the old flags keeps the sheet's window type, which the one-argument setParent would
    // drop.
    sheet->setParent(window->window(), flags);
    sheet->setWindowModality(Qt::WindowModal);
    QPointer<QDialog> guard(sheet);
    DialogSeam::Exec(sheet);
    // Give the sheet back to its caller, so the window cannot delete it a second time later.
    if (guard && guard->parentWidget())
        guard->setParent(nullptr, flags);
}

void ShowModal(QDialog *sheet)
{
    if (!sheet)
        return;
    sheet->setWindowModality(Qt::ApplicationModal);
    DialogSeam::Exec(sheet);
}

}
