// Colouring and indentation: every line's style runs, its width and its indentation level.
#include "ui/fieldeditor/FieldEditor.h"

#include "common/Globals.h"
#include "platform/CancelException.h"
#include "ui/fieldeditor/PreprocessDetails.h"
#include "ui/fieldeditor/XScrollbar.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>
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

void FieldEditor::UTColourLine(int i, int &block, bool runs)
{
    LineDetails &line = *pLineStyles[i];
    line.Length = 0;
    line.Block = block;
    if (runs) {
        line.styledText = StyledText();
        if (line.Deferred) {
            line.Deferred = false;
            --pDeferredLines;
        }
    } else {
        line.styledText.reset();
        if (!line.Deferred) {
            line.Deferred = true;
            ++pDeferredLines;
        }
    }
    const QString &text = pLineText[i];
    const auto append = [&](int from, int count, const FieldStyleRun &style) {
        if (runs)
            UTAppendStyledText(text.mid(from, count), style, line);
    };
    const QRegularExpression *search = pKeywordDetails ? pKeywordDetails->GetRegex(block) : nullptr;
    if (!search) {
        append(0, -1, pTextStyle);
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
            append(done, start - done, *style);
            done = start;
        }
        bool stop = false;
        if (kind == 1) {
            append(start, int(token.size()), pKeywordStyle);
            done = start + int(token.size());
        } else if (kind == 2 || kind == 3 || kind == 4 || kind == 5) {
            style = kind == 2 ? &pCommentStyle : kind == 3 ? &pHeadingStyle : &pErrorStyle;
            stop = true;
        } else if (kind == 10) {
            block = 0;
            append(start, int(token.size()), pCommentStyle);
            style = &pTextStyle;
            done = start + int(token.size());
            search = pKeywordDetails->GetRegex(0);
        } else if (kind > 10) {
            block = kind - 10;
            style = &pCommentStyle;
            append(start, int(token.size()), pCommentStyle);
            done = start + int(token.size());
            search = pKeywordDetails->GetRegex(block);
        }
        // Any other kind is no rule of the files: the token stays ordinary text.
        if (stop || !search)
            break;
        from = start + int(token.size());
        match = search->match(text, from);
    }
    append(done, -1, *style);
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
            // The first word, taken without splitting the token: this runs for every loaded line.
            const QStringView token = QStringView(text).sliced(match.capturedStart(), match.capturedLength()).trimmed();
            const qsizetype space = token.indexOf(QLatin1Char(' '));
            const QString word = (space < 0 ? token : token.first(space)).toString();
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
    // Without a progress bar to show, only the first screen is measured now (measuring is most
    // of a load); the other lines get their runs when shown or in idle time. With one, the
    // lines kept by a cancel must all be styled.
    const int depth = pLineDepth > 0 ? pLineDepth : 1;
    const int eagerLast = pProgressBar ? pLastLineNo : (pPageBuffer.height() - mTopmarginwidth) / depth + 1;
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
        UTColourLine(i, block, i <= eagerLast);
        UTIndentLine(i, level);
        pMaxLineLength = std::max(pMaxLineLength, UTLineWidth(i));
    }
    pWidestStale = false;
    pWidestMargin = mLeftmarginwidth;
    pWidestTab = mTabwidth;
    UTResetHorzScrollBar();
    if (pDeferredLines > 0) {
        if (!pIdleStyleTimer) {
            pIdleStyleTimer = new QTimer(this);
            pIdleStyleTimer->setInterval(0);
            connect(pIdleStyleTimer, &QTimer::timeout, this, &FieldEditor::UTStyleInIdle);
        }
        pDeferredNext = 0;
        pIdleStyleTimer->start();
    }
}

void FieldEditor::UTStyleDeferred(int first, int last)
{
    if (pDeferredLines <= 0)
        return;
    const int widest = pMaxLineLength;
    for (int i = std::max(first, 0); i <= last && i <= pLastLineNo; ++i) {
        if (!pLineStyles[i] || !pLineStyles[i]->Deferred)
            continue;
        const int before = UTLineWidth(i);
        int block = pLineStyles[i]->Block;
        UTColourLine(i, block);
        UTWidthChanged(before, UTLineWidth(i));
    }
    // Scrolling to a place on a wider line must not be clamped to the narrower range.
    if (pMaxLineLength > widest)
        UTResetHorzScrollBar();
}

// One slice of idle time measures the lines a load left; after the last, the horizontal range
// takes in the widest line of the whole text.
void FieldEditor::UTStyleInIdle()
{
    QElapsedTimer slice;
    slice.start();
    while (pDeferredLines > 0 && !slice.hasExpired(4)) {
        if (pDeferredNext > pLastLineNo) {
            // Removed lines can move a deferred one behind the pass: count again from the top.
            pDeferredLines = 0;
            for (int i = 0; i <= pLastLineNo; ++i)
                if (pLineStyles[i] && pLineStyles[i]->Deferred)
                    ++pDeferredLines;
            pDeferredNext = 0;
            continue;
        }
        const int last = std::min(pDeferredNext + 31, pLastLineNo);
        UTStyleDeferred(pDeferredNext, last);
        pDeferredNext = last + 1;
    }
    if (pDeferredLines > 0)
        return;
    pIdleStyleTimer->stop();
    UTFindWidest();
    UTResetHorzScrollBar();
}

// The widest line from the stored widths, when an edit may have narrowed it or the margins
// changed since it was found.
void FieldEditor::UTFindWidest()
{
    if (!pWidestStale && pWidestMargin == mLeftmarginwidth && pWidestTab == mTabwidth)
        return;
    pMaxLineLength = 0;
    for (int k = 0; k <= pLastLineNo; ++k)
        pMaxLineLength = std::max(pMaxLineLength, UTLineWidth(k));
    pWidestStale = false;
    pWidestMargin = mLeftmarginwidth;
    pWidestTab = mTabwidth;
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
    UTFindWidest();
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
    pDeferredLines = 0;
    pWidestStale = true;
    UTSelectionSet(0, 0, 0, 0);
    Repaint(false);
}
