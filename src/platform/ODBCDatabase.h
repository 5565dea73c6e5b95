#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

class ODBCRecordSet;
class QWidget;

// A parameter given as text that the driver converts to an ODBC SQL type of its choice (a
// date, a number): the data source reads it as it would read the same text written as a
// literal, without the text ever becoming part of the statement.
struct ODBCTypedText {
    QString text;
    // An ODBC SQL data type number (SQL_TYPE_DATE, SQL_NUMERIC, ...).
    int sqlType = 12;
};
Q_DECLARE_METATYPE(ODBCTypedText)

// One data source listed by the driver manager.
struct ODBCDataSourceEntry {
    QString name;
    QString description;
};

// A connection to an ODBC data source, in manual-commit mode, through the driver manager the
// platform's drivers are built for: unixODBC on Linux, iODBC on macOS (the build links one; this
// seam is the one place that knows it). After every operation ErrorCode is 0 on success; on
// failure Error is true and ErrorCode and ErrorMessage tell the driver's error.
//
// Text crosses as UTF-8 through the narrow calls and SQL_C_CHAR, never as SQLWCHAR, whose width
// differs between the managers (2 bytes under unixODBC, 4 under iODBC). Every driver tried exports
// the narrow calls and takes them as UTF-8 as they stand, its Unicode ones included (MariaDB's,
// psqlODBC's psqlodbcw), and unixODBC hands them over unconverted. Only a driver with nothing
// but wide calls would get the manager's conversion, which follows the locale's character set:
// Qt makes that UTF-8 at start-up.
class ODBCDatabase {
public:
    // Error code of a data-source choice that the user cancelled.
    static constexpr int kCancelledErrorCode = 1;
    // Whether Connect may ask a person for a data source: only a window someone works in may.
    enum class Chooser { Never, WhenNoDataSource };

    ODBCDatabase();
    ~ODBCDatabase();
    ODBCDatabase(const ODBCDatabase &) = delete;
    ODBCDatabase &operator=(const ODBCDatabase &) = delete;

    // The connection string. Empty before a Connect that may ask lets the user choose a data
    // source; after that choice it reads "DSN=" and the chosen name, followed by an empty
    // "PWD=" when the data source's password is in the secret store. A text with an empty
    // password entry connects with the password the secret store keeps for that text; where
    // the store holds none, or none can be reached for a text not known to be in it, without
    // the entry.
    QString DataSource() const { return pDataSource; }
    // The record is what the file the text was read from records of its password (the caller
    // owns it); the chooser's text of a data source of the user's own file goes by that file's.
    void SetDataSource(const QString &dataSource, SecretStore::Record record = SecretStore::Record::None)
    {
        pDataSource = dataSource;
        pPasswordRecord = record;
    }
    // The record of the data source's password: as set, or in the store once Connect had it
    // from there (the chooser's choice among them), for the caller to keep with the text.
    SecretStore::Record PasswordRecord() const { return pPasswordRecord; }

    // Connects without any prompt of the driver's own; closes an open connection first. With
    // no data source set it fails, or with WhenNoDataSource shows the data-source chooser
    // (cancel: error code 1) over the window given, else over the active one. A failure never
    // carries the code 1 otherwise.
    bool Connect(Chooser chooser = Chooser::Never, QWidget *chooserParent = nullptr);
    // Whether the last Connect showed the data-source chooser.
    bool ChooserShown() const { return pChooserShown; }
    // Rolls back what was not committed and disconnects.
    void Close();
    bool IsConnected() const { return pConnection != nullptr; }

    // The name of the database system behind the connection ("PostgreSQL", "SQLite", ...).
    QString DBMS() const { return pDBMS; }
    // The driver's identifier quote character; empty when it has none.
    QString IdentifierQuote() const { return pIdentifierQuote; }
    // The name between the driver's quotes, a quote inside doubled.
    QString QuoteIdentifier(const QString &name) const;

    // Runs a query; nullptr on failure. Parameters fill the statement's "?" markers in order:
    // a null QVariant is NULL, text is bound as UTF-8 characters, numbers, booleans, dates,
    // times and byte arrays by their own types, an ODBCTypedText as text of its SQL type.
    // A statement with parameters is prepared once per connection and run again with the new
    // values each time its text comes back with parameters of the same kinds.
    std::unique_ptr<ODBCRecordSet> SQLSelect(const QString &statement, const QVariantList &parameters = {});
    // Runs a statement that returns no rows.
    void SQLExecute(const QString &statement, const QVariantList &parameters = {});
    // The rows the last SQLExecute inserted, changed or deleted; -1 when it failed or the
    // driver does not tell (a statement that defines rather than changes rows, say).
    qint64 RowsAffected() const { return pRowsAffected; }
    // A failed statement rolls back the open transaction by itself: some systems (PostgreSQL)
    // refuse every further statement of a failed transaction.
    void Commit();
    void Rollback();
    // Reads under a hold share one transaction, ended when the last hold goes: a record's
    // duplicate check and its change cost one commit.
    void HoldReads() { ++pHolds; }
    void ReleaseReads();

    // One row per table: column 1 the table's name.
    std::unique_ptr<ODBCRecordSet> TableSchema();
    // One row per column of the table, in the table's order: ColumnName, FieldType (the type
    // code of TypeCode), IsPrimary and NotNull ("true" or "false"), Length.
    std::unique_ptr<ODBCRecordSet> FieldSchema(const QString &tableName);

    // Whether the last failure was the link to the data source lost (the server gone, the
    // connection cut): the connection is then of no further use.
    bool LinkLost() const;
    // Whether the last failure was a statement that waited out its time-out, or a lock held
    // by another session (a SQLite file another program writes): the database is busy.
    bool TimedOut() const;

    // How long a statement may wait at the data source, in seconds, for connections made from
    // now on: through the driver's query time-out where it keeps one (psqlODBC), else MariaDB's
    // own statement limit. A SQLite file's lock has the driver's wait instead. A login waits as
    // long where the driver keeps a login time-out.
    static int QueryTimeout();
    static void SetQueryTimeout(int seconds);
    static constexpr int kDefaultQueryTimeout = 30;

    bool Error() const { return pErrorCode != 0; }
    // Why the last Connect could not have the data source's password from the secret store
    // (nothing was sent to the data source then); empty otherwise.
    QString SecretProblem() const { return pSecretProblem; }
    int ErrorCode() const { return pErrorCode; }
    QString ErrorMessage() const { return pErrorMessage; }

    // The program's type code of an ODBC SQL data type number (ODBC 3 date and time numbers
    // count as their ODBC 2 ones).
    static int TypeCode(int sqlType);
    // The data sources the driver manager knows (user and system); empty when ODBC is not
    // available.
    static QList<ODBCDataSourceEntry> DataSources();

private:
    friend class ODBCRecordSet;

    bool EnsureEnvironment();
    // A text whose password entry is empty gets the password the secret store keeps for it;
    // false with the error when the store could not give it (SecretProblem).
    bool WithStoredPassword(const QString &connectionString, QString &withPassword);
    // Connects; a SQLite file gets a bounded wait for a lock where the text names none.
    bool ConnectTo(const QString &connectionString);
    bool Open(const QString &connectionString);
    // Bounds every statement of the new connection by QueryTimeout().
    void LimitStatements();
    void *NewStatement();
    // The prepared statement kept under the key (prepared is then true), else a new handle.
    void *TakeStatement(const QString &key, bool *prepared);
    // Keeps a prepared statement for the next run of its text, its cursor closed.
    void KeepStatement(const QString &key, void *statement);
    bool RunStatement(void *statement, const QString &text, const QVariantList &parameters, bool prepared);
    void FreeStatement(void *statement);
    void FreeKeptStatements();
    void ClearError();
    void SetError(int code, const QString &message);
    // Takes the first diagnostic record of the handle as the error.
    void TakeError(short handleType, void *handle, bool connecting = false);
    void EndTransaction(bool commit);
    void ForgetRecordSet(ODBCRecordSet *recordSet);
    // Ends the transaction a read began, unless a change waits for its commit.
    void EndReading();
    // Learns, once per connection, the catalog and schema of the data source's own tables.
    void LearnOwnNames();
    // Whether a catalogue row of that catalog and schema is one of the data source's own tables.
    bool IsOwn(const QString &catalog, const QString &schema) const;
    // Reads the catalogue once, under a read that ReleaseReads ends, where a driver would answer
    // a locked catalogue with no rows rather than an error (SQLite): false with the error then.
    bool HoldCatalog();
    // Takes the fetch's error; false when there was one (the end of the rows is none).
    bool FetchFailed(void *statement, short result);

    void *pEnvironment = nullptr;
    void *pConnection = nullptr;
    QString pDataSource;
    SecretStore::Record pPasswordRecord = SecretStore::Record::None;
    QString pDBMS;
    QString pIdentifierQuote;
    QString pSearchEscape;
    // The current database where the system calls it a catalog (MariaDB), the current schema
    // where it has schemas (PostgreSQL); empty where there is none to tell.
    bool pOwnNamesKnown = false;
    QString pOwnCatalog;
    QString pOwnSchema;
    bool pChooserShown = false;
    // The driver keeps the query time-out of each statement: set on every new one.
    bool pStatementTimeout = false;
    int pErrorCode = 0;
    QString pErrorMessage;
    QString pSecretProblem;
    // Why the secret store could not be reached when the last Connect went without a password
    // it may hold; said when the data source refuses.
    QString pUnreachedStore;
    QByteArray pErrorState;
    // A change ran since the last commit or rollback: reading alone never ends its transaction.
    bool pChanged = false;
    qint64 pRowsAffected = -1;
    int pHolds = 0;
    QList<ODBCRecordSet *> pRecordSets;
    // Prepared statements by their text and parameter kinds, with the count of the run that
    // last used them.
    struct KeptStatement {
        void *handle = nullptr;
        quint64 lastUse = 0;
    };
    QHash<QString, KeptStatement> pKeptStatements;
    quint64 pRuns = 0;
};
