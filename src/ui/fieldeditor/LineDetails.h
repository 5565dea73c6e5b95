#pragma once

#include <QColor>
#include <QImage>
#include <QStaticText>
#include <QString>
#include <QVector>
#include <optional>

// One piece of a line drawn in one style; a tab run holds the single tab character. Not named
// StyleRun: the styled-text services have a class of that name, and a program holds only one.
struct FieldStyleRun {
    // Drawing, measuring and hit testing all ask this: a tab inside a text run is text.
    bool IsTab() const { return Text.size() == 1 && Text.front() == QLatin1Char('\t'); }

    QString Text;
    QColor TextColor = QColor(0, 0, 0);
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    // The run's shaped glyphs for the screen, made on first paint: shaping every visible run
    // again on each keystroke's repaint was most of its cost.
    mutable QStaticText Glyphs;
    double Advance = -1; // screen width of Text, measured when styled; -1: not yet
};

using StyledText = QVector<FieldStyleRun>;

// One line's styled form and layout. Block and Indent start at -1 in a record made for an
// inserted line, a value no styling pass produces, so the changed-lines pass never stops there.
struct LineDetails {
    int Length = 0;
    int Indent = 0;
    int IndentBase = 0;
    QImage Image;                        // null: no margin picture
    std::optional<StyledText> styledText; // empty: not styled since the text last changed
    int Block = 0;
    // A loaded line whose Block and Indent are known but whose runs and Length are made only
    // when it is first drawn or measured, or in idle time: a load shows its first screen
    // without measuring the whole text.
    bool Deferred = false;
};
