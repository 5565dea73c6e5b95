/*
 * Checks each variable group held in the variables group. An ExtractMethod that names a script
 * missing from the listener's BASICScriptNames is reported and reset. Each pattern of an extracted
 * variable goes to StringHandler::CheckPattern.
 */
#include "definitions/VariablesParams.h"

#include "definitions/VariableParams.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "platform/Thread.h"
#include "services/StringHandler.h"
#include "ui/base/UpdateNotifier.h"

namespace {
const QString kUnknownVariableScript = QStringLiteral(
    "Variable refers to unknown BASIC script;The variable '*' references an unknown BASIC script '*'. This "
    "reference must be resolved for processing to continue.");

// Constants and complex variables take no value from a field, so their patterns go unused.
bool ScansField(const DefnParams &variable)
{
    const QString field = variable.GetAttribute(VariableParams::kEmailFieldName).ToString();
    // An empty or unrecognised field counts as extracted, so its patterns are checked.
    return VariableParams::KindOf(field) == VariableParams::Kind::Extracted;
}
}

VariablesParams::VariablesParams(const QString &name) : DefnParams(name) {}

void VariablesParams::Validate(Definition *definition)
{
    Q_UNUSED(definition);
    const QStringList keys = pAttribute.Keys();
    for (const QString &key : keys) {
        // Attributes that are not groups hold no variable and are passed over.
        const auto variable = GetAttribute(key).ToGroup();
        if (!variable)
            continue;
        const DefnValue method = variable->GetAttribute(QStringLiteral("ExtractMethod"));
        const QString name = variable->GetAttribute(QStringLiteral("VariableName")).ToString();
        // A method of None needs no script. The error gets the variable's name and the script's
        // name joined by ';', one for each '*' of the message.
        if (!method.IsNone()
            && !gNotifyListener->DataContains(nullptr, QStringLiteral("BASICScriptNames"), method.ToString())) {
            gError->Append(kUnknownVariableScript, 2, name + QLatin1Char(';') + method.ToString());
            variable->SetAttribute(QStringLiteral("ExtractMethod"), QStringLiteral("None"));
        }
        // A pattern that cannot compile would leave the variable empty in every message.
        if (ScansField(*variable)) {
            for (const char *patternKey : {"StartExtractString", "EndExtractString"}) {
                const QString pattern = variable->GetAttribute(QString::fromLatin1(patternKey)).ToString();
                if (!pattern.isEmpty())
                    StringHandler::CheckPattern(pattern);
            }
        }
        Thread::Yield();
    }
}
