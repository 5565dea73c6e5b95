/*
 * Shared gtest checks for the ODBC layer that the SQLite and PostgreSQL suites call with their own
 * open connections. readAll turns a record set into text rows, and show flattens those rows into
 * one string so whole results compare in a single assertion. execOrFail runs a statement and fails
 * the current test on any error code. The check functions each drop and recreate their own tables
 * before use, so they can run again on a database that still holds an earlier run's tables.
 * checkCommitAndRollback needs two connections to the same data source.
 */
#pragma once

#include "TestSupport.h"
#include "platform/ODBCDatabase.h"
#include "platform/ODBCRecordSet.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Checks shared by the SQLite and the PostgreSQL tests of the ODBC layer.
namespace ODBCTestSupport {

inline const QString kSQLiteDriver = TestSupport::ODBCDriver(QStringLiteral("libsqlite3odbc.so"));

inline QString sqliteConnection(const QString &file)
{
    // Builds a driver connection text for a SQLite file from kSQLiteDriver and the given file
    // path.
    return QStringLiteral("DRIVER=%1;Database=%2").arg(kSQLiteDriver, file);
}

// The rows of a record set, each column's text, "<NULL>" for NULL.
inline QList<QStringList> readAll(ODBCRecordSet &recordSet)
{
    QList<QStringList> rows;
    // Rewinds first, so a record set that has already been read partly still yields every row.
    recordSet.MoveFirst();
    while (!recordSet.IsEOF()) {
        QStringList row;
        // Field indexes are 1-based and run up to FieldCount inclusive.
        for (int i = 1; i <= recordSet.FieldCount(); ++i) {
            const ODBCField field = recordSet.IdxField(i);
            // The "<NULL>" marker keeps NULL apart from empty text, which comes back as "".
            row.append(field.IsNull() ? QStringLiteral("<NULL>") : field.StringValue());
        }
        rows.append(row);
        recordSet.MoveNext();
    }
    return rows;
}

// Rows as "a|b;c|d", readable in a failure message.
inline std::string show(const QList<QStringList> &rows)
{
    QStringList joined;
    for (const QStringList &row : rows)
        joined.append(row.join(u'|'));
    return joined.join(u';').toStdString();
}

inline void execOrFail(ODBCDatabase &db, const QString &statement, const QVariantList &parameters = {})
{
    db.SQLExecute(statement, parameters);
    // ASSERT_EQ returns only from this helper. Callers that must stop after a failure would need
    // to check HasFatalFailure themselves.
    ASSERT_EQ(db.ErrorCode(), 0) << statement.toStdString() << ": " << db.ErrorMessage().toStdString();
}

// A table whose own name and column names need the driver's quotes (a blank, mixed case,
// reserved words), filled through bound parameters and read back.
inline void checkRoundTrip(ODBCDatabase &db, const QString &tableName)
{
    const QString table = db.QuoteIdentifier(tableName);
    const auto q = [&db](const char *name) { return db.QuoteIdentifier(QString::fromUtf8(name)); };
    // Not run through execOrFail, because the table is usually absent on a first run and that
    // error is expected and ignored.
    db.SQLExecute(QStringLiteral("DROP TABLE %1").arg(table));
    // The column names are reserved words, mixed case, or hold a blank. The statement therefore
    // only parses if QuoteIdentifier quotes them the way the driver expects.
    execOrFail(db, QStringLiteral("CREATE TABLE %1 (%2 INTEGER NOT NULL, %3 TEXT, %4 INTEGER, "
                                  "%5 DOUBLE PRECISION, %6 DATE, %7 TIMESTAMP)")
                       .arg(table, q("Order"), q("Select"), q("MixedCase"), q("Real Number"), q("When"), q("At")));

    // Each repeat is 12 UTF-16 units, including a surrogate pair for the emoji. The text is 8400
    // units long, so multi-unit characters fall at many offsets.
    const QString longText = QString(QStringLiteral("Grüße 日本 😀 ")).repeated(700);
    struct Case {
        const char *label;
        QVariant text;
        QString expectedText;
    };
    const QList<Case> cases = {
        {"non-ASCII", QStringLiteral("Grüße – Ørsted 日本語 😀"), QStringLiteral("Grüße – Ørsted 日本語 😀")},
        {"quotes", QStringLiteral("it's \"quoted\" \\ 'twice''"), QStringLiteral("it's \"quoted\" \\ 'twice''")},
        {"NULL", QVariant(), QStringLiteral("<NULL>")},
        {"empty text", QStringLiteral(""), QStringLiteral("")},
        // Longer than one chunk of the row reader, with characters across the chunk edges.
        {"long text", longText, longText},
        {"looks like SQL", QStringLiteral("x'); DROP TABLE t; --"), QStringLiteral("x'); DROP TABLE t; --")},
    };
    // The index i doubles as the key in "Order" and selects the row again in the read-back loop.
    // For i == 2, the text case is NULL, and the integer column is bound as NULL too.
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        SCOPED_TRACE(c.label);
        // Numbers, dates and NULLs of their own types ride along in every row.
        const QVariant number = i == 2 ? QVariant() : QVariant(-1234567 + i);
        // Parameters are bound in column order. The date starts on a leap day, and the timestamp
        // starts two seconds before midnight, so i == 2 gives 2024-01-01 00:00:00. This checks
        // rollover in both types.
        execOrFail(db,
                   QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6, %7) VALUES (?, ?, ?, ?, ?, ?)")
                       .arg(table, q("Order"), q("Select"), q("MixedCase"), q("Real Number"), q("When"), q("At")),
                   {i, c.text, number, 2.5 + i, QDate(2024, 2, 29).addDays(i),
                    QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)).addSecs(i)});
    }
    // A single commit covers all inserts; the reads that follow go through the same connection.
    db.Commit();
    ASSERT_EQ(db.ErrorCode(), 0) << db.ErrorMessage().toStdString();

    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        SCOPED_TRACE(c.label);
        // Each row is fetched alone by its bound key, so a mismatch is reported under that case's
        // trace label.
        auto rs = db.SQLSelect(QStringLiteral("SELECT %2, %3, %4, %5, %6, %7 FROM %1 WHERE %2 = ?")
                                   .arg(table, q("Order"), q("Select"), q("MixedCase"), q("Real Number"), q("When"),
                                        q("At")),
                               {i});
        ASSERT_TRUE(rs) << db.ErrorMessage().toStdString();
        EXPECT_EQ(rs->FieldCount(), 6);
        // FieldName is 1-based and returns the bare column name, without the quotes that
        // QuoteIdentifier added.
        EXPECT_EQ(rs->FieldName(2), QStringLiteral("Select"));
        const QList<QStringList> rows = readAll(*rs);
        ASSERT_EQ(rows.size(), 1);
        const QStringList &row = rows.first();
        EXPECT_EQ(row.at(0).toStdString(), std::to_string(i));
        EXPECT_EQ(row.at(1).toStdString(), c.expectedText.toStdString());
        // Only the NULL case (i == 2) expects "<NULL>". For example, i = 1 expects "-1234566".
        EXPECT_EQ(row.at(2).toStdString(), i == 2 ? "<NULL>" : std::to_string(-1234567 + i));
        EXPECT_DOUBLE_EQ(row.at(3).toDouble(), 2.5 + i);
        // For example, i = 1 gives 2024-03-01 in ISO form, since 2024 is a leap year.
        EXPECT_EQ(row.at(4).toStdString(), QDate(2024, 2, 29).addDays(i).toString(Qt::ISODate).toStdString());
        const QString stamp = QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58))
                                  .addSecs(i)
                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // A prefix match, so a driver that appends fractional seconds to the timestamp text still
        // passes.
        EXPECT_TRUE(row.at(5).startsWith(stamp))
            << row.at(5).toStdString();
    }

    // Text in the statement itself takes the same way as bound text.
    auto literal = db.SQLSelect(QStringLiteral("SELECT %2 FROM %1 WHERE %3 = 'Grüße – Ørsted 日本語 😀'")
                                    .arg(table, q("Order"), q("Select")));
    ASSERT_TRUE(literal) << db.ErrorMessage().toStdString();
    // Only case 0 holds that text, so the single row's "Order" value is "0".
    EXPECT_EQ(show(readAll(*literal)), "0");

    // NULL and the empty text stay apart in a search, too.
    auto nulls = db.SQLSelect(QStringLiteral("SELECT %2 FROM %1 WHERE %3 IS NULL").arg(table, q("Order"), q("Select")));
    ASSERT_TRUE(nulls) << db.ErrorMessage().toStdString();
    // Only case 2 is NULL. The empty-text row (case 3) must not match IS NULL.
    EXPECT_EQ(show(readAll(*nulls)), "2");
}

// Two tables whose names differ only where a catalogue pattern has a wildcard, a composite
// primary key, and columns that refuse or accept NULL.
inline void createCatalogTables(ODBCDatabase &db, const QString &prefix)
{
    // An underscore is the single-character wildcard in catalogue patterns. A lookup of "_Key"
    // that passes the name unescaped would also match "XKey".
    for (const QString &name : {prefix + QStringLiteral("_Key"), prefix + QStringLiteral("XKey")})
        db.SQLExecute(QStringLiteral("DROP TABLE %1").arg(db.QuoteIdentifier(name)));
    // The composite key makes both "Id" and "Group Name" primary and not null. Every other column
    // in this table accepts NULL.
    execOrFail(db, QStringLiteral("CREATE TABLE %1 (%2 INTEGER NOT NULL, %3 VARCHAR(40) NOT NULL, "
                                  "%4 VARCHAR(10), %5 DATE, %6 TIMESTAMP, %7 SMALLINT, "
                                  "PRIMARY KEY (%2, %3))")
                       .arg(db.QuoteIdentifier(prefix + QStringLiteral("_Key")), db.QuoteIdentifier(QStringLiteral("Id")),
                            db.QuoteIdentifier(QStringLiteral("Group Name")), db.QuoteIdentifier(QStringLiteral("note")),
                            db.QuoteIdentifier(QStringLiteral("Day")), db.QuoteIdentifier(QStringLiteral("Stamp")),
                            db.QuoteIdentifier(QStringLiteral("Small"))));
    execOrFail(db, QStringLiteral("CREATE TABLE %1 (%2 INTEGER)")
                       .arg(db.QuoteIdentifier(prefix + QStringLiteral("XKey")), db.QuoteIdentifier(QStringLiteral("other"))));
    // Committed so the catalogue calls in checkCatalog see both tables.
    db.Commit();
}

inline void checkCatalog(ODBCDatabase &db, const QString &prefix)
{
    createCatalogTables(db, prefix);

    auto tables = db.TableSchema();
    ASSERT_TRUE(tables) << db.ErrorMessage().toStdString();
    EXPECT_EQ(db.ErrorCode(), 0);
    QStringList names;
    // The first column of each TableSchema row is taken as the table name.
    for (const QStringList &row : readAll(*tables))
        names.append(row.first());
    EXPECT_TRUE(names.contains(prefix + QStringLiteral("_Key"))) << names.join(u',').toStdString();
    EXPECT_TRUE(names.contains(prefix + QStringLiteral("XKey"))) << names.join(u',').toStdString();
    // Only the data source's own tables: none of the system's catalog (MariaDB's
    // information_schema, PostgreSQL's pg_catalog and information_schema).
    for (const char *system : {"GLOBAL_STATUS", "SESSION_STATUS", "TABLES", "COLUMNS", "pg_class", "pg_type"})
        EXPECT_FALSE(names.contains(QString::fromLatin1(system), Qt::CaseInsensitive))
            << system << " in " << names.join(u',').toStdString();

    auto fields = db.FieldSchema(prefix + QStringLiteral("_Key"));
    ASSERT_TRUE(fields) << db.ErrorMessage().toStdString();
    // FieldSchema returns five columns, but only the first four are compared here. Their text is
    // checked first and the last two are then read again as booleans.
    EXPECT_EQ(fields->FieldCount(), 5);
    EXPECT_EQ(fields->FieldName(1), QStringLiteral("ColumnName"));
    QList<QStringList> columns;
    QList<bool> primary, notNull;
    // No MoveFirst here, so this loop relies on the schema set starting at its first row.
    while (!fields->IsEOF()) {
        columns.append({fields->IdxField(1).StringValue(), fields->IdxField(2).StringValue(),
                        fields->IdxField(3).StringValue(), fields->IdxField(4).StringValue()});
        primary.append(fields->IdxField(3).BooleanValue());
        notNull.append(fields->IdxField(4).BooleanValue());
        fields->MoveNext();
    }
    // Rows are expected in declaration order. Type codes are compared as the text the driver
    // returns, and both VARCHAR columns expect the same code.
    const QList<QStringList> expected = {
        {QStringLiteral("Id"), QStringLiteral("3"), QStringLiteral("true"), QStringLiteral("true")},
        {QStringLiteral("Group Name"), QStringLiteral("5"), QStringLiteral("true"), QStringLiteral("true")},
        {QStringLiteral("note"), QStringLiteral("5"), QStringLiteral("false"), QStringLiteral("false")},
        {QStringLiteral("Day"), QStringLiteral("8"), QStringLiteral("false"), QStringLiteral("false")},
        {QStringLiteral("Stamp"), QStringLiteral("10"), QStringLiteral("false"), QStringLiteral("false")},
        {QStringLiteral("Small"), QStringLiteral("2"), QStringLiteral("false"), QStringLiteral("false")},
    };
    EXPECT_EQ(show(columns), show(expected));
    EXPECT_EQ(primary, QList<bool>({true, true, false, false, false, false}));
    EXPECT_EQ(notNull, QList<bool>({true, true, false, false, false, false}));

    // A table that does not exist yields a valid, empty record set, not an error.
    auto none = db.FieldSchema(prefix + QStringLiteral("_Missing"));
    ASSERT_TRUE(none) << db.ErrorMessage().toStdString();
    EXPECT_TRUE(none->IsEOF());
}

// A refused statement reports itself and leaves the connection usable.
inline void checkBadStatement(ODBCDatabase &db)
{
    auto rs = db.SQLSelect(QStringLiteral("SELECT * FROM no_such_table_here"));
    EXPECT_FALSE(rs);
    EXPECT_TRUE(db.Error());
    EXPECT_NE(db.ErrorCode(), 0);
    // The driver's message must name the missing table so a user can see which statement failed.
    EXPECT_TRUE(db.ErrorMessage().contains(QStringLiteral("no_such_table_here"))) << db.ErrorMessage().toStdString();

    // A statement that is not SQL at all also sets an error code and message.
    db.SQLExecute(QStringLiteral("THIS IS NOT SQL"));
    EXPECT_NE(db.ErrorCode(), 0);
    EXPECT_FALSE(db.ErrorMessage().isEmpty());

    // The next successful call resets both ErrorCode and Error, so no error state carries over
    // from the failures above.
    auto good = db.SQLSelect(QStringLiteral("SELECT 7"));
    ASSERT_TRUE(good) << db.ErrorMessage().toStdString();
    EXPECT_EQ(db.ErrorCode(), 0);
    EXPECT_FALSE(db.Error());
    EXPECT_EQ(show(readAll(*good)), "7");
}

// What is rolled back is gone; what is committed is seen by another connection.
inline void checkCommitAndRollback(ODBCDatabase &db, ODBCDatabase &other, const QString &tableName)
{
    const QString table = db.QuoteIdentifier(tableName);
    db.SQLExecute(QStringLiteral("DROP TABLE %1").arg(table));
    execOrFail(db, QStringLiteral("CREATE TABLE %1 (v INTEGER)").arg(table));
    // The CREATE is committed first so that the rollback below undoes only the insert of 1.
    db.Commit();
    execOrFail(db, QStringLiteral("INSERT INTO %1 (v) VALUES (1)").arg(table));
    db.Rollback();
    EXPECT_EQ(db.ErrorCode(), 0) << db.ErrorMessage().toStdString();
    execOrFail(db, QStringLiteral("INSERT INTO %1 (v) VALUES (2)").arg(table));
    db.Commit();
    EXPECT_EQ(db.ErrorCode(), 0) << db.ErrorMessage().toStdString();

    // The read goes through the second connection, so "2" proves that the commit is visible
    // outside db and that the rolled-back 1 is gone.
    auto rs = other.SQLSelect(QStringLiteral("SELECT v FROM %1").arg(table));
    ASSERT_TRUE(rs) << other.ErrorMessage().toStdString();
    EXPECT_EQ(show(readAll(*rs)), "2");
}
}
