#include "sources/server/IMAPResponseParser.h"

bool IMAPResponseParser::TakeResponse(IMAPResponse &response)
{
    qsizetype pos = 0;
    while (true) {
        const qsizetype lineEnd = pBuffer.indexOf('\n', pos);
        if (lineEnd < 0)
            return false;
        qsizetype last = lineEnd;
        if (last > pos && pBuffer[last - 1] == '\r')
            --last;
        // A line ending in {n} (or {n+}) is followed by n octets of data, then the line goes on.
        qint64 count = -1;
        if (last > pos && pBuffer[last - 1] == '}') {
            const qsizetype open = pBuffer.lastIndexOf('{', last - 1);
            if (open >= pos) {
                QByteArray digits = pBuffer.mid(open + 1, last - 1 - open - 1);
                if (digits.endsWith('+'))
                    digits.chop(1);
                bool ok = false;
                const qint64 n = digits.toLongLong(&ok);
                if (ok && n >= 0)
                    count = n;
            }
        }
        if (count < 0) {
            response = IMAPResponse(pBuffer.left(lineEnd + 1));
            pBuffer.remove(0, lineEnd + 1);
            return true;
        }
        if (pBuffer.size() - (lineEnd + 1) < count)
            return false;
        pos = lineEnd + 1 + count;
    }
}
