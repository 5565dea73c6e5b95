// One whole message in, as a source hands it over: the MIME walk and every field a definition
// may ask of it.
#include "FuzzSupport.h"
#include "email/Email.h"
#include "errors/ApplicationException.h"

#include <QDir>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Email message(nullptr, 1, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    (void)message.IsNotFullyLoaded();
    (void)message.GetMessageId();
    (void)message.GetPlainText();
    (void)message.GetHTMLText();
    (void)message.GetRichText();
    (void)message.GetBody();
    (void)message.GetSource();
    (void)message.GetAttachmentDetails();
    (void)message.HasInvalidData();
    for (const char *name :
         {"All Headers", "Date", "From", "To", "Cc", "Bcc", "Subject", "Message Id", "Local Date", "Local Time",
          "Local DateTime", "SQL Date", "SQL Time", "SQL DateTime", "GMT Date", "GMT Time", "GMT DateTime",
          "Local SQL DateTime", "Body of Email", "Body of Email (Plain Text)", "Body of Email (HTML Text)",
          "Body of Email (Rich Text)", "Attached Files", "Content-Type", "X-Mailer"})
        (void)message.ExtractField(QLatin1String(name));
    (void)message.GetExtractionWarnings();
    // Saving an attachment may fail as it would for a user (a name that leads out of the folder);
    // the message says so with the program's own error.
    try {
        if (!message.GetAttachments().isEmpty())
            QDir(QStringLiteral("Attachments")).removeRecursively();
    } catch (const EmailException &) {
    }
    return 0;
}
