#include "email/QuotedPrintable.h"

#include <cstring>

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Length of the line end at i (2 for CR LF), 0 when none starts there.
qsizetype LineEndLength(QByteArrayView text, qsizetype i)
{
    if (i >= text.size())
        return 0;
    if (text[i] == '\r')
        return (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    return text[i] == '\n' ? 1 : 0;
}

} // namespace

QByteArray QuotedPrintable::Decode(QByteArrayView text)
{
    QByteArray out;
    Decode(text, out);
    return out;
}

void QuotedPrintable::Decode(QByteArrayView text, QByteArray &out)
{
    const qsizetype n = text.size();
    const char *in = text.constData();
    // Decoding never lengthens the text: written straight into a buffer of its size.
    out.resize(n);
    char *o = out.data();
    qsizetype i = 0;
    while (i < n) {
        const char c = in[i];
        if (c == '=') {
            int high = -1;
            int low = -1;
            if (i + 2 < n && (high = HexValue(in[i + 1])) >= 0 && (low = HexValue(in[i + 2])) >= 0) {
                *o++ = char(high * 16 + low);
                i += 3;
                continue;
            }
            // A soft line break: "=", any blanks, then the line end or the end of the text.
            qsizetype j = i + 1;
            while (j < n && IsBlank(in[j]))
                ++j;
            if (j == n) {
                i = n;
                continue;
            }
            if (IsLineEnd(in[j])) {
                i = j + LineEndLength(text, j);
                continue;
            }
            *o++ = c;
            ++i;
            continue;
        }
        // A run up to the next "=" or line end is copied at once, less the blanks that end it
        // before a line end or the end of the text: those only pad the line.
        qsizetype j = i;
        while (j < n && in[j] != '=' && !IsLineEnd(in[j]))
            ++j;
        qsizetype end = j;
        if (j == n || in[j] != '=') {
            while (end > i && IsBlank(in[end - 1]))
                --end;
        }
        std::memcpy(o, in + i, end - i);
        o += end - i;
        if (j < n && in[j] != '=')
            *o++ = in[j++];
        i = j;
    }
    out.truncate(o - out.constData());
}
