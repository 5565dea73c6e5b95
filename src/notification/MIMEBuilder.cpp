#include "notification/MIMEBuilder.h"

#include "common/AddressList.h"
#include "common/Globals.h"
#include "notification/NotificationAttachment.h"
#include "notification/NotificationEmail.h"
#include "notification/Ticks.h"
#include "platform/Thread.h"
#include "services/StringHandler.h"

#include "BuildInfo.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>
#include <algorithm>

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

// The value as Base64 encoded words of UTF-8, the first starting at the column given, folded
// onto as many lines as it takes; `reserve` characters stay free after the last word. A
// character's bytes never straddle two words, so each word decodes on its own.
QString EncodedWords(const QString &value, qsizetype column, qsizetype reserve = 0)
{
    static const QString opener = QStringLiteral("=?UTF-8?B?");
    static const QString closer = QStringLiteral("?=");
    const QByteArray bytes = HeaderValue(value).toUtf8();
    QString words;
    qsizetype at = 0;
    do {
        qsizetype room = std::min(kWordLimit, kLineLimit - column - reserve) - opener.size() - closer.size();
        // Too far along the line for a word of one character: the words start on the next.
        if (room < 4 && column > 1) {
            words += kEOL + QLatin1Char(' ');
            column = 1;
            room = std::min(kWordLimit, kLineLimit - column - reserve) - opener.size() - closer.size();
        }
        qsizetype take = std::min(room / 4 * 3, bytes.size() - at);
        while (at + take < bytes.size() && take > 0 && (uchar(bytes.at(at + take)) & 0xC0) == 0x80)
            --take;
        words += opener + gStringHandler->EncryptBase64(bytes.mid(at, take)) + closer;
        at += take;
        if (at < bytes.size()) {
            words += kEOL + QLatin1Char(' ');
            column = 1;
        }
    } while (at < bytes.size());
    return words;
}

QString EncodedHeader(const char *name, const QString &value)
{
    const QString header = QLatin1String(name) + QStringLiteral(": ");
    return header + EncodedWords(value, header.size()) + kEOL;
}

bool IsAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// A parameter value as a quoted string: its quotes and backslashes escaped.
QString Quoted(const QString &value)
{
    QString quoted(QLatin1Char('"'));
    for (const QChar c : HeaderValue(value)) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// A file name parameter. An ASCII name is a quoted string; any other name goes on lines of its
// own, as RFC 2231 writes it ("filename*=UTF-8''...", cut into numbered sections where long) for
// the Content-Disposition, or as RFC 2047 words in quotes for the "name" of the Content-Type,
// which older readers take. 8-bit bytes in a header are refused by strict servers.
QString FileNameParameter(const char *parameter, const QString &name)
{
    const QString key = QLatin1String(parameter);
    if (IsAscii(name))
        return QStringLiteral("; ") + key + QLatin1Char('=') + Quoted(name);
    const QString lead = QLatin1Char(';') + kEOL + QLatin1Char(' ');
    if (key != QLatin1String("filename"))
        return lead + key + QStringLiteral("=\"") + EncodedWords(name, key.size() + 3, 1) + QLatin1Char('"');
    static const char hex[] = "0123456789ABCDEF";
    QStringList pieces{QStringLiteral("UTF-8''")};
    constexpr qsizetype kPiece = 56;
    // A character's bytes stay in one section, for readers that decode each on its own.
    for (const char32_t character : HeaderValue(name).toUcs4()) {
        QString piece;
        for (const char byte : QString::fromUcs4(&character, 1).toUtf8()) {
            const uchar b = uchar(byte);
            // RFC 2231 attribute-char: printable ASCII other than the tspecials, "*", "'" and "%".
            static const QByteArray specials("()<>@,;:\\\"/[]?=*'%");
            if (b > 32 && b < 127 && !specials.contains(char(b)))
                piece += QLatin1Char(char(b));
            else
                piece += QStringLiteral("%") + QLatin1Char(hex[b >> 4]) + QLatin1Char(hex[b & 15]);
        }
        if (pieces.last().size() + piece.size() > kPiece)
            pieces.append(QString());
        pieces.last() += piece;
    }
    if (pieces.size() == 1)
        return lead + key + QStringLiteral("*=") + pieces.first();
    QString sections;
    for (qsizetype index = 0; index < pieces.size(); ++index)
        sections += lead + key + QLatin1Char('*') + QString::number(index) + QStringLiteral("*=") + pieces.at(index);
    return sections;
}

// The domain of the sender's address for the Message-ID; one that cannot stand there gives the
// machine's own name.
QString MessageIdDomain(const QString &from)
{
    static const QRegularExpression dotAtom(
        QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*$"));
    const QString address = AddressList::Address(from);
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    const QString domain = at < 0 ? QString() : QString::fromLatin1(QUrl::toAce(address.mid(at + 1)));
    if (dotAtom.match(domain).hasMatch())
        return domain;
    const QString host = QSysInfo::machineHostName();
    return dotAtom.match(host).hasMatch() ? host : QStringLiteral("localhost");
}

// RFC 5322 3.3, in English whatever the locale.
QString DateHeader(const QDateTime &when)
{
    const qint32 offset = when.offsetFromUtc() / 60;
    const qint32 size = offset < 0 ? -offset : offset;
    const auto twoDigits = [](qint32 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("Date: ") + QLocale::c().toString(when, QStringLiteral("ddd, d MMM yyyy HH:mm:ss "))
           + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) + twoDigits(size / 60) + twoDigits(size % 60) + kEOL;
}

// One mailbox whose display name is outside ASCII: the name as encoded words (RFC 2047 5(3)),
// its first one starting at the column given, then the address in brackets. Any other entry
// stays as it is: an address outside ASCII has no encoded form.
QString HeaderMailbox(const QString &entry, qsizetype column)
{
    const QString mailbox = entry.trimmed();
    const qsizetype open = AddressList::AngleStart(mailbox);
    const QStringList alone = AddressList::Mailboxes(mailbox);
    if (IsAscii(entry) || open <= 0 || alone.size() != 1 || alone.first() != mailbox
        || !IsAscii(mailbox.mid(open)))
        return entry;
    QString name = mailbox.left(open).trimmed();
    if (name.size() >= 2 && name.front() == QLatin1Char('"') && name.back() == QLatin1Char('"')) {
        QString bare;
        for (qsizetype i = 1; i < name.size() - 1; ++i) {
            if (name.at(i) == QLatin1Char('\\') && i + 1 < name.size() - 1)
                ++i;
            bare += name.at(i);
        }
        name = bare;
    }
    const QString address = mailbox.mid(open);
    QString text = QLatin1Char(' ') + EncodedWords(name, column + 1);
    const qsizetype lineEnd = text.lastIndexOf(kEOL);
    const qsizetype lastLine = lineEnd < 0 ? column + text.size() : text.size() - lineEnd - 1;
    // The address, and the comma that may follow it, go on a line of their own if need be.
    if (lastLine + 1 + address.size() + 1 > kLineLimit)
        text += kEOL;
    return text + QLatin1Char(' ') + address;
}

// The header with an address list, folded after a comma where a line would grow past the limit.
QString AddressHeader(const char *name, const QString &value)
{
    QString header = QLatin1String(name) + QStringLiteral(":");
    qsizetype lineStart = 0;
    const QStringList entries = AddressList::Pieces(HeaderValue(value));
    for (qsizetype index = 0; index < entries.size(); ++index) {
        QString entry = entries.at(index);
        // The first entry follows the colon after a blank.
        if (index == 0)
            entry.prepend(QLatin1Char(' '));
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
        if (!IsAscii(entry)) {
            entry = HeaderMailbox(entry, header.size() - lineStart);
            header += entry;
            if (const qsizetype lineEnd = header.lastIndexOf(kEOL); lineEnd >= lineStart)
                lineStart = lineEnd + kEOL.size();
            continue;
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
    return QStringLiteral("Content-Type: ") + part.ContentType + FileNameParameter("name", part.Name) + kEOL;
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
                + QStringLiteral("Content-Disposition: inline") + FileNameParameter("filename", image->Name) + kEOL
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
        text += AddressHeader("From", from);
    // RFC 5322 requires a Date; large providers refuse a letter without a Message-ID.
    text += DateHeader(NotificationEmail::Now());
    text += QStringLiteral("Message-ID: <") + QUuid::createUuid().toString(QUuid::Id128) + QLatin1Char('@')
            + MessageIdDomain(fromText) + QLatin1Char('>') + kEOL;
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
            // An ASCII name keeps to "name" alone; another one also has "filename*", the form
            // readers decode today.
            text += Delimiter(mixed) + QStringLiteral("Content-Disposition: attachment")
                    + (IsAscii(attachment->Name) ? QString() : FileNameParameter("filename", attachment->Name)) + kEOL
                    + QStringLiteral("Content-Transfer-Encoding: ") + attachment->ContentEncoding + kEOL
                    + TypeWithName(*attachment) + kEOL + attachment->Data + kEOL + kEOL;
            Thread::Yield();
        }
        text += Closing(mixed);
    }
    return std::make_shared<NotificationEmail>(text);
}
