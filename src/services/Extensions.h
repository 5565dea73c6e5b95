#pragma once

#include "services/StyleRun.h"

#include <QColor>
#include <QString>
#include <memory>

class QTextDocument;
class QTextEdit;

// Small operations on styled text (QTextDocument), style runs, text areas (QTextEdit), folder
// items (absolute paths) and booleans. The extended object comes first; a missing one raises
// NilObjectException.
namespace Extensions {
StyleRun Clone(const StyleRun &run);
std::unique_ptr<QTextDocument> Clone(const QTextDocument *styledText);

// The file name up to its first ".".
QString FileName(const QString &folderItem);

// The styled text as an HTML document: only the changes of style between runs are written.
QString ToHTML(const QTextDocument *styledText);
bool ColorsEqual(const QColor &first, const QColor &second);
// Six hexadecimal digits, red, green, blue.
QString ConvertColorToString(const QColor &colour);
// The HTML font size, 1 to 7, of a point size.
int ConvertPointsToHTML(int points);
// The HTML font size the export gives a style run of that size: 0 where it writes none (12 and
// 13 points, the size a browser shows unsized text in).
int HTMLSizeOfRun(float points);

QString BooleanToString(bool value);

// Appends text at the end of the text area: indent spaces (at most 62) before it, lineEnds
// line ends (at most five) after it, in the given style; the font stays as it is.
void Append(QTextEdit *textArea, const QString &text, int indent, int lineEnds, bool bold, bool underline,
            bool italic, int size, const QColor &colour);

// Prints the text area's text after the print dialog, with a header when the title is not
// empty and a footer with the page number when footer is set. Cancelling prints nothing.
void PrintText(QTextEdit *textArea, const QString &title, const QString &headerNote, bool footer);

// The styled text of the selection, or of the range from start (counted from 0) over length
// characters: the part of each run that lies in it, paragraph alignments left out.
std::unique_ptr<QTextDocument> SelStyledText(QTextEdit *textArea);
std::unique_ptr<QTextDocument> SelStyledText(QTextEdit *textArea, int start, int length);

// Replaces the selection with the styled text, run by run; a null styled text inserts nothing.
void InsertStyledText(QTextEdit *textArea, const QTextDocument *styledText);

// Appends the runs of second to first and returns first.
QTextDocument *Append(QTextDocument *first, const QTextDocument *second);
QString Append(const QString &first, const QString &second);
}
