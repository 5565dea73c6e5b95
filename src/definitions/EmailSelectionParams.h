#pragma once

#include "definitions/DefnParams.h"

// The selection group: which of the source's messages a definition takes.
class EmailSelectionParams : public DefnParams {
public:
    explicit EmailSelectionParams(const QString &name);
    using DefnParams::Validate;

    // Checks a field selection only when the definition has a message source. Without a
    // definition nothing is checked.
    void Validate(Definition *definition) override;
};
