#pragma once

#include "definitions/DefnParams.h"

// The database group: the database, its kind, table and field list, and what is done with a record.
class DatabaseParams : public DefnParams {
public:
    explicit DatabaseParams(const QString &name);
    using DefnParams::Validate;
};
