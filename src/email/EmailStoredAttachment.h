#pragma once

#include <QByteArray>
#include <QString>

// One attachment of a message: a MIME part kept still encoded until its file is asked for, or a
// file that a mail client saved already. Files go into the shared "Attachments" folder of the
// documents folder under the attachment's name and are written once.
class EmailStoredAttachment {
public:
    // An attachment of the "Attachments" folder (made when missing) with no file yet.
    EmailStoredAttachment();
    // An attachment bound to a file that exists; its folder is the file's folder.
    explicit EmailStoredAttachment(const QString &file);
    virtual ~EmailStoredAttachment() = default;
    EmailStoredAttachment(const EmailStoredAttachment &) = delete;
    EmailStoredAttachment &operator=(const EmailStoredAttachment &) = delete;

    // The attachment's file, written first when it does not exist yet. Throws EmailException.
    virtual QString GetAttachmentFile();
    virtual QString GetAttachmentFolder();
    virtual QString GetName();

    // A name taken from a message made fit to be a file of the folder: path separators and
    // control characters become "_", and so do ".." and a leading ".".
    static QString SafeFileName(const QString &name);

    // The part as the message gave it.
    QString Name;
    QString MIMEType;
    QString ContentEncoding;
    QByteArray Data;
    QString MacType;
    QString MacCreator;

private:
    QString CreateFolder(const QString &folder);
    void SaveFile();

    QString pAttachmentFile;
    QString pFolder;
    bool pDecoded = false;
};
