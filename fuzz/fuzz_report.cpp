// A processing report: its text in, read into the report window's pane, progress bar and message
// as the window loads a report file.
#include "FuzzSupport.h"
#include "platform/CancelException.h"
#include "reports/ReportXMLReader.h"
#include "ui/fieldeditor/FieldEditor.h"

#include <QLabel>
#include <QProgressBar>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Start(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FieldEditor *pane = new FieldEditor();
    static QProgressBar *progress = new QProgressBar();
    static QLabel *message = new QLabel();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qint32 expected = qint32(text.count(QStringLiteral("<Transaction"))) + 1;
    pane->SetText(QString());
    gCancelled = false;
    ReportXMLReader reader;
    reader.Initialise(pane, progress, message, expected);
    try {
        reader.Parse(text);
    } catch (const XmlReaderException &) {
    } catch (const CancelException &) {
    }
    (void)reader.ReportText();
    return 0;
}
