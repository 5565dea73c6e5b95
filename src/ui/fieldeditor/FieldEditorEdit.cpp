// Splicing text into and out of the lines, the clipboard commands and undo.
#include "ui/fieldeditor/FieldEditor.h"

#include "common/Globals.h"
#include "ui/base/Clipboard.h"
#include "ui/undo/UndoController.h"
#include "ui/undo/UndoDetails.h"

void FieldEditor::UTRecord(const QString &action, int oldLine, int oldOffset, const QString &oldData, int newLine,
                           int newOffset, const QString &newData)
{
    // Without an undo controller nothing is recorded. Both texts are wrapped in UndoData.
    if (pUndo)
        pUndo->RecordAction(this, action, oldLine, oldOffset, UndoData(oldData), newLine, newOffset,
                            UndoData(newData));
}

void FieldEditor::UTUndoReset()
{
    // The first call creates the controller and later calls clear its history.
    if (!pUndo)
        pUndo = std::make_unique<UndoController>(this);
    else
        pUndo->Reset();
}

namespace {

int lengthWithoutLineEnds(const QString &text)
{
    // One is subtracted per line end found. "ab", a line end, "c" gives 3 when a line end is one
    // character.
    return int(text.size() - text.count(kEndOfLine));
}

} // namespace

void FieldEditor::HDPaste(const QString &text)
{
    const int line = pSelStrLine;
    const int offset = pSelStrChar;
    // The record is made before UTDeleteSelection, because UTSelectionText must read the selection
    // before it goes.
    UTRecord(QStringLiteral("Paste"), line, offset, UTSelectionText(), line, offset, text);
    UTDeleteSelection();
    UTPasteText(text, line, offset);
    // The caret is collapsed to where the paste began, then advanced by the pasted length, so it
    // ends just after the pasted text.
    UTSelectionSet(line, offset, line, offset);
    UTSelectionIncrement(lengthWithoutLineEnds(text));
    UTScrollToCursor(pSelStrLine, pSelStrChar);
    Repaint(true);
}

void FieldEditor::InsertText(QString text, int advance)
{
    // The two-character sequence backslash, r becomes a real line end.
    text.replace(QStringLiteral("\\r"), kEndOfLine);
    const int line = pSelStrLine;
    const int offset = pSelStrChar;
    UTRecord(QStringLiteral("Paste"), line, offset, UTSelectionText(), line, offset, text);
    UTDeleteSelection();
    UTPasteText(text, line, offset);
    // The caret moves by the caller's advance, not by the text length, so it can land inside the
    // inserted text.
    UTSelectionIncrement(advance);
    Repaint(true);
}

void FieldEditor::HDCopy()
{
    // A password never leaves its field.
    if (mPassword)
        return;
    Clipboard::SetText(UTSelectionText());
}

void FieldEditor::HDCut()
{
    if (mReadonly || mPassword)
        return;
    const QString text = UTSelectionText();
    Clipboard::SetText(text);
    UTRecord(QStringLiteral("Cut"), pSelStrLine, pSelStrChar, text, 0, 0, QString());
    UTDeleteSelection();
    Repaint(true);
}

void FieldEditor::HDClear()
{
    if (mReadonly)
        return;
    UTRecord(QStringLiteral("Clear"), pSelStrLine, pSelStrChar, UTSelectionText(), 0, 0, QString());
    UTDeleteSelection();
    Repaint(true);
}

// Each _Action handler returns true whether or not anything changed.
bool FieldEditor::_EditCopy_Action()
{
    HDCopy();
    return true;
}

bool FieldEditor::_EditCut_Action()
{
    HDCut();
    return true;
}

bool FieldEditor::_EditClear_Action()
{
    HDClear();
    return true;
}

bool FieldEditor::_EditPaste_Action()
{
    // A read-only field reports the paste as handled without pasting.
    if (mReadonly)
        return true;
    QString text = Clipboard::Text();
    if (!mMultipleline)
        text.replace(kEndOfLine, kSpace);
    HDPaste(text);
    return true;
}

bool FieldEditor::_EditUndo_Action()
{
    pUndo->UndoAction();
    return true;
}

void FieldEditor::UndoAction(const UndoDetails &record)
{
    const QString action = record.GetAction();
    // Font and FontSize records apply the record's new data as a font name or size. Any other
    // record removes the new text where it was placed, reinserts the original text and collapses
    // the caret at the original position.
    if (action.compare(QStringLiteral("Font"), Qt::CaseInsensitive) == 0) {
        SetTextFont(record.GetNewData().Text());
    } else if (action.compare(QStringLiteral("FontSize"), Qt::CaseInsensitive) == 0) {
        SetTextSize(record.GetNewData().Text().toInt());
    } else {
        UTDeleteText(record.GetNewData().Text(), record.GetNewSelPara(), record.GetNewSelStart());
        UTPasteText(record.GetOrigData().Text(), record.GetOrigSelPara(), record.GetOrigSelStart());
        UTSelectionSet(record.GetOrigSelPara(), record.GetOrigSelStart(), record.GetOrigSelPara(),
                       record.GetOrigSelStart());
    }
    Repaint(true);
}

void FieldEditor::UTDeleteSelection()
{
    const int l1 = pSelStrLine, c1 = pSelStrChar, l2 = pSelEndLine, c2 = pSelEndChar;
    if (l1 == l2) {
        pLineText[l1] = pLineText[l1].left(c1) + pLineText[l1].mid(c2);
        UTLineChanged(l1);
    } else {
        pLineText[l1] = pLineText[l1].left(c1) + pLineText[l2].mid(c2);
        UTLineChanged(l1);
        for (int i = l2; i > l1; --i)
            UTLineRemove(i);
        UTResetVertScrollBar();
    }
    UTSelectionSet(l1, c1, l1, c1);
}

void FieldEditor::UTPasteText(QString text, int line, int offset)
{
    // A single-line field keeps only the text before the first line end.
    if (!mMultipleline)
        text = text.section(kEndOfLine, 0, 0);
    // This is decided before editing. When the insertion lies strictly before the selection start,
    // the selection is shifted so it still marks the same text.
    const bool beforeSelection = line < pSelStrLine || (line == pSelStrLine && offset < pSelStrChar);
    const QStringList parts = text.split(kEndOfLine);
    const int n = int(parts.size()) - 1;
    // The rest of the line after offset is saved and joined to the last inserted part.
    const QString tail = pLineText[line].mid(offset);
    pLineText[line] = pLineText[line].left(offset) + parts[0];
    UTLineChanged(line);
    for (int i = 1; i <= n; ++i) {
        UTLineInsert(line + i, parts[i]);
        if (beforeSelection)
            UTMoveSelection(1, 0);
    }
    pLineText[line + n] += tail;
    if (n > 0)
        UTLineChanged(line + n);
    // The column shift applies only when the selection start ended up on the last inserted line.
    // Inserting "x", a line end, "yz" at (0,1) with the selection at (0,5) moves it down one line
    // and then by 2 - 1, to (1,6).
    if (beforeSelection && pSelStrLine == line + n)
        UTMoveSelection(0, n == 0 ? int(text.size()) : int(parts[n].size()) - offset);
    UTResetVertScrollBar();
}

void FieldEditor::UTDeleteText(const QString &text, int line, int offset)
{
    // This mirrors UTPasteText: the selection moves up by the removed line count, and its column
    // is adjusted only when it ends on the joined line.
    const bool beforeSelection = line < pSelStrLine || (line == pSelStrLine && offset < pSelStrChar);
    const QStringList parts = text.split(kEndOfLine);
    const int n = int(parts.size()) - 1;
    if (n == 0) {
        pLineText[line] = pLineText[line].left(offset) + pLineText[line].mid(offset + text.size());
        UTLineChanged(line);
        if (beforeSelection && pSelStrLine == line)
            UTMoveSelection(0, -int(text.size()));
        return;
    }
    // The first line keeps its head and gains whatever follows the last removed part on line+n.
    // Removing at line+1 n times works because each removal pulls the next line up.
    pLineText[line] = pLineText[line].left(offset) + pLineText[line + n].mid(parts[n].size());
    UTLineChanged(line);
    for (int i = 0; i < n; ++i) {
        UTLineRemove(line + 1);
        if (beforeSelection)
            UTMoveSelection(-1, 0);
    }
    UTResetVertScrollBar();
    // Deleting "x", a line end, "yz" at (0,1) when the selection was at (1,6) brings it to (0,6 +
    // 1 - 2) = (0,5).
    if (beforeSelection && pSelStrLine == line)
        UTMoveSelection(0, offset - int(parts[n].size()));
}
