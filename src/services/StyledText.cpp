/*
 * Reads and edits a QTextDocument as plain text, style runs and paragraphs. Text and StyleRuns
 * follow the same block order, so a run's range indexes the string that Text returns. Fragments
 * are visited in position order, and each paragraph end between two blocks becomes a one-character
 * kEndOfLine run. The paragraph functions look blocks up by number and throw OutOfBoundsException
 * for an index outside the document.
 */
#include "services/StyledText.h"

#include "common/Globals.h"
#include "platform/RuntimeException.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace StyledText {

QString Text(const QTextDocument &document)
{
    QString text = document.toRawText();
    // toRawText leaves paragraph ends as U+2029. Replacing each with only the first character of
    // kEndOfLine keeps it one character long, so positions stay equal to document positions.
    text.replace(QChar::ParagraphSeparator, kEndOfLine.at(0));
    return text;
}

QList<PlacedStyleRun> StyleRuns(const QTextDocument &document)
{
    QList<PlacedStyleRun> runs;
    const QFont defaultFont = document.defaultFont();
    // Runs are extended rather than restarted when the style matches. EndPos is just moved by the
    // piece's length, which is correct because pieces arrive in position order with no gaps.
    auto add = [&](const StyleRun &piece, int position) {
        if (!runs.isEmpty() && runs.last().Run.SameStyle(piece)) {
            runs.last().Run.Text += piece.Text;
            runs.last().Range.EndPos += int(piece.Text.size());
            return;
        }
        runs.append({piece, {position, position + int(piece.Text.size())}});
    };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                add(StyleRun::FromCharFormat(fragment.text(), fragment.charFormat(), defaultFont), fragment.position());
        }
        // The last block has no paragraph end in the text, so no separator follows it.
        if (!block.next().isValid())
            break;
        // A paragraph end keeps the style it was typed or inserted with.
        const int end = block.position() + block.length() - 1;
        // The separator's style is read from the following block's character format.
        const StyleRun separator = StyleRun::FromCharFormat(kEndOfLine, block.next().charFormat(), defaultFont);
        add(separator, end);
    }
    return runs;
}

void AppendStyleRun(QTextDocument &document, const StyleRun &run)
{
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(run.Text, run.CharFormat());
}

int ParagraphCount(const QTextDocument &document)
{
    return document.blockCount();
}

StyleParagraph Paragraph(const QTextDocument &document, int index)
{
    const QTextBlock block = document.findBlockByNumber(index);
    if (!block.isValid())
        throw OutOfBoundsException();
    StyleParagraph paragraph;
    // The range includes the paragraph end except for the last block, which has none. "abc" at 0
    // gives 0 to 4 when another block follows, and 0 to 3 when it is last.
    paragraph.Range = {block.position(), block.position() + block.length() - (block.next().isValid() ? 0 : 1)};
    const QTextBlockFormat format = block.blockFormat();
    if (format.hasProperty(QTextFormat::BlockAlignment)) {
        // Only the horizontal bits count, and centre is tested first. Left, leading, justify and
        // anything else set there all map to 1.
        const Qt::Alignment horizontal = format.alignment() & Qt::AlignHorizontal_Mask;
        if (horizontal & Qt::AlignHCenter)
            paragraph.Alignment = 2;
        else if (horizontal & (Qt::AlignRight | Qt::AlignTrailing))
            paragraph.Alignment = 3;
        else
            paragraph.Alignment = 1;
    }
    return paragraph;
}

void SetParagraphAlignment(QTextDocument &document, int index, int alignment)
{
    const QTextBlock block = document.findBlockByNumber(index);
    if (!block.isValid())
        throw OutOfBoundsException();
    QTextBlockFormat format = block.blockFormat();
    switch (alignment) {
    case 1: format.setAlignment(Qt::AlignLeft); break;
    case 2: format.setAlignment(Qt::AlignHCenter); break;
    case 3: format.setAlignment(Qt::AlignRight); break;
    // Any other value, 0 included, removes the property, so Paragraph then reports 0.
    default: format.clearProperty(QTextFormat::BlockAlignment); break;
    }
    // blockFormat returns a copy; the change reaches the document only through a cursor on the
    // block.
    QTextCursor cursor(block);
    cursor.setBlockFormat(format);
}

}
