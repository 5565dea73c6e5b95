/*
 * Checks that the completion script or application named in the group is one the notify listener
 * lists under "AppleScriptNames", and appends an error through gError when it is not.
 */
#include "definitions/AppleScriptParams.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "ui/base/UpdateNotifier.h"

namespace {
const QString kUnknownScript = QStringLiteral(
    "Specified AppleScript/Application unknown;The specified AppleScript/Application (*) does not appear in the "
    "list of available AppleScripts/Applications.");
}

AppleScriptParams::AppleScriptParams(const QString &name) : DefnParams(name) {}

void AppleScriptParams::Validate(Definition *definition)
{
    Q_UNUSED(definition);
    // Not trimmed: the library is asked for the name exactly as stored.
    const DefnValue script = GetAttribute(QStringLiteral("AppleScriptName"));
    // When no script is chosen, nothing runs on completion, so there is nothing to check.
    if (script.IsNone())
        return;
    const QString name = script.ToString();
    if (!gNotifyListener->DataContains(nullptr, QStringLiteral("AppleScriptNames"), name))
        gError->Append(kUnknownScript, 2, name);
}
