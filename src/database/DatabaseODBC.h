#pragma once

#include "database/DatabaseController.h"

#include <QStringList>
#include <QVariantList>
#include <memory>

class ODBCDatabase;

// The back end of ODBC data sources: connection and catalog through the platform's
// ODBCDatabase, and the record statements built from the four SQL templates of the
// preferences. Values from messages reach the data source only as bound parameters; the
// statement with the values written in as literals is kept for messages and DisplaySQL.
class DatabaseODBC : public DatabaseController {
public:
    // A record statement: the text that runs, with a "?" for every value, the values bound to
    // them in order, and the text shown to people.
    struct Statement {
        QString text;
        QVariantList parameters;
        QString display;
        // An insert's values for the fields of the field list ("" where unmapped).
        QStringList fieldValues;

        void AppendSQL(const QString &sql);
        void AppendValue(const QVariant &parameter, const QString &literal);
        void Append(const Statement &other);
    };

    // Reads the definition's "DatabaseDetails" group; does not connect.
    DatabaseODBC(DefnParams *group, ActionStatusControl *progressControl);
    ~DatabaseODBC() override;

    QString DBGetTableNames() override;
    QString DBGetTableFieldNames() override;
    QString DBReadRecordByKey(bool exactMatch, const QString &keyField, const QString &keyVariable,
                              DefnParams *variables, Email *email) override;
    void Connect() override;
    void Disconnect() override;
    void DBDeleteRecord(bool exactMatch, const QString &keyField, const QString &keyVariable, DefnParams *variables,
                        Email *email) override;
    QString DBCreateNewRecord(bool allowDuplicates, const QString &keyField, const QString &keyVariable,
                              DefnParams *variables, DefnParams *fieldMap, Email *email) override;
    QString DBUpdateRecord(bool exactMatch, const QString &keyField, const QString &keyVariable,
                           DefnParams *variables, DefnParams *fieldMap, Email *email) override;

    // Offers to put the statement on the clipboard.
    void DisplaySQL(const QString &statement);

    // The LIKE escape character of key conditions that are not exact.
    static constexpr char16_t kLikeEscape = u'!';

protected:
    QString ExportData(const QString &text) override { return text; }

    // The identifier between the driver's quotes, a quote inside doubled; unchanged before
    // the first Connect.
    QString UTFormatElement(const QString &identifier) const;
    Statement SQLSelect(bool exactMatch, const QString &keyField, const QString &keyValue);
    Statement SQLInsert(DefnParams *variables, DefnParams *fieldMap, Email *email);
    Statement SQLUpdate(bool exactMatch, const QString &keyField, const QString &keyValue, DefnParams *variables,
                        DefnParams *fieldMap, Email *email);
    Statement SQLDelete(bool exactMatch, const QString &keyField, const QString &keyValue);
    // The literal a value is shown as, by the column's type code.
    static QString UTSQLDataType(const QString &typeCode, const QString &value);

    // The connection; made by the first Connect (or the first statement) and kept.
    ODBCDatabase &Database();

    std::unique_ptr<ODBCDatabase> pODBCDatabase;
    QString pDataSource;
    bool pCaseInsensitive = false;
    QString pFieldTypes;
    QString pSQLQuoteChar;
    QString pSQLCastType;

private:
    enum class Template { Select, Insert, Update, Delete };

    Statement UTKeyCondition(bool exactMatch, const QString &keyField, const QString &keyValue) const;
    // One mapped column's value: bound by its type code, or refused with a clear message.
    Statement UTColumnValue(const QString &column, const QString &typeCode, const QString &value) const;
    // The value statements of the mapped columns: (column, value) in field-list order.
    QList<std::pair<QString, Statement>> UTMappedValues(DefnParams *variables, DefnParams *fieldMap, Email *email,
                                                        QStringList *fieldValues);
    Statement UTFromTemplate(Template kind, const QList<std::pair<QString, Statement>> &fills) const;
    void UTOfferSQL(const Statement &statement);
    QString UTReadRecord(const QString &keyValue, bool exactMatch, const QString &keyField);
    void UTRun(const Statement &statement, RecordOperation operation);
    [[noreturn]] void UTStatementFailure(RecordOperation operation, const Statement &statement, int code) const;
};
