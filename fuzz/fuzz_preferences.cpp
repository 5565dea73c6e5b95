// The preferences file reader: a file's text in, every innermost element a preference.
#include "FuzzSupport.h"
#include "common/PrefXmlReader.h"
#include "common/XMLFileEnvelope.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Dictionary<QString> preferences;
    PrefXmlReader reader;
    reader.Initialise(preferences);
    try {
        reader.Parse(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const XmlReaderException &) {
    }
    return 0;
}
