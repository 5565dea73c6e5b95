// The selection: its two points, offsets into the whole text, the hit test and its shapes.
#include "ui/fieldeditor/FieldEditor.h"

#include "common/Globals.h"
#include "ui/fieldeditor/XScrollbar.h"

#include <QFontMetricsF>
#include <cmath>

namespace {

// Strict order by line first, then by column, so equal positions compare false both ways: (2,5)
// against (2,5) is false, and (1,9) against (2,0) is true.
bool positionBefore(int l1, int c1, int l2, int c2)
{
    return l1 < l2 || (l1 == l2 && c1 < c2);
}

} // namespace

// Records in pSelChanged whether any of the four values differs from the stored ones, before
// overwriting them; mHasSelection is true only when the two points differ. Nothing is repainted
// here.
void FieldEditor::UTSelectionSet(int startLine, int startChar, int endLine, int endChar)
{
    pSelChanged = startLine != pSelStrLine || startChar != pSelStrChar || endLine != pSelEndLine
        || endChar != pSelEndChar;
    pSelStrLine = startLine;
    pSelStrChar = startChar;
    pSelEndLine = endLine;
    pSelEndChar = endChar;
    mHasSelection = startLine != endLine || startChar != endChar;
}

int FieldEditor::SelStart() const
{
    int offset = 0;
    for (int i = 0; i < pSelStrLine; ++i)
        offset += pLineText[i].size() + 1;
    return offset + pSelStrChar;
}

void FieldEditor::SetSelStart(int offset)
{
    int b = 0;
    for (int i = 0; i <= pLastLineNo; ++i) {
        const int length = int(pLineText[i].size());
        if (offset < b + length + 1) {
            pSelStrLine = i;
            pSelStrChar = offset - b;
            UTSelectionSet(pSelStrLine, pSelStrChar, pSelStrLine, pSelStrChar);
            return;
        }
        b += length + 1;
    }
}

// Uses the same counting as SelStart and takes the start to be at or before the end. With "ab" and
// "cde", a start of (0,1) and an end of (1,2) give 2 - 1 + 1 = 2, plus 2, so 4.
int FieldEditor::SelLength() const
{
    if (pSelStrLine == pSelEndLine)
        return pSelEndChar - pSelStrChar;
    int length = int(pLineText[pSelStrLine].size()) - pSelStrChar + 1;
    for (int i = pSelStrLine + 1; i < pSelEndLine; ++i)
        length += pLineText[i].size() + 1;
    return length + pSelEndChar;
}

void FieldEditor::SetSelLength(int count)
{
    if (count == 0) {
        pSelEndLine = pSelStrLine;
        pSelEndChar = pSelStrChar;
    } else {
        int r = pSelStrChar + count;
        for (int i = pSelStrLine; i <= pLastLineNo; ++i) {
            const int length = int(pLineText[i].size());
            if (r <= length) {
                pSelEndLine = i;
                pSelEndChar = r;
                break;
            }
            r -= length + 1;
        }
    }
    UTSelectionSet(pSelStrLine, pSelStrChar, pSelEndLine, pSelEndChar);
    Repaint(false);
}

void FieldEditor::SetSelStartLine(int line)
{
    UTSelectionSet(line, 0, line, 0);
}

// The undo record takes the old selected text before it is deleted. The insertion point is saved
// first so that the paste lands where the selection began. The caret then moves past the pasted
// text with the line breaks taken out of the count, since UTSelectionIncrement does not count
// breaks.
void FieldEditor::SetSelText(const QString &text)
{
    UTRecord(QStringLiteral("Paste"), pSelStrLine, pSelStrChar, UTSelectionText(), pSelStrLine, pSelStrChar, text);
    const int line = pSelStrLine;
    const int character = pSelStrChar;
    UTDeleteSelection();
    UTPasteText(text, line, character);
    UTSelectionSet(line, character, line, character);
    UTSelectionIncrement(int(text.size() - text.count(kEndOfLine)));
    Repaint(true);
}

// A point on or outside the selection's bounds grows the selection out to it. A point strictly
// inside shrinks it: the start moves if the point lies after pLastLine/pLastChar, otherwise the
// end moves. A point equal to the start or end changes nothing, but pSelChanged is still set.
void FieldEditor::UTSelectionAdjust(int line, int character)
{
    const bool atOrBeforeStart = !positionBefore(pSelStrLine, pSelStrChar, line, character);
    const bool atOrAfterEnd = !positionBefore(line, character, pSelEndLine, pSelEndChar);
    if (atOrBeforeStart || atOrAfterEnd) {
        if (positionBefore(line, character, pSelStrLine, pSelStrChar)) {
            pSelStrLine = line;
            pSelStrChar = character;
        } else if (positionBefore(pSelEndLine, pSelEndChar, line, character)) {
            pSelEndLine = line;
            pSelEndChar = character;
        }
    } else {
        if (!AllowSelectionContraction(line, character))
            return;
        if (positionBefore(pLastLine, pLastChar, line, character)) {
            pSelStrLine = line;
            pSelStrChar = character;
        } else {
            pSelEndLine = line;
            pSelEndChar = character;
        }
    }
    mHasSelection = pSelStrLine != pSelEndLine || pSelStrChar != pSelEndChar;
    pSelChanged = true;
}

// This version allows every contraction and ignores the point.
bool FieldEditor::AllowSelectionContraction(int, int)
{
    return true;
}

// Moves a collapsed caret forward. Each step down a line subtracts only the line's length, so
// breaks are not counted. It stops at the last line, whose column can then exceed its length.
void FieldEditor::UTSelectionIncrement(int count)
{
    pSelEndLine = pSelStrLine;
    pSelEndChar = pSelStrChar;
    pSelStrChar += count;
    while (pSelStrLine < pLastLineNo && pSelStrChar > pLineText[pSelStrLine].size()) {
        pSelStrChar -= int(pLineText[pSelStrLine].size());
        ++pSelStrLine;
    }
    pSelEndLine = pSelStrLine;
    pSelEndChar = pSelStrChar;
}

// Shifts both points with no clamping, and pSelChanged and mHasSelection are left as they are.
void FieldEditor::UTMoveSelection(int lines, int characters)
{
    pSelStrLine += lines;
    pSelEndLine += lines;
    pSelStrChar += characters;
    pSelEndChar += characters;
}

// Takes the first line from the start column and the last line up to the end column, and joins the
// lines between them with kEndOfLine.
QString FieldEditor::UTSelectionText() const
{
    if (pLineText.isEmpty())
        return QString();
    if (pSelStrLine == pSelEndLine)
        return pLineText[pSelStrLine].mid(pSelStrChar, pSelEndChar - pSelStrChar);
    QString text = pLineText[pSelStrLine].mid(pSelStrChar);
    for (int i = pSelStrLine + 1; i < pSelEndLine; ++i)
        text += kEndOfLine + pLineText[i];
    return text + kEndOfLine + pLineText[pSelEndLine].left(pSelEndChar);
}

void FieldEditor::SelectAll()
{
    HDSelectAll();
}

void FieldEditor::HDSelectAll()
{
    // The end is the last line's full length, so the whole text is selected.
    UTSelectionSet(0, 0, pLastLineNo, int(pLineText[pLastLineNo].size()));
    Repaint(false);
}

// Whole lines from column 0 to the end of lastLine, with no repaint.
void FieldEditor::SelectLines(int firstLine, int lastLine)
{
    UTSelectionSet(firstLine, 0, lastLine, int(pLineText[lastLine].size()));
}

// Unlike UTSelectionSet, this leaves pSelChanged untouched, and it repaints.
void FieldEditor::SetLineSelection(int startLine, int startChar, int endLine, int endChar)
{
    pSelStrLine = startLine;
    pSelStrChar = startChar;
    pSelEndLine = endLine;
    pSelEndChar = endChar;
    mHasSelection = startLine != endLine || startChar != endChar;
    Repaint(false);
}

void FieldEditor::SetLineSelection(int line, int startChar, int length)
{
    SetLineSelection(line, startChar, line, startChar + length);
}

// Only the column is returned; the line found is dropped.
int FieldEditor::CharPosAtXY(int x, int y)
{
    int line = 0;
    int character = 0;
    UTGetSelectionPoint(x, y, line, character);
    return character;
}

int FieldEditor::LineNumAtCharPos(int position) const
{
    int sum = 0;
    for (int i = 0; i <= pLastLineNo; ++i) {
        sum += pLineText[i].size() + 1;
        if (position <= sum)
            return i;
    }
    return 0;
}

// The first shown line comes from the scroll value, and the rows from the page below the top
// margin; the +1 takes in a partly shown line. With a depth of 16, a scroll of 160, a page of 400
// and a margin of 3: first 10, rows 24, last 35.
bool FieldEditor::CurrentLineRangeContains(int line) const
{
    const int first = pLineDepth == 0 ? 0 : VerticalScrollValue() / pLineDepth;
    const int rows = pLineDepth == 0 ? 0 : (pPageBuffer.height() - mTopmarginwidth) / pLineDepth;
    const int last = std::min(pLastLineNo, first + rows + 1);
    return first <= line && line <= last;
}

// A line outside 0 to pLastLineNo reads as an empty string.
QString FieldEditor::Line(int line) const
{
    return line >= 0 && line <= pLastLineNo ? pLineText[line] : QString();
}

int FieldEditor::UTGetSelectionPoint(int x, int y, int &line, int &character)
{
    const int v = y + VerticalScrollValue() - mTopmarginwidth;
    if (pLineDepth == 0) {
        line = v == 0 ? -1 : 0;
    } else {
        line = v / pLineDepth;
        if (v % pLineDepth == 0)
            line -= 1;
    }
    if (line > pLastLineNo)
        line = pLastLineNo;
    if (line < 0)
        line = 0;
    const int tx = x + HorizontalScrollValue();
    character = 0;
    // Deferred lines get their runs first, so the walk below has widths to measure.
    UTStyleDeferred(line, line);
    const LineDetails *details = pLineStyles[line].get();
    if (!details || !details->styledText || details->styledText->isEmpty())
        return tx;
    int n = 0;
    int left = mLeftmarginwidth + details->Indent * mTabwidth;
    int runLeft = left;
    int right = left;
    const QString &text = pLineText[line];
    for (const FieldStyleRun &run : *details->styledText) {
        // The column is set to the end of the run ahead of time. A click right of all the text
        // therefore leaves it at the line's end.
        character = n + int(run.Text.size());
        const bool tab = run.IsTab();
        for (int j = 1; j <= run.Text.size(); ++j) {
            if (tab) {
                // With no tab stops, the j-th tab of a run ends at the j-th multiple of mTabwidth
                // after runLeft. With a width of 32 and runLeft 70, j = 1 ends at 96 and j = 2 at
                // 128.
                if (pTabStops.isEmpty())
                    right = mTabwidth * (j + (mTabwidth == 0 ? 0 : runLeft / mTabwidth));
                else
                    right = UTNextTab(right);
            } else {
                // Each prefix of the run is measured from the run's left edge, not summed one
                // character at a time.
                right = int(std::floor(runLeft + UTStringWidth(run.Text.left(j), run)));
            }
            n += 1;
            // The low half of a surrogate pair is no place for the caret.
            if (n < text.size() && text[n].isLowSurrogate())
                continue;
            if (tx <= right) {
                const int charStart = n - 1 - ((n >= 2 && text[n - 1].isLowSurrogate()) ? 1 : 0);
                // A click in the left half of a character gives the caret before it, and in the
                // right half after it. With left 40 and right 50, tx 45 gives charStart and tx 46
                // gives n. charStart steps back over a surrogate pair.
                character = tx <= left + (right - left) / 2 ? charStart : n;
                return tx;
            }
            left = right;
        }
        runLeft = right;
    }
    return tx;
}

void FieldEditor::BuildSelectionPolygon(int firstLine, int lastLine)
{
    // Only lines in both the given range and the selection are outlined. The left edges go down
    // from the first line, then the right edges come back up, forming one closed outline.
    pSelPolygon = {0};
    const int f = std::max(firstLine, pSelStrLine);
    const int k = std::min(lastLine, pSelEndLine);
    if (f > k)
        return;
    const int h = HorizontalScrollValue();
    const int v = VerticalScrollValue();
    for (int i = f; i <= k; ++i) {
        const int c = i == pSelStrLine ? pSelStrChar : 0;
        const int l = UTWidthString(i, c) - h;
        const int t = i * pLineDepth + mTopmarginwidth - v;
        pSelPolygon << l << t << l << t + pLineDepth;
    }
    for (int i = k; i >= f; --i) {
        const int c = i == pSelEndLine ? pSelEndChar : int(pLineText[i].size());
        // A right edge at column 0 gets 2 extra pixels, so an empty selected line still shows.
        const int r = UTWidthString(i, c) - h + (c == 0 ? 2 : 0);
        const int t = i * pLineDepth + mTopmarginwidth - v;
        pSelPolygon << r << t + pLineDepth << r << t;
    }
}

// Builds one rectangle per selected line in the range, stored at that line's index; the other
// entries stay null. Returns false when the range and the selection do not meet.
bool FieldEditor::BuildSelectionPolygonArray(int firstLine, int lastLine)
{
    pLinePolygons.clear();
    pLinePolygons.resize(pLastLineNo + 1);
    const int f = std::max(firstLine, pSelStrLine);
    const int k = std::min(lastLine, pSelEndLine);
    if (f > k)
        return false;
    const int h = HorizontalScrollValue();
    const int v = VerticalScrollValue();
    for (int i = f; i <= k; ++i) {
        const int cl = i == pSelStrLine ? pSelStrChar : 0;
        const int cr = i == pSelEndLine ? pSelEndChar : int(pLineText[i].size());
        const int l = UTWidthString(i, cl) - h;
        const int r = UTWidthString(i, cr) - h + (cr == 0 ? 2 : 0);
        const int t = i * pLineDepth + mTopmarginwidth - v;
        pLinePolygons[i] = std::make_unique<Polygon>(Point(l, t), Point(l, t + pLineDepth),
                                                     Point(r, t + pLineDepth), Point(r, t));
    }
    return true;
}

void FieldEditor::UTSelectionBoundingRect(int &left, int &top, int &width, int &height) const
{
    // With no polygons, left and top stay 99999 and the width and height come out negative. The +1
    // counts both edge pixels.
    left = top = 99999;
    int right = 0;
    int bottom = 0;
    for (const auto &polygon : pLinePolygons) {
        if (!polygon)
            continue;
        left = std::min(left, polygon->pTL.x);
        top = std::min(top, polygon->pTL.y);
        right = std::max(right, polygon->pBR.x);
        bottom = std::max(bottom, polygon->pBR.y);
    }
    width = right - left + 1;
    height = bottom - top + 1;
}

// Steps back over a whole surrogate pair; offset 0 gives -1.
int FieldEditor::UTPreviousCharacter(int line, int offset) const
{
    const QString &text = pLineText[line];
    if (offset >= 2 && text[offset - 1].isLowSurrogate() && text[offset - 2].isHighSurrogate())
        return offset - 2;
    return offset - 1;
}

// Steps forward over a whole surrogate pair when a high half is followed by its low half.
int FieldEditor::UTNextCharacter(int line, int offset) const
{
    const QString &text = pLineText[line];
    if (offset + 1 < text.size() && text[offset].isHighSurrogate() && text[offset + 1].isLowSurrogate())
        return offset + 2;
    return offset + 1;
}
