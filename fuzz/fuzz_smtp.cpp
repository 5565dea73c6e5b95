// The SMTP reply reader: a server's bytes in, in chunks the fuzzer chooses, gathered as the
// client gathers them: a chunk joins the reply so far until a whole reply has come (then its
// code is judged, the reason of a refusal made from it, and the next reply starts) or the reply
// has grown past the size one may have.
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
            // The reason of a refusal carries the server's words into a report, a mail header and
            // a window: never a control or format character, never a line break.
            for (const uint point : EmailSMTPServerController::ReplyReason(reply).toUcs4()) {
                const QChar::Category category = QChar::category(char32_t(point));
                if (category == QChar::Other_Control || category == QChar::Other_Format
                    || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
                    __builtin_trap();
            }
            reply.clear();
        } else if (reply.size() > kMaxReply) {
            break;
        }
    }
    return 0;
}
