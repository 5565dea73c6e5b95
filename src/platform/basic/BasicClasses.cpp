/*
 * Defines the built-in classes Date, RegEx, RegExOptions, RegExMatch and Dictionary as static
 * BasicClass tables whose members are plain getter, setter and method functions over BasicObject
 * subclasses, each cast back from the BasicObject reference it is given. Each class is built once,
 * on the first call of its accessor, and BasicBuiltinClasses gathers them by lower-case name. A
 * Date keeps one number of seconds and derives every field from it on each access through FieldsOf
 * and TotalOf. A RegEx holds its patterns, a shared options object and the state of its last
 * search, so Search and Replace called without a target go on from where the last Search stopped;
 * a successful Search yields a RegExMatch with the group texts and their UTF-8 byte starts. A
 * Dictionary keeps entries in insertion order in a vector and finds them through a hash from a
 * normalized key text to the vector position.
 */
#include "platform/basic/BasicClass.h"

#include "platform/RuntimeException.h"
#include "platform/basic/BasicInterpreter.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

// Linear search comparing the stored lower-case names exactly, so the caller must lower the name
// first; the first member with that name wins.
const BasicMember *BasicClass::member(const QString &lowerName) const
{
    for (const BasicMember &m : members) {
        if (lowerName == QLatin1String(m.name))
            return &m;
    }
    return nullptr;
}

// Position of the script-written property in fields, which is also its slot in
// BasicInstance::fields; -1 when there is none.
int BasicClass::field(const QString &lowerName) const
{
    for (size_t k = 0; k < fields.size(); ++k) {
        if (fields[k].name == lowerName)
            return static_cast<int>(k);
    }
    return -1;
}

namespace BasicClassesDetail {

// Scalar type descriptors with no array dimensions, shared by the member tables below.
constexpr BasicTypeDesc kInteger{BasicType::Integer, 0};
constexpr BasicTypeDesc kDouble{BasicType::Double, 0};
constexpr BasicTypeDesc kString{BasicType::String, 0};
constexpr BasicTypeDesc kBoolean{BasicType::Boolean, 0};
constexpr BasicTypeDesc kVariant{BasicType::Variant, 0};

// Date ---------------------------------------------------------------------------------------

// A moment as the seconds of local wall-clock time since 1904-01-01 00:00, as the dialect keeps
// it; days and fields are reckoned on the calendar alone, so no daylight-saving shift enters.
struct DateObject : BasicObject {
    using BasicObject::BasicObject;
    double total = 0;
};

// Day zero of DateObject::total; every conversion below counts days from here.
const QDate kEpoch(1904, 1, 1);

// A broken-down date as FieldsOf produces it: hour, minute and second are whole numbers, and
// fraction holds what is left of the second, in [0, 1).
struct DateFields {
    int year, month, day, hour, minute, second;
    double fraction;
};

// Unchecked downcast; only valid on an object made by the Date class maker.
DateObject &AsDate(BasicObject &self)
{
    return static_cast<DateObject &>(self);
}

// About a billion years either way: a year that still fits the fields.
constexpr double kMaxDays = 3.6e11;

// Example: total 90061.5 gives days 1, so 1904-01-02, rest 3661.5, whole 3661, so 01:01:01 with
// fraction 0.5. A negative total such as -1 gives days -1, so 1903-12-31, and rest 86399, so
// 23:59:59, because floor rounds toward minus infinity.
DateFields FieldsOf(double total)
{
    // The negated comparison also catches NaN, since every comparison with NaN is false; within
    // kMaxDays the cast to qint64 cannot overflow.
    const double days = std::floor(total / 86400);
    // Seconds a script set far beyond any calendar (or not a number) name no date.
    if (!(std::abs(days) <= kMaxDays))
        throw OutOfBoundsException();
    const QDate date = kEpoch.addDays(static_cast<qint64>(days));
    if (!date.isValid())
        throw OutOfBoundsException();
    const double rest = total - days * 86400;
    const int whole = static_cast<int>(std::floor(rest));
    // whole is below 86400, so hour is 0..23 and minute and second are 0..59.
    return {date.year(), date.month(), date.day(), whole / 3600, whole / 60 % 60, whole % 60, rest - whole};
}

// Fields out of their range carry over, as setting Month to 13 moves to the next year.
double TotalOf(const DateFields &f)
{
    // The month is folded into a month count so that it carries into the year. Example: year 2020,
    // month 13 gives 24252 months, year 2021, month 1; month 0 gives 24239 months, year 2019,
    // month 12. Using floor on a double keeps negative counts on the right side.
    const qint64 months = static_cast<qint64>(f.year) * 12 + (f.month - 1);
    const int year = static_cast<int>(std::floor(months / 12.0));
    const int month = static_cast<int>(months - static_cast<qint64>(year) * 12) + 1;
    // There is no year 0 in QDate's reckoning; 1 BC stands for it.
    const QDate first(year == 0 ? -1 : year, month, 1);
    if (!first.isValid())
        throw OutOfBoundsException();
    // Day, hour, minute and second are added as plain offsets rather than checked, so day 32 or
    // hour 25 simply run into the following days.
    const qint64 days = kEpoch.daysTo(first) + (f.day - 1);
    return static_cast<double>(days) * 86400 + static_cast<double>(f.hour) * 3600 + static_cast<double>(f.minute) * 60
        + f.second + f.fraction;
}

QDate DateOf(const DateFields &f)
{
    return QDate(f.year, f.month, f.day);
}

// Zero-pads without cutting: Digits(7, 2) is "07", while a five-digit year stays five digits.
QString Digits(int value, int width)
{
    return QString::number(value).rightJustified(width, u'0');
}

QString SqlDate(const DateFields &f)
{
    return Digits(f.year, 4) + u'-' + Digits(f.month, 2) + u'-' + Digits(f.day, 2);
}

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM[:SS]"; anything else is an unsupported format.
DateFields ParseSql(const QString &text)
{
    // The time part may be joined by a space or a T, and the seconds may be left out; the pattern
    // is compiled once and reused.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{1,4})-(\\d{1,2})-(\\d{1,2})(?:[ T](\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        throw UnsupportedFormatException();
    // Groups that did not take part in the match are empty and convert to 0, so a date alone means
    // midnight.
    DateFields f{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                 m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), 0};
    // Day is only checked against 31, not against the month's length; "2023-02-31" passes and
    // TotalOf carries it over to 2023-03-03.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 || f.second > 59)
        throw UnsupportedFormatException();
    return f;
}

// One getter instance per integer field of DateFields, chosen by pointer to member; the fields are
// recomputed from total on each read.
template <int DateFields::*Field>
BasicValue GetField(BasicInterpreter &, BasicObject &self, const BasicArgs &)
{
    return BasicValue::fromInteger(FieldsOf(AsDate(self).total).*Field);
}

// Read, change one field, write back: going through TotalOf lets an out-of-range value carry over
// into the higher fields.
template <int DateFields::*Field>
void SetField(BasicInterpreter &, BasicObject &self, const BasicArgs &, const BasicValue &value)
{
    DateFields f = FieldsOf(AsDate(self).total);
    f.*Field = static_cast<int>(value.toInteger());
    AsDate(self).total = TotalOf(f);
}

const BasicClass &DateClass()
{
    static const BasicClass cls = [] {
        BasicClass c;
        c.name = QStringLiteral("Date");
        // Every calendar field is an Integer property with both a getter and a setter.
        const auto fieldMember = [](const char *name, auto getter, auto setter) {
            return BasicMember{name, kInteger, false, "", getter, setter};
        };
        c.members = {
            {"totalseconds", kDouble, false, "",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &) { return BasicValue::fromDouble(AsDate(self).total); },
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &, const BasicValue &v) { AsDate(self).total = v.toDouble(); }},
            fieldMember("year", GetField<&DateFields::year>, SetField<&DateFields::year>),
            fieldMember("month", GetField<&DateFields::month>, SetField<&DateFields::month>),
            fieldMember("day", GetField<&DateFields::day>, SetField<&DateFields::day>),
            fieldMember("hour", GetField<&DateFields::hour>, SetField<&DateFields::hour>),
            fieldMember("minute", GetField<&DateFields::minute>, SetField<&DateFields::minute>),
            fieldMember("second", GetField<&DateFields::second>, SetField<&DateFields::second>),
            {"sqldate", kString, false, "",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &) {
                 return BasicValue::fromString(SqlDate(FieldsOf(AsDate(self).total)));
             },
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &, const BasicValue &v) {
                 // Setting the date alone keeps the time of day.
                 DateFields f = FieldsOf(AsDate(self).total);
                 // Only the date part of the parsed text is used; the current hour, minute, second
                 // and fraction are kept.
                 const DateFields date = ParseSql(v.s);
                 f.year = date.year;
                 f.month = date.month;
                 f.day = date.day;
                 AsDate(self).total = TotalOf(f);
             }},
            {"sqldatetime", kString, false, "",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &) {
                 const DateFields f = FieldsOf(AsDate(self).total);
                 // The fraction of a second is dropped from the text.
                 return BasicValue::fromString(SqlDate(f) + u' ' + Digits(f.hour, 2) + u':' + Digits(f.minute, 2) + u':'
                                               + Digits(f.second, 2));
             },
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &, const BasicValue &v) {
                 // Replaces the whole moment, so a text without a time sets midnight and drops any
                 // fraction.
                 AsDate(self).total = TotalOf(ParseSql(v.s));
             }},
            {"shortdate", kString, false, "",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &) {
                 // Formats with the system locale's short date format, so the text differs between
                 // machines; it is read-only.
                 return BasicValue::fromString(QLocale::system().toString(DateOf(FieldsOf(AsDate(self).total)), QLocale::ShortFormat));
             }},
            {"dayofweek", kInteger, false, "",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &) {
                 // Sunday is 1.
                 return BasicValue::fromInteger(DateOf(FieldsOf(AsDate(self).total)).dayOfWeek() % 7 + 1);
             }},
            {"dayofyear", kInteger, false, "",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &) {
                 return BasicValue::fromInteger(DateOf(FieldsOf(AsDate(self).total)).dayOfYear());
             }},
        };
        // New Date: now; New Date(year, month, day[, hour[, minute[, second]]]); New Date(other).
        c.constructors = {"", "III|III", "D"};
        // The argument count chooses the form: none, one (another Date) or three to six calendar
        // numbers.
        c.make = [](BasicInterpreter &, const BasicArgs &args) -> std::shared_ptr<BasicObject> {
            auto date = std::make_shared<DateObject>(DateClass());
            if (args.empty()) {
                // Local wall-clock time, broken into fields so that total holds local time as the
                // dialect reckons it; the milliseconds are dropped.
                const QDateTime now = QDateTime::currentDateTime();
                const QDate d = now.date();
                const QTime t = now.time();
                date->total = TotalOf({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), 0});
            } else if (args.size() == 1) {
                // A Nil object passed as the other date is refused rather than dereferenced.
                if (!args[0].object)
                    throw NilObjectException();
                date->total = AsDate(*args[0].object).total;
            } else {
                // Defaults for the optional hour, minute and second; any argument past the sixth
                // is ignored.
                int f[6] = {0, 1, 1, 0, 0, 0};
                for (size_t k = 0; k < args.size() && k < 6; ++k) {
                    // An argument of type Nil leaves its default in place.
                    if (args[k].type != BasicType::Nil)
                        f[k] = static_cast<int>(args[k].toInteger());
                }
                date->total = TotalOf({f[0], f[1], f[2], f[3], f[4], f[5], 0});
            }
            return date;
        };
        return c;
    }();
    return cls;
}

// RegEx ---------------------------------------------------------------------------------------

const BasicClass &RegExOptionsClass();
const BasicClass &RegExMatchClass();

// The options as the dialect sets them by default.
struct RegExOptionsObject : BasicObject {
    using BasicObject::BasicObject;
    // These initial values are what a new RegExOptions, and hence a new RegEx, starts with.
    bool caseSensitive = false;
    bool greedy = true;
    bool matchEmpty = true;
    bool replaceAllMatches = false;
    bool dotMatchAll = false;
    bool treatTargetAsOneLine = false;
};

struct RegExObject : BasicObject {
    using BasicObject::BasicObject;
    QString searchPattern;
    QString replacementPattern;
    // Shared with every script reference obtained through the Options property, so setting an
    // option there changes how this RegEx compiles.
    std::shared_ptr<RegExOptionsObject> options;
    // Search and Replace without a target go on in the last one, after the last match.
    QString target;
    // Character index in target where an argumentless Search or Replace starts; -1 after a failed
    // Search, which makes an argumentless Search find nothing.
    qsizetype next = -1;
};

struct RegExMatchObject : BasicObject {
    using BasicObject::BasicObject;
    // Texts of group 0 (the whole match) and each later group up to the last one captured.
    QStringList texts;
    // UTF-8 byte offset in the target of each group's start, parallel to texts; -1 for a group
    // that did not take part.
    std::vector<qint64> startsB;
};

RegExObject &AsRegEx(BasicObject &self)
{
    return static_cast<RegExObject &>(self);
}

// Example: in "héllo" index 2 covers "hé", which is 3 bytes in UTF-8.
qsizetype ByteOffset(const QString &text, qsizetype index)
{
    return QStringView(text).left(index).toUtf8().size();
}

// Inverse of ByteOffset: decodes the first byteOffset bytes and counts the characters;
// out-of-range offsets are clamped to the text, so a negative one gives 0 and a large one the end.
// Example: byte 3 in "héllo" gives index 2.
qsizetype CharIndex(const QString &text, qint64 byteOffset)
{
    const QByteArray bytes = text.toUtf8();
    return QString::fromUtf8(bytes.left(static_cast<qsizetype>(std::clamp<qint64>(byteOffset, 0, bytes.size())))).size();
}

// Rebuilt on each Search and Replace call, so pattern and option changes take effect on the next
// call.
QRegularExpression Compiled(const RegExObject &re)
{
    const RegExOptionsObject &o = *re.options;
    QRegularExpression::PatternOptions options;
    if (!o.caseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    // Without the one-line option, ^ and $ match at each line end as well as at the ends of the
    // target.
    if (!o.treatTargetAsOneLine)
        options |= QRegularExpression::MultilineOption;
    if (o.dotMatchAll)
        options |= QRegularExpression::DotMatchesEverythingOption;
    if (!o.greedy)
        options |= QRegularExpression::InvertedGreedinessOption;
    // CR, LF and CRLF all end a line, the Mac's CR above all.
    QRegularExpression rx(QStringLiteral("(*ANYCRLF)") + re.searchPattern, options);
    // An invalid pattern is reported to the script with the engine's error text.
    if (!rx.isValid())
        throw RegExException(rx.errorString());
    return rx;
}

// The first match at or after from (an empty one only when MatchEmpty is on); none past the end.
QRegularExpressionMatch NextMatch(BasicInterpreter &in, const QRegularExpression &rx, const RegExObject &re,
                                  const QString &target, qsizetype from)
{
    // Loops only to skip empty matches when MatchEmpty is off. Example: "a*" on "bab" from 0 first
    // matches empty at 0, so the search retries from 1 and finds "a".
    for (;;) {
        // Each attempt passes through the interpreter's step handling, like other script work.
        in.step();
        // from equal to the size is allowed, so an empty match at the very end can still be found.
        if (from < 0 || from > target.size())
            return QRegularExpressionMatch();
        QRegularExpressionMatch m = rx.match(target, from);
        if (!m.hasMatch() || m.capturedLength() > 0 || re.options->matchEmpty)
            return m;
        // Retries one character past the empty match; when that passes the end, the check at the
        // top ends the search.
        from = m.capturedStart() + 1;
    }
}

// Where a search goes: the given target from the given byte, or on in the last one.
qsizetype Begin(RegExObject &re, const BasicArgs &args)
{
    // No target given: continue in the stored target at the stored position, which may be -1.
    if (args.empty())
        return re.next;
    re.target = args[0].s;
    // The start argument counts UTF-8 bytes and is turned into a character index; without one the
    // search starts at the beginning.
    return args.size() > 1 ? CharIndex(re.target, args[1].toInteger()) : 0;
}

// The replacement with \1 to \9 and $1 to $9 put in place of the groups of the match (0 is all of it).
QString Expanded(const QString &pattern, const QRegularExpressionMatch &m)
{
    // Example: with the groups (\w+) (\w+) matched on "hello world", the replacement "$2 \1" gives
    // "world hello".
    QString out;
    for (qsizetype k = 0; k < pattern.size(); ++k) {
        const QChar c = pattern[k];
        // Only one digit is taken, so "$12" is group 1 followed by "2"; a group number past the
        // pattern's groups adds an empty text.
        if ((c == u'\\' || c == u'$') && k + 1 < pattern.size() && pattern[k + 1].isDigit()) {
            out += m.captured(pattern[++k].digitValue());
        } else if (c == u'\\' && k + 1 < pattern.size() && pattern[k + 1] == u'\\') {
            out += c;
            ++k;
        } else {
            out += c;
        }
    }
    return out;
}

// Updates re.next and, when given a target, re.target, so a later argumentless call goes on after
// this match.
BasicValue RegExSearch(BasicInterpreter &in, BasicObject &self, const BasicArgs &args)
{
    RegExObject &re = AsRegEx(self);
    const qsizetype from = Begin(re, args);
    const QRegularExpressionMatch m = NextMatch(in, Compiled(re), re, re.target, from);
    // No match: returns a Nil object and sets next to -1, so argumentless searches stay failed
    // until a new target is given.
    if (!m.hasMatch()) {
        re.next = -1;
        return BasicValue::fromObject(nullptr);
    }
    // After an empty match the next search starts one character later; otherwise it would find the
    // same empty match forever.
    re.next = m.capturedEnd() + (m.capturedLength() == 0 ? 1 : 0);
    auto match = std::make_shared<RegExMatchObject>(RegExMatchClass());
    for (int k = 0; k <= m.lastCapturedIndex(); ++k) {
        match->texts << m.captured(k);
        match->startsB.push_back(m.capturedStart(k) < 0 ? -1 : ByteOffset(re.target, m.capturedStart(k)));
    }
    // The new match object is handed to the interpreter's track before the script receives it.
    in.track(match);
    return BasicValue::fromObject(match);
}

// Returns the changed text and leaves target and next as they were; the part before the start is
// copied unchanged. Example: "-" replaced by "+" in "a-b-c" gives "a+b-c", or "a+b+c" with
// ReplaceAllMatches.
BasicValue RegExReplace(BasicInterpreter &in, BasicObject &self, const BasicArgs &args)
{
    RegExObject &re = AsRegEx(self);
    qsizetype from = Begin(re, args);
    // After a failed Search, an argumentless Replace starts again from the beginning.
    if (from < 0)
        from = 0;
    const QRegularExpression rx = Compiled(re);
    const QString &target = re.target;
    QString out = target.left(from);
    // End of the part of target already in out; the text between this and the next match is copied
    // before each replacement.
    qsizetype copied = from;
    for (;;) {
        const QRegularExpressionMatch m = NextMatch(in, rx, re, target, from);
        if (!m.hasMatch())
            break;
        out += QStringView(target).mid(copied, m.capturedStart() - copied);
        out += Expanded(re.replacementPattern, m);
        copied = m.capturedEnd();
        // Same empty-match step as in Search, while copied stays at the match end so no character
        // is lost.
        from = m.capturedEnd() + (m.capturedLength() == 0 ? 1 : 0);
        if (!re.options->replaceAllMatches)
            break;
    }
    // min keeps mid in range when the last step went one past the end.
    out += QStringView(target).mid(std::min(copied, target.size()));
    return BasicValue::fromString(out);
}

// One Boolean property per option, chosen by pointer to member; the setter takes the value's b
// field as it is.
template <bool RegExOptionsObject::*Option>
BasicMember OptionMember(const char *name)
{
    return {name, kBoolean, false, "",
            [](BasicInterpreter &, BasicObject &self, const BasicArgs &) {
                return BasicValue::fromBoolean(static_cast<RegExOptionsObject &>(self).*Option);
            },
            [](BasicInterpreter &, BasicObject &self, const BasicArgs &, const BasicValue &v) {
                static_cast<RegExOptionsObject &>(self).*Option = v.b;
            }};
}

const BasicClass &RegExOptionsClass()
{
    static const BasicClass cls = [] {
        BasicClass c;
        c.name = QStringLiteral("RegExOptions");
        c.members = {
            OptionMember<&RegExOptionsObject::caseSensitive>("casesensitive"),
            OptionMember<&RegExOptionsObject::greedy>("greedy"),
            OptionMember<&RegExOptionsObject::matchEmpty>("matchempty"),
            OptionMember<&RegExOptionsObject::replaceAllMatches>("replaceallmatches"),
            OptionMember<&RegExOptionsObject::dotMatchAll>("dotmatchall"),
            OptionMember<&RegExOptionsObject::treatTargetAsOneLine>("treattargetasoneline"),
        };
        c.constructors = {""};
        c.make = [](BasicInterpreter &, const BasicArgs &) -> std::shared_ptr<BasicObject> {
            return std::make_shared<RegExOptionsObject>(RegExOptionsClass());
        };
        return c;
    }();
    return cls;
}

// A text property of RegEx, chosen by pointer to member; either pattern can be read and written.
template <QString RegExObject::*Pattern>
BasicMember PatternMember(const char *name)
{
    return {name, kString, false, "",
            [](BasicInterpreter &, BasicObject &self, const BasicArgs &) { return BasicValue::fromString(AsRegEx(self).*Pattern); },
            [](BasicInterpreter &, BasicObject &self, const BasicArgs &, const BasicValue &v) { AsRegEx(self).*Pattern = v.s; }};
}

const BasicClass &RegExClass()
{
    static const BasicClass cls = [] {
        BasicClass c;
        c.name = QStringLiteral("RegEx");
        c.members = {
            PatternMember<&RegExObject::searchPattern>("searchpattern"),
            PatternMember<&RegExObject::replacementPattern>("replacementpattern"),
            {"options", {BasicType::Object, 0, &RegExOptionsClass()}, false, "",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &) {
                 // Read-only: the options object can be changed through this reference but not
                 // replaced.
                 return BasicValue::fromObject(AsRegEx(self).options);
             }},
            {"search", {BasicType::Object, 0, &RegExMatchClass()}, true, "|SI", RegExSearch},
            {"replace", kString, true, "|SI", RegExReplace},
        };
        c.constructors = {""};
        c.make = [](BasicInterpreter &, const BasicArgs &) -> std::shared_ptr<BasicObject> {
            auto re = std::make_shared<RegExObject>(RegExClass());
            re->options = std::make_shared<RegExOptionsObject>(RegExOptionsClass());
            return re;
        };
        return c;
    }();
    return cls;
}

// Unchecked downcast; RegExMatch objects come from RegExSearch in this file.
const RegExMatchObject &AsMatch(BasicObject &self)
{
    return static_cast<const RegExMatchObject &>(self);
}

// Accepts 0, the whole match, up to the last captured group; anything else raises an out-of-bounds
// error.
size_t GroupIndex(const RegExMatchObject &match, const BasicValue &index)
{
    const qint64 k = index.toInteger();
    if (k < 0 || k >= match.texts.size())
        throw OutOfBoundsException();
    return static_cast<size_t>(k);
}

// Lists no constructors and no maker; matches are made only by RegExSearch.
const BasicClass &RegExMatchClass()
{
    static const BasicClass cls = [] {
        BasicClass c;
        c.name = QStringLiteral("RegExMatch");
        c.members = {
            {"subexpressionstring", kString, true, "I",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &args) {
                 const RegExMatchObject &m = AsMatch(self);
                 return BasicValue::fromString(m.texts.at(static_cast<qsizetype>(GroupIndex(m, args[0]))));
             }},
            {"subexpressionstartb", kInteger, true, "I",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &args) {
                 const RegExMatchObject &m = AsMatch(self);
                 return BasicValue::fromInteger(m.startsB[GroupIndex(m, args[0])]);
             }},
            {"subexpressioncount", kInteger, false, "",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &) {
                 return BasicValue::fromInteger(AsMatch(self).texts.size());
             }},
        };
        return c;
    }();
    return cls;
}

// Dictionary ----------------------------------------------------------------------------------

// Larger dictionaries are refused before they exhaust memory.
constexpr size_t kMaxDictionaryEntries = 5'000'000;

// Keys and values of any type, kept in the order they were first stored. Text keys match
// without regard to case, numbers by their value, objects by identity.
struct DictionaryObject : BasicObject {
    using BasicObject::BasicObject;
    // Clears both members together so that no index entry names a missing position; Clear uses
    // this too.
    void release() override
    {
        entries.clear();
        index.clear();
    }
    // Key and value pairs in the order keys were first stored; Keys, Values and Key(i) read this
    // order.
    std::vector<std::pair<BasicValue, BasicValue>> entries;
    // Maps KeyOf of each key to its position in entries; must be adjusted whenever entries shift.
    QHash<QString, size_t> index;
};

DictionaryObject &AsDictionary(BasicObject &self)
{
    return static_cast<DictionaryObject &>(self);
}

// The one-letter prefix keeps kinds apart, so the text "1", the number 1 and True are three keys.
// Texts are case-folded, so "Abc" and "aBC" are one key; numbers are written with 17 significant
// digits, so Integer 1 and Double 1.0 are the same key.
QString KeyOf(const BasicValue &key)
{
    switch (key.type) {
    case BasicType::String:
        return u's' + key.s.toCaseFolded();
    case BasicType::Boolean:
        return key.b ? QStringLiteral("b1") : QStringLiteral("b0");
    case BasicType::Color:
        return u'c' + QString::number(key.c);
    case BasicType::Object:
    case BasicType::Exception:
    case BasicType::Nil:
        // Objects are keyed by address, so only the same instance finds an entry; a Nil value
        // yields the address zero.
        return u'o' + QString::number(reinterpret_cast<quintptr>(key.object.get()));
    default:
        // Every other type, the numbers among them, is keyed by its value as a double.
        return u'n' + QString::number(key.toDouble(), 'g', 17);
    }
}

// The returned pointer points into entries and is only valid until the dictionary next adds or
// removes an entry.
const std::pair<BasicValue, BasicValue> *Entry(DictionaryObject &d, const BasicValue &key)
{
    const auto it = d.index.constFind(KeyOf(key));
    return it == d.index.constEnd() ? nullptr : &d.entries[*it];
}

// Reading a missing key raises an error; Lookup is the form that gives a default instead.
BasicValue DictionaryValue(BasicInterpreter &, BasicObject &self, const BasicArgs &args)
{
    const auto *entry = Entry(AsDictionary(self), args[0]);
    if (!entry)
        throw KeyNotFoundException();
    return entry->second;
}

void DictionarySet(BasicInterpreter &, BasicObject &self, const BasicArgs &args, const BasicValue &value)
{
    DictionaryObject &d = AsDictionary(self);
    const QString key = KeyOf(args[0]);
    // An existing key keeps its first key value and its position; only the value is replaced.
    if (const auto it = d.index.constFind(key); it != d.index.constEnd()) {
        d.entries[*it].second = value;
        return;
    }
    // Checked only when a new key would be added, so replacing values works at the limit.
    if (d.entries.size() >= kMaxDictionaryEntries)
        throw OutOfMemoryException();
    d.index.insert(key, d.entries.size());
    d.entries.emplace_back(args[0], value);
}

// Erasing from the vector costs time in proportion to the entries after the removed one, plus a
// pass over the whole index.
BasicValue DictionaryRemove(BasicInterpreter &, BasicObject &self, const BasicArgs &args)
{
    DictionaryObject &d = AsDictionary(self);
    const auto it = d.index.find(KeyOf(args[0]));
    if (it == d.index.end())
        throw KeyNotFoundException();
    const size_t removed = *it;
    d.index.erase(it);
    d.entries.erase(d.entries.begin() + static_cast<qsizetype>(removed));
    // Later entries move up one place.
    for (auto later = d.index.begin(); later != d.index.end(); ++later) {
        if (*later > removed)
            --*later;
    }
    return BasicValue();
}

// The keys or the values in their order, as a new array.
template <BasicValue std::pair<BasicValue, BasicValue>::*Part>
BasicValue DictionaryList(BasicInterpreter &, BasicObject &self, const BasicArgs &)
{
    const DictionaryObject &d = AsDictionary(self);
    // A one-dimensional Variant array; setting ubounds to the count minus one makes an empty
    // dictionary give an upper bound of -1.
    BasicValue list = BasicValue::defaultOf({BasicType::Variant, 1});
    list.array->items.reserve(d.entries.size());
    for (const auto &entry : d.entries)
        list.array->items.push_back(entry.*Part);
    list.array->ubounds[0] = static_cast<qint64>(d.entries.size()) - 1;
    return list;
}

const BasicClass &DictionaryClass()
{
    static const BasicClass cls = [] {
        BasicClass c;
        c.name = QStringLiteral("Dictionary");
        c.members = {
            {"value", kVariant, false, "V", DictionaryValue, DictionarySet},
            {"haskey", kBoolean, true, "V",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &args) {
                 return BasicValue::fromBoolean(Entry(AsDictionary(self), args[0]) != nullptr);
             }},
            {"lookup", kVariant, true, "VV",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &args) {
                 const auto *entry = Entry(AsDictionary(self), args[0]);
                 return entry ? entry->second : args[1];
             }},
            {"count", kInteger, false, "",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &) {
                 return BasicValue::fromInteger(static_cast<qint64>(AsDictionary(self).entries.size()));
             }},
            {"key", kVariant, true, "I",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &args) {
                 const DictionaryObject &d = AsDictionary(self);
                 const qint64 k = args[0].toInteger();
                 if (k < 0 || k >= static_cast<qint64>(d.entries.size()))
                     throw OutOfBoundsException();
                 return d.entries[static_cast<size_t>(k)].first;
             }},
            {"keys", {BasicType::Variant, 1}, true, "", DictionaryList<&std::pair<BasicValue, BasicValue>::first>},
            {"values", {BasicType::Variant, 1}, true, "", DictionaryList<&std::pair<BasicValue, BasicValue>::second>},
            {"remove", {}, true, "V", DictionaryRemove},
            {"clear", {}, true, "",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &) {
                 // Empties entries and index together.
                 AsDictionary(self).release();
                 return BasicValue();
             }},
        };
        c.constructors = {""};
        c.make = [](BasicInterpreter &, const BasicArgs &) -> std::shared_ptr<BasicObject> {
            return std::make_shared<DictionaryObject>(DictionaryClass());
        };
        return c;
    }();
    return cls;
}

}

// Maps one letter of a member's argument list to a type; every letter not listed here, 'V'
// included, means Variant, and 'D' is the only class letter handled.
BasicTypeDesc BasicArgumentType(char letter)
{
    switch (letter) {
    case 'S':
        return {BasicType::String, 0};
    case 'I':
        return {BasicType::Integer, 0};
    case 'N':
        return {BasicType::Double, 0};
    case 'B':
        return {BasicType::Boolean, 0};
    case 'D':
        return {BasicType::Object, 0, &BasicClassesDetail::DateClass()};
    default:
        return {BasicType::Variant, 0};
    }
}

// Built on the first call, which also builds every class it lists; keys are lower case, so
// look-ups must lower the name first.
const QHash<QString, const BasicClass *> &BasicBuiltinClasses()
{
    using namespace BasicClassesDetail;
    static const QHash<QString, const BasicClass *> classes = {
        {QStringLiteral("date"), &DateClass()},
        {QStringLiteral("regex"), &RegExClass()},
        {QStringLiteral("regexoptions"), &RegExOptionsClass()},
        {QStringLiteral("regexmatch"), &RegExMatchClass()},
        {QStringLiteral("dictionary"), &DictionaryClass()},
    };
    return classes;
}
