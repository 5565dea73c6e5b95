#pragma once

#include "platform/basic/BasicClass.h"
#include "platform/basic/BasicInterpreter.h"
#include "platform/basic/BasicValue.h"

#include <QString>
#include <memory>
#include <vector>

class BasicInterpreter;
struct BasicFunction;

// The compiled tree that the interpreter walks: expressions and statements with their types
// and variable slots already resolved, so nothing is looked up by name while a script runs.

enum class BasicFlow { Normal, Exit, Continue, Return };
// Which loop an Exit or Continue leaves (BasicInterpreter::flowTarget).
enum BasicLoopKind { LoopFor = 1, LoopWhile = 2, LoopDo = 3 };

// How an operator works on its operands, chosen by the compiler from their types; Variant
// chooses one of the others from the values when the operator runs, Object compares identities.
enum class BasicMode : quint8 { Integer, Single, Double, String, Boolean, Color, Int64, UInt32, Currency, Variant, Object };

BasicMode BasicModeOf(BasicType type);
// The type two numbers of these types meet as in arithmetic.
BasicType BasicCommonNumeric(BasicType a, BasicType b);
// A Variant's value as the given type; raises TypeMismatchException where it has none.
BasicValue BasicVariantTo(const BasicValue &value, const BasicTypeDesc &type);

struct BasicExpr {
    virtual ~BasicExpr() = default;
    virtual BasicValue eval(BasicInterpreter &in) const = 0;
    // Only for the targets of assignments (variables and array elements).
    virtual void assign(BasicInterpreter &, BasicValue) const {}
    virtual bool isAssignable() const { return false; }
    // The value where it stands, for a reader that only looks (variables and literals); else
    // nullptr and the reader evaluates.
    virtual const BasicValue *peek(BasicInterpreter &) const { return nullptr; }
    BasicTypeDesc type;
    bool isConstant = false;
};
using BasicExprPtr = std::unique_ptr<BasicExpr>;

struct BasicStmt {
    virtual ~BasicStmt() = default;
    virtual BasicFlow exec(BasicInterpreter &in) const = 0;
    int line = 0;
};
using BasicStmtPtr = std::unique_ptr<BasicStmt>;

struct BasicLiteralExpr : BasicExpr {
    explicit BasicLiteralExpr(BasicValue v);
    BasicValue eval(BasicInterpreter &) const override { return value; }
    const BasicValue *peek(BasicInterpreter &) const override { return &value; }
    BasicValue value;
};

struct BasicVarExpr : BasicExpr {
    BasicVarExpr(int slot, bool global) : slot(slot), global(global) {}
    BasicValue eval(BasicInterpreter &in) const override;
    void assign(BasicInterpreter &in, BasicValue v) const override;
    bool isAssignable() const override { return true; }
    const BasicValue *peek(BasicInterpreter &in) const override { return &ref(in); }
    BasicValue &ref(BasicInterpreter &in) const
    {
        return global ? in.globals[static_cast<size_t>(slot)] : in.locals[slot];
    }
    int slot;
    bool global;
};

struct BasicIndexExpr : BasicExpr {
    BasicValue eval(BasicInterpreter &in) const override;
    void assign(BasicInterpreter &in, BasicValue v) const override;
    bool isAssignable() const override { return true; }
    BasicValue &element(BasicInterpreter &in) const;
    std::unique_ptr<BasicVarExpr> array;
    std::vector<BasicExprPtr> subscripts;
};

struct BasicConvertExpr : BasicExpr {
    BasicValue eval(BasicInterpreter &in) const override;
    BasicExprPtr inner;
};

// A Variant read as the type of this expression.
struct BasicVariantConvertExpr : BasicExpr {
    BasicValue eval(BasicInterpreter &in) const override { return BasicVariantTo(inner->eval(in), type); }
    BasicExprPtr inner;
};

// The Type code of a Variant's value, or whether it holds nothing.
struct BasicVariantTypeExpr : BasicExpr {
    BasicValue eval(BasicInterpreter &in) const override;
    bool isNull = false;
    BasicExprPtr inner;
};

struct BasicUnaryExpr : BasicExpr {
    BasicValue eval(BasicInterpreter &in) const override;
    bool negate = true; // otherwise Not
    BasicMode mode = BasicMode::Integer;
    BasicExprPtr operand;
};

struct BasicBinaryExpr : BasicExpr {
    enum Op { Add, Sub, Mul, Div, IntDiv, Mod, Pow, Concat, Eq, Ne, Lt, Le, Gt, Ge, And, Or, Xor };
    BasicValue eval(BasicInterpreter &in) const override;
    static BasicValue apply(Op op, BasicMode mode, const BasicValue &a, const BasicValue &b);
    static BasicValue applyVariant(Op op, const BasicValue &a, const BasicValue &b);
    Op op = Add;
    BasicMode mode = BasicMode::Integer;
    BasicExprPtr left;
    BasicExprPtr right;
};

struct BasicCallExpr : BasicExpr {
    BasicValue eval(BasicInterpreter &in) const override;
    const BasicFunction *function = nullptr;
    std::vector<BasicExprPtr> arguments; // nullptr where an optional argument was left out
};

using BasicBuiltinFn = BasicValue (*)(BasicInterpreter &in, const BasicValue *const *args, int count);

struct BasicBuiltinExpr : BasicExpr {
    BasicValue eval(BasicInterpreter &in) const override;
    BasicBuiltinFn fn = nullptr;
    std::vector<BasicExprPtr> arguments;
};

struct BasicInputExpr : BasicExpr {
    BasicValue eval(BasicInterpreter &in) const override;
    BasicExprPtr prompt;
};

struct BasicUboundExpr : BasicExpr {
    BasicValue eval(BasicInterpreter &in) const override;
    BasicExprPtr array;
    BasicExprPtr dimension;
};

struct BasicNewExceptionExpr : BasicExpr {
    BasicValue eval(BasicInterpreter &in) const override;
    BasicExceptionKind kind = BasicExceptionKind::Runtime;
};

// A property or method of a built-in class's object.
struct BasicMemberExpr : BasicExpr {
    BasicValue eval(BasicInterpreter &in) const override;
    void assign(BasicInterpreter &in, BasicValue v) const override;
    bool isAssignable() const override { return member->set != nullptr; }
    BasicObject &self(BasicInterpreter &in, BasicValue &holder, BasicArgs &values) const;
    BasicExprPtr object;
    const BasicMember *member = nullptr;
    std::vector<BasicExprPtr> arguments;
};

// A property of an instance of a class written in the script.
struct BasicFieldExpr : BasicExpr {
    BasicValue eval(BasicInterpreter &in) const override;
    void assign(BasicInterpreter &in, BasicValue v) const override;
    bool isAssignable() const override { return true; }
    BasicExprPtr object;
    int slot = 0;
};

// The object an instance method is called on: Nil raises NilObjectException.
struct BasicNotNilExpr : BasicExpr {
    BasicValue eval(BasicInterpreter &in) const override;
    BasicExprPtr object;
};

// New Class(arguments): a built-in class's maker, or an instance of a script's class given its
// initial values and then its Constructor.
struct BasicNewObjectExpr : BasicExpr {
    BasicValue eval(BasicInterpreter &in) const override;
    const BasicClass *cls = nullptr;
    std::vector<BasicExprPtr> arguments;
};

// e.Message of an exception variable; assigning to it sets the message a Raise carries.
struct BasicMessageExpr : BasicExpr {
    BasicValue eval(BasicInterpreter &in) const override;
    void assign(BasicInterpreter &in, BasicValue v) const override;
    bool isAssignable() const override { return true; }
    BasicValue &target(BasicInterpreter &in) const;
    std::unique_ptr<BasicVarExpr> exception;
};

struct BasicBlockStmt : BasicStmt {
    BasicFlow exec(BasicInterpreter &in) const override;
    std::vector<BasicStmtPtr> statements;
};

struct BasicExprStmt : BasicStmt {
    BasicFlow exec(BasicInterpreter &in) const override;
    BasicExprPtr expr;
};

struct BasicAssignStmt : BasicStmt {
    BasicFlow exec(BasicInterpreter &in) const override;
    BasicExprPtr target;
    BasicExprPtr value;
};

// s = s + t (or &) on a String variable: appends in place instead of copying s each time.
struct BasicAppendStmt : BasicStmt {
    BasicFlow exec(BasicInterpreter &in) const override;
    std::unique_ptr<BasicVarExpr> target;
    BasicExprPtr value;
};

// Dim: gives the variable its initial value (each time the statement runs).
struct BasicDimStmt : BasicStmt {
    BasicFlow exec(BasicInterpreter &in) const override;
    std::unique_ptr<BasicVarExpr> target;
    BasicTypeDesc type;
    std::vector<BasicExprPtr> bounds;
    BasicExprPtr init;
    // For Static: set once the variable has had its initial value.
    std::unique_ptr<BasicVarExpr> once;
};

struct BasicRedimStmt : BasicStmt {
    BasicFlow exec(BasicInterpreter &in) const override;
    std::unique_ptr<BasicVarExpr> target;
    std::vector<BasicExprPtr> bounds;
};

struct BasicArrayMethodStmt : BasicStmt {
    enum Method { Append, Insert, Remove };
    BasicFlow exec(BasicInterpreter &in) const override;
    Method method = Append;
    std::unique_ptr<BasicVarExpr> target;
    BasicExprPtr index;
    BasicExprPtr value;
};

struct BasicPrintStmt : BasicStmt {
    BasicFlow exec(BasicInterpreter &in) const override;
    BasicExprPtr value;
};

struct BasicIfStmt : BasicStmt {
    BasicFlow exec(BasicInterpreter &in) const override;
    std::vector<std::pair<BasicExprPtr, BasicStmtPtr>> branches;
    BasicStmtPtr otherwise;
};

struct BasicSelectStmt : BasicStmt {
    struct Item {
        enum Kind { Value, Range, Is } kind = Value;
        BasicBinaryExpr::Op op = BasicBinaryExpr::Eq;
        BasicExprPtr first;
        BasicExprPtr last;
    };
    struct Case {
        std::vector<Item> items;
        BasicStmtPtr body;
    };
    BasicFlow exec(BasicInterpreter &in) const override;
    BasicExprPtr subject;
    BasicMode mode = BasicMode::Integer;
    std::vector<Case> cases;
    BasicStmtPtr otherwise;
};

struct BasicForStmt : BasicStmt {
    BasicFlow exec(BasicInterpreter &in) const override;
    std::unique_ptr<BasicVarExpr> counter;
    BasicExprPtr start;
    BasicExprPtr end;
    BasicExprPtr stepBy;
    BasicStmtPtr body;
};

struct BasicForEachStmt : BasicStmt {
    BasicFlow exec(BasicInterpreter &in) const override;
    std::unique_ptr<BasicVarExpr> element;
    BasicExprPtr array;
    BasicStmtPtr body;
};

// While … Wend and the Do … Loop forms: a condition tested before or after each pass.
struct BasicLoopStmt : BasicStmt {
    BasicFlow exec(BasicInterpreter &in) const override;
    int kind = LoopWhile;
    BasicExprPtr preCondition;
    bool preUntil = false;
    BasicExprPtr postCondition;
    bool postUntil = false;
    BasicStmtPtr body;
};

struct BasicJumpStmt : BasicStmt {
    BasicFlow exec(BasicInterpreter &in) const override;
    BasicFlow flow = BasicFlow::Exit;
    int target = 0;
};

struct BasicReturnStmt : BasicStmt {
    BasicFlow exec(BasicInterpreter &in) const override;
    BasicExprPtr value;
};

struct BasicTryStmt : BasicStmt {
    struct Catch {
        bool any = true;
        BasicExceptionKind kind = BasicExceptionKind::Runtime;
        std::unique_ptr<BasicVarExpr> variable;
        BasicStmtPtr body;
    };
    BasicFlow exec(BasicInterpreter &in) const override;
    BasicStmtPtr body;
    std::vector<Catch> catches;
    BasicStmtPtr finally;
};

struct BasicRaiseStmt : BasicStmt {
    BasicFlow exec(BasicInterpreter &in) const override;
    BasicExprPtr exception;
};
