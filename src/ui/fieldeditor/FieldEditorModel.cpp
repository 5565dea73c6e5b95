// The line model: loading a whole text, reading it back, adding and removing lines.
#include "ui/fieldeditor/FieldEditor.h"

#include "common/Globals.h"
#include "services/StringHandler.h"
#include "ui/fieldeditor/XScrollbar.h"

#include <QRegularExpression>
#include <algorithm>

QString FieldEditor::Text()
{
    if (!pInitialised)
        return mText;
    mText = pLineText.mid(0, pLastLineNo + 1).join(kEndOfLine);
    return mText;
}

void FieldEditor::SetText(const QString &text)
{
    mText = text;
    if (pInitialised)
        UTSetText();
}

void FieldEditor::UTSetText()
{
    pLineText.clear();
    if (mText.isEmpty()) {
        pLineText.append(QString());
        pLastLineNo = 0;
    } else {
        // Text is held decoded inside the program, so only the line ends are normalised here.
        static const QRegularExpression lineEnds(QStringLiteral("\r\n|\r|\n"));
        mText.replace(lineEnds, kEndOfLine);
        if (mMultipleline)
            pLineText = mText.split(kEndOfLine);
        else
            pLineText.append(mText.section(kEndOfLine, 0, 0));
        pLastLineNo = int(pLineText.size()) - 1;
        if (mRemoveInvalidChars && gStringHandler)
            for (QString &line : pLineText)
                gStringHandler->ReplaceInvalidChars(line);
    }
    pLinePolygons.clear();
    pLinePolygons.resize(pLastLineNo + 1);
    pLineStyles.clear();
    pLineStyles.resize(pLastLineNo + 1);
    if (mTrimText || !mAccepttabinput) {
        for (QString &line : pLineText) {
            if (mTrimText) {
                int start = 0;
                while (start < line.size() && line[start].isSpace())
                    ++start;
                line.remove(0, start);
            }
            if (!mAccepttabinput)
                line.replace(kTab, kSpace);
        }
    }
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
    if (UTLineWidth(index) >= pMaxLineLength)
        pWidestStale = true;
    pLineText.removeAt(index);
    pLineStyles.erase(pLineStyles.begin() + index);
    pLinePolygons.erase(pLinePolygons.begin() + index);
    --pLastLineNo;
}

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
