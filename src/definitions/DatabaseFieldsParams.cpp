/*
 * Validates the field-to-variable mappings against two other groups of the same definition: the
 * database group and the variables group, both reached through the Definition passed in. Each key
 * of this group is a field name and its value is a variable name. The two sides are checked
 * independently, so one bad mapping can raise two errors.
 */
#include "definitions/DatabaseFieldsParams.h"

#include "common/Globals.h"
#include "definitions/Definition.h"
#include "definitions/VariableParams.h"
#include "errors/Errors.h"
#include "platform/Thread.h"

namespace {
const QString kR0 = QStringLiteral(
    "No database field-to-variable mappings specified.;The definition does not contain any details of "
    "database-to-variable mappings; at least one set is required.");
const QString kR1 = QStringLiteral(
    "Invalid database field-variable mapping.;The database mapping for variable (*) is not mapped to field name that "
    "appears in the list of valid field names.");
const QString kR2 = QStringLiteral(
    "Invalid database field-variable mapping.;The database mapping for field (*) is not mapped to variable that "
    "appears in the list of valid variables.");
}

DatabaseFieldsParams::DatabaseFieldsParams(const QString &name) : DefnParams(name) {}

void DatabaseFieldsParams::Validate(Definition *definition)
{
    if (!definition)
        return;
    const auto database = definition->GetAttribute(QStringLiteral("DatabaseDetails")).ToGroup();
    // A mode of zero or below means the definition does no database work, so its mappings are not
    // used and are not checked.
    if (!database || database->GetAttribute(QStringLiteral("DatabaseMode")).ToNumber() <= 0)
        return;
    if (Count() == 0) {
        gError->Append(kR0, 2, QString());
        return;
    }
    // Commas around both the list and the name make the search match whole entries only. With the
    // list "Id,Name", "Na" is not found but "name" is, since case is ignored.
    const QString fields = kComma + database->GetAttribute(QStringLiteral("DatabaseTableFieldNames")).ToString() + kComma;
    const auto variables = definition->GetAttribute(QStringLiteral("VariablesDetails")).ToGroup();
    const QStringList keys = pAttribute.Keys();
    for (const QString &fieldName : keys) {
        const QString variableName = GetAttribute(fieldName).ToString();
        if (!fields.contains(kComma + fieldName + kComma, Qt::CaseInsensitive))
            gError->Append(kR1, 2, variableName);
        if (!variables || !variables->GetAttribute(VariableParams::CleanName(variableName)).ToGroup())
            gError->Append(kR2, 2, fieldName);
        // Gives way between mappings so other fiber threads keep running during a long check.
        Thread::Yield();
    }
}
