#include "sources/server/POP3ReplyReader.h"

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

}

std::optional<POP3Reply> POP3ReplyReader::Take(bool multiLine)
{
    const qsizetype statusEnd = pBuffer.indexOf('\n');
    if (statusEnd < 0)
        return std::nullopt;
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
            return std::nullopt;
        }
        const QByteArray line = StripLineEnd(pBuffer.mid(lineStart, lineEnd + 1 - lineStart));
        if (line == ".") {
            QByteArray data;
            data.reserve(lineStart - statusEnd - 1);
            qsizetype at = statusEnd + 1;
            while (at < lineStart) {
                const qsizetype end = pBuffer.indexOf('\n', at);
                // A leading "." was doubled by the server so that no data line reads as the end.
                const qsizetype from = pBuffer.at(at) == '.' ? at + 1 : at;
                data.append(pBuffer.constData() + from, end + 1 - from);
                at = end + 1;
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
}
