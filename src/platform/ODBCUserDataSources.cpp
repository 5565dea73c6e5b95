#include "platform/ODBCUserDataSources.h"

#include "platform/ODBCConnectionText.h"
#include "platform/ODBCDatabase.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QStringList>
#include <odbcinst.h>

namespace ODBCUserDataSourcesImpl {
const QString kInStore = QStringLiteral("Yes");
const QString kNotInStore = QStringLiteral("No");

// The entry recording whether the data source's password went to the secret store.
QPair<QString, QString> passwordRecord(bool inStore)
{
    return {ODBCUserDataSources::PasswordRecordKey(), inStore ? kInStore : kNotInStore};
}

// Where a driver registered without its folder is: first that of this build's architecture.
const QStringList kDriverFolders = {QStringLiteral(TB_ODBC_DRIVERS),
                                    QStringLiteral("/usr/lib/odbc"),
                                    QStringLiteral("/usr/local/lib"),
                                    QStringLiteral("/opt/homebrew/lib"),
                                    QStringLiteral("/usr/lib64")};
const QByteArray kUserIni = QByteArrayLiteral("odbc.ini");

QString installerError()
{
    DWORD code = 0;
    char message[512] = {};
    WORD length = 0;
    if (SQLInstallerError(1, &code, message, sizeof message, &length) == SQL_SUCCESS)
        return QString::fromUtf8(message);
    return QStringLiteral("the ODBC file could not be written");
}

// The user's file may hold a password: it is made readable by its owner only before anything goes
// in (the manager rewrites it in place, keeping its rights) and again after (in case it replaced it).
void restrictUserFile()
{
    const QString file = ODBCUserDataSources::UserFile();
    if (!QFileInfo::exists(file)) {
        QFile made(file);
        if (made.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            made.close();
    }
    SecretStore::RestrictToOwner(file);
}

// Writes the entries into the user's file; the first one lists the data source. An entry without
// a value (a null string) is taken out.
bool writeUserEntries(const QString &name, const QString &driverName,
                      const QList<QPair<QString, QString>> &entries, QString &error)
{
    restrictUserFile();
    SQLSetConfigMode(ODBC_USER_DSN);
    const auto write = [](const QString &section, const QString &key, const QString &value) {
        const QByteArray bytes = value.toUtf8();
        return SQLWritePrivateProfileString(section.toUtf8().constData(), key.toUtf8().constData(),
                                            value.isNull() ? nullptr : bytes.constData(), kUserIni.constData());
    };
    bool written = write(QStringLiteral("ODBC Data Sources"), name, driverName);
    for (const auto &entry : entries)
        written = written && write(name, entry.first, entry.second);
    SQLSetConfigMode(ODBC_BOTH_DSN);
    restrictUserFile();
    if (!written)
        error = installerError();
    return written;
}

QString existingProblem(const QString &name)
{
    for (const ODBCDataSourceEntry &source : ODBCDatabase::DataSources())
        if (source.name.compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("A data source named '%1' exists already.").arg(name);
    return QString();
}
}

QString ODBCUserDataSources::NameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("Enter a name for the data source.");
    if (name != name.trimmed())
        return QStringLiteral("The name may not begin or end with a blank.");
    for (const QChar c : name)
        if (QStringLiteral("[]{}(),;?*=!@\\").contains(c) || c.unicode() < 32)
            return QStringLiteral("The name may not hold any of []{}(),;?*=!@\\.");
    return ODBCUserDataSourcesImpl::existingProblem(name);
}

QString ODBCUserDataSources::DriverLibrary(const QString &libraryName)
{
    // The driver manager's own list first: a driver registered there is the one meant.
    char drivers[4096] = {};
    WORD length = 0;
    if (SQLGetInstalledDrivers(drivers, sizeof drivers, &length)) {
        for (const char *driver = drivers; *driver; driver += qstrlen(driver) + 1) {
            char path[1024] = {};
            SQLGetPrivateProfileString(driver, "Driver", "", path, sizeof path, "odbcinst.ini");
            const QString file = QString::fromUtf8(path);
            if (!QFileInfo(file).fileName().startsWith(QStringLiteral("lib") + libraryName)
                && !QFileInfo(file).fileName().startsWith(libraryName))
                continue;
            if (QFileInfo(file).isAbsolute() && QFileInfo::exists(file))
                return file;
            for (const QString &folder : ODBCUserDataSourcesImpl::kDriverFolders)
                if (QFileInfo::exists(QDir(folder).filePath(file)))
                    return QDir(folder).filePath(file);
        }
    }
    for (const QString &folder : ODBCUserDataSourcesImpl::kDriverFolders)
        for (const QString &prefix : {QStringLiteral("lib"), QString()})
            for (const QString &suffix : {QStringLiteral(".so"), QStringLiteral(".dylib")}) {
                const QString file = QDir(folder).filePath(prefix + libraryName + suffix);
                if (QFileInfo::exists(file))
                    return file;
            }
    return QString();
}

bool ODBCUserDataSources::AddSQLite(const QString &name, const QString &databaseFile, QString &error)
{
    error = NameProblem(name);
    if (error.isEmpty() && databaseFile.trimmed().isEmpty())
        error = QStringLiteral("Choose the SQLite database file.");
    const QString driver = DriverLibrary(QStringLiteral("sqlite3odbc"));
    if (error.isEmpty() && driver.isEmpty())
        error = QStringLiteral("The SQLite ODBC driver is not installed.");
    if (!error.isEmpty())
        return false;
    return ODBCUserDataSourcesImpl::writeUserEntries(name, QStringLiteral("SQLite3"),
                            {{QStringLiteral("Driver"), driver},
                             {QStringLiteral("Database"), QFileInfo(databaseFile).absoluteFilePath()},
                             ODBCUserDataSourcesImpl::passwordRecord(false)},
                            error);
}

namespace ODBCUserDataSourcesImpl {
// How the user's file names a server's entries, per driver.
struct ServerKeys {
    QStringList libraries; // the driver's library, the first one installed
    QString driverName;
    QString host, port, database, user;
    QString defaultPort;
    // The entries the driver reads a password from; the first is the one written.
    QStringList passwords;
};

ServerKeys serverKeys(ODBCUserDataSources::Kind kind)
{
    if (kind == ODBCUserDataSources::Kind::MariaDB)
        return {{QStringLiteral("maodbc")}, QStringLiteral("MariaDB Unicode"), QStringLiteral("Server"),
                QStringLiteral("Port"), QStringLiteral("Database"), QStringLiteral("User"), QStringLiteral("3306"),
                {QStringLiteral("Password"), QStringLiteral("PWD")}};
    return {{QStringLiteral("psqlodbca"), QStringLiteral("psqlodbcw")}, QStringLiteral("PostgreSQL"),
            QStringLiteral("Servername"), QStringLiteral("Port"), QStringLiteral("Database"),
            QStringLiteral("Username"), QStringLiteral("5432"), {QStringLiteral("Password")}};
}

// The password as its driver's entry holds it, so that the driver reads it back as it is: psqlODBC
// decodes "%xx" and "+" in the entry, so all but letters and digits goes as "%xx"; MariaDB's driver
// takes the value as the file gives it, which cannot keep outer blanks or a line break. Null where
// the entry cannot hold it.
QString passwordEntry(ODBCUserDataSources::Kind kind, const QString &password)
{
    if (kind == ODBCUserDataSources::Kind::PostgreSQL) {
        QString value;
        for (const char byte : password.toUtf8()) {
            const uchar c = uchar(byte);
            if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                value += QLatin1Char(char(c));
            else
                value += QLatin1Char('%') + QString::number(c, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        }
        return value;
    }
    if (password != password.trimmed() || password.contains(QLatin1Char('\n')) || password.contains(QLatin1Char('\r')))
        return QString();
    return password;
}

QString secretKey(const QString &name)
{
    return ODBCConnectionText::SecretKey(ODBCConnectionText::OfDataSource(name, true));
}

// A value of the user's file; empty when the key is missing.
QString userValue(const QString &section, const QString &key)
{
    char value[2048] = {};
    SQLSetConfigMode(ODBC_USER_DSN);
    const int length = SQLGetPrivateProfileString(section.toUtf8().constData(), key.toUtf8().constData(), "", value,
                                                  int(sizeof value), kUserIni.constData());
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return length > 0 ? QString::fromUtf8(value) : QString();
}

}

ODBCUserDataSources::Kind ODBCUserDataSources::KindOfDriver(const QString &driver)
{
    QString library = driver;
    if (!QFileInfo(driver).isAbsolute()) {
        char path[1024] = {};
        // A driver's name among the installed drivers, else a library named without its folder.
        if (SQLGetPrivateProfileString(driver.toUtf8().constData(), "Driver", "", path, int(sizeof path), "odbcinst.ini") > 0)
            library = QString::fromUtf8(path);
    }
    const QString file = QFileInfo(library).fileName().toLower();
    if (file.contains(QLatin1String("sqlite")))
        return ODBCUserDataSources::Kind::SQLite;
    if (file.contains(QLatin1String("psqlodbc")))
        return ODBCUserDataSources::Kind::PostgreSQL;
    if (file.contains(QLatin1String("maodbc")) || file.contains(QLatin1String("myodbc")))
        return ODBCUserDataSources::Kind::MariaDB;
    return ODBCUserDataSources::Kind::Other;
}

namespace ODBCUserDataSourcesImpl {

QString serverProblem(const ODBCUserDataSources::Server &server)
{
    if (server.host.trimmed().isEmpty() || server.database.trimmed().isEmpty())
        return QStringLiteral("Enter the server's host and the database.");
    bool portIsNumber = false;
    const int port = server.port.trimmed().toInt(&portIsNumber);
    if (!portIsNumber || port <= 0 || port > 65535)
        return QStringLiteral("The port must be a number from 1 to 65535.");
    return QString();
}

// A new entry records whether its password went to the secret store; a change that leaves the
// password empty keeps the password, and the record, it had.
QList<QPair<QString, QString>> serverEntries(const ServerKeys &keys, const QString &driver,
                                             const ODBCUserDataSources::Server &server, bool newEntry)
{
    QList<QPair<QString, QString>> entries = {{QStringLiteral("Driver"), driver},
                                              {keys.host, server.host.trimmed()},
                                              {keys.port, QString::number(server.port.trimmed().toInt())},
                                              {keys.database, server.database.trimmed()},
                                              {keys.user, server.user.trimmed()}};
    if (newEntry && server.password.isEmpty())
        entries.append(passwordRecord(false));
    return entries;
}

// What keeping a password adds to the user's file, and what the user is told of it.
struct KeptPassword {
    // The record, and the password or the removal of one an earlier change left there.
    QList<QPair<QString, QString>> entries;
    // Where a password went that the store did not take.
    QString note;
    // Why the password could be kept nowhere; empty when it was kept.
    QString error;
};

// Keeps a new password in the secret store, else in the user's file in the entry its driver reads.
// An empty password keeps the old one.
KeptPassword keepPassword(const ServerKeys &keys, ODBCUserDataSources::Kind kind, const QString &name,
                          const QString &password)
{
    KeptPassword kept;
    if (password.isEmpty())
        return kept;
    if (SecretStore::Write(secretKey(name), ODBCConnectionText::Braced(password))) {
        for (const QString &key : keys.passwords)
            kept.entries.append({key, QString()});
        kept.entries.append(passwordRecord(true));
        return kept;
    }
    const QString reason = SecretStore::LastWriteFailure();
    const QString value = passwordEntry(kind, password);
    if (value.isNull()) {
        kept.error = QStringLiteral("The password was not kept: %1, and your ODBC file cannot hold a password that "
                                    "begins or ends with a blank or holds a line break.")
                         .arg(reason);
        return kept;
    }
    kept.entries.append({keys.passwords.first(), value});
    kept.entries.append(passwordRecord(false));
    SecretStore::ForgetStray(secretKey(name));
    kept.note = QStringLiteral("%1. The password is kept in your ODBC file '%2' instead, which only you can read.")
                    .arg(reason.left(1).toUpper() + reason.mid(1), ODBCUserDataSources::UserFile());
    return kept;
}
}

bool ODBCUserDataSources::AddServer(Kind kind, const QString &name, const Server &server, QString &error, QString *note)
{
    using namespace ODBCUserDataSourcesImpl;
    const ServerKeys keys = serverKeys(kind);
    error = NameProblem(name);
    if (error.isEmpty())
        error = serverProblem(server);
    QString driver;
    for (const QString &library : keys.libraries)
        if (driver.isEmpty())
            driver = DriverLibrary(library);
    if (error.isEmpty() && driver.isEmpty())
        error = kind == Kind::MariaDB ? QStringLiteral("The MariaDB ODBC driver is not installed.")
                                      : QStringLiteral("The PostgreSQL ODBC driver is not installed.");
    if (!error.isEmpty())
        return false;
    const KeptPassword kept = keepPassword(keys, kind, name, server.password);
    error = kept.error;
    if (!error.isEmpty())
        return false;
    const bool written = writeUserEntries(name, keys.driverName, serverEntries(keys, driver, server, true) + kept.entries,
                                          error);
    if (!written && !server.password.isEmpty())
        SecretStore::Remove(secretKey(name));
    if (written && note)
        *note = kept.note;
    return written;
}

bool ODBCUserDataSources::Read(const QString &name, Entry &entry)
{
    using namespace ODBCUserDataSourcesImpl;
    const QString driver = userValue(name, QStringLiteral("Driver"));
    if (driver.isEmpty())
        return false;
    entry = Entry();
    entry.kind = KindOfDriver(driver);
    if (entry.kind == Kind::SQLite) {
        entry.file = userValue(name, QStringLiteral("Database"));
    } else if (entry.kind != Kind::Other) {
        const ServerKeys keys = serverKeys(entry.kind);
        entry.server = {userValue(name, keys.host), userValue(name, keys.port), userValue(name, keys.database),
                        userValue(name, keys.user), QString()};
    }
    return true;
}

bool ODBCUserDataSources::Change(const QString &name, const Entry &entry, QString &error, QString *note)
{
    using namespace ODBCUserDataSourcesImpl;
    Entry stored;
    if (!Read(name, stored)) {
        error = QStringLiteral("The data source '%1' is not one of your own.").arg(name);
        return false;
    }
    // The driver stays the one the entry names.
    const QString driver = userValue(name, QStringLiteral("Driver"));
    const QString listed = userValue(QStringLiteral("ODBC Data Sources"), name);
    if (stored.kind == Kind::SQLite) {
        if (entry.file.trimmed().isEmpty()) {
            error = QStringLiteral("Choose the SQLite database file.");
            return false;
        }
        return writeUserEntries(name, listed,
                                {{QStringLiteral("Driver"), driver},
                                 {QStringLiteral("Database"), QFileInfo(entry.file).absoluteFilePath()},
                                 passwordRecord(false)},
                                error);
    }
    if (stored.kind == Kind::Other) {
        error = QStringLiteral("The data source '%1' is of a kind this window cannot change.").arg(name);
        return false;
    }
    error = serverProblem(entry.server);
    const ServerKeys keys = serverKeys(stored.kind);
    if (!error.isEmpty())
        return false;
    const KeptPassword kept = keepPassword(keys, stored.kind, name, entry.server.password);
    error = kept.error;
    if (!error.isEmpty())
        return false;
    const bool written = writeUserEntries(name, listed, serverEntries(keys, driver, entry.server, false) + kept.entries,
                                          error);
    if (written && note)
        *note = kept.note;
    return written;
}

bool ODBCUserDataSources::Remove(const QString &name, QString &error)
{
    using namespace ODBCUserDataSourcesImpl;
    if (userValue(name, QStringLiteral("Driver")).isEmpty()) {
        error = QStringLiteral("The data source '%1' is not one of your own.").arg(name);
        return false;
    }
    restrictUserFile();
    SQLSetConfigMode(ODBC_USER_DSN);
    const QByteArray section = name.toUtf8();
    bool removed = SQLRemoveDSNFromIni(section.constData());
    // The manager may leave the listing's line behind; a null key drops a section, a null value a key.
    removed = removed && SQLWritePrivateProfileString(section.constData(), nullptr, nullptr, kUserIni.constData())
              && SQLWritePrivateProfileString("ODBC Data Sources", section.constData(), nullptr, kUserIni.constData());
    SQLSetConfigMode(ODBC_BOTH_DSN);
    if (!removed) {
        error = installerError();
        return false;
    }
    SecretStore::Remove(secretKey(name));
    return true;
}

QString ODBCUserDataSources::UserFile()
{
    const QString file = qEnvironmentVariable("ODBCINI");
    if (!file.isEmpty())
        return file;
#ifdef Q_OS_MACOS
    return QDir::home().filePath(QStringLiteral("Library/ODBC/odbc.ini"));
#else
    return QDir::home().filePath(QStringLiteral(".odbc.ini"));
#endif
}

QString ODBCUserDataSources::PasswordRecordKey()
{
    return SecretStore::ServiceName() + QStringLiteral("PasswordInSecretStore");
}

SecretStore::Record ODBCUserDataSources::PasswordRecord(const QString &name)
{
    return SecretStore::RecordFrom(ODBCUserDataSourcesImpl::userValue(name, PasswordRecordKey()),
                                   ODBCUserDataSourcesImpl::kInStore, ODBCUserDataSourcesImpl::kNotInStore);
}

SecretStore::Record ODBCUserDataSources::CurrentRecord(const QString &connectionText, SecretStore::Record recorded)
{
    const QString name = ODBCConnectionText::DataSourceWithStoredPassword(connectionText);
    const SecretStore::Record record = name.isEmpty() ? SecretStore::Record::None : PasswordRecord(name);
    return record == SecretStore::Record::None ? recorded : record;
}

QString ODBCUserDataSources::ConnectionText(const QString &name)
{
    const QString bare = ODBCConnectionText::OfDataSource(name, false);
    const QString withEmptyPassword = ODBCConnectionText::OfDataSource(name, true);
    switch (PasswordRecord(name)) {
    case SecretStore::Record::InStore:
        return withEmptyPassword;
    case SecretStore::Record::NotInStore:
        // What the store holds under its key was written after the file took the password.
        SecretStore::ForgetStray(ODBCUserDataSourcesImpl::secretKey(name));
        return bare;
    case SecretStore::Record::None:
        break;
    }
    // Without the record the store tells whether it holds one; where it cannot, the entry stays
    // and each connect asks again.
    const SecretStore::Answer answer = SecretStore::Resolve(ODBCUserDataSourcesImpl::secretKey(name),
                                                            SecretStore::Record::None,
                                                            SecretStore::Owner::DataSource);
    const bool none = answer.use == SecretStore::Use::AsWritten
                      || (answer.use == SecretStore::Use::Secret && answer.secret.isEmpty());
    return none ? bare : withEmptyPassword;
}
