#pragma once

#include <functional>
#include <utility>

// A function that the code of Owner calls and a part above it provides, one for the whole
// program: how a store's window is made (the window's own code sets it), or a clock a test
// fixes. Owner and the function type name the hook: a class keeps one hook of each type.
template <typename Owner, typename Function>
class ClassHook {
public:
    // An empty function unsets the hook.
    static void Set(Function function) { sFunction = std::move(function); }
    static bool IsSet() { return static_cast<bool>(sFunction); }
    // What the hook gives; while it is unset, the result type's empty value (no window).
    template <typename... Args>
    static typename Function::result_type Call(Args &&...args)
    {
        if (!sFunction)
            return typename Function::result_type();
        return sFunction(std::forward<Args>(args)...);
    }

private:
    static inline Function sFunction;
};
