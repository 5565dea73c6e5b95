#pragma once

#include "common/Globals.h"

// Clears gAllowChange while controls are filled by program, and gives it back the value it
// had (which may already be false, during a window's loading) when the scope ends.
class AllowChangeGuard {
public:
    AllowChangeGuard() : pSaved(gAllowChange) { gAllowChange = false; }
    ~AllowChangeGuard() { gAllowChange = pSaved; }
    AllowChangeGuard(const AllowChangeGuard &) = delete;
    AllowChangeGuard &operator=(const AllowChangeGuard &) = delete;

private:
    bool pSaved;
};
