#include "platform/ODBCDatabase.h"

#include "platform/DialogSeam.h"
#include "platform/ODBCConnectionText.h"
#include "platform/ODBCDataSourceDialog.h"
#include "platform/ODBCRecordSet.h"
#include "platform/ODBCUserDataSources.h"
#include "platform/SecretStore.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTime>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <vector>

namespace {
bool succeeded(SQLRETURN result)
{
    return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

SQLCHAR *chars(QByteArray &bytes)
{
    return reinterpret_cast<SQLCHAR *>(bytes.data());
}

// The connection text with one more entry.
QString joined(const QString &connectionString, const QString &entry)
{
    return connectionString.endsWith(u';') ? connectionString + entry : connectionString + u';' + entry;
}

// A key of the entry of the data source the connection text names; empty without one.
QString dataSourceValue(const QString &connectionString, const char *key)
{
    const QString dsn = ODBCConnectionText::DataSourceName(connectionString);
    if (dsn.isEmpty())
        return QString();
    char value[1024] = {};
    if (SQLGetPrivateProfileString(dsn.toUtf8().constData(), key, "", value, int(sizeof value), "odbc.ini") <= 0)
        return QString();
    return QString::fromUtf8(value).trimmed();
}

// Whether the connection text, or the entry of the data source it names, sets the key: the
// user's own setting stands.
bool namesOwn(const QString &connectionString, const char *key)
{
    return ODBCConnectionText::Value(connectionString, QString::fromLatin1(key))
           || !dataSourceValue(connectionString, key).isEmpty();
}

// Whether the connection goes through MariaDB's driver (or MySQL's), named in the text or by
// the data source's entry.
bool throughMariaDBDriver(const QString &connectionString)
{
    QString driver = ODBCConnectionText::Value(connectionString, QStringLiteral("DRIVER")).value_or(QString());
    if (driver.isEmpty())
        driver = dataSourceValue(connectionString, "Driver");
    return !driver.isEmpty() && ODBCUserDataSources::KindOfDriver(driver) == ODBCUserDataSources::Kind::MariaDB;
}

QString infoText(SQLHDBC connection, SQLUSMALLINT kind)
{
    char buffer[256] = {};
    SQLSMALLINT length = 0;
    if (!succeeded(SQLGetInfo(connection, kind, buffer, sizeof buffer, &length)))
        return QString();
    return QString::fromUtf8(buffer, qBound<int>(0, length, int(sizeof buffer) - 1));
}

// Bound values must stay in place until the statement has run.
struct BoundParameter {
    QByteArray data;
    SQLLEN indicator = 0;
};

bool bindParameter(SQLHSTMT statement, SQLUSMALLINT number, const QVariant &value, BoundParameter &bound)
{
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    if (value.isNull()) {
        bound.indicator = SQL_NULL_DATA;
        size = 1;
    } else if (value.typeId() == qMetaTypeId<ODBCTypedText>()) {
        const ODBCTypedText typed = value.value<ODBCTypedText>();
        bound.data = utf8(typed.text);
        sqlType = SQLSMALLINT(typed.sqlType);
        size = qMax<SQLULEN>(1, bound.data.size());
        // A number's digits after its point, a time stamp's fraction.
        const qsizetype point = typed.text.indexOf(u'.');
        if (point >= 0)
            digits = SQLSMALLINT(typed.text.size() - point - 1);
        bound.indicator = bound.data.size();
    } else {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort: {
            const qint64 number64 = value.toLongLong();
            bound.data = QByteArray(reinterpret_cast<const char *>(&number64), sizeof number64);
            cType = SQL_C_SBIGINT;
            sqlType = SQL_BIGINT;
            size = 19;
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            const double real = value.toDouble();
            bound.data = QByteArray(reinterpret_cast<const char *>(&real), sizeof real);
            cType = SQL_C_DOUBLE;
            sqlType = SQL_DOUBLE;
            size = 15;
            break;
        }
        case QMetaType::Bool: {
            const unsigned char bit = value.toBool() ? 1 : 0;
            bound.data = QByteArray(reinterpret_cast<const char *>(&bit), 1);
            cType = SQL_C_BIT;
            sqlType = SQL_BIT;
            size = 1;
            break;
        }
        case QMetaType::QDate:
            bound.data = value.toDate().toString(Qt::ISODate).toLatin1();
            sqlType = SQL_TYPE_DATE;
            size = 10;
            break;
        case QMetaType::QTime:
            bound.data = value.toTime().toString(QStringLiteral("HH:mm:ss")).toLatin1();
            sqlType = SQL_TYPE_TIME;
            size = 8;
            break;
        case QMetaType::QDateTime:
            bound.data = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
            sqlType = SQL_TYPE_TIMESTAMP;
            size = 23;
            digits = 3;
            break;
        case QMetaType::QByteArray:
            bound.data = value.toByteArray();
            cType = SQL_C_BINARY;
            sqlType = SQL_LONGVARBINARY;
            size = qMax<SQLULEN>(1, bound.data.size());
            break;
        default:
            bound.data = utf8(value.toString());
            size = qMax<SQLULEN>(1, bound.data.size());
            break;
        }
        bound.indicator = bound.data.size();
    }
    // Some drivers read the buffer even for NULL.
    if (bound.data.isEmpty())
        bound.data = QByteArray(1, '\0');
    return succeeded(SQLBindParameter(statement, number, SQL_PARAM_INPUT, cType, sqlType, size, digits,
                                      bound.data.data(), bound.data.size(), &bound.indicator));
}

// What a prepared statement is kept under: its text and the kinds of its parameters, since a
// driver may fix a parameter's type when it prepares (a number bound once as an integer and
// next time as a decimal gets a statement of its own).
QString preparedKey(const QString &text, const QVariantList &parameters)
{
    QString key;
    key.reserve(text.size() + 3 * parameters.size());
    key += text;
    // Per parameter a separator and its kind: the SQL type of typed text, else the type id.
    for (const QVariant &value : parameters) {
        key += QChar(u'\0');
        if (value.isNull()) {
            key += QChar(u'n');
        } else if (value.typeId() == qMetaTypeId<ODBCTypedText>()) {
            key += QChar(u's');
            key += QChar(char16_t(value.value<ODBCTypedText>().sqlType));
        } else {
            key += QChar(u't');
            key += QChar(char16_t(value.typeId()));
            key += QChar(char16_t(uint(value.typeId()) >> 16));
        }
    }
    return key;
}

// LIKE-style catalogue arguments treat "_" and "%" as wildcards.
QString escapePattern(const QString &name, const QString &escape)
{
    if (escape.isEmpty())
        return name;
    QString result;
    for (const QChar c : name) {
        if (c == u'_' || c == u'%' || QString(c) == escape)
            result += escape;
        result += c;
    }
    return result;
}

bool isMySQL(const QString &dbms)
{
    // MariaDB's driver names its own system; its SQL is MySQL's.
    return dbms.compare(QLatin1String("MySQL"), Qt::CaseInsensitive) == 0
           || dbms.compare(QLatin1String("MariaDB"), Qt::CaseInsensitive) == 0;
}

bool isSQLite(const QString &dbms)
{
    return dbms.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0;
}

int &queryTimeout()
{
    static int seconds = ODBCDatabase::kDefaultQueryTimeout;
    return seconds;
}

QString columnText(SQLHSTMT statement, SQLUSMALLINT column, bool *isNull = nullptr)
{
    char buffer[1024] = {};
    SQLLEN indicator = 0;
    const SQLRETURN result = SQLGetData(statement, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    const bool null = !succeeded(result) || indicator == SQL_NULL_DATA;
    if (isNull)
        *isNull = null;
    return null ? QString() : QString::fromUtf8(buffer);
}
}

ODBCDatabase::ODBCDatabase() = default;

int ODBCDatabase::QueryTimeout()
{
    return queryTimeout();
}

void ODBCDatabase::SetQueryTimeout(int seconds)
{
    queryTimeout() = qMax(0, seconds);
}

ODBCDatabase::~ODBCDatabase()
{
    Close();
    if (pEnvironment)
        SQLFreeHandle(SQL_HANDLE_ENV, pEnvironment);
}

namespace ODBCDatabaseFiles {

// Drivers read a data source's settings (a SQLite file's path) through the installer's profile
// calls, which without ODBCINI do not look in the user's own file, though the driver manager
// lists its data sources: a data source added there would open an empty database.
void NameUserOdbcFile()
{
    if (qEnvironmentVariableIsEmpty("ODBCINI"))
        qputenv("ODBCINI", QFile::encodeName(ODBCUserDataSources::UserFile()));
}

}

bool ODBCDatabase::EnsureEnvironment()
{
    if (pEnvironment)
        return true;
    ODBCDatabaseFiles::NameUserOdbcFile();
    SQLHENV environment = SQL_NULL_HENV;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) {
        SetError(-1, QStringLiteral("ODBC is not available on this system"));
        return false;
    }
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    pEnvironment = environment;
    return true;
}

bool ODBCDatabase::Connect(Chooser chooser, QWidget *chooserParent)
{
    Close();
    ClearError();
    pSecretProblem.clear();
    pUnreachedStore.clear();
    pChooserShown = false;
    if (!EnsureEnvironment())
        return false;
    QString withPassword;
    if (!pDataSource.isEmpty())
        return WithStoredPassword(pDataSource, withPassword) && ConnectTo(withPassword);
    // A run or a schedule has nobody to answer a chooser, and must not wait for one.
    if (chooser == Chooser::Never) {
        SetError(-1, QStringLiteral("No ODBC data source has been chosen"));
        return false;
    }

    // No data source yet: the user picks one of those the driver manager knows.
    ODBCDataSourceDialog dialog(DataSources(), chooserParent ? chooserParent : QApplication::activeWindow());
    pChooserShown = true;
    if (DialogSeam::Exec(&dialog) != QDialog::Accepted || dialog.SelectedDataSource().isEmpty()) {
        SetError(kCancelledErrorCode, QStringLiteral("The choice of a data source was cancelled"));
        return false;
    }
    // Only the name is kept: whatever secret the data source holds stays in its own file or
    // in the secret store.
    const QString chosen = dialog.SelectedConnectionText();
    if (!WithStoredPassword(chosen, withPassword) || !ConnectTo(withPassword))
        return false;
    pDataSource = chosen;
    return true;
}

bool ODBCDatabase::WithStoredPassword(const QString &connectionString, QString &withPassword)
{
    withPassword = connectionString;
    if (!ODBCConnectionText::HasEmptyPassword(connectionString))
        return true;
    // A text without a record is read as written before the record: the store tells.
    const SecretStore::Answer answer =
        SecretStore::Resolve(ODBCConnectionText::SecretKey(connectionString),
                             ODBCUserDataSources::CurrentRecord(connectionString, pPasswordRecord),
                             SecretStore::Owner::DataSource);
    switch (answer.use) {
    case SecretStore::Use::Secret:
        if (!answer.secret.isEmpty())
            pPasswordRecord = SecretStore::Record::InStore;
        withPassword = ODBCConnectionText::WithPassword(connectionString, answer.secret);
        return true;
    case SecretStore::Use::AsWritten:
        withPassword = ODBCConnectionText::WithPassword(connectionString, QString());
        return true;
    case SecretStore::Use::Without:
        pUnreachedStore = answer.reason;
        withPassword = ODBCConnectionText::WithPassword(connectionString, QString());
        return true;
    case SecretStore::Use::Stop:
        break;
    }
    pSecretProblem = answer.reason;
    SetError(-1, QStringLiteral("The password of the data source could not be read from the secret store (%1).")
                     .arg(pSecretProblem));
    return false;
}

bool ODBCDatabase::ConnectTo(const QString &connectionString)
{
    if (!Open(connectionString)) {
        if (!pUnreachedStore.isEmpty())
            pErrorMessage = pErrorMessage.trimmed()
                            + QStringLiteral(" The password may be in the secret store, which could not be reached (%1).")
                                  .arg(pUnreachedStore);
        return false;
    }
    if (!isSQLite(pDBMS) || namesOwn(connectionString, "Timeout"))
        return true;
    // The SQLite driver waits 100 s for a file another program holds locked, and keeps its own
    // wait over the library's; a statement may wait twice. Long enough for another program's
    // short write, short enough that a record on a file held locked fails with the driver's reason.
    Close();
    return Open(joined(connectionString, QStringLiteral("Timeout=2500")));
}

bool ODBCDatabase::Open(const QString &connectionString)
{
    SQLHDBC connection = SQL_NULL_HDBC;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, pEnvironment, &connection))) {
        TakeError(SQL_HANDLE_ENV, pEnvironment, true);
        return false;
    }
    // A server that takes the connection and never answers would hold the caller for good.
    // psqlODBC keeps the login time-out; MariaDB's driver ignores it and keeps only its own
    // CONN_TIMEOUT (seconds), which the user's text or data source may set instead.
    QString withLimit = connectionString;
    if (QueryTimeout() > 0) {
        SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(QueryTimeout())), 0);
        if (throughMariaDBDriver(connectionString) && !namesOwn(connectionString, "CONN_TIMEOUT"))
            withLimit = joined(connectionString, QStringLiteral("CONN_TIMEOUT=") + QString::number(QueryTimeout()));
    }
    QByteArray text = utf8(withLimit);
    SQLCHAR completed[1024] = {};
    SQLSMALLINT completedLength = 0;
    const SQLRETURN result = SQLDriverConnect(connection, nullptr, chars(text), SQLSMALLINT(text.size()), completed,
                                              sizeof completed, &completedLength, SQL_DRIVER_NOPROMPT);
    if (!succeeded(result)) {
        TakeError(SQL_HANDLE_DBC, connection, true);
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
        return false;
    }
    if (!succeeded(SQLSetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT,
                                     reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER))) {
        TakeError(SQL_HANDLE_DBC, connection, true);
        SQLDisconnect(connection);
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
        return false;
    }
    pConnection = connection;
    pDBMS = infoText(connection, SQL_DBMS_NAME);
    // A blank means the driver does not quote identifiers.
    pIdentifierQuote = infoText(connection, SQL_IDENTIFIER_QUOTE_CHAR).trimmed();
    pSearchEscape = infoText(connection, SQL_SEARCH_PATTERN_ESCAPE);
    pChanged = false;
    pOwnNamesKnown = false;
    pOwnCatalog.clear();
    pOwnSchema.clear();
    LimitStatements();
    return true;
}

void ODBCDatabase::LimitStatements()
{
    pStatementTimeout = false;
    const int seconds = QueryTimeout();
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (seconds <= 0 || !succeeded(SQLAllocHandle(SQL_HANDLE_STMT, pConnection, &statement)))
        return;
    // A driver without a time-out of its own says so, or keeps none (MariaDB's, SQLite's).
    SQLULEN kept = 0;
    pStatementTimeout = SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                                       reinterpret_cast<SQLPOINTER>(SQLULEN(seconds)), 0) == SQL_SUCCESS
                        && succeeded(SQLGetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, &kept, 0, nullptr))
                        && kept == SQLULEN(seconds);
    if (!pStatementTimeout && isMySQL(pDBMS)) {
        // MariaDB ends any statement, a wait for a lock included, past this limit. MySQL knows
        // no such setting and refuses it: its statements keep the server's own lock waits.
        QByteArray limit = QByteArrayLiteral("SET SESSION max_statement_time = ") + QByteArray::number(seconds);
        SQLExecDirect(statement, chars(limit), SQL_NTS);
        SQLEndTran(SQL_HANDLE_DBC, pConnection, SQL_COMMIT);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

void ODBCDatabase::LearnOwnNames()
{
    if (pOwnNamesKnown || !pConnection)
        return;
    pOwnNamesKnown = true;
    if (infoText(pConnection, SQL_CATALOG_NAME) == QLatin1String("Y")) {
        char catalog[512] = {};
        SQLINTEGER length = 0;
        if (succeeded(SQLGetConnectAttr(pConnection, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog - 1, &length)))
            pOwnCatalog = QString::fromUtf8(catalog, qBound<int>(0, length, int(sizeof catalog) - 1));
    }
    // ODBC has no call for the current schema; PostgreSQL's is the first of the search path
    // that exists, where new tables go.
    if (pDBMS != QLatin1String("PostgreSQL"))
        return;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, pConnection, &statement)))
        return;
    QByteArray query("SELECT current_schema()");
    if (succeeded(SQLExecDirect(statement, chars(query), SQL_NTS)) && succeeded(SQLFetch(statement)))
        pOwnSchema = columnText(statement, 1);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

bool ODBCDatabase::IsOwn(const QString &catalog, const QString &schema) const
{
    // A driver that leaves a name out of its rows has nothing else to show there.
    return (pOwnCatalog.isEmpty() || catalog.isEmpty() || catalog == pOwnCatalog)
           && (pOwnSchema.isEmpty() || schema.isEmpty() || schema == pOwnSchema);
}

void ODBCDatabase::Close()
{
    for (ODBCRecordSet *recordSet : std::as_const(pRecordSets))
        recordSet->Detach();
    pRecordSets.clear();
    FreeKeptStatements();
    if (!pConnection)
        return;
    // Nothing uncommitted outlives the connection; some drivers refuse to disconnect otherwise.
    SQLEndTran(SQL_HANDLE_DBC, pConnection, SQL_ROLLBACK);
    SQLDisconnect(pConnection);
    SQLFreeHandle(SQL_HANDLE_DBC, pConnection);
    pConnection = nullptr;
    pDBMS.clear();
    pIdentifierQuote.clear();
    pSearchEscape.clear();
}

QString ODBCDatabase::QuoteIdentifier(const QString &name) const
{
    if (pIdentifierQuote.isEmpty())
        return name;
    QString inner = name;
    inner.replace(pIdentifierQuote, pIdentifierQuote + pIdentifierQuote);
    return pIdentifierQuote + inner + pIdentifierQuote;
}

void *ODBCDatabase::NewStatement()
{
    if (!pConnection) {
        SetError(-1, QStringLiteral("Not connected to a data source"));
        return nullptr;
    }
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, pConnection, &statement))) {
        TakeError(SQL_HANDLE_DBC, pConnection);
        return nullptr;
    }
    if (pStatementTimeout)
        SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(QueryTimeout())), 0);
    return statement;
}

void ODBCDatabase::FreeStatement(void *statement)
{
    if (statement)
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

void *ODBCDatabase::TakeStatement(const QString &key, bool *prepared)
{
    const auto kept = pKeptStatements.constFind(key);
    *prepared = kept != pKeptStatements.constEnd();
    if (!*prepared)
        return NewStatement();
    // Taken out while it runs: a second record set of the same text gets a handle of its own.
    void *statement = kept->handle;
    pKeptStatements.erase(kept);
    return statement;
}

void ODBCDatabase::KeepStatement(const QString &key, void *statement)
{
    // Closing the cursor keeps the plan. The old parameter bindings stay until the next run
    // binds every marker of the same text again. A statement without rows has no cursor, and
    // closing it costs the driver manager and the driver a round of bookkeeping per record.
    SQLSMALLINT columns = 0;
    if (!succeeded(SQLNumResultCols(statement, &columns)) || columns > 0)
        SQLFreeStmt(statement, SQL_CLOSE);
    if (!pConnection || pKeptStatements.contains(key)) {
        FreeStatement(statement);
        return;
    }
    // A program runs a handful of distinct record statements; a caller with many texts should
    // not hold a server-side plan for each.
    constexpr qsizetype kKeptLimit = 32;
    if (pKeptStatements.size() >= kKeptLimit) {
        auto oldest = pKeptStatements.begin();
        for (auto it = pKeptStatements.begin(); it != pKeptStatements.end(); ++it)
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        FreeStatement(oldest->handle);
        pKeptStatements.erase(oldest);
    }
    pKeptStatements.insert(key, {statement, ++pRuns});
}

void ODBCDatabase::FreeKeptStatements()
{
    for (const KeptStatement &kept : std::as_const(pKeptStatements))
        FreeStatement(kept.handle);
    pKeptStatements.clear();
}

bool ODBCDatabase::RunStatement(void *statement, const QString &text, const QVariantList &parameters, bool prepared)
{
    SQLRETURN result = SQL_SUCCESS;
    if (parameters.isEmpty()) {
        QByteArray bytes = utf8(text);
        result = SQLExecDirect(statement, chars(bytes), SQLINTEGER(bytes.size()));
    } else {
        if (!prepared) {
            QByteArray bytes = utf8(text);
            result = SQLPrepare(statement, chars(bytes), SQLINTEGER(bytes.size()));
        }
        std::vector<BoundParameter> bound(parameters.size());
        for (qsizetype i = 0; succeeded(result) && i < parameters.size(); ++i)
            if (!bindParameter(statement, SQLUSMALLINT(i + 1), parameters.at(i), bound[i]))
                result = SQL_ERROR;
        if (succeeded(result))
            result = ::SQLExecute(statement);
    }
    // A searched update or delete that touches no row is not a failure.
    if (succeeded(result) || result == SQL_NO_DATA)
        return true;
    TakeError(SQL_HANDLE_STMT, statement);
    EndTransaction(false);
    return false;
}

std::unique_ptr<ODBCRecordSet> ODBCDatabase::SQLSelect(const QString &statement, const QVariantList &parameters)
{
    ClearError();
    const QString key = parameters.isEmpty() ? QString() : preparedKey(statement, parameters);
    bool prepared = false;
    void *handle = key.isEmpty() ? NewStatement() : TakeStatement(key, &prepared);
    if (!handle)
        return nullptr;
    // A statement that failed is prepared afresh next time.
    if (!RunStatement(handle, statement, parameters, prepared)) {
        FreeStatement(handle);
        return nullptr;
    }
    std::unique_ptr<ODBCRecordSet> recordSet(new ODBCRecordSet(this, handle, key));
    pRecordSets.append(recordSet.get());
    // Reading the first row can fail as well; the statement is then not kept.
    if (pErrorCode != 0) {
        recordSet->pPreparedKey.clear();
        return nullptr;
    }
    return recordSet;
}

void ODBCDatabase::SQLExecute(const QString &statement, const QVariantList &parameters)
{
    ClearError();
    pRowsAffected = -1;
    const QString key = parameters.isEmpty() ? QString() : preparedKey(statement, parameters);
    bool prepared = false;
    void *handle = key.isEmpty() ? NewStatement() : TakeStatement(key, &prepared);
    if (!handle)
        return;
    pChanged = true;
    const bool ran = RunStatement(handle, statement, parameters, prepared);
    SQLLEN rows = -1;
    if (ran && succeeded(SQLRowCount(handle, &rows)))
        pRowsAffected = rows;
    if (ran && !key.isEmpty())
        KeepStatement(key, handle);
    else
        FreeStatement(handle);
}

void ODBCDatabase::Commit()
{
    ClearError();
    EndTransaction(true);
}

void ODBCDatabase::Rollback()
{
    ClearError();
    EndTransaction(false);
}

void ODBCDatabase::EndTransaction(bool commit)
{
    if (!pConnection)
        return;
    pChanged = false;
    if (!succeeded(SQLEndTran(SQL_HANDLE_DBC, pConnection, commit ? SQL_COMMIT : SQL_ROLLBACK)) && pErrorCode == 0)
        TakeError(SQL_HANDLE_DBC, pConnection);
}

std::unique_ptr<ODBCRecordSet> ODBCDatabase::TableSchema()
{
    ClearError();
    const bool held = HoldCatalog();
    void *handle = held ? NewStatement() : nullptr;
    if (!handle) {
        ReleaseReads();
        return nullptr;
    }
    LearnOwnNames();
    QByteArray types("TABLE");
    if (!succeeded(SQLTables(handle, nullptr, 0, nullptr, 0, nullptr, 0, chars(types), SQL_NTS))) {
        TakeError(SQL_HANDLE_STMT, handle);
        FreeStatement(handle);
        ReleaseReads();
        return nullptr;
    }
    // Only the data source's own tables: not those of the server's other databases or of the
    // system's schemas.
    QList<ODBCRecordSet::Row> rows;
    SQLRETURN fetched = SQL_SUCCESS;
    while (succeeded(fetched = SQLFetch(handle))) {
        // Columns in their order: some drivers read them no other way.
        const QString catalog = columnText(handle, 1);
        const QString schema = columnText(handle, 2);
        const QString name = columnText(handle, 3);
        if (IsOwn(catalog, schema))
            rows.append(ODBCRecordSet::Row{name.toUtf8()});
    }
    const bool failed = FetchFailed(handle, fetched);
    FreeStatement(handle);
    ReleaseReads();
    if (failed)
        return nullptr;
    return std::unique_ptr<ODBCRecordSet>(new ODBCRecordSet({QStringLiteral("TABLE_NAME")}, rows));
}

std::unique_ptr<ODBCRecordSet> ODBCDatabase::FieldSchema(const QString &tableName)
{
    ClearError();
    const bool held = HoldCatalog();
    void *handle = held ? NewStatement() : nullptr;
    if (!handle) {
        ReleaseReads();
        return nullptr;
    }
    LearnOwnNames();
    QByteArray pattern = utf8(escapePattern(tableName, pSearchEscape));
    if (!succeeded(SQLColumns(handle, nullptr, 0, nullptr, 0, chars(pattern), SQL_NTS, nullptr, 0))) {
        TakeError(SQL_HANDLE_STMT, handle);
        FreeStatement(handle);
        ReleaseReads();
        return nullptr;
    }
    struct Column {
        QString name;
        int type = 0;
        bool notNull = false;
        QString length;
    };
    QList<Column> columns;
    bool first = true;
    QString catalog, schema;
    bool catalogNull = true, schemaNull = true;
    SQLRETURN fetched = SQL_SUCCESS;
    while (succeeded(fetched = SQLFetch(handle))) {
        bool thisCatalogNull = false, thisSchemaNull = false;
        const QString thisCatalog = columnText(handle, 1, &thisCatalogNull);
        const QString thisSchema = columnText(handle, 2, &thisSchemaNull);
        // The pattern may still match more than the one table (other schemas, a driver
        // that ignores the escape): keep only the first table of exactly that name.
        if (columnText(handle, 3) != tableName || !IsOwn(thisCatalog, thisSchema))
            continue;
        if (first) {
            catalog = thisCatalog;
            schema = thisSchema;
            catalogNull = thisCatalogNull;
            schemaNull = thisSchemaNull;
            first = false;
        } else if (thisCatalog != catalog || thisSchema != schema) {
            continue;
        }
        Column column;
        column.name = columnText(handle, 4);
        column.type = columnText(handle, 5).toInt();
        // SQLite's driver reports a DECIMAL column as text; its declared type says otherwise.
        if (column.type == SQL_VARCHAR
            && columnText(handle, 6).trimmed().startsWith(QLatin1String("DECIMAL"), Qt::CaseInsensitive))
            column.type = SQL_DECIMAL;
        column.length = columnText(handle, 7);
        column.notNull = columnText(handle, 11).toInt() == SQL_NO_NULLS;
        columns.append(column);
    }
    bool failed = FetchFailed(handle, fetched);
    SQLCloseCursor(handle);

    QStringList keys;
    if (!failed && !columns.isEmpty()) {
        QByteArray catalogBytes = utf8(catalog), schemaBytes = utf8(schema), tableBytes = utf8(tableName);
        if (succeeded(SQLPrimaryKeys(handle, catalogNull ? nullptr : chars(catalogBytes),
                                     catalogNull ? 0 : SQL_NTS, schemaNull ? nullptr : chars(schemaBytes),
                                     schemaNull ? 0 : SQL_NTS, chars(tableBytes), SQL_NTS))) {
            while (succeeded(fetched = SQLFetch(handle)))
                keys.append(columnText(handle, 4));
            failed = FetchFailed(handle, fetched);
        }
    }
    FreeStatement(handle);
    ReleaseReads();
    if (failed)
        return nullptr;

    QList<ODBCRecordSet::Row> rows;
    const auto flag = [](bool on) { return QByteArray(on ? "true" : "false"); };
    for (const Column &column : std::as_const(columns))
        rows.append(ODBCRecordSet::Row{column.name.toUtf8(), QByteArray::number(TypeCode(column.type)),
                                       flag(keys.contains(column.name)), flag(column.notNull),
                                       column.length.toUtf8()});
    return std::unique_ptr<ODBCRecordSet>(new ODBCRecordSet(
        {QStringLiteral("ColumnName"), QStringLiteral("FieldType"), QStringLiteral("IsPrimary"),
         QStringLiteral("NotNull"), QStringLiteral("Length")},
        rows));
}

int ODBCDatabase::TypeCode(int sqlType)
{
    switch (sqlType) {
    case SQL_TYPE_DATE:
        sqlType = SQL_DATE;
        break;
    case SQL_TYPE_TIME:
        sqlType = SQL_TIME;
        break;
    case SQL_TYPE_TIMESTAMP:
        sqlType = SQL_TIMESTAMP;
        break;
    default:
        break;
    }
    switch (sqlType) {
    case SQL_SMALLINT:
    case SQL_TINYINT:
        return 2;
    case SQL_INTEGER:
        return 3;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        return 5;
    case SQL_FLOAT:
        return 6;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_REAL:
    case SQL_DOUBLE:
        return 7;
    case SQL_DATE:
        return 8;
    case SQL_TIME:
        return 9;
    case SQL_TIMESTAMP:
        return 10;
    case SQL_BIT:
        return 12;
    case SQL_BINARY:
    case SQL_VARBINARY:
        return 14;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
        return 15;
    case SQL_LONGVARBINARY:
        return 16;
    case SQL_BIGINT:
        return 19;
    default:
        return 255;
    }
}

QList<ODBCDataSourceEntry> ODBCDatabase::DataSources()
{
    QList<ODBCDataSourceEntry> sources;
    ODBCDatabaseFiles::NameUserOdbcFile();
    SQLHENV environment = SQL_NULL_HENV;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
        return sources;
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR name[SQL_MAX_DSN_LENGTH + 1] = {};
    SQLCHAR description[512] = {};
    SQLSMALLINT nameLength = 0, descriptionLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (succeeded(SQLDataSources(environment, direction, name, sizeof name, &nameLength, description,
                                    sizeof description, &descriptionLength))) {
        sources.append({QString::fromUtf8(reinterpret_cast<const char *>(name)),
                        QString::fromUtf8(reinterpret_cast<const char *>(description))});
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return sources;
}

void ODBCDatabase::ClearError()
{
    pErrorCode = 0;
    pErrorMessage.clear();
    pErrorState.clear();
}

bool ODBCDatabase::LinkLost() const
{
    if (pErrorCode == 0)
        return false;
    if (!pConnection || pErrorState.startsWith("08"))
        return true;
    SQLUINTEGER dead = SQL_CD_FALSE;
    return succeeded(SQLGetConnectAttr(pConnection, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr))
           && dead == SQL_CD_TRUE;
}

bool ODBCDatabase::TimedOut() const
{
    if (pErrorCode == 0)
        return false;
    // ODBC's time-out; PostgreSQL's statement ended by its time-out, and its lock not had in time.
    if (pErrorState == "HYT00" || pErrorState == "57014" || pErrorState == "55P03")
        return true;
    // The driver's native code is the library's: the file busy, a table locked.
    if (isSQLite(pDBMS))
        return pErrorCode == 5 || pErrorCode == 6;
    // A row lock's wait, MariaDB's statement limit, MySQL's.
    if (isMySQL(pDBMS))
        return pErrorCode == 1205 || pErrorCode == 1969 || pErrorCode == 3024;
    return false;
}

bool ODBCDatabase::HoldCatalog()
{
    HoldReads();
    if (!isSQLite(pDBMS))
        return true;
    // SQLite's driver answers a catalogue read that meets another writer's lock with no rows, as
    // if there were no tables. A read of the schema meets that lock with its error, or holds
    // the file for reading until ReleaseReads, so the catalogue read that follows sees it all.
    void *handle = NewStatement();
    if (!handle)
        return false;
    QByteArray probe("SELECT COUNT(*) FROM sqlite_master");
    SQLRETURN result = SQLExecDirect(handle, chars(probe), SQL_NTS);
    if (succeeded(result))
        result = SQLFetch(handle);
    const bool read = succeeded(result);
    if (!read)
        TakeError(SQL_HANDLE_STMT, handle);
    FreeStatement(handle);
    return read;
}

bool ODBCDatabase::FetchFailed(void *statement, short result)
{
    if (succeeded(result) || result == SQL_NO_DATA)
        return false;
    TakeError(SQL_HANDLE_STMT, statement);
    return true;
}

void ODBCDatabase::SetError(int code, const QString &message)
{
    pErrorCode = code;
    pErrorMessage = message;
    pErrorState.clear();
}

void ODBCDatabase::TakeError(short handleType, void *handle, bool connecting)
{
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[2048] = {};
    SQLSMALLINT length = 0;
    QString text;
    if (succeeded(SQLGetDiagRec(handleType, handle, 1, state, &native, message, sizeof message, &length)))
        text = QString::fromUtf8(reinterpret_cast<const char *>(message)).trimmed();
    else
        text = QStringLiteral("The ODBC driver reported an error without a description");

    int code = int(native);
    // 0 is success and, while connecting, 1 the cancelled choice: neither may stand for a failure.
    if (code == 0 || (connecting && code == kCancelledErrorCode))
        code = -1;
    SetError(code, text);
    pErrorState = QByteArray(reinterpret_cast<const char *>(state));
}

void ODBCDatabase::ForgetRecordSet(ODBCRecordSet *recordSet)
{
    pRecordSets.removeAll(recordSet);
    EndReading();
}

void ODBCDatabase::EndReading()
{
    // A read left open would hold the database for other programs (a SQLite file's lock, a
    // PostgreSQL table's share lock) until the next change of this one.
    if (pRecordSets.isEmpty() && !pChanged && pHolds == 0 && pConnection)
        SQLEndTran(SQL_HANDLE_DBC, pConnection, SQL_COMMIT);
}

void ODBCDatabase::ReleaseReads()
{
    if (pHolds > 0 && --pHolds == 0)
        EndReading();
}
