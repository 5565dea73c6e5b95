#include "platform/ODBCUserDataSources.h"

#include "platform/ODBCConnectionText.h"
#include "platform/ODBCDatabase.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QStringList>
#include <odbcinst.h>

namespace ODBCUserDataSourcesImpl {
const QStringList kDriverFolders = {QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc"),
                                    QStringLiteral("/usr/lib/aarch64-linux-gnu/odbc"),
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

// Writes the entries into the user's file; the first one lists the data source.
bool writeUserEntries(const QString &name, const QString &driverName,
                      const QList<QPair<QString, QString>> &entries, QString &error)
{
    SQLSetConfigMode(ODBC_USER_DSN);
    const auto write = [](const QString &section, const QString &key, const QString &value) {
        return SQLWritePrivateProfileString(section.toUtf8().constData(), key.toUtf8().constData(),
                                            value.toUtf8().constData(), kUserIni.constData());
    };
    bool written = write(QStringLiteral("ODBC Data Sources"), name, driverName);
    for (const auto &entry : entries)
        written = written && write(name, entry.first, entry.second);
    SQLSetConfigMode(ODBC_BOTH_DSN);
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
                             {QStringLiteral("Database"), QFileInfo(databaseFile).absoluteFilePath()}},
                            error);
}

bool ODBCUserDataSources::AddPostgreSQL(const QString &name, const PostgreSQLServer &server, QString &error)
{
    error = NameProblem(name);
    if (error.isEmpty() && (server.host.trimmed().isEmpty() || server.database.trimmed().isEmpty()))
        error = QStringLiteral("Enter the server's host and the database.");
    bool portIsNumber = false;
    const int port = server.port.trimmed().toInt(&portIsNumber);
    if (error.isEmpty() && (!portIsNumber || port <= 0 || port > 65535))
        error = QStringLiteral("The port must be a number from 1 to 65535.");
    const QString driver = DriverLibrary(QStringLiteral("psqlodbca"));
    if (error.isEmpty() && driver.isEmpty())
        error = QStringLiteral("The PostgreSQL ODBC driver is not installed.");
    if (!error.isEmpty())
        return false;
    const QString secretKey = ODBCConnectionText::SecretKey(QStringLiteral("DSN=") + name + QStringLiteral(";PWD="));
    if (!server.password.isEmpty() && !SecretStore::Write(secretKey, ODBCConnectionText::Braced(server.password))) {
        error = QStringLiteral("The password could not be kept in the secret store (%1).").arg(SecretStore::LastError());
        return false;
    }
    const bool written = ODBCUserDataSourcesImpl::writeUserEntries(name, QStringLiteral("PostgreSQL ANSI"),
                                          {{QStringLiteral("Driver"), driver},
                                           {QStringLiteral("Servername"), server.host.trimmed()},
                                           {QStringLiteral("Port"), QString::number(port)},
                                           {QStringLiteral("Database"), server.database.trimmed()},
                                           {QStringLiteral("Username"), server.user.trimmed()}},
                                          error);
    if (!written && !server.password.isEmpty())
        SecretStore::Remove(secretKey);
    return written;
}

QString ODBCUserDataSources::ConnectionText(const QString &name)
{
    const QString withEmptyPassword = QStringLiteral("DSN=") + name + QStringLiteral(";PWD=");
    QString secret;
    if (SecretStore::Read(ODBCConnectionText::SecretKey(withEmptyPassword), secret) && !secret.isEmpty())
        return withEmptyPassword;
    return QStringLiteral("DSN=") + name;
}
