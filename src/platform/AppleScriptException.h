#pragma once

#include "platform/RuntimeException.h"

// A script resource could not be loaded or run (no AppleScript on this system, a missing
// script, or osascript ending with an error).
class AppleScriptException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};
