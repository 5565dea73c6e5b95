/*
 * Forwards each dropped item to the global store of its kind. A store pointer that is null,
 * because the store is not yet created or has been released, makes the import drop the item
 * without any error.
 */
#include "app/StoreImportTargets.h"

#include "common/Globals.h"
#include "database/DBFolder.h"
#include "definitions/DefinitionsFolder.h"
#include "scripts/APSFolder.h"
#include "scripts/SQLFolder.h"
#include "scripts/UDRFolder.h"

void StoreImportTargets::ImportDefinition(const QString &file)
{
    if (gDefinitionsFolder)
        gDefinitionsFolder->ImportDefinition(file);
}

void StoreImportTargets::ImportDatabase(const QString &file)
{
    if (gDBFolder)
        gDBFolder->ImportDatabase(file);
}

void StoreImportTargets::ImportAppleScript(const QString &item)
{
    if (gAPSFolder)
        gAPSFolder->ImportScript(item);
}

void StoreImportTargets::ImportBasicScript(const QString &file)
{
    if (gBasicScriptFolder)
        gBasicScriptFolder->ImportScript(file);
}

void StoreImportTargets::ImportSqlScript(const QString &file)
{
    if (gSqlScriptFolder)
        gSqlScriptFolder->ImportScript(file);
}
