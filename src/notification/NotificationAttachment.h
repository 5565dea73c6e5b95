#pragma once

#include <QString>

// One attachment or inline image of a notification e-mail, loaded once from its file by the
// reference handler and written into the message by the MIME builder.
class NotificationAttachment {
public:
    // Fills the file's fields; a missing or unreadable file changes nothing and gives false.
    bool Load(const QString &file);

    // The fields of the platform's mail attachment.
    QString Name;
    // The file's bytes in Base64, lines of 76 characters joined by kEndOfLine.
    QString Data;
    QString ContentEncoding;
    QString MIMEType;
    QString MacType;
    QString MacCreator;

    // The file's location as the letter's reference names it.
    QString Url;
    // The inline image's identifier; empty for an attachment.
    QString ContentId;
    QString ContentType;
};
