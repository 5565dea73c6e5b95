#include "sources/server/POP3ReplyReader.h"

#include <algorithm>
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

// What every status line starts with; a line without one of them answers no command.
constexpr QByteArrayView kPositive = "+OK";
constexpr QByteArrayView kNegative = "-ERR";

// Whether the text is, as far as it goes, the start of the status. RFC 1939 has it sent in upper
// case; a server that does not is still understood.
bool Begins(QByteArrayView text, QByteArrayView status)
{
    const qsizetype n = std::min(text.size(), status.size());
    return text.first(n).compare(status.first(n), Qt::CaseInsensitive) == 0;
}

bool IsStatusLine(QByteArrayView line)
{
    return (line.size() >= kPositive.size() && Begins(line, kPositive))
        || (line.size() >= kNegative.size() && Begins(line, kNegative));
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
    reply.OutOfStep = !IsStatusLine(reply.StatusLine);
    if (!multiLine || !reply.Positive || reply.OutOfStep) {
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

bool POP3ReplyReader::HoldsOutOfStep(bool replyDue) const
{
    if (pBuffer.isEmpty())
        return false;
    return !Begins(pBuffer, kNegative) && !(replyDue && Begins(pBuffer, kPositive));
}

QByteArray POP3ReplyReader::FirstLine() const
{
    const qsizetype end = pBuffer.indexOf('\n');
    return StripLineEnd(end < 0 ? pBuffer : pBuffer.left(end + 1));
}

void POP3ReplyReader::Clear()
{
    pBuffer.clear();
    pScanned = 0;
    pOverrun = false;
}
