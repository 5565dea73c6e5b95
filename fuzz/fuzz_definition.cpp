// The definition file reader: a file's bytes in, opened as the definitions store opens one, and
// written back out when it was taken. A file that cannot be read, is not well-formed or puts a
// group where none lives is refused with the program's own errors.
#include "FuzzSupport.h"
#include "definitions/Definition.h"
#include "errors/FileIOException.h"
#include "errors/FileXMLException.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString file = QStringLiteral("input.tyDs");
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            __builtin_trap();
        out.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    try {
        Definition definition(file);
        (void)definition.SaveAsXML();
    } catch (const FileXMLException &) {
    } catch (const FileIOException &) {
    }
    return 0;
}
