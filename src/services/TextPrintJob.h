#pragma once

#include <QString>
#include <functional>

class QPainter;
class QTextEdit;

// The printout of a text area: on each page an optional header (title, note, rule), the next
// block of the styled text and an optional footer (rule, "Printed by", page number). Draws on
// any painter whose units are points, so a printer and an image page show the same thing.
class TextPrintJob {
public:
    // width and height: the printable area, in the painter's units.
    TextPrintJob(const QTextEdit &textArea, const QString &title, const QString &headerNote, bool footer,
                 double width, double height);

    // Draws the text's pages firstPage to lastPage (counted from 1; lastPage 0 runs to the end),
    // each labelled with its own number. newPage is called between two drawn pages.
    void Draw(QPainter &painter, int firstPage, int lastPage, const std::function<void()> &newPage) const;

    // Draws text at x with its first baseline at y, wrapping at wrapWidth, in the painter's font.
    static void DrawString(QPainter &painter, const QString &text, double x, double y, double wrapWidth);
    static double StringWidth(const QPainter &painter, const QString &text);

private:
    const QTextEdit &pTextArea;
    QString pTitle;
    QString pHeaderNote;
    bool pFooter = false;
    double pWidth = 0;
    double pHeight = 0;
};
