#pragma once

#include "definitions/DefnParams.h"

// The field-mapping group: each mapped database field (key) to the name of the variable that fills it.
class DatabaseFieldsParams : public DefnParams {
public:
    explicit DatabaseFieldsParams(const QString &name);
    using DefnParams::Validate;

    // Every mapping must join a field of the table to a variable of the definition; checked
    // only when the definition does database work. Without a definition nothing is checked.
    void Validate(Definition *definition) override;
};
