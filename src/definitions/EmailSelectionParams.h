#pragma once

#include "definitions/DefnParams.h"

// The selection group: which of the source's messages a definition takes.
class EmailSelectionParams : public DefnParams {
public:
    // The group's name in a definition and its keys. "SelectionType" "2" takes only the
    // messages whose field "SelectEmailFieldName" matches the pattern "SelectEmailFieldValue";
    // any other type takes every message, and a type "1" group holds no other key.
    inline static const QString kGroupName = QStringLiteral("EmailSelectionDetails");
    inline static const QString kSelectionType = QStringLiteral("SelectionType");
    inline static const QString kFieldName = QStringLiteral("SelectEmailFieldName");
    inline static const QString kFieldValue = QStringLiteral("SelectEmailFieldValue");

    // Holds "SelectionType" "All", as a new definition's group does.
    explicit EmailSelectionParams(const QString &name);
    using DefnParams::Validate;

    // Checks a field selection only when the definition has a message source. Without a
    // definition nothing is checked.
    void Validate(Definition *definition) override;
};
