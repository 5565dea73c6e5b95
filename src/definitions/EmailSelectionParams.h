#pragma once

#include "definitions/DefnParams.h"

// The selection group: which of the source's messages a definition takes.
class EmailSelectionParams : public DefnParams {
public:
    explicit EmailSelectionParams(const QString &name);
    using DefnParams::Validate;
};
