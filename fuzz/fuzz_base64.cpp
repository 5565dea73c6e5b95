// Base64 transfer decoding: any bytes in.
#include "email/Base64.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray decoded = Base64::Decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    // Every four letters give at most three bytes.
    if (decoded.size() > qsizetype(size) / 4 * 3 + 3)
        __builtin_trap();
    return 0;
}
