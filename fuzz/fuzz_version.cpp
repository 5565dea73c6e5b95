// The version document a web server answers the version check with: its text in, read by the
// version reader, then every parameter the check asks of it.
#include "FuzzSupport.h"
#include "windows/application/DefXmlReader.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DefXmlReader reader;
    try {
        reader.Parse(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)).trimmed());
    } catch (const XmlReaderException &) {
        return 0;
    }
    for (const char *name : {"ApplicationName", "MajorVersion", "MinorVersion", "BugVersion", "applicationname"})
        (void)reader.GetParameter(QLatin1String(name));
    return 0;
}
