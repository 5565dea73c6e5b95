#pragma once

#include <QByteArray>
#include <QString>

// One attachment of a message: a MIME part kept still encoded until its file is asked for, or a
// file that a mail client saved already. Files go into the shared "Attachments" folder of the
// documents folder under the attachment's name (a numbered variant of it when that name is
// taken) and are written once.
class EmailStoredAttachment {
public:
    // An attachment of the "Attachments" folder (made when missing) with no file yet.
    EmailStoredAttachment();
    // An attachment bound to a file that exists; its folder is the file's folder.
    explicit EmailStoredAttachment(const QString &file);
    virtual ~EmailStoredAttachment() = default;
    EmailStoredAttachment(const EmailStoredAttachment &) = delete;
    EmailStoredAttachment &operator=(const EmailStoredAttachment &) = delete;

    // The attachment's file, written the first time it is asked for. Throws EmailException.
    virtual QString GetAttachmentFile();
    virtual QString GetAttachmentFolder();
    virtual QString GetName();

    // A name taken from a message made fit to be a file of the folder: path separators and
    // control characters become "_", and so do ".." and a leading ".".
    static QString SafeFileName(const QString &name);
    // The n-th variant of a file name: "report (2).pdf".
    static QString NumberedName(const QString &name, int n);

    // The part as the message gave it: a range of the message's own bytes, kept by sharing them
    // (an attachment of megabytes is not copied); other bytes are copied.
    void SetData(const QByteArray &message, QByteArrayView part);
    QByteArrayView Data() const;

    QString Name;
    QString MIMEType;
    QString ContentEncoding;
    QString MacType;
    QString MacCreator;
    // The line end of the message the part came in. Data holds its line ends as the program's
    // one CR; the file gets back the ones that were sent.
    QByteArray LineEnd = QByteArrayLiteral("\r\n");

private:
    QString CreateFolder(const QString &folder);
    void SaveFile(const QString &file);

    QString pAttachmentFile;
    QString pFolder;
    QByteArray pBytes;
    qsizetype pOffset = 0;
    qsizetype pLength = 0;
};
