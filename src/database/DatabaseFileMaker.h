#pragma once

#include "database/DatabaseController.h"

#include <QList>
#include <optional>

// The record logic of FileMaker databases, the same for any way of reaching FileMaker: read,
// add, update and delete by key over six primitives that a subclass gives their work.
class DatabaseFileMaker : public DatabaseController {
public:
    ~DatabaseFileMaker() override = default;

    QString DBGetTableNames() override;
    QString DBGetTableFieldNames() override;
    QString DBReadRecordByKey(bool exactMatch, const QString &keyField, const QString &keyVariable,
                              DefnParams *variables, Email *email) override;
    // Succeeds when the database file exists; FileMaker holds no connection of ours.
    void Connect() override;
    void DBDeleteRecord(bool exactMatch, const QString &keyField, const QString &keyVariable, DefnParams *variables,
                        Email *email) override;
    // Every variable is taken before the record is made, so a failing script leaves nothing.
    QString DBCreateNewRecord(bool allowDuplicates, const QString &keyField, const QString &keyVariable,
                              DefnParams *variables, DefnParams *fieldMap, Email *email) override;
    QString DBUpdateRecord(bool exactMatch, const QString &keyField, const QString &keyVariable,
                           DefnParams *variables, DefnParams *fieldMap, Email *email) override;

protected:
    DatabaseFileMaker() = default;

    // The primitives: nothing here.
    virtual QString PGIReadNewRecord(bool allowDuplicates, const QString &keyField, const QString &keyValue);
    // The values arrive joined by fieldSeparator.
    virtual void PGIWriteRecord(const QString &recordId, const QString &recordValues, const QString &fieldSeparator);
    virtual QString PGIReadRecordByKey(bool exactMatch, const QString &keyField, const QString &keyValue);
    virtual void PGIDeleteRecord(bool exactMatch, const QString &keyField, const QString &keyValue);
    virtual QString PGITableFieldNames();
    virtual QString PGITableNames();

private:
    // The values to write for the mapped fields (none for unmapped ones), in field-list order.
    QList<std::optional<QString>> UTMappedValues(DefnParams *variables, DefnParams *fieldMap, Email *email);
    // Writes the mapped values into the record read, the others as read (trimmed for a new record).
    QString UTWriteRecord(const QString &record, const QList<std::optional<QString>> &mapped, bool trimRead);
};
