#pragma once

#include "services/FileImportTargets.h"

// Dropped items go to the program's folder stores (those that exist).
class StoreImportTargets : public FileImportTargets {
public:
    void ImportDefinition(const QString &file) override;
    void ImportDatabase(const QString &file) override;
    void ImportAppleScript(const QString &item) override;
    void ImportBasicScript(const QString &file) override;
    // No SQL script store yet: such items are passed over.
    void ImportSqlScript(const QString &file) override;
};
