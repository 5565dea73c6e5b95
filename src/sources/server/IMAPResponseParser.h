#pragma once

#include "sources/server/IMAPResponse.h"

#include <QByteArray>

// Cuts the bytes a server sends into complete responses. A literal ({n} at a line end) is taken
// by its octet count, so the data inside it never ends a response early.
class IMAPResponseParser {
public:
    void Append(const QByteArray &bytes) { pBuffer.append(bytes); }
    // Takes the next complete response out of the buffer; false when none is complete yet.
    bool TakeResponse(IMAPResponse &response);
    void Clear() { pBuffer.clear(); }
    bool IsEmpty() const { return pBuffer.isEmpty(); }

private:
    QByteArray pBuffer;
};
