#include "sources/server/LineEnds.h"

#include <cstring>

QByteArray WithCRLineEnds(QByteArrayView text)
{
    const char *in = text.data();
    const qsizetype size = text.size();
    QByteArray out(size, Qt::Uninitialized);
    char *to = out.data();
    qsizetype from = 0;
    while (from < size) {
        const void *found = std::memchr(in + from, '\n', size_t(size - from));
        const qsizetype lineFeed = found ? static_cast<const char *>(found) - in : size;
        std::memcpy(to, in + from, size_t(lineFeed - from));
        to += lineFeed - from;
        // A CR just before the LF (in this run or the one before) already ends the line.
        if (found && (lineFeed == 0 || in[lineFeed - 1] != '\r'))
            *to++ = '\r';
        from = lineFeed + 1;
    }
    out.truncate(to - out.constData());
    return out;
}
