/*
 * Implements the BASIC interpreter's built-in functions: each takes the interpreter, the argument
 * values by address and the argument count, and kEntries ties a lowercase name to one, with its
 * result type and accepted argument lists, which find looks up through a hash built on first use.
 * The string functions count UTF-16 units, while their B forms work on UTF-8 bytes and decode the
 * cut bytes again. numberText, val and format are the shared conversions between numbers and text.
 */
#include "platform/basic/BasicBuiltins.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {

// The arguments by address: a variable is read where it stands, not copied.
using Args = const BasicValue *const *;

BasicValue Str_(const QString &s)
{
    return BasicValue::fromString(s);
}

BasicValue Int_(qint64 v)
{
    return BasicValue::fromInteger(v);
}

BasicValue Dbl_(double v)
{
    return BasicValue::fromDouble(v);
}

// Bounds a script's count or position to 0..high on 64 bits before narrowing, so a negative length
// gives an empty piece and a huge one the whole text.
qsizetype Clamp(qint64 value, qsizetype high)
{
    return static_cast<qsizetype>(std::clamp<qint64>(value, 0, high));
}

// ASCII letters are lowered directly, the common case in scripts; any other unit goes through Qt's
// case folding of a single UTF-16 unit.
char16_t Folded(char16_t c)
{
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    return QChar::toCaseFolded(c);
}

// The position (from 0) of find in source from start, -1 when absent; an empty find is absent.
qsizetype Find(const QString &source, const QString &find, qsizetype start, Qt::CaseSensitivity cs)
{
    // A start exactly at the end passes this test but finds nothing, since the loop needs at + m
    // within the text.
    if (find.isEmpty() || start > source.size())
        return -1;
    const qsizetype m = find.size();
    const char16_t *f = reinterpret_cast<const char16_t *>(find.constData());
    // Qt's own search for a long text, or a find with a surrogate pair (folded as a pair); the
    // simple one below is quicker for the short texts of scripts. A surrogate in the source never
    // equals a folded character of the find, so it needs no care.
    if (cs == Qt::CaseSensitive || source.size() > 512
        || std::any_of(f, f + m, [](char16_t c) { return QChar::isSurrogate(c); }))
        return source.indexOf(find, start, cs);
    const char16_t *text = reinterpret_cast<const char16_t *>(source.constData());
    const char16_t first = Folded(f[0]);
    // Example: source "Hello", find "LL": the folded 'l' first matches at 2, k reaches 2, so 2
    // comes back and InStr reports 3.
    for (qsizetype at = start; at + m <= source.size(); ++at) {
        if (Folded(text[at]) != first)
            continue;
        qsizetype k = 1;
        while (k < m && Folded(text[at + k]) == Folded(f[k]))
            ++k;
        if (k == m)
            return at;
    }
    return -1;
}

QString ReplaceText(const QString &source, const QString &find, const QString &with, bool all, Qt::CaseSensitivity cs)
{
    // An empty find would match between every character; the text comes back unchanged instead.
    if (find.isEmpty())
        return source;
    if (all) {
        QString copy = source;
        return copy.replace(find, with, cs);
    }
    const qsizetype at = source.indexOf(find, 0, cs);
    if (at < 0)
        return source;
    // Only the first match is replaced: the text before it, the new text, then the rest after the
    // found length.
    return source.left(at) + with + source.mid(at + find.size());
}

QString FromBytes(const QByteArray &bytes)
{
    // Bytes cut in the middle of a multi-byte character decode as replacement characters.
    return QString::fromUtf8(bytes);
}

BasicValue FnLen(BasicInterpreter &, Args a, int)
{
    // UTF-16 units, so a character outside the BMP counts 2.
    return Int_(a[0]->s.size());
}

BasicValue FnLenB(BasicInterpreter &, Args a, int)
{
    // UTF-8 bytes, so "é" is 1 for Len and 2 here.
    return Int_(a[0]->s.toUtf8().size());
}

BasicValue FnLeft(BasicInterpreter &, Args a, int)
{
    return Str_(a[0]->s.left(Clamp(a[1]->toInteger(), a[0]->s.size())));
}

BasicValue FnLeftB(BasicInterpreter &, Args a, int)
{
    const QByteArray bytes = a[0]->s.toUtf8();
    return Str_(FromBytes(bytes.left(Clamp(a[1]->toInteger(), bytes.size()))));
}

BasicValue FnRight(BasicInterpreter &, Args a, int)
{
    return Str_(a[0]->s.right(Clamp(a[1]->toInteger(), a[0]->s.size())));
}

BasicValue FnRightB(BasicInterpreter &, Args a, int)
{
    const QByteArray bytes = a[0]->s.toUtf8();
    return Str_(FromBytes(bytes.right(Clamp(a[1]->toInteger(), bytes.size()))));
}

BasicValue FnMid(BasicInterpreter &, Args a, int n)
{
    const QString &s = a[0]->s;
    // Positions are 1-based: mid("abcdef", 3, 2) starts at index 2 and gives "cd"; a start of 0 or
    // below clamps to the first character, and one past the end gives an empty text.
    const qsizetype start = Clamp(a[1]->toInteger() - 1, s.size());
    // With two arguments the rest of the text from the start is returned.
    if (n < 3)
        return Str_(s.mid(start));
    return Str_(s.mid(start, Clamp(a[2]->toInteger(), s.size())));
}

BasicValue FnMidB(BasicInterpreter &, Args a, int n)
{
    const QByteArray bytes = a[0]->s.toUtf8();
    const qsizetype start = Clamp(a[1]->toInteger() - 1, bytes.size());
    if (n < 3)
        return Str_(FromBytes(bytes.mid(start)));
    return Str_(FromBytes(bytes.mid(start, Clamp(a[2]->toInteger(), bytes.size()))));
}

BasicValue FnInStr(BasicInterpreter &, Args a, int n)
{
    // With three arguments the start comes first, so source and find are always the last two; a
    // start below 1 counts as 1.
    const qint64 start = n == 3 ? std::max<qint64>(1, a[0]->toInteger()) : 1;
    const BasicValue &source = *a[n - 2];
    const BasicValue &find = *a[n - 1];
    // Find's -1 for absent becomes 0, and a 0-based hit becomes a 1-based position.
    return Int_(Find(source.s, find.s, static_cast<qsizetype>(start - 1), Qt::CaseInsensitive) + 1);
}

BasicValue FnInStrB(BasicInterpreter &, Args a, int n)
{
    const qint64 start = n == 3 ? std::max<qint64>(1, a[0]->toInteger()) : 1;
    const QByteArray source = a[n - 2]->s.toUtf8();
    const QByteArray find = a[n - 1]->s.toUtf8();
    // Byte positions and a case-sensitive match; an empty find or a start past the end reports 0
    // before indexOf is asked.
    if (find.isEmpty() || start - 1 > source.size())
        return Int_(0);
    return Int_(source.indexOf(find, static_cast<qsizetype>(start - 1)) + 1);
}

BasicValue FnAsc(BasicInterpreter &, Args a, int)
{
    const QString &s = a[0]->s;
    if (s.isEmpty())
        return Int_(0);
    // A leading surrogate pair gives its full code point, so a character outside the BMP is one
    // number.
    if (s.size() > 1 && s[0].isHighSurrogate() && s[1].isLowSurrogate())
        return Int_(QChar::surrogateToUcs4(s[0], s[1]));
    return Int_(s[0].unicode());
}

BasicValue FnAscB(BasicInterpreter &, Args a, int)
{
    const QByteArray bytes = a[0]->s.toUtf8();
    return Int_(bytes.isEmpty() ? 0 : static_cast<uchar>(bytes[0]));
}

BasicValue FnChr(BasicInterpreter &, Args a, int)
{
    const qint64 code = a[0]->toInteger();
    // Codes outside the Unicode range give an empty text rather than a character.
    if (code < 0 || code > 0x10FFFF)
        return Str_(QString());
    const char32_t c = static_cast<char32_t>(code);
    return Str_(QString::fromUcs4(&c, 1));
}

BasicValue FnChrB(BasicInterpreter &, Args a, int)
{
    // Only the low byte counts, read as a Latin-1 character: chrb(321) is 321 & 0xFF = 65, "A".
    return Str_(QString(QChar(static_cast<ushort>(a[0]->toInteger() & 0xFF))));
}

BasicValue FnCountFields(BasicInterpreter &, Args a, int)
{
    const QString &s = a[0]->s;
    const QString &sep = a[1]->s;
    if (sep.isEmpty())
        return Int_(1);
    // Fields are one more than separators, found without regard to case: "a,b,,c" with "," has 4,
    // and an empty text has 1.
    return Int_(s.count(sep, Qt::CaseInsensitive) + 1);
}

// Walks past n-1 separators, then takes up to the next one or the end: nthfield("a,b,c", ",", 2)
// is "b"; asking past the last field gives an empty text.
BasicValue FnNthField(BasicInterpreter &, Args a, int)
{
    const QString &s = a[0]->s;
    const QString &sep = a[1]->s;
    const qint64 n = a[2]->toInteger();
    if (n < 1)
        return Str_(QString());
    if (sep.isEmpty())
        return Str_(n == 1 ? s : QString());
    qsizetype from = 0;
    for (qint64 k = 1; k < n; ++k) {
        const qsizetype at = s.indexOf(sep, from, Qt::CaseInsensitive);
        if (at < 0)
            return Str_(QString());
        from = at + sep.size();
    }
    const qsizetype end = s.indexOf(sep, from, Qt::CaseInsensitive);
    return Str_(end < 0 ? s.mid(from) : s.mid(from, end - from));
}

// The parts of the text between the separator (a blank when none is given; each character when
// it is empty), found without regard to case; an empty text has no parts.
BasicValue FnSplit(BasicInterpreter &, Args a, int n)
{
    const QString &s = a[0]->s;
    const QString sep = n > 1 ? a[1]->s : QStringLiteral(" ");
    BasicValue result = BasicValue::defaultOf({BasicType::String, 1});
    std::vector<BasicValue> &items = result.array->items;
    if (!s.isEmpty() && sep.isEmpty()) {
        for (qsizetype k = 0; k < s.size(); ++k) {
            // A surrogate pair stays one part; a lone high surrogate at the end is a part by
            // itself.
            const qsizetype width = s[k].isHighSurrogate() && k + 1 < s.size() ? 2 : 1;
            items.push_back(Str_(s.mid(k, width)));
            k += width - 1;
        }
    } else if (!s.isEmpty()) {
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = s.indexOf(sep, from, Qt::CaseInsensitive);
            // Adjacent separators give empty parts: "a,,b" with "," splits into "a", "" and "b".
            items.push_back(Str_(s.mid(from, at < 0 ? -1 : at - from)));
            if (at < 0)
                break;
            from = at + sep.size();
        }
    }
    // The upper bound is the last index, so an empty text gives -1.
    result.array->ubounds[0] = static_cast<qint64>(items.size()) - 1;
    return result;
}

BasicValue FnJoin(BasicInterpreter &, Args a, int n)
{
    // A missing array joins to an empty text.
    const BasicArray *array = a[0]->array.get();
    QStringList parts;
    if (array) {
        parts.reserve(static_cast<qsizetype>(array->items.size()));
        for (const BasicValue &item : array->items)
            parts.append(item.s);
    }
    return Str_(parts.join(n > 1 ? a[1]->s : QStringLiteral(" ")));
}

BasicValue FnReplace(BasicInterpreter &, Args a, int)
{
    return Str_(ReplaceText(a[0]->s, a[1]->s, a[2]->s, false, Qt::CaseInsensitive));
}

BasicValue FnReplaceAll(BasicInterpreter &, Args a, int)
{
    return Str_(ReplaceText(a[0]->s, a[1]->s, a[2]->s, true, Qt::CaseInsensitive));
}

BasicValue FnReplaceB(BasicInterpreter &, Args a, int)
{
    return Str_(ReplaceText(a[0]->s, a[1]->s, a[2]->s, false, Qt::CaseSensitive));
}

BasicValue FnReplaceAllB(BasicInterpreter &, Args a, int)
{
    return Str_(ReplaceText(a[0]->s, a[1]->s, a[2]->s, true, Qt::CaseSensitive));
}

BasicValue FnStrComp(BasicInterpreter &, Args a, int)
{
    int c = 0;
    // Mode 0 compares the UTF-8 bytes; any other mode compares text without regard to case. Qt's
    // result of any size is then brought to -1, 0 or 1.
    if (a[2]->toInteger() == 0)
        c = a[0]->s.toUtf8().compare(a[1]->s.toUtf8());
    else
        c = QString::compare(a[0]->s, a[1]->s, Qt::CaseInsensitive);
    return Int_(c < 0 ? -1 : c > 0 ? 1 : 0);
}

BasicValue FnLowercase(BasicInterpreter &, Args a, int)
{
    return Str_(a[0]->s.toLower());
}

BasicValue FnUppercase(BasicInterpreter &, Args a, int)
{
    return Str_(a[0]->s.toUpper());
}

BasicValue FnTitlecase(BasicInterpreter &, Args a, int)
{
    QString s = a[0]->s.toLower();
    bool start = true;
    for (QChar &c : s) {
        if (c.isLetter()) {
            if (start)
                c = c.toUpper();
            start = false;
        } else {
            // A letter starts a word only after a character that is neither a letter, a digit nor
            // an apostrophe: "o'neil 3rd-place" becomes "O'neil 3rd-Place".
            start = !c.isLetterOrNumber() && c != u'\'';
        }
    }
    return Str_(s);
}

BasicValue FnTrim(BasicInterpreter &, Args a, int)
{
    return Str_(a[0]->s.trimmed());
}

BasicValue FnLTrim(BasicInterpreter &, Args a, int)
{
    const QString &s = a[0]->s;
    qsizetype k = 0;
    // QChar::isSpace counts every Unicode blank, tabs and line breaks included.
    while (k < s.size() && s[k].isSpace())
        ++k;
    return Str_(s.mid(k));
}

BasicValue FnRTrim(BasicInterpreter &, Args a, int)
{
    const QString &s = a[0]->s;
    qsizetype k = s.size();
    while (k > 0 && s[k - 1].isSpace())
        --k;
    return Str_(s.left(k));
}

BasicValue FnStr(BasicInterpreter &, Args a, int)
{
    return Str_(BasicBuiltins::numberText(*a[0]));
}

BasicValue FnVal(BasicInterpreter &, Args a, int)
{
    return Dbl_(BasicBuiltins::val(a[0]->s));
}

BasicValue FnCDbl(BasicInterpreter &, Args a, int)
{
    // A string is read like Val, by its leading number, rather than by the value's own conversion.
    if (a[0]->type == BasicType::String)
        return Dbl_(BasicBuiltins::val(a[0]->s));
    return Dbl_(a[0]->toDouble());
}

BasicValue FnFormat(BasicInterpreter &, Args a, int)
{
    return Str_(BasicBuiltins::format(a[0]->toDouble(), a[1]->s));
}

BasicValue FnHex(BasicInterpreter &, Args a, int)
{
    // The value is cut to 32 unsigned bits first, so hex(-1) is "FFFFFFFF" and oct(-1)
    // "37777777777".
    return Str_(QString::number(static_cast<quint32>(a[0]->toInteger()), 16).toUpper());
}

BasicValue FnOct(BasicInterpreter &, Args a, int)
{
    return Str_(QString::number(static_cast<quint32>(a[0]->toInteger()), 8));
}

// Wraps a one-argument double function as a built-in; the plain wrappers below give it a single
// function address, which the overloaded std functions do not.
template <double (*F)(double)>
BasicValue Math1(BasicInterpreter &, Args a, int)
{
    return Dbl_(F(a[0]->toDouble()));
}

double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Round(double x) { return std::round(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }

BasicValue FnAtan2(BasicInterpreter &, Args a, int)
{
    return Dbl_(std::atan2(a[0]->toDouble(), a[1]->toDouble()));
}

BasicValue FnPow(BasicInterpreter &, Args a, int)
{
    return Dbl_(std::pow(a[0]->toDouble(), a[1]->toDouble()));
}

BasicValue FnMax(BasicInterpreter &, Args a, int)
{
    return Dbl_(std::max(a[0]->toDouble(), a[1]->toDouble()));
}

BasicValue FnMin(BasicInterpreter &, Args a, int)
{
    return Dbl_(std::min(a[0]->toDouble(), a[1]->toDouble()));
}

BasicValue FnRnd(BasicInterpreter &, Args, int)
{
    // A double in [0, 1) from Qt's global generator.
    return Dbl_(QRandomGenerator::global()->generateDouble());
}

QElapsedTimer &Clock()
{
    // Started on the first call, so ticks and microseconds count from the first time either is
    // asked, not from program start.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

BasicValue FnTicks(BasicInterpreter &, Args, int)
{
    // Sixtieths of a second: 2500 ms gives 150.
    return Int_(Clock().elapsed() * 60 / 1000);
}

BasicValue FnMicroseconds(BasicInterpreter &, Args, int)
{
    return Dbl_(static_cast<double>(Clock().nsecsElapsed()) / 1000.0);
}

quint32 Channel(double v)
{
    // Truncates toward zero, then clamps: 12.9 gives 12, 300 gives 255, -4 gives 0.
    return static_cast<quint32>(std::clamp<qint64>(static_cast<qint64>(v), 0, 255));
}

BasicValue FnRGB(BasicInterpreter &, Args a, int)
{
    // Packed as 0xRRGGBB, red in the high byte.
    return BasicValue::fromColor(Channel(a[0]->toDouble()) << 16 | Channel(a[1]->toDouble()) << 8 | Channel(a[2]->toDouble()));
}

BasicValue FnCMY(BasicInterpreter &, Args a, int)
{
    // Each part is inverted: cmy(1, 0, 0) gives red 0 and green and blue 255, packed as 0x00FFFF.
    auto part = [](double v) { return Channel(std::round((1 - std::clamp(v, 0.0, 1.0)) * 255)); };
    return BasicValue::fromColor(part(a[0]->toDouble()) << 16 | part(a[1]->toDouble()) << 8 | part(a[2]->toDouble()));
}

BasicValue FnHSV(BasicInterpreter &, Args a, int)
{
    const QColor color = QColor::fromHsvF(static_cast<float>(std::clamp(a[0]->toDouble(), 0.0, 1.0)),
                                          static_cast<float>(std::clamp(a[1]->toDouble(), 0.0, 1.0)),
                                          static_cast<float>(std::clamp(a[2]->toDouble(), 0.0, 1.0)));
    // The mask drops the alpha byte that QColor::rgb carries.
    return BasicValue::fromColor(static_cast<quint32>(color.rgb()) & 0xFFFFFFu);
}

// Each string in the braces is one accepted argument list, one letter per argument, so mid takes
// two or three arguments and rnd none; the count reaches the function as its last parameter.
const BasicBuiltins::Entry kEntries[] = {
    {"abs", Math1<Abs>, BasicType::Double, {"N"}},
    {"acos", Math1<Acos>, BasicType::Double, {"N"}},
    {"asc", FnAsc, BasicType::Integer, {"S"}},
    {"ascb", FnAscB, BasicType::Integer, {"S"}},
    {"asin", Math1<Asin>, BasicType::Double, {"N"}},
    {"atan", Math1<Atan>, BasicType::Double, {"N"}},
    {"atan2", FnAtan2, BasicType::Double, {"NN"}},
    {"cdbl", FnCDbl, BasicType::Double, {"A"}},
    {"ceil", Math1<Ceil>, BasicType::Double, {"N"}},
    {"chr", FnChr, BasicType::String, {"N"}},
    {"chrb", FnChrB, BasicType::String, {"N"}},
    {"cmy", FnCMY, BasicType::Color, {"NNN"}},
    {"cos", Math1<Cos>, BasicType::Double, {"N"}},
    {"countfields", FnCountFields, BasicType::Integer, {"SS"}},
    {"cstr", FnStr, BasicType::String, {"A"}},
    {"exp", Math1<Exp>, BasicType::Double, {"N"}},
    {"floor", Math1<Floor>, BasicType::Double, {"N"}},
    {"format", FnFormat, BasicType::String, {"NS"}},
    {"hex", FnHex, BasicType::String, {"N"}},
    {"hsv", FnHSV, BasicType::Color, {"NNN"}},
    {"join", FnJoin, BasicType::String, {"T", "TS"}},
    {"instr", FnInStr, BasicType::Integer, {"SS", "NSS"}},
    {"instrb", FnInStrB, BasicType::Integer, {"SS", "NSS"}},
    {"left", FnLeft, BasicType::String, {"SN"}},
    {"leftb", FnLeftB, BasicType::String, {"SN"}},
    {"len", FnLen, BasicType::Integer, {"S"}},
    {"lenb", FnLenB, BasicType::Integer, {"S"}},
    {"log", Math1<Log>, BasicType::Double, {"N"}},
    {"lowercase", FnLowercase, BasicType::String, {"S"}},
    {"ltrim", FnLTrim, BasicType::String, {"S"}},
    {"max", FnMax, BasicType::Double, {"NN"}},
    {"microseconds", FnMicroseconds, BasicType::Double, {""}},
    {"mid", FnMid, BasicType::String, {"SN", "SNN"}},
    {"midb", FnMidB, BasicType::String, {"SN", "SNN"}},
    {"min", FnMin, BasicType::Double, {"NN"}},
    {"nthfield", FnNthField, BasicType::String, {"SSN"}},
    {"oct", FnOct, BasicType::String, {"N"}},
    {"pow", FnPow, BasicType::Double, {"NN"}},
    {"replace", FnReplace, BasicType::String, {"SSS"}},
    {"replaceb", FnReplaceB, BasicType::String, {"SSS"}},
    {"replaceall", FnReplaceAll, BasicType::String, {"SSS"}},
    {"replaceallb", FnReplaceAllB, BasicType::String, {"SSS"}},
    {"rgb", FnRGB, BasicType::Color, {"NNN"}},
    {"right", FnRight, BasicType::String, {"SN"}},
    {"rightb", FnRightB, BasicType::String, {"SN"}},
    {"rnd", FnRnd, BasicType::Double, {""}},
    {"round", Math1<Round>, BasicType::Double, {"N"}},
    {"rtrim", FnRTrim, BasicType::String, {"S"}},
    {"sin", Math1<Sin>, BasicType::Double, {"N"}},
    {"split", FnSplit, BasicType::String, {"S", "SS"}, true},
    {"sqrt", Math1<Sqrt>, BasicType::Double, {"N"}},
    {"str", FnStr, BasicType::String, {"A"}},
    {"strcomp", FnStrComp, BasicType::Integer, {"SSN"}},
    {"tan", Math1<Tan>, BasicType::Double, {"N"}},
    {"ticks", FnTicks, BasicType::Integer, {""}},
    {"titlecase", FnTitlecase, BasicType::String, {"S"}},
    {"trim", FnTrim, BasicType::String, {"S"}},
    {"uppercase", FnUppercase, BasicType::String, {"S"}},
    {"val", FnVal, BasicType::Double, {"S"}},
};

// Where a format mask places the sign: marks no text holds (Unicode noncharacters).
constexpr QChar kAnySign = QChar(0xFDD0);
constexpr QChar kMinusSign = QChar(0xFDD1);

// Digits of a non-negative number with the given decimals, and whether a thousands separator
// goes between the whole digits.
QString FixedDigits(double value, int decimals, bool group)
{
    QString text = QString::number(value, 'f', decimals);
    if (!group)
        return text;
    qsizetype point = text.indexOf(u'.');
    if (point < 0)
        point = text.size();
    // Commas go every three digits counting back from the point: "1234567.89" gets one at 4 and
    // then at 1, giving "1,234,567.89".
    for (qsizetype k = point - 3; k > 0; k -= 3)
        text.insert(k, u',');
    return text;
}

}

const BasicBuiltins::Entry *BasicBuiltins::find(const QString &lowerName)
{
    // Built once, on the first lookup; the name must already be lowercase, and an unknown one
    // gives nullptr.
    static const QHash<QString, const Entry *> table = [] {
        QHash<QString, const Entry *> t;
        for (const Entry &entry : kEntries)
            t.insert(QString::fromLatin1(entry.name), &entry);
        return t;
    }();
    return table.value(lowerName, nullptr);
}

QString BasicBuiltins::numberText(const BasicValue &value)
{
    switch (value.type) {
    case BasicType::String:
        return value.s;
    case BasicType::Boolean:
        return value.b ? QStringLiteral("True") : QStringLiteral("False");
    case BasicType::Integer:
    case BasicType::Int64:
    case BasicType::UInt32:
        return QString::number(value.i);
    case BasicType::Currency: {
        // Up to four decimals, without trailing zeros.
        const quint64 magnitude = value.i < 0 ? 0 - static_cast<quint64>(value.i) : static_cast<quint64>(value.i);
        QString text = QString::number(magnitude / kCurrencyScale);
        // The remainder is padded to four digits before its trailing zeros go: a remainder of 500
        // becomes "0500" and then ".05".
        QString fraction = QString::number(magnitude % kCurrencyScale).rightJustified(4, u'0');
        while (fraction.endsWith(u'0'))
            fraction.chop(1);
        if (!fraction.isEmpty())
            text += u'.' + fraction;
        return value.i < 0 ? u'-' + text : text;
    }
    case BasicType::Color:
        return QStringLiteral("&h") + QString::number(value.c, 16).toUpper().rightJustified(8, u'0');
    case BasicType::Single:
    case BasicType::Double: {
        if (std::isnan(value.d))
            return QStringLiteral("NAN");
        if (std::isinf(value.d))
            return value.d > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
        // Seven significant digits; the 'g' form turns to exponent notation for very large or very
        // small magnitudes.
        QString text = QString::number(value.d, 'g', 7);
        // The exponent is written without leading zeros: 1.234568e+7.
        const qsizetype e = text.indexOf(u'e');
        if (e >= 0) {
            qsizetype digits = e + 2;
            // Trace "1.234568e+07": e is at 8 and the zero at 10 goes. The loop stops before the
            // last character, so "1e+00" keeps "1e+0".
            while (digits < text.size() - 1 && text[digits] == u'0')
                text.remove(digits, 1);
        }
        return text;
    }
    default:
        return QString();
    }
}

double BasicBuiltins::val(const QString &text)
{
    const QString s = text.trimmed();
    if (s.startsWith(QLatin1String("&h"), Qt::CaseInsensitive) || s.startsWith(QLatin1String("&o"), Qt::CaseInsensitive)
        || s.startsWith(QLatin1String("&b"), Qt::CaseInsensitive)) {
        // The letter after '&' picks base 16, 8 or 2.
        const QChar radix = s[1].toLower();
        const int base = radix == u'h' ? 16 : radix == u'o' ? 8 : 2;
        qsizetype k = 2;
        qulonglong value = 0;
        while (k < s.size()) {
            // Letters map to 10 and up, everything else to its digit value; the first digit
            // outside the base ends the number, so "&h1G" reads 1.
            const int digit = QChar(s[k]).toLower().unicode() >= 'a' ? s[k].toLower().unicode() - 'a' + 10
                                                                     : s[k].digitValue();
            if (digit < 0 || digit >= base)
                break;
            value = value * static_cast<qulonglong>(base) + static_cast<qulonglong>(digit);
            ++k;
        }
        // The digits are cut to 32 bits and read as signed: "&hFFFFFFFF" gives -1.
        return static_cast<double>(static_cast<qint32>(static_cast<quint32>(value)));
    }
    // The longest leading part that reads as a number: sign, digits, point, exponent.
    qsizetype k = 0;
    if (k < s.size() && (s[k] == u'+' || s[k] == u'-'))
        ++k;
    const qsizetype digitsStart = k;
    while (k < s.size() && s[k].isDigit())
        ++k;
    if (k < s.size() && s[k] == u'.') {
        ++k;
        while (k < s.size() && s[k].isDigit())
            ++k;
    }
    // No digits, or a point alone, is no number: "abc" and "." give 0, while "-.5" gives -0.5 and
    // "12abc" gives 12.
    if (k == digitsStart || (k == digitsStart + 1 && s[digitsStart] == u'.'))
        return 0;
    if (k < s.size() && (s[k] == u'e' || s[k] == u'E')) {
        qsizetype q = k + 1;
        if (q < s.size() && (s[q] == u'+' || s[q] == u'-'))
            ++q;
        // An exponent counts only with a digit after it, so "2e" reads as 2.
        if (q < s.size() && s[q].isDigit()) {
            k = q;
            while (k < s.size() && s[k].isDigit())
                ++k;
        }
    }
    return s.left(k).toDouble();
}

QString BasicBuiltins::format(double number, const QString &mask)
{
    // Sections split on ';': the second is used for a negative number and formats it without its
    // sign, the third for zero. format(-5, "#;(#)") gives "(5)".
    const QStringList sections = mask.split(u';');
    QString pattern = sections.value(0);
    bool signShown = false;
    double value = number;
    if (number < 0 && sections.size() > 1) {
        pattern = sections[1];
        value = -number;
        signShown = true;
    } else if (number == 0 && sections.size() > 2) {
        pattern = sections[2];
    }
    // A percent sign anywhere in the pattern scales the value by 100; the sign itself stays as
    // literal text.
    if (pattern.contains(u'%'))
        value *= 100;

    // Read the pattern: literal text around one run of placeholders.
    QString prefix;
    QString suffix;
    int minWhole = 0;
    int minDecimals = 0;
    int maxDecimals = 0;
    bool group = false;
    bool point = false;
    bool placeholders = false;
    bool scientific = false;
    bool signPlaced = false;
    for (qsizetype k = 0; k < pattern.size(); ++k) {
        const QChar c = pattern[k];
        // Text goes to the prefix until the first placeholder, then to the suffix.
        QString &literal = placeholders ? suffix : prefix;
        if (c == u'\\' && k + 1 < pattern.size()) {
            literal += pattern[++k];
        } else if ((c == u'#' || c == u'0') && (suffix.isEmpty() || !placeholders)) {
            placeholders = true;
            if (point) {
                ++maxDecimals;
                if (c == u'0')
                    minDecimals = maxDecimals;
            } else if (c == u'0') {
                ++minWhole;
            }
        } else if (c == u'.' && !point && suffix.isEmpty()) {
            point = true;
            placeholders = true;
        } else if (c == u',' && placeholders && !point && suffix.isEmpty()) {
            // A comma among the whole-number placeholders turns grouping on, wherever it stands.
            group = true;
        } else if ((c == u'e' || c == u'E') && placeholders && suffix.isEmpty()) {
            scientific = true;
            // The exponent's own sign and digit marks are skipped; the exponent is always written
            // with a sign and at least two digits.
            while (k + 1 < pattern.size() && (pattern[k + 1] == u'+' || pattern[k + 1] == u'-' || pattern[k + 1] == u'0' || pattern[k + 1] == u'#'))
                ++k;
        } else if (c == u'+' || c == u'-') {
            // The place of the sign: "+" shows it always, "-" only for a negative number.
            signPlaced = true;
            literal += c == u'+' ? kAnySign : kMinusSign;
        } else {
            literal += c;
        }
    }
    // Sign places follow the number's own sign, in the negative section too.
    const auto placeSigns = [number](QString text) {
        // Marks follow the original number's sign, so a '+' mark in the negative section still
        // shows '-'.
        text.replace(kAnySign, number < 0 ? u'-' : u'+');
        return text.replace(kMinusSign, number < 0 ? QStringLiteral("-") : QString());
    };
    // With no placeholders the pattern is just text: format(7, "none") gives "none".
    if (!placeholders)
        return placeSigns(prefix);

    // Value is negative here only when no negative section was used, since that section already
    // made it positive.
    const bool negative = value < 0;
    const double magnitude = std::fabs(value);
    QString body;
    if (scientific) {
        int exponent = magnitude == 0 ? 0 : static_cast<int>(std::floor(std::log10(magnitude)));
        double mantissa = magnitude == 0 ? 0 : magnitude / std::pow(10.0, exponent);
        // Rounding can carry the mantissa to 10: 99.6 with one decimal has mantissa 9.96, which
        // would round to 10.0, so it becomes 0.996 with exponent 2, written "1.0e+02".
        if (std::round(mantissa * std::pow(10.0, maxDecimals)) >= 10 * std::pow(10.0, maxDecimals)) {
            mantissa /= 10;
            ++exponent;
        }
        body = QString::number(mantissa, 'f', maxDecimals) + (exponent < 0 ? QStringLiteral("e-") : QStringLiteral("e+"))
            + QString::number(std::abs(exponent)).rightJustified(2, u'0');
    } else {
        body = FixedDigits(magnitude, maxDecimals, group);
        // Optional decimals (#) are dropped when they are trailing zeros.
        if (maxDecimals > minDecimals) {
            // Only the optional decimals may be trimmed: 2.5 with "0.##" gives "2.50" and then
            // "2.5".
            qsizetype keep = body.size() - (maxDecimals - minDecimals);
            qsizetype end = body.size();
            while (end > keep && body[end - 1] == u'0')
                --end;
            body.truncate(end);
        }
        // A pattern with a point but no decimal places keeps the point: 5 with "0." gives "5.".
        if (maxDecimals == 0 && point)
            body += u'.';
        // Whole digits: as few as the zeros ask for; "#" alone shows nothing for zero.
        qsizetype whole = body.indexOf(u'.');
        if (whole < 0)
            whole = body.size();
        const QString wholeDigits = body.left(whole);
        // Example: 0.5 with "#.00" drops the lone 0 and gives ".50"; 5 with "000" is padded to
        // "005".
        if (wholeDigits == QLatin1String("0") && minWhole == 0)
            body.remove(0, 1);
        else if (wholeDigits.size() < minWhole)
            body.prepend(QString(minWhole - wholeDigits.size(), u'0'));
    }
    QString text = placeSigns(prefix);
    // The sign goes in front of the prefix only when neither a negative section nor a sign mark
    // has placed it.
    if (negative && !signShown && !signPlaced)
        text.prepend(u'-');
    return text + body + placeSigns(suffix);
}
