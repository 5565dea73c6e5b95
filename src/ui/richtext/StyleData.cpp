/*
 * Writes a document's style runs to a byte record and reads them back onto a document's
 * characters. Encode takes the runs from StyledText in document order and writes a magic and
 * version header, a run count, and then one record per run. Apply reads records of the same shape,
 * with the same stream version and byte order, and lays each run over the next span of characters,
 * starting at position zero. Both sides must keep the same field order and widths, since nothing
 * in the bytes marks where one field ends except QDataStream's length prefix on the font name.
 */
#include "ui/richtext/StyleData.h"

#include "services/StyledText.h"

#include <QDataStream>
#include <QIODevice>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr char kStyleDataMagic[3] = {'T', 'S', 'D'};
constexpr quint8 kStyleDataVersion = 1;
// The stream format is fixed: the bytes must read back the same in every later build.
constexpr QDataStream::Version kStyleDataStream = QDataStream::Qt_6_0;

// Bit values combined into one byte per run; a run that is bold and underlined writes 1 | 4 = 5.
enum StyleDataFlag : quint8 { kStyleBold = 1, kStyleItalic = 2, kStyleUnderline = 4 };

} // namespace

namespace StyleData {

QByteArray Encode(const QTextDocument &document)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(kStyleDataStream);
    // Big-endian is set on both sides so the integers read back the same on any host.
    out.setByteOrder(QDataStream::BigEndian);
    out.writeRawData(kStyleDataMagic, 3);
    out << kStyleDataVersion;
    const QList<PlacedStyleRun> runs = StyledText::StyleRuns(document);
    out << quint32(runs.size());
    for (const PlacedStyleRun &placed : runs) {
        const StyleRun &run = placed.Run;
        const quint8 flags = (run.Bold ? kStyleBold : 0) | (run.Italic ? kStyleItalic : 0)
            | (run.Underline ? kStyleUnderline : 0);
        // Sizes are kept in hundredths of a point, so no float goes into the bytes.
        out << run.Font.toUtf8() << quint32(qRound(run.Size * 100)) << flags << quint8(run.TextColor.red())
            << quint8(run.TextColor.green()) << quint8(run.TextColor.blue())
            << quint32(placed.Range.EndPos - placed.Range.StartPos);
    }
    return data;
}

bool Apply(QTextDocument &document, const QByteArray &data)
{
    QDataStream in(data);
    in.setVersion(kStyleDataStream);
    in.setByteOrder(QDataStream::BigEndian);
    char magic[3] = {};
    quint8 version = 0;
    quint32 count = 0;
    if (in.readRawData(magic, 3) != 3 || memcmp(magic, kStyleDataMagic, 3) != 0)
        return false;
    in >> version >> count;
    if (in.status() != QDataStream::Ok || version != kStyleDataVersion)
        return false;
    // characterCount counts the closing paragraph separator, so end is the last position a run may
    // reach, and the runs together must fit inside the text.
    const int end = document.characterCount() - 1;
    int position = 0;
    for (quint32 i = 0; i < count; ++i) {
        QByteArray font;
        quint32 size = 0, length = 0;
        quint8 flags = 0, red = 0, green = 0, blue = 0;
        in >> font >> size >> flags >> red >> green >> blue >> length;
        // A truncated stream or a run reaching past the text stops the reading, and runs applied
        // before it stay on the document. qint64 keeps position plus a large length from
        // overflowing int.
        if (in.status() != QDataStream::Ok || position + qint64(length) > end)
            return false;
        StyleRun run;
        run.Font = QString::fromUtf8(font);
        // Hundredths back to points: 1250 gives 12.5.
        run.Size = float(size) / 100;
        run.Bold = flags & kStyleBold;
        run.Italic = flags & kStyleItalic;
        run.Underline = flags & kStyleUnderline;
        run.TextColor = QColor(red, green, blue);
        QTextCursor cursor(&document);
        cursor.setPosition(position);
        cursor.setPosition(position + int(length), QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.CharFormat());
        position += int(length);
    }
    // True only if no bytes remain after the last run, so trailing data also counts as a failed
    // read.
    return in.atEnd();
}

}
