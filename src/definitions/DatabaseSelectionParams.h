#pragma once

#include "definitions/DefnParams.h"

// The record-selection group: the key field and the variable whose value finds a record.
class DatabaseSelectionParams : public DefnParams {
public:
    explicit DatabaseSelectionParams(const QString &name);
    using DefnParams::Validate;
};
