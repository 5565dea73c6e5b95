// Scrolling: the two scroll values, their ranges from the text, and bringing a point into view.
#include "ui/fieldeditor/FieldEditor.h"

#include "ui/fieldeditor/XScrollbar.h"

void FieldEditor::Resize()
{
    // A zero-sized or uninitialised field keeps its previous buffer.
    if (!pInitialised || width() < 1 || height() < 1)
        return;
    pPageBuffer = QImage(width(), height(), QImage::Format_RGB32);
    pPageBuffer.fill(Qt::white);
    UTResetVertScrollBar();
    UTResetHorzScrollBar();
    Repaint(false);
}

void FieldEditor::UTResetVertScrollBar()
{
    if (!pVertScrollBar)
        return;
    const int d = pLineDepth;
    // For 50 lines of 15 pixels, 750 are needed. With 400 pixels of room the maximum is 350, and
    // the page step is 26 × 15 = 390.
    const int needed = (pLastLineNo + 1) * d;
    const int room = pPageBuffer.height() - mTopmarginwidth;
    const bool enabled = room < needed;
    pVertScrollBar->SetEnabled(enabled);
    if (enabled) {
        pVertScrollBar->SetMaximum(needed - room);
        pVertScrollBar->SetLineStep(d);
        pVertScrollBar->SetPageStep(d == 0 ? 0 : (room / d) * d);
    } else {
        // When the text fits, the view returns to the top and the bar gets back its original
        // maximum.
        if (pVertScrollBar->Value() > 0)
            pVertScrollBar->SetValue(0);
        pVertScrollBar->SetMaximum(pVertScrollBar->OriginalMaximum());
    }
}

void FieldEditor::UTResetHorzScrollBar()
{
    if (!pHorzScrollBar)
        return;
    const int over = pMaxLineLength - pPageBuffer.width();
    pHorzScrollBar->SetEnabled(over > 0);
    if (over > 0) {
        // 10 pixels of slack let the widest line scroll fully clear of the edge.
        pHorzScrollBar->SetMaximum(over + 10);
        pHorzScrollBar->SetLineStep(10);
        pHorzScrollBar->SetPageStep(100);
    } else {
        if (pHorzScrollBar->Value() > 0)
            pHorzScrollBar->SetValue(0);
        pHorzScrollBar->SetMaximum(pHorzScrollBar->OriginalMaximum());
    }
}

void FieldEditor::UTScrollToCursor(int line, int character)
{
    if (!pVertScrollBar || !pHorzScrollBar)
        return;
    // Display is held off while both values may change, so Event_Paint draws nothing in between.
    mAllowDisplay = false;
    const int d = pLineDepth;
    const int v = pVertScrollBar->Value();
    const int first = d == 0 ? 0 : v / d;
    const int rows = d == 0 ? 0 : pPageBuffer.height() / d;
    // A line below the view becomes the last visible row, and a line above it becomes the first.
    if (line > first + rows - 1)
        pVertScrollBar->SetValue((line - rows + 1) * d);
    else if (line < first)
        pVertScrollBar->SetValue(line * d);
    const int x = character == 0 ? 0 : UTWidthString(line, character);
    const int h = pHorzScrollBar->Value();
    const int wp = pPageBuffer.width();
    // Keeps the caret at least 15 pixels inside the right edge, or 2 pixels past the left edge
    // when scrolling left.
    if (x > h + wp - 15)
        pHorzScrollBar->SetValue(x - wp + 15);
    else if (x < h)
        pHorzScrollBar->SetValue(x - 2);
    mAllowDisplay = true;
}

// Currently gives the same scrolling as UTScrollToCursor, without centring.
void FieldEditor::UTScrollToCursorMid(int line, int character)
{
    UTScrollToCursor(line, character);
}
