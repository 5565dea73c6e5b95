#pragma once

#include <QString>
#include <memory>
#include <type_traits>
#include <variant>

class DefnParams;

// One value of a parameter group: no value, a text, or a nested group held by reference.
class DefnValue {
public:
    DefnValue() = default;
    DefnValue(const QString &text) : pValue(text) {}
    template <typename Group, typename = std::enable_if_t<std::is_base_of_v<DefnParams, Group>>>
    DefnValue(const std::shared_ptr<Group> &group)
    {
        if (group)
            pValue = std::shared_ptr<DefnParams>(group);
    }

    bool IsNil() const { return std::holds_alternative<std::monostate>(pValue); }
    bool IsText() const { return std::holds_alternative<QString>(pValue); }
    bool IsGroup() const { return std::holds_alternative<std::shared_ptr<DefnParams>>(pValue); }

    // The text; no value and a group read as the empty text.
    QString ToString() const;
    // The leading decimal number of the text; anything else reads as 0.
    qint64 ToNumber() const;
    // No value, the empty text or "None" in any case: a script reference that names no script.
    bool IsNone() const;
    // The group, or nullptr when the value is not a group (of that class).
    std::shared_ptr<DefnParams> ToGroup() const;
    template <typename Group>
    std::shared_ptr<Group> ToGroup() const
    {
        return std::dynamic_pointer_cast<Group>(ToGroup());
    }

private:
    std::variant<std::monostate, QString, std::shared_ptr<DefnParams>> pValue;
};
