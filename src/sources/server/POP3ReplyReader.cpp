#include "sources/server/POP3ReplyReader.h"

#include <cstring>

namespace {

// A server may end lines with LF alone; both ends are accepted.
QByteArray StripLineEnd(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The lone "." that ends a multi-line reply, with its line end.
bool IsTerminator(QByteArrayView line)
{
    return line == "." || line == ".\n" || line == ".\r\n";
}

// The start of the next line from "from" on that begins with ".", or "end" when none does
// before it; line feeds are found with memchr, which is far quicker than a two-byte search.
qsizetype NextDotLine(const QByteArray &text, qsizetype from, qsizetype end)
{
    const char *data = text.constData();
    while (from < end) {
        const void *found = std::memchr(data + from, '\n', size_t(end - from));
        if (!found)
            return end;
        from = static_cast<const char *>(found) - data + 1;
        if (from < end && data[from] == '.')
            return from;
    }
    return end;
}

}

std::optional<POP3Reply> POP3ReplyReader::Take(bool multiLine)
{
    if (pOverrun)
        return std::nullopt;
    const qsizetype statusEnd = pBuffer.indexOf('\n');
    if (statusEnd < 0) {
        pOverrun = pBuffer.size() > ReplyLimits::kLine;
        return std::nullopt;
    }
    POP3Reply reply;
    reply.StatusLine = StripLineEnd(pBuffer.left(statusEnd + 1));
    reply.Positive = reply.StatusLine.startsWith('+');
    if (!multiLine || !reply.Positive) {
        pBuffer.remove(0, statusEnd + 1);
        pScanned = 0;
        return reply;
    }
    // Find the line that is a lone "." after the status line.
    qsizetype lineStart = std::max(pScanned, statusEnd + 1);
    while (true) {
        const qsizetype lineEnd = pBuffer.indexOf('\n', lineStart);
        if (lineEnd < 0) {
            pScanned = lineStart;
            pOverrun = pBuffer.size() - (statusEnd + 1) > pDataLimit;
            return std::nullopt;
        }
        if (IsTerminator(QByteArrayView(pBuffer).sliced(lineStart, lineEnd + 1 - lineStart))) {
            QByteArray data;
            data.reserve(lineStart - statusEnd - 1);
            qsizetype at = statusEnd + 1;
            while (at < lineStart) {
                // A leading "." was doubled by the server so that no data line reads as the end;
                // the lines up to the next such line go over in one piece.
                if (pBuffer.at(at) == '.')
                    ++at;
                const qsizetype next = NextDotLine(pBuffer, at, lineStart);
                data.append(pBuffer.constData() + at, next - at);
                at = next;
            }
            reply.Data = data;
            pBuffer.remove(0, lineEnd + 1);
            pScanned = 0;
            return reply;
        }
        lineStart = lineEnd + 1;
    }
}

void POP3ReplyReader::Clear()
{
    pBuffer.clear();
    pScanned = 0;
    pOverrun = false;
}
