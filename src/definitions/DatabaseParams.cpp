/*
 * Holds a definition's database settings and turns them into a working back end. Each kind of back
 * end registers a maker function in a process-wide table keyed by its lower-cased kind name, and
 * GetProcessObject picks a maker from "DatabaseType". Validate checks the settings for type 1 (a
 * FileMaker file) or type 2 (ODBC), asks the back end for its tables and fields, and copies the
 * database's field lists into the group. The ODBC connection password is kept out of the file:
 * valueForFile and KeepPassword send it to the secret store and note this in a companion key,
 * restoreFromFile puts it back after a load, and storedSecrets remembers what the store already
 * holds.
 */
#include "definitions/DatabaseParams.h"

#include "common/Globals.h"
#include "definitions/IDatabaseController.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "platform/ODBCConnectionText.h"
#include "platform/ODBCUserDataSources.h"
#include "platform/SecretStore.h"
#include "services/ApplicationFolder.h"
#include "ui/base/UpdateNotifier.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {
const QString kDatabaseMode = QStringLiteral("DatabaseMode");
const QString kDatabaseType = QStringLiteral("DatabaseType");
const QString kFieldNames = QStringLiteral("DatabaseTableFieldNames");
// The four lists of a table's fields, in the order the ODBC catalogue answer gives them.
const QStringList kFieldLists = {kFieldNames, QStringLiteral("DatabaseTableFieldTypes"),
                                 QStringLiteral("DatabaseTableFieldKeys"), QStringLiteral("DatabaseTableFieldNulls")};

const QString kD0 = QStringLiteral(
    "Database details has not been specified.;Database processing has been requested but no database details have "
    "been defined.");
const QString kD1 = QStringLiteral(
    "Database details have not been specified.;FileMaker database processing has been requested but no database has "
    "been defined.");
const QString kD2 = QStringLiteral(
    "Specified FileMaker database unknown;The specified FileMaker database (*) does not appear in the list of "
    "available databases.");
const QString kD3 = QStringLiteral(
    "The specified database file does not exist.;The specified database file (*) either does not represent a valid "
    "file or does not exist.");
const QString kD4 = QStringLiteral(
    "No database table has been specified.;Database processing has been request but no database table details have "
    "been defined.");
const QString kD5 = QStringLiteral(
    "Invalid database table name.;The database table name retrieved from the definition is not contained within the "
    "current list of table names retrieved from the database '*'.");
const QString kD6 = QStringLiteral(
    "No DSN has been specified;ODBC Database processing has been request but the DSN to be processed has not been "
    "defined.");
const QString kD7 = QStringLiteral(
    "Invalid database field names.;The database field names retrieved from the definition did not match those "
    "retrieved from the database table '*'. NB. The list has been replaced with that taken from the database table");
const QString kDatabaseUnavailable = QStringLiteral(
    "Database not available;The database kind '*' is not available in this version of +.");

// The registry is a function-local static built on first use, so a back end that registers during
// start-up always finds it constructed.
QHash<QString, DatabaseParams::ControllerMaker> &databaseMakers()
{
    static QHash<QString, DatabaseParams::ControllerMaker> registry;
    return registry;
}

// Set by SetDatabasesFolder. While it is empty, DatabasesFolderPath falls back to the store's
// folder.
std::function<QString()> &databasesFolder()
{
    static std::function<QString()> folder;
    return folder;
}

std::function<QString()> &storeDatabasesFolder()
{
    static std::function<QString()> folder;
    return folder;
}

}

// An explicitly set folder wins over the store's folder. With neither set, the empty result makes
// FileMaker validation report the database file as missing.
QString DatabaseParams::DatabasesFolderPath()
{
    if (databasesFolder())
        return databasesFolder()();
    return storeDatabasesFolder() ? storeDatabasesFolder()() : QString();
}

namespace {
// Default-constructed until SetSecretAccess replaces it. KeepPassword writes passwords through it,
// and restoreFromFile looks them up through its Finder.
EmailParams::SecretAccess &databaseSecretAccess()
{
    static EmailParams::SecretAccess access;
    return access;
}

// The passwords this program last read from or wrote to the secret store, by key: a page that
// loads the same password again leaves the store alone (a write can wait on the user's keyring).
QHash<QString, QString> &storedSecrets()
{
    static QHash<QString, QString> stored;
    return stored;
}

const QString kDataSource = QStringLiteral("ODBCDataSource");
// The file's record of whether the connection text's password went to the secret store.
const QString kPasswordRecord = QStringLiteral("ODBCPasswordInSecretStore");

// The word "None", in any case, counts as no selection, just like an empty value.
bool isDatabaseUnset(const QString &value)
{
    return value.isEmpty() || value.compare(QStringLiteral("None"), Qt::CaseInsensitive) == 0;
}

// Matches a whole entry of a comma list, ignoring case: "Orders" is in "Clients,orders", but
// "Order" is not.
bool inDatabaseList(const QString &list, const QString &name)
{
    return (kComma + list + kComma).contains(kComma + name + kComma, Qt::CaseInsensitive);
}
}

const QString DatabaseParams::kFileMaker7 = QStringLiteral("FileMaker 7");
const QString DatabaseParams::kODBC = QStringLiteral("ODBC");

DatabaseParams::DatabaseParams(const QString &name) : DefnParams(name)
{
    // A new group starts with database work switched off, so this group's Validate and the
    // dependent field and selection groups check nothing until the mode is raised.
    pAttribute.Value(kDatabaseMode, QStringLiteral("0"));
}

// The kind is lower-cased both here and at lookup, so "ODBC" and "odbc" name the same maker.
// Registering a kind again replaces its earlier maker.
void DatabaseParams::RegisterController(const QString &kind, ControllerMaker maker)
{
    if (maker)
        databaseMakers().insert(kind.toLower(), std::move(maker));
    else
        databaseMakers().remove(kind.toLower());
}

void DatabaseParams::SetDatabasesFolder(std::function<QString()> folder)
{
    databasesFolder() = std::move(folder);
}

void DatabaseParams::SetStoreDatabasesFolder(std::function<QString()> folder)
{
    storeDatabasesFolder() = std::move(folder);
}

void DatabaseParams::Normalise()
{
    // A key that ends with one of the four list names, such as "XDatabaseTableFieldNames", is
    // moved to the plain name unless that name already exists; in that case the prefixed key stays
    // where it is. The plain key also matches itself, but HasKey is then true, so it is left
    // alone.
    const QStringList keys = pAttribute.Keys();
    for (const QString &key : keys) {
        for (const QString &target : kFieldLists) {
            if (!key.endsWith(target, Qt::CaseInsensitive))
                continue;
            if (!HasKey(target)) {
                SetAttribute(target, GetAttribute(key));
                Remove(key);
            }
            break;
        }
    }
    QString names = GetAttribute(kFieldNames).ToString().trimmed();
    // After trimming, each "()" becomes "[]", so "Total()" is stored as "Total[]".
    names.replace(QStringLiteral("()"), QStringLiteral("[]"));
    SetAttribute(kFieldNames, names);
}

// At most one error is appended per call. Each fault returns at once, and the ODBC field-list
// notice comes after the last call to the back end.
void DatabaseParams::Validate(Definition *definition)
{
    Q_UNUSED(definition);
    if (GetAttribute(kDatabaseMode).ToNumber() <= 0)
        return;
    // Any type other than 0, 1 or 2 passes without a check.
    const qint64 type = GetAttribute(kDatabaseType).ToNumber();
    if (type == 0) {
        gError->Append(kD0, 2, QString());
        return;
    }
    const auto text = [this](const char *key) { return GetAttribute(QString::fromLatin1(key)).ToString(); };
    // The back end's calls, and GetProcessObject for an unregistered kind, throw
    // DatabaseControllerException. It is caught below and becomes one error instead of ending
    // validation.
    try {
        if (type == 1) {
            const QString database = text("FM7DatabaseName");
            if (isDatabaseUnset(database)) {
                gError->Append(kD1, 2, QString());
                return;
            }
            // The FileMaker database must be listed by the notify listener under "FM7Names" before
            // its file is looked for.
            if (!gNotifyListener->DataContains(nullptr, QStringLiteral("FM7Names"), database)) {
                gError->Append(kD2, 2, database);
                return;
            }
            // The file path is the database name plus ".fp7" in the databases folder: database
            // "Sales" in folder F becomes F/Sales.fp7.
            const QFileInfo file(QDir(DatabasesFolderPath()).filePath(database + QStringLiteral(".fp7")));
            // An empty folder counts as a fault, even if a file of that name exists relative to
            // the working directory.
            if (DatabasesFolderPath().isEmpty() || !file.isFile()) {
                gError->Append(kD3, 2, database);
                return;
            }
            const QString table = text("FM7TableName");
            if (isDatabaseUnset(table)) {
                gError->Append(kD4, 2, QString());
                return;
            }
            // A null back end ends the check without an error.
            const auto backEnd = std::dynamic_pointer_cast<IDatabaseController>(GetProcessObject(nullptr));
            if (!backEnd)
                return;
            if (!inDatabaseList(backEnd->DBGetTableNames(), table)) {
                gError->Append(kD5, 2, database);
                return;
            }
            // Only the first ';'-separated list, the field names, is compared. For a FileMaker
            // table the other three lists are not copied, and no notice is raised when the names
            // are replaced.
            const QString fields = backEnd->DBGetTableFieldNames().section(QLatin1Char(';'), 0, 0);
            if (fields.compare(text("DatabaseTableFieldNames"), Qt::CaseInsensitive) != 0)
                SetAttribute(kFieldNames, fields);
        } else if (type == 2) {
            const QString database = text("ODBCDatabaseName");
            if (database.isEmpty()) {
                gError->Append(kD6, 2, QString());
                return;
            }
            const QString table = text("ODBCTableName");
            if (table.isEmpty()) {
                gError->Append(kD4, 2, QString());
                return;
            }
            const auto backEnd = std::dynamic_pointer_cast<IDatabaseController>(GetProcessObject(nullptr));
            if (!backEnd)
                return;
            // The ODBC back end connects before its table list is asked for; the FileMaker branch
            // asks without connecting first.
            backEnd->Connect();
            if (!inDatabaseList(backEnd->DBGetTableNames(), table)) {
                gError->Append(kD5, 2, database);
                return;
            }
            // Names, types, keys and nulls of one answer, so the lists stay aligned: a run binds
            // each value by the type at its field's position.
            const QStringList lists = backEnd->DBGetTableFieldNames().split(QLatin1Char(';'));
            const QString fields = lists.first();
            if (fields.compare(text("DatabaseTableFieldNames"), Qt::CaseInsensitive) != 0) {
                SetAttribute(kFieldNames, fields);
                gError->Append(kD7, 1, table);
            }
            // Types, keys and nulls are copied only when the answer has exactly four lists.
            // Otherwise the old lists stay beside the new names.
            if (lists.size() == kFieldLists.size()) {
                for (qsizetype i = 1; i < lists.size(); ++i)
                    SetAttribute(kFieldLists.at(i), lists.at(i));
            }
        }
    } catch (const DatabaseControllerException &exception) {
        gError->Append(exception);
    }
}

std::shared_ptr<ProcessObject> DatabaseParams::GetProcessObject(ActionStatusControl *statusControl)
{
    QString kind;
    // Type 1 maps to the FileMaker kind and type 2 to ODBC. Every other type gives no back end.
    switch (GetAttribute(kDatabaseType).ToNumber()) {
    case 1:
        kind = kFileMaker7;
        break;
    case 2:
        kind = kODBC;
        break;
    default:
        return nullptr;
    }
    const auto maker = databaseMakers().constFind(kind.toLower());
    if (maker == databaseMakers().constEnd()) {
        // Without an error collector, the message is formed by hand: "2;" goes before the
        // template, and the kind replaces '*'.
        const QString message = gError ? gError->BuildMessage(kDatabaseUnavailable, 2, kind)
                                       : QStringLiteral("2;") + QString(kDatabaseUnavailable).replace(QLatin1Char('*'), kind);
        throw DatabaseControllerException(0, message);
    }
    // The maker receives this group, so the back end reads its settings from here.
    return maker.value()(this, statusControl);
}

void DatabaseParams::SetSecretAccess(EmailParams::SecretAccess access)
{
    databaseSecretAccess() = std::move(access);
    // The cache is cleared as well, because its entries describe what the previous store held.
    storedSecrets().clear();
}

bool DatabaseParams::KeepPassword(const QString &connectionText, QString &withoutPassword)
{
    QString secret;
    // A text without a password gives true, with the text unchanged.
    withoutPassword = ODBCConnectionText::WithoutPassword(connectionText, &secret);
    if (secret.isEmpty())
        return true;
    // The text without its password names the secret, so each connection keeps its own.
    const QString secretKey = ODBCConnectionText::SecretKey(withoutPassword);
    const auto stored = storedSecrets().constFind(secretKey);
    // The store is skipped when the cache already holds this same password under the key. A new or
    // changed password is written, and only a successful write updates the cache, so a refused
    // password is tried again next time.
    const bool written = (stored != storedSecrets().constEnd() && stored.value() == secret)
                         || databaseSecretAccess().WriteSecret(secretKey, secret);
    if (written)
        storedSecrets().insert(secretKey, secret);
    return written;
}

QString DatabaseParams::WithoutPassword(const QString &connectionText, SecretStore::Record *record)
{
    QString withoutPassword;
    // Where no secret store takes the password, the text keeps it: the definition file then holds
    // it, restricted to its owner, rather than losing it.
    if (!KeepPassword(connectionText, withoutPassword))
        return connectionText;
    // The record changes only when a password was actually removed. A text with no password leaves
    // the caller's record as it was.
    if (record && withoutPassword != connectionText)
        *record = SecretStore::Record::InStore;
    return withoutPassword;
}

DefnParams::FileValue DatabaseParams::valueForFile(const QString &key, const QString &value) const
{
    qsizetype start = 0;
    qsizetype length = 0;
    // Only the "ODBCDataSource" key whose text has a password field is treated. Every other value
    // goes to the file unchanged, with no record.
    if (key.compare(kDataSource, Qt::CaseInsensitive) != 0 || !ODBCConnectionText::PasswordSpan(value, start, length))
        return {value};
    // An empty password writes the text together with the record currently known, and writes no
    // record when none is known.
    if (length == 0) {
        const SecretStore::Record record = ODBCUserDataSources::CurrentRecord(value, pPasswordRecord);
        if (record == SecretStore::Record::None)
            return {value};
        return {value, false, kPasswordRecord, SecretRecordText(record == SecretStore::Record::InStore)};
    }
    QString withoutPassword;
    // A filled password is removed and recorded as in the store. If the store refuses it, the
    // whole text is written, marked as holding a secret, so the caller can restrict the file to
    // its owner.
    if (KeepPassword(value, withoutPassword))
        return {withoutPassword, false, kPasswordRecord, SecretRecordText(true)};
    return {value, true, kPasswordRecord, SecretRecordText(false)};
}

void DatabaseParams::restoreFromFile()
{
    // Reads the file's record of where the password went into pPasswordRecord, through
    // TakeSecretRecord, before the connection text is looked at.
    pPasswordRecord = TakeSecretRecord(kPasswordRecord);
    const QString value = GetAttribute(kDataSource).ToString();
    if (!ODBCConnectionText::HasEmptyPassword(value))
        return;
    // What the store cannot give now is asked for again by the connect, which says why it stops.
    const SecretStore::Answer answer =
        SecretStore::Resolve(ODBCConnectionText::SecretKey(value), ODBCUserDataSources::CurrentRecord(value, pPasswordRecord),
                             SecretStore::Owner::DataSource, databaseSecretAccess().Finder());
    // Only a non-empty secret is used. Any other answer leaves the password empty, and the connect
    // deals with it.
    if (answer.use != SecretStore::Use::Secret || answer.secret.isEmpty())
        return;
    // Caching the password lets the next save's KeepPassword find it and skip writing to the
    // store.
    storedSecrets().insert(ODBCConnectionText::SecretKey(value), answer.secret);
    pPasswordRecord = SecretStore::Record::InStore;
    SetAttribute(kDataSource, ODBCConnectionText::WithPassword(value, answer.secret));
}
