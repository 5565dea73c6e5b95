// The IMAP response parser: a server's bytes in, in chunks the fuzzer chooses; every response it
// cuts out is read the ways the client reads one.
#include "FuzzSupport.h"
#include "sources/server/IMAPResponseParser.h"

#include <cstring>

namespace {

void ReadResponse(const IMAPResponse &response)
{
    (void)response.GetKind();
    (void)response.GetTag();
    (void)response.GetStatus();
    (void)response.GetText();
    QString name;
    (void)response.GetListMailboxName(name);
    (void)response.GetExistsCount();
    for (const char *item : {"BODY[]", "BODY[HEADER]", "RFC822.SIZE", "UID", "FLAGS", "RFC822.HEADER"}) {
        QByteArray value;
        qint64 messageNo = 0;
        (void)response.GetFetchItem(item, value, &messageNo);
    }
    (void)response.HasFetchFlag("\\Deleted");
    for (const IMAPResponse::Token &token : response.Tokens())
        (void)token.Value();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    IMAPResponseParser parser;
    QByteArray sent;
    QByteArray taken;
    while (input.remaining_bytes() > 0 && !parser.IsOverrun()) {
        const QByteArray chunk = FuzzSupport::NextChunk(input);
        sent += chunk;
        // Both ways the client fills the buffer.
        if (chunk.size() % 2)
            parser.Append(chunk);
        else
            parser.AppendRead(chunk.size(), [&](char *to, qint64 count) {
                std::memcpy(to, chunk.constData(), size_t(count));
                return count;
            });
        IMAPResponse response;
        while (parser.CanComplete() && parser.TakeResponse(response)) {
            ReadResponse(response);
            taken += response.GetRaw();
        }
    }
    // Responses are the server's bytes in order, none lost, none made up.
    if (!sent.startsWith(taken))
        __builtin_trap();
    return 0;
}
