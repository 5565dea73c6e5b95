#include "email/QuotedPrintable.h"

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
qsizetype LineEndLength(const QByteArray &text, qsizetype i)
{
    if (i >= text.size())
        return 0;
    if (text[i] == '\r')
        return (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    return text[i] == '\n' ? 1 : 0;
}

} // namespace

QByteArray QuotedPrintable::Decode(const QByteArray &text)
{
    const qsizetype n = text.size();
    QByteArray out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '=') {
            if (i + 2 < n && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
                out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
                i += 3;
                continue;
            }
            // A soft line break: "=", any blanks, then the line end or the end of the text.
            qsizetype j = i + 1;
            while (j < n && IsBlank(text[j]))
                ++j;
            if (j == n) {
                i = n;
                continue;
            }
            if (IsLineEnd(text[j])) {
                i = j + LineEndLength(text, j);
                continue;
            }
            out += c;
            ++i;
            continue;
        }
        if (IsBlank(c)) {
            // Blanks that only pad the end of a line are not part of the data.
            qsizetype j = i;
            while (j < n && IsBlank(text[j]))
                ++j;
            if (j == n || IsLineEnd(text[j])) {
                i = j;
                continue;
            }
            out.append(text.constData() + i, j - i);
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}
