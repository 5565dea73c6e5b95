// Quoted-printable transfer decoding: any bytes in.
#include "email/QuotedPrintable.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray decoded
        = QuotedPrintable::Decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    // Decoding never lengthens the text.
    if (decoded.size() > qsizetype(size))
        __builtin_trap();
    return 0;
}
