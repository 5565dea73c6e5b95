/*
 * Draws printed pages for a text area. Draw numbers pages from 1 and takes each page's lines from
 * a StyledTextPrinter. Pages before firstPage are skipped with the same block height, so later
 * pages hold the same lines as in a full print. Header and footer heights come from the text's
 * rounded point size T. DrawString and StringWidth measure with the painter's font and device, so
 * placement matches the output.
 */
#include "services/TextPrintJob.h"

#include "services/StyledTextPrinter.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

TextPrintJob::TextPrintJob(const QTextEdit &textArea, const QString &title, const QString &headerNote, bool footer,
                           double width, double height)
    : pTextArea(textArea)
    , pTitle(title)
    , pHeaderNote(headerNote)
    , pFooter(footer)
    , pWidth(width)
    , pHeight(height)
{
}

void TextPrintJob::Draw(QPainter &painter, int firstPage, int lastPage,
                        const std::function<void()> &newPage) const
{
    const QTextDocument &document = *pTextArea.document();
    const QFont textFont = document.defaultFont();
    double pointSize = textFont.pointSizeF();
    // A font sized in pixels has no point size. QFontInfo supplies the size it resolves to.
    if (pointSize <= 0)
        pointSize = QFontInfo(textFont).pointSizeF();
    const int T = qRound(pointSize);
    const double W = pWidth;
    const double H = pHeight;

    QFont font(textFont.family());
    // The text family one point smaller is the page font; qMax keeps it at least 1 when T is 0 or
    // 1.
    font.setPointSize(qMax(1, T - 1));
    painter.setFont(font);

    // The text is inset by 10 on each side, hence W - 20 and x = 10.
    StyledTextPrinter printer(document, W - 20, painter.device());
    bool drawnOne = false;
    // Printing stops when the text runs out or after lastPage; a lastPage of 0 or less means no
    // limit.
    for (int page = 1; !printer.atEnd() && (lastPage <= 0 || page <= lastPage); ++page) {
        double headerHeight = 0;
        const double footerHeight = pFooter ? T + 5 : 0;
        if (!pTitle.isEmpty())
            headerHeight = T + 5;
        // For example, with H = 800, T = 12, a title and a footer: 800 - 17 - 17 - 20 = 746.
        const double blockHeight = H - headerHeight - footerHeight - 20;
        // Skipping still consumes a block, so page numbers and page contents match a full print.
        if (page < firstPage) {
            printer.SkipBlock(blockHeight);
            continue;
        }
        // newPage runs only between two drawn pages, never before the first.
        if (drawnOne && newPage)
            newPage();
        drawnOne = true;

        if (!pTitle.isEmpty()) {
            QFont header(QStringLiteral("System"));
            header.setPointSize(11);
            header.setBold(true);
            painter.setFont(header);
            DrawString(painter, pTitle, 5, T, W - 10);
            // The note is right-aligned: its x is the right edge minus its measured width.
            DrawString(painter, pHeaderNote, (W - 10) - StringWidth(painter, pHeaderNote), T, W - 10);
            // The rule sits at T + 4, just below the title baseline at T.
            painter.drawLine(QPointF(5, T + 4), QPointF(W - 10, T + 4));
            header.setBold(false);
            painter.setFont(header);
        }
        printer.DrawBlock(painter, 10, headerHeight + 10, blockHeight);
        if (pFooter) {
            painter.drawLine(QPointF(5, H - footerHeight - 2), QPointF(W - 10, H - footerHeight - 2));
            // The footer starts from the painter's current font: the non-bold header font when
            // there is a title, otherwise the smaller text font.
            QFont bold = painter.font();
            bold.setBold(true);
            painter.setFont(bold);
            DrawString(painter, QStringLiteral("Printed by Tillerby"), 5, H - 5, W - 10);
            const QString number = QStringLiteral("Page ") + QString::number(page);
            DrawString(painter, number, (W - 10) - StringWidth(painter, number), H - 5, W - 10);
        }
    }
}

void TextPrintJob::DrawString(QPainter &painter, const QString &text, double x, double y, double wrapWidth)
{
    if (text.isEmpty())
        return;
    QTextLayout layout(text, painter.font(), painter.device());
    QTextOption option;
    // Wrapping anywhere lets a word longer than wrapWidth still break.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double top = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // qMax keeps the line width at least 1 when wrapWidth is zero or negative.
        line.setLineWidth(qMax(1.0, wrapWidth));
        line.setPosition(QPointF(0, top));
        top += line.height();
    }
    layout.endLayout();
    // Shifting up by the first line's ascent puts the first baseline on y.
    const double ascent = layout.lineCount() > 0 ? layout.lineAt(0).ascent() : 0;
    layout.draw(&painter, QPointF(x, y - ascent));
}

double TextPrintJob::StringWidth(const QPainter &painter, const QString &text)
{
    return QFontMetricsF(painter.font(), painter.device()).horizontalAdvance(text);
}
