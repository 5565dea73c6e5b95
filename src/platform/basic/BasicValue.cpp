/*
 * Builds, converts and indexes script values. Each from* factory sets the type tag and fills one
 * union member, normalising the value to its type's range. defaultOf picks the zero value of a
 * static type, or an empty array with one bound of -1 per dimension. The to* readers and
 * convertedTo move numbers between the types: whole types truncate and Currency is kept as
 * ten-thousandths. BasicArray stores its elements flat and in row-major order, and refuses
 * negative bounds below -1 and oversized totals.
 */
#include "platform/basic/BasicValue.h"

#include "platform/RuntimeException.h"

#include <cmath>

namespace {
// Larger arrays are refused before they exhaust memory.
constexpr qint64 kMaxArrayElements = 50'000'000;
}

bool BasicTypeDesc::isNumeric() const
{
    // Arrays are never numeric, whatever their element type.
    return dims == 0 && (isWhole() || base == BasicType::Single || base == BasicType::Double);
}

bool BasicTypeDesc::isWhole() const
{
    return dims == 0
        && (base == BasicType::Integer || base == BasicType::Int64 || base == BasicType::UInt32 || base == BasicType::Currency);
}

namespace {

// A double truncated to 64 bits; 0 where it does not fit.
qint64 TruncatedDouble(double d)
{
    // NaN and the infinities have no whole value, so they read as 0.
    if (!std::isfinite(d))
        return 0;
    const double t = std::trunc(d);
    // The bound stays just inside qint64's range, so the cast below cannot overflow. For example,
    // -3.7 truncates to -3.
    if (t >= 9.2e18 || t <= -9.2e18)
        return 0;
    return static_cast<qint64>(t);
}

// A whole number of the given type, already in its range.
BasicValue WholeOf(BasicType type, qint64 value)
{
    BasicValue v;
    v.type = type;
    v.i = value;
    return v;
}

}

BasicValue BasicValue::fromInt64(qint64 value)
{
    return WholeOf(BasicType::Int64, value);
}

BasicValue BasicValue::fromUInt32(qint64 value)
{
    // The value is kept in its low 32 bits, read as unsigned. For example, -1 becomes 4294967295.
    return WholeOf(BasicType::UInt32, static_cast<qint64>(static_cast<quint32>(value)));
}

BasicValue BasicValue::fromCurrencyScaled(qint64 value)
{
    return WholeOf(BasicType::Currency, value);
}

BasicValue BasicValue::fromObject(std::shared_ptr<BasicObject> value)
{
    BasicValue v;
    v.type = BasicType::Object;
    v.object = std::move(value);
    return v;
}

BasicValue BasicValue::fromInteger(qint64 value)
{
    BasicValue v;
    v.type = BasicType::Integer;
    // Wraps to 32 bits. For example, 2147483648 becomes -2147483648.
    v.i = BasicWrap32(value);
    return v;
}

BasicValue BasicValue::fromDouble(double value)
{
    BasicValue v;
    v.type = BasicType::Double;
    v.d = value;
    return v;
}

BasicValue BasicValue::fromSingle(double value)
{
    BasicValue v;
    v.type = BasicType::Single;
    // Rounded to float precision but stored in the double member.
    v.d = static_cast<float>(value);
    return v;
}

BasicValue BasicValue::fromBoolean(bool value)
{
    BasicValue v;
    v.type = BasicType::Boolean;
    v.b = value;
    return v;
}

BasicValue BasicValue::fromString(const QString &value)
{
    BasicValue v;
    v.type = BasicType::String;
    v.s = value;
    return v;
}

BasicValue BasicValue::fromColor(quint32 value)
{
    BasicValue v;
    v.type = BasicType::Color;
    // Only the low 24 bits are kept. For example, 0x12345678 becomes 0x345678.
    v.c = value & 0xFFFFFFu;
    return v;
}

BasicValue BasicValue::defaultOf(const BasicTypeDesc &type)
{
    // An array value carries the element type as its own type and starts empty: each dimension's
    // bound is -1, so it holds zero elements.
    if (type.isArray()) {
        BasicValue v;
        v.type = type.base;
        v.array = std::make_shared<BasicArray>();
        v.array->element = type.base;
        v.array->ubounds.assign(static_cast<size_t>(type.dims), -1);
        return v;
    }
    switch (type.base) {
    case BasicType::Integer:
        return fromInteger(0);
    case BasicType::Int64:
        return fromInt64(0);
    case BasicType::UInt32:
        return fromUInt32(0);
    case BasicType::Currency:
        return fromCurrencyScaled(0);
    case BasicType::Object:
        return fromObject(nullptr);
    case BasicType::Single:
        return fromSingle(0);
    case BasicType::Double:
        return fromDouble(0);
    case BasicType::Boolean:
        return fromBoolean(false);
    case BasicType::String:
        return fromString(QString());
    case BasicType::Color:
        return fromColor(0);
    default:
        return BasicValue();
    }
}

double BasicValue::toDouble() const
{
    switch (type) {
    case BasicType::Integer:
    case BasicType::Int64:
    case BasicType::UInt32:
        return static_cast<double>(i);
    case BasicType::Currency:
        // Currency is scaled by 10000. For example, i = 12345 reads as 1.2345.
        return static_cast<double>(i) / kCurrencyScale;
    case BasicType::Single:
    case BasicType::Double:
        return d;
    case BasicType::Color:
        return c;
    case BasicType::Boolean:
        return b ? 1 : 0;
    default:
        return 0;
    }
}

qint64 BasicValue::toInteger() const
{
    // Every type other than Integer goes through the 64-bit value and is then wrapped to 32 bits.
    return type == BasicType::Integer ? i : BasicWrap32(toInt64());
}

qint64 BasicValue::toInt64() const
{
    switch (type) {
    case BasicType::Integer:
    case BasicType::Int64:
    case BasicType::UInt32:
        return i;
    case BasicType::Currency:
        // Integer division truncates toward zero. For example, -15000 (-1.5) gives -1.
        return i / kCurrencyScale;
    case BasicType::Single:
    case BasicType::Double:
        return TruncatedDouble(d);
    case BasicType::Color:
        return c;
    case BasicType::Boolean:
        return b ? 1 : 0;
    default:
        return 0;
    }
}

BasicValue BasicValue::convertedTo(BasicType target) const
{
    // Arrays are returned unchanged, as is a value already of the target type.
    if (target == type || array)
        return *this;
    switch (target) {
    case BasicType::Integer:
        return fromInteger(toInteger());
    case BasicType::Int64:
        return fromInt64(toInt64());
    case BasicType::UInt32:
        return fromUInt32(toInt64());
    case BasicType::Currency:
        if (type == BasicType::Single || type == BasicType::Double)
            return fromCurrencyScaled(TruncatedDouble(std::round(d * kCurrencyScale)));
        // Other values drop their fraction first, then scale. For example, a Boolean true gives
        // 10000.
        return fromCurrencyScaled(toInt64() * kCurrencyScale);
    case BasicType::Single:
        return fromSingle(toDouble());
    case BasicType::Double:
        return fromDouble(toDouble());
    default:
        return *this;
    }
}

void BasicArray::resize(const std::vector<qint64> &newUbounds)
{
    // The element count is the product of (bound + 1) over all dimensions. For example, bounds {2,
    // 3} give 3 * 4 = 12 elements, and a bound of -1 gives 0.
    qint64 total = 1;
    for (qint64 bound : newUbounds) {
        if (bound < -1)
            throw OutOfBoundsException();
        total *= bound + 1;
        // The limit is checked after each dimension, so a huge total is refused before any
        // allocation.
        if (total > kMaxArrayElements)
            throw OutOfMemoryException();
    }
    const BasicValue fill = BasicValue::defaultOf({element, 0});
    // Only a one-dimensional array resized to one dimension keeps its leading elements, and any
    // new slots get the default. Every other reshape resets all elements to the default.
    if (newUbounds.size() == 1 && ubounds.size() == 1) {
        items.resize(static_cast<size_t>(total), fill);
    } else {
        items.assign(static_cast<size_t>(total), fill);
    }
    ubounds = newUbounds;
}

size_t BasicArray::indexOf(const qint64 *subscripts, size_t count) const
{
    if (count != ubounds.size())
        throw OutOfBoundsException();
    size_t index = 0;
    for (size_t k = 0; k < count; ++k) {
        if (subscripts[k] < 0 || subscripts[k] > ubounds[k])
            throw OutOfBoundsException();
        // Row-major order. For example, with ubounds {2, 3} and subscripts {1, 2}, the index
        // becomes 0 * 3 + 1 = 1, then 1 * 4 + 2 = 6.
        index = index * static_cast<size_t>(ubounds[k] + 1) + static_cast<size_t>(subscripts[k]);
    }
    return index;
}
