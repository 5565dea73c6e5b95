#pragma once

#include "platform/basic/BasicValue.h"

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

class BasicInterpreter;
struct BasicFunction;

using BasicArgs = std::vector<BasicValue>;

// A property or method of a built-in class. Arguments are given by letters: S text, I Integer,
// N Double, B Boolean, V any value (a Variant), and an upper-case class letter for an object of
// that class (D Date); an argument list after "|" may be left out from there on.
struct BasicMember {
    const char *name; // lower case
    BasicTypeDesc type; // a property's type or a method's result; Nil for a method without one
    bool method = false;
    const char *params = "";
    BasicValue (*get)(BasicInterpreter &in, BasicObject &self, const BasicArgs &args) = nullptr;
    // nullptr for a read-only property.
    void (*set)(BasicInterpreter &in, BasicObject &self, const BasicArgs &args, const BasicValue &value) = nullptr;
};

// A class of the script language: built in (its members and its maker) or written in the script
// (its properties, each with its initial value, and its methods, which take the instance first).
struct BasicClass {
    struct Field {
        QString name;
        BasicTypeDesc type;
        BasicValue initial;
    };

    QString name;
    std::vector<BasicMember> members;
    // Argument lists New accepts, as for members.
    std::vector<const char *> constructors;
    std::shared_ptr<BasicObject> (*make)(BasicInterpreter &in, const BasicArgs &args) = nullptr;

    std::vector<Field> fields;
    QHash<QString, BasicFunction *> methods;
    const BasicFunction *constructor = nullptr;

    bool user = false;

    bool isUser() const { return user; }
    const BasicMember *member(const QString &lowerName) const;
    int field(const QString &lowerName) const;
};

// An instance of a class written in the script: its properties.
struct BasicInstance : BasicObject {
    using BasicObject::BasicObject;
    void release() override { fields.clear(); }
    std::vector<BasicValue> fields;
};

// The type of an argument letter of BasicMember.
BasicTypeDesc BasicArgumentType(char letter);

// The built-in classes, by lower-case name.
const QHash<QString, const BasicClass *> &BasicBuiltinClasses();
