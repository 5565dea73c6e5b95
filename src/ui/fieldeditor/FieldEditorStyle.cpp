// Colouring and indentation: every line's style runs, its width and its indentation level.
#include "ui/fieldeditor/FieldEditor.h"

#include "common/Globals.h"
#include "platform/CancelException.h"
#include "ui/fieldeditor/PreprocessDetails.h"
#include "ui/fieldeditor/XScrollbar.h"

#include <QProgressBar>
#include <cmath>

namespace {

const QString &bullets()
{
    static const QString text(106, QChar(0x2022));
    return text;
}

} // namespace

void FieldEditor::UTSetStyleRun(FieldStyleRun &run, const QColor &colour, bool bold, bool italic, bool underline)
{
    run = FieldStyleRun{QString(), colour, bold, italic, underline, {}, -1};
}

QString FieldEditor::UTConvertText(const QString &text) const
{
    if (!mPassword)
        return text;
    return bullets().left(text.size());
}

void FieldEditor::UTAppendStyledText(const QString &text, const FieldStyleRun &style, LineDetails &line)
{
    if (text.isEmpty())
        return;
    auto appendRun = [&](const QString &piece) {
        FieldStyleRun run = style;
        run.Text = UTConvertText(piece);
        run.Advance = UTStringWidth(run.Text, run);
        line.Length = int(std::floor(line.Length + run.Advance));
        line.styledText->append(run);
    };
    if (!mAccepttabinput || !text.contains(kTab)) {
        appendRun(text);
        return;
    }
    const QStringList pieces = text.split(kTab);
    for (int i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].isEmpty())
            appendRun(pieces[i]);
        if (i + 1 < pieces.size()) {
            FieldStyleRun tab = style;
            tab.Text = kTab;
            tab.TextColor = kTabColour;
            line.styledText->append(tab);
            line.Length = UTNextTab(line.Length);
        }
    }
}

int FieldEditor::UTLineWidth(int i) const
{
    const LineDetails *line = pLineStyles[i].get();
    return line ? mLeftmarginwidth + line->Indent * mTabwidth + line->Length : mLeftmarginwidth;
}

// A line's width went from before to after: a wider line raises the widest, and only the
// widest line narrowing calls for a search over all lines.
void FieldEditor::UTWidthChanged(int before, int after)
{
    if (after > pMaxLineLength)
        pMaxLineLength = after;
    else if (before >= pMaxLineLength && after < before)
        pWidestStale = true;
}

// The kind of a token: a control character 1 to 5 is its own kind, else the table decides.
static int UTTokenKind(PreprocessDetails &rules, const QString &token, const QString &defaultKind)
{
    if (!token.isEmpty() && token[0].unicode() <= 5)
        return token[0].unicode();
    return rules.Lookup(token, defaultKind).toInt();
}

void FieldEditor::UTColourLine(int i, int &block)
{
    LineDetails &line = *pLineStyles[i];
    line.styledText = StyledText();
    line.Length = 0;
    line.Block = block;
    const QString &text = pLineText[i];
    const QRegularExpression *search = pKeywordDetails ? pKeywordDetails->GetRegex(block) : nullptr;
    if (!search) {
        UTAppendStyledText(text, pTextStyle, line);
        return;
    }
    const FieldStyleRun *style = block > 0 ? &pCommentStyle : &pTextStyle;
    int done = 0; // start of the text not yet appended
    int from = 0; // where the next search begins
    QRegularExpressionMatch match = search->match(text, from);
    while (search && match.hasMatch()) {
        const int start = int(match.capturedStart());
        const QString token = match.captured();
        if (token.isEmpty()) {
            // A pattern that matches nothing would find the same place for ever.
            from = start + 1;
            if (from > text.size())
                break;
            match = search->match(text, from);
            continue;
        }
        const int kind = UTTokenKind(*pKeywordDetails, token, QStringLiteral("1"));
        const bool known = (kind >= 1 && kind <= 5) || kind >= 10;
        if (known) {
            UTAppendStyledText(text.mid(done, start - done), *style, line);
            done = start;
        }
        bool stop = false;
        if (kind == 1) {
            UTAppendStyledText(token, pKeywordStyle, line);
            done = start + int(token.size());
        } else if (kind == 2 || kind == 3 || kind == 4 || kind == 5) {
            style = kind == 2 ? &pCommentStyle : kind == 3 ? &pHeadingStyle : &pErrorStyle;
            stop = true;
        } else if (kind == 10) {
            block = 0;
            UTAppendStyledText(token, pCommentStyle, line);
            style = &pTextStyle;
            done = start + int(token.size());
            search = pKeywordDetails->GetRegex(0);
        } else if (kind > 10) {
            block = kind - 10;
            style = &pCommentStyle;
            UTAppendStyledText(token, pCommentStyle, line);
            done = start + int(token.size());
            search = pKeywordDetails->GetRegex(block);
        }
        // Any other kind is no rule of the files: the token stays ordinary text.
        if (stop || !search)
            break;
        from = start + int(token.size());
        match = search->match(text, from);
    }
    UTAppendStyledText(text.mid(done), *style, line);
}

void FieldEditor::UTIndentLine(int i, int &level)
{
    LineDetails &line = *pLineStyles[i];
    const QRegularExpression *search = pCodeFormatDetails ? pCodeFormatDetails->GetRegex(0) : nullptr;
    if (!search) {
        level = 0;
        line.Indent = 0;
        line.IndentBase = 0;
        return;
    }
    line.Indent = level;
    const QString &text = pLineText[i];
    if (!text.isEmpty()) {
        const QRegularExpressionMatch match = search->match(text);
        if (match.hasMatch()) {
            const QString word = match.captured().trimmed().section(QLatin1Char(' '), 0, 0);
            switch (UTTokenKind(*pCodeFormatDetails, word, QStringLiteral("0"))) {
            case 1:
                ++level;
                break;
            case 2:
                if (level > 0)
                    --level;
                line.Indent = level;
                break;
            case 3:
                if (level > 0) {
                    line.Indent = level - 1;
                } else {
                    line.Indent = 0;
                    level = 1;
                }
                break;
            default:
                break;
            }
        }
    }
    line.IndentBase = level;
}

void FieldEditor::UTPreprocessAllText()
{
    int step = 0;
    if (pProgressBar) {
        step = pLastLineNo / 100;
        pProgressBar->setMaximum(100);
    }
    pMaxLineLength = 0;
    pFirstLineChanged = pLastLineNo;
    pLastLineChanged = 0;
    int block = 0;
    int level = 0;
    for (int i = 0; i <= pLastLineNo; ++i) {
        if (pProgressBar && (step == 0 ? i == 0 : i % step == 0)) {
            pProgressBar->setValue(step == 0 ? 0 : i / step);
            try {
                gDelay(10);
            } catch (const CancelException &) {
                // The lines styled so far stay; the rest go, so the model stays whole.
                const int kept = std::max(i, 1);
                while (pLastLineNo >= kept)
                    UTLineRemove(pLastLineNo);
                if (i == 0) {
                    pLineText[0].clear();
                    pLineStyles[0] = std::make_unique<LineDetails>();
                    pLineStyles[0]->styledText = StyledText();
                }
                pFirstLineChanged = pLastLineNo;
                pLastLineChanged = 0;
                Repaint(false);
                UTResetVertScrollBar();
                UTResetHorzScrollBar();
                pVertScrollBar->SetValue(0);
                pHorzScrollBar->SetValue(0);
                throw;
            }
        }
        if (!pLineStyles[i])
            pLineStyles[i] = std::make_unique<LineDetails>();
        UTColourLine(i, block);
        UTIndentLine(i, level);
        pMaxLineLength = std::max(pMaxLineLength, UTLineWidth(i));
    }
    pWidestStale = false;
    pWidestMargin = mLeftmarginwidth;
    pWidestTab = mTabwidth;
    UTResetHorzScrollBar();
}

void FieldEditor::UTPreprocessText()
{
    if (pLastLineNo < 0)
        return;
    int i = std::clamp(pFirstLineChanged, 0, pLastLineNo);
    const int first = i;
    int block = pLineStyles[i]->Block < 0 ? 0 : pLineStyles[i]->Block;
    for (;;) {
        const int before = UTLineWidth(i);
        UTColourLine(i, block);
        UTWidthChanged(before, UTLineWidth(i));
        ++i;
        if (i > pLastLineNo)
            break;
        if (block == pLineStyles[i]->Block && i > pLastLineChanged)
            break;
    }
    int level = first > 0 ? pLineStyles[first - 1]->IndentBase : 0;
    for (i = first;;) {
        const int before = UTLineWidth(i);
        UTIndentLine(i, level);
        UTWidthChanged(before, UTLineWidth(i));
        ++i;
        if (i > pLastLineNo)
            break;
        if (level == 0 && pLineStyles[i]->Indent == 0 && i > pLastLineChanged)
            break;
    }
    pFirstLineChanged = pLastLineNo;
    pLastLineChanged = 0;
    if (pWidestStale || pWidestMargin != mLeftmarginwidth || pWidestTab != mTabwidth) {
        pMaxLineLength = 0;
        for (int k = 0; k <= pLastLineNo; ++k)
            pMaxLineLength = std::max(pMaxLineLength, UTLineWidth(k));
        pWidestStale = false;
        pWidestMargin = mLeftmarginwidth;
        pWidestTab = mTabwidth;
    }
    UTResetHorzScrollBar();
}

void FieldEditor::SetKeywordDetails(const QString &name)
{
    mKeywordDetails = name.trimmed();
    pKeywordDetails = std::make_unique<PreprocessDetails>(mKeywordDetails);
    UTEmptyForNewRules();
}

void FieldEditor::SetCodeFormatDetails(const QString &name)
{
    mCodeFormatDetails = name.trimmed();
    pCodeFormatDetails = std::make_unique<PreprocessDetails>(mCodeFormatDetails);
    UTEmptyForNewRules();
}

// New rules empty an initialised field; the host then sets the text again.
void FieldEditor::UTEmptyForNewRules()
{
    if (!pInitialised)
        return;
    pLineText = QStringList{QString()};
    pLineStyles.resize(1);
    pLineStyles[0] = std::make_unique<LineDetails>();
    pLineStyles[0]->styledText = StyledText();
    pLinePolygons.resize(1);
    pLastLineNo = 0;
    pWidestStale = true;
    UTSelectionSet(0, 0, 0, 0);
    Repaint(false);
}
