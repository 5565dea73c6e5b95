// Painting and measuring: one geometry serves the page buffer, the caret, the selection and
// hit tests, so all of them convert widths to whole pixels the same way.
#include "ui/fieldeditor/FieldEditor.h"

#include "common/Globals.h"
#include "ui/fieldeditor/Cursor.h"
#include "ui/fieldeditor/XScrollbar.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

int wholePixels(double x)
{
    return int(std::floor(x));
}

int divOrZero(int a, int b)
{
    return b == 0 ? 0 : a / b;
}

} // namespace

QFont FieldEditor::UTRunFont(const FieldStyleRun &style) const
{
    std::unique_ptr<QFont> &font = pRunFonts[(style.Bold ? 1 : 0) + (style.Italic ? 2 : 0) + (style.Underline ? 4 : 0)];
    if (!font) {
        font = std::make_unique<QFont>(pFont);
        font->setBold(style.Bold);
        font->setItalic(style.Italic);
        font->setUnderline(style.Underline);
    }
    return *font;
}

namespace {
// What a text run shows. Control characters (the report's style marks among them) are kept in
// the text but take no room and draw nothing: they are left out, since some font on a desktop
// has a glyph for nearly any code. A tab inside a text run (pasted where tabs are not typed)
// is as wide as a space.
QString Shown(const QString &text)
{
    const auto special = [](QChar c) { return c.category() == QChar::Other_Control; };
    if (std::none_of(text.cbegin(), text.cend(), special))
        return text;
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\t'))
            shown.append(QLatin1Char(' '));
        else if (!special(c))
            shown.append(c);
    }
    return shown;
}
}

double FieldEditor::UTStringWidth(const QString &text, const FieldStyleRun &style)
{
    // One metrics object per bold and italic pair, made once per font: measuring is on every
    // keystroke's path.
    const int variant = (style.Bold ? 1 : 0) + (style.Italic ? 2 : 0);
    if (!pMetrics[variant])
        pMetrics[variant] = std::make_unique<QFontMetricsF>(UTRunFont(style));
    // Keywords and short pieces recur on most lines of a script: each is measured once.
    if (text.size() > 16)
        return pMetrics[variant]->horizontalAdvance(Shown(text));
    QHash<QString, double> &known = pWidths[variant];
    if (const auto it = known.constFind(text); it != known.cend())
        return *it;
    if (known.size() > 4096)
        known.clear();
    const double width = pMetrics[variant]->horizontalAdvance(Shown(text));
    known.insert(text, width);
    return width;
}

// The next tab position after x: the next multiple of the tab width, or the first stop (in the
// order given) beyond x, x itself when there is none.
int FieldEditor::UTNextTab(int x) const
{
    if (pTabStops.isEmpty())
        return (divOrZero(x, mTabwidth) + 1) * mTabwidth;
    for (int stop : pTabStops)
        if (stop > x)
            return stop;
    return x;
}

void FieldEditor::UTSetFontDetails()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    pFont = QApplication::font();
    if (!mTextfont.isEmpty() && mTextfont.compare(QStringLiteral("System"), Qt::CaseInsensitive) != 0)
        pFont.setFamily(mTextfont);
    // Sizes are the 72 dpi points of the layouts: one point is one pixel.
    if (mTextsize > 0)
        pFont.setPixelSize(mTextsize);
    for (auto &metrics : pMetrics)
        metrics.reset();
    for (auto &font : pRunFonts)
        font.reset();
    for (auto &widths : pWidths)
        widths.clear();
    const QFontMetrics metrics(pFont);
    pLineDepth = metrics.height();
    pLineTail = metrics.height() - metrics.ascent();
    UTResetVertScrollBar();
    UTPreprocessAllText();
    Repaint(false);
    QApplication::restoreOverrideCursor();
}

void FieldEditor::DefaultFontAndSize(const QString &fontName, int size)
{
    mTextfont = fontName;
    mTextsize = size;
    UTSetFontDetails();
}

void FieldEditor::Event_Paint(QPainter &g)
{
    if (pPageBuffer.isNull() || !mAllowDisplay)
        return;
    UTCursorStop();
    BuildPageBuffer();
    g.drawImage(0, 0, pPageBuffer);
    if (mFocus && isEnabled() && !mHasSelection)
        UTCursorStart(pSelStrLine, pSelStrChar);
    if (pSelChanged) {
        pSelChanged = false;
        RaiseSelChanged();
    }
}

void FieldEditor::BuildPageBuffer()
{
    QPainter g(&pPageBuffer);
    const int wp = pPageBuffer.width();
    const int hp = pPageBuffer.height();
    g.fillRect(0, 0, wp, hp, QColor(255, 255, 255));
    if (mBorder) {
        g.setPen(isActiveWindow() && isEnabled() ? mLinecolour : QColor(176, 176, 176));
        const int wc = width();
        const int hc = height();
        if (!mIgnoretopboundary)
            g.drawLine(0, 0, wc, 0);
        g.drawLine(wc - 1, 0, wc - 1, hc - 1);
        g.drawLine(0, hc - 1, wc, hc - 1);
        g.drawLine(0, 0, 0, hc - 1);
    }
    if (!HasText())
        return;
    const int v = VerticalScrollValue();
    const int first = divOrZero(v, pLineDepth);
    const int rows = divOrZero(hp - mTopmarginwidth, pLineDepth);
    const int last = std::min(first + rows + 1, pLastLineNo);
    UTStyleDeferred(first, last);
    if (mHasSelection) {
        if (mFocus) {
            if (BuildSelectionPolygonArray(first, last)) {
                g.setPen(Qt::NoPen);
                g.setBrush(QColor(153, 153, 153));
                for (int i = first; i <= last; ++i)
                    if (pLinePolygons[i]) {
                        const Polygon &p = *pLinePolygons[i];
                        g.drawRect(p.pTL.x, p.pTL.y, p.pBR.x - p.pTL.x, p.pBR.y - p.pTL.y);
                    }
            }
        } else {
            BuildSelectionPolygon(first, last);
            g.setPen(QColor(128, 128, 128));
            g.setBrush(Qt::NoBrush);
            QPolygon outline;
            for (int k = 1; k + 1 < pSelPolygon.size(); k += 2)
                outline << QPoint(pSelPolygon[k], pSelPolygon[k + 1]);
            g.drawPolygon(outline);
        }
    }
    g.end();
    const int h = HorizontalScrollValue();
    for (int n = first; n <= last; ++n) {
        const int bottom = mTopmarginwidth + (n + 1) * pLineDepth - v;
        UTDrawStyledString(n, -h, bottom, bottom - pLineTail);
    }
}

void FieldEditor::UTDrawStyledString(int n, int xOff, int yBottom, int yBase)
{
    const LineDetails *line = pLineStyles[n].get();
    if (!line)
        return;
    QPainter g(&pPageBuffer);
    const int l = mLeftmarginwidth;
    const int w = mTabwidth;
    const int d = pLineDepth;
    int x = l + line->Indent * w;
    if (!line->Image.isNull() && line->Image.width() < l)
        g.drawImage((l - line->Image.width()) / 2, (yBottom - d) + (d - line->Image.height()) / 2, line->Image);
    const QColor disabled = palette().color(QPalette::Disabled, QPalette::Text);
    if (mDrawblocklines) {
        g.setPen(isEnabled() ? mLinecolour : disabled);
        const int yt = n * d + mTopmarginwidth - VerticalScrollValue();
        for (int i = 1; i <= line->Indent; ++i) {
            const int xl = l + (i - 1) * w + 2 + xOff;
            g.drawLine(xl, yt, xl, yt + d);
        }
    }
    UTDrawRuns(g, *line, x + xOff, yBase, isEnabled() ? QColor() : disabled, nullptr);
}

// Draws a line's runs from x on the baseline; screen and printer share it. Positions are
// advanced in the field's unscrolled coordinates, so x carries the scroll offset.
int FieldEditor::UTDrawRuns(QPainter &g, const LineDetails &line, int x, int yBase, const QColor &override,
                            QPaintDevice *device)
{
    if (!line.styledText)
        return x;
    const int offset = x - (mLeftmarginwidth + line.Indent * mTabwidth);
    int p = x - offset;
    for (const FieldStyleRun &run : *line.styledText) {
        if (run.IsTab()) {
            p = UTNextTab(p);
            continue;
        }
        g.setPen(override.isValid() ? override : run.TextColor);
        const QFont font = UTRunFont(run);
        g.setFont(font);
        if (device) {
            g.drawText(offset + p, yBase, Shown(run.Text));
        } else {
            if (run.Glyphs.text().isEmpty()) {
                run.Glyphs.setTextFormat(Qt::PlainText);
                run.Glyphs.setText(Shown(run.Text));
                run.Glyphs.prepare(QTransform(), font);
            }
            UTStringWidth(QString(), run); // makes the run's metrics
            const double ascent = pMetrics[(run.Bold ? 1 : 0) + (run.Italic ? 2 : 0)]->ascent();
            g.drawStaticText(QPointF(offset + p, yBase - ascent), run.Glyphs);
        }
        const double width = device                ? QFontMetricsF(font, device).horizontalAdvance(Shown(run.Text))
                             : run.Advance >= 0 ? run.Advance
                                                : UTStringWidth(run.Text, run);
        p = wholePixels(p + width);
    }
    return p;
}

int FieldEditor::UTWidthString(int n, int count)
{
    UTStyleDeferred(n, n);
    const LineDetails *line = pLineStyles[n].get();
    int x = mLeftmarginwidth + (line ? line->Indent : 0) * mTabwidth;
    if (!line || !line->styledText)
        return x;
    int consumed = 0;
    for (const FieldStyleRun &run : *line->styledText) {
        const int end = consumed + int(run.Text.size());
        const bool tab = run.IsTab();
        if (count <= end) {
            const int k = count - consumed;
            if (!tab)
                return wholePixels(x + UTStringWidth(run.Text.left(k), run));
            if (pTabStops.isEmpty())
                return (divOrZero(x, mTabwidth) + k) * mTabwidth;
            return k == 0 ? x : UTNextTab(x);
        }
        x = tab ? UTNextTab(x) : wholePixels(x + (run.Advance >= 0 ? run.Advance : UTStringWidth(run.Text, run)));
        consumed = end;
    }
    return x;
}

void FieldEditor::SetMarginImage(int line, const QImage &picture)
{
    if (line < 0 || line > pLastLineNo || !pLineStyles[line])
        return;
    pLineStyles[line]->Image = picture;
    Repaint(false);
}

void FieldEditor::ResetMarginImages()
{
    for (int i = 0; i <= pLastLineNo; ++i)
        if (pLineStyles[i])
            pLineStyles[i]->Image = QImage();
    Repaint(false);
}
