#include "platform/basic/BasicClass.h"

#include "platform/RuntimeException.h"
#include "platform/basic/BasicInterpreter.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

const BasicMember *BasicClass::member(const QString &lowerName) const
{
    for (const BasicMember &m : members) {
        if (lowerName == QLatin1String(m.name))
            return &m;
    }
    return nullptr;
}

int BasicClass::field(const QString &lowerName) const
{
    for (size_t k = 0; k < fields.size(); ++k) {
        if (fields[k].name == lowerName)
            return static_cast<int>(k);
    }
    return -1;
}

namespace BasicClassesDetail {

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

const QDate kEpoch(1904, 1, 1);

struct DateFields {
    int year, month, day, hour, minute, second;
    double fraction;
};

DateObject &AsDate(BasicObject &self)
{
    return static_cast<DateObject &>(self);
}

DateFields FieldsOf(double total)
{
    const double days = std::floor(total / 86400);
    const QDate date = kEpoch.addDays(static_cast<qint64>(days));
    const double rest = total - days * 86400;
    const int whole = static_cast<int>(std::floor(rest));
    return {date.year(), date.month(), date.day(), whole / 3600, whole / 60 % 60, whole % 60, rest - whole};
}

// Fields out of their range carry over, as setting Month to 13 moves to the next year.
double TotalOf(const DateFields &f)
{
    const qint64 months = static_cast<qint64>(f.year) * 12 + (f.month - 1);
    const int year = static_cast<int>(std::floor(months / 12.0));
    const int month = static_cast<int>(months - static_cast<qint64>(year) * 12) + 1;
    // There is no year 0 in QDate's reckoning; 1 BC stands for it.
    const QDate first(year == 0 ? -1 : year, month, 1);
    if (!first.isValid())
        throw OutOfBoundsException();
    const qint64 days = kEpoch.daysTo(first) + (f.day - 1);
    return static_cast<double>(days) * 86400 + static_cast<double>(f.hour) * 3600 + static_cast<double>(f.minute) * 60
        + f.second + f.fraction;
}

QDate DateOf(const DateFields &f)
{
    return QDate(f.year, f.month, f.day);
}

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
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{1,4})-(\\d{1,2})-(\\d{1,2})(?:[ T](\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        throw UnsupportedFormatException();
    DateFields f{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                 m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), 0};
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 || f.second > 59)
        throw UnsupportedFormatException();
    return f;
}

template <int DateFields::*Field>
BasicValue GetField(BasicInterpreter &, BasicObject &self, const BasicArgs &)
{
    return BasicValue::fromInteger(FieldsOf(AsDate(self).total).*Field);
}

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
                 const DateFields date = ParseSql(v.s);
                 f.year = date.year;
                 f.month = date.month;
                 f.day = date.day;
                 AsDate(self).total = TotalOf(f);
             }},
            {"sqldatetime", kString, false, "",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &) {
                 const DateFields f = FieldsOf(AsDate(self).total);
                 return BasicValue::fromString(SqlDate(f) + u' ' + Digits(f.hour, 2) + u':' + Digits(f.minute, 2) + u':'
                                               + Digits(f.second, 2));
             },
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &, const BasicValue &v) {
                 AsDate(self).total = TotalOf(ParseSql(v.s));
             }},
            {"shortdate", kString, false, "",
             [](BasicInterpreter &, BasicObject &self, const BasicArgs &) {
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
        c.make = [](BasicInterpreter &, const BasicArgs &args) -> std::shared_ptr<BasicObject> {
            auto date = std::make_shared<DateObject>(DateClass());
            if (args.empty()) {
                const QDateTime now = QDateTime::currentDateTime();
                const QDate d = now.date();
                const QTime t = now.time();
                date->total = TotalOf({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), 0});
            } else if (args.size() == 1) {
                if (!args[0].object)
                    throw NilObjectException();
                date->total = AsDate(*args[0].object).total;
            } else {
                int f[6] = {0, 1, 1, 0, 0, 0};
                for (size_t k = 0; k < args.size() && k < 6; ++k) {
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

}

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

const QHash<QString, const BasicClass *> &BasicBuiltinClasses()
{
    using namespace BasicClassesDetail;
    static const QHash<QString, const BasicClass *> classes = {
        {QStringLiteral("date"), &DateClass()},
    };
    return classes;
}
