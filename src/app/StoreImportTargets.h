#pragma once

#include "services/FileImportTargets.h"

// Dropped items go to the program's folder stores (those that exist).
class StoreImportTargets : public FileImportTargets {
public:
    void ImportDefinition(const QString &file) override;
    void ImportDatabase(const QString &file) override;
    void ImportAppleScript(const QString &item) override;
    void ImportBasicScript(const QString &file) override;
    void ImportSqlScript(const QString &file) override;
};
