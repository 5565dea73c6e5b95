#pragma once

#include "definitions/DefnParams.h"

// The record-selection group: the key field and the variable whose value finds a record.
class DatabaseSelectionParams : public DefnParams {
public:
    explicit DatabaseSelectionParams(const QString &name);
    using DefnParams::Validate;

    // The key field must be a field of the table and the key variable a variable of the
    // definition; checked only when the definition has a database. Without a definition
    // nothing is checked.
    void Validate(Definition *definition) override;
};
