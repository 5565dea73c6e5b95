#pragma once

#include "platform/RuntimeException.h"

// The user cancelled; never reported.
class CancelException : public RuntimeException {
};
