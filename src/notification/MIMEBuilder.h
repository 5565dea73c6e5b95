#pragma once

#include "notification/ReferenceHandler.h"

#include <QByteArray>
#include <QString>
#include <memory>

class NotificationEmail;

// Builds the MIME text of one notification e-mail from its resolved pieces: plain text, HTML
// or both as alternatives, inline images in a related container, attachments in a mixed one.
// Lines end with kEndOfLine; the SMTP client makes them CR LF on the wire.
class MIMEBuilder {
public:
    // sendMode: 0 plain text (inline images then travel as attachments, appended to the
    // caller's list), 1 HTML, 2 both. The header values lose their line ends; the subject
    // becomes encoded words and long header lines are folded.
    static std::shared_ptr<NotificationEmail> CreateMIMEFromHTML(const QString &toText, const QString &ccText,
                                                                 const QString &fromText, const QString &subjectText,
                                                                 const QString &htmlText,
                                                                 NotificationAttachments &attachments,
                                                                 const NotificationAttachments &inlineImages,
                                                                 qint32 sendMode);

    // Quoted-printable (RFC 2045) of the text's UTF-8 bytes: each line end of the text stays a
    // line end, lines longer than 76 characters are broken softly.
    static QString EncodeQuotedPrintable(const QString &text);

private:
    static QString UTCreatePlainTextPart(const QString &htmlText);
    static QString UTCreateHTMLTextPart(const QString &htmlText, const NotificationAttachments &inlineImages);
};
