// The POP3 reply reader: a server's bytes in, in chunks the fuzzer chooses, each reply asked for
// as a single-line or a multi-line one as the fuzzer chooses.
#include "FuzzSupport.h"
#include "sources/server/POP3ReplyReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    POP3ReplyReader reader(input.ConsumeIntegralInRange<qsizetype>(1, 1 << 20));
    qsizetype sent = 0;
    qsizetype taken = 0;
    while (input.remaining_bytes() > 0 && !reader.IsOverrun()) {
        const bool multiLine = input.ConsumeBool();
        const QByteArray chunk = FuzzSupport::NextChunk(input);
        sent += chunk.size();
        reader.Append(chunk);
        while (const std::optional<POP3Reply> reply = reader.Take(multiLine)) {
            // A reply never holds more than was sent, nor does a status line hold a line end.
            taken += reply->StatusLine.size() + reply->Data.size();
            if (taken > sent || reply->StatusLine.contains('\n'))
                __builtin_trap();
        }
    }
    return 0;
}
