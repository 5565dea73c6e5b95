/*
 * Paginates a styled text by whole lines. The constructor lays out a private copy of the document
 * for the target device at the page width. It then records each line's top and bottom in document
 * coordinates. nextBlock hands out consecutive lines whose span fits a height. DrawBlock paints
 * that span and SkipBlock only consumes it, so both advance the same pNext.
 */
#include "services/StyledTextPrinter.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

StyledTextPrinter::StyledTextPrinter(const QTextDocument &document, double width, QPaintDevice *device)
    : pDocument(document.clone())
    , pWidth(width)
{
    pDocument->documentLayout()->setPaintDevice(device);
    pDocument->setDocumentMargin(0);
    pDocument->setTextWidth(width);
    pDocument->documentLayout()->documentSize(); // lays the whole text out
    for (QTextBlock block = pDocument->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        if (!layout)
            continue;
        const double top = layout->position().y();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // Line y is relative to its block's layout; adding the block's top gives document
            // coordinates.
            pLines.append({top + line.y(), top + line.y() + line.height()});
        }
    }
}

StyledTextPrinter::~StyledTextPrinter() = default;

bool StyledTextPrinter::atEnd() const
{
    return pNext >= pLines.size();
}

QPair<double, double> StyledTextPrinter::nextBlock(double height)
{
    const double top = pLines.at(pNext).first;
    double bottom = pLines.at(pNext).second;
    ++pNext; // a line taller than the block still goes on it, or printing would never end
    // For lines (0,12), (12,24) and (24,36) with height 30, the second fits because 24 ≤ 30 and
    // the third does not because 36 > 30, giving (0,24).
    while (pNext < pLines.size() && pLines.at(pNext).second - top <= height)
        bottom = pLines.at(pNext++).second;
    return {top, bottom};
}

void StyledTextPrinter::DrawBlock(QPainter &painter, double x, double y, double height)
{
    if (atEnd())
        return;
    const auto [top, bottom] = nextBlock(height);
    painter.save();
    // The translation puts document y = top at the target y. The clip rectangle limits painting to
    // the chosen lines.
    painter.translate(x, y - top);
    pDocument->drawContents(&painter, QRectF(0, top, pWidth, bottom - top));
    painter.restore();
}

void StyledTextPrinter::SkipBlock(double height)
{
    if (!atEnd())
        nextBlock(height);
}
