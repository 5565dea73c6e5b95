#pragma once

#include <QString>

// Data sources added to the user's own ODBC file ($ODBCINI, else ~/.odbc.ini) through the
// driver manager's installer calls, so a new user needs neither a server nor a hand-edited
// file for a SQLite database.
class ODBCUserDataSources {
public:
    struct PostgreSQLServer {
        QString host;
        QString port;
        QString database;
        QString user;
        QString password;
    };

    // Each answers false with the reason in error when nothing was added. The name must be
    // new among the listed data sources.
    static bool AddSQLite(const QString &name, const QString &databaseFile, QString &error);
    // The password goes to the secret store under the data source's connection text; the
    // file holds none.
    static bool AddPostgreSQL(const QString &name, const PostgreSQLServer &server, QString &error);

    // The connection text of a data source: "DSN=" and the name, then an empty "PWD=" when
    // the secret store keeps its password.
    static QString ConnectionText(const QString &name);
    // Why a data source name cannot be used; empty when it can.
    static QString NameProblem(const QString &name);
    // The driver library of a kind ("sqlite3odbc", "psqlodbca"), found among the installed
    // drivers or in the usual folders; empty when none is installed.
    static QString DriverLibrary(const QString &libraryName);
};
