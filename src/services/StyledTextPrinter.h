#pragma once

#include <QList>
#include <QPair>
#include <memory>

class QPainter;
class QPaintDevice;
class QTextDocument;

// Draws a styled text block by block into pages of a given width: each block holds as many
// whole lines as fit its height. Lays the text out for the device it draws on, so a printer
// and an image page give the same lines.
class StyledTextPrinter {
public:
    StyledTextPrinter(const QTextDocument &document, double width, QPaintDevice *device);
    ~StyledTextPrinter();
    StyledTextPrinter(const StyledTextPrinter &) = delete;
    StyledTextPrinter &operator=(const StyledTextPrinter &) = delete;

    // True when every line has been drawn (or skipped).
    bool atEnd() const;
    // Draws the next lines that fit height with their top at (x, y).
    void DrawBlock(QPainter &painter, double x, double y, double height);
    // Passes over the lines DrawBlock would draw, drawing nothing.
    void SkipBlock(double height);

private:
    // Top of the block's first line and bottom of its last, in the text's own coordinates;
    // moves past them.
    QPair<double, double> nextBlock(double height);

    std::unique_ptr<QTextDocument> pDocument;
    double pWidth = 0;
    QList<QPair<double, double>> pLines; // top and bottom of every line, in order
    int pNext = 0;
};
