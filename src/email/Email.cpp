#include "email/Email.h"
#include "email/MailText.h"

#include "common/Globals.h"
#include "definitions/IEmailController.h"
#include "email/Base64.h"
#include "email/EmailStoredAttachment.h"
#include "email/MailBuffers.h"
#include "email/QuotedPrintable.h"
#include "platform/Thread.h"
#include "services/StringHandler.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QUtf8StringView>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using MailText::IsTrimmable;
using MailText::Trim;

// True when the text holds nothing but spaces, tabs and line ends (no copy, unlike Trim).
template <typename Text>
bool IsBlank(const Text &text)
{
    for (const auto c : text) {
        if (!IsTrimmable(c))
            return false;
    }
    return true;
}

// Every CR LF, CR or LF becomes the program's one-character line end (CR), in place: the text
// only shrinks, so a body of megabytes needs no second buffer. A text without LF is not touched
// (nor detached).
template <typename Text>
void NormaliseLineEnds(Text &text)
{
    using Unit = std::remove_reference_t<decltype(*text.data())>;
    qsizetype in = text.indexOf(Unit('\n'));
    if (in < 0)
        return;
    const qsizetype n = text.size();
    Unit *const data = text.data();
    qsizetype out = in;
    // The character read before in, read before anything is written over it.
    Unit before = in > 0 ? data[in - 1] : Unit(0);
    // One unit: an LF after a CR goes, any other LF becomes a CR.
    const auto step = [&](qsizetype at) {
        const Unit c = data[at];
        const bool lineFeed = c == Unit('\n');
        data[out] = lineFeed ? Unit('\r') : c;
        out += !(lineFeed && before == Unit('\r'));
        before = c;
    };
#if defined(__SSE2__)
    // Sixteen bytes a step. Each block is loaded before anything is stored, and out is never
    // after in, so nothing unread is overwritten. A block without LF moves whole; one with a
    // single LF (a line of mail is longer than a block) loses it or has it made a CR in the
    // register; one with more goes unit by unit.
    constexpr bool kBytes = sizeof(Unit) == 1;
    constexpr qsizetype kBlock = 16 / sizeof(Unit);
    const __m128i lineFeeds = kBytes ? _mm_set1_epi8('\n') : _mm_set1_epi16('\n');
    const __m128i carriageReturns = kBytes ? _mm_set1_epi8('\r') : _mm_set1_epi16('\r');
    const __m128i positions = kBytes ? _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)
                                     : _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    while (in + kBlock <= n) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + in));
        const __m128i hits = kBytes ? _mm_cmpeq_epi8(block, lineFeeds) : _mm_cmpeq_epi16(block, lineFeeds);
        const unsigned mask = unsigned(_mm_movemask_epi8(hits));
        const unsigned first = mask ? unsigned(__builtin_ctz(mask)) : 0;
        if (mask && mask >> first != (kBytes ? 1u : 3u)) {
            for (const qsizetype end = in + kBlock; in < end; ++in)
                step(in);
            continue;
        }
        __m128i result = block;
        qsizetype length = kBlock;
        if (mask) {
            const qsizetype at = first / sizeof(Unit);
            if ((at > 0 ? data[in + at - 1] : before) == Unit('\r')) {
                // The units after the LF move down one.
                const __m128i at128 = kBytes ? _mm_set1_epi8(char(at)) : _mm_set1_epi16(short(at));
                const __m128i kept = kBytes ? _mm_cmplt_epi8(positions, at128) : _mm_cmplt_epi16(positions, at128);
                result = _mm_or_si128(_mm_and_si128(kept, block),
                                      _mm_andnot_si128(kept, _mm_srli_si128(block, sizeof(Unit))));
                --length;
            } else {
                result = _mm_or_si128(_mm_andnot_si128(hits, block), _mm_and_si128(hits, carriageReturns));
            }
        }
        before = data[in + kBlock - 1];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(data + out), result);
        out += length;
        in += kBlock;
    }
#endif
    for (; in < n; ++in)
        step(in);
    text.truncate(out);
}

// The line end a text came with, judged by its first one; the given one when it has none.
QByteArray LineEndOf(QByteArrayView text, const QByteArray &none)
{
    const auto at = std::find_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; });
    if (at == text.end())
        return none;
    if (*at == '\n')
        return QByteArrayLiteral("\n");
    return at + 1 != text.end() && at[1] == '\n' ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\r");
}

// Appends the pieces with one allocation: a sum "a + b + c" would copy a part's text at every "+".
void AppendAll(QString &to, std::initializer_list<QStringView> pieces)
{
    qsizetype size = to.size();
    for (const QStringView piece : pieces)
        size += piece.size();
    // Grown geometrically: a multipart body appends part after part.
    if (size > to.capacity())
        to.reserve(std::max(size, 2 * to.capacity()));
    for (const QStringView piece : pieces)
        to += piece;
}

bool IsUtf8Name(const QByteArray &name)
{
    const QByteArray n = name.trimmed().toLower();
    return n.isEmpty() || n == "utf-8" || n == "utf8";
}

bool IsValidUtf8(const QByteArray &bytes)
{
    return QUtf8StringView(bytes).isValidUtf8();
}

// Where the header block of a text with one-character line ends stops: the block is what stands
// before headerEnd, the body what follows from bodyStart on.
struct HeaderSplit {
    qsizetype headerEnd;
    qsizetype bodyStart;
};

// The block ends at its first empty line, or at a line of text after a header (mail readers
// start the body there). Lines before the first header belong to no header and are passed over.
// None: the whole text is header block.
std::optional<HeaderSplit> SplitHeaderBlock(QByteArrayView text)
{
    const char lineEnd = char(kEndOfLine.at(0).unicode());
    bool inHeader = false;
    qsizetype lineStart = 0;
    while (lineStart < text.size()) {
        qsizetype end = text.indexOf(lineEnd, lineStart);
        if (end < 0)
            end = text.size();
        switch (MailText::KindOfHeaderLine(text.sliced(lineStart, end - lineStart))) {
        case MailText::HeaderLine::Empty:
            // A line end that opens the text makes no empty line on its own.
            if (lineStart > 0)
                return HeaderSplit{lineStart - 1, end + 1};
            break;
        case MailText::HeaderLine::Field:
            inHeader = true;
            break;
        case MailText::HeaderLine::Text:
            if (inHeader)
                return HeaderSplit{lineStart, lineStart};
            break;
        case MailText::HeaderLine::Continuation:
            break;
        }
        lineStart = end + 1;
    }
    return std::nullopt;
}

// The end of the text's view, as a view from the given point of it on.
QByteArrayView From(QByteArrayView whole, const char *at)
{
    return whole.sliced(at - whole.data());
}

bool Equal(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The transfer encodings that change the bytes; every other leaves a part as it stands.
bool IsBase64(const QString &transferEncoding)
{
    return transferEncoding.toUpper() == QLatin1String("BASE64");
}

bool IsQuotedPrintable(const QString &transferEncoding)
{
    return transferEncoding.toUpper() == QLatin1String("QUOTED-PRINTABLE");
}

// A Base64 or quoted-printable part decoded into out.
void DecodeTransfer(const QString &transferEncoding, QByteArrayView text, QByteArray &out)
{
    if (IsBase64(transferEncoding))
        Base64::Decode(text, out);
    else if (text.endsWith('=') && !text.endsWith("=="))
        QuotedPrintable::Decode(text.chopped(1), out);
    else
        QuotedPrintable::Decode(text, out);
}

} // namespace

Email::Email(std::shared_ptr<IEmailController> source, qint32 messageNo, QByteArray text,
             const QByteArray &encoding)
    : pEmailController(std::move(source)), pMessageNo(messageNo), pTextEncoding(encoding.trimmed())
{
    pLineEnd = LineEndOf(text, pLineEnd);
    NormaliseLineEnds(text);
    UTSetPattern(QString());
    pInvalidData = !IsValidUtf8(text);

    const QByteArrayView whole(text);
    const std::optional<HeaderSplit> split = SplitHeaderBlock(whole);
    pRawHeaders = UTRawText(Trim(split ? whole.first(split->headerEnd) : whole));
    if (split) {
        const QByteArrayView body = Trim(whole.sliced(split->bodyStart));
        const qsizetype bodyStart = body.data() - whole.data();
        const qsizetype bodySize = body.size();
        // The body is nearly all of a large message: cut out of the text's buffer in place.
        pRawBody = std::move(text);
        pRawBody.truncate(bodyStart + bodySize);
        pRawBody.remove(0, bodyStart);
    }
    pHeaders = UTCreateHeaders(pRawHeaders);
    // Only the message's source may name files on this computer as its attachments.
    pHeaders.Remove(QStringLiteral("X-Resolved-Attachments"));
    pHeaders.Remove(QStringLiteral("X-Unresolved-Attachments"));
}

Email::~Email()
{
    // The large texts go to the next message. A text shared by two of them (the body of a
    // one-part message is its plain text) is given back by the last.
    pCheckedField.clear();
    pRegMatch.reset();
    for (QString *text : {&pPlainText, &pHTMLText, &pRichText, &pBody})
        MailBuffers::GiveBack(*text);
    // The attachments share the message's bytes: gone first, the bytes can go back too.
    pAttachments.clear();
    MailBuffers::GiveBack(pRawBody);
}

void Email::UTSetPattern(const QString &pattern)
{
    pRegEx = StringHandler::Matcher(pattern);
}

QString Email::UTRawText(QByteArrayView bytes)
{
    if (!IsUtf8Name(pTextEncoding)) {
        QStringDecoder decoder(pTextEncoding.constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    QByteArray repaired = bytes.toByteArray();
    gStringHandler->ReplaceInvalidChars(repaired, QByteArrayLiteral("UTF-8"));
    return QString::fromUtf8(repaired);
}

Dictionary<QString> Email::UTCreateHeaders(const QString &headerText)
{
    Dictionary<QString> headers;
    headers.Value(QStringLiteral("From"), QStringLiteral("???"));
    headers.Value(QStringLiteral("Subject"), QStringLiteral("???"));
    headers.Value(QStringLiteral("Date"), QStringLiteral("???"));

    // A header begins on a line whose first run of non-blank characters holds a colon; a folded
    // line continues the header before it, and is joined to it without its line end. A line of
    // text after a header ends the block (see SplitHeaderBlock).
    QString name;
    QString value;
    bool inHeader = false;
    const QStringView text(headerText);
    qsizetype lineStart = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(kEndOfLine, lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView line = text.mid(lineStart, lineEnd - lineStart);
        const MailText::HeaderLine kind = MailText::KindOfHeaderLine(line);
        if (kind == MailText::HeaderLine::Field) {
            if (inHeader)
                headers.Value(name, Trim(value));
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            name = Trim(line.left(colon));
            value = line.mid(colon + 1).toString();
            inHeader = true;
        } else if (inHeader && kind == MailText::HeaderLine::Text) {
            break;
        } else if (inHeader) {
            value += line;
        }
        lineStart = lineEnd + 1;
    }
    if (inHeader)
        headers.Value(name, Trim(value));
    return headers;
}

Dictionary<QString> Email::UTCreateAttributes(const QString &headerValue)
{
    Dictionary<QString> attributes;
    const QStringList fields = headerValue.split(QLatin1Char(';'));
    for (const QString &raw : fields) {
        const QString field = Trim(raw);
        if (field.isEmpty())
            continue;
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        if (equals >= 0) {
            QString value = Trim(QStringView(field).mid(equals + 1));
            value.remove(QLatin1Char('"'));
            attributes.Value(Trim(QStringView(field).left(equals)), value);
        } else {
            attributes.Value(QStringLiteral("value"), field);
        }
    }
    return attributes;
}

QString Email::UTDisplayHeaders(const Dictionary<QString> &headers)
{
    QString block;
    for (const char *name : {"From", "To", "Subject", "Date"}) {
        const QString value = headers.Lookup(QLatin1String(name), QString());
        if (!value.isEmpty())
            block += kEndOfLine + QLatin1String(name) + QStringLiteral(" : ") + value;
    }
    return block + kEndOfLine;
}

QString Email::GetMessageId()
{
    return pHeaders.Lookup(QStringLiteral("Message-Id"), QStringLiteral("Unknown"));
}

QStringList Email::GetExtractionWarnings() const
{
    return pExtractionWarnings;
}

QString Email::GetSource()
{
    UTParseBody();
    QString source;
    AppendAll(source, {pRawHeaders, kEndOfLine, kEndOfLine, pBody});
    return source;
}

QString Email::GetBody()
{
    UTParseBody();
    return pBody;
}

bool Email::IsNotFullyLoaded()
{
    return pRawBody.isEmpty() && pEmailController;
}

void Email::LoadBody()
{
    if (!pEmailController)
        return;
    // The walk relies on one-character line ends, whatever the source delivers.
    pRawBody = pEmailController->GetMessageBody(pMessageNo);
    pLineEnd = LineEndOf(pRawBody, pLineEnd);
    NormaliseLineEnds(pRawBody);
}

bool Email::HasInvalidData()
{
    return pInvalidData;
}

QString Email::GetPlainText()
{
    UTParseBody();
    return UTPlainText();
}

const QString &Email::UTPlainText()
{
    if (pPlainTextLineEnd) {
        pPlainText += kEndOfLine;
        pPlainTextLineEnd = false;
    }
    return pPlainText;
}

void Email::UTAppendPlainText(const QString &text, bool lineEnd)
{
    if (pPlainText.isEmpty() && !pPlainTextLineEnd) {
        pPlainText = text;
    } else {
        UTPlainText();
        pPlainText += text;
    }
    pPlainTextLineEnd = lineEnd;
}

QString Email::GetHTMLText()
{
    UTParseBody();
    return pHTMLText;
}

QString Email::GetRichText()
{
    UTParseBody();
    return pRichText;
}

void Email::UTParseBody()
{
    if (pParsed)
        return;
    if (pRawBody.isEmpty() && pEmailController) {
        LoadBody();
        pInvalidData = pInvalidData || !IsValidUtf8(pRawBody);
    }

    // A parse that failed half-way starts afresh rather than adding to what it left.
    pPlainText.clear();
    pPlainTextLineEnd = false;
    pHTMLText.clear();
    pRichText.clear();
    pAttachments.clear();
    pAttachmentNo = 0;

    pBody = UTProcessBody(pHeaders, pRawBody, pTextEncoding);
    if (pEmailController)
        pRawHeaders = pEmailController->CreateAttachmentHeaders(pBody, pHeaders, pRawHeaders);
    UTExtractHeaderAttachments(pHeaders.Lookup(QStringLiteral("X-Resolved-Attachments"), QString()));

    // The pending line end is blank, and no HTML document starts without a "<": a plain text
    // without one keeps its line end pending.
    if (!IsBlank(pPlainText) && IsBlank(pHTMLText)) {
        if (pPlainText.contains(QLatin1Char('<'))) {
            UTPlainText();
            pHTMLText = UTExtractHTML(pPlainText, true);
        } else {
            pHTMLText.clear();
        }
    }
    if (!IsBlank(pHTMLText) && IsBlank(pPlainText)) {
        pPlainText = UTConvertHTML(pHTMLText);
        pPlainTextLineEnd = false;
    }
    pParsed = true;
}

QString Email::UTProcessBody(const Dictionary<QString> &headers, QByteArrayView body, const QByteArray &encoding,
                             int depth, QByteArrayView sent)
{
    // An attachment keeps every byte that was sent; the texts are read from the body.
    const QByteArrayView content = sent.isEmpty() ? body : sent;
    const QString contentType = headers.Lookup(QStringLiteral("Content-Type"), QString());
    if (IsBlank(contentType)) {
        // No content type: the text keeps the encoding the message came in.
        const QString text = UTConvertText(body, pTextEncoding);
        UTAppendPlainText(text);
        return text;
    }

    const Dictionary<QString> attributes = UTCreateAttributes(contentType);
    const QString mimeType = attributes.Lookup(QStringLiteral("value"), QString());
    const QString mainType = Trim(mimeType.section(QLatin1Char('/'), 0, 0));
    const QString subtype = Trim(mimeType.section(QLatin1Char('/'), 1, 1));

    QByteArray partEncoding = encoding;
    const QString charset = Trim(attributes.Lookup(QStringLiteral("charset"), QString()));
    if (!charset.isEmpty() && QStringDecoder(charset.toLatin1().constData()).isValid())
        partEncoding = charset.toLatin1();

    std::optional<Dictionary<QString>> disposition;
    const std::optional<QString> dispositionHeader = headers.Lookup(QStringLiteral("Content-Disposition"));
    if (dispositionHeader)
        disposition = UTCreateAttributes(*dispositionHeader);
    const QString dispositionType =
        disposition ? disposition->Lookup(QStringLiteral("value"), QString()) : QString();
    const Dictionary<QString> *dispositionAttributes = disposition ? &*disposition : nullptr;

    if (Equal(mainType, "Application") || Equal(mainType, "Audio") || Equal(mainType, "Image")
        || Equal(mainType, "Video")) {
        const QString name =
            UTExtractAttachment(headers, mimeType, attributes, dispositionAttributes, content);
        return QStringLiteral("<< Attachment (Not Shown) - ") + name + QStringLiteral(" >>");
    }
    if (Equal(mainType, "Text")) {
        if (Equal(Trim(dispositionType), "attachment")) {
            UTExtractAttachment(headers, mimeType, attributes, dispositionAttributes, content);
            return QString();
        }
        return UTTextPart(headers, subtype, body, partEncoding);
    }
    if (Equal(mainType, "Multipart") || Equal(mainType, "Message")) {
        // Nesting this deep is no real mail: shown as text rather than walked further.
        if (depth >= kMaxMIMEDepth)
            return UTAsPlainText(body, partEncoding);
        if (Equal(mainType, "Multipart"))
            return UTMultipart(attributes, body, partEncoding, depth);
        return UTInnerMessage(content, partEncoding, depth);
    }
    return QString();
}

QString Email::UTTextPart(const Dictionary<QString> &headers, const QString &subtype, QByteArrayView body,
                          const QByteArray &encoding)
{
    const QString transferEncoding = headers.Lookup(QStringLiteral("Content-Transfer-Encoding"), QString());
    QString text;
    if (!transferEncoding.isEmpty()) {
        const QString mainValue = UTCreateAttributes(transferEncoding).Lookup(QStringLiteral("value"), QString());
        // Only a decoded part is copied; line ends are made one character after the characters
        // are known, so that a two-byte encoding is never cut inside a character.
        if (IsBase64(mainValue) || IsQuotedPrintable(mainValue)) {
            // The decoded bytes are read once, into the text: a buffer kept from part to part.
            QByteArray &decoded = MailBuffers::PartScratch(body.size());
            DecodeTransfer(mainValue, body, decoded);
            text = UTConvertText(decoded, encoding);
        } else {
            text = UTConvertText(body, encoding);
        }
        NormaliseLineEnds(text);
    } else {
        text = UTConvertText(body, encoding);
    }

    if (Equal(subtype, "Plain"))
        UTAppendPlainText(text, true);
    else if (Equal(subtype, "html"))
        pHTMLText += text;
    else if (Equal(subtype, "RichText") || Equal(subtype, "rtf"))
        pRichText += text;
    else
        UTAppendPlainText(text);
    return text;
}

QString Email::UTMultipart(const Dictionary<QString> &attributes, QByteArrayView body, const QByteArray &encoding,
                           int depth)
{
    const QString boundary = Trim(attributes.Lookup(QStringLiteral("boundary"), QString()));
    if (boundary.isEmpty())
        return UTAsPlainText(body, encoding);

    const QString delimiter = QStringLiteral("--") + boundary;
    QByteArray delimiterBytes;
    if (IsUtf8Name(pTextEncoding)) {
        delimiterBytes = delimiter.toUtf8();
    } else {
        QStringEncoder encoder(pTextEncoding.constData());
        delimiterBytes = encoder.isValid() ? QByteArray(encoder.encode(delimiter)) : delimiter.toUtf8();
    }

    // A delimiter is a line of its own: it starts the line and goes on with "--" (the closing
    // one), white space or the line end. The same text anywhere else is text of the part, and
    // all that follows the closing delimiter is epilogue.
    const char lineEnd = char(kEndOfLine.at(0).unicode());
    QList<qsizetype> starts;
    for (qsizetype at = body.indexOf(delimiterBytes); at >= 0; at = body.indexOf(delimiterBytes, at + 1)) {
        if (at > 0 && body.at(at - 1) != lineEnd)
            continue;
        const QByteArrayView rest = body.sliced(at + delimiterBytes.size());
        const bool closing = rest.startsWith("--");
        if (!closing && !rest.isEmpty() && rest.front() != ' ' && rest.front() != '\t' && rest.front() != lineEnd)
            continue;
        starts.append(at);
        if (closing)
            break;
    }
    if (starts.size() < 2)
        return UTAsPlainText(body, encoding);

    // The pieces are joined once, at the end: appending part after part would copy the
    // composed text again each time it outgrew its buffer.
    QStringList composed = {UTRawText(body.first(starts.first()))};
    for (qsizetype k = 0; k + 1 < starts.size(); ++k) {
        // From the line after the delimiter to the line end before the next one, which belongs
        // to that delimiter.
        const qsizetype from = body.indexOf(lineEnd, starts.at(k) + delimiterBytes.size()) + 1;
        const QByteArrayView part = body.sliced(from, std::max<qsizetype>(0, starts.at(k + 1) - 1 - from));
        const QByteArrayView field = Trim(part);
        if (const std::optional<HeaderSplit> split = SplitHeaderBlock(field)) {
            const QString partHeaders = UTRawText(Trim(field.first(split->headerEnd)));
            const QByteArrayView partBody = From(part, field.data() + split->bodyStart);
            const QString partText =
                UTProcessBody(UTCreateHeaders(partHeaders), Trim(partBody), encoding, depth + 1, partBody);
            composed << delimiter << kEndOfLine << partHeaders << kEndOfLine << kEndOfLine << partText << kEndOfLine;
        }
        Thread::Yield();
    }
    composed << delimiter << UTRawText(body.sliced(starts.last() + delimiterBytes.size())) << kEndOfLine;
    qsizetype size = 0;
    for (const QString &piece : std::as_const(composed))
        size += piece.size();
    QString joined = MailBuffers::Text(size);
    for (const QString &piece : std::as_const(composed))
        joined += piece;
    return joined;
}

QString Email::UTInnerMessage(QByteArrayView body, const QByteArray &encoding, int depth)
{
    const QByteArrayView whole = Trim(body);
    const std::optional<HeaderSplit> split = SplitHeaderBlock(whole);
    if (!split)
        return UTAsPlainText(whole, encoding);
    const QString innerHeaderText = UTRawText(Trim(whole.first(split->headerEnd)));
    const QByteArrayView innerBody = From(body, whole.data() + split->bodyStart);
    const Dictionary<QString> innerHeaders = UTCreateHeaders(innerHeaderText);
    UTAppendPlainText(UTDisplayHeaders(innerHeaders), true);
    const QString innerText = UTProcessBody(innerHeaders, Trim(innerBody), encoding, depth + 1, innerBody);
    QString composed;
    AppendAll(composed, {innerHeaderText, kEndOfLine, kEndOfLine, innerText, kEndOfLine, kEndOfLine});
    return composed;
}

QString Email::UTAsPlainText(QByteArrayView body, const QByteArray &encoding)
{
    const QString text = UTConvertText(body, encoding);
    UTAppendPlainText(text);
    return text;
}

QByteArray Email::UTDecodeBodyPart(const QString &transferEncoding, QByteArrayView text)
{
    if (!IsBase64(transferEncoding) && !IsQuotedPrintable(transferEncoding))
        return text.toByteArray();
    QByteArray decoded;
    DecodeTransfer(transferEncoding, text, decoded);
    return decoded;
}

QString Email::UTConvertText(QByteArrayView text, const QByteArray &encoding)
{
    if (IsBlank(text))
        return QString::fromLatin1(text);
    if (IsUtf8Name(encoding)) {
        // Well-formed text (nearly all of it) is decoded once; only broken text is repaired.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        // Into a buffer an earlier message gave back, where one fits.
        const qsizetype room = decoder.requiredSpace(text.size());
        QString decoded = MailBuffers::Text(room);
        decoded.resize(room);
        decoded.truncate(decoder.appendToBuffer(decoded.data(), text) - decoded.constData());
        if (!decoder.hasError())
            return decoded;
        MailBuffers::GiveBack(decoded);
        QByteArray repaired = text.toByteArray();
        gStringHandler->ReplaceInvalidChars(repaired, QByteArrayLiteral("UTF-8"));
        return QString::fromUtf8(repaired);
    }
    return gStringHandler->ConvertToUTF8(text.toByteArray(), encoding);
}
