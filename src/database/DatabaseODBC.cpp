/*
 * Reads and writes records of one table in an ODBC data source through parameterised SQL built
 * from the SELECT, INSERT, UPDATE and DELETE templates held in the preferences. Each DB… entry
 * point takes its key from a variable and builds a Statement (SQL text with '?' markers, the bound
 * parameters and the literals used for display) through UTStatement, whose per-template shape is
 * cached in pShapes. It then runs the Statement with UTRun or UTFirstRecord inside UTOnLiveLink,
 * which reconnects with back-off once when the link is lost. UTConnect sets the quote character,
 * the cast type and the byte-comparison flag that the built SQL uses, and the shapes are cached
 * per those values. Failures surface as DatabaseControllerException, DatabaseBusyException or
 * DatabaseLinkLostException, and a variable's script failure is given an operation-specific
 * message before it is rethrown.
 */
#include "database/DatabaseODBC.h"

#include "BuildInfo.h"
#include "definitions/DatabaseParams.h"
#include "definitions/DefnParams.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "platform/Keyboard.h"
#include "platform/ODBCDatabase.h"
#include "platform/ODBCRecordSet.h"
#include "services/Preferences.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/Clipboard.h"

#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace {
// The '*' places take the Errors::Arguments in order; for example, kReadFailure takes the code,
// the database, the table and the displayed SQL.
const QString kODBCConnectFailure = QStringLiteral(
    "ODBC Datasource connection  failed;Your attempted connection to ODBC datasource '*' failed. This may be because + "
    "was unable to locate an active (running) database described by the datasource. Before trying again make sure "
    "that the required database is active and can be reached from your computer.");
const QString kPasswordUnreadable = QStringLiteral(
    "Password not available;The password for ODBC datasource '*' could not be read from the secret store (*), so + "
    "did not connect to the database.");
const QString kTablesFailure = QStringLiteral(
    "Unable to retrieve list of database tables.;+ has been unable to retrieve a list of tables from the selected data "
    "source '*'.");
const QString kFieldsFailure = QStringLiteral(
    "Unable to retrieve list of table field names;+ has been unable to retrieve a list of field names for table '*' "
    "from the selected data source '*'.");
const QString kReadFailure = QStringLiteral(
    "Unable to retrieve database record;A database SQL error (error = *) has occured and as a result + has been "
    "unable to retrieve the record from database '*' and table '*'. (SQL = *)");
const QString kCreateFailure = QStringLiteral(
    "Unable to create new database record;A database SQL error (error = *) has occured and as a result + has been "
    "unable to create a new record for database '*' and table '*'.  (SQL = *)");
const QString kUpdateFailure = QStringLiteral(
    "Unable to update database record;A database SQL error (error = *) has occured and as a result + has been unable "
    "to update record for database '*' and table '*'.  (SQL = *)");
const QString kDeleteFailure = QStringLiteral(
    "Unable to delete database record;A database SQL error (error = *) has occured and as a result + has been unable "
    "to delete the specified record(s) from database '*' and table '*'. (SQL = *)");
// Values that SQL text would once have carried unchecked are refused before anything runs.
const QString kNotANumber = QStringLiteral(
    "Invalid numeric value;The value '*' cannot be written to the numeric field '*' of table '*' in database '*' "
    "because it is not a number.");
// The last '*' takes the definition's type code, trimmed.
const QString kUnwritableType = QStringLiteral(
    "Unsupported field type;+ cannot write a value to the field '*' of table '*' in database '*' because + cannot "
    "write fields of its type (*).");
// A change whose commit got no answer: the link went while the server may have made it.
const QString kOutcomeUnknownHead = QStringLiteral(
    "Database record outcome unknown;The connection to database '*' was lost while + was waiting for it to confirm "
    "a change to table '*', so the record may or may not have been * (error = *). The message has been left where "
    "it is");
// The arguments are the database, the table, the change word, the code and then the SQL; the
// duplicates variant takes the table once more before the SQL, as UTOutcomeUnknown assembles them.
const QString kOutcomeUnknown =
    kOutcomeUnknownHead + QStringLiteral(" and the next run will find out whether the change was made. (SQL = *)");
// Where duplicates are allowed no later run can tell this message's row from another's.
const QString kOutcomeUnknownDuplicatesAllowed =
    kOutcomeUnknownHead + QStringLiteral(". As this definition allows duplicate records, the next run will add its "
                                         "record again, so look for it in table '*' first. (SQL = *)");
// Asked only when the Control key is down as a statement is built (see UTOfferSQL).
const QString kPlaceOnClipboard = QStringLiteral("Place the current SQL command string on the clipboard ?");

// ODBC SQL data type numbers of the bound values.
constexpr int kSQLNumeric = 2;
// Tagged onto ODBCTypedText in UTColumnValue for the definition's type codes 8, 9 and 10.
constexpr int kSQLTypeDate = 91;
constexpr int kSQLTypeTime = 92;
constexpr int kSQLTypeTimestamp = 93;

// A built message followed by the driver's own reason, as far as the driver gave one.
QString withReason(const QString &message, const QString &reason)
{
    // For example, message M with the reason "  timed\n out " gives "M (timed out)", since
    // simplified() folds the whitespace; an empty reason leaves M alone.
    if (reason.isEmpty())
        return message;
    return message + QStringLiteral(" (") + Errors::Arguments({reason.simplified()}) + QLatin1Char(')');
}

// A link remade at once often meets the server still restarting, which may take half a minute
// (a service restarted after an update): tries further and further apart, up to this long in all.
// Nobody may be there to start the run again, and the wait can be cancelled.
int &relinkPatience()
{
    // A function-local static, so one setting is shared by every DatabaseODBC. It starts at
    // kDefaultRelinkPatience and is changed only through SetRelinkPatience.
    static int milliseconds = DatabaseODBC::kDefaultRelinkPatience;
    return milliseconds;
}
// The waits run 250, 500, 1000 and so on up to 8000 ms each; the last one is cut to what is left
// of the patience.
constexpr int kFirstRelinkWait = 250;
constexpr int kLongestRelinkWait = 8000;

// Without a Preferences object the built-in defaults are searched by key, and a key found in
// neither gives an empty template.
QString preference(const char *key)
{
    const QString name = QString::fromLatin1(key);
    if (gPreferences)
        return gPreferences->GetPreference(name);
    for (const auto &[defaultKey, value] : Preferences::Defaults())
        if (defaultKey == name)
            return value;
    return QString();
}

// For display only; for example, O'Brien becomes 'O''Brien'.
QString quoted(const QString &value)
{
    return QLatin1Char('\'') + QString(value).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// A key prefix for LIKE: its own wildcards and the escape character stand for themselves.
QString likePrefix(const QString &value)
{
    // With escape character E, "a_b%" becomes "aE_bE%%", so the key matches as a literal prefix.
    QString result;
    result.reserve(value.size() + 2);
    for (const QChar c : value) {
        if (c == u'%' || c == u'_' || c == DatabaseODBC::kLikeEscape)
            result += QChar(DatabaseODBC::kLikeEscape);
        result += c;
    }
    return result + QLatin1Char('%');
}

// A number written with ASCII digits, an optional sign and at most one point: an integer that
// fits in 64 bits, else a decimal. Anything else is Other (scientific notation or not a number).
enum class NumberKind { Integer, Decimal, Other };

// For example, "-12" is Integer, "3.50" and ".5" are Decimal, and "1.2.3", "+", "" and "1e5" are
// Other. Up to 18 digits always fit in 64 bits, 19 digits are tested by parsing, and 20 or more
// give Decimal.
NumberKind plainNumberKind(QStringView number)
{
    qsizetype i = !number.isEmpty() && (number.front() == u'+' || number.front() == u'-') ? 1 : 0;
    qsizetype digits = 0, points = 0;
    for (; i < number.size(); ++i) {
        const char16_t c = number.at(i).unicode();
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c == u'.')
            ++points;
        else
            return NumberKind::Other;
    }
    if (digits == 0 || points > 1)
        return NumberKind::Other;
    if (points == 0 && digits <= 18)
        return NumberKind::Integer;
    // Nineteen digits may still be a 64-bit integer (a BIGINT key near its limit).
    bool fits = false;
    // toLongLong fails on overflow, so a 19-digit value above the 64-bit limit stays Decimal.
    if (points == 0 && digits == 19)
        static_cast<void>(number.toLongLong(&fits));
    return fits ? NumberKind::Integer : NumberKind::Decimal;
}

// " 12 " gives 12 and blank text gives 0, which the callers treat as not known. Any other text
// gives -1, which every switch here sends to its default branch.
int typeNumber(const QString &typeCode)
{
    bool ok = false;
    const int code = typeCode.trimmed().toInt(&ok);
    return ok ? code : (typeCode.trimmed().isEmpty() ? 0 : -1);
}

// A template with its placeholders filled at their first place in the template's own text,
// never inside what an earlier placeholder brought in.
class StatementTemplate {
public:
    // Starts as one open part holding the whole template. Each Fill splits the first open part
    // that contains the placeholder, compared case-insensitively, into open text, a closed
    // fragment and the open rest. For example, "SELECT [columns] FROM [source]" filled with
    // [columns]=* and [source]=T gives the parts "SELECT ", *, " FROM ", T and "". A placeholder
    // the parts lack leaves them as they are.
    explicit StatementTemplate(const QString &text) { pParts.append({text, true, {}}); }

    void Fill(const QString &placeholder, const DatabaseODBC::Statement &fragment)
    {
        for (qsizetype i = 0; i < pParts.size(); ++i) {
            if (!pParts.at(i).open)
                continue;
            const QString text = pParts.at(i).text;
            const qsizetype at = text.indexOf(placeholder, 0, Qt::CaseInsensitive);
            if (at < 0)
                continue;
            pParts[i].text = text.left(at);
            pParts.insert(i + 1, {QString(), false, fragment});
            pParts.insert(i + 2, {text.mid(at + placeholder.size()), true, {}});
            return;
        }
    }

    // Open parts become SQL text and closed ones are appended through Append, so each fragment's
    // markers shift onto its '?' in the template's order.
    DatabaseODBC::Statement Result() const
    {
        DatabaseODBC::Statement result;
        for (const Part &part : pParts) {
            if (part.open)
                result.AppendSQL(part.text);
            else
                result.Append(part.fragment);
        }
        return result;
    }

private:
    // Closed parts are never searched again, so a table named "[values]" cannot be filled by a
    // later placeholder.
    struct Part {
        QString text;
        bool open = true;
        DatabaseODBC::Statement fragment;
    };
    QList<Part> pParts;
};

// A column's text as the program takes it in: what is not UTF-8 as replacement characters, so
// that a byte that starts a sequence at the end of a value still shows. UTF-8 (without a byte
// order mark) is what it is and needs no round through a QString.
QByteArray fieldText(const ODBCRecordSet &rows, int column)
{
    // Valid UTF-8 without a byte order mark goes out as it came. Anything else takes a round
    // through QString, which turns invalid sequences into replacement characters.
    const QByteArray bytes = rows.IdxFieldBytes(column);
    if (bytes.startsWith("\xEF\xBB\xBF") || !QByteArrayView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes).toUtf8();
    return bytes;
}

DatabaseODBC::Statement sql(const QString &text)
{
    DatabaseODBC::Statement statement;
    statement.AppendSQL(text);
    return statement;
}

// Puts ", " between the fragments and keeps each one's markers; two single-marker fragments give
// "?, ?".
DatabaseODBC::Statement joined(const QList<DatabaseODBC::Statement> &items)
{
    DatabaseODBC::Statement result;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            result.AppendSQL(QStringLiteral(", "));
        result.Append(items.at(i));
    }
    return result;
}
}

// Each '?' at a marker is replaced by its literal as UTSQLDataType shows it; for example, "k = ?"
// with type 5 and value x gives "k = 'x'". Only the marker positions are replaced, so a '?'
// elsewhere in the SQL text stays.
QString DatabaseODBC::Statement::Display() const
{
    QString result;
    qsizetype from = 0;
    for (qsizetype i = 0; i < markers.size(); ++i) {
        result += QStringView(text).mid(from, markers.at(i) - from);
        result += UTSQLDataType(literals.at(i).typeCode, literals.at(i).value);
        from = markers.at(i) + 1;
    }
    result += QStringView(text).mid(from);
    return result;
}

void DatabaseODBC::Statement::AppendSQL(const QString &sql)
{
    text += sql;
}

// markers, parameters and literals grow together, so index i of each describes the i-th '?'.
void DatabaseODBC::Statement::AppendValue(const QVariant &parameter, const Literal &literal)
{
    markers.append(text.size());
    text += QLatin1Char('?');
    parameters.append(parameter);
    literals.append(literal);
}

// The other statement's marker positions are shifted by the current text length, so they stay on
// their '?'.
void DatabaseODBC::Statement::Append(const Statement &other)
{
    const qsizetype offset = text.size();
    text += other.text;
    for (const qsizetype marker : other.markers)
        markers.append(offset + marker);
    parameters += other.parameters;
    literals += other.literals;
}

// pFieldNameList and pFieldTypeList are matched by index. Case-insensitive matching is on only
// when the setting is "True" in any case. A PasswordRecord is taken only from a group that is a
// DatabaseParams.
DatabaseODBC::DatabaseODBC(DefnParams *group, ActionStatusControl *progressControl)
{
    const auto text = [group](const char *key) {
        return group ? group->GetAttribute(QString::fromLatin1(key)).ToString() : QString();
    };
    pDatabaseName = text("ODBCDatabaseName");
    pDataSource = text("ODBCDataSource");
    if (const auto *params = dynamic_cast<const DatabaseParams *>(group))
        pPasswordRecord = params->PasswordRecord();
    pTableName = text("ODBCTableName");
    pFieldNames = text("DatabaseTableFieldNames");
    pFieldTypes = text("DatabaseTableFieldTypes");
    pFieldNameList = pFieldNames.split(kComma);
    pFieldTypeList = pFieldTypes.split(kComma);
    pCaseInsensitive = text("ODBCCaseInsensitiveMatch").compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    SetProgressControl(progressControl);
    pDatabaseDescription = QStringLiteral("the ODBC database");
}

DatabaseODBC::~DatabaseODBC()
{
    Disconnect();
}

// Created on first use and kept for the object's life; Disconnect closes it but keeps the object.
ODBCDatabase &DatabaseODBC::Database()
{
    if (!pODBCDatabase)
        pODBCDatabase = std::make_unique<ODBCDatabase>();
    return *pODBCDatabase;
}

void DatabaseODBC::Connect()
{
    UTConnect<DatabaseControllerException>();
}

// Templated on the exception type: Connect raises DatabaseControllerException, while the
// reconnection in UTRemakeLink raises DatabaseLinkLostException. A secret-store problem is
// reported in place of the driver's reason.
template <typename Failure>
void DatabaseODBC::UTConnect()
{
    ODBCDatabase &database = Database();
    database.SetDataSource(pDataSource, pPasswordRecord);
    // Never the data-source chooser: a run has nobody to answer it. Why the driver refused
    // follows the message, whose own text only guesses.
    if (!database.Connect()) {
        if (!database.SecretProblem().isEmpty())
            throw Failure(database.ErrorCode(), gError->BuildMessage(kPasswordUnreadable, 2,
                                                                     Errors::Arguments({pDatabaseName, database.SecretProblem()})));
        throw Failure(database.ErrorCode(),
                      withReason(gError->BuildMessage(kODBCConnectFailure, 2, Errors::Arguments({pDatabaseName})),
                                 database.ErrorMessage()));
    }
    // MariaDB's driver names its own system; its SQL is MySQL's.
    const QString dbms = database.DBMS();
    // Both the cast type and BINARY comparison of keys follow this one test of the driver's DBMS
    // name.
    const bool mySQL = dbms.compare(QLatin1String("MySQL"), Qt::CaseInsensitive) == 0
                       || dbms.compare(QLatin1String("MariaDB"), Qt::CaseInsensitive) == 0;
    pSQLCastType = mySQL ? QStringLiteral("CHAR") : QStringLiteral("VARCHAR");
    pSQLBinaryKeys = mySQL;
    // The driver knows its own quote; only a driver that names none gets the usual one.
    pSQLQuoteChar = database.IdentifierQuote();
    if (pSQLQuoteChar.isEmpty())
        pSQLQuoteChar = mySQL ? QStringLiteral("`") : QStringLiteral("\"");
    // Set only after a successful Connect; Disconnect closes only when this is set.
    pConnected = true;
}

// Runs the step. If it fails with the link lost, UTOnLiveLink reconnects and runs the step once
// more, never a third time. A second failure on a lost link is raised as DatabaseLinkLostException
// with the same code and message. A DatabaseLinkLostException from the step, including the one
// from UTOutcomeUnknown, is never retried, so an uncertain commit is not run twice.
void DatabaseODBC::UTOnLiveLink(const std::function<void()> &step)
{
    try {
        step();
        return;
    } catch (const DatabaseLinkLostException &) {
        throw;
    } catch (const DatabaseControllerException &) {
        if (!pODBCDatabase || !pODBCDatabase->LinkLost())
            throw;
    }
    UTRemakeLink();
    try {
        step();
    } catch (const DatabaseLinkLostException &) {
        throw;
    } catch (const DatabaseControllerException &exception) {
        // pODBCDatabase exists here, because UTRemakeLink reached Database() through UTConnect.
        if (pODBCDatabase->LinkLost())
            throw DatabaseLinkLostException(exception.GetErrorCode(), exception.GetErrorMessage());
        throw;
    }
}

// A negative value is held as 0, which makes UTRemakeLink try once and give up.
void DatabaseODBC::SetRelinkPatience(int milliseconds)
{
    relinkPatience() = qMax(0, milliseconds);
}

// For example, a patience of 1000 ms tries at once, then after waits of 250, 500 and 250 ms, and
// rethrows the fourth failure. A connection that succeeds returns at once.
void DatabaseODBC::UTRemakeLink()
{
    // Waits counted, not the clock: a slow refusal does not shorten the back-off.
    int waited = 0;
    int wait = kFirstRelinkWait;
    for (;;) {
        try {
            UTConnect<DatabaseLinkLostException>();
            return;
        } catch (const DatabaseLinkLostException &) {
            if (waited >= relinkPatience())
                throw;
        }
        // The wait is cut so that the waits never sum to more than the patience.
        const int next = qMin(wait, relinkPatience() - waited);
        // The one cancellable wait: a user who stops the run does not sit out the back-off.
        gDelay(next);
        waited += next;
        // The wait doubles each round but stays at 8000 ms once it gets there.
        wait = qMin(wait * 2, kLongestRelinkWait);
    }
}

// After the first call, further calls do nothing until Connect succeeds again.
void DatabaseODBC::Disconnect()
{
    if (!pConnected)
        return;
    if (pODBCDatabase)
        pODBCDatabase->Close();
    pConnected = false;
}

// Names come from column 1 of the schema rows and are comma-joined. Progress is reset on both
// paths before any throw.
QString DatabaseODBC::DBGetTableNames()
{
    if (pProgressControl)
        pProgressControl->ShowProgress(QStringLiteral("retrieving table names for database '") + pDatabaseName
                                       + QStringLiteral("'..."));
    ODBCDatabase &database = Database();
    auto tables = database.TableSchema();
    // The code and the message are read straight after the schema call, before the loop or Close
    // can change them.
    const bool failed = database.ErrorCode() != 0 || !tables;
    const QString reason = database.ErrorMessage();
    QString list;
    if (!failed) {
        tables->MoveFirst();
        while (!tables->IsEOF()) {
            if (!list.isEmpty())
                list += kComma;
            list += ImportData(fieldText(*tables, 1));
            tables->MoveNext();
            GiveWay();
        }
        tables->Close();
    }
    if (pProgressControl)
        pProgressControl->Reset(false);
    if (failed)
        throw DatabaseControllerException(
            database.ErrorCode(),
            withReason(gError->BuildMessage(kTablesFailure, 2, Errors::Arguments({pDatabaseName})), reason));
    return list;
}

// Returns four comma lists joined by ';': names, types, key flags and nullable flags, for example
// "id,name;t1,t2;true,false;false,true". The code and the message are captured before the loop, as
// in DBGetTableNames.
QString DatabaseODBC::DBGetTableFieldNames()
{
    if (pProgressControl)
        pProgressControl->ShowProgress(QStringLiteral("Retrieving field names for table '") + pTableName
                                       + QStringLiteral("'..."));
    ODBCDatabase &database = Database();
    auto fields = database.FieldSchema(pTableName);
    const bool failed = database.ErrorCode() != 0 || !fields;
    const QString reason = database.ErrorMessage();
    QStringList names, types, keys, nulls;
    if (!failed) {
        fields->MoveFirst();
        while (!fields->IsEOF()) {
            names.append(ImportData(fieldText(*fields, 1)));
            types.append(ImportData(fieldText(*fields, 2)));
            keys.append(fields->IdxField(3).BooleanValue() ? QStringLiteral("true") : QStringLiteral("false"));
            // The definition keeps whether the column accepts NULL: the opposite of NotNull.
            nulls.append(fields->IdxField(4).BooleanValue() ? QStringLiteral("false") : QStringLiteral("true"));
            fields->MoveNext();
            GiveWay();
        }
        fields->Close();
    }
    if (pProgressControl)
        pProgressControl->Reset(false);
    if (failed)
        throw DatabaseControllerException(
            database.ErrorCode(),
            withReason(gError->BuildMessage(kFieldsFailure, 2, Errors::Arguments({pTableName, pDatabaseName})), reason));
    return names.join(kComma) + kSemiColon + types.join(kComma) + kSemiColon + keys.join(kComma) + kSemiColon
           + nulls.join(kComma);
}

namespace {
// The type codes whose values are written as text.
bool isTextType(const QString &typeCode)
{
    // The text types that UTShape compares as bytes in a match; the same codes are bound as plain
    // strings in UTColumnValue.
    switch (typeNumber(typeCode)) {
    case 1:
    case 4:
    case 5:
    case 12:
    case 15:
    case 18:
        return true;
    default:
        return false;
    }
}
} // namespace

// A quote inside a name is doubled, so with " the name a"b becomes "a""b". Before any Connect
// there is no quote, and names go out bare.
QString DatabaseODBC::UTFormatElement(const QString &identifier) const
{
    if (pSQLQuoteChar.isEmpty())
        return identifier;
    return pSQLQuoteChar + QString(identifier).replace(pSQLQuoteChar, pSQLQuoteChar + pSQLQuoteChar) + pSQLQuoteChar;
}

// Used for display only: text-like codes are quoted, numeric codes are shown as they are, and any
// other code, including -1, shows as nothing.
QString DatabaseODBC::UTSQLDataType(const QString &typeCode, const QString &value)
{
    switch (typeNumber(typeCode)) {
    case 0: // not known: written as text
    case 1:
    case 4:
    case 5:
    case 8:
    case 9:
    case 10:
    case 12:
    case 15: // long text (LONGVARCHAR)
    case 18:
        return quoted(value);
    case 2:
    case 3:
    case 6:
    case 7:
    case 11:
    case 13:
    case 19:
        return value;
    default:
        return QString();
    }
}

// Picks the bound QVariant by the definition's type code. Date and time codes become typed text,
// text codes stay strings, and numeric codes become a qint64, NUMERIC-typed text or a double; the
// literal keeps the untrimmed value for display. For example, " 42 " binds 42, a 20-digit value
// binds as numeric text, "1.5e3" binds 1500.0 and "abc" throws kNotANumber.
DatabaseODBC::Value DatabaseODBC::UTColumnValue(const QString &column, const QString &typeCode,
                                                const QString &value) const
{
    const Statement::Literal literal{typeCode, value};
    const int code = typeNumber(typeCode);
    switch (code) {
    case 8:
        return {QVariant::fromValue(ODBCTypedText{value, kSQLTypeDate}), literal};
    case 9:
        return {QVariant::fromValue(ODBCTypedText{value, kSQLTypeTime}), literal};
    case 10:
        return {QVariant::fromValue(ODBCTypedText{value, kSQLTypeTimestamp}), literal};
    // A column whose type the definition does not hold gets the record's own value as text,
    // which the data source converts as it would a quoted literal.
    case 0:
    case 1:
    case 4:
    case 5:
    case 12:
    case 15:
    case 18:
        return {value, literal};
    case 2:
    case 3:
    case 6:
    case 7:
    case 11:
    case 13:
    case 19: {
        // Accepts an exponent of at most three digits, so "2E-10" passes and "1e1000" does not.
        static const QRegularExpression scientific(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)[eE][+-]?\\d{1,3}$"));
        const QString number = value.trimmed();
        switch (plainNumberKind(number)) {
        case NumberKind::Integer:
            return {number.toLongLong(), literal};
        case NumberKind::Decimal:
            return {QVariant::fromValue(ODBCTypedText{number, kSQLNumeric}), literal};
        case NumberKind::Other:
            break;
        }
        if (scientific.match(number).hasMatch())
            return {number.toDouble(), literal};
        throw DatabaseControllerException(
            0, gError->BuildMessage(kNotANumber, 2, Errors::Arguments({value, column, pTableName, pDatabaseName})));
    }
    default:
        throw DatabaseControllerException(0, gError->BuildMessage(kUnwritableType, 2,
                                                                  Errors::Arguments({column, pTableName, pDatabaseName,
                                                                                     typeCode.trimmed()})));
    }
}

// Builds, for example, CAST("k" as VARCHAR) = ?, or on MySQL with case ignored, BINARY
// UPPER(CAST(`k` as CHAR)) LIKE BINARY UPPER(?) ESCAPE 'E'. parameter is the key's index among the
// statement's values, which UTShape later turns into the binding order.
DatabaseODBC::Statement DatabaseODBC::UTKeyCondition(bool exactMatch, const QString &keyField, int parameter) const
{
    Statement condition;
    const QString cast = QStringLiteral("CAST(") + UTFormatElement(keyField) + QStringLiteral(" as ") + pSQLCastType
                         + QLatin1Char(')');
    // Where the collation would fold case, accents or trailing blanks, both sides are compared
    // as bytes; upper case first when case does not count.
    const QString binary = pSQLBinaryKeys ? QStringLiteral("BINARY ") : QString();
    if (pCaseInsensitive) {
        condition.AppendSQL(binary + QStringLiteral("UPPER(") + cast + QLatin1Char(')'));
        condition.AppendSQL(exactMatch ? QStringLiteral(" = ") : QStringLiteral(" LIKE "));
        condition.AppendSQL(binary + QStringLiteral("UPPER("));
        condition.AppendValue(parameter, {});
        condition.AppendSQL(QStringLiteral(")"));
    } else {
        condition.AppendSQL(binary + cast);
        condition.AppendSQL(exactMatch ? QStringLiteral(" = ") : QStringLiteral(" LIKE "));
        condition.AppendSQL(binary);
        condition.AppendValue(parameter, {});
    }
    if (!exactMatch)
        condition.AppendSQL(QStringLiteral(" ESCAPE '") + QChar(kLikeEscape) + QLatin1Char('\''));
    return condition;
}

QString DatabaseODBC::UTVariableValue(DefnParams *variables, Email *email, const QString &name)
{
    // Drivers take bound text up to its first NUL (PostgreSQL) or keep it (SQLite): no data
    // source gets one, so every data source stores the same text, as FileMaker does.
    return VariableValue(variables, email, name).remove(QChar(0));
}

// An inexact key binds as an escaped prefix pattern. Type code 5 only makes Display quote it like
// text.
DatabaseODBC::Value DatabaseODBC::UTKeyValue(bool exactMatch, const QString &keyValue)
{
    const QString bound = exactMatch ? keyValue : likePrefix(keyValue);
    // Shown as a text column's value is.
    return {bound, {QStringLiteral("5"), bound}};
}

// The fills apply in list order. A placeholder the template lacks is skipped, and one it repeats
// is filled only at its first place.
DatabaseODBC::Statement DatabaseODBC::UTFromTemplate(const QString &templateText,
                                                     const QList<std::pair<QString, Statement>> &fills)
{
    StatementTemplate statement(templateText);
    for (const auto &[placeholder, fragment] : fills)
        statement.Fill(placeholder, fragment);
    return statement.Result();
}

// Walks pFieldNameList in order. Only mapped fields add a column and a Value, while fieldValues
// gets one entry per field ("" when unmapped), which UTWrittenRecord turns into the record text.
// values reserves one more slot for the key that SQLUpdate and DBReadRecordAsWritten append after
// the columns.
void DatabaseODBC::UTMappedValues(DefnParams *variables, DefnParams *fieldMap, Email *email, QStringList *columns,
                                  QList<Value> *values, QStringList *fieldValues)
{
    columns->reserve(pFieldNameList.size());
    values->reserve(pFieldNameList.size() + 1);
    if (fieldValues)
        fieldValues->reserve(pFieldNameList.size());
    for (qsizetype i = 0; i < pFieldNameList.size(); ++i) {
        const QString &name = pFieldNameList.at(i);
        QString value;
        // One look-up of the field in the map, where HasKey and GetAttribute would make two.
        const std::optional<DefnValue> mapped =
            fieldMap ? fieldMap->GetDictionary().Lookup(name) : std::optional<DefnValue>();
        if (mapped) {
            value = UTVariableValue(variables, email, mapped->ToString());
            columns->append(name);
            // A field past the end of the type list gets code 0 and is bound as text; a value its
            // type refuses throws here, before any SQL runs.
            values->append(UTColumnValue(name, i < pFieldTypeList.size() ? pFieldTypeList.at(i) : QString(), value));
        }
        if (fieldValues)
            fieldValues->append(value);
        GiveWay();
    }
}

// The cache key is everything the filled text depends on: kind, match mode, case mode, template
// text, key, columns, table, quote and cast type. The returned reference points into pShapes and
// is used at once by UTStatement; a later call may move or drop it.
const DatabaseODBC::Shape &DatabaseODBC::UTShape(Template kind, bool exactMatch, const QString &keyField,
                                                 const QStringList &columns)
{
    const char *key = "SQLSELECTTemplate";
    switch (kind) {
    case Template::Select:
    case Template::Match:
        break;
    case Template::Insert:
        key = "SQLINSERTTemplate";
        break;
    case Template::Update:
        key = "SQLUPDATETemplate";
        break;
    case Template::Delete:
        key = "SQLDELETETemplate";
        break;
    }
    const QString templateText = preference(key);
    for (const Shape &shape : std::as_const(pShapes)) {
        if (shape.kind == kind && shape.exactMatch == exactMatch && shape.caseInsensitive == pCaseInsensitive
            && shape.templateText == templateText && shape.keyField == keyField && shape.columns == columns
            && shape.table == pTableName && shape.quote == pSQLQuoteChar && shape.cast == pSQLCastType)
            return shape;
    }

    // Each value is bound by its number among the statement's values, so that the filled
    // template tells which value each "?" takes, whatever order its placeholders come in.
    const Statement source = sql(UTFormatElement(pTableName));
    QList<std::pair<QString, Statement>> fills;
    switch (kind) {
    case Template::Select:
        // A select has no column values, so the key is value 0.
        fills = {{QStringLiteral("[columns]"), sql(QStringLiteral("*"))},
                 {QStringLiteral("[source]"), source},
                 {QStringLiteral("[conditions]"), UTKeyCondition(exactMatch, keyField, 0)}};
        break;
    case Template::Delete:
        fills = {{QStringLiteral("[source]"), source},
                 {QStringLiteral("[conditions]"), UTKeyCondition(exactMatch, keyField, 0)}};
        break;
    case Template::Insert: {
        QList<Statement> names, markers;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            names.append(sql(UTFormatElement(columns.at(i))));
            Statement marker;
            // Column i binds value i; with no columns, both the [columns] and [values]
            // placeholders become empty.
            marker.AppendValue(int(i), {});
            markers.append(marker);
        }
        fills = {{QStringLiteral("[source]"), source},
                 {QStringLiteral("[columns]"), joined(names)},
                 {QStringLiteral("[values]"), joined(markers)}};
        break;
    }
    case Template::Match: {
        // Each column compared with the value as it would be bound to write it, so the data
        // source converts both alike: number formats, dates, padding. NULL equals nothing.
        // Where the collation folds case or trailing blanks, text columns are compared as bytes,
        // as the key is.
        Statement conditions = UTKeyCondition(exactMatch, keyField, int(columns.size()));
        for (qsizetype i = 0; i < columns.size(); ++i) {
            // Only a known text-typed field on a data source that compares keys as bytes gets
            // BINARY here.
            const qsizetype field = pFieldNameList.indexOf(columns.at(i));
            const bool bytes = pSQLBinaryKeys && field >= 0 && field < pFieldTypeList.size()
                               && isTextType(pFieldTypeList.at(field));
            const QString binary = bytes ? QStringLiteral("BINARY ") : QString();
            conditions.AppendSQL(QStringLiteral(" AND ") + binary + UTFormatElement(columns.at(i))
                                 + QStringLiteral(" = ") + binary);
            conditions.AppendValue(int(i), {});
        }
        fills = {{QStringLiteral("[columns]"), sql(QStringLiteral("*"))},
                 {QStringLiteral("[source]"), source},
                 {QStringLiteral("[conditions]"), conditions}};
        break;
    }
    case Template::Update: {
        QList<Statement> assignments;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            Statement assignment = sql(UTFormatElement(columns.at(i)) + QStringLiteral(" = "));
            assignment.AppendValue(int(i), {});
            assignments.append(assignment);
        }
        fills = {{QStringLiteral("[source]"), source},
                 {QStringLiteral("[values]"), joined(assignments)},
                 {QStringLiteral("[conditions]"), UTKeyCondition(exactMatch, keyField, int(columns.size()))}};
        break;
    }
    }
    // The filled text still binds value indexes, so its parameter list is read below as the
    // binding order.
    const Statement filled = UTFromTemplate(templateText, fills);

    // A program writes with a handful of shapes; one whose definition keeps changing should not
    // grow the list.
    constexpr qsizetype kShapeLimit = 16;
    // The oldest shape is dropped first once 16 are held.
    if (pShapes.size() >= kShapeLimit)
        pShapes.removeFirst();
    Shape shape{kind,          templateText, pTableName, pSQLQuoteChar, pSQLCastType, pCaseInsensitive,
                exactMatch,    keyField,     columns,    filled.text,   filled.markers, {}};
    for (const QVariant &parameter : filled.parameters)
        shape.order.append(parameter.toInt());
    pShapes.append(shape);
    return pShapes.last();
}

// Reorders the values by shape.order. For example, an UPDATE template that puts [conditions]
// before [values], with columns a and b, gives the order 2, 0, 1, so the key binds first.
DatabaseODBC::Statement DatabaseODBC::UTStatement(Template kind, bool exactMatch, const QString &keyField,
                                                  const QStringList &columns, const QList<Value> &values)
{
    const Shape &shape = UTShape(kind, exactMatch, keyField, columns);
    Statement statement;
    statement.text = shape.text;
    statement.markers = shape.markers;
    statement.parameters.reserve(shape.order.size());
    statement.literals.reserve(shape.order.size());
    for (const int index : shape.order) {
        statement.parameters.append(values.at(index).parameter);
        statement.literals.append(values.at(index).literal);
    }
    return statement;
}

// Offered for display before it runs, so the statement can be seen even when it then fails.
DatabaseODBC::Statement DatabaseODBC::SQLSelect(bool exactMatch, const QString &keyField, const QString &keyValue)
{
    const Statement statement =
        UTStatement(Template::Select, exactMatch, keyField, {}, {UTKeyValue(exactMatch, keyValue)});
    UTOfferSQL(statement);
    return statement;
}

DatabaseODBC::Statement DatabaseODBC::SQLDelete(bool exactMatch, const QString &keyField, const QString &keyValue)
{
    const Statement statement =
        UTStatement(Template::Delete, exactMatch, keyField, {}, {UTKeyValue(exactMatch, keyValue)});
    UTOfferSQL(statement);
    return statement;
}

// An insert has no key condition; exactMatch true and an empty key only make every insert of the
// same columns share one cache entry.
DatabaseODBC::Statement DatabaseODBC::SQLInsert(DefnParams *variables, DefnParams *fieldMap, Email *email)
{
    QStringList columns, fieldValues;
    QList<Value> values;
    UTMappedValues(variables, fieldMap, email, &columns, &values, &fieldValues);
    Statement statement = UTStatement(Template::Insert, true, QString(), columns, values);
    statement.fieldValues = fieldValues;
    UTOfferSQL(statement);
    return statement;
}

DatabaseODBC::Statement DatabaseODBC::SQLUpdate(bool exactMatch, const QString &keyField, const QString &keyValue,
                                                DefnParams *variables, DefnParams *fieldMap, Email *email)
{
    QStringList columns, fieldValues;
    QList<Value> values;
    UTMappedValues(variables, fieldMap, email, &columns, &values, &fieldValues);
    // Appended after the column values, so its index equals the column count that UTShape uses for
    // the key.
    values.append(UTKeyValue(exactMatch, keyValue));
    Statement statement = UTStatement(Template::Update, exactMatch, keyField, columns, values);
    statement.fieldValues = fieldValues;
    UTOfferSQL(statement);
    return statement;
}

// Checked at the moment the statement is built; the dialog blocks until it is answered.
void DatabaseODBC::UTOfferSQL(const Statement &statement)
{
    if (Keyboard::AsyncControlKey())
        DisplaySQL(statement.Display());
}

void DatabaseODBC::DisplaySQL(const QString &statement)
{
    // Titled with the program's name, not the name of its file.
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(BuildInfo::kProductName), kPlaceOnClipboard);
    QPushButton *place = box.addButton(QStringLiteral("Place on Clipboard"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(place);
    DialogSeam::Exec(&box);
    // Any way out other than the Place button leaves the clipboard alone.
    if (box.clickedButton() == place)
        Clipboard::SetText(statement);
}

// Always throws. DatabaseBusyException is chosen only when the database's current error is this
// same code and it reports a timeout; otherwise a DatabaseControllerException is raised.
void DatabaseODBC::UTStatementFailure(RecordOperation operation, const Statement &statement, int code,
                                      const QString &reason) const
{
    const QString *messageTemplate = &kReadFailure;
    switch (operation) {
    case RecordOperation::Read:
        break;
    case RecordOperation::Create:
        messageTemplate = &kCreateFailure;
        break;
    case RecordOperation::Update:
        messageTemplate = &kUpdateFailure;
        break;
    case RecordOperation::Delete:
        messageTemplate = &kDeleteFailure;
        break;
    }
    const QString message = withReason(
        gError->BuildMessage(*messageTemplate, 2,
                             Errors::Arguments({QString::number(code), pDatabaseName, pTableName, statement.Display()})),
        reason);
    // A lock that outlasted the wait would hold every later record as long.
    if (pODBCDatabase && pODBCDatabase->ErrorCode() == code && pODBCDatabase->TimedOut())
        throw DatabaseBusyException(code, message);
    throw DatabaseControllerException(code, message);
}

// Always throws DatabaseLinkLostException, which UTOnLiveLink passes on without running the
// statement again.
void DatabaseODBC::UTOutcomeUnknown(RecordOperation operation, const Statement &statement, int code,
                                    const QString &reason, bool duplicatesAllowed) const
{
    const QString change = operation == RecordOperation::Create   ? QStringLiteral("created")
                           : operation == RecordOperation::Update ? QStringLiteral("updated")
                                                                  : QStringLiteral("deleted");
    QStringList texts{pDatabaseName, pTableName, change, QString::number(code)};
    if (duplicatesAllowed)
        texts.append(pTableName);
    texts.append(statement.Display());
    const QString message = gError->BuildMessage(duplicatesAllowed ? kOutcomeUnknownDuplicatesAllowed : kOutcomeUnknown,
                                                 2, Errors::Arguments(texts));
    throw DatabaseLinkLostException(code, withReason(message, reason));
}

// An execute error throws before any commit. duplicatesAllowed only picks the wording of the
// outcome-unknown message.
void DatabaseODBC::UTRun(const Statement &statement, RecordOperation operation, bool duplicatesAllowed)
{
    ODBCDatabase &database = Database();
    database.SQLExecute(statement.text, statement.parameters);
    if (database.ErrorCode() != 0)
        UTStatementFailure(operation, statement, database.ErrorCode(), database.ErrorMessage());
    database.Commit();
    // A refused commit is a failed change, never a success. A link lost on the commit leaves
    // it unknown whether the change is in: it is not run again.
    if (const int code = database.ErrorCode(); code != 0) {
        // The error details are taken before Rollback, so they describe the commit.
        const QString reason = database.ErrorMessage();
        const bool linkLost = database.LinkLost();
        database.Rollback();
        if (linkLost)
            UTOutcomeUnknown(operation, statement, code, reason, duplicatesAllowed);
        UTStatementFailure(operation, statement, code, reason);
    }
}

// Each field value is preceded by kFieldSeparator, so with separator S the values a, "" and c give
// "SaSSc". With no entries the record is a lone S, so it never equals the "" that
// DBCreateNewRecord returns for a found duplicate.
QString DatabaseODBC::UTWrittenRecord(const Statement &statement)
{
    QString written;
    for (const QString &value : statement.fieldValues)
        written += kFieldSeparator + value;
    return written.isEmpty() ? kFieldSeparator : written;
}

QString DatabaseODBC::UTReadRecord(const QString &keyValue, bool exactMatch, const QString &keyField)
{
    return UTFirstRecord(SQLSelect(exactMatch, keyField, keyValue));
}

// Only the first row is taken, each column preceded by kFieldSeparator. A RecordCount of -1 is
// read as well as a positive count, and no row gives "".
QString DatabaseODBC::UTFirstRecord(const Statement &statement)
{
    ODBCDatabase &database = Database();
    auto rows = database.SQLSelect(statement.text, statement.parameters);
    if (database.ErrorCode() != 0)
        UTStatementFailure(RecordOperation::Read, statement, database.ErrorCode(), database.ErrorMessage());
    QString record;
    if (rows && (rows->RecordCount() > 0 || rows->RecordCount() == -1)) {
        rows->MoveFirst();
        if (!rows->IsEOF()) {
            for (int i = 1; i <= rows->FieldCount(); ++i) {
                record += kFieldSeparator + ImportData(fieldText(*rows, i));
                GiveWay();
            }
        }
        rows->Close();
    }
    return record;
}

QString DatabaseODBC::DBReadRecordByKey(bool exactMatch, const QString &keyField, const QString &keyVariable,
                                        DefnParams *variables, Email *email)
{
    try {
        // The key variable is evaluated once, outside the retry, so a reconnect does not run its
        // script again.
        const QString keyValue = UTVariableValue(variables, email, keyVariable);
        QString record;
        UTOnLiveLink([&] { record = UTReadRecord(keyValue, exactMatch, keyField); });
        return record;
    } catch (ScriptExecutionException &exception) {
        exception.SetErrorMessage(ScriptFailureMessage(RecordOperation::Read, keyVariable));
        throw;
    }
}

// The steps run in order: the key, the duplicate read when duplicates are refused ("" when a row
// with the key exists), the insert, then a read-back by exact key when RecordRead() asks for it.
// Each step gets at most one retry after a lost link; the insert gets none once its commit is in
// doubt.
QString DatabaseODBC::DBCreateNewRecord(bool allowDuplicates, const QString &keyField, const QString &keyVariable,
                                        DefnParams *variables, DefnParams *fieldMap, Email *email)
{
    try {
        const QString keyValue = UTVariableValue(variables, email, keyVariable);
        // The duplicate check and the insert share a transaction.
        struct ReadHold {
            ODBCDatabase &database;
            explicit ReadHold(ODBCDatabase &db) : database(db) { database.HoldReads(); }
            ~ReadHold() { database.ReleaseReads(); }
        } hold(Database());
        QString record;
        // Exact match, whatever the definition's key mode.
        if (!allowDuplicates) {
            UTOnLiveLink([&] { record = UTReadRecord(keyValue, true, keyField); });
            if (!record.isEmpty())
                return QString();
        }
        const Statement statement = SQLInsert(variables, fieldMap, email);
        UTOnLiveLink([&] { UTRun(statement, RecordOperation::Create, allowDuplicates); });
        // When the read-back finds nothing, the written field values are returned instead.
        if (RecordRead()) {
            UTOnLiveLink([&] { record = UTReadRecord(keyValue, true, keyField); });
            if (!record.isEmpty())
                return record;
        }
        // Not read back, or not to be found by its key (the key field is not mapped): the row
        // was still added, and its record is what was written.
        return UTWrittenRecord(statement);
    } catch (ScriptExecutionException &exception) {
        exception.SetErrorMessage(ScriptFailureMessage(RecordOperation::Create, keyVariable));
        throw;
    }
}

// Looks for a row whose key and every mapped column equal what this message would write. It
// returns that row's record, or "" when the comparison cannot be built, cannot be run or finds
// nothing. Only a lost link is raised.
QString DatabaseODBC::DBReadRecordAsWritten(const QString &keyField, const QString &keyVariable,
                                            DefnParams *variables, DefnParams *fieldMap, Email *email)
{
    // A record this message cannot make (a value its field refuses, a variable whose script
    // fails) is not the one there.
    Statement statement;
    try {
        QStringList columns;
        QList<Value> values;
        UTMappedValues(variables, fieldMap, email, &columns, &values, nullptr);
        values.append(UTKeyValue(true, UTVariableValue(variables, email, keyVariable)));
        statement = UTStatement(Template::Match, true, keyField, columns, values);
    } catch (const ScriptExecutionException &) {
        return QString();
    } catch (const DatabaseControllerException &) {
        return QString();
    }
    UTOfferSQL(statement);
    QString record;
    try {
        // Values bound for writing are compared as written, so a row that differs only in the data
        // source's formatting still matches.
        UTOnLiveLink([&] { record = UTFirstRecord(statement); });
    } catch (const DatabaseLinkLostException &) {
        throw;
    } catch (const DatabaseControllerException &) {
        // A column the data source cannot compare with a value: not shown to be the same.
        return QString();
    }
    return record;
}

// Without RecordRead the written values are returned. The read-back always uses an exact match on
// the key value, even after an inexact update.
QString DatabaseODBC::DBUpdateRecord(bool exactMatch, const QString &keyField, const QString &keyVariable,
                                     DefnParams *variables, DefnParams *fieldMap, Email *email)
{
    try {
        const QString keyValue = UTVariableValue(variables, email, keyVariable);
        const Statement statement = SQLUpdate(exactMatch, keyField, keyValue, variables, fieldMap, email);
        UTOnLiveLink([&] { UTRun(statement, RecordOperation::Update); });
        if (!RecordRead())
            return UTWrittenRecord(statement);
        QString record;
        UTOnLiveLink([&] { record = UTReadRecord(keyValue, true, keyField); });
        return record;
    } catch (ScriptExecutionException &exception) {
        exception.SetErrorMessage(ScriptFailureMessage(RecordOperation::Update, keyVariable));
        throw;
    }
}

void DatabaseODBC::DBDeleteRecord(bool exactMatch, const QString &keyField, const QString &keyVariable,
                                  DefnParams *variables, Email *email)
{
    try {
        // An inexact key deletes every row whose key starts with the value; nothing is returned.
        const Statement statement = SQLDelete(exactMatch, keyField, UTVariableValue(variables, email, keyVariable));
        UTOnLiveLink([&] { UTRun(statement, RecordOperation::Delete); });
    } catch (ScriptExecutionException &exception) {
        exception.SetErrorMessage(ScriptFailureMessage(RecordOperation::Delete, keyVariable));
        throw;
    }
}
