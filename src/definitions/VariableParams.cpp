#include "definitions/VariableParams.h"

VariableParams::VariableParams(const QString &name) : DefnParams(name) {}

void VariableParams::Normalise()
{
    QString name = GetAttribute(QStringLiteral("VariableName")).ToString().trimmed();
    name.replace(QStringLiteral("()"), QStringLiteral("[]"));
    SetAttribute(QStringLiteral("variableName"), name);
}
