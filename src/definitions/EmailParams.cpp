#include "definitions/EmailParams.h"

EmailParams::EmailParams(const QString &name) : DefnParams(name)
{
    pAttribute.Value(QStringLiteral("EmailMode"), QStringLiteral("0"));
}
