#include "email/Base64.h"

#include <array>

namespace {

constexpr signed char kPad = -2;
constexpr signed char kSkip = -1;

constexpr std::array<signed char, 256> MakeTable()
{
    std::array<signed char, 256> table{};
    for (auto &value : table)
        value = kSkip;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    table['='] = kPad;
    return table;
}

constexpr std::array<signed char, 256> kTable = MakeTable();

} // namespace

QByteArray Base64::Decode(QByteArrayView text)
{
    QByteArray out;
    Decode(text, out);
    return out;
}

void Base64::Decode(QByteArrayView text, QByteArray &out)
{
    // Never longer than three bytes for four characters: written straight into a buffer of that size.
    out.resize(text.size() / 4 * 3 + 3);
    char *o = out.data();
    quint32 bits = 0;
    int count = 0;
    // A chunk of two or three characters holds one or two whole bytes; a lone character none.
    const auto endChunk = [&] {
        if (count >= 2)
            *o++ = char(bits >> (count == 2 ? 4 : 10));
        if (count == 3)
            *o++ = char(bits >> 2);
        bits = 0;
        count = 0;
    };
    for (const char c : text) {
        const signed char value = kTable[static_cast<unsigned char>(c)];
        if (value >= 0) {
            bits = (bits << 6) | quint32(value);
            if (++count == 4) {
                *o++ = char(bits >> 16);
                *o++ = char(bits >> 8);
                *o++ = char(bits);
                bits = 0;
                count = 0;
            }
        } else if (value == kPad) {
            // Padding ends the chunk; the characters after it start the next one afresh.
            endChunk();
        }
    }
    endChunk();
    out.truncate(o - out.constData());
}
