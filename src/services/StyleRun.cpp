/*
 * Converts between a StyleRun and Qt character formats, and compares runs by style. CharFormat
 * writes a run into a QTextCharFormat. FromCharFormat reads a document fragment back and takes
 * every property the format leaves unset from the default font. SameStyle is the test the runs
 * list uses to merge neighbouring fragments.
 */
#include "services/StyleRun.h"

#include <QFont>
#include <QTextCharFormat>

QTextCharFormat StyleRun::CharFormat() const
{
    QTextCharFormat format;
    // Only font and size are conditional. Bold, italic, underline and colour are always written.
    if (!Font.isEmpty())
        format.setFontFamilies(QStringList{Font});
    if (Size > 0)
        format.setFontPointSize(Size);
    format.setFontWeight(Bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(Italic);
    format.setFontUnderline(Underline);
    format.setForeground(QColor(TextColor.red(), TextColor.green(), TextColor.blue()));
    return format;
}

StyleRun StyleRun::FromCharFormat(const QString &text, const QTextCharFormat &format, const QFont &defaultFont)
{
    StyleRun run;
    run.Text = text;
    // The font name is looked for in this order: the families list, then the single family
    // property, then the default font.
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty())
        run.Font = families.first();
    else if (format.hasProperty(QTextFormat::FontFamily))
        run.Font = format.stringProperty(QTextFormat::FontFamily);
    else
        run.Font = defaultFont.family();
    // A default font sized in pixels reports a negative point size. qMax turns that into 0, which
    // CharFormat treats as no size.
    run.Size = float(format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize()
                                                                    : qMax(0.0, defaultFont.pointSizeF()));
    // Any weight above Medium counts as bold: DemiBold (600) reads as bold, Medium (500) does not.
    run.Bold = format.hasProperty(QTextFormat::FontWeight) ? format.fontWeight() > QFont::Medium : defaultFont.bold();
    run.Italic = format.hasProperty(QTextFormat::FontItalic) ? format.fontItalic() : defaultFont.italic();
    run.Underline = format.hasProperty(QTextFormat::TextUnderlineStyle) || format.hasProperty(QTextFormat::FontUnderline)
        ? format.fontUnderline()
        : defaultFont.underline();
    // Without a foreground brush the run keeps its black TextColor.
    if (format.hasProperty(QTextFormat::ForegroundBrush))
        run.TextColor = format.foreground().color();
    return run;
}

bool StyleRun::SameStyle(const StyleRun &other) const
{
    // Only the low 24 bits of rgb() are compared, so alpha is ignored: 0xFF102030 and 0x80102030
    // match.
    return Font == other.Font && Size == other.Size && Bold == other.Bold
        && Italic == other.Italic && Underline == other.Underline
        && (TextColor.rgb() & 0xFFFFFF) == (other.TextColor.rgb() & 0xFFFFFF);
}
