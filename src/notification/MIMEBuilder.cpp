#include "notification/MIMEBuilder.h"

#include "app/Globals.h"
#include "notification/NotificationAttachment.h"
#include "notification/NotificationEmail.h"
#include "notification/Ticks.h"
#include "platform/Thread.h"
#include "services/StringHandler.h"

#include "BuildInfo.h"

#include <QRegularExpression>

namespace {

const QString &kEOL = kEndOfLine;

QString Boundary(const char *prefix)
{
    return QLatin1String(prefix) + QString::number(Ticks::Now());
}

QString Delimiter(const QString &boundary)
{
    return QStringLiteral("--") + boundary + kEOL;
}

QString Closing(const QString &boundary)
{
    return QStringLiteral("--") + boundary + QStringLiteral("--") + kEOL;
}

// A header value is one line: a line end inside it would start a header of its own.
QString HeaderValue(const QString &value)
{
    static const QRegularExpression lineEnds(QStringLiteral("[\r\n]"));
    QString flat = value;
    return flat.remove(lineEnds);
}

QString TextPart(const char *subtype, const QString &text)
{
    return QStringLiteral("Content-Type: text/") + QLatin1String(subtype) + QStringLiteral("; charset=UTF-8") + kEOL
           + QStringLiteral("Content-Transfer-Encoding: quoted-printable") + kEOL + kEOL
           + MIMEBuilder::EncodeQuotedPrintable(text) + kEOL + kEOL;
}

QString TypeWithName(const NotificationAttachment &part)
{
    return QStringLiteral("Content-Type: ") + part.ContentType + QStringLiteral("; name=\"") + HeaderValue(part.Name)
           + QStringLiteral("\"") + kEOL;
}

} // namespace

QString MIMEBuilder::EncodeQuotedPrintable(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString output;
    const QStringList lines = text.split(kEOL);
    for (qsizetype lineNo = 0; lineNo < lines.size(); ++lineNo) {
        if (lineNo > 0)
            output += kEOL;
        const QByteArray bytes = lines.at(lineNo).toUtf8();
        qsizetype column = 0;
        for (qsizetype at = 0; at < bytes.size(); ++at) {
            const uchar byte = uchar(bytes.at(at));
            const bool last = at == bytes.size() - 1;
            QString piece;
            // Blanks at a line's end would be taken for transport padding; "." at a line's start
            // is left to the SMTP client's transparency.
            if ((byte >= 33 && byte <= 126 && byte != '=') || ((byte == ' ' || byte == '\t') && !last))
                piece = QChar(byte);
            else
                piece = QStringLiteral("=") + QLatin1Char(hex[byte >> 4]) + QLatin1Char(hex[byte & 15]);
            // A soft break ("=") must fit within the 76 characters too.
            if (column + piece.size() > (last ? 76 : 75)) {
                output += QLatin1Char('=') + kEOL;
                column = 0;
            }
            output += piece;
            column += piece.size();
        }
    }
    return output;
}

QString MIMEBuilder::UTCreatePlainTextPart(const QString &htmlText)
{
    return TextPart("plain", gStringHandler->ConvertHTMLToPlainText(htmlText));
}

QString MIMEBuilder::UTCreateHTMLTextPart(const QString &htmlText, const NotificationAttachments &inlineImages)
{
    if (inlineImages.isEmpty())
        return TextPart("html", htmlText);
    const QString boundary = Boundary("MR--Oxendale--");
    QString part = QStringLiteral("Content-Type: multipart/related; boundary=") + boundary + kEOL + kEOL
                   + Delimiter(boundary) + TextPart("html", htmlText);
    for (const auto &image : inlineImages) {
        part += Delimiter(boundary)
                + QStringLiteral("Content-Disposition: inline; filename=\"") + HeaderValue(image->Name)
                + QStringLiteral("\"") + kEOL
                + QStringLiteral("Content-Id: <") + HeaderValue(image->ContentId) + QStringLiteral(">") + kEOL
                + QStringLiteral("Content-Transfer-Encoding: ") + image->ContentEncoding + kEOL
                + TypeWithName(*image) + kEOL + image->Data + kEOL + kEOL;
        Thread::Yield();
    }
    return part + Closing(boundary);
}

std::shared_ptr<NotificationEmail> MIMEBuilder::CreateMIMEFromHTML(const QString &toText, const QString &ccText,
                                                                   const QString &fromText,
                                                                   const QString &subjectText,
                                                                   const QString &htmlText,
                                                                   NotificationAttachments &attachments,
                                                                   const NotificationAttachments &inlineImages,
                                                                   qint32 sendMode)
{
    if (sendMode == 0)
        attachments += inlineImages;

    const QString cc = HeaderValue(ccText);
    const QString from = HeaderValue(fromText);
    QString text = QStringLiteral("To: ") + HeaderValue(toText) + kEOL;
    if (!cc.isEmpty())
        text += QStringLiteral("Cc: ") + cc + kEOL;
    text += QStringLiteral("Subject: =?UTF-8?B?") + gStringHandler->EncryptBase64(HeaderValue(subjectText))
            + QStringLiteral("?=") + kEOL;
    if (!from.isEmpty())
        text += QStringLiteral("From: ") + from + kEOL;
    text += QStringLiteral("Mime-Version: 1.0 ") + kEOL;
    text += QStringLiteral("X-Mailer: ") + QLatin1String(BuildInfo::kProductName) + kEOL;

    QString mixed;
    if (!attachments.isEmpty()) {
        mixed = Boundary("MM--Oxendale--");
        text += QStringLiteral("Content-Type: multipart/mixed; boundary=") + mixed + kEOL + kEOL + Delimiter(mixed);
    }

    if (sendMode == 0) {
        text += UTCreatePlainTextPart(htmlText);
    } else if (sendMode == 1) {
        text += UTCreateHTMLTextPart(htmlText, inlineImages);
    } else if (sendMode == 2) {
        const QString alternative = Boundary("MA--Oxendale--");
        text += QStringLiteral("Content-Type: multipart/alternative; boundary=") + alternative + kEOL + kEOL
                + Delimiter(alternative) + UTCreatePlainTextPart(htmlText) + Delimiter(alternative)
                + UTCreateHTMLTextPart(htmlText, inlineImages) + Closing(alternative) + kEOL;
    }

    if (!attachments.isEmpty()) {
        for (const auto &attachment : std::as_const(attachments)) {
            text += Delimiter(mixed) + QStringLiteral("Content-Disposition: attachment") + kEOL
                    + QStringLiteral("Content-Transfer-Encoding: ") + attachment->ContentEncoding + kEOL
                    + TypeWithName(*attachment) + kEOL + attachment->Data + kEOL + kEOL;
            Thread::Yield();
        }
        text += Closing(mixed);
    }
    return std::make_shared<NotificationEmail>(text);
}
