#pragma once

#include "definitions/DefnParams.h"
#include "definitions/EmailParams.h"
#include "platform/SecretStore.h"

#include <functional>

class IDatabaseController;

// The database group: the database, its kind, table and field list, and what is done with a record.
class DatabaseParams : public DefnParams {
public:
    explicit DatabaseParams(const QString &name);
    using DefnParams::Validate;

    // Moves prefixed field-list keys of older files to their plain names and tidies the names.
    void Normalise() override;
    // Reports each fault; asks the database for its tables and the table's fields and
    // refreshes the stored field names from the answer.
    void Validate(Definition *definition) override;
    // A new, unconnected back end for "DatabaseType" (a DatabaseController), or nullptr.
    // Throws DatabaseControllerException when the back end's kind was never registered.
    std::shared_ptr<ProcessObject> GetProcessObject(ActionStatusControl *statusControl) override;

    // The password of the ODBC connection text goes to the secret store; the file keeps the
    // text with an empty password, or the whole text when no secret service takes it, and
    // records which it was. A text that came with an empty password is recorded as its record
    // (PasswordRecord, or for a data source's own text the user's ODBC file) has it; without
    // one it stays as files without the record were.
    FileValue valueForFile(const QString &key, const QString &value) const override;
    // The connection text with its password's value emptied, the password kept in the secret
    // store: what a page stores and hands to its listeners. The whole text when the store
    // refused the password. A password the store already holds is not written again. A record
    // given becomes "in the store" when the password went there.
    static QString WithoutPassword(const QString &connectionText, SecretStore::Record *record = nullptr);
    // Empties the password as WithoutPassword; false when the secret store refused it.
    static bool KeepPassword(const QString &connectionText, QString &withoutPassword);
    // Puts back a connection password kept in the secret store. One it could not give stays
    // out, and the connect says why (a password recorded as in the store) or goes without it.
    void restoreFromFile() override;
    // What the group knows of where the connection text's password is: as its file recorded it,
    // or as the page that set the text knows it. The back end hands it to the connection.
    SecretStore::Record PasswordRecord() const { return pPasswordRecord; }
    void SetPasswordRecord(SecretStore::Record record) { pPasswordRecord = record; }
    // Tests put a fake here; empty restores the real secret store.
    static void SetSecretAccess(EmailParams::SecretAccess access);

    // Makes one kind of back end for a group; each back end registers its own at start-up.
    using ControllerMaker =
        std::function<std::shared_ptr<IDatabaseController>(DefnParams *group, ActionStatusControl *statusControl)>;
    // An empty maker removes the kind.
    static void RegisterController(const QString &kind, ControllerMaker maker);
    static const QString kFileMaker7; // "DatabaseType" 1
    static const QString kODBC;       // "DatabaseType" 2

    // Where the FileMaker database files are; empty restores the databases store's folder.
    static void SetDatabasesFolder(std::function<QString()> folder);
    // The folder of the FileMaker database files; empty when none is known.
    static QString DatabasesFolderPath();
    // The databases store's folder; the back ends register it with their makers.
    static void SetStoreDatabasesFolder(std::function<QString()> folder);

private:
    SecretStore::Record pPasswordRecord = SecretStore::Record::None;
};
