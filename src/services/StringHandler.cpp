#include "services/StringHandler.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "platform/Thread.h"
#include "services/TextReplace.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Lets the other cooperative threads run between steps of a long loop.
void GiveWay()
{
    Thread::Yield();
}

// Byte loops offer to give way once per block of bytes rather than once per byte, which would
// cost more than the test of the byte itself.
constexpr qsizetype kBytesPerYield = 4096;

// Length of the well-formed UTF-8 sequence that starts at b[i], or 0 when none starts there.
// ED is followed by the full continuation range, as the stored data of old versions needs.
int SequenceLength(const uchar *b, qsizetype i, qsizetype n)
{
    const uchar c = b[i];
    if (c < 0x80)
        return 1;
    int length = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c == 0xE0) {
        length = 3;
        low = 0xA0;
    } else if (c >= 0xE1 && c <= 0xEF) {
        length = 3;
    } else if (c == 0xF0) {
        length = 4;
        low = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        length = 4;
    } else if (c == 0xF4) {
        length = 4;
        high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > n)
        return 0;
    if (b[i + 1] < low || b[i + 1] > high)
        return 0;
    for (int k = 2; k < length; ++k) {
        if (b[i + k] < 0x80 || b[i + k] > 0xBF)
            return 0;
    }
    return length;
}

bool IsUtf8Name(const QByteArray &name)
{
    const QByteArray n = name.trimmed().toLower();
    return n == "utf-8" || n == "utf8";
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Quoted-printable decoding of an encoded word's text: "_" is a space, "=XX" one byte.
QByteArray DecodeQ(const QByteArray &encoded)
{
    QByteArray bytes = encoded;
    bytes.replace('_', ' ');
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '=' && i + 2 < bytes.size()) {
            const int hi = HexDigit(QChar::fromLatin1(bytes[i + 1]));
            const int lo = HexDigit(QChar::fromLatin1(bytes[i + 2]));
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += bytes[i];
    }
    return out;
}


bool ReplaceLoneSurrogates(QString &text)
{
    bool replaced = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            text[i] = QChar(QChar::ReplacementCharacter);
            replaced = true;
        }
    }
    return replaced;
}

// Searches that run many times over one long text check it once here, not at every search
// (the engine's own check reads the whole subject each time).
QString CheckedSubject(const QString &text)
{
    QString checked = text;
    ReplaceLoneSurrogates(checked);
    return checked;
}

constexpr auto kChecked = QRegularExpression::DontCheckSubjectStringMatchOption;

// The pattern with each "\n" and "\r\n" written as lineEnd, or as the characters of one
// inside a character class. Escapes, "\Q...\E" and POSIX classes are read as the engine reads
// them, so an escaped backslash before an "n" stays what it was.
QString WithLineEnds(const QString &pattern, const QString &lineEnd)
{
    QString result;
    bool inClass = false;
    bool quoted = false;
    const qsizetype size = pattern.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = pattern.at(i);
        const QChar next = i + 1 < size ? pattern.at(i + 1) : QChar();
        if (quoted) {
            quoted = !(c == QLatin1Char('\\') && next == QLatin1Char('E'));
            result += c;
            continue;
        }
        if (c == QLatin1Char('\\') && i + 1 < size) {
            const bool crlf = next == QLatin1Char('r') && QStringView(pattern).mid(i, 4) == QLatin1String("\\r\\n");
            if (next == QLatin1Char('n') || crlf) {
                result += inClass ? QStringLiteral("\\r\\n") : lineEnd;
                i += crlf ? 3 : 1;
                continue;
            }
            quoted = next == QLatin1Char('Q');
            result += c;
            result += next;
            ++i;
            continue;
        }
        result += c;
        if (!inClass && c == QLatin1Char('[')) {
            inClass = true;
            // A "]" first in the class (after an optional "^") is a member, not the end.
            if (i + 1 < size && pattern.at(i + 1) == QLatin1Char('^'))
                result += pattern.at(++i);
            if (i + 1 < size && pattern.at(i + 1) == QLatin1Char(']'))
                result += pattern.at(++i);
        } else if (inClass && c == QLatin1Char('[') && next == QLatin1Char(':')) {
            const qsizetype close = pattern.indexOf(QLatin1String(":]"), i + 2);
            if (close > 0) {
                result += QStringView(pattern).mid(i + 1, close + 1 - i);
                i = close + 1;
            }
        } else if (inClass && c == QLatin1Char(']')) {
            inClass = false;
        }
    }
    return result;
}

// The entity table: pairs of escape and character, in the order the conversions apply them.
// "&amp;" comes first in both directions; both "&#47;" and "&divide;" stand for a slash.
const char *const kEscapes[] = {"&amp;", "&nbsp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#47;", "&divide;"};
const char *const kSpecials[] = {"&", " ", "<", ">", "\"", "'", "/", "/"};

} // namespace

StringHandler::StringHandler() = default;

QRegularExpression StringHandler::Matcher(const QString &pattern)
{
    // A run asks every message for the same few patterns: each is compiled once, and the
    // messages share the compiled form.
    thread_local QHash<QString, QRegularExpression> compiled;
    auto found = compiled.constFind(pattern);
    if (found == compiled.constEnd()) {
        if (compiled.size() >= 256)
            compiled.clear();
        found = compiled.insert(pattern, LineEndPattern(pattern, QRegularExpression::InvertedGreedinessOption
                                                                      | QRegularExpression::DotMatchesEverythingOption
                                                                      | QRegularExpression::CaseInsensitiveOption
                                                                      | QRegularExpression::MultilineOption));
    }
    return *found;
}

QRegularExpression StringHandler::LineEndPattern(const QString &pattern, QRegularExpression::PatternOptions options)
{
    const QString convention = QStringLiteral("(*ANYCRLF)");
    QRegularExpression re(convention + WithLineEnds(pattern, QStringLiteral("(?:\\r\\n?|\\n)")), options);
    if (re.isValid())
        return re;
    // A lookbehind takes only a fixed width: there a line end is a single CR or LF.
    re.setPattern(convention + WithLineEnds(pattern, QStringLiteral("[\\r\\n]")));
    if (re.isValid())
        return re;
    // Faults are told in the user's own pattern.
    re.setPattern(convention + pattern);
    return re;
}

QString StringHandler::ConvertHexToChar(const QString &text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); i += 2) {
        int code = 0;
        bool valid = true;
        for (qsizetype k = i; k < qMin(i + 2, text.size()); ++k) {
            const int digit = HexDigit(text.at(k));
            valid = valid && digit >= 0;
            code = code * 16 + digit;
        }
        result += valid ? QChar(code) : QChar(QChar::ReplacementCharacter);
        GiveWay();
    }
    return result;
}

QString StringHandler::ConvertToUTF16(const QByteArray &text, const QByteArray &encoding)
{
    const QByteArray name = encoding.trimmed();
    if (!name.isEmpty()) {
        QStringDecoder decoder(name.constData());
        if (decoder.isValid())
            return decoder.decode(text);
    }
    // No encoding: the bytes are read as UTF-16, in this machine's order unless a BOM says otherwise.
    QStringDecoder decoder(QStringConverter::Utf16);
    return decoder.decode(text);
}

QString StringHandler::ConvertToUTF8(const QByteArray &text, const QByteArray &encoding)
{
    const QByteArray name = encoding.trimmed();
    if (!name.isEmpty() && !IsUtf8Name(name)) {
        QStringDecoder decoder(name.constData());
        if (decoder.isValid())
            return decoder.decode(text);
    }
    QStringDecoder decoder(QStringConverter::Utf8);
    return decoder.decode(text);
}

QByteArray StringHandler::ConvertToEncoding(const QByteArray &text, const QByteArray &textEncoding,
                                            const QByteArray &targetEncoding)
{
    const QByteArray from = textEncoding.trimmed();
    const QByteArray to = targetEncoding.trimmed();
    if (from.isEmpty() || from.compare(to, Qt::CaseInsensitive) == 0)
        return text;
    QStringDecoder decoder(from.constData());
    QStringEncoder encoder(to.constData());
    if (!decoder.isValid() || !encoder.isValid())
        return text;
    // Two names of one encoding ("utf8", "UTF-8"): nothing to convert.
    if (qstricmp(decoder.name(), encoder.name()) == 0)
        return text;
    // Characters the target cannot hold become its substitution character.
    return encoder.encode(decoder.decode(text));
}

QString StringHandler::DecryptBase64(const QString &text)
{
    return ConvertToUTF8(QByteArray::fromBase64(text.toUtf8()));
}

QString StringHandler::EncryptBase64(const QString &text)
{
    return EncryptBase64(text.toUtf8());
}

QString StringHandler::EncryptBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray StringHandler::Encryption(const QByteArray &text)
{
    QByteArray result = text;
    for (char &c : result)
        c = char(uchar(c) ^ pEncryptionKey);
    return result;
}

QByteArray StringHandler::GuessEncoding(const QByteArray &text, bool &wrongByteOrder)
{
    const qsizetype n = text.size();
    const auto *b = reinterpret_cast<const uchar *>(text.constData());

    bool high = false;
    for (qsizetype i = 0; i < n && !high; ++i) {
        high = b[i] > 127;
        if (i % kBytesPerYield == kBytesPerYield - 1)
            GiveWay();
    }
    if (!high)
        return QByteArrayLiteral("US-ASCII");

    qsizetype zeroEven = 0;
    qsizetype zeroOdd = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (b[i] == 0)
            ++((i % 2 == 0) ? zeroEven : zeroOdd);
        if (i % kBytesPerYield == kBytesPerYield - 1)
            GiveWay();
    }
    if (2 * zeroOdd < zeroEven && (n - 1) / 2 < zeroEven) {
        wrongByteOrder = !gIsBigEndian;
        return QByteArrayLiteral("UTF-16");
    }
    if (2 * zeroEven < zeroOdd && (n - 1) / 2 < zeroOdd) {
        wrongByteOrder = gIsBigEndian;
        return QByteArrayLiteral("UTF-16");
    }

    qsizetype i = 0;
    qsizetype steps = 0;
    while (i < n) {
        const int length = SequenceLength(b, i, n);
        if (length == 0)
            return QByteArray();
        i += length;
        if (++steps % kBytesPerYield == 0)
            GiveWay();
    }
    return QByteArrayLiteral("UTF-8");
}

bool StringHandler::ReplaceInvalidChars(QByteArray &text, const QByteArray &encoding)
{
    if (!IsUtf8Name(encoding))
        return false;
    const qsizetype n = text.size();
    const auto *b = reinterpret_cast<const uchar *>(text.constData());
    // Well-formed text (nearly all of it) is only read: the copy starts at the first fault.
    qsizetype i = 0;
    while (i < n) {
        const int length = SequenceLength(b, i, n);
        if (length == 0)
            break;
        i += length;
    }
    if (i == n)
        return false;
    QByteArray out;
    out.reserve(n + 16);
    out.append(text.constData(), i);
    bool replaced = false;
    while (i < n) {
        const int length = SequenceLength(b, i, n);
        if (length > 0) {
            out.append(text.constData() + i, length);
            i += length;
        } else {
            // The rest of a broken sequence is judged again, byte by byte.
            out.append("\xEF\xBF\xBD", 3);
            replaced = true;
            ++i;
        }
    }
    text = out;
    return replaced;
}

bool StringHandler::ReplaceInvalidChars(QString &text)
{
    return ReplaceLoneSurrogates(text);
}

QString StringHandler::DecodeHeading(const QString &heading)
{
    const QString t = CheckedSubject(heading.trimmed());
    if (t.isEmpty())
        return QString();
    if (!t.contains(QLatin1String("=?")))
        return t;

    const QRegularExpression re = Matcher(QStringLiteral("(.*)(\\=\\?)(.*)(\\?)(.*)(\\?)(.*)(\\?\\=)(.*)"));
    QString result;
    qsizetype position = 0;
    bool found = false;
    QRegularExpressionMatch m = re.match(t, position, QRegularExpression::NormalMatch, kChecked);
    while (m.hasMatch()) {
        const QString before = m.captured(1);
        const QString charset = m.captured(3).trimmed();
        const QString letter = m.captured(5);
        const QString encoded = m.captured(7);

        // White space that only separates two encoded words goes (RFC 2047); any other text
        // before a word, its spaces included, stays as it is.
        if (!(found && before.trimmed().isEmpty()))
            result += before;

        QByteArray bytes;
        bool decode = true;
        if (letter.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0)
            bytes = QByteArray::fromBase64(encoded.toUtf8());
        else if (letter.compare(QLatin1String("Q"), Qt::CaseInsensitive) == 0)
            bytes = DecodeQ(encoded.toUtf8());
        else
            decode = false;
        if (decode) {
            // A blank charset is the default encoding; an unknown one leaves the bytes read as UTF-8.
            // A NUL is marked unreadable, as the servers mark one written raw: the value is the
            // same whichever way the message came, and no NUL reaches a record or a header.
            result += ConvertToUTF8(bytes, charset.isEmpty() ? kDefaultEncoding : charset.toLatin1())
                          .replace(QChar(0), QChar(QChar::ReplacementCharacter));
        } else {
            result += encoded;
        }

        found = true;
        position = m.capturedEnd(8);
        GiveWay();
        m = re.match(t, position, QRegularExpression::NormalMatch, kChecked);
    }
    if (!found)
        return t;
    result += QStringView(t).mid(position);
    return result.trimmed();
}

QString StringHandler::ConvertEscapesToSpecials(const QString &text)
{
    QString result = text;
    for (int pair = 0; pair < 8; ++pair) {
        result.replace(QLatin1String(kEscapes[pair]), QLatin1String(kSpecials[pair]), Qt::CaseSensitive);
        GiveWay();
    }
    return result;
}

QString StringHandler::ConvertSpecialsToEscapes(const QString &text)
{
    QString result = text;
    for (int pair = 0; pair < 8; ++pair) {
        result.replace(QLatin1String(kSpecials[pair]), QLatin1String(kEscapes[pair]), Qt::CaseSensitive);
        GiveWay();
    }
    return result;
}

bool StringHandler::CheckValidEmailAddress(const QString &address)
{
    const QRegularExpression re(QStringLiteral("[a-zA-Z0-9\\-]+@[a-zA-Z0-9\\-]+\\.\\w{2,3}"),
                                QRegularExpression::InvertedGreedinessOption);
    return re.match(address).hasMatch();
}

QString StringHandler::OrderStrings(const QString &list, const QString &separator, const QString &order)
{
    if (list.isEmpty())
        return QString();
    QString wrapped = separator + list + separator;
    QString result;
    if (!order.isEmpty()) {
        const QStringList items = order.split(separator);
        for (const QString &item : items) {
            const QString needle = separator + item + separator;
            const qsizetype at = wrapped.indexOf(needle, 0, Qt::CaseInsensitive);
            if (at >= 0) {
                if (!result.isEmpty())
                    result += separator;
                result += item;
                wrapped.remove(at, needle.size() - separator.size());
            }
            GiveWay();
        }
    }
    if (!wrapped.isEmpty() && wrapped != separator) {
        if (!result.isEmpty())
            result += separator;
        result += wrapped.mid(separator.size(), wrapped.size() - 2 * separator.size());
    }
    return result;
}

QString StringHandler::ConvertHTMLToPlainText(const QString &html)
{
    QString text = html.trimmed();
    if (text.isEmpty())
        return QString();

    const QString patterns[] = {QStringLiteral("\\<BR\\>"), QStringLiteral("\\<\\s*style.*\\<\\s*\\/style\\s*\\>"),
                                QStringLiteral("\\<.*\\>")};
    for (const QString &pattern : patterns) {
        const QRegularExpression re = Matcher(pattern);
        if (!re.isValid()) {
            if (gError)
                gError->Display(kInvalidSearchExpression, 3, PatternErrorArguments(re, pattern));
            return QString();
        }
    }

    TextReplace &replace = *gTextReplace;
    text = replace.ReplaceAll(text, patterns[0], kEndOfLine);
    text = replace.ReplaceAll(text, patterns[1], QString());
    text = replace.ReplaceAll(text, patterns[2], QString());

    // The escapes the letter's HTML is written with (ConvertSpecialsToEscapes), each decoded
    // once: "&amp;" goes last, so an escape the user typed comes out as typed.
    static const std::pair<const char *, const char *> entities[] = {
        {"&gt;", ">"}, {"&lt;", "<"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#47;", "/"},
        {"&divide;", "/"}, {"&nbsp;", " "}, {"&amp;", "&"}};
    for (const auto &[entity, character] : entities) {
        text = replace.ReplaceAll(text, QLatin1String(entity), QLatin1String(character));
        GiveWay();
    }
    return text.trimmed();
}

QString StringHandler::ExtractData(const QString &input, const QString &startPattern, const QString &endPattern,
                                   bool all)
{
    if (input.isEmpty())
        return QString();
    const QString text = CheckedSubject(input);
    const QRegularExpression start = Matcher(startPattern);
    const QRegularExpression end = Matcher(endPattern);
    // A rejected pattern finds nothing; the failure is collected for the caller to show.
    for (const auto &[re, pattern] : {std::pair{start, startPattern}, std::pair{end, endPattern}}) {
        if (!pattern.isEmpty() && !re.isValid()) {
            if (gError)
                gError->Append(kInvalidSearchExpression, 2, PatternErrorArguments(re, pattern));
            return QString();
        }
    }

    QString result;
    qsizetype position = 0; // where this pass's text begins in text
    while (position < text.size()) {
        // Each pass searches its own text, so "^" matches at its beginning.
        const QStringView passText = QStringView(text).mid(position);
        qsizetype from = position;
        if (!startPattern.isEmpty()) {
            const QRegularExpressionMatch m = start.match(passText, 0, QRegularExpression::NormalMatch, kChecked);
            if (!m.hasMatch())
                break;
            from = position + m.capturedEnd();
        }
        QStringView remainder = QStringView(text).mid(from);
        if (!startPattern.isEmpty()) {
            // Trimmed on both ends: only leading white space moves the offset.
            const QStringView trimmed = remainder.trimmed();
            from += trimmed.isEmpty() ? remainder.size() : (trimmed.data() - remainder.data());
            remainder = trimmed;
        }

        QStringView value = remainder;
        qsizetype next = -1; // where the next pass begins, -1 when the value took the rest
        if (!endPattern.isEmpty() && !remainder.isEmpty()) {
            const QRegularExpressionMatch m = end.match(remainder, 0, QRegularExpression::NormalMatch, kChecked);
            if (m.hasMatch()) {
                value = remainder.left(m.capturedStart());
                next = from + m.capturedEnd();
            }
        }
        if (!value.isEmpty()) {
            if (!result.isEmpty())
                result += kTab;
            result += value;
        }
        // A pass that moved nothing forward would repeat itself for ever.
        if (!all || next < 0 || next <= position)
            break;
        position = next;
        GiveWay();
    }
    return result;
}

const QString StringHandler::kInvalidSearchExpression = QStringLiteral(
    "Invalid search expression;+ is unable to perform the specified search because an error (*) has been "
    "detected with the regular expression (*) used. ");

bool StringHandler::CheckPattern(const QString &pattern)
{
    const QRegularExpression re = Matcher(pattern);
    if (re.isValid())
        return true;
    if (gError)
        gError->Append(kInvalidSearchExpression, 2, PatternErrorArguments(re, pattern));
    return false;
}

// The collector's arguments for a pattern the engine rejected: its error text and the pattern.
QString StringHandler::PatternErrorArguments(const QRegularExpression &re, const QString &pattern)
{
    return Errors::Arguments({re.errorString(), pattern});
}
