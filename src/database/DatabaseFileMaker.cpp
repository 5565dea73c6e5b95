/*
 * Carries out FileMaker record operations on top of the PGI methods, whose base versions here
 * return empty text and write nothing. Each operation first works out the key value and the mapped
 * field values from the message, then reads the target record, then merges the two and writes the
 * result back. A variable script failure is rethrown with a message naming the operation. Record
 * text is the record id followed by the fields in pFieldNames order, joined by kFieldSeparator.
 */
#include "database/DatabaseFileMaker.h"

#include "definitions/DefnParams.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "services/TextReplace.h"

#include <QFileInfo>

#include <algorithm>

namespace {
const QString kConnectFailure = QStringLiteral(
    "Unable to connect to database;+ is unable to make a connection to the database file '*' either because the "
    "database file has not been defined or because the file no longer exists.");

// The tab, unless a value keeps tabs of its own: then a character that no value holds, so that
// each value still reaches its own field. Never the sub-field separator, which marks repetitions.
QString FieldSeparatorFor(const QStringList &values)
{
    const auto heldByNone = [&values](QChar candidate) {
        return std::none_of(values.cbegin(), values.cend(),
                            [candidate](const QString &value) { return value.contains(candidate); });
    };
    // Example: the values a and b-tab-c rule out the tab, so the first candidate below that
    // neither value holds is used.
    if (heldByNone(kFieldSeparator.front()))
        return kFieldSeparator;
    for (const char16_t candidate : {u'\x1F', u'\x1E', u'\x1C'}) {
        if (heldByNone(QChar(candidate)))
            return QString(QChar(candidate));
    }
    // As a last resort, code units are tried from 0xE000 upward, and the first one held by no
    // value is used.
    for (char16_t candidate = 0xE000;; ++candidate) {
        if (heldByNone(QChar(candidate)))
            return QString(QChar(candidate));
    }
}
}

void DatabaseFileMaker::Connect()
{
    // This only checks that the path is set and the file exists; nothing is opened here.
    if (pDatabaseFile.isEmpty() || !QFileInfo::exists(pDatabaseFile))
        throw DatabaseControllerException(0,
                                          gError->BuildMessage(kConnectFailure, 2, Errors::Arguments({pDatabaseName})));
    pConnected = true;
}

QString DatabaseFileMaker::DBGetTableNames()
{
    return PGITableNames();
}

QString DatabaseFileMaker::DBGetTableFieldNames()
{
    return PGITableFieldNames();
}

QString DatabaseFileMaker::DBReadRecordByKey(bool exactMatch, const QString &keyField, const QString &keyVariable,
                                             DefnParams *variables, Email *email)
{
    try {
        return PGIReadRecordByKey(exactMatch, keyField, VariableValue(variables, email, keyVariable));
    } catch (ScriptExecutionException &exception) {
        exception.SetErrorMessage(ScriptFailureMessage(RecordOperation::Read, keyVariable));
        throw;
    }
}

void DatabaseFileMaker::DBDeleteRecord(bool exactMatch, const QString &keyField, const QString &keyVariable,
                                       DefnParams *variables, Email *email)
{
    try {
        PGIDeleteRecord(exactMatch, keyField, VariableValue(variables, email, keyVariable));
    } catch (ScriptExecutionException &exception) {
        exception.SetErrorMessage(ScriptFailureMessage(RecordOperation::Delete, keyVariable));
        throw;
    }
}

QString DatabaseFileMaker::DBCreateNewRecord(bool allowDuplicates, const QString &keyField,
                                             const QString &keyVariable, DefnParams *variables, DefnParams *fieldMap,
                                             Email *email)
{
    try {
        // The values are worked out before PGIReadNewRecord, so a failing variable script throws
        // before any record is made.
        const QString keyValue = VariableValue(variables, email, keyVariable);
        const QList<std::optional<QString>> mapped = UTMappedValues(variables, fieldMap, email);
        const QString record = PGIReadNewRecord(allowDuplicates, keyField, keyValue);
        // A blank record means none was made, as when a duplicate key is refused; in that case
        // nothing is written.
        if (record.trimmed().isEmpty())
            return QString();
        // true: fields left unmapped are taken trimmed from the new record, whereas an update
        // keeps them exactly as read.
        return UTWriteRecord(record, mapped, true);
    } catch (ScriptExecutionException &exception) {
        exception.SetErrorMessage(ScriptFailureMessage(RecordOperation::Create, keyVariable));
        throw;
    }
}

QString DatabaseFileMaker::DBUpdateRecord(bool exactMatch, const QString &keyField, const QString &keyVariable,
                                          DefnParams *variables, DefnParams *fieldMap, Email *email)
{
    try {
        const QString keyValue = VariableValue(variables, email, keyVariable);
        const QList<std::optional<QString>> mapped = UTMappedValues(variables, fieldMap, email);
        const QString record = PGIReadRecordByKey(exactMatch, keyField, keyValue);
        if (record.trimmed().isEmpty())
            return QString();
        return UTWriteRecord(record, mapped, false);
    } catch (ScriptExecutionException &exception) {
        exception.SetErrorMessage(ScriptFailureMessage(RecordOperation::Update, keyVariable));
        throw;
    }
}

QList<std::optional<QString>> DatabaseFileMaker::UTMappedValues(DefnParams *variables, DefnParams *fieldMap,
                                                                Email *email)
{
    QList<std::optional<QString>> values;
    // An empty pFieldNames still splits into one empty name, which yields one entry.
    const QStringList names = pFieldNames.split(kComma);
    for (const QString &name : names) {
        if (fieldMap && fieldMap->HasKey(name)) {
            // For each field name, the field map gives the name of the variable whose value fills
            // that field.
            QString value = ExportData(VariableValue(variables, email, fieldMap->GetAttribute(name).ToString()));
            if (gFilterTabs)
                value = gTextReplace->ReplaceAll(value, kFieldSeparator, kSpace);
            values.append(value);
        } else {
            // An unmapped field keeps its read value in UTWriteRecord.
            values.append(std::nullopt);
        }
        GiveWay();
    }
    return values;
}

QString DatabaseFileMaker::UTWriteRecord(const QString &record, const QList<std::optional<QString>> &mapped,
                                         bool trimRead)
{
    const QStringList read = record.split(kFieldSeparator);
    // Part 0 is the record id and field i is part i+1. A short record gives empty text for the
    // fields it lacks.
    const QString recordId = read.value(0);
    QStringList fields;
    for (qsizetype i = 0; i < mapped.size(); ++i) {
        if (mapped.at(i))
            fields.append(*mapped.at(i));
        else
            fields.append(trimRead ? read.value(i + 1).trimmed() : read.value(i + 1));
    }
    const QString separator = FieldSeparatorFor(fields);
    // Removes every backslash-zero pair from the joined text. The separator is a single character,
    // so it is never touched.
    QString values = gTextReplace->ReplaceAll(fields.join(separator), QStringLiteral("\\0"), QString());
    values = ExportData(values);
    PGIWriteRecord(recordId, values, separator);
    // Example: record 17, Ann, Smith with the second field mapped to Jones returns 17, Ann, Jones
    // joined by tabs. A mapped value holding a tab is written with the other separator, and is
    // returned with that tab shown as a blank.
    if (separator == kFieldSeparator)
        return recordId + kFieldSeparator + values;
    // The record text handed back is split at tabs: there a value's own tabs show as blanks.
    return recordId + kFieldSeparator + QString(values).replace(kFieldSeparator, kSpace).replace(separator, kFieldSeparator);
}

QString DatabaseFileMaker::PGIReadNewRecord(bool, const QString &, const QString &)
{
    return QString();
}

void DatabaseFileMaker::PGIWriteRecord(const QString &, const QString &, const QString &) {}

QString DatabaseFileMaker::PGIReadRecordByKey(bool, const QString &, const QString &)
{
    return QString();
}

void DatabaseFileMaker::PGIDeleteRecord(bool, const QString &, const QString &) {}

QString DatabaseFileMaker::PGITableFieldNames()
{
    return QString();
}

QString DatabaseFileMaker::PGITableNames()
{
    return QString();
}
