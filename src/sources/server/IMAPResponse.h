#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

// One complete server response: a line, or a line continued after literals, exactly as it came
// (its literals and final line end included). Knows the few response shapes the client reads.
class IMAPResponse {
public:
    enum Kind { Untagged, Continuation, Tagged };

    IMAPResponse() = default;
    explicit IMAPResponse(QByteArray raw);

    Kind GetKind() const;
    const QByteArray &GetRaw() const { return pRaw; }
    // "*", "+", or the command tag.
    QByteArray GetTag() const;
    // The word after the tag: OK, NO, BAD, BYE, a data name such as LIST, or a number (* 23 EXISTS).
    QByteArray GetStatus() const;
    // The rest of the first line after the status word, trimmed.
    QString GetText() const;
    // The response code of a status response, without its bracket: "COPYUID" of
    // "* OK [COPYUID 5 1 2] Moved", "EXPUNGEISSUED" of "A1 NO [EXPUNGEISSUED] gone"; empty where
    // the text starts with none.
    QByteArray GetResponseCode() const;

    // The name of a "* LIST" response; false for any other response.
    bool GetListMailboxName(QString &name) const;
    // The count of "* n EXISTS"; -1 for any other response.
    qint64 GetExistsCount() const;
    // The value of one item of a "* n FETCH (...)" response (strings and literals give their
    // bytes, NIL an empty value, an atom or number its text); false when the response is not a
    // FETCH or lacks the item. The item name compares without regard to case.
    bool GetFetchItem(const QByteArray &item, QByteArray &value, qint64 *messageNo = nullptr) const;
    // Whether the FLAGS list of a "* n FETCH (...)" response holds the flag (case ignored).
    bool HasFetchFlag(QByteArrayView flag) const;
    // The source UIDs of an OK response's "[COPYUID validity source-set dest-set]" (RFC 4315),
    // tagged or untagged: each a range from low to high, as many as the set names. False for any
    // other response, or a code that is not well formed: a set missing or empty, UIDVALIDITY 0,
    // a source set of another size than the destination's.
    using UidRange = std::pair<qint64, qint64>;
    bool GetCopiedUids(QList<UidRange> &ranges) const;
    // The ranges of a UID set ("7", "4,9:11", a range given either way round); false for "*",
    // 0, a UID beyond 32 bits or anything else.
    static bool ParseUidSet(QByteArrayView set, QList<UidRange> &ranges);

    // How a parsed value came: an atom (number, flag, item name), a string (quoted or literal),
    // NIL, or a list bracket.
    struct Token {
        enum Type { Atom, String, Nil, Open, Close, End, Bad };
        Type type = End;
        // A view of the raw text; a quoted string's still has its backslash escapes.
        QByteArrayView text;
        bool escaped = false;
        // The value's bytes, escapes removed.
        QByteArray Value() const;
    };
    // The values of the response from the given offset of the raw text; stops at the end of the
    // response or at the first malformed value. The tokens view the response's text.
    QList<Token> Tokens(qsizetype from = 0) const;
    // The token of a FETCH item's value, as GetFetchItem finds it: a view of the response's
    // text, so a message's literal need not be copied.
    bool GetFetchToken(QByteArrayView item, Token &value, qint64 *messageNo = nullptr) const;

private:
    QByteArrayView FirstLine() const;
    QByteArrayView TextView() const;

    QByteArray pRaw;
};
