#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <memory>
#include <vector>

// The script language's types. Integer is 32 bits wide, Single keeps float precision, Currency
// is a fixed point number with four decimals (kept scaled in an Int64); a Variant holds a value
// of any other type; an Object is an instance of a class (its class in the type's cls).
enum class BasicType : quint8 {
    Nil, Integer, Single, Double, Boolean, String, Color, Exception, Int64, UInt32, Currency, Variant, Object
};

struct BasicClass;

// A static type as the compiler sees it: a base type, for arrays the number of dimensions, for
// objects the class.
struct BasicTypeDesc {
    BasicType base = BasicType::Nil;
    int dims = 0;
    const BasicClass *cls = nullptr;

    bool isArray() const { return dims > 0; }
    bool isNumeric() const;
    // Integer, Int64, UInt32 and Currency: kept in the value's i.
    bool isWhole() const;
    bool operator==(const BasicTypeDesc &other) const = default;
};

// The scale of a Currency kept in an Int64.
constexpr qint64 kCurrencyScale = 10000;

// An instance of a class; what it holds is the class's own business.
struct BasicObject {
    explicit BasicObject(const BasicClass &cls) : cls(&cls) { ++sLive; }
    virtual ~BasicObject() { --sLive; }
    BasicObject(const BasicObject &) = delete;
    BasicObject &operator=(const BasicObject &) = delete;
    // How many objects exist, on every thread: a run that ends leaves none of its own behind.
    static int live() { return sLive; }
    // Drops the values it holds, so instances that refer to each other are freed at a run's end.
    virtual void release() {}
    const BasicClass *cls;

private:
    static inline std::atomic<int> sLive = 0;
};

// The exception classes a script can raise and catch; the same kinds the run time raises.
enum class BasicExceptionKind : quint8 {
    Runtime, NilObject, OutOfBounds, TypeMismatch, IllegalCast, KeyNotFound, OutOfMemory,
    StackOverflow, UnsupportedFormat, RegEx
};

struct BasicArray;

// One value of a script: a scalar, an array (shared, as arrays are passed by reference) or a
// caught exception (its kind and message).
struct BasicValue {
    BasicType type = BasicType::Nil;
    union {
        qint64 i = 0;
        double d;
        bool b;
        quint32 c;
    };
    QString s;
    std::shared_ptr<BasicArray> array;
    std::shared_ptr<BasicObject> object;

    static BasicValue fromInteger(qint64 value);
    static BasicValue fromInt64(qint64 value);
    static BasicValue fromUInt32(qint64 value);
    // From the number of ten-thousandths.
    static BasicValue fromCurrencyScaled(qint64 value);
    static BasicValue fromObject(std::shared_ptr<BasicObject> value);
    static BasicValue fromDouble(double value);
    static BasicValue fromSingle(double value);
    static BasicValue fromBoolean(bool value);
    static BasicValue fromString(const QString &value);
    static BasicValue fromColor(quint32 value);
    static BasicValue defaultOf(const BasicTypeDesc &type);

    double toDouble() const;
    qint64 toInteger() const;
    // The whole number, 64 bits wide (a Currency truncated).
    qint64 toInt64() const;
    // Converts between the numeric types (the whole types truncate, Currency rounds to four
    // decimals); other types stay as they are.
    BasicValue convertedTo(BasicType target) const;
};

// A script array: its upper bounds (one per dimension, -1 when empty) and its elements.
struct BasicArray {
    BasicType element = BasicType::Nil;
    std::vector<qint64> ubounds;
    std::vector<BasicValue> items;

    // Sets new upper bounds, keeping the elements of a one-dimensional array that still fit.
    void resize(const std::vector<qint64> &newUbounds);
    // The flat index of the subscripts; raises OutOfBoundsException when one lies outside.
    size_t indexOf(const qint64 *subscripts, size_t count) const;
};

// Wraps an Integer result to 32 bits, as the language's Integer does.
inline qint64 BasicWrap32(qint64 value)
{
    return static_cast<qint32>(static_cast<quint32>(value));
}
