#include "sources/server/IMAPResponseParser.h"

#include "sources/server/ReplyLimits.h"

bool IMAPResponseParser::TakeResponse(IMAPResponse &response)
{
    if (pOverrun)
        return false;
    qsizetype pos = 0;
    while (true) {
        const qsizetype lineEnd = pBuffer.indexOf('\n', pos);
        if (lineEnd < 0) {
            pAwaited = 0;
            pOverrun = pBuffer.size() - pos > ReplyLimits::kLine;
            return false;
        }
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
            pAwaited = 0;
            // The smaller side is copied: a message's literal usually fills most of the buffer,
            // followed by no more than the command's completion.
            const qsizetype end = lineEnd + 1;
            if (pBuffer.size() - end < end) {
                QByteArray rest = pBuffer.sliced(end);
                pBuffer.truncate(end);
                response = IMAPResponse(std::move(pBuffer));
                pBuffer = std::move(rest);
            } else {
                response = IMAPResponse(pBuffer.left(end));
                pBuffer.remove(0, end);
            }
            return true;
        }
        if (count > ReplyLimits::kMessage) {
            pAwaited = 0;
            pOverrun = true;
            return false;
        }
        if (pBuffer.size() - (lineEnd + 1) < count) {
            // The literal's bytes and at least a line end after them are still to come; awaited
            // a step at a time, so that no read reserves much more than has come.
            pAwaited = qMin(lineEnd + 1 + count + 1, pBuffer.size() + ReplyLimits::kReadAhead);
            return false;
        }
        pos = lineEnd + 1 + count;
    }
}

qint64 IMAPResponseParser::AppendRead(qsizetype count, const std::function<qint64(char *, qint64)> &read)
{
    const qsizetype start = pBuffer.size();
    // Exactly the room the read may fill: growing by resize alone would round a large read up
    // to twice its size, past the size the allocator serves without a system call of its own.
    pBuffer.reserve(start + count);
    pBuffer.resize(start + count);
    const qint64 got = qBound<qint64>(0, read(pBuffer.data() + start, count), count);
    pBuffer.truncate(start + got);
    return got;
}
