#pragma once

class QPainter;
class QWidget;

// The platform's standard alert icons, 32 x 32, as the question sheets and the error windows
// draw them into their icon canvases. The widget picks the style the icon is taken from.
namespace AlertIcons {
void DrawNoteIcon(QPainter &graphics, int x, int y, const QWidget *widget);
void DrawCautionIcon(QPainter &graphics, int x, int y, const QWidget *widget);
void DrawStopIcon(QPainter &graphics, int x, int y, const QWidget *widget);
}
