#pragma once

#include "BuildInfo.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

// The program's one string-service object (held in gStringHandler): text encodings and their
// guess, UTF-8 repair, mail header decoding, Base64 of stored values, HTML to plain text,
// entity escapes, cutting text between patterns, address test and name ordering.
//
// Text inside the program is QString; bytes from outside come in as QByteArray together with
// the name of their encoding (an empty name means the bytes carry no encoding yet).
class QRegularExpression;

class StringHandler {
public:
    // The key of Encryption when no other is set.
    static constexpr quint8 kDefaultEncryptionKey = BuildInfo::kEncryptionKey;
    // The message of a pattern the engine rejects; its arguments come from PatternErrorArguments.
    static const QString kInvalidSearchExpression;
    static QString PatternErrorArguments(const QRegularExpression &re, const QString &pattern);
    // False, with that message appended to the collector at level 2, when the pattern does not
    // compile in the form the program searches with.
    static bool CheckPattern(const QString &pattern);

    StringHandler();
    virtual ~StringHandler() = default;
    StringHandler(const StringHandler &) = delete;
    StringHandler &operator=(const StringHandler &) = delete;

    // Takes a separator-joined list; returns it with the items named in order first.
    virtual QString OrderStrings(const QString &list, const QString &separator, const QString &order);
    // Takes hexadecimal digit pairs ("54455854"); returns one character per pair ("TEXT").
    virtual QString ConvertHexToChar(const QString &text);
    // Takes bytes and their encoding (empty: none, read as machine-order UTF-16); returns the text.
    virtual QString ConvertToUTF16(const QByteArray &text, const QByteArray &encoding = QByteArray());
    // Takes bytes and their encoding (empty or unknown: none, read as UTF-8); returns the text.
    virtual QString ConvertToUTF8(const QByteArray &text, const QByteArray &encoding = QByteArray());
    // Takes one line of Base64; returns its bytes read as UTF-8.
    virtual QString DecryptBase64(const QString &text);
    // Takes text (stored as its UTF-8 bytes); returns one line of padded Base64.
    virtual QString EncryptBase64(const QString &text);
    // Takes raw bytes; returns one line of padded Base64.
    virtual QString EncryptBase64(const QByteArray &bytes);
    // Takes bytes; returns them scrambled with the one-byte key (applying it twice restores them).
    virtual QByteArray Encryption(const QByteArray &text);
    // Takes raw bytes; returns the encoding name "US-ASCII", "UTF-16" or "UTF-8", or empty when
    // none fits. For UTF-16, wrongByteOrder becomes true when the bytes are in the opposite of
    // this machine's byte order; otherwise it is left as it was.
    virtual QByteArray GuessEncoding(const QByteArray &text, bool &wrongByteOrder);
    // Takes bytes and their encoding; when that is UTF-8, replaces each invalid byte by U+FFFD
    // in place. Returns true when something was replaced.
    virtual bool ReplaceInvalidChars(QByteArray &text, const QByteArray &encoding = "UTF-8");
    // Takes text; replaces each lone surrogate (what cannot be written as UTF-8) by U+FFFD.
    virtual bool ReplaceInvalidChars(QString &text);
    // Takes a header field's value; returns it with its RFC 2047 encoded words decoded, a NUL
    // in one as U+FFFD.
    virtual QString DecodeHeading(const QString &heading);
    // Takes text; true when it holds something shaped like an e-mail address.
    virtual bool CheckValidEmailAddress(const QString &address);
    // Takes HTML; returns its plain text, trimmed.
    virtual QString ConvertHTMLToPlainText(const QString &html);
    // Takes text and two regular expressions; returns the value(s) between them, joined by tabs.
    virtual QString ExtractData(const QString &text, const QString &startPattern, const QString &endPattern,
                                bool all);
    // Takes text; returns it with the eight escapes of the entity table turned into characters.
    virtual QString ConvertEscapesToSpecials(const QString &text);
    // Takes text; returns it with the characters of the entity table turned into escapes.
    virtual QString ConvertSpecialsToEscapes(const QString &text);
    // Takes bytes in textEncoding (empty: none); returns them in targetEncoding. Bytes with no
    // or an unknown encoding, or already in the target, come back unchanged.
    virtual QByteArray ConvertToEncoding(const QByteArray &text, const QByteArray &textEncoding,
                                         const QByteArray &targetEncoding);

    quint8 EncryptionKey() const { return pEncryptionKey; }
    void SetEncryptionKey(quint8 key) { pEncryptionKey = key; }

    // The shared matcher's form: lazy, "." crossing line ends, letter case ignored, "^" and "$"
    // at every line (CR, LF or CRLF). Compiled once per pattern and shared; each search has its
    // own match, so fibers never share a search.
    static QRegularExpression Matcher(const QString &pattern);
    // The pattern as the engine gets it: "(*ANYCRLF)" first, so "^" and "$" see a lone CR as a
    // line end, and "\n" (or "\r\n") matching one line end of any kind, since the program keeps
    // a message's line ends as CR; "\r" stays a lone CR. The pattern is compiled with options.
    static QRegularExpression LineEndPattern(const QString &pattern, QRegularExpression::PatternOptions options);

private:
    quint8 pEncryptionKey = kDefaultEncryptionKey;
};
