#pragma once

#include "definitions/DefnParams.h"

// One variable of a definition: its name, how its value is found, and while a message is
// processed the value found ("Value").
class VariableParams : public DefnParams {
public:
    explicit VariableParams(const QString &name);
    using DefnParams::Validate;

    // Trims the variable's name and writes each "()" in it as "[]".
    void Normalise() override;
};
