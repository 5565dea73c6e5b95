// The line model: loading a whole text, reading it back, adding and removing lines.
#include "ui/fieldeditor/FieldEditor.h"

#include "common/Globals.h"
#include "services/StringHandler.h"
#include "ui/fieldeditor/XScrollbar.h"

#include <algorithm>

QString FieldEditor::Text()
{
    if (!pInitialised)
        return mText;
    mText = pLineText.mid(0, pLastLineNo + 1).join(kEndOfLine);
    return mText;
}

// The text is always kept. The line model is rebuilt from it only once the field is initialised.
void FieldEditor::SetText(const QString &text)
{
    mText = text;
    if (pInitialised)
        UTSetText();
}

// Rebuilds every per-line array from mText. It then resets undo, the selection, styling and both
// scroll positions, and finally emits TextChanged.
void FieldEditor::UTSetText()
{
    pLineText.clear();
    pDeferredLines = 0;
    if (mText.isEmpty()) {
        // An empty text still gets one empty line, so pLastLineNo becomes 0 and never -1.
        pLineText.append(QString());
    } else {
        // Text is held decoded inside the program. One pass cuts it at every line end (CR LF,
        // CR or LF) and trims each line and turns its tabs into spaces as it is taken.
        const QStringView all(mText);
        qsizetype start = 0;
        for (;;) {
            qsizetype end = start;
            while (end < all.size() && all[end] != QLatin1Char('\r') && all[end] != QLatin1Char('\n'))
                ++end;
            // Only leading whitespace is trimmed; trailing spaces stay on the line.
            qsizetype from = start;
            if (mTrimText)
                while (from < end && all[from].isSpace())
                    ++from;
            QString line = all.sliced(from, end - from).toString();
            if (mRemoveInvalidChars && gStringHandler)
                gStringHandler->ReplaceInvalidChars(line);
            if (!mAccepttabinput && line.contains(QLatin1Char('\t')))
                line.replace(QLatin1Char('\t'), QLatin1Char(' '));
            pLineText.append(line);
            // A single-line field keeps the first line and drops everything after the first line
            // end.
            if (end == all.size() || !mMultipleline)
                break;
            // For "a\r\nb", the end is found at 1 and the next character is '\n', so start becomes
            // 3. That yields two lines, not three. A lone CR or LF advances start by one.
            const bool crlf = all[end] == QLatin1Char('\r') && end + 1 < all.size() && all[end + 1] == QLatin1Char('\n');
            start = end + (crlf ? 2 : 1);
        }
    }
    // The text, style and polygon arrays must keep one entry per line. Styles and polygons start
    // out null here.
    pLastLineNo = int(pLineText.size()) - 1;
    pLinePolygons.clear();
    pLinePolygons.resize(pLastLineNo + 1);
    pLineStyles.clear();
    pLineStyles.resize(pLastLineNo + 1);
    UTUndoReset();
    UTSelectionSet(0, 0, 0, 0);
    UTPreprocessAllText();
    Repaint(false);
    UTResetVertScrollBar();
    pVertScrollBar->SetValue(0);
    pHorzScrollBar->SetValue(0);
    emit TextChanged();
}

void FieldEditor::UTLineAppend(const QString &text)
{
    UTLineInsert(pLastLineNo + 1, text);
}

// All three parallel containers are inserted at the same index so they stay aligned. The new style
// record starts with Block and Indent at -1.
void FieldEditor::UTLineInsert(int index, const QString &text)
{
    auto record = std::make_unique<LineDetails>();
    record->Block = -1;
    record->Indent = -1;
    pLineText.insert(index, text);
    pLineStyles.insert(pLineStyles.begin() + index, std::move(record));
    pLinePolygons.insert(pLinePolygons.begin() + index, nullptr);
    ++pLastLineNo;
}

void FieldEditor::UTLineRemove(int index)
{
    // Removing a line at least as wide as the recorded maximum marks the widest-line record as
    // stale.
    if (UTLineWidth(index) >= pMaxLineLength)
        pWidestStale = true;
    // Keeps pDeferredLines equal to the number of deferred lines that remain.
    if (pLineStyles[index] && pLineStyles[index]->Deferred)
        --pDeferredLines;
    pLineText.removeAt(index);
    pLineStyles.erase(pLineStyles.begin() + index);
    pLinePolygons.erase(pLinePolygons.begin() + index);
    --pLastLineNo;
}

// Dropping styledText makes the line be styled again. The changed range then widens to include
// this index.
void FieldEditor::UTLineChanged(int index)
{
    if (pLineStyles[index])
        pLineStyles[index]->styledText.reset();
    if (index < pFirstLineChanged)
        pFirstLineChanged = index;
    if (index > pLastLineChanged)
        pLastLineChanged = index;
}

void FieldEditor::Refresh()
{
    pFullPaintPending = true;
    update();
}

void FieldEditor::Repaint(bool textChanged)
{
    if (textChanged) {
        UTPreprocessText();
        emit TextChanged();
    }
    Refresh();
}

bool FieldEditor::HasText()
{
    // A single empty line counts as no text. Two or more lines count as text even when they are
    // empty.
    mHasText = pLastLineNo > 0 || (pLastLineNo == 0 && !pLineText.isEmpty() && !pLineText[0].isEmpty());
    return mHasText;
}

bool FieldEditor::IsBlank() const
{
    const auto blank = [](const QString &text) {
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
    };
    if (!pInitialised)
        return blank(mText);
    for (int line = 0; line <= pLastLineNo && line < pLineText.size(); ++line)
        if (!blank(pLineText[line]))
            return false;
    return true;
}

int FieldEditor::DropPoint()
{
    int offset = 0;
    for (int i = 0; i < pDragLine && i < pLineText.size(); ++i)
        offset += pLineText[i].size() + 1;
    mDropPoint = offset + pDragChar;
    return mDropPoint;
}
