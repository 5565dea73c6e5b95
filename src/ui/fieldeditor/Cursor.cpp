/*
 * Blinks the field's caret with a repeating timer parented to the editor: each tick alternately
 * calls ShowCursor and RemoveCursor, which set per-pixel flags in pPixelMap and ask the field for
 * a caret-only repaint, where DrawCaret paints the flagged pixels upward from the caret's bottom
 * point. UTStartCursor starts it only while the field has focus or a drag is in progress.
 */
#include "ui/fieldeditor/Cursor.h"

#include "ui/fieldeditor/FieldEditor.h"

#include <QPainter>

Cursor::Cursor(int period, FieldEditor *editor, const QColor &caretColour, const QColor &backgroundColour)
    : QTimer(editor), pCursorC(caretColour), pBackgroundC(backgroundColour), pCanvas(editor)
{
    setInterval(period);
    setSingleShot(false);
    connect(this, &QTimer::timeout, this, &Cursor::Event_Action);
}

void Cursor::SetCursorPosition(int x, int y, int height)
{
    pCursorX = x;
    pCursorY = y;
    // A negative or unchanged height keeps the map; resizing keeps the surviving flags and adds
    // cleared ones.
    if (height != pCursorH && height >= 0) {
        pCursorH = height;
        pPixelMap.resize(height);
    }
}

QColor Cursor::UTPixel(int x, int y) const
{
    const QImage &page = pCanvas->PageBuffer();
    // Points off the page count as background.
    if (x < 0 || y < 0 || x >= page.width() || y >= page.height())
        return pBackgroundC;
    return QColor(page.pixel(x, y));
}

static bool sameColour(const QColor &a, const QColor &b)
{
    return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue();
}

void Cursor::ShowCursor()
{
    for (int i = 0; i < pCursorH; ++i) {
        // What the control shows there: the caret's own pixel while it holds it painted.
        const QColor shown = pPixelMap[i] ? pCursorC : UTPixel(pCursorX, pCursorY - i);
        // An unpainted pixel always becomes painted; a painted one stays painted only when the
        // caret colour matches the background in red, green and blue, so with distinct colours two
        // calls in a row clear it.
        pPixelMap[i] = !pPixelMap[i] || sameColour(shown, pBackgroundC);
    }
    pCanvas->UpdateCaret();
}

void Cursor::RemoveCursor()
{
    bool any = false;
    for (int i = 0; i < pCursorH; ++i) {
        any = any || pPixelMap[i];
        pPixelMap[i] = false;
    }
    if (any)
        pCanvas->UpdateCaret();
}

void Cursor::UTStartCursor()
{
    if (pCanvas->Focus() || pCanvas->DragInProgress()) {
        start();
        ShowCursor();
        pStatus = false;
    }
}

void Cursor::UTStopCursor()
{
    RemoveCursor();
    stop();
}

void Cursor::Event_Action()
{
    if (pStatus)
        ShowCursor();
    else
        RemoveCursor();
    pStatus = !pStatus;
}

bool Cursor::IsShown() const
{
    return pPixelMap.contains(true);
}

void Cursor::DrawCaret(QPainter &painter) const
{
    painter.setPen(pCursorC);
    for (int i = 0; i < pCursorH; ++i)
        if (pPixelMap[i])
            painter.drawPoint(pCursorX, pCursorY - i);
}
