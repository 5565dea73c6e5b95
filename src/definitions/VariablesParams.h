#pragma once

#include "definitions/DefnParams.h"

// The variables group: one VariableParams group per variable, held under the variable's name.
class VariablesParams : public DefnParams {
public:
    explicit VariablesParams(const QString &name);
    using DefnParams::Validate;

    // Reports each variable whose BASIC script the library lacks and resets its reference to
    // "None" (in memory only).
    void Validate(Definition *definition) override;
};
