#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

class ODBCDatabase;

// One column of the current row of an ODBCRecordSet, copied out of it.
class ODBCField {
public:
    ODBCField() = default;
    ODBCField(const QString &name, const std::optional<QByteArray> &value) : pName(name), pValue(value) {}

    QString Name() const { return pName; }
    bool IsNull() const { return !pValue.has_value(); }
    // The text, or a null QVariant for SQL NULL.
    QVariant Value() const;
    // The text; empty for SQL NULL.
    QString StringValue() const;
    // True for "1", "t", "true", "y", "yes" and non-zero numbers, in any case.
    bool BooleanValue() const;

private:
    QString pName;
    std::optional<QByteArray> pValue;
};

// The rows of a query or of a catalogue call, read forward only, one row at a time. A new
// record set stands on its first row (or at the end when there is none). Values come as the
// driver's text in UTF-8; NULL stays apart from the empty text.
class ODBCRecordSet {
public:
    ~ODBCRecordSet();
    ODBCRecordSet(const ODBCRecordSet &) = delete;
    ODBCRecordSet &operator=(const ODBCRecordSet &) = delete;

    // The number of rows, or -1 when the driver cannot tell.
    int RecordCount() const { return pRecordCount; }
    int FieldCount() const { return pColumnCount; }
    // Forward only: back to the first row only while still on it, so it is a no-op then.
    void MoveFirst() {}
    void MoveNext();
    // True past the last row (the name EOF itself is taken by a C macro).
    bool IsEOF() const { return !pOnRow; }
    // Column number counted from 1; out of range, or past the end, gives an empty field.
    ODBCField IdxField(int column) const;
    // The column's text as the driver gave it (UTF-8), counted from 1; empty for NULL.
    QByteArray IdxFieldBytes(int column) const;
    // The column's name, counted from 1. Asked of the driver only when first wanted: reading a
    // record's values needs none.
    QString FieldName(int column) const;
    void Close();

private:
    friend class ODBCDatabase;
    using Row = QList<std::optional<QByteArray>>;

    // Reads from an executed statement handle, which it then owns; a prepared one (its key
    // given) goes back to the connection when the set closes.
    ODBCRecordSet(ODBCDatabase *database, void *statement, const QString &preparedKey = QString());
    // Rows made by the platform itself (the catalogue).
    ODBCRecordSet(const QStringList &names, const QList<Row> &rows);
    // The connection is closing: its statements go with it.
    void Detach();
    bool FetchRow();

    ODBCDatabase *pDatabase = nullptr;
    void *pStatement = nullptr;
    QString pPreparedKey;
    int pColumnCount = 0;
    mutable QStringList pNames;
    mutable bool pNamesKnown = false;
    QList<Row> pRows;
    int pNextRow = 0;
    Row pCurrent;
    bool pOnRow = false;
    int pRecordCount = -1;
};
