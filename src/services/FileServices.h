#pragma once

#include "common/Globals.h"
#include "services/FileHandler.h"

// The file services exist from start-up on; a store made without them (a tool, a test) uses a
// set of its own.
inline FileHandler &FileServices()
{
    static FileHandler own;
    return gFileHandler ? *gFileHandler : own;
}
