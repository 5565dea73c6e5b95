// The keyboard: caret moves, scroll keys and typing.
#include "ui/fieldeditor/FieldEditor.h"

#include "common/Globals.h"
#include "platform/Keyboard.h"
#include "ui/base/KeyCodes.h"
#include "ui/fieldeditor/XScrollbar.h"

bool FieldEditor::HDKeyDown(const QString &keyText)
{
    // With a command key held or no key text, the key is left unhandled.
    if (Keyboard::AsyncCommandKey() || keyText.isEmpty())
        return false;
    QString key = keyText;
    int code = KeyCodes::Asc(key);
    // The keypad's Enter is a Return.
    if (code == KeyCodes::kEnter) {
        code = KeyCodes::kReturn;
        key = kEndOfLine;
    }
    switch (code) {
    // Home and End only scroll. The caret and the selection stay where they are.
    case KeyCodes::kHome:
        pVertScrollBar->SetValue(0);
        pHorzScrollBar->SetValue(0);
        Repaint(false);
        return true;
    case KeyCodes::kEnd:
        if (pVertScrollBar->Enabled())
            pVertScrollBar->SetValue(pVertScrollBar->Maximum());
        pHorzScrollBar->SetValue(0);
        Repaint(false);
        return true;
    case KeyCodes::kPageUp:
    case KeyCodes::kPageDown:
        // Single-line fields, and fields without vertical scrolling, leave page keys to the
        // caller.
        if (!mMultipleline || !pVertScrollBar->Enabled())
            return false;
        pVertScrollBar->SetValue(pVertScrollBar->Value()
                                 + (code == KeyCodes::kPageUp ? -1 : 1) * pVertScrollBar->PageStep());
        return true;
    case KeyCodes::kLeftArrow:
    case KeyCodes::kRightArrow:
    case KeyCodes::kUpArrow:
    case KeyCodes::kDownArrow: {
        int line = pSelStrLine;
        int offset = pSelStrChar;
        const bool towardsStart = code == KeyCodes::kLeftArrow || code == KeyCodes::kUpArrow;
        // With a selection, Left and Up collapse to its start and Right and Down to its end, with
        // no further step.
        if (mHasSelection) {
            if (!towardsStart) {
                line = pSelEndLine;
                offset = pSelEndChar;
            }
        } else if (code == KeyCodes::kLeftArrow) {
            // Left at column 0 goes to the end of the previous line. UTPreviousCharacter steps
            // back one whole character.
            if (offset > 0)
                offset = UTPreviousCharacter(line, offset);
            else if (line > 0)
                offset = int(pLineText[--line].size());
        } else if (code == KeyCodes::kRightArrow) {
            // Right at the end of a line goes to column 0 of the next line, unless this is the
            // last line.
            if (offset < pLineText[line].size())
                offset = UTNextCharacter(line, offset);
            else if (line < pLastLineNo) {
                ++line;
                offset = 0;
            }
        } else if (code == KeyCodes::kUpArrow ? line > 0 : line < pLastLineNo) {
            line += code == KeyCodes::kUpArrow ? -1 : 1;
            // Up and Down keep the column but clamp it to the new line: column 8 onto a line of 3
            // characters gives 3.
            offset = std::min(offset, int(pLineText[line].size()));
            // Never between the halves of a character.
            if (offset > 0 && offset < pLineText[line].size() && pLineText[line][offset].isLowSurrogate())
                --offset;
        }
        UTSelectionSet(line, offset, line, offset);
        UTScrollToCursor(line, offset);
        Repaint(false);
        return true;
    }
    case KeyCodes::kHelp:
    case KeyCodes::kEscape:
        return false;
    default:
        break;
    }

    if (code == KeyCodes::kBackspace || code == KeyCodes::kDelete) {
        if (mReadonly)
            return false;
        // The host is told of the key before the text changes.
        RaiseKeyDown(key);
        int line = pSelStrLine;
        int offset = pSelStrChar;
        const QString action = code == KeyCodes::kBackspace ? QStringLiteral("Backspace") : QStringLiteral("Delete");
        // At the edges of the text nothing goes: the host must not count it as an edit.
        bool deleted = true;
        if (mHasSelection) {
            UTRecord(action, line, offset, UTSelectionText(), 0, 0, QString());
            UTDeleteSelection();
        } else if (code == KeyCodes::kBackspace && offset > 0) {
            const int from = UTPreviousCharacter(line, offset);
            // The record holds the removed characters at their start, from, which is also where
            // the caret goes.
            UTRecord(action, line, from, pLineText[line].mid(from, offset - from), 0, 0, QString());
            pLineText[line].remove(from, offset - from);
            offset = from;
            UTLineChanged(line);
        } else if (code == KeyCodes::kBackspace && line > 0) {
            // Backspace at column 0 joins this line onto the previous one. The caret and the
            // recorded line end sit at the previous line's old length.
            offset = int(pLineText[line - 1].size());
            pLineText[line - 1] += pLineText[line];
            UTLineChanged(line - 1);
            UTLineRemove(line);
            --line;
            UTRecord(action, line, offset, kEndOfLine, 0, 0, QString());
            UTResetVertScrollBar();
        } else if (code == KeyCodes::kDelete && offset < pLineText[line].size()) {
            const int to = UTNextCharacter(line, offset);
            UTRecord(action, line, offset, pLineText[line].mid(offset, to - offset), 0, 0, QString());
            pLineText[line].remove(offset, to - offset);
            UTLineChanged(line);
        } else if (code == KeyCodes::kDelete && line < pLastLineNo) {
            // Delete at a line's end pulls the next line up. The recorded line end stays at the
            // caret.
            UTRecord(action, line, offset, kEndOfLine, 0, 0, QString());
            pLineText[line] += pLineText[line + 1];
            UTLineChanged(line);
            UTLineRemove(line + 1);
            UTResetVertScrollBar();
        } else {
            deleted = false;
        }
        UTSelectionSet(line, offset, line, offset);
        UTScrollToCursor(line, offset);
        Repaint(deleted);
        return true;
    }

    if (code == KeyCodes::kReturn) {
        if (mReadonly || !mMultipleline)
            return false;
        const int line = pSelStrLine;
        const int offset = pSelStrChar;
        // The record is made before the selection is deleted, so the selection is captured as the
        // old data.
        UTRecord(QStringLiteral("Typing"), line, offset, UTSelectionText(), line, offset, kEndOfLine);
        if (mHasSelection)
            UTDeleteSelection();
        const QString rest = pLineText[line].mid(offset);
        pLineText[line].truncate(offset);
        UTLineChanged(line);
        // The text after the caret becomes a new line just below. On the last line it is appended.
        if (line == pLastLineNo)
            UTLineAppend(rest);
        else
            UTLineInsert(line + 1, rest);
        UTResetVertScrollBar();
        UTSelectionSet(line + 1, 0, line + 1, 0);
        UTScrollToCursor(line + 1, 0);
        Repaint(true);
        return true;
    }

    if (code == KeyCodes::kTab) {
        // Tab is taken only when the field accepts tab input. Otherwise the caller gets it.
        if (mReadonly || !mAccepttabinput)
            return false;
    } else if (code < 32 || code == 127) {
        // Control characters would make a definition or preferences file unreadable.
        return false;
    } else if (mReadonly) {
        // A read-only field swallows printable keys: reported as handled, nothing changes.
        return true;
    }
    const int line = pSelStrLine;
    int offset = pSelStrChar;
    UTRecord(QStringLiteral("Typing"), line, offset, UTSelectionText(), line, offset, key);
    if (mHasSelection)
        UTDeleteSelection();
    pLineText[line].insert(offset, key);
    // The key text may be more than one character, such as a surrogate pair, so the caret moves by
    // its full length.
    offset += int(key.size());
    UTSelectionSet(line, offset, line, offset);
    UTScrollToCursor(line, offset);
    UTLineChanged(line);
    Repaint(true);
    return true;
}
