#include "email/EmailStoredAttachment.h"

#include "common/Globals.h"
#include "email/Base64.h"
#include "email/MailBuffers.h"
#include "email/QuotedPrintable.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "services/ApplicationFolder.h"
#include "services/FileHandler.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>

namespace {

const QString kUnableToSave = QStringLiteral(
    "Unable to save attachment to attachments folder;+ has been unable to save the attachment file  '*' to "
    "the attachments folder because *");

QString BuildMessage(const QString &messageTemplate, qint32 level, const QString &arguments)
{
    if (gError)
        return gError->BuildMessage(messageTemplate, level, arguments);
    return QString::number(level) + kSemiColon + messageTemplate + kSemiColon + arguments;
}

// A name is taken by any entry of the folder, a link that leads nowhere included.
bool IsTaken(const QString &file)
{
    const QFileInfo info(file);
    return info.exists() || info.isSymLink();
}

// A free numbered variant of a taken name. The folder keeps every file, so a name received
// every day has its variants taken from 2 on in a row: the first free one is found by doubling
// and halving, with a few looks however many there are (a hole left by a deleted file may be
// passed over).
QString FreeVariant(const QDir &folder, const QString &name)
{
    const auto path = [&](int n) { return folder.filePath(EmailStoredAttachment::NumberedName(name, n)); };
    int taken = 1;
    int free = 2;
    while (IsTaken(path(free))) {
        taken = free;
        free *= 2;
    }
    while (free - taken > 1) {
        const int middle = taken + (free - taken) / 2;
        (IsTaken(path(middle)) ? taken : free) = middle;
    }
    return path(free);
}

} // namespace

EmailStoredAttachment::EmailStoredAttachment()
{
    const QString documents = gAppFolder ? gAppFolder->GetFolder() : QString();
    pFolder = CreateFolder(QDir(documents).filePath(QStringLiteral("Attachments")));
}

EmailStoredAttachment::EmailStoredAttachment(const QString &file)
    : pAttachmentFile(file), pFolder(QFileInfo(file).absolutePath())
{
}

QString EmailStoredAttachment::GetAttachmentFolder()
{
    return pFolder;
}

QString EmailStoredAttachment::GetName()
{
    return Name;
}

QString EmailStoredAttachment::SafeFileName(const QString &name)
{
    QString safe = name;
    for (QChar &c : safe) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    safe.replace(QLatin1String(".."), QLatin1String("__"));
    if (safe.startsWith(QLatin1Char('.')))
        safe[0] = QLatin1Char('_');
    return safe;
}

QString EmailStoredAttachment::CreateFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.exists())
        return folder;
    QDir().mkpath(folder);
    const QFileInfo made(folder);
    if (gError && !made.isReadable())
        gError->Display(QStringLiteral("Unable to read email attachments;+ is unable to read the email attachments "
                                       "contained in the dedicated application folder '*' contained within your "
                                       "documents folder, within your account area. Please adjust the access "
                                       "rights and try again."),
                        3, made.fileName());
    if (gError && !made.isWritable())
        gError->Display(QStringLiteral("Unable to write email attachments;+ will be unable to write email "
                                       "attachments to the dedicated application folder '*' contained within your "
                                       "documents folder, within your account area. Please adjust the access "
                                       "rights and try again."),
                        3, made.fileName());
    return folder;
}

QString EmailStoredAttachment::GetAttachmentFile()
{
    if (!pAttachmentFile.isEmpty())
        return pAttachmentFile;

    // The file must be a child of the folder: a name that would lead elsewhere names no file.
    if (pFolder.isEmpty() || Name.isEmpty() || Name != SafeFileName(Name))
        throw EmailException(0, BuildMessage(kUnableToSave, 2, Errors::Arguments({Name})));

    // Each attachment is a file of its own: a name that another attachment (of any message, of
    // any run) holds already gets a numbered variant, never that file's content.
    const QDir folder(pFolder);
    QString file = folder.filePath(Name);
    if (IsTaken(file))
        file = FreeVariant(folder, Name);
    try {
        SaveFile(file);
    } catch (const FileIOException &error) {
        throw EmailException(0, BuildMessage(kUnableToSave, 2, Errors::Arguments({Name, error.GetReason()})));
    }
    // Off the Mac a file cannot carry MacType and MacCreator without being renamed, and the
    // file must keep the attachment's name; the codes stay on the attachment only.
    pAttachmentFile = file;
    return pAttachmentFile;
}

QString EmailStoredAttachment::NumberedName(const QString &name, int n)
{
    const QString number = QStringLiteral(" (%1)").arg(n);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return name + number;
    return name.left(dot) + number + name.mid(dot);
}

void EmailStoredAttachment::SetData(const QByteArray &message, QByteArrayView part)
{
    const char *const begin = message.constData();
    if (!part.isEmpty() && part.data() >= begin && part.data() + part.size() <= begin + message.size()) {
        pBytes = message;
        pOffset = part.data() - begin;
    } else {
        pBytes = part.toByteArray();
        pOffset = 0;
    }
    pLength = part.size();
}

QByteArrayView EmailStoredAttachment::Data() const
{
    return QByteArrayView(pBytes).sliced(pOffset, pLength);
}

// The text with each CR made the line end that was sent, into out.
static void RestoreLineEnds(QByteArrayView text, const QByteArray &lineEnd, QByteArray &out)
{
    out.resize(text.size() + text.count('\r') * (lineEnd.size() - 1));
    char *to = out.data();
    for (const char c : text) {
        if (c == '\r')
            to = std::copy(lineEnd.begin(), lineEnd.end(), to);
        else
            *to++ = c;
    }
}

void EmailStoredAttachment::SaveFile(const QString &file)
{
    if (!gFileHandler)
        throw FileIOException(Name, QStringLiteral("the file cannot be located on permanent store"));
    // Decoded into buffers the next large part or message uses again.
    QByteArray decoded = MailBuffers::Bytes(pLength);
    QByteArray sent;
    const QString encoding = ContentEncoding.toUpper();
    if (encoding == QLatin1String("BASE64")) {
        Base64::Decode(Data(), decoded);
    } else if (encoding == QLatin1String("QUOTED-PRINTABLE")) {
        // The message was read with one CR for each line end; the file is the one that was sent.
        sent = MailBuffers::Bytes(pLength);
        RestoreLineEnds(Data(), LineEnd, sent);
        QuotedPrintable::Decode(sent, decoded);
    } else {
        RestoreLineEnds(Data(), LineEnd, decoded);
    }
    const auto giveBack = [&] {
        MailBuffers::GiveBack(decoded);
        MailBuffers::GiveBack(sent);
    };
    try {
        gFileHandler->WriteFile(file, decoded);
    } catch (...) {
        giveBack();
        throw;
    }
    giveBack();
}
