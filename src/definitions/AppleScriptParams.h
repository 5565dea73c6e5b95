#pragma once

#include "definitions/DefnParams.h"

// The completion-script group: the AppleScript or application run when a definition completes.
class AppleScriptParams : public DefnParams {
public:
    explicit AppleScriptParams(const QString &name);
    using DefnParams::Validate;

    // The chosen script or application must be in the AppleScript library.
    void Validate(Definition *definition) override;
};
