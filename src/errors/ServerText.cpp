#include "errors/ServerText.h"

#include <QList>

QString ServerText::Shown(const QString &text, qsizetype limit)
{
    // An escape sequence, a line break, a change of writing direction or a hidden tag would act on
    // what shows the words; taken by code point so that none beyond the first plane slips through.
    QList<uint> points = text.toUcs4();
    for (uint &point : points) {
        switch (QChar::category(char32_t(point))) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph: point = ' '; break;
        default: break;
        }
    }
    const QString shown = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), points.size()).simplified();
    if (shown.size() <= limit)
        return shown;
    return shown.left(shown.at(limit - 1).isHighSurrogate() ? limit - 1 : limit) + QStringLiteral("...");
}
