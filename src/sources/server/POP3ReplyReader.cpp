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

// The lone "." that ends a multi-line reply, with its line end.
bool IsTerminator(QByteArrayView line)
{
    return line == "." || line == ".\n" || line == ".\r\n";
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
        if (IsTerminator(QByteArrayView(pBuffer).sliced(lineStart, lineEnd + 1 - lineStart))) {
            QByteArray data;
            data.reserve(lineStart - statusEnd - 1);
            qsizetype at = statusEnd + 1;
            while (at < lineStart) {
                // A leading "." was doubled by the server so that no data line reads as the end;
                // the lines up to the next such line go over in one piece.
                if (pBuffer.at(at) == '.')
                    ++at;
                qsizetype next = pBuffer.indexOf("\n.", at);
                next = next < 0 || next + 1 > lineStart ? lineStart : next + 1;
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
}
