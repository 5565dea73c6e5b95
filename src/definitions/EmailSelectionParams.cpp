#include "definitions/EmailSelectionParams.h"

EmailSelectionParams::EmailSelectionParams(const QString &name) : DefnParams(name)
{
    pAttribute.Value(QStringLiteral("SelectionType"), QStringLiteral("All"));
}
