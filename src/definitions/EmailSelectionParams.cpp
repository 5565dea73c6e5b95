#include "definitions/EmailSelectionParams.h"

#include "services/StringHandler.h"

#include "common/Globals.h"
#include "definitions/Definition.h"
#include "errors/Errors.h"

namespace {
const QString kIncompleteSelection = QStringLiteral(
    "Invalid email selection criteria.;Email selection has been requested however either the email field to be "
    "tested and/or the value that it is to contain has not been specified.");
}

EmailSelectionParams::EmailSelectionParams(const QString &name) : DefnParams(name)
{
    pAttribute.Value(kSelectionType, QStringLiteral("All"));
}

void EmailSelectionParams::Validate(Definition *definition)
{
    if (!definition)
        return;
    const auto source = definition->GetAttribute(QStringLiteral("EmailDetails")).ToGroup();
    if (!source || source->GetAttribute(QStringLiteral("EmailMode")).ToNumber() <= 0)
        return;
    if (GetAttribute(kSelectionType).ToNumber() != 2)
        return;
    const QString fieldName = GetAttribute(kFieldName).ToString();
    const QString pattern = GetAttribute(kFieldValue).ToString();
    if (pattern.isEmpty() || fieldName.compare(QStringLiteral("None"), Qt::CaseInsensitive) == 0) {
        gError->Append(kIncompleteSelection, 2, QString());
        return;
    }
    // A pattern that cannot compile would fail on every message of the run; it is a fault of
    // the definition, so it is reported here rather than as a fatal error while matching.
    StringHandler::CheckPattern(pattern);
}
