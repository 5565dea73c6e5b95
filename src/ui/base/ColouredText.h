#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

// Sets a label's text and the colour it is drawn in.
inline void ShowColouredText(QLabel *label, const QString &text, const QColor &colour)
{
    label->setText(text);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
}

inline QColor TextColourOf(const QWidget *widget)
{
    return widget->palette().color(QPalette::WindowText);
}
