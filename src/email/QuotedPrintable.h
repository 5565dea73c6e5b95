#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The quoted-printable transfer encoding of RFC 2045, decoding side.
class QuotedPrintable {
public:
    // "=" and two hexadecimal digits (either case) give one byte; "=" at the end of a line,
    // optionally followed by blanks, is a soft line break and disappears; blanks at the end of
    // a line are dropped as transport padding. Line ends (CR LF, CR or LF) are kept as they are.
    // An "=" that starts neither form stays as it is.
    static QByteArray Decode(QByteArrayView text);
    // The same into out, whose buffer is reused where it is large enough (text must not lie in it).
    static void Decode(QByteArrayView text, QByteArray &out);
};
