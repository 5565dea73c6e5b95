#include "notification/MIMEBuilder.h"

#include "common/AddressList.h"
#include "common/Globals.h"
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

// Servers refuse lines over 998 characters; RFC 2047 and 5322 ask for encoded words of at most
// 75 characters on lines of at most 78.
constexpr qsizetype kLineLimit = 78;
constexpr qsizetype kWordLimit = 75;

// The header with its value as Base64 encoded words of UTF-8, folded onto as many lines as it
// takes. A character's bytes never straddle two words, so each word decodes on its own.
QString EncodedHeader(const char *name, const QString &value)
{
    static const QString opener = QStringLiteral("=?UTF-8?B?");
    static const QString closer = QStringLiteral("?=");
    const QByteArray bytes = HeaderValue(value).toUtf8();
    QString header = QLatin1String(name) + QStringLiteral(": ");
    qsizetype column = header.size();
    qsizetype at = 0;
    do {
        const qsizetype room = std::min(kWordLimit, kLineLimit - column) - opener.size() - closer.size();
        qsizetype take = std::min(room / 4 * 3, bytes.size() - at);
        while (at + take < bytes.size() && take > 0 && (uchar(bytes.at(at + take)) & 0xC0) == 0x80)
            --take;
        header += opener + gStringHandler->EncryptBase64(bytes.mid(at, take)) + closer;
        at += take;
        if (at < bytes.size()) {
            header += kEOL + QLatin1Char(' ');
            column = 1;
        }
    } while (at < bytes.size());
    return header + kEOL;
}

// The header with an address list, folded after a comma where a line would grow past the limit.
QString AddressHeader(const char *name, const QString &value)
{
    QString header = QLatin1String(name) + QStringLiteral(": ");
    qsizetype lineStart = 0;
    const QStringList entries = AddressList::Pieces(HeaderValue(value));
    for (qsizetype index = 0; index < entries.size(); ++index) {
        QString entry = entries.at(index);
        if (index > 0) {
            header += QLatin1Char(',');
            // Room is kept for the comma that may follow the entry.
            if (header.size() - lineStart + entry.size() + 1 > kLineLimit) {
                header += kEOL;
                lineStart = header.size();
                // A continuation line starts with white space.
                if (!entry.startsWith(QLatin1Char(' ')) && !entry.startsWith(QLatin1Char('\t')))
                    entry.prepend(QLatin1Char(' '));
            }
        }
        header += entry;
    }
    return header + kEOL;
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

    const QString from = HeaderValue(fromText);
    QString text = AddressHeader("To", toText);
    if (!HeaderValue(ccText).isEmpty())
        text += AddressHeader("Cc", ccText);
    text += EncodedHeader("Subject", subjectText);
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
