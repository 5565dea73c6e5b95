#pragma once

#include "services/StyleRun.h"

#include <QList>
#include <QString>

class QTextDocument;

// A style run with its place in the text.
struct PlacedStyleRun {
    StyleRun Run;
    StyleRange Range;
};

// A paragraph: its place and its alignment (0 default, 1 left, 2 centre, 3 right).
struct StyleParagraph {
    StyleRange Range;
    int Alignment = 0;
};

// The styled-text model on a QTextDocument. Positions are document positions; a paragraph end
// counts as one character and reads as kEndOfLine. A run is a longest stretch of one style.
namespace StyledText {
QString Text(const QTextDocument &document);
QList<PlacedStyleRun> StyleRuns(const QTextDocument &document);
// Adds the run's text with its style at the end; line ends in the text start new paragraphs.
void AppendStyleRun(QTextDocument &document, const StyleRun &run);
int ParagraphCount(const QTextDocument &document);
StyleParagraph Paragraph(const QTextDocument &document, int index);
void SetParagraphAlignment(QTextDocument &document, int index, int alignment);
}
