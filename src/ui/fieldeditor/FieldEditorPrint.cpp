// Printing the whole text, with an optional header and footer, onto the printer's pages.
#include "ui/fieldeditor/FieldEditor.h"

#include "platform/DialogSeam.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <limits>

namespace {

// A fixed pitch in points, used only to work out how many lines fit on a page.
constexpr int kGridLine = 13;

QFont headerFont(bool bold)
{
    QFont font = QApplication::font();
    font.setPixelSize(10);
    font.setBold(bold);
    return font;
}

void drawRightAligned(QPainter &g, const QString &text, int right, int y)
{
    const int width = int(QFontMetricsF(g.font(), g.device()).horizontalAdvance(text));
    g.drawText(right - width, y, text);
}

} // namespace

void FieldEditor::Print(const QString &leftHeader, const QString &rightHeader, bool footer)
{
    QPrinter printer;
    // One device unit is one point, the unit of the page layout below.
    printer.setResolution(72);
    if (!DialogSeam::PrintDialog(&printer, this))
        return;
    // Asked for at 72 dpi, so the page size is in points, the same unit as the bands below.
    const QRect page = printer.pageLayout().paintRectPixels(72);
    const int h = page.height();
    const int w = page.width();
    const int firstPage = std::max(1, printer.fromPage());
    // A toPage of 0 means no upper limit, which is how "all pages" reaches here.
    const qint64 lastPage = printer.toPage() > 0 ? printer.toPage() : std::numeric_limits<int>::max();
    // Header and footer bands are 20 points each when present. The body also gives up a further
    // 20.
    const int hb = leftHeader.isEmpty() && rightHeader.isEmpty() ? 0 : 20;
    const int fb = footer ? 20 : 0;
    const int body = h - (hb + fb + 20);
    // For example, a 700-point body holds 700 / 13 = 53 lines per page.
    const int n = body / kGridLine;

    // Page 3 at 53 lines per page starts at line (3 - 1) × 53 = 106.
    const int firstLine = std::max(0, (firstPage - 1) * n);
    // Formed in 64 bits: "all pages" must still reach the last line.
    const qint64 last = lastPage * n - 1;
    // A negative result, or one past the end of the text, is clamped to the last line.
    const int lastLine = (last < 0 || last >= pLastLineNo) ? pLastLineNo : int(last);
    // A printing system that makes copies itself is asked for them; otherwise the range is repeated.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());

    QPainter g(&printer);
    for (int copy = 1; copy <= copies; ++copy) {
        int next = firstLine;
        // The first page number follows from where the range starts, so printing from page 3
        // numbers it 3.
        int pageNumber = (n == 0 ? 0 : firstLine / n) + 1;
        while (next <= lastLine) {
            // The header, including the right header, is drawn only when the left header is set.
            // The band is reserved whenever either header is set.
            if (!leftHeader.isEmpty()) {
                g.setFont(headerFont(true));
                g.drawText(5, 11, leftHeader);
                drawRightAligned(g, rightHeader, w - 10, 11);
                g.drawLine(5, 15, w - 10, 15);
            }
            g.setFont(pFont);
            // Returns the first line that did not fit, which becomes the next page's start.
            const int after = UTDrawPrintPage(g, 5, 10 + hb, w - 10, body, next, lastLine);
            if (footer) {
                g.setFont(headerFont(false));
                g.drawLine(5, h - 2 - fb, w - 10, h - 2 - fb);
                g.setFont(headerFont(true));
                g.drawText(5, h - 5, QStringLiteral("Printed by Tillerby"));
                drawRightAligned(g, QStringLiteral("Page ") + QString::number(pageNumber), w - 10, h - 5);
            }
            ++pageNumber;
            // A page with no room for a line would never end the job.
            if (after == next)
                break;
            next = after;
            if (next <= lastLine)
                printer.newPage();
        }
        if (copy < copies)
            printer.newPage();
    }
}

// Drawing continues while the previous line's height is less than the room left. Lines advance by
// the font's height on the printer rather than by kGridLine, so a page may hold a different number
// of lines than n.
int FieldEditor::UTDrawPrintPage(QPainter &g, int x, int top, int, int bodyHeight, int firstLine, int lastLine)
{
    int baseline = top;
    int room = bodyHeight;
    int advance = 0;
    int line = firstLine;
    while (line <= lastLine && advance < room) {
        advance = UTDrawPrintStyledString(g, line, x, baseline, baseline);
        baseline += advance;
        room -= advance;
        ++line;
    }
    return line;
}

int FieldEditor::UTDrawPrintStyledString(QPainter &g, int line, int x, int yBottom, int yBase)
{
    // Each line's height is measured on the printer device, which can differ from the screen's
    // pLineDepth.
    const QFontMetricsF metrics(pFont, g.device());
    UTStyleDeferred(line, line);
    const LineDetails *details = pLineStyles[line].get();
    if (!details)
        return int(metrics.height());
    const int l = mLeftmarginwidth;
    if (!details->Image.isNull() && details->Image.width() < l)
        g.drawImage((l - details->Image.width()) / 2,
                    (yBottom - pLineDepth) + (pLineDepth - details->Image.height()) / 2, details->Image);
    // The margin and indent are added here, so UTDrawRuns treats the page's left edge as its
    // offset.
    UTDrawRuns(g, *details, x + l + details->Indent * mTabwidth, yBase, QColor(), g.device());
    return int(metrics.height());
}
