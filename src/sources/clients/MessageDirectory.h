#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

class ActionStatusControl;

// The messages of one mailbox file, split at its separators and keyed by message identifier,
// in file order. The Eudora and mail file sources build it the same way.
class MessageDirectory {
public:
    struct Entry {
        // The identifier of "Message-Id:" without its first "<" and ">", or the piece number;
        // made unique by "#" suffixes.
        QString Key;
        // The separator followed directly by the trimmed piece.
        QByteArray Text;
        // The piece's number: 0 for the text before the first separator.
        qint32 Piece = 0;
        // Where the trimmed piece starts in the file's text, and how long the separator in
        // front of it in Text is: Text[i] stands at PieceOffset + i - SeparatorLength.
        qsizetype PieceOffset = 0;
        qsizetype SeparatorLength = 0;
    };
    // Start and length of each separator in the text, in order.
    using Separators = QList<std::pair<qsizetype, qsizetype>>;

    // Splits the text at the separators into pieces; every piece that is not blank becomes an
    // entry. A text above 50000 bytes shows its progress on the control (may be null); the
    // build gives way through the cancellable gDelay(5) once every 50 pieces.
    static QList<Entry> Build(const QByteArray &text, const Separators &separators, const QString &mailboxName,
                              ActionStatusControl *progress);
    // Every occurrence of the separator text.
    static Separators Occurrences(const QByteArray &text, const QByteArray &separator);
    // The key of a piece: its identifier, or the piece number when it has no "Message-Id:".
    static QString MessageKey(const QByteArray &piece, qint32 pieceNo);
};
