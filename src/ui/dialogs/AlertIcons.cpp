/*
 * Draws the current style's standard information, warning and critical message icons as 32-pixel
 * pixmaps at a given point; each entry point passes its icon kind to one shared helper.
 */
#include "ui/dialogs/AlertIcons.h"

#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QWidget>

namespace {

constexpr int kIconSize = 32;

void drawStandardIcon(QPainter &graphics, int x, int y, const QWidget *widget, QStyle::StandardPixmap icon)
{
    // Without a widget there is no style to take the icon from, so nothing is drawn.
    if (!widget)
        return;
    graphics.drawPixmap(x, y, widget->style()->standardIcon(icon, nullptr, widget).pixmap(kIconSize, kIconSize));
}

}

namespace AlertIcons {

void DrawNoteIcon(QPainter &graphics, int x, int y, const QWidget *widget)
{
    drawStandardIcon(graphics, x, y, widget, QStyle::SP_MessageBoxInformation);
}

void DrawCautionIcon(QPainter &graphics, int x, int y, const QWidget *widget)
{
    drawStandardIcon(graphics, x, y, widget, QStyle::SP_MessageBoxWarning);
}

void DrawStopIcon(QPainter &graphics, int x, int y, const QWidget *widget)
{
    drawStandardIcon(graphics, x, y, widget, QStyle::SP_MessageBoxCritical);
}

}
