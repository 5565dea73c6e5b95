#pragma once

#include "sources/server/ReplyLimits.h"

#include <QByteArray>
#include <optional>

// One reply of a POP3 server: the status line and, for a positive reply to a multi-line
// command, the lines that follow it with the dot-stuffing undone and without the final ".".
struct POP3Reply {
    bool Positive = false;
    // The status line starts with neither "+OK" nor "-ERR" (RFC 1939): it answers no command,
    // and no data block is read after it.
    bool OutOfStep = false;
    QByteArray StatusLine; // without its line end
    QByteArray Data;       // lines as sent, CR LF kept
};

// Cuts POP3 replies out of the bytes a server sends; knows nothing of sockets, so it is
// tested with byte strings alone. A status line longer than ReplyLimits::kLine, a data block
// longer than the data limit, or more unasked bytes than both make the reader overrun: it gives
// no reply after that, and the connection is to be dropped.
class POP3ReplyReader {
public:
    explicit POP3ReplyReader(qsizetype dataLimit = ReplyLimits::kMessage) : pDataLimit(dataLimit) {}

    void Append(const QByteArray &bytes)
    {
        pBuffer.append(bytes);
        if (pBuffer.size() > ReplyLimits::kLine + pDataLimit)
            pOverrun = true;
    }
    // The next complete reply, or nothing while more bytes are needed. multiLine says whether
    // the command in progress answers with a data block after a positive status line.
    std::optional<POP3Reply> Take(bool multiLine);
    void Clear();
    qsizetype Pending() const { return pBuffer.size(); }
    // Whether the bytes held cannot be the start of what may come next: a status line when a
    // reply is due; when none is, only "-ERR", as a server may say why it closes the connection.
    bool HoldsOutOfStep(bool replyDue) const;
    // The bytes held up to the first line end, without it.
    QByteArray FirstLine() const;
    bool IsOverrun() const { return pOverrun; }

private:
    qsizetype pDataLimit;
    bool pOverrun = false;
    QByteArray pBuffer;
    // Where the search for the end of a data block goes on, so a large message is scanned once.
    qsizetype pScanned = 0;
};
