/*
 * Walks the style runs of QTextDocument styled text through StyledText to clone it, export it as
 * HTML, cut a range out of it or append it, and edits, inserts into or prints QTextEdit text
 * areas. Any null object passed in becomes a NilObjectException through required before work
 * starts. Every loop over runs or paragraphs calls Thread::Yield once per step. ToHTML remembers
 * the previous run and writes only the tags whose style changed between two runs; SelStyledText
 * and InsertStyledText move runs between a text area and a separate document.
 */
#include "services/Extensions.h"

#include "common/Globals.h"
#include "platform/DialogSeam.h"
#include "platform/RuntimeException.h"
#include "platform/Thread.h"
#include "services/StringHandler.h"
#include "services/StyledText.h"
#include "services/TextPrintJob.h"

#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// Returns the object itself so it can be dereferenced in the same expression; a null pointer
// throws NilObjectException instead.
template <typename T>
T *required(T *object)
{
    if (!object)
        throw NilObjectException();
    return object;
}

}

namespace Extensions {

StyleRun Clone(const StyleRun &run)
{
    StyleRun clone = run;
    // Rebuilding the colour from red, green and blue alone makes the clone's colour fully opaque,
    // whatever alpha the run had.
    clone.TextColor = QColor(run.TextColor.red(), run.TextColor.green(), run.TextColor.blue());
    return clone;
}

std::unique_ptr<QTextDocument> Clone(const QTextDocument *styledText)
{
    const QTextDocument &source = *required(styledText);
    auto clone = std::make_unique<QTextDocument>();
    for (const PlacedStyleRun &run : StyledText::StyleRuns(source)) {
        StyledText::AppendStyleRun(*clone, run.Run);
        Thread::Yield();
    }
    // Alignments are set only after all runs are appended, so the clone already holds the
    // paragraphs the indexes refer to.
    const int count = StyledText::ParagraphCount(source);
    for (int i = 0; i < count; ++i) {
        StyledText::SetParagraphAlignment(*clone, i, StyledText::Paragraph(source, i).Alignment);
        Thread::Yield();
    }
    return clone;
}

QString FileName(const QString &folderItem)
{
    if (folderItem.isEmpty())
        throw NilObjectException();
    const QString name = QFileInfo(folderItem).fileName();
    // The first dot, not the last: "archive.tar.gz" gives "archive", and ".profile" gives an empty
    // name.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString ToHTML(const QTextDocument *styledText)
{
    const QTextDocument &document = *required(styledText);
    StringHandler &strings = *required(gStringHandler);
    const int paragraphCount = StyledText::ParagraphCount(document);
    int paragraph = 0;
    StyleRun previous; // no font name and no style, so the first run closes nothing
    QString html = QStringLiteral("<HTML><BODY>");
    for (const PlacedStyleRun &placed : StyledText::StyleRuns(document)) {
        const StyleRun &run = placed.Run;
        // Closing runs in the order U, I, B is the reverse of the opening order B, I, U below, so
        // the tags nest.
        if (previous.Underline && !run.Underline)
            html += QStringLiteral("</U>");
        if (previous.Italic && !run.Italic)
            html += QStringLiteral("</I>");
        if (previous.Bold && !run.Bold)
            html += QStringLiteral("</B>");

        // The font name is compared without case, and the colour by its RGB only, so a change of
        // alpha alone opens no new FONT tag.
        const bool fontChanges = run.Font.compare(previous.Font, Qt::CaseInsensitive) != 0
            || run.Size != previous.Size || !ColorsEqual(run.TextColor, previous.TextColor);
        // While previous still has no font name, no FONT tag has been opened, so none is closed.
        if (fontChanges && !previous.Font.isEmpty())
            html += QStringLiteral("</FONT>");

        // A paragraph that begins inside a run holds the cursor, so no later paragraph gets a tag.
        if (placed.Range.StartPos == StyledText::Paragraph(document, paragraph).Range.StartPos) {
            html += QStringLiteral("<P");
            switch (StyledText::Paragraph(document, paragraph).Alignment) {
            case 1: html += QStringLiteral(" Align=Left"); break;
            case 2: html += QStringLiteral(" Align=Center"); break;
            case 3: html += QStringLiteral(" Align=Right"); break;
            default: break;
            }
            html += QStringLiteral(">");
            // The index stops at the last paragraph, so every later run is compared against that
            // paragraph's start.
            if (paragraph + 1 < paragraphCount)
                ++paragraph;
        }

        if (fontChanges) {
            html += QStringLiteral("<FONT face='") + run.Font + QStringLiteral("'");
            // A zero size writes no size attribute: 13 points gives 0 and none is written, while
            // 14 points gives 2.
            if (const int size = HTMLSizeOfRun(run.Size))
                html += QStringLiteral(" size='") + QString::number(size) + QStringLiteral("'");
            // Black text carries no colour attribute.
            if (!ColorsEqual(run.TextColor, kBlack))
                html += QStringLiteral(" color='#") + ConvertColorToString(run.TextColor) + QStringLiteral("'");
            html += QStringLiteral(">");
        }

        if (run.Bold && !previous.Bold)
            html += QStringLiteral("<B>");
        if (run.Italic && !previous.Italic)
            html += QStringLiteral("<I>");
        if (run.Underline && !previous.Underline)
            html += QStringLiteral("<U>");

        html += strings.ConvertSpecialsToEscapes(run.Text);
        previous = run;
        Thread::Yield();
    }
    if (previous.Underline)
        html += QStringLiteral("</U>");
    if (previous.Italic)
        html += QStringLiteral("</I>");
    if (previous.Bold)
        html += QStringLiteral("</B>");
    // One closing FONT is written at the end, whatever the runs held.
    html += QStringLiteral("</FONT></BODY></HTML>");
    return html;
}

bool ColorsEqual(const QColor &first, const QColor &second)
{
    // Masking off the alpha byte compares red, green and blue only.
    return (first.rgb() & 0xFFFFFF) == (second.rgb() & 0xFFFFFF);
}

QString ConvertColorToString(const QColor &colour)
{
    // Red 255, green 128, blue 0 gives "FF8000"; the zero padding keeps six digits, so blue 15
    // alone gives "00000F".
    return QStringLiteral("%1").arg(colour.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

int ConvertPointsToHTML(int points)
{
    // Worked values: 12 gives 1, 14 gives 2, 20 gives 4 and 40 gives 7.
    if (points <= 12)
        return 1;
    if (points <= 15)
        return 2;
    if (points <= 17)
        return 3;
    if (points <= 21)
        return 4;
    if (points <= 26)
        return 5;
    if (points <= 38)
        return 6;
    return 7;
}

int HTMLSizeOfRun(float points)
{
    // The test is on the exact float: 12.4 points is not 12.0, rounds to 12 and so gets size 1,
    // not 0.
    return points == 12.0f || points == 13.0f ? 0 : ConvertPointsToHTML(qRound(points));
}

QString BooleanToString(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void Append(QTextEdit *textArea, const QString &text, int indent, int lineEnds, bool bold, bool underline,
            bool italic, int size, const QColor &colour)
{
    required(textArea);
    QTextCursor cursor = textArea->textCursor();
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat style;
    style.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    style.setFontItalic(italic);
    style.setFontUnderline(underline);
    // A size of zero or less keeps the point size the text already has.
    if (size > 0)
        style.setFontPointSize(size);
    style.setForeground(QColor(colour.red(), colour.green(), colour.blue()));
    cursor.mergeCharFormat(style); // an empty selection: the style of what is inserted next
    // An indent of 70 gives 62 spaces, and a negative indent or line-end count adds none.
    cursor.insertText(QString(62, QLatin1Char(' ')).left(qMax(0, indent)) + text
                      + kReturns.left(qMax(0, lineEnds)));
    textArea->setTextCursor(cursor);
}

void PrintText(QTextEdit *textArea, const QString &title, const QString &headerNote, bool footer)
{
    required(textArea);
    // The system's default page, not the stored page setup. The page is measured after the
    // dialog: a paper chosen there must not cut the text or footer off.
    QPrinter printer;
    // A cancelled dialog returns here, before any painter is opened.
    if (!DialogSeam::PrintDialog(&printer, textArea->window()))
        return;
    const QRectF page = printer.pageRect(QPrinter::Point);

    // Units of one point, the unit the header, footer and text sizes are given in.
    printer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&printer))
        throw RuntimeException(QStringLiteral("The printer could not be opened"));

    const int firstPage = qMax(1, printer.fromPage());
    const int lastPage = printer.toPage();
    // When the printer makes the copies itself, the pages are drawn once; otherwise they are drawn
    // once per copy.
    const int copies = printer.supportsMultipleCopies() ? 1 : qMax(1, printer.copyCount());
    const TextPrintJob job(*textArea, title, headerNote, footer, page.width(), page.height());
    bool started = false;
    auto newPage = [&] {
        printer.newPage();
        Thread::Yield();
    };
    for (int copy = 0; copy < copies; ++copy) {
        // A new page separates copies but is never added before the first.
        if (started)
            newPage();
        started = true;
        job.Draw(painter, firstPage, lastPage, newPage);
    }
    painter.end();
}

std::unique_ptr<QTextDocument> SelStyledText(QTextEdit *textArea)
{
    const QTextCursor cursor = required(textArea)->textCursor();
    // Without a selection the length is 0, so the result is an empty document.
    return SelStyledText(textArea, cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
}

std::unique_ptr<QTextDocument> SelStyledText(QTextEdit *textArea, int start, int length)
{
    const QTextDocument &document = *required(textArea)->document();
    const QString text = StyledText::Text(document);
    auto result = std::make_unique<QTextDocument>();
    const int end = start + length;
    for (const PlacedStyleRun &placed : StyledText::StyleRuns(document)) {
        const int a = placed.Range.StartPos;
        const int e = placed.Range.EndPos;
        // Only runs that overlap the range count: for a run over 5 to 10 and a range from 8 of
        // length 5, the part is the text at 8 and 9.
        if (a < end && start < e) {
            StyleRun part = Clone(placed.Run);
            const int from = qMax(a, start);
            part.Text = text.mid(from, qMin(e, end) - from);
            StyledText::AppendStyleRun(*result, part);
        }
        Thread::Yield();
    }
    return result;
}

void InsertStyledText(QTextEdit *textArea, const QTextDocument *styledText)
{
    if (!styledText)
        return;
    required(textArea);
    for (const PlacedStyleRun &placed : StyledText::StyleRuns(*styledText)) {
        // The cursor is read again for each run, so the first insertion replaces the selection and
        // each later run follows the one before.
        QTextCursor cursor = textArea->textCursor();
        cursor.insertText(placed.Run.Text);
        const int behind = cursor.position();
        // Selects exactly the text just inserted so that only it takes the run's format, then
        // collapses to its end for the next run.
        cursor.setPosition(behind - int(placed.Run.Text.size()));
        cursor.setPosition(behind, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(placed.Run.CharFormat());
        cursor.setPosition(behind);
        textArea->setTextCursor(cursor);
        Thread::Yield();
    }
}

QTextDocument *Append(QTextDocument *first, const QTextDocument *second)
{
    required(first);
    // The second document is checked when the loop starts, before anything is appended to first.
    for (const PlacedStyleRun &placed : StyledText::StyleRuns(*required(second))) {
        StyledText::AppendStyleRun(*first, placed.Run);
        Thread::Yield();
    }
    return first;
}

QString Append(const QString &first, const QString &second)
{
    return first + second;
}

}
