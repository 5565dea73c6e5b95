#include "email/QuotedPrintable.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Copies the bytes from i on to o up to the first "=", CR or LF (or n) and returns where that is.
// Sixteen bytes a step where the processor allows, as nearly all of a text is runs of plain
// characters: each step stores its whole block, so o needs room for as many bytes as in has
// from i on (decoding never lengthens the text); what follows the run there is scratch.
qsizetype CopyToSpecial(const char *in, qsizetype i, qsizetype n, char *o)
{
#if defined(__SSE2__)
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16, o += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), chunk);
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(chunk, equals),
                                          _mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
        if (const int mask = _mm_movemask_epi8(hits))
            return i + __builtin_ctz(unsigned(mask));
    }
#endif
    for (; i < n && in[i] != '=' && !IsLineEnd(in[i]); ++i)
        *o++ = in[i];
    return i;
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
        // A run up to the next "=" or line end is copied, less the blanks that end it before a
        // line end or the end of the text: those only pad the line.
        qsizetype j = CopyToSpecial(in, i, n, o);
        qsizetype end = j;
        if (j == n || in[j] != '=') {
            while (end > i && IsBlank(in[end - 1]))
                --end;
        }
        o += end - i;
        if (j < n && in[j] != '=')
            *o++ = in[j++];
        i = j;
    }
    out.truncate(o - out.constData());
}
