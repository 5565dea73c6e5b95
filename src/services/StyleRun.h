#pragma once

#include <QColor>
#include <QString>

class QFont;
class QTextCharFormat;

// One stretch of styled text with one style, as the styled-text operations see it.
class StyleRun {
public:
    // The run's style as a character format; an empty font name or a size of 0 leave the
    // document's default in place.
    QTextCharFormat CharFormat() const;
    // The run of a document piece; what the format leaves unset comes from the default font.
    static StyleRun FromCharFormat(const QString &text, const QTextCharFormat &format, const QFont &defaultFont);
    // Same font name, size, flags and colour (red, green and blue).
    bool SameStyle(const StyleRun &other) const;

    QString Text;
    QString Font;
    float Size = 0;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    QColor TextColor = QColor(0, 0, 0);
};

// Where a run or paragraph lies in its text: the first character and just behind the last.
struct StyleRange {
    int StartPos = 0;
    int EndPos = 0;
};
