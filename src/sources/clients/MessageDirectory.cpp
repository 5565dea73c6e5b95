/*
 * Splits a mailbox file's bytes into messages. Occurrences finds where the separators start, and
 * Build cuts the text between them into pieces. Build trims blanks from each piece and makes an
 * Entry for every piece left, using MessageKey to take the key from its Message-Id header. Keys
 * are compared case-folded, and a clash gets "#n" suffixes.
 */
#include "sources/clients/MessageDirectory.h"

#include "common/Globals.h"
#include "ui/base/ActionStatusControl.h"

#include <QByteArrayMatcher>
#include <QSet>

namespace {
constexpr qsizetype kLargeText = 50000;
constexpr qsizetype kIdentifierLimit = 1000;
constexpr int kPiecesPerPause = 50;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

QString buildingText(const QString &name, const QString &detail)
{
    return QStringLiteral("loading email ... building mailbox directory for mailbox '") + name + QLatin1Char('\'')
        + detail;
}
}

MessageDirectory::Separators MessageDirectory::Occurrences(const QByteArray &text, const QByteArray &separator)
{
    Separators found;
    const QByteArrayMatcher matcher(separator);
    // The search resumes after the whole match, so overlapping occurrences are not counted
    // separately.
    for (qsizetype at = matcher.indexIn(text); at >= 0; at = matcher.indexIn(text, at + separator.size()))
        found.append({at, separator.size()});
    return found;
}

QString MessageDirectory::MessageKey(const QByteArray &piece, qint32 pieceNo)
{
    static const QByteArrayMatcher header(QByteArrayLiteral("message-id:"));
    // The lowercased copy lets any case of the header name match, and since toLower keeps byte
    // offsets, the position also indexes the original piece. The first occurrence anywhere in the
    // piece is taken.
    const qsizetype at = header.indexIn(piece.toLower());
    if (at < 0)
        return QString::number(pieceNo);
    // 11 is the length of "message-id:".
    const qsizetype start = at + 11;
    qsizetype end = start;
    // Mail files keep their own line ends: CR, LF or both end the identifier.
    while (end < piece.size() && end - start < kIdentifierLimit && piece.at(end) != '\r' && piece.at(end) != '\n')
        ++end;
    QString key = QString::fromUtf8(piece.mid(start, end - start)).trimmed();
    // Only the first "<" and the first ">" are removed after trimming, so " <a@b> " gives "a@b".
    const qsizetype open = key.indexOf(QLatin1Char('<'));
    if (open >= 0)
        key.remove(open, 1);
    const qsizetype close = key.indexOf(QLatin1Char('>'));
    if (close >= 0)
        key.remove(close, 1);
    return key;
}

QList<MessageDirectory::Entry> MessageDirectory::Build(const QByteArray &text, const Separators &separators,
                                                       const QString &mailboxName, ActionStatusControl *progress)
{
    const bool large = progress && text.size() > kLargeText;
    if (large)
        progress->ShowProgress(buildingText(mailboxName, QStringLiteral("...")));
    // n separators give n + 1 pieces; for example, two separators give pieces 0, 1 and 2, where
    // piece 0 is the text before the first separator.
    const qint32 pieces = qint32(separators.size()) + 1;
    if (large)
        progress->ShowProgress(buildingText(mailboxName, QStringLiteral(" (%1 email) ...").arg(pieces)));

    QList<Entry> entries;
    QSet<QString> keys;
    for (qint32 j = 0; j < pieces; ++j) {
        // Piece j begins right after separator j - 1 and ends where separator j starts; piece 0
        // starts at 0 with no separator.
        const qsizetype separatorStart = j == 0 ? 0 : separators.at(j - 1).first;
        const qsizetype separatorLength = j == 0 ? 0 : separators.at(j - 1).second;
        qsizetype start = separatorStart + separatorLength;
        qsizetype end = j + 1 < pieces ? separators.at(j).first : text.size();
        while (start < end && isSpace(text.at(start)))
            ++start;
        while (end > start && isSpace(text.at(end - 1)))
            --end;
        if (end > start) {
            const QByteArray piece = text.mid(start, end - start);
            Entry entry;
            entry.Key = MessageKey(piece, j);
            // Suffixes are added until the case-folded key is new, so they can pile up: keys "A",
            // "a" and "A" become "A", "a#1" and "A#1#2".
            for (int n = 1; keys.contains(entry.Key.toCaseFolded()); ++n)
                entry.Key += QLatin1Char('#') + QString::number(n);
            keys.insert(entry.Key.toCaseFolded());
            entry.Text = text.mid(separatorStart, separatorLength) + piece;
            entry.Piece = j;
            entry.PieceOffset = start;
            entry.SeparatorLength = separatorLength;
            entries.append(std::move(entry));
        }
        // The pause happens at pieces 0, 50, 100 and so on, whether or not the piece was blank and
        // whether or not progress is shown.
        if (j % kPiecesPerPause == 0) {
            if (large)
                progress->ShowProgress(
                    buildingText(mailboxName, QStringLiteral(" (%1 email - Loaded %2) ...").arg(pieces).arg(j)));
            gDelay(5);
        }
    }
    return entries;
}
