/*
 * Takes the application's default font, with the given size set in pixels.
 */
#include "platform/LayoutFont.h"

#include <QApplication>

QFont LayoutFont(int points, bool bold, bool italic)
{
    QFont font = QApplication::font();
    font.setPixelSize(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}
