#pragma once

#include "common/Globals.h"
#include "definitions/IDatabaseController.h"
#include "services/StringHandler.h"

#include <QString>

class ActionStatusControl;
class DefnParams;
class Email;

// The database back end a definition writes to (FileMaker or ODBC): connect, list tables and
// fields, and read, add, update or delete the record found by a key variable. The database
// group's GetProcessObject makes one; callers never name a concrete class.
class DatabaseController : public IDatabaseController {
public:
    // A back end's destructor must call its own Disconnect: from here only the base one would run.
    ~DatabaseController() override = default;
    DatabaseController(const DatabaseController &) = delete;
    DatabaseController &operator=(const DatabaseController &) = delete;

    QString DBGetTableNames() override { return QString(); }
    QString DBGetTableFieldNames() override { return QString(); }
    // The record text of the record whose key field matches the key variable, or "".
    virtual QString DBReadRecordByKey(bool exactMatch, const QString &keyField, const QString &keyVariable,
                                      DefnParams *variables, Email *email)
    {
        Q_UNUSED(exactMatch);
        Q_UNUSED(keyField);
        Q_UNUSED(keyVariable);
        Q_UNUSED(variables);
        Q_UNUSED(email);
        return QString();
    }
    virtual void SetTableName(const QString &tableName) { pTableName = tableName; }
    virtual QString GetTableName() const { return pTableName; }
    // FileMaker: the database's file in the databases folder; ODBC: empty.
    virtual QString GetDatabaseFile() const { return pDatabaseFile; }
    virtual QString GetDatabaseName() const { return pDatabaseName; }
    virtual void SetProgressControl(ActionStatusControl *control) { pProgressControl = control; }
    void Connect() override {}
    // Harmless when not connected.
    virtual void Disconnect() { pConnected = false; }
    virtual void DBDeleteRecord(bool exactMatch, const QString &keyField, const QString &keyVariable,
                                DefnParams *variables, Email *email)
    {
        Q_UNUSED(exactMatch);
        Q_UNUSED(keyField);
        Q_UNUSED(keyVariable);
        Q_UNUSED(variables);
        Q_UNUSED(email);
    }
    virtual QString GetFieldNames() const { return pFieldNames; }
    // The record text of the added record, or "" when a duplicate key was refused.
    virtual QString DBCreateNewRecord(bool allowDuplicates, const QString &keyField, const QString &keyVariable,
                                      DefnParams *variables, DefnParams *fieldMap, Email *email)
    {
        Q_UNUSED(allowDuplicates);
        Q_UNUSED(keyField);
        Q_UNUSED(keyVariable);
        Q_UNUSED(variables);
        Q_UNUSED(fieldMap);
        Q_UNUSED(email);
        return QString();
    }
    // The record text of a record whose key equals the key variable's value and whose every
    // mapped field holds what DBCreateNewRecord would write for this message, compared by the
    // database; "" when there is none, or the back end cannot tell.
    virtual QString DBReadRecordAsWritten(const QString & /*keyField*/, const QString & /*keyVariable*/,
                                          DefnParams * /*variables*/, DefnParams * /*fieldMap*/, Email * /*email*/)
    {
        return QString();
    }
    // The record text of the updated record, or "" when no record matches.
    virtual QString DBUpdateRecord(bool exactMatch, const QString &keyField, const QString &keyVariable,
                                   DefnParams *variables, DefnParams *fieldMap, Email *email)
    {
        Q_UNUSED(exactMatch);
        Q_UNUSED(keyField);
        Q_UNUSED(keyVariable);
        Q_UNUSED(variables);
        Q_UNUSED(fieldMap);
        Q_UNUSED(email);
        return QString();
    }

    bool IsConnected() const { return pConnected; }
    // Whether a later step reads the record text DBCreateNewRecord and DBUpdateRecord give (a
    // notification's database references); when none does, a back end may give what it wrote
    // rather than wait for the record to be read back.
    void SetRecordRead(bool read) { pRecordRead = read; }
    bool RecordRead() const { return pRecordRead; }

    // Gives the definitions' factory the makers of the FileMaker and ODBC back ends; start-up
    // calls it once.
    static void RegisterBackEnds();

protected:
    DatabaseController() = default;

    enum class RecordOperation { Read, Create, Update, Delete };
    // The level-2 message that replaces a failed variable script's own while a record
    // operation takes its values.
    static QString ScriptFailureMessage(RecordOperation operation, const QString &keyVariable);
    // The variable's value for the message; "" without a message or variables.
    static QString VariableValue(DefnParams *variables, Email *email, const QString &name);
    // Lets the other cooperative threads run (once per field or row of long loops).
    static void GiveWay();

    // Text coming from the database, as UTF-8.
    virtual QString ImportData(const QByteArray &text) { return gStringHandler->ConvertToUTF8(text); }
    // Text going to the database.
    virtual QString ExportData(const QString &text) { return text; }

    QString pDatabaseName;
    QString pTableName;
    ActionStatusControl *pProgressControl = nullptr;
    // Absolute path; empty for ODBC.
    QString pDatabaseFile;
    QString pDatabaseDescription;
    QString pFieldNames;
    QString pDatabasePath;
    bool pConnected = false;
    bool pRecordRead = true;
};
