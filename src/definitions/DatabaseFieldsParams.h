#pragma once

#include "definitions/DefnParams.h"

// The field-mapping group: each mapped database field (key) to the name of the variable that fills it.
class DatabaseFieldsParams : public DefnParams {
public:
    explicit DatabaseFieldsParams(const QString &name);
    using DefnParams::Validate;
};
