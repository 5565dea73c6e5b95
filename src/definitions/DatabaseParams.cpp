#include "definitions/DatabaseParams.h"

DatabaseParams::DatabaseParams(const QString &name) : DefnParams(name)
{
    pAttribute.Value(QStringLiteral("DatabaseMode"), QStringLiteral("0"));
}
