#pragma once

#include "common/Globals.h"
#include "definitions/EmailParams.h"
#include "errors/Errors.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "sources/server/EmailServerController.h"

#include <utility>

// The application-wide objects the sessions and sources use, set up for one test (as a member
// of its fixture) and taken down after it; with sources, the server sources are registered too.
class ServerTestGlobals {
public:
    explicit ServerTestGlobals(bool withSources = false) : pWithSources(withSources)
    {
        gError = &pErrors;
        gPreferences = &pPreferences;
        // The test program's own string handler is put aside, not dropped: it is still reached at exit.
        pSavedStrings = std::exchange(gStringHandler, &pStrings);
        if (pWithSources)
            EmailServerController::RegisterSources();
    }
    ~ServerTestGlobals()
    {
        if (pWithSources) {
            EmailParams::RegisterController(EmailParams::kPOP3, {});
            EmailParams::RegisterController(EmailParams::kIMAP, {});
        }
        gStringHandler = pSavedStrings;
        gPreferences = nullptr;
        gError = nullptr;
        gCancelled = false;
    }
    ServerTestGlobals(const ServerTestGlobals &) = delete;
    ServerTestGlobals &operator=(const ServerTestGlobals &) = delete;

private:
    bool pWithSources;
    Errors pErrors;
    Preferences pPreferences;
    StringHandler pStrings;
    StringHandler *pSavedStrings = nullptr;
};
