#pragma once

#include <QString>

// The stores that take dropped items in. FileHandler::ImportFile hands each item to one of
// them; start-up connects the real folder stores, tests a fake.
class FileImportTargets {
public:
    virtual ~FileImportTargets() = default;

    // Each may throw FileIOException (shown by the import) or anything else (passed on).
    virtual void ImportDefinition(const QString &file) = 0;   // gDefinitionsFolder
    virtual void ImportDatabase(const QString &file) = 0;     // gDBFolder
    virtual void ImportAppleScript(const QString &item) = 0;  // gAPSFolder
    virtual void ImportBasicScript(const QString &file) = 0;  // gBasicScriptFolder
    virtual void ImportSqlScript(const QString &file) = 0;    // gSqlScriptFolder
};
