// The SMTP reply reader: a server's bytes in, in chunks the fuzzer chooses, gathered as the
// client gathers them: a chunk joins the reply so far until a whole reply has come (then its
// code is judged and the next reply starts) or the reply has grown past the size one may have.
#include "FuzzSupport.h"
#include "notification/EmailSMTPServerController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr qsizetype kMaxReply = 64 * 1024;
    FuzzedDataProvider input(data, size);
    QByteArray reply;
    while (input.remaining_bytes() > 0) {
        reply += FuzzSupport::NextChunk(input);
        if (EmailSMTPServerController::IsCompleteReply(reply)) {
            // A code is three digits at most; every one of them has a text.
            const qint32 code = EmailSMTPServerController::ReplyCode(reply);
            if (code < 0 || code > 999 || EmailSMTPServerController::InterpretSMTPError(code).isEmpty())
                __builtin_trap();
            reply.clear();
        } else if (reply.size() > kMaxReply) {
            break;
        }
    }
    return 0;
}
