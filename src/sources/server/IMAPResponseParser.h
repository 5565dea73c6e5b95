#pragma once

#include "sources/server/IMAPResponse.h"

#include <QByteArray>
#include <functional>

// Cuts the bytes a server sends into complete responses. A literal ({n} at a line end) is taken
// by its octet count, so the data inside it never ends a response early. A literal larger than
// a message or a line longer than a line may be (ReplyLimits) makes the buffer overrun: it
// gives no response after that, and the connection is to be dropped.
class IMAPResponseParser {
public:
    // An empty buffer takes the bytes over without a copy.
    void Append(const QByteArray &bytes)
    {
        if (pBuffer.isEmpty())
            pBuffer = bytes;
        else
            pBuffer.append(bytes);
    }
    // Takes the next complete response out of the buffer; false when none is complete yet.
    bool TakeResponse(IMAPResponse &response);
    // False while the buffer is still short of the next step of a literal's announced length,
    // so that no response can be complete yet; the client need not look until more has come.
    bool CanComplete() const { return pBuffer.size() >= pAwaited; }
    // How many more bytes must come before the client need look again: the rest of an awaited
    // literal, at most ReplyLimits::kReadAhead at a time; 0 when nothing is awaited.
    qsizetype Missing() const { return qMax<qsizetype>(0, pAwaited - pBuffer.size()); }
    bool IsOverrun() const { return pOverrun; }
    void Clear()
    {
        pBuffer.clear();
        pAwaited = 0;
        pOverrun = false;
    }
    bool IsEmpty() const { return pBuffer.isEmpty(); }
    // Lets read write up to count bytes straight onto the end of the buffer (no copy through a
    // buffer of its own); read returns how many it wrote, negative for none. Gives that number.
    qint64 AppendRead(qsizetype count, const std::function<qint64(char *to, qint64 count)> &read);

private:
    QByteArray pBuffer;
    // The buffer size below which no response can be complete.
    qsizetype pAwaited = 0;
    bool pOverrun = false;
};
