#pragma once

#include <QByteArray>
#include <optional>

// One reply of a POP3 server: the status line and, for a positive reply to a multi-line
// command, the lines that follow it with the dot-stuffing undone and without the final ".".
struct POP3Reply {
    bool Positive = false;
    QByteArray StatusLine; // without its line end
    QByteArray Data;       // lines as sent, CR LF kept
};

// Cuts POP3 replies out of the bytes a server sends; knows nothing of sockets, so it is
// tested with byte strings alone.
class POP3ReplyReader {
public:
    void Append(const QByteArray &bytes) { pBuffer.append(bytes); }
    // The next complete reply, or nothing while more bytes are needed. multiLine says whether
    // the command in progress answers with a data block after a positive status line.
    std::optional<POP3Reply> Take(bool multiLine);
    void Clear();
    qsizetype Pending() const { return pBuffer.size(); }

private:
    QByteArray pBuffer;
    // Where the search for the end of a data block goes on, so a large message is scanned once.
    qsizetype pScanned = 0;
};
