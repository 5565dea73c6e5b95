#include "definitions/VariablesParams.h"

#include "app/Globals.h"
#include "errors/Errors.h"
#include "platform/Thread.h"
#include "ui/base/UpdateNotifier.h"

namespace {
const QString kUnknownScript = QStringLiteral(
    "Variable refers to unknown BASIC script;The variable '*' references an unknown BASIC script '*'. This "
    "reference must be resolved for processing to continue.");
}

VariablesParams::VariablesParams(const QString &name) : DefnParams(name) {}

void VariablesParams::Validate(Definition *definition)
{
    Q_UNUSED(definition);
    const QStringList keys = pAttribute.Keys();
    for (const QString &key : keys) {
        const auto variable = GetAttribute(key).ToGroup();
        if (!variable)
            continue;
        const QString method = variable->GetAttribute(QStringLiteral("ExtractMethod")).ToString();
        const QString name = variable->GetAttribute(QStringLiteral("VariableName")).ToString();
        if (!method.isEmpty() && method.compare(QStringLiteral("None"), Qt::CaseInsensitive) != 0
            && !gNotifyListener->DataContains(nullptr, QStringLiteral("BASICScriptNames"), method)) {
            gError->Append(kUnknownScript, 2, name + QLatin1Char(';') + method);
            variable->SetAttribute(QStringLiteral("ExtractMethod"), QStringLiteral("None"));
        }
        Thread::Yield();
    }
}
