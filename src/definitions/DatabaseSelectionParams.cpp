#include "definitions/DatabaseSelectionParams.h"

#include "common/Globals.h"
#include "definitions/Definition.h"
#include "errors/Errors.h"

namespace {
const QString kS1 = QStringLiteral(
    "No database selection details have been specified.;The definition does not contain any valid database "
    "selection details.");
const QString kS2 = QStringLiteral(
    "Invalid database selection criteria.;The database field selected (*) as the key portion of the selection "
    "criteria does not appear in the list of database field names.");
const QString kS3 = QStringLiteral(
    "Invalid database selection criteria.;The database variable selected (*) as the value portion of the selection "
    "criteria does not appear in the list of available variable names.");

bool isSelectionUnset(const QString &value)
{
    return value.isEmpty() || value.compare(QStringLiteral("None"), Qt::CaseInsensitive) == 0;
}
}

DatabaseSelectionParams::DatabaseSelectionParams(const QString &name) : DefnParams(name) {}

void DatabaseSelectionParams::Validate(Definition *definition)
{
    if (!definition)
        return;
    const auto database = definition->GetAttribute(QStringLiteral("DatabaseDetails")).ToGroup();
    if (!database || database->GetAttribute(QStringLiteral("DatabaseMode")).ToNumber() <= 0
        || database->GetAttribute(QStringLiteral("DatabaseType")).ToNumber() <= 0)
        return;
    const QString keyField = GetAttribute(QStringLiteral("KeyFieldName")).ToString();
    const QString keyVariable = GetAttribute(QStringLiteral("KeyVariableName")).ToString();
    if (isSelectionUnset(keyField) || isSelectionUnset(keyVariable)) {
        gError->Append(kS1, 2, QString());
        return;
    }
    const QString fields = database->GetAttribute(QStringLiteral("DatabaseTableFieldNames")).ToString();
    if (!(kComma + fields + kComma).contains(kComma + keyField + kComma, Qt::CaseInsensitive))
        gError->Append(kS2, 2, keyField);
    const auto variables = definition->GetAttribute(QStringLiteral("VariablesDetails")).ToGroup();
    if (!variables || !variables->GetAttribute(keyVariable).ToGroup())
        gError->Append(kS3, 2, keyVariable);
}
