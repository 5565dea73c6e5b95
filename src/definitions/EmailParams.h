#pragma once

#include "definitions/DefnParams.h"

// The mail-source group: where a definition's messages come from and what happens to them afterwards.
class EmailParams : public DefnParams {
public:
    explicit EmailParams(const QString &name);
    using DefnParams::Validate;
};
