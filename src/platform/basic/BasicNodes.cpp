/*
 * Evaluates the compiled program tree. Expression nodes produce BasicValues through eval and,
 * where they name storage, write through assign or ref. Statement nodes run through exec and
 * return a BasicFlow that tells enclosing blocks, loops and calls whether to go on, leave a loop,
 * continue one, or return; flowTarget picks which loop an Exit or Continue belongs to. Arithmetic
 * and comparisons go through BasicBinaryExpr::apply, using a mode fixed when the tree was built
 * or, for Variants, chosen by applyVariant from the run-time types. Errors leave as the run time's
 * exception classes, which Try nodes match by kind and rethrow after Finally.
 */
#include "platform/basic/BasicNodes.h"

#include "platform/CancelException.h"
#include "platform/RuntimeException.h"
#include "platform/basic/BasicBuiltins.h"
#include "platform/basic/BasicHost.h"
#include "platform/basic/BasicInterpreter.h"
#include "platform/basic/BasicProgram.h"

#include <cmath>
#include <exception>
#include <new>
#include <optional>

namespace {

// element evaluates at most this many subscripts into a fixed stack array.
constexpr size_t kMaxSubscripts = 8;

std::vector<qint64> EvalBounds(BasicInterpreter &in, const std::vector<BasicExprPtr> &bounds)
{
    // Bounds are evaluated in order and each is taken through toInteger.
    std::vector<qint64> result;
    result.reserve(bounds.size());
    for (const BasicExprPtr &bound : bounds)
        result.push_back(bound->eval(in).toInteger());
    return result;
}

int CompareStrings(const QString &a, const QString &b)
{
    // The comparison ignores case, so "abc" equals "ABC" and the ordering operators use the same
    // rule.
    return QString::compare(a, b, Qt::CaseInsensitive);
}

// One pass of a loop's body: nothing when the loop goes on, else what the loop returns (Normal
// when an Exit leaves this very loop).
std::optional<BasicFlow> Pass(BasicInterpreter &in, const BasicStmt &body, int loop)
{
    // Each pass counts as a step, so even a tight loop reaches the cancel checkpoint.
    in.step();
    const BasicFlow flow = body.exec(in);
    switch (flow) {
    case BasicFlow::Normal:
        return std::nullopt;
    case BasicFlow::Exit:
        // An Exit For inside a Do inside a For does not match the Do's loop kind, so the Do
        // returns Exit upward; the For does match and ends with Normal.
        return in.flowTarget == loop ? BasicFlow::Normal : flow;
    case BasicFlow::Continue:
        // A Continue aimed at an outer loop leaves this loop and travels up to that one.
        return in.flowTarget == loop ? std::nullopt : std::optional<BasicFlow>(flow);
    case BasicFlow::Return:
        break;
    }
    return flow;
}

BasicValue ExceptionValue(BasicExceptionKind kind, const QString &message)
{
    // The kind is stored in i and the message in s; BasicRaiseStmt and BasicMessageExpr read them
    // back from there.
    BasicValue v;
    v.type = BasicType::Exception;
    v.i = static_cast<qint64>(kind);
    v.s = message;
    return v;
}

}

BasicMode BasicModeOf(BasicType type)
{
    // Object and Nil compare by identity. Double, and every type not listed, falls to Double mode.
    switch (type) {
    case BasicType::Integer:
        return BasicMode::Integer;
    case BasicType::Int64:
        return BasicMode::Int64;
    case BasicType::UInt32:
        return BasicMode::UInt32;
    case BasicType::Currency:
        return BasicMode::Currency;
    case BasicType::Single:
        return BasicMode::Single;
    case BasicType::String:
        return BasicMode::String;
    case BasicType::Boolean:
        return BasicMode::Boolean;
    case BasicType::Color:
        return BasicMode::Color;
    case BasicType::Variant:
        return BasicMode::Variant;
    case BasicType::Object:
    case BasicType::Nil:
        return BasicMode::Object;
    default:
        return BasicMode::Double;
    }
}

BasicType BasicCommonNumeric(BasicType a, BasicType b)
{
    const auto either = [a, b](BasicType t) { return a == t || b == t; };
    // The wider type wins, in the order Double, Single, Currency, Int64. For example, Integer with
    // Currency gives Currency, UInt32 with UInt32 stays UInt32, and UInt32 with Integer gives
    // Int64.
    if (either(BasicType::Double))
        return BasicType::Double;
    if (either(BasicType::Single))
        return BasicType::Single;
    if (either(BasicType::Currency))
        return BasicType::Currency;
    if (either(BasicType::Int64))
        return BasicType::Int64;
    // An unsigned and a signed 32-bit number meet as Int64, so neither is cut.
    if (either(BasicType::UInt32))
        return a == b ? BasicType::UInt32 : BasicType::Int64;
    return BasicType::Integer;
}

BasicValue BasicVariantTo(const BasicValue &value, const BasicTypeDesc &type)
{
    const BasicTypeDesc held{value.type, 0};
    // An empty value is Nil or an Object variable with no object; each target type gives its own
    // default for it.
    const bool empty = value.type == BasicType::Nil || (value.type == BasicType::Object && !value.object);
    switch (type.base) {
    case BasicType::Variant:
        return value;
    case BasicType::String:
        if (empty)
            return BasicValue::fromString(QString());
        // Exceptions and objects cannot become text; every other value is rendered through
        // BasicBuiltins::numberText.
        if (value.type == BasicType::Exception || value.type == BasicType::Object)
            break;
        return BasicValue::fromString(BasicBuiltins::numberText(value));
    case BasicType::Boolean:
        if (empty || value.type == BasicType::Boolean)
            return empty ? BasicValue::fromBoolean(false) : value;
        if (value.type == BasicType::String)
            return BasicValue::fromBoolean(value.s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
        if (held.isNumeric())
            return BasicValue::fromBoolean(value.toDouble() != 0);
        break;
    case BasicType::Color:
        if (empty || value.type == BasicType::Color || held.isNumeric())
            return BasicValue::fromColor(empty ? 0 : static_cast<quint32>(value.toInt64()));
        break;
    case BasicType::Object:
        if (empty)
            return BasicValue::fromObject(nullptr);
        // An object passes only when its class is exactly type.cls.
        if (value.type == BasicType::Object && value.object->cls == type.cls)
            return value;
        break;
    case BasicType::Exception:
        if (empty)
            return BasicValue();
        if (value.type == BasicType::Exception)
            return value;
        break;
    default:
        if (empty)
            return BasicValue::defaultOf(type);
        if (value.type == BasicType::String)
            return BasicValue::fromDouble(BasicBuiltins::val(value.s)).convertedTo(type.base);
        if (held.isNumeric())
            return value.convertedTo(type.base);
        if (value.type == BasicType::Boolean || value.type == BasicType::Color)
            return BasicValue::fromInt64(value.toInt64()).convertedTo(type.base);
        break;
    }
    // Every pair not handled above ends as a type mismatch.
    throw TypeMismatchException();
}

BasicValue BasicVariantTypeExpr::eval(BasicInterpreter &in) const
{
    const BasicValue v = inner->eval(in);
    const bool empty = v.type == BasicType::Nil || (v.type == BasicType::Object && !v.object);
    // With isNull set, only emptiness is reported, whatever the value holds.
    if (isNull)
        return BasicValue::fromBoolean(empty);
    if (empty)
        return BasicValue::fromInteger(0);
    // The dialect's type codes.
    switch (v.type) {
    case BasicType::Integer:
    case BasicType::UInt32:
        return BasicValue::fromInteger(2);
    case BasicType::Int64:
        return BasicValue::fromInteger(3);
    case BasicType::Single:
        return BasicValue::fromInteger(4);
    case BasicType::Double:
        return BasicValue::fromInteger(5);
    case BasicType::Currency:
        return BasicValue::fromInteger(6);
    case BasicType::String:
        return BasicValue::fromInteger(8);
    case BasicType::Boolean:
        return BasicValue::fromInteger(11);
    case BasicType::Color:
        return BasicValue::fromInteger(16);
    default:
        // Objects, exceptions and any other type not listed share this code.
        return BasicValue::fromInteger(9);
    }
}

BasicLiteralExpr::BasicLiteralExpr(BasicValue v) : value(std::move(v))
{
    type = {value.type, 0};
    // A literal carries its value's own type and is marked constant.
    isConstant = true;
}

BasicValue BasicVarExpr::eval(BasicInterpreter &in) const
{
    return ref(in);
}

void BasicVarExpr::assign(BasicInterpreter &in, BasicValue v) const
{
    // The value is moved into the slot that ref returns.
    ref(in) = std::move(v);
}

BasicValue &BasicIndexExpr::element(BasicInterpreter &in) const
{
    qint64 subs[kMaxSubscripts];
    const size_t count = std::min(subscripts.size(), kMaxSubscripts);
    // Subscripts are evaluated before the array variable is read, each taken through toInteger.
    for (size_t k = 0; k < count; ++k)
        subs[k] = subscripts[k]->eval(in).toInteger();
    BasicArray *target = array->ref(in).array.get();
    if (!target)
        throw NilObjectException();
    // Turning the subscripts into a position in items is left to indexOf.
    return target->items[target->indexOf(subs, count)];
}

BasicValue BasicIndexExpr::eval(BasicInterpreter &in) const
{
    return element(in);
}

void BasicIndexExpr::assign(BasicInterpreter &in, BasicValue v) const
{
    element(in) = std::move(v);
}

BasicValue BasicConvertExpr::eval(BasicInterpreter &in) const
{
    return inner->eval(in).convertedTo(type.base);
}

BasicValue BasicUnaryExpr::eval(BasicInterpreter &in) const
{
    const BasicValue v = operand->eval(in);
    // Not reads only the Boolean field of its operand.
    if (!negate)
        return BasicValue::fromBoolean(!v.b);
    // 0 - v, in the operand's own type (a Variant's as it runs).
    const BasicMode m = mode == BasicMode::Variant ? BasicModeOf(v.type) : mode;
    // A Variant must hold a number at run time to be negated; a Variant holding text is a type
    // mismatch.
    if (mode == BasicMode::Variant && !BasicTypeDesc{v.type, 0}.isNumeric())
        throw TypeMismatchException();
    return BasicBinaryExpr::apply(BasicBinaryExpr::Sub, m, BasicValue::fromInteger(0), v);
}

BasicValue BasicBinaryExpr::eval(BasicInterpreter &in) const
{
    // And and Or short-circuit: the right side is not evaluated when the left side already decides
    // the result.
    if (op == And) {
        if (!left->eval(in).b)
            return BasicValue::fromBoolean(false);
        return BasicValue::fromBoolean(right->eval(in).b);
    }
    if (op == Or) {
        if (left->eval(in).b)
            return BasicValue::fromBoolean(true);
        return BasicValue::fromBoolean(right->eval(in).b);
    }
    const BasicValue a = left->eval(in);
    const BasicValue b = right->eval(in);
    return apply(op, mode, a, b);
}

BasicValue BasicBinaryExpr::apply(Op op, BasicMode mode, const BasicValue &a, const BasicValue &b)
{
    auto compare = [op](int c) {
        switch (op) {
        case Eq:
            return BasicValue::fromBoolean(c == 0);
        case Ne:
            return BasicValue::fromBoolean(c != 0);
        case Lt:
            return BasicValue::fromBoolean(c < 0);
        case Le:
            return BasicValue::fromBoolean(c <= 0);
        case Gt:
            return BasicValue::fromBoolean(c > 0);
        default:
            return BasicValue::fromBoolean(c >= 0);
        }
    };
    switch (mode) {
    case BasicMode::String:
        // In String mode, Add and Concat both join the two texts; every other operator is treated
        // as a comparison.
        if (op == Add || op == Concat) {
            QString joined;
            joined.reserve(a.s.size() + b.s.size());
            joined += a.s;
            joined += b.s;
            return BasicValue::fromString(joined);
        }
        return compare(CompareStrings(a.s, b.s));
    case BasicMode::Boolean:
        switch (op) {
        case Xor:
            return BasicValue::fromBoolean(a.b != b.b);
        case And:
            return BasicValue::fromBoolean(a.b && b.b);
        case Or:
            return BasicValue::fromBoolean(a.b || b.b);
        default:
            // Booleans are only equal or unequal; unequal values count as greater.
            return compare(a.b == b.b ? 0 : 1);
        }
    case BasicMode::Color:
        return compare(a.c == b.c ? 0 : 1);
    case BasicMode::Object:
        return compare(a.object == b.object ? 0 : 1);
    case BasicMode::Variant:
        return applyVariant(op, a, b);
    case BasicMode::Currency: {
        // Both sides are turned into Currency's scaled integers. Add and Sub wrap through unsigned
        // arithmetic. Mul and Div are worked in long double and rounded, and a result that is not
        // finite or too large becomes 0.
        const qint64 x = a.convertedTo(BasicType::Currency).i;
        const qint64 y = b.convertedTo(BasicType::Currency).i;
        const auto scaled = [](long double v) {
            return BasicValue::fromCurrencyScaled(std::isfinite(v) && std::fabs(v) < 9.2e18L ? std::llround(v) : 0);
        };
        switch (op) {
        case Add:
            return BasicValue::fromCurrencyScaled(static_cast<qint64>(static_cast<quint64>(x) + static_cast<quint64>(y)));
        case Sub:
            return BasicValue::fromCurrencyScaled(static_cast<qint64>(static_cast<quint64>(x) - static_cast<quint64>(y)));
        case Mul:
            return scaled(static_cast<long double>(x) * y / kCurrencyScale);
        case Div:
            // Division by zero falls back to Double division of the plain values.
            return y == 0 ? BasicValue::fromDouble(a.toDouble() / b.toDouble()) : scaled(static_cast<long double>(x) * kCurrencyScale / y);
        case Pow:
            return BasicValue::fromDouble(std::pow(a.toDouble(), b.toDouble()));
        case IntDiv:
        case Mod:
            return apply(op, BasicMode::Int64, a, b);
        default:
            return compare(x < y ? -1 : x > y ? 1 : 0);
        }
    }
    case BasicMode::Integer:
    case BasicMode::Int64:
    case BasicMode::UInt32: {
        const qint64 x = a.toInt64();
        const qint64 y = b.toInt64();
        // Wraps as the type does (two's complement, without overflowing here).
        const auto make = [mode](quint64 v) {
            const auto n = static_cast<qint64>(v);
            return mode == BasicMode::Integer ? BasicValue::fromInteger(n)
                : mode == BasicMode::UInt32   ? BasicValue::fromUInt32(n)
                                              : BasicValue::fromInt64(n);
        };
        const auto ux = static_cast<quint64>(x);
        const auto uy = static_cast<quint64>(y);
        switch (op) {
        case Add:
            return make(ux + uy);
        case Sub:
            return make(ux - uy);
        case Mul:
            return make(ux * uy);
        // Integer division by zero gives 0 rather than ending the program.
        case IntDiv:
            return make(y == 0 ? 0 : y == -1 ? 0 - ux : static_cast<quint64>(x / y));
        case Mod:
            // Mod by 0 or by -1 gives 0.
            return make(y == 0 || y == -1 ? 0 : static_cast<quint64>(x % y));
        case Div:
            // / always gives a Double, so 7 / 2 is 3.5 even in Integer mode.
            return BasicValue::fromDouble(static_cast<double>(x) / static_cast<double>(y));
        case Pow:
            return BasicValue::fromDouble(std::pow(static_cast<double>(x), static_cast<double>(y)));
        default:
            return compare(x < y ? -1 : x > y ? 1 : 0);
        }
    }
    case BasicMode::Single:
    case BasicMode::Double: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        auto make = [mode](double v) {
            return mode == BasicMode::Single ? BasicValue::fromSingle(v) : BasicValue::fromDouble(v);
        };
        switch (op) {
        case Add:
            return make(x + y);
        case Sub:
            return make(x - y);
        case Mul:
            return make(x * y);
        case Div:
            return make(x / y);
        case Pow:
            return BasicValue::fromDouble(std::pow(x, y));
        case IntDiv:
        case Mod:
            // Floating IntDiv and Mod convert both sides to Integer first, then reuse the Integer
            // path.
            return apply(op, BasicMode::Integer, a.convertedTo(BasicType::Integer), b.convertedTo(BasicType::Integer));
        default:
            return compare(x < y ? -1 : x > y ? 1 : 0);
        }
    }
    }
    // Every mode returns inside the switch, so this empty value is only a fallback.
    return BasicValue();
}

BasicValue BasicBinaryExpr::applyVariant(Op op, const BasicValue &a, const BasicValue &b)
{
    const BasicTypeDesc x{a.type, 0};
    const BasicTypeDesc y{b.type, 0};
    const bool comparison = op == Eq || op == Ne || op == Lt || op == Le || op == Gt || op == Ge;
    const auto isObject = [](const BasicValue &v) { return v.type == BasicType::Nil || v.type == BasicType::Object; };
    // Text wins over numbers: a Variant 5 & "x" is joined as text, while 5 - "x" is a type
    // mismatch.
    if (op == Concat || a.type == BasicType::String || b.type == BasicType::String) {
        // A text meets anything as text: joined or compared.
        if (!comparison && op != Add && op != Concat)
            throw TypeMismatchException();
        const BasicTypeDesc text{BasicType::String, 0};
        return apply(op, BasicMode::String, BasicVariantTo(a, text), BasicVariantTo(b, text));
    }
    if (x.isNumeric() && y.isNumeric()) {
        const BasicType common = BasicCommonNumeric(a.type, b.type);
        BasicMode mode = BasicModeOf(common);
        // With floating operands, IntDiv and Mod run in Double mode, which passes them on as
        // Integer.
        if (op == IntDiv || op == Mod)
            mode = common == BasicType::Single || common == BasicType::Double ? BasicMode::Double : mode;
        else if (comparison && (common == BasicType::Single || common == BasicType::Double))
            mode = BasicMode::Double;
        return apply(op, mode, a, b);
    }
    // Past this point only = and <> are allowed, plus And, Or and Xor when both sides are
    // Booleans.
    if (op != Eq && op != Ne && !(a.type == BasicType::Boolean && b.type == BasicType::Boolean && (op == And || op == Or || op == Xor)))
        throw TypeMismatchException();
    if (a.type == b.type && (a.type == BasicType::Boolean || a.type == BasicType::Color))
        return apply(op, BasicModeOf(a.type), a, b);
    // Nil and objects compare by identity, so Nil = Nil is True.
    if (isObject(a) && isObject(b))
        return apply(op, BasicMode::Object, a, b);
    // Values of unlike kinds are never equal.
    return BasicValue::fromBoolean(op == Ne);
}

BasicValue BasicCallExpr::eval(BasicInterpreter &in) const
{
    std::vector<BasicValue> values;
    values.reserve(function->params.size());
    for (size_t k = 0; k < function->params.size(); ++k) {
        // A missing or null argument takes the parameter's default; a given one is converted to
        // the parameter's type before the call.
        if (k < arguments.size() && arguments[k])
            values.push_back(arguments[k]->eval(in).convertedTo(function->params[k].type.base));
        else
            values.push_back(function->params[k].defaultValue);
    }
    BasicValue result = in.call(*function, values);
    for (size_t k = 0; k < arguments.size(); ++k) {
        // After the call, each ByRef parameter is written back converted to the argument's own
        // type, so an Integer variable passed to a Double parameter stays an Integer.
        if (function->params[k].byRef && arguments[k])
            arguments[k]->assign(in, values[k].convertedTo(arguments[k]->type.base));
    }
    return result;
}

BasicValue BasicBuiltinExpr::eval(BasicInterpreter &in) const
{
    // Variables and literals are read in place; other arguments are worked out into values,
    // made only for those.
    struct Worked {
        // Raw storage lets a worked-out value be built only when one is needed. The destructor
        // destroys exactly the made values, after fn has returned.
        alignas(BasicValue) unsigned char storage[4][sizeof(BasicValue)];
        int made = 0;
        ~Worked()
        {
            for (int k = 0; k < made; ++k)
                std::launder(reinterpret_cast<BasicValue *>(storage[k]))->~BasicValue();
        }
    } worked;
    const BasicValue *args[4];
    // At most four arguments reach the builtin; count tells it how many.
    const int count = static_cast<int>(std::min<size_t>(arguments.size(), 4));
    for (int k = 0; k < count; ++k) {
        const BasicExpr &argument = *arguments[static_cast<size_t>(k)];
        // peek returns a pointer to a stored value or null; only when it is null is the argument
        // evaluated into storage.
        args[k] = argument.peek(in);
        if (!args[k]) {
            args[k] = new (worked.storage[worked.made]) BasicValue(argument.eval(in));
            ++worked.made;
        }
    }
    return fn(in, args, count);
}

BasicValue BasicInputExpr::eval(BasicInterpreter &in) const
{
    // Without a prompt, the host receives an empty string.
    return BasicValue::fromString(in.host.input(prompt ? prompt->eval(in).s : QString()));
}

BasicValue BasicUboundExpr::eval(BasicInterpreter &in) const
{
    const BasicValue v = array->eval(in);
    if (!v.array)
        throw NilObjectException();
    // Dimensions count from 1 and default to 1; Ubound(a, 2) reads ubounds[1], and 0 or too large
    // a dimension raises OutOfBounds.
    const qint64 dim = dimension ? dimension->eval(in).toInteger() : 1;
    if (dim < 1 || dim > static_cast<qint64>(v.array->ubounds.size()))
        throw OutOfBoundsException();
    return BasicValue::fromInteger(v.array->ubounds[static_cast<size_t>(dim - 1)]);
}

BasicValue BasicNewExceptionExpr::eval(BasicInterpreter &) const
{
    return ExceptionValue(kind, QString());
}

BasicObject &BasicMemberExpr::self(BasicInterpreter &in, BasicValue &holder, BasicArgs &values) const
{
    // holder keeps the object alive while the member uses the returned reference. The object is
    // evaluated before its arguments.
    holder = object->eval(in);
    if (!holder.object)
        throw NilObjectException();
    values.reserve(arguments.size());
    for (const BasicExprPtr &argument : arguments)
        values.push_back(argument->eval(in));
    return *holder.object;
}

BasicValue BasicMemberExpr::eval(BasicInterpreter &in) const
{
    BasicValue holder;
    BasicArgs values;
    BasicObject &target = self(in, holder, values);
    return member->get(in, target, values);
}

void BasicMemberExpr::assign(BasicInterpreter &in, BasicValue v) const
{
    BasicValue holder;
    BasicArgs values;
    BasicObject &target = self(in, holder, values);
    member->set(in, target, values, v);
}

namespace {

BasicInstance &InstanceOf(const BasicValue &value)
{
    // Only nil is checked; the cast relies on the value holding a BasicInstance.
    if (!value.object)
        throw NilObjectException();
    return static_cast<BasicInstance &>(*value.object);
}

}

BasicValue BasicFieldExpr::eval(BasicInterpreter &in) const
{
    // The copy in holder keeps the instance alive while its field is read.
    const BasicValue holder = object->eval(in);
    return InstanceOf(holder).fields.at(static_cast<size_t>(slot));
}

void BasicFieldExpr::assign(BasicInterpreter &in, BasicValue v) const
{
    const BasicValue holder = object->eval(in);
    InstanceOf(holder).fields.at(static_cast<size_t>(slot)) = std::move(v);
}

BasicValue BasicNotNilExpr::eval(BasicInterpreter &in) const
{
    BasicValue v = object->eval(in);
    if (!v.object)
        throw NilObjectException();
    return v;
}

BasicValue BasicNewObjectExpr::eval(BasicInterpreter &in) const
{
    BasicArgs values;
    values.reserve(arguments.size() + 1);
    // A user class keeps slot 0 free for the new object itself, so given argument k-1 sits at
    // values[k]. A null argument becomes an empty value.
    if (cls->isUser())
        values.emplace_back();
    for (const BasicExprPtr &argument : arguments)
        values.push_back(argument ? argument->eval(in) : BasicValue());
    std::shared_ptr<BasicObject> made;
    if (!cls->isUser()) {
        // A built-in class builds its object from the evaluated arguments alone.
        made = cls->make(in, values);
        in.track(made);
        return BasicValue::fromObject(std::move(made));
    }
    auto instance = std::make_shared<BasicInstance>(*cls);
    instance->fields.reserve(cls->fields.size());
    for (const BasicClass::Field &field : cls->fields) {
        BasicValue initial = field.initial;
        // Each instance has arrays of its own.
        if (initial.array)
            initial.array = std::make_shared<BasicArray>(*initial.array);
        instance->fields.push_back(std::move(initial));
    }
    in.track(instance);
    BasicValue result = BasicValue::fromObject(instance);
    if (const BasicFunction *constructor = cls->constructor) {
        // Slot 0 carries the new object. Parameters with no given argument take their defaults,
        // and the constructor's result is ignored.
        BasicArgs call{result};
        for (size_t k = 1; k < constructor->params.size(); ++k) {
            const BasicParam &param = constructor->params[k];
            const bool given = k - 1 < arguments.size() && arguments[k - 1];
            call.push_back(given ? values[k].convertedTo(param.type.base) : param.defaultValue);
        }
        in.call(*constructor, call);
    }
    return result;
}

BasicValue &BasicMessageExpr::target(BasicInterpreter &in) const
{
    BasicValue &value = exception->ref(in);
    // A variable that holds no exception, such as one never assigned, counts as nil.
    if (value.type != BasicType::Exception)
        throw NilObjectException();
    return value;
}

BasicValue BasicMessageExpr::eval(BasicInterpreter &in) const
{
    return BasicValue::fromString(target(in).s);
}

void BasicMessageExpr::assign(BasicInterpreter &in, BasicValue v) const
{
    // Only the message is replaced; the kind stays as it was.
    target(in).s = std::move(v.s);
}

BasicFlow BasicBlockStmt::exec(BasicInterpreter &in) const
{
    for (const BasicStmtPtr &statement : statements) {
        // currentLine is set before each statement runs, so an error and line() point at that
        // statement.
        in.currentLine = statement->line;
        const BasicFlow flow = statement->exec(in);
        if (flow != BasicFlow::Normal)
            return flow;
    }
    return BasicFlow::Normal;
}

BasicFlow BasicExprStmt::exec(BasicInterpreter &in) const
{
    expr->eval(in);
    return BasicFlow::Normal;
}

BasicFlow BasicAssignStmt::exec(BasicInterpreter &in) const
{
    target->assign(in, value->eval(in));
    return BasicFlow::Normal;
}

BasicFlow BasicAppendStmt::exec(BasicInterpreter &in) const
{
    BasicValue tail = value->eval(in);
    // The target's text grows in place instead of being rebuilt through assign.
    target->ref(in).s.append(tail.s);
    return BasicFlow::Normal;
}

BasicFlow BasicDimStmt::exec(BasicInterpreter &in) const
{
    if (once) {
        // The flag is set before the initializer runs, so if the initializer throws, this Dim is
        // still not run again.
        BasicValue &done = once->ref(in);
        if (done.b)
            return BasicFlow::Normal;
        done = BasicValue::fromBoolean(true);
    }
    BasicValue v = BasicValue::defaultOf(type);
    // With an initializer, the bounds are not used; without one, an array with bounds is sized by
    // them.
    if (init)
        v = init->eval(in);
    else if (type.isArray() && !bounds.empty())
        v.array->resize(EvalBounds(in, bounds));
    target->assign(in, std::move(v));
    return BasicFlow::Normal;
}

BasicFlow BasicRedimStmt::exec(BasicInterpreter &in) const
{
    // The new bounds are evaluated before the array is looked up.
    const std::vector<qint64> newBounds = EvalBounds(in, bounds);
    BasicArray *array = target->ref(in).array.get();
    if (!array)
        throw NilObjectException();
    array->resize(newBounds);
    return BasicFlow::Normal;
}

BasicFlow BasicArrayMethodStmt::exec(BasicInterpreter &in) const
{
    const qint64 at = index ? index->eval(in).toInteger() : 0;
    BasicValue v = value ? value->eval(in) : BasicValue();
    BasicArray *array = target->ref(in).array.get();
    if (!array)
        throw NilObjectException();
    // Only one-dimensional arrays may grow or shrink this way.
    if (array->ubounds.size() != 1)
        throw OutOfBoundsException();
    const qint64 size = static_cast<qint64>(array->items.size());
    switch (method) {
    case Append:
        array->items.push_back(std::move(v));
        break;
    case Insert:
        // Inserting at the size appends. With 3 items, Insert at 3 works, but Remove at 3 raises
        // OutOfBounds.
        if (at < 0 || at > size)
            throw OutOfBoundsException();
        array->items.insert(array->items.begin() + at, std::move(v));
        break;
    case Remove:
        if (at < 0 || at >= size)
            throw OutOfBoundsException();
        array->items.erase(array->items.begin() + at);
        break;
    }
    // The upper bound follows the size, so removing the only item leaves -1.
    array->ubounds[0] = static_cast<qint64>(array->items.size()) - 1;
    return BasicFlow::Normal;
}

BasicFlow BasicPrintStmt::exec(BasicInterpreter &in) const
{
    // Only the value's text field is printed.
    in.host.print(value->eval(in).s);
    return BasicFlow::Normal;
}

BasicFlow BasicIfStmt::exec(BasicInterpreter &in) const
{
    for (const auto &branch : branches) {
        // Conditions after the first true one are not evaluated.
        if (branch.first->eval(in).b)
            return branch.second->exec(in);
    }
    return otherwise ? otherwise->exec(in) : BasicFlow::Normal;
}

BasicFlow BasicSelectStmt::exec(BasicInterpreter &in) const
{
    // The subject is evaluated once. Items are evaluated in order, and only until the first match.
    const BasicValue value = subject->eval(in);
    for (const Case &c : cases) {
        for (const Item &item : c.items) {
            bool match = false;
            switch (item.kind) {
            case Item::Value:
                match = BasicBinaryExpr::apply(BasicBinaryExpr::Eq, mode, value, item.first->eval(in)).b;
                break;
            case Item::Is:
                match = BasicBinaryExpr::apply(item.op, mode, value, item.first->eval(in)).b;
                break;
            case Item::Range:
                // Ranges include both ends, so Case 1 To 5 matches 1 and 5. An Is item uses its
                // own operator, as in subject > 3.
                match = BasicBinaryExpr::apply(BasicBinaryExpr::Ge, mode, value, item.first->eval(in)).b
                    && BasicBinaryExpr::apply(BasicBinaryExpr::Le, mode, value, item.last->eval(in)).b;
                break;
            }
            if (match)
                return c.body->exec(in);
        }
    }
    return otherwise ? otherwise->exec(in) : BasicFlow::Normal;
}

BasicFlow BasicForStmt::exec(BasicInterpreter &in) const
{
    const BasicType kind = counter->type.base;
    // The end and the step are evaluated once, before the start value is assigned, and are not
    // evaluated again.
    const BasicValue last = end->eval(in).convertedTo(kind);
    // An unsigned counter still counts down by a negative step.
    const BasicType stepKind = kind == BasicType::UInt32 ? BasicType::Int64 : kind;
    const BasicValue by = (stepBy ? stepBy->eval(in) : BasicValue::fromInteger(1)).convertedTo(stepKind);
    counter->assign(in, start->eval(in).convertedTo(kind));
    const bool down = by.toDouble() < 0;
    const bool whole = counter->type.isWhole();
    const BasicMode mode = whole ? BasicModeOf(kind) : BasicMode::Double;
    for (;;) {
        // The counter is re-read through ref on every pass, so a body that changes the counter
        // changes the loop.
        BasicValue &current = counter->ref(in);
        if (whole) {
            if (down ? current.i < last.i : current.i > last.i)
                break;
        } else if (down ? current.d < last.d : current.d > last.d) {
            break;
        }
        if (const std::optional<BasicFlow> end = Pass(in, *body, LoopFor))
            return *end;
        BasicValue &after = counter->ref(in);
        // A counter that would wrap past the ends of its 32-bit type ends the loop instead.
        if (kind == BasicType::Integer && (by.i > 0 ? after.i > 2147483647 - by.i : after.i < -2147483648LL - by.i))
            break;
        if (kind == BasicType::UInt32 && (by.i > 0 ? after.i > 4294967295LL - by.i : after.i < -by.i))
            break;
        // Whole counters add in their own mode, floating ones in Double, and the sum is converted
        // back to the counter's type.
        after = BasicBinaryExpr::apply(BasicBinaryExpr::Add, mode, after, by).convertedTo(kind);
    }
    return BasicFlow::Normal;
}

BasicFlow BasicForEachStmt::exec(BasicInterpreter &in) const
{
    // The local copy holds the shared array alive for the whole loop.
    const BasicValue source = array->eval(in);
    if (!source.array)
        throw NilObjectException();
    // The size is read on every pass, so items appended to the same array inside the body are
    // visited too.
    for (size_t k = 0; k < source.array->items.size(); ++k) {
        element->assign(in, source.array->items[k].convertedTo(element->type.base));
        // A For Each uses the For loop id, so Exit For and Continue For apply to it.
        if (const std::optional<BasicFlow> end = Pass(in, *body, LoopFor))
            return *end;
    }
    return BasicFlow::Normal;
}

BasicFlow BasicLoopStmt::exec(BasicInterpreter &in) const
{
    for (;;) {
        // The condition is compared with the Until flag: Until leaves when the condition is True,
        // While leaves when it is False.
        if (preCondition && preCondition->eval(in).b == preUntil)
            break;
        if (const std::optional<BasicFlow> end = Pass(in, *body, kind))
            return *end;
        // A Continue for this loop still runs the post-condition before the next pass.
        if (postCondition && postCondition->eval(in).b == postUntil)
            break;
    }
    return BasicFlow::Normal;
}

BasicFlow BasicJumpStmt::exec(BasicInterpreter &in) const
{
    in.flowTarget = target;
    // Clearing the flag makes a jump that returns from a method yield the return type's default.
    in.hasReturnValue = false;
    return flow;
}

BasicFlow BasicReturnStmt::exec(BasicInterpreter &in) const
{
    if (value) {
        // A Return without a value leaves the flag unset, so call gives the default result.
        in.returnValue = value->eval(in);
        in.hasReturnValue = true;
    }
    return BasicFlow::Return;
}

BasicFlow BasicTryStmt::exec(BasicInterpreter &in) const
{
    BasicFlow flow = BasicFlow::Normal;
    std::exception_ptr pending;
    int pendingLine = 0;
    auto keep = [&] {
        pending = std::current_exception();
        pendingLine = in.currentLine;
    };
    try {
        flow = body->exec(in);
    } catch (const CancelException &) {
        // A user cancel passes through untouched, and so do exceptions that are neither run-time
        // errors nor std::bad_alloc.
        throw;
    } catch (const std::exception &error) {
        if (!dynamic_cast<const RuntimeException *>(&error) && !dynamic_cast<const std::bad_alloc *>(&error))
            throw;
        const BasicExceptionKind kind = BasicInterpreter::kindOf(error);
        const Catch *match = nullptr;
        for (const Catch &c : catches) {
            // Catches are tried in order, and the first one that takes any kind, names this kind,
            // or names Runtime wins.
            if (c.any || c.kind == kind
                || (c.kind == BasicExceptionKind::Runtime)) {
                match = &c;
                break;
            }
        }
        if (!match) {
            keep();
        } else {
            if (match->variable) {
                const auto *runtime = dynamic_cast<const RuntimeException *>(&error);
                match->variable->assign(in, ExceptionValue(kind, runtime ? runtime->Message : QString()));
            }
            try {
                flow = match->body->exec(in);
            } catch (const CancelException &) {
                throw;
            } catch (...) {
                // An error raised in the handler is held back, like an unmatched one, until
                // Finally has run.
                keep();
            }
        }
    }
    if (finally) {
        const BasicFlow after = finally->exec(in);
        // The Finally block's flow replaces the body's only when no error is waiting.
        if (after != BasicFlow::Normal && !pending)
            flow = after;
    }
    if (pending) {
        // The line is reset so line() reports where the error arose, not the end of Finally.
        in.currentLine = pendingLine;
        std::rethrow_exception(pending);
    }
    return flow;
}

BasicFlow BasicRaiseStmt::exec(BasicInterpreter &in) const
{
    const BasicValue v = exception->eval(in);
    // Raising a variable that holds no exception is itself a Nil Object error.
    if (v.type != BasicType::Exception)
        throw NilObjectException();
    // The kind is read from i and the message from s, as ExceptionValue stored them.
    BasicInterpreter::raise(static_cast<BasicExceptionKind>(v.i), v.s);
    // raise always throws, so this return is never reached.
    return BasicFlow::Normal;
}
