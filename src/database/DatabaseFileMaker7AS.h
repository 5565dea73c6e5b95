#pragma once

#include "database/DatabaseFileMaker.h"

#include <QVariantList>

// FileMaker Pro 7 or later, driven through six AppleScripts of the resources (188 to 193).
// Each primitive is one script run: the database's path and name, the layout and the call's
// own values go in; a record text, a listing, or a failure reply (Chr(3), code, Chr(3),
// detail) comes back.
class DatabaseFileMaker7AS : public DatabaseFileMaker {
public:
    // Reads the definition's "DatabaseDetails" group; the file need not exist (Connect says so).
    DatabaseFileMaker7AS(DefnParams *group, ActionStatusControl *progressControl);
    ~DatabaseFileMaker7AS() override { Disconnect(); }

    // The script resources of the primitives.
    enum Script {
        kGetRecordByKey = 188,
        kGetTableNames = 189,
        kWriteRecord = 190,
        kDeleteRecordByKey = 191,
        kGetFieldNames = 192,
        kReadNewRecord = 193
    };

protected:
    QString PGIReadNewRecord(bool allowDuplicates, const QString &keyField, const QString &keyValue) override;
    void PGIWriteRecord(const QString &recordId, const QString &recordValues, const QString &fieldSeparator) override;
    QString PGIReadRecordByKey(bool exactMatch, const QString &keyField, const QString &keyValue) override;
    void PGIDeleteRecord(bool exactMatch, const QString &keyField, const QString &keyValue) override;
    QString PGITableFieldNames() override;
    QString PGITableNames() override;

    // The runners: run their script with the parameters and return its result.
    QString FM7GetRecordByKeyAS(const QVariantList &parameters);
    QString FM7GetTableNamesAS(const QVariantList &parameters);
    QString FM7WriteRecordAS(const QVariantList &parameters);
    QString FM7DeleteRecordByKeyAS(const QVariantList &parameters);
    QString FM7GetFieldNamesAS(const QVariantList &parameters);
    QString FM7ReadNewRecordAS(const QVariantList &parameters);

private:
    enum class Primitive { ReadNewRecord, WriteRecord, ReadRecordByKey, DeleteRecord, TableFieldNames, TableNames };

    // Elements 0 to 2 of every parameter array (the layout only where asked).
    QVariantList UTParameters(bool withLayout) const;
    QString UTRunScript(int resource, const QVariantList &parameters);
    // The reply converted and tested: returns it, or "" for a read that found nothing, or
    // raises the failure the reply stands for.
    QString UTReply(Primitive primitive, const QString &reply);
    [[noreturn]] void UTFail(const QString &errorCode, const QString &reason) const;
    // A successful record primitive brings the program to the front when processing runs
    // in the foreground.
    static void UTBringToFront();
};
