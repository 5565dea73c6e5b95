#pragma once

#include "platform/SecretStore.h"

#include <QString>

// Data sources in the user's own ODBC file ($ODBCINI, else ~/.odbc.ini, or on macOS
// ~/Library/ODBC/odbc.ini, as the driver managers read it), added, changed and removed through
// the driver manager's installer calls, so a new user needs neither a server nor a hand-edited
// file, and a mistyped entry can be put right.
class ODBCUserDataSources {
public:
    enum class Kind { SQLite, PostgreSQL, MariaDB, Other };

    struct Server {
        QString host;
        QString port;
        QString database;
        QString user;
        QString password;
    };

    // What the form of a data source shows.
    struct Entry {
        Kind kind = Kind::Other;
        QString file;
        Server server;
    };

    // Each answers false with the reason in error when nothing was written. The name must be
    // new among the listed data sources.
    static bool AddSQLite(const QString &name, const QString &databaseFile, QString &error);
    // A PostgreSQL or MariaDB server. The password goes to the secret store under the data
    // source's connection text; the file holds none, only the record that it went there. Where
    // the store does not take it, the file keeps it in the entry the driver reads, recorded as
    // not in the store, and note says so (else it is emptied).
    static bool AddServer(Kind kind, const QString &name, const Server &server, QString &error,
                          QString *note = nullptr);

    // Writes the entries of a data source of the user's own file anew. An empty password keeps
    // the one it had, where it was; another replaces it, as AddServer keeps it.
    static bool Change(const QString &name, const Entry &entry, QString &error, QString *note = nullptr);
    // Takes the data source out of the user's file and its password out of the secret store.
    static bool Remove(const QString &name, QString &error);
    // The entries of a data source of the user's own file, the password left out; false when
    // the user's file has no such data source.
    static bool Read(const QString &name, Entry &entry);

    // The connection text of a data source: "DSN=" and the name, then an empty "PWD=" when
    // the secret store keeps its password (or may keep it: the connect then tells).
    static QString ConnectionText(const QString &name);
    // What the user's file records of the data source's password: in the secret store or not;
    // None for a data source written without the record (by hand, by an earlier version, a
    // system's).
    static SecretStore::Record PasswordRecord(const QString &name);
    // The record's key in the data source's entries; drivers pass it by.
    static QString PasswordRecordKey();
    // The user's own ODBC file; every write leaves it readable by its owner only. Connections name
    // it to the driver manager, so that drivers read the data sources the installer calls wrote.
    static QString UserFile();
    // The record that holds for the password of a connection text: for a data source's
    // connection text with its password in the secret store ("DSN=", the name and an empty
    // "PWD="), what the user's file records of it, where it does; else the record given.
    static SecretStore::Record CurrentRecord(const QString &connectionText, SecretStore::Record recorded);
    // Why a data source name cannot be used; empty when it can.
    static QString NameProblem(const QString &name);
    // The kind of a data source by its driver's library, the driver named by its path or by its
    // entry among the installed drivers.
    static Kind KindOfDriver(const QString &driver);
    // The driver library of a kind ("sqlite3odbc", "psqlodbca"), found among the installed
    // drivers or in the usual folders; empty when none is installed.
    static QString DriverLibrary(const QString &libraryName);
};
