#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The Base64 transfer encoding of RFC 2045, decoding side, as mail readers read it.
class Base64 {
public:
    // Characters outside the alphabet (line ends, blanks, stray marks) are skipped. Padding ends
    // one chunk and the next starts afresh, so that several padded chunks joined into one part,
    // as some mail programs write them, decode one after another. A last chunk without padding
    // gives the whole bytes it holds.
    static QByteArray Decode(QByteArrayView text);
    // The same into out, whose buffer is reused where it is large enough (text must not lie in it).
    static void Decode(QByteArrayView text, QByteArray &out);
};
