#include "definitions/AppleScriptParams.h"

AppleScriptParams::AppleScriptParams(const QString &name) : DefnParams(name) {}
