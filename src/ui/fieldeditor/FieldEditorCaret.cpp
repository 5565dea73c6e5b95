// The caret and the keyboard focus.
#include "ui/fieldeditor/FieldEditor.h"

#include "ui/fieldeditor/Cursor.h"

void FieldEditor::UTCursorStart(int line, int character)
{
    if (mReadonly || !pCursor)
        return;
    // The caret's x is the width of the line's text up to that character, less the horizontal
    // scroll.
    const int x = UTWidthString(line, character) - HorizontalScrollValue();
    const int y = (line + 1) * pLineDepth + mTopmarginwidth - VerticalScrollValue();
    pCursor->SetCursorPosition(x, y, pLineDepth);
    pCursor->UTStartCursor();
}

void FieldEditor::UTCursorStop()
{
    if (pCursor)
        pCursor->UTStopCursor();
}

void FieldEditor::HDGotFocus()
{
    if (!mFocus) {
        mFocus = true;
        Repaint(false);
    }
}

void FieldEditor::HDLostFocus()
{
    UTCursorStop();
    if (mFocus) {
        mFocus = false;
        Repaint(false);
    }
}
