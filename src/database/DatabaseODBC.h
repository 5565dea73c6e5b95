#pragma once

#include "database/DatabaseController.h"
#include "platform/SecretStore.h"

#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

class ODBCDatabase;

// The back end of ODBC data sources: connection and catalog through the platform's
// ODBCDatabase, and the record statements built from the four SQL templates of the
// preferences. Values from messages reach the data source only as bound parameters; the
// statement with the values written in as literals is kept for messages and DisplaySQL.
class DatabaseODBC : public DatabaseController {
public:
    // A record statement: the text that runs, with a "?" for every value, and the values bound
    // to them in order. The text shown to people, with the values written in as literals, is
    // made only when asked for: a record written without trouble never needs it.
    struct Statement {
        QString text;
        QVariantList parameters;
        // An insert's or update's values for the fields of the field list ("" where unmapped).
        QStringList fieldValues;

        // A value's literal: its text written as a column of that type code shows it.
        struct Literal {
            QString typeCode;
            QString value;
        };
        // Where each parameter's "?" stands in the text, and its literal, in parameter order.
        QList<qsizetype> markers;
        QList<Literal> literals;

        QString Display() const;
        void AppendSQL(const QString &sql);
        void AppendValue(const QVariant &parameter, const Literal &literal);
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
    QString DBReadRecordAsWritten(const QString &keyField, const QString &keyVariable, DefnParams *variables,
                                  DefnParams *fieldMap, Email *email) override;

    // Offers to put the statement on the clipboard.
    void DisplaySQL(const QString &statement);

    // How long a lost link is tried again, in milliseconds of waits between the tries, before
    // the record fails with DatabaseLinkLostException.
    static constexpr int kDefaultRelinkPatience = 60000;
    static void SetRelinkPatience(int milliseconds);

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
    // What the group knows of where the text's password is, for the connection.
    SecretStore::Record pPasswordRecord = SecretStore::Record::None;
    bool pCaseInsensitive = false;
    QString pFieldTypes;
    QString pSQLQuoteChar;
    QString pSQLCastType;
    // MySQL and MariaDB compare text in the connection's collation, which ignores case, accents
    // and trailing blanks: their key conditions compare the bytes. Set with pSQLCastType.
    bool pSQLBinaryKeys = false;

private:
    // Match: a select of the rows whose key and every mapped column equal the values given.
    enum class Template { Select, Insert, Update, Delete, Match };
    // One value of a record statement: what is bound, and how it is shown.
    struct Value {
        QVariant parameter;
        Statement::Literal literal;
    };
    // A statement's text for one set of inputs, kept: only the values change from one record to
    // the next. order holds, for each "?" of the text, which of the statement's values it takes.
    struct Shape {
        Template kind = Template::Select;
        QString templateText;
        QString table;
        QString quote;
        QString cast;
        bool caseInsensitive = false;
        bool exactMatch = true;
        QString keyField;
        QStringList columns;
        QString text;
        QList<qsizetype> markers;
        QList<int> order;
    };

    Statement UTKeyCondition(bool exactMatch, const QString &keyField, int parameter) const;
    static Value UTKeyValue(bool exactMatch, const QString &keyValue);
    // A variable's value for the message, as it can be bound: without NUL characters.
    static QString UTVariableValue(DefnParams *variables, Email *email, const QString &name);
    // One mapped column's value: bound by its type code, or refused with a clear message.
    Value UTColumnValue(const QString &column, const QString &typeCode, const QString &value) const;
    // The mapped columns in field-list order, with their values.
    // The record text of what the statement wrote, mapped fields only.
    static QString UTWrittenRecord(const Statement &statement);
    void UTMappedValues(DefnParams *variables, DefnParams *fieldMap, Email *email, QStringList *columns,
                        QList<Value> *values, QStringList *fieldValues);
    static Statement UTFromTemplate(const QString &templateText, const QList<std::pair<QString, Statement>> &fills);
    const Shape &UTShape(Template kind, bool exactMatch, const QString &keyField, const QStringList &columns);
    Statement UTStatement(Template kind, bool exactMatch, const QString &keyField, const QStringList &columns,
                          const QList<Value> &values);
    void UTOfferSQL(const Statement &statement);
    QString UTReadRecord(const QString &keyValue, bool exactMatch, const QString &keyField);
    // The record text of the first row the select finds, "" for none.
    QString UTFirstRecord(const Statement &statement);
    // duplicatesAllowed: a row added here cannot be told apart by a later run.
    void UTRun(const Statement &statement, RecordOperation operation, bool duplicatesAllowed = false);
    // The operation's failure, the driver's reason after it.
    [[noreturn]] void UTStatementFailure(RecordOperation operation, const Statement &statement, int code,
                                         const QString &reason) const;
    // A change whose commit was sent on a link that went: it may or may not be in. Thrown as a
    // DatabaseLinkLostException, which ends the definition and leaves the message where it is.
    [[noreturn]] void UTOutcomeUnknown(RecordOperation operation, const Statement &statement, int code,
                                       const QString &reason, bool duplicatesAllowed) const;
    // Runs a record step; when it fails on a lost link it makes the link again and runs it once
    // more. A link that cannot be made again, or is lost again, ends with
    // DatabaseLinkLostException; a commit without an answer is never run again.
    void UTOnLiveLink(const std::function<void()> &step);
    // Connects again, at once and then after growing waits (cancellable) for as long as the
    // relink patience; the last refusal ends with DatabaseLinkLostException.
    void UTRemakeLink();
    // Connects; a refusal throws an exception of the given kind, the driver's reason in it.
    template <typename Failure> void UTConnect();

    QStringList pFieldNameList;
    QStringList pFieldTypeList;
    QList<Shape> pShapes;
};
