#pragma once

#include "common/Globals.h"
#include "definitions/EmailParams.h"
#include "errors/Errors.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "sources/server/EmailServerController.h"

#include <QScopedValueRollback>

// The application-wide objects the sessions and sources use, put in place for one test (as a
// member of its fixture) and the ones there before given back after it; with sources, the server
// sources are registered too.
class ServerTestGlobals {
public:
    explicit ServerTestGlobals(bool withSources = false) : pWithSources(withSources)
    {
        if (pWithSources)
            EmailServerController::RegisterSources();
    }
    ~ServerTestGlobals()
    {
        if (pWithSources) {
            EmailParams::RegisterController(EmailParams::kPOP3, {});
            EmailParams::RegisterController(EmailParams::kIMAP, {});
        }
        gCancelled = false;
    }
    ServerTestGlobals(const ServerTestGlobals &) = delete;
    ServerTestGlobals &operator=(const ServerTestGlobals &) = delete;

private:
    bool pWithSources;
    Errors pErrors;
    Preferences pPreferences;
    StringHandler pStrings;
    // Given back first, before the objects above go.
    QScopedValueRollback<Errors *> pErrorsInPlace{gError, &pErrors};
    QScopedValueRollback<Preferences *> pPreferencesInPlace{gPreferences, &pPreferences};
    QScopedValueRollback<StringHandler *> pStringsInPlace{gStringHandler, &pStrings};
};
