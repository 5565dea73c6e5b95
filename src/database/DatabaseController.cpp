/*
 * Shared helpers for the database back ends: registering their makers with the definitions,
 * building the record operations' script-failure messages, looking up a variable for a message,
 * and yielding to other cooperative threads.
 */
#include "database/DatabaseController.h"

#include "database/DBFolder.h"
#include "database/DatabaseFileMaker7AS.h"
#include "database/DatabaseODBC.h"
#include "definitions/DatabaseParams.h"
#include "email/Email.h"
#include "errors/Errors.h"
#include "platform/Thread.h"

namespace {
const QString kReadScriptFailure = QStringLiteral(
    "BASIC script error encountered.;A BASIC script compilation or runtime error has been detected whilst attempting "
    "to read a database record using the key variable '*'. Please correct the associated (embedded) BASIC script and "
    "try again.");
const QString kCreateScriptFailure = QStringLiteral(
    "BASIC script error encountered.;A BASIC script compilation or runtime error has been detected whilst attempting "
    "to create a database record for key variable '*'. Please correct the associated (embedded) BASIC script and try "
    "again.");
const QString kUpdateScriptFailure = QStringLiteral(
    "BASIC script error encountered.;A BASIC script compilation or runtime error has been detected whilst attempting "
    "to update a database record for key variable '*'. Please correct the associated (embedded) BASIC script and try "
    "again.");
const QString kDeleteScriptFailure = QStringLiteral(
    "BASIC script error encountered.;A BASIC script compilation or runtime error has been detected whilst attempting "
    "to delete a database record using the key variable '*'. Please correct the associated (embedded) BASIC script "
    "and try again.");
}

void DatabaseController::RegisterBackEnds()
{
    // A function rather than a path is stored, so the folder is asked for only when needed;
    // DatabasesFolder still answers before gDBFolder exists.
    DatabaseParams::SetStoreDatabasesFolder(&DBFolder::DatabasesFolder);
    DatabaseParams::RegisterController(DatabaseParams::kFileMaker7, [](DefnParams *group, ActionStatusControl *status) {
        // Each call makes a new back end with shared ownership, for the group and status control
        // it is given.
        return std::make_shared<DatabaseFileMaker7AS>(group, status);
    });
    DatabaseParams::RegisterController(DatabaseParams::kODBC, [](DefnParams *group, ActionStatusControl *status) {
        return std::make_shared<DatabaseODBC>(group, status);
    });
}

QString DatabaseController::ScriptFailureMessage(RecordOperation operation, const QString &keyVariable)
{
    // Read is the default, so the switch moves the pointer only for the other three operations.
    const QString *messageTemplate = &kReadScriptFailure;
    switch (operation) {
    case RecordOperation::Read:
        break;
    case RecordOperation::Create:
        messageTemplate = &kCreateScriptFailure;
        break;
    case RecordOperation::Update:
        messageTemplate = &kUpdateScriptFailure;
        break;
    case RecordOperation::Delete:
        messageTemplate = &kDeleteScriptFailure;
        break;
    }
    // Level 2, with the key variable's name as the single argument.
    return gError->BuildMessage(*messageTemplate, 2, Errors::Arguments({keyVariable}));
}

QString DatabaseController::VariableValue(DefnParams *variables, Email *email, const QString &name)
{
    // A missing message or missing variables give an empty value rather than an error, so a key
    // built from it is empty.
    if (!variables || !email)
        return QString();
    return email->ExtractVariableValue(*variables, name);
}

void DatabaseController::GiveWay()
{
    Thread::Yield();
}
