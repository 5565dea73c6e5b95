// The attachment steps of Email: parts and mail-client files become stored attachments, which
// are written on demand, listed as file URLs and described.
#include "email/Email.h"

#include "common/Globals.h"
#include "email/EmailStoredAttachment.h"
#include "services/FileHandler.h"
#include "services/StringHandler.h"

#include <QFileInfo>
#include <QUrl>

// Returns the stored name, or an empty string when the part is Finder data (an "applefile"
// subtype) or comes after kMaxAttachments. The part stays encoded until its file is asked for.
QString Email::UTExtractAttachment(const Dictionary<QString> &partHeaders, const QString &mimeType,
                                   const Dictionary<QString> &contentTypeAttributes,
                                   const Dictionary<QString> *dispositionAttributes, QByteArrayView content)
{
    // The resource fork and Finder data of a Mac file: nothing to keep.
    if (mimeType.section(QLatin1Char('/'), 1, 1).trimmed().compare(QLatin1String("applefile"), Qt::CaseInsensitive)
        == 0)
        return QString();
    // The counter rises before the limit test, so parts past the limit still advance it. The
    // number is both the map key and the suffix of the fallback name: a third part with no name
    // becomes "Attachment-3".
    ++pAttachmentNo;
    if (pAttachmentNo > kMaxAttachments)
        return QString();

    auto attachment = std::make_shared<EmailStoredAttachment>();
    // When content lies inside pRawBody, the attachment shares those bytes instead of copying
    // them. SaveFile later restores the line ends from LineEnd.
    attachment->SetData(pRawBody, content);
    attachment->LineEnd = pLineEnd;
    attachment->MIMEType = mimeType;
    // When an attribute is absent, the lookup's default is an empty string, and that empty string
    // is what gets converted.
    attachment->MacType =
        gStringHandler->ConvertHexToChar(contentTypeAttributes.Lookup(QStringLiteral("x-mac-type"), QString()));
    attachment->MacCreator =
        gStringHandler->ConvertHexToChar(contentTypeAttributes.Lookup(QStringLiteral("x-mac-creator"), QString()));

    // The name comes from the disposition's filename, then the content type's name, then the
    // numbered fallback.
    QString name;
    if (dispositionAttributes)
        name = dispositionAttributes->Lookup(QStringLiteral("filename"), QString());
    if (name.isEmpty())
        name = contentTypeAttributes.Lookup(QStringLiteral("name"), QString());
    if (name.isEmpty())
        name = QStringLiteral("Attachment-") + QString::number(pAttachmentNo);
    // The sender chooses the name: it must not lead out of the attachments folder.
    attachment->Name = EmailStoredAttachment::SafeFileName(name);

    // Only the header's main value is kept. SaveFile decodes when it reads BASE64 or
    // QUOTED-PRINTABLE in any case; any other value is written as is.
    const QString transferEncoding = partHeaders.Lookup(QStringLiteral("Content-Transfer-Encoding"), QString());
    if (!transferEncoding.isEmpty())
        attachment->ContentEncoding = UTCreateAttributes(transferEncoding).Lookup(QStringLiteral("value"), QString());

    // The key only grows, so an insert never replaces an earlier attachment.
    pAttachments.insert(pAttachmentNo, attachment);
    return attachment->GetName();
}

// Each separated reference becomes an attachment bound to a file that already exists, so nothing
// is written for it. Its folder is the file's own folder.
void Email::UTExtractHeaderAttachments(const QString &references)
{
    if (references.isEmpty())
        return;
    const QStringList fields = references.split(kURLSeparator);
    for (const QString &raw : fields) {
        const QString field = raw.trimmed();
        QString file;
        if (field.left(7).compare(QLatin1String("File://"), Qt::CaseInsensitive) == 0) {
            QUrl url(field);
            if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
                url.setHost(QString());
            file = url.toLocalFile();
        } else if (gFileHandler) {
            file = gFileHandler->CreateFolderItemFromPath(field);
        }
        // Missing files are skipped before the counter rises, so they use up no number.
        if (file.isEmpty() || !QFileInfo::exists(file))
            continue;
        auto attachment = std::make_shared<EmailStoredAttachment>(file);
        attachment->Name = QFileInfo(file).fileName();
        ++pAttachmentNo;
        if (pAttachmentNo <= kMaxAttachments)
            pAttachments.insert(pAttachmentNo, attachment);
    }
}

// The body is parsed first so its parts exist. Asking for each file writes it the first time, and
// that write can throw EmailException.
QString Email::GetAttachments()
{
    UTParseBody();
    QString list;
    bool first = true;
    for (const auto &attachment : std::as_const(pAttachments)) {
        const QString file = attachment->GetAttachmentFile();
        if (!first)
            list += gDEDelimiter;
        // Each path is given as a percent-encoded file URL. These URLs are joined with
        // gDEDelimiter.
        list += QString::fromLatin1(QUrl::fromLocalFile(file).toEncoded());
        first = false;
    }
    return list;
}

QString Email::GetAttachmentDetails()
{
    UTParseBody();
    return UTCompileAttachmentDetails();
}

// n is the attachment's place in this listing, and Content Id is its map key.
QString Email::UTCompileAttachmentDetails()
{
    QString details;
    int n = 0;
    for (auto it = pAttachments.cbegin(); it != pAttachments.cend(); ++it) {
        const std::shared_ptr<EmailStoredAttachment> &attachment = it.value();
        ++n;
        // When a file handler exists, the folder is shown as a Mac path; otherwise it is shown as
        // stored.
        const QString folder = gFileHandler ? gFileHandler->ConvertURLToMacPath(attachment->GetAttachmentFolder())
                                            : attachment->GetAttachmentFolder();
        const QString indent = QStringLiteral("      ");
        details += QStringLiteral("   Attachment No. ") + QString::number(n) + QStringLiteral("  ")
            + attachment->Name + kEndOfLine;
        details += kEndOfLine;
        details += indent + QStringLiteral("Location : ") + folder + kEndOfLine;
        details += indent + QStringLiteral("MIME Type : ")
            + (attachment->MIMEType.isEmpty() ? QStringLiteral("Unknown") : attachment->MIMEType) + kEndOfLine;
        details += indent + QStringLiteral("Encoding : ")
            + (attachment->ContentEncoding.isEmpty() ? QStringLiteral("None") : attachment->ContentEncoding)
            + kEndOfLine;
        details += indent + QStringLiteral("Content Id : ") + QString::number(it.key()) + kEndOfLine;
        details += kEndOfLine + kEndOfLine;
    }
    return details;
}
