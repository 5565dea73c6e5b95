#pragma once

#include <QColor>
#include <QTimer>
#include <QVector>

class FieldEditor;

// The field's blinking caret. Qt draws only inside paint events, so the caret keeps which of
// its pixels it has painted and the field draws those over the page buffer; a tick changes
// only those pixels.
class Cursor : public QTimer {
    Q_OBJECT
public:
    Cursor(int period, FieldEditor *editor, const QColor &caretColour, const QColor &backgroundColour);

    void SetCursorPosition(int x, int y, int height);
    void ShowCursor();
    void RemoveCursor();
    void UTStartCursor();
    void UTStopCursor();

    // Draws the pixels the caret holds painted; the field calls this after copying its page.
    void DrawCaret(class QPainter &painter) const;
    bool IsShown() const;
    int X() const { return pCursorX; }
    int Y() const { return pCursorY; }
    int Height() const { return pCursorH; }

private:
    void Event_Action();
    QColor UTPixel(int x, int y) const;

    bool pStatus = false;
    int pCursorX = 0;
    int pCursorY = 0;
    int pCursorH = 12;
    QColor pCursorC;
    QColor pBackgroundC;
    FieldEditor *pCanvas = nullptr;
    QVector<bool> pPixelMap = QVector<bool>(12, false);
};
