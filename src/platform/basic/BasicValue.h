#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

// The script language's types. Integer is 32 bits wide, Single keeps float precision.
enum class BasicType : quint8 { Nil, Integer, Single, Double, Boolean, String, Color, Exception };

// A static type as the compiler sees it: a base type and, for arrays, the number of dimensions.
struct BasicTypeDesc {
    BasicType base = BasicType::Nil;
    int dims = 0;

    bool isArray() const { return dims > 0; }
    bool isNumeric() const;
    bool operator==(const BasicTypeDesc &other) const = default;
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

    static BasicValue fromInteger(qint64 value);
    static BasicValue fromDouble(double value);
    static BasicValue fromSingle(double value);
    static BasicValue fromBoolean(bool value);
    static BasicValue fromString(const QString &value);
    static BasicValue fromColor(quint32 value);
    static BasicValue defaultOf(const BasicTypeDesc &type);

    double toDouble() const;
    qint64 toInteger() const;
    // Converts between the numeric types (Integer truncates); other types stay as they are.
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
