/*
 * The function-local static gives every caller one shared set of hooks, built on the first call.
 */
#include "app/StartupHooks.h"

StartupHooks &StartupHooks::Instance()
{
    static StartupHooks hooks;
    return hooks;
}
