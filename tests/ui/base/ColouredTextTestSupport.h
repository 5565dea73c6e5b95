#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

// The drawn pixel that stands farthest from the background (the top-left pixel): the full
// colour of the text where a stroke covers whole pixels. Invalid when nothing is drawn.
inline QColor StrongestInk(QWidget *widget)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return QColor();
    const QColor background = image.pixelColor(0, 0);
    QColor strongest;
    int farthest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = qAbs(pixel.red() - background.red()) + qAbs(pixel.green() - background.green())
                + qAbs(pixel.blue() - background.blue());
            if (distance > farthest) {
                farthest = distance;
                strongest = pixel;
            }
        }
    }
    return strongest;
}

inline bool NearColour(const QColor &a, const QColor &b, int tolerance = 6)
{
    return a.isValid() && b.isValid() && qAbs(a.red() - b.red()) <= tolerance
        && qAbs(a.green() - b.green()) <= tolerance && qAbs(a.blue() - b.blue()) <= tolerance;
}
