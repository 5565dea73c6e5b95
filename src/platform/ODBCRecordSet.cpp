/*
 * Reads query results forward, from an ODBC statement handle or from rows held in memory, one row
 * at a time. Each fetched row is copied into pCurrent as optional byte arrays, so SQL NULL stays
 * apart from empty text, and IdxField hands out copies as ODBCField. Both constructors fetch the
 * first row at once. Close either returns a prepared statement to its database or frees it, then
 * unregisters the set from the database; Detach skips that unregistering.
 */
#include "platform/ODBCRecordSet.h"

#include "platform/ODBCDatabase.h"

#include <sql.h>
#include <sqlext.h>

QVariant ODBCField::Value() const
{
    return pValue ? QVariant(QString::fromUtf8(*pValue)) : QVariant();
}

QString ODBCField::StringValue() const
{
    return pValue ? QString::fromUtf8(*pValue) : QString();
}

bool ODBCField::BooleanValue() const
{
    if (!pValue)
        return false;
    // Trimmed and lower-cased first, so " YES " counts; then "0.5" parses as non-zero and gives
    // true, while "0" or "abc" gives false.
    const QByteArray text = pValue->trimmed().toLower();
    if (text == "t" || text == "true" || text == "y" || text == "yes")
        return true;
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    return isNumber && number != 0;
}

ODBCRecordSet::ODBCRecordSet(ODBCDatabase *database, void *statement, const QString &preparedKey)
    : pDatabase(database), pStatement(statement), pPreparedKey(preparedKey)
{
    SQLSMALLINT columns = 0;
    SQLNumResultCols(pStatement, &columns);
    // A negative column count from the driver becomes 0, so the column loops do not run.
    pColumnCount = qMax<int>(0, columns);
    SQLLEN count = -1;
    // Drivers answer for a query with a count or -1; some with 0 while rows follow.
    if (SQLRowCount(pStatement, &count) == SQL_SUCCESS && count > 0)
        pRecordCount = int(count);
    // Fetching here puts a new set on its first row, or at the end at once when there are no rows.
    MoveNext();
}

ODBCRecordSet::ODBCRecordSet(const QStringList &names, const QList<Row> &rows)
    : pColumnCount(int(names.size())), pNames(names), pNamesKnown(true), pRows(rows), pRecordCount(int(rows.size()))
{
    MoveNext();
}

ODBCRecordSet::~ODBCRecordSet()
{
    Close();
}

void ODBCRecordSet::MoveNext()
{
    pOnRow = FetchRow();
    // Clearing past the end makes IdxField and IdxFieldBytes answer null and empty.
    if (!pOnRow)
        pCurrent.clear();
}

bool ODBCRecordSet::FetchRow()
{
    // Without a statement the set walks its in-memory rows, pNextRow pointing at the next one to
    // copy.
    if (!pStatement) {
        if (pNextRow >= pRows.size())
            return false;
        pCurrent = pRows.at(pNextRow++);
        return true;
    }
    const SQLRETURN fetched = SQLFetch(pStatement);
    if (fetched == SQL_NO_DATA)
        return false;
    // A failed fetch leaves the error with the database and ends the set, as at the end of the
    // rows.
    if (fetched != SQL_SUCCESS && fetched != SQL_SUCCESS_WITH_INFO) {
        pDatabase->TakeError(SQL_HANDLE_STMT, pStatement);
        return false;
    }
    pCurrent.clear();
    for (SQLUSMALLINT column = 1; column <= SQLUSMALLINT(pColumnCount); ++column) {
        // Long values arrive in chunks; each chunk but the last fills the buffer less its
        // terminating zero.
        QByteArray value;
        bool isNull = false;
        char buffer[4096];
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN result = SQLGetData(pStatement, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
            if (result == SQL_NO_DATA)
                break;
            if (result != SQL_SUCCESS && result != SQL_SUCCESS_WITH_INFO) {
                pDatabase->TakeError(SQL_HANDLE_STMT, pStatement);
                return false;
            }
            if (indicator == SQL_NULL_DATA) {
                isNull = true;
                break;
            }
            // With a 4096-byte buffer and a 10000-byte value, the first calls report truncation,
            // so 4095 bytes are kept each time; the last reports 1810 left, which is appended
            // whole.
            const bool more = result == SQL_SUCCESS_WITH_INFO
                              && (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof buffer));
            if (!more) {
                value.append(buffer, qsizetype(qMin<SQLLEN>(indicator, sizeof buffer - 1)));
                break;
            }
            value.append(buffer, qsizetype(sizeof buffer - 1));
        }
        pCurrent.append(isNull ? std::nullopt : std::optional<QByteArray>(value));
    }
    return true;
}

ODBCField ODBCRecordSet::IdxField(int column) const
{
    if (!pOnRow || column < 1 || column > pCurrent.size())
        return ODBCField(FieldName(column), std::nullopt);
    return ODBCField(FieldName(column), pCurrent.at(column - 1));
}

QByteArray ODBCRecordSet::IdxFieldBytes(int column) const
{
    if (!pOnRow || column < 1 || column > pCurrent.size())
        return QByteArray();
    return pCurrent.at(column - 1).value_or(QByteArray());
}

QString ODBCRecordSet::FieldName(int column) const
{
    // Names are asked for once, for all columns together. The members are mutable so this const
    // method can fill them; in-memory sets start with their names known.
    if (!pNamesKnown && pStatement) {
        for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(pColumnCount); ++i) {
            SQLCHAR name[512] = {};
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeCol(pStatement, i, name, sizeof name, &nameLength, &type, &size, &digits, &nullable);
            pNames.append(QString::fromUtf8(reinterpret_cast<const char *>(name)));
        }
        pNamesKnown = true;
    }
    return column >= 1 && column <= pNames.size() ? pNames.at(column - 1) : QString();
}

void ODBCRecordSet::Close()
{
    if (pStatement) {
        // A keyed, prepared statement goes back to the database for reuse; any other is freed.
        if (pDatabase && !pPreparedKey.isEmpty())
            pDatabase->KeepStatement(pPreparedKey, pStatement);
        else
            SQLFreeHandle(SQL_HANDLE_STMT, pStatement);
        // With the handle gone, a second Close, as from the destructor, leaves it alone.
        pStatement = nullptr;
    }
    if (pDatabase) {
        pDatabase->ForgetRecordSet(this);
        pDatabase = nullptr;
    }
    pRows.clear();
    pCurrent.clear();
    pOnRow = false;
}

void ODBCRecordSet::Detach()
{
    // Called by the database while it walks its list: it forgets this set itself.
    pDatabase = nullptr;
    // With pDatabase cleared first, Close frees the handle even when prepared and does not call
    // ForgetRecordSet.
    Close();
}
