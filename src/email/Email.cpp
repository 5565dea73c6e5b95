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
#include "services/TextReplace.h"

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

// Every CR LF, CR or LF from the first LF (at in) on becomes the program's one-character line
// end (CR), in place; the units from from on are the text's. Returns the text's new end.
template <typename Unit>
qsizetype NormaliseLineEnds(Unit *const data, const qsizetype n, const qsizetype from, qsizetype in)
{
    qsizetype out = in;
    // The character read before in, read before anything is written over it.
    Unit before = in > from ? data[in - 1] : Unit(0);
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
    return out;
}

// The same for the text from from on: the text only shrinks, so a body of megabytes needs no
// second buffer. A text without LF is not touched (nor detached).
template <typename Text>
void NormaliseLineEnds(Text &text, qsizetype from = 0)
{
    using Unit = std::remove_reference_t<decltype(*text.data())>;
    const qsizetype in = text.indexOf(Unit('\n'), from);
    if (in < 0)
        return;
    text.truncate(NormaliseLineEnds(text.data(), text.size(), from, in));
}

// The text cut down, in its own buffer, to the part of it without the spaces, tabs and line ends
// at either end: a body of megabytes is not copied to be trimmed.
void TrimInPlace(QByteArray &text)
{
    const QByteArrayView kept = Trim(QByteArrayView(text));
    const qsizetype from = kept.data() - text.constData();
    text.truncate(from + kept.size());
    text.remove(0, from);
}

// A NUL is marked unreadable in every text the message gives, as a mail server marks one it
// hands on (an IMAP server sends it as a byte that is no UTF-8): the same message then gives the
// same values from every source. Only a text that holds one is touched.
void MarkNuls(QString &text)
{
    if (text.indexOf(QChar(0)) >= 0)
        text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
}

// The range of the text as a text that shares the text's buffer instead of a copy of it; changed,
// it is copied as any shared text is. Its end is not followed by a null character.
QString SharedRange(QString &text, qsizetype from, qsizetype size)
{
    if (from == 0 && size == text.size())
        return text;
    QString::DataPointer &whole = text.data_ptr();
    if (!whole.d_ptr() || size == 0)
        return text.mid(from, size);
    whole.d_ptr()->ref();
    return QString(QString::DataPointer(whole.d_ptr(), whole.data() + from, size));
}

// Room for at least size characters, grown geometrically: the composed body takes part after part.
void Reserve(QString &text, qsizetype size)
{
    // One more for the null character that ends the text.
    if (size + 1 > text.capacity())
        text.reserve(std::max(size + 1, 2 * text.capacity()));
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
    Reserve(to, size);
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

// A quoted-printable part's text without a lone "=" at its very end.
QByteArrayView WithoutFinalEquals(QByteArrayView text)
{
    return text.endsWith('=') && !text.endsWith("==") ? text.chopped(1) : text;
}

// A Base64 or quoted-printable part decoded into out.
void DecodeTransfer(const QString &transferEncoding, QByteArrayView text, QByteArray &out)
{
    if (IsBase64(transferEncoding))
        Base64::Decode(text, out);
    else
        QuotedPrintable::Decode(WithoutFinalEquals(text), out);
}

// True when the bytes end inside a UTF-8 sequence: a decoder that keeps its state between pieces
// holds such an end back instead of calling it an error.
bool EndsInsideASequence(QByteArrayView bytes)
{
    for (qsizetype k = 1; k <= std::min<qsizetype>(3, bytes.size()); ++k) {
        const auto c = static_cast<unsigned char>(bytes.at(bytes.size() - k));
        if ((c & 0xC0) == 0x80)
            continue;
        const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > k;
    }
    return false;
}

// A quoted-printable part in UTF-8 decoded and converted a piece at a time, straight into to: the
// decoded bytes of a part of megabytes are never held whole beside its text. Each piece ends
// after a line end, so no escape or soft line break is cut. False, and to as it was, when the
// text is not well-formed UTF-8: it is then converted whole and repaired.
bool AppendQuotedPrintableUtf8(QString &to, QByteArrayView text)
{
    text = WithoutFinalEquals(text);
    constexpr qsizetype kPiece = 64 * 1024;
    const auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const qsizetype start = to.size();
    QByteArray decoded;
    QByteArray tail;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = std::min(text.size(), at + kPiece);
        if (end < text.size()) {
            const auto piece = text.sliced(at, end - at);
            const auto last = std::find_if(piece.rbegin(), piece.rend(), isLineEnd);
            if (last != piece.rend()) {
                end = at + (piece.rend() - last);
            } else {
                const auto next = std::find_if(text.begin() + end, text.end(), isLineEnd);
                end = next == text.end() ? text.size() : next - text.begin() + 1;
            }
            if (end < text.size() && text.at(end - 1) == '\r' && text.at(end) == '\n')
                ++end;
        }
        QuotedPrintable::Decode(text.sliced(at, end - at), decoded);
        at = end;
        if (decoded.isEmpty())
            continue;
        tail = (tail + decoded.right(3)).right(3);
        const qsizetype size = to.size();
        const qsizetype room = decoder.requiredSpace(decoded.size());
        Reserve(to, size + room);
        to.resize(size + room);
        to.truncate(decoder.appendToBuffer(to.data() + size, decoded) - to.constData());
        if (decoder.hasError())
            break;
    }
    if (!decoder.hasError() && !EndsInsideASequence(tail))
        return true;
    to.truncate(start);
    return false;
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
        // The body is nearly all of a large message: cut out of the text's buffer in place.
        pRawBody = std::move(text);
        pRawBody.remove(0, split->bodyStart);
        TrimInPlace(pRawBody);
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
        if (decoder.isValid()) {
            QString text = decoder.decode(bytes);
            MarkNuls(text);
            return text;
        }
    }
    QByteArray repaired = bytes.toByteArray();
    gStringHandler->ReplaceInvalidChars(repaired, QByteArrayLiteral("UTF-8"));
    QString text = QString::fromUtf8(repaired);
    MarkNuls(text);
    return text;
}

Dictionary<QString> Email::UTCreateHeaders(const QString &headerText)
{
    Dictionary<QString> headers;
    headers.Value(QStringLiteral("From"), QStringLiteral("???"));
    headers.Value(QStringLiteral("Subject"), QStringLiteral("???"));
    headers.Value(QStringLiteral("Date"), QStringLiteral("???"));

    // The header text comes from UTRawText: a NUL written raw is marked there already.
    const auto unfolded = [](const QString &value) {
        return Trim(gTextReplace->ReplaceAll(value, kEndOfLine, QString()));
    };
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
                headers.Value(name, unfolded(value));
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            name = Trim(line.left(colon));
            value = line.mid(colon + 1).toString();
            inHeader = true;
        } else if (inHeader && kind == MailText::HeaderLine::Text) {
            break;
        } else if (inHeader) {
            value += kEndOfLine;
            value += line;
        }
        lineStart = lineEnd + 1;
    }
    if (inHeader)
        headers.Value(name, unfolded(value));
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
    // The walk relies on one-character line ends, whatever the source delivers; the body is
    // trimmed as one that came with its message is.
    pRawBody = pEmailController->GetMessageBody(pMessageNo);
    pLineEnd = LineEndOf(pRawBody, pLineEnd);
    NormaliseLineEnds(pRawBody);
    TrimInPlace(pRawBody);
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

void Email::UTGather(std::vector<TextPiece> &pieces, TextPiece piece)
{
    if (piece.own.isEmpty() && piece.size == 0) {
        // An empty text still makes the text an empty one rather than none.
        if (pieces.empty())
            pieces.push_back(std::move(piece));
        return;
    }
    // A range that goes on where the one before ends joins it.
    if (!pieces.empty() && piece.own.isEmpty() && pieces.back().own.isEmpty()
        && pieces.back().from + pieces.back().size == piece.from) {
        pieces.back().size += piece.size;
        return;
    }
    if (pieces.size() == 1 && pieces.front().own.isEmpty() && pieces.front().size == 0)
        pieces.clear();
    pieces.push_back(std::move(piece));
}

void Email::UTGatherPlain(TextPiece piece, bool lineEnd)
{
    if (pPlainTextLineEnd)
        UTGather(pPlainPieces, TextPiece{0, 0, kEndOfLine});
    UTGather(pPlainPieces, std::move(piece));
    pPlainTextLineEnd = lineEnd;
}

QString Email::UTJoin(const std::vector<TextPiece> &pieces)
{
    if (pieces.empty())
        return QString();
    if (pieces.size() == 1) {
        const TextPiece &piece = pieces.front();
        return piece.own.isEmpty() ? SharedRange(pBody, piece.from, piece.size) : piece.own;
    }
    qsizetype size = 0;
    for (const TextPiece &piece : pieces)
        size += piece.own.isEmpty() ? piece.size : piece.own.size();
    QString joined = MailBuffers::Text(size);
    for (const TextPiece &piece : pieces)
        joined += piece.own.isEmpty() ? QStringView(pBody).sliced(piece.from, piece.size) : QStringView(piece.own);
    return joined;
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
    pPlainPieces.clear();
    pHTMLPieces.clear();
    pRichPieces.clear();
    pPlainTextLineEnd = false;
    pAttachments.clear();
    pAttachmentNo = 0;

    // The composed body is rarely longer than the bytes it comes from: room for that many
    // characters is taken at once, and only what is written of it is ever touched.
    QString composed = MailBuffers::Text(pRawBody.size() + 256);
    UTProcessBody(composed, pHeaders, pRawBody, pTextEncoding);
    // Every text of the body is a range of it, or made from header text.
    MarkNuls(composed);
    MailBuffers::GiveBack(pBody);
    pBody = std::move(composed);
    // Only the walk writes the body; from here on each text that is one range of it shares it.
    pPlainText = UTJoin(pPlainPieces);
    pHTMLText = UTJoin(pHTMLPieces);
    pRichText = UTJoin(pRichPieces);
    // A plain text that the body follows with a line end takes that one as its own, still shared.
    if (pPlainTextLineEnd && pPlainPieces.size() == 1 && pPlainPieces.front().own.isEmpty()) {
        const TextPiece &piece = pPlainPieces.front();
        const qsizetype end = piece.from + piece.size;
        if (end < pBody.size() && pBody.at(end) == kEndOfLine.at(0)) {
            pPlainText = SharedRange(pBody, piece.from, piece.size + 1);
            pPlainTextLineEnd = false;
        }
    }
    pPlainPieces.clear();
    pHTMLPieces.clear();
    pRichPieces.clear();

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

void Email::UTProcessBody(QString &composed, const Dictionary<QString> &headers, QByteArrayView body,
                          const QByteArray &encoding, int depth, QByteArrayView sent)
{
    // An attachment keeps every byte that was sent; the texts are read from the body.
    const QByteArrayView content = sent.isEmpty() ? body : sent;
    const QString contentType = headers.Lookup(QStringLiteral("Content-Type"), QString());
    if (IsBlank(contentType)) {
        // No content type: the text keeps the encoding the message came in.
        UTAsPlainText(composed, body, pTextEncoding);
        return;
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
        AppendAll(composed, {u"<< Attachment (Not Shown) - ", name, u" >>"});
        return;
    }
    if (Equal(mainType, "Text")) {
        if (Equal(Trim(dispositionType), "attachment")) {
            UTExtractAttachment(headers, mimeType, attributes, dispositionAttributes, content);
            return;
        }
        UTTextPart(composed, headers, subtype, body, partEncoding);
        return;
    }
    if (Equal(mainType, "Multipart") || Equal(mainType, "Message")) {
        // Nesting this deep is no real mail: shown as text rather than walked further.
        if (depth >= kMaxMIMEDepth)
            UTAsPlainText(composed, body, partEncoding);
        else if (Equal(mainType, "Multipart"))
            UTMultipart(composed, attributes, body, partEncoding, depth);
        else
            UTInnerMessage(composed, content, partEncoding, depth);
    }
}

void Email::UTTextPart(QString &composed, const Dictionary<QString> &headers, const QString &subtype,
                       QByteArrayView body, const QByteArray &encoding)
{
    const qsizetype start = composed.size();
    const QString transferEncoding = headers.Lookup(QStringLiteral("Content-Transfer-Encoding"), QString());
    if (!transferEncoding.isEmpty()) {
        const QString mainValue = UTCreateAttributes(transferEncoding).Lookup(QStringLiteral("value"), QString());
        // Only a decoded part is copied; line ends are made one character after the characters
        // are known, so that a two-byte encoding is never cut inside a character.
        if (IsQuotedPrintable(mainValue) && IsUtf8Name(encoding) && AppendQuotedPrintableUtf8(composed, body)) {
            // Decoded a piece at a time.
        } else if (IsBase64(mainValue) || IsQuotedPrintable(mainValue)) {
            // The decoded bytes are read once, into the text: a buffer kept from part to part.
            QByteArray &decoded = MailBuffers::PartScratch(body.size());
            DecodeTransfer(mainValue, body, decoded);
            UTConvertText(composed, decoded, encoding);
        } else {
            UTConvertText(composed, body, encoding);
        }
        NormaliseLineEnds(composed, start);
    } else {
        UTConvertText(composed, body, encoding);
    }

    const TextPiece text{start, composed.size() - start, {}};
    if (Equal(subtype, "Plain"))
        UTGatherPlain(text, true);
    else if (Equal(subtype, "html"))
        UTGather(pHTMLPieces, text);
    else if (Equal(subtype, "RichText") || Equal(subtype, "rtf"))
        UTGather(pRichPieces, text);
    else
        UTGatherPlain(text);
}

void Email::UTMultipart(QString &composed, const Dictionary<QString> &attributes, QByteArrayView body,
                        const QByteArray &encoding, int depth)
{
    const QString boundary = Trim(attributes.Lookup(QStringLiteral("boundary"), QString()));
    if (boundary.isEmpty()) {
        UTAsPlainText(composed, body, encoding);
        return;
    }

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
    if (starts.size() < 2) {
        UTAsPlainText(composed, body, encoding);
        return;
    }

    AppendAll(composed, {UTRawText(body.first(starts.first()))});
    for (qsizetype k = 0; k + 1 < starts.size(); ++k) {
        // From the line after the delimiter to the line end before the next one, which belongs
        // to that delimiter.
        const qsizetype from = body.indexOf(lineEnd, starts.at(k) + delimiterBytes.size()) + 1;
        const QByteArrayView part = body.sliced(from, std::max<qsizetype>(0, starts.at(k + 1) - 1 - from));
        const QByteArrayView field = Trim(part);
        if (const std::optional<HeaderSplit> split = SplitHeaderBlock(field)) {
            const QString partHeaders = UTRawText(Trim(field.first(split->headerEnd)));
            const QByteArrayView partBody = From(part, field.data() + split->bodyStart);
            AppendAll(composed, {delimiter, kEndOfLine, partHeaders, kEndOfLine, kEndOfLine});
            UTProcessBody(composed, UTCreateHeaders(partHeaders), Trim(partBody), encoding, depth + 1, partBody);
            AppendAll(composed, {kEndOfLine});
        }
        Thread::Yield();
    }
    AppendAll(composed, {delimiter, UTRawText(body.sliced(starts.last() + delimiterBytes.size())), kEndOfLine});
}

void Email::UTInnerMessage(QString &composed, QByteArrayView body, const QByteArray &encoding, int depth)
{
    const QByteArrayView whole = Trim(body);
    const std::optional<HeaderSplit> split = SplitHeaderBlock(whole);
    if (!split) {
        UTAsPlainText(composed, whole, encoding);
        return;
    }
    const QString innerHeaderText = UTRawText(Trim(whole.first(split->headerEnd)));
    const QByteArrayView innerBody = From(body, whole.data() + split->bodyStart);
    const Dictionary<QString> innerHeaders = UTCreateHeaders(innerHeaderText);
    UTGatherPlain(TextPiece{0, 0, UTDisplayHeaders(innerHeaders)}, true);
    AppendAll(composed, {innerHeaderText, kEndOfLine, kEndOfLine});
    UTProcessBody(composed, innerHeaders, Trim(innerBody), encoding, depth + 1, innerBody);
    AppendAll(composed, {kEndOfLine, kEndOfLine});
}

void Email::UTAsPlainText(QString &composed, QByteArrayView body, const QByteArray &encoding)
{
    const qsizetype start = composed.size();
    UTConvertText(composed, body, encoding);
    UTGatherPlain(TextPiece{start, composed.size() - start, {}});
}

QByteArray Email::UTDecodeBodyPart(const QString &transferEncoding, QByteArrayView text)
{
    if (!IsBase64(transferEncoding) && !IsQuotedPrintable(transferEncoding))
        return text.toByteArray();
    QByteArray decoded;
    DecodeTransfer(transferEncoding, text, decoded);
    return decoded;
}

void Email::UTConvertText(QString &to, QByteArrayView text, const QByteArray &encoding)
{
    if (IsBlank(text)) {
        AppendAll(to, {QString::fromLatin1(text)});
        return;
    }
    if (IsUtf8Name(encoding)) {
        // Well-formed text (nearly all of it) is decoded once, straight into the text; only broken
        // text is repaired.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        const qsizetype start = to.size();
        const qsizetype room = decoder.requiredSpace(text.size());
        Reserve(to, start + room);
        to.resize(start + room);
        to.truncate(decoder.appendToBuffer(to.data() + start, text) - to.constData());
        if (!decoder.hasError())
            return;
        to.truncate(start);
        QByteArray repaired = text.toByteArray();
        gStringHandler->ReplaceInvalidChars(repaired, QByteArrayLiteral("UTF-8"));
        AppendAll(to, {QString::fromUtf8(repaired)});
        return;
    }
    AppendAll(to, {gStringHandler->ConvertToUTF8(text.toByteArray(), encoding)});
}
