// Header decoding: a header field's value in (encoded words of any charset and either encoding),
// and the header block of a message cut into fields and their attributes.
#include "FuzzSupport.h"
#include "email/Email.h"
#include "services/StringHandler.h"

namespace {

class HeaderProbe : public Email {
public:
    using Email::Email;
    using Email::UTCreateAttributes;
    using Email::UTCreateHeaders;
    using Email::UTDisplayHeaders;
};

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)gStringHandler->DecodeHeading(value);
    HeaderProbe message(nullptr, 1, QByteArray());
    const Dictionary<QString> headers = message.UTCreateHeaders(value);
    (void)message.UTDisplayHeaders(headers);
    (void)message.UTCreateAttributes(value);
    return 0;
}
