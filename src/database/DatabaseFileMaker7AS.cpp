/*
 * Drives FileMaker Pro through AppleScript resources, with one script run for each record
 * primitive. Each PGI method starts from UTParameters (the database's path, its file name and,
 * where asked, the layout held in pTableName), adds its own values and hands the list to the
 * matching FM7…AS runner. Every runner goes through UTRunScript to AppleScriptBridge::RunResource.
 * UTReply converts the raw result with ImportData and either returns it or turns a reply that
 * starts with the Chr(3) mark into a CancelException or a DatabaseControllerException built by
 * UTFail. A record primitive that gets past UTReply then calls UTBringToFront.
 */
#include "database/DatabaseFileMaker7AS.h"

#include "database/DBFolder.h"
#include "definitions/DefnParams.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "platform/AppleScriptBridge.h"
#include "platform/AppleScriptException.h"
#include "platform/CancelException.h"
#include "ui/dialogs/WindowHandler.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// The one message template for every failure this class raises; its '*' takes the single reason
// argument, which is given in UTFail and in UTRunScript.
const QString kOperationFailed =
    QStringLiteral("FileMaker database operation failed;The requested FileMaker database operation failed because *");
// The first character of a failure reply. Splitting on it gives the empty text before the mark as
// field 0, then the code as field 1 and the detail as field 2.
const QChar kFailureMark(3);

// Booleans travel in the parameter list as the text "true" or "false".
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The reason text for code -1712 with the request word filled in; for example,
// timeoutReason("read") gives "...to the read request within the allocated timeout period
// (-1712)".
QString timeoutReason(const char *request)
{
    return QStringLiteral("FileMaker failed to respond to the %1 request within the allocated timeout period (-1712)")
        .arg(QString::fromLatin1(request));
}
}

// A null group leaves the name, the layout and the field names empty. The file is the databases
// folder joined with the name plus ".fp7", so the name Orders in folder F gives F/Orders.fp7. With
// no databases folder, both pDatabaseFile and pDatabasePath stay empty.
DatabaseFileMaker7AS::DatabaseFileMaker7AS(DefnParams *group, ActionStatusControl *progressControl)
{
    const auto text = [group](const char *key) {
        return group ? group->GetAttribute(QString::fromLatin1(key)).ToString() : QString();
    };
    pDatabaseName = text("FM7DatabaseName");
    const QString folder = DBFolder::DatabasesFolder();
    pDatabaseFile = folder.isEmpty() ? QString() : QDir(folder).filePath(pDatabaseName + QStringLiteral(".fp7"));
    pDatabasePath = pDatabaseFile.isEmpty() ? QString() : QFileInfo(pDatabaseFile).absoluteFilePath();
    pTableName = text("FM7TableName");
    pFieldNames = text("DatabaseTableFieldNames");
    SetProgressControl(progressControl);
    pDatabaseDescription = QStringLiteral("the FileMaker Pro (Version 7/8) database");
}

// Element 0 is the absolute path and element 1 the bare file name (empty when no file was set).
// Element 2 is the layout, which only PGITableNames leaves out.
QVariantList DatabaseFileMaker7AS::UTParameters(bool withLayout) const
{
    // The file's name is read at each call: an alias may have been renamed since.
    QVariantList parameters{pDatabasePath, pDatabaseFile.isEmpty() ? QString() : QFileInfo(pDatabaseFile).fileName()};
    if (withLayout)
        parameters.append(pTableName);
    return parameters;
}

// After the three common values come the key field, the key value, the duplicates flag, the field
// separator and the sub-field separator, in that order. UTReply throws on a failure reply, so the
// program only comes to the front after a reply without the mark.
QString DatabaseFileMaker7AS::PGIReadNewRecord(bool allowDuplicates, const QString &keyField, const QString &keyValue)
{
    QVariantList parameters = UTParameters(true);
    parameters << keyField << keyValue << flag(allowDuplicates) << kFieldSeparator << kSubFieldSeparator;
    const QString reply = UTReply(Primitive::ReadNewRecord, FM7ReadNewRecordAS(parameters));
    UTBringToFront();
    return reply;
}

// The reply is only tested for failure and then dropped. The record's values go in joined by the
// caller's separator, while the sub-field separator is always the class's own.
void DatabaseFileMaker7AS::PGIWriteRecord(const QString &recordId, const QString &recordValues,
                                          const QString &fieldSeparator)
{
    QVariantList parameters = UTParameters(true);
    parameters << recordId << recordValues << fieldSeparator << kSubFieldSeparator;
    UTReply(Primitive::WriteRecord, FM7WriteRecordAS(parameters));
    UTBringToFront();
}

QString DatabaseFileMaker7AS::PGIReadRecordByKey(bool exactMatch, const QString &keyField, const QString &keyValue)
{
    QVariantList parameters = UTParameters(true);
    parameters << keyField << keyValue << flag(exactMatch) << kFieldSeparator << kSubFieldSeparator;
    // The raw reply is kept because UTReply turns a -1728 reply into "". Only such a reply still
    // starts with the failure mark after ImportData, and that is what the test below uses to tell
    // it from a real answer.
    const QString raw = FM7GetRecordByKeyAS(parameters);
    const QString reply = UTReply(Primitive::ReadRecordByKey, raw);
    // "No matching record" is an answer, not a success of FileMaker's: the program stays behind.
    if (!(reply.isEmpty() && ImportData(raw.toUtf8()).startsWith(kFailureMark)))
        UTBringToFront();
    return reply;
}

void DatabaseFileMaker7AS::PGIDeleteRecord(bool exactMatch, const QString &keyField, const QString &keyValue)
{
    QVariantList parameters = UTParameters(true);
    parameters << keyField << keyValue << flag(exactMatch);
    UTReply(Primitive::DeleteRecord, FM7DeleteRecordByKeyAS(parameters));
    UTBringToFront();
}

// The reply is "names;types", each part a comma list matched by index; text after a second ';' is
// ignored. For example, "Name,Tags;text,xxrFxdY" gives "Name,Tags[]". With no ';' there are no
// types, so no name gets "[]", and an empty names part gives "".
QString DatabaseFileMaker7AS::PGITableFieldNames()
{
    const QString reply = UTReply(Primitive::TableFieldNames, FM7GetFieldNamesAS(UTParameters(true)));
    const qsizetype semicolon = reply.indexOf(kSemiColon);
    const QString namesPart = semicolon < 0 ? reply : reply.left(semicolon);
    const QString typesPart = semicolon < 0 ? QString() : reply.mid(semicolon + 1).section(kSemiColon, 0, 0);
    if (namesPart.isEmpty())
        return QString();
    const QStringList names = namesPart.split(kComma);
    const QStringList types = typesPart.split(kComma);
    QString result;
    for (qsizetype k = 0; k < names.size(); ++k) {
        QString name = names.at(k);
        // A repeating field's type ends in "rFxd" and one more character.
        if (types.value(k).right(5).left(4).compare(QLatin1String("rFxd"), Qt::CaseInsensitive) == 0)
            name += QStringLiteral("[]");
        if (!result.isEmpty())
            result += kComma;
        result += name;
        // Gives way once per field name, so a long listing does not hold up the other threads.
        GiveWay();
    }
    return result;
}

// Only the path and the file name go in, because table names belong to the database, not to a
// layout.
QString DatabaseFileMaker7AS::PGITableNames()
{
    return UTReply(Primitive::TableNames, FM7GetTableNamesAS(UTParameters(false)));
}

// The order of the tests matters. First, -1728 on a key read becomes "". Next, cancellation (-128
// as the detail or -17006 as the code) raises CancelException ahead of the timeout and the
// specific checks. Anything no branch catches falls to the generic "error code = …" message. Past
// the mark test every path returns or throws, since UTFail never returns.
QString DatabaseFileMaker7AS::UTReply(Primitive primitive, const QString &rawReply)
{
    const QString reply = ImportData(rawReply.toUtf8());
    if (!reply.startsWith(kFailureMark))
        return reply;
    // For example, "Chr(3)-1712Chr(3)x" splits into "", "-1712" and "x"; a missing field reads as
    // "" through value().
    const QStringList fields = reply.split(kFailureMark);
    const QString code = fields.value(1).trimmed();
    const QString detail = fields.value(2).trimmed();

    if (code == QLatin1String("-1728") && primitive == Primitive::ReadRecordByKey)
        return QString();
    if (detail == QLatin1String("-128") || code == QLatin1String("-17006"))
        throw CancelException();
    const QString layout = QStringLiteral("' in database '") + pDatabaseName + QLatin1Char('\'');
    if (code == QLatin1String("-1712")) {
        // The cases need no break because UTFail is [[noreturn]]; each primitive throws with its
        // own request word, and both listings share "listing".
        switch (primitive) {
        case Primitive::ReadNewRecord:
            UTFail(code, timeoutReason("creation"));
        case Primitive::ReadRecordByKey:
            UTFail(code, timeoutReason("read"));
        case Primitive::WriteRecord:
            UTFail(code, timeoutReason("write"));
        case Primitive::DeleteRecord:
            UTFail(code, timeoutReason("deletion"));
        case Primitive::TableFieldNames:
        case Primitive::TableNames:
            UTFail(code, timeoutReason("listing"));
        }
    }
    // -17007 gets its own reason only on record creation; on any other primitive it reaches the
    // generic message.
    if (code == QLatin1String("-17007") && primitive == Primitive::ReadNewRecord)
        UTFail(code, QStringLiteral("invalid data was detected whilst creating a new record via layout '") + pTableName
                         + layout + QStringLiteral(" (-17007)"));
    // Three checks apply to writes only: -17005 as the code, -10006 as the detail and -10011 as
    // the code.
    if (primitive == Primitive::WriteRecord) {
        if (code == QLatin1String("-17005"))
            UTFail(code, QStringLiteral("invalid data was detected whilst writing a record via layout '") + pTableName
                             + layout + QStringLiteral(" (-17005)"));
        if (detail == QLatin1String("-10006"))
            UTFail(code, QStringLiteral("some data was unable to be written to at least one field in layout '")
                             + pTableName + QStringLiteral("' (-10006)"));
        if (code == QLatin1String("-10011"))
            UTFail(code, QStringLiteral("the same record was being updated by another user at the same time"));
    }
    // For example, code -1 on a deletion gives "error code = -1 was detected whilst deleting a
    // record via layout 'L' in database 'D'".
    QString phrase;
    QString closing = pTableName + layout;
    switch (primitive) {
    case Primitive::ReadNewRecord:
        phrase = QStringLiteral(" was detected whilst creating a new record via layout '");
        break;
    case Primitive::ReadRecordByKey:
        phrase = QStringLiteral(" was detected whilst reading a record via layout '");
        break;
    case Primitive::WriteRecord:
        phrase = QStringLiteral(" was detected whilst writing a record via layout '");
        break;
    case Primitive::DeleteRecord:
        phrase = QStringLiteral(" was detected whilst deleting a record via layout '");
        break;
    case Primitive::TableFieldNames:
        phrase = QStringLiteral(" was detected whilst reading field names for table '");
        break;
    case Primitive::TableNames:
        phrase = QStringLiteral(" was detected whilst reading table names for database '");
        // A table listing has no layout, so its message names only the database.
        closing = pDatabaseName + QLatin1Char('\'');
        break;
    }
    UTFail(code, QStringLiteral("error code = ") + code + phrase + closing);
}

// Takes the leading signed integer of the code text: "-10011" gives -10011 and "-12x" gives -12.
// Text that does not start with a digit or a sign, or a number too large for an int (toInt then
// fails), gives code 0.
void DatabaseFileMaker7AS::UTFail(const QString &errorCode, const QString &reason) const
{
    static const QRegularExpression leadingNumber(QStringLiteral("^[+-]?\\d+"));
    const QRegularExpressionMatch number = leadingNumber.match(errorCode);
    bool ok = false;
    const qint32 code = number.hasMatch() ? number.captured().toInt(&ok) : 0;
    throw DatabaseControllerException(ok ? code : 0,
                                      gError->BuildMessage(kOperationFailed, 2, Errors::Arguments({reason})));
}

// Reads only the globals. Nothing happens when there is no window handler or when processing is
// not in the foreground.
void DatabaseFileMaker7AS::UTBringToFront()
{
    if (gForegroundProcessing && gWindowHandler)
        gWindowHandler->BringToForeground();
}

QString DatabaseFileMaker7AS::UTRunScript(int resource, const QVariantList &parameters)
{
    // The parameters go to the script in one run; the other threads get their turns first.
    for (qsizetype i = 0; i < parameters.size(); ++i)
        GiveWay();
    try {
        // An AppleScriptException becomes a DatabaseControllerException with code 0 and the
        // script's message as the reason; any other exception passes through unchanged.
        return AppleScriptBridge::RunResource(resource, parameters);
    } catch (const AppleScriptException &exception) {
        // Why the script could not run (no AppleScript here, a missing script) in the
        // database's own words.
        throw DatabaseControllerException(
            0, gError->BuildMessage(kOperationFailed, 2, Errors::Arguments({exception.Message})));
    }
}

// Each runner only pairs its primitive with a resource number from the Script enum.
QString DatabaseFileMaker7AS::FM7GetRecordByKeyAS(const QVariantList &parameters)
{
    return UTRunScript(kGetRecordByKey, parameters);
}

QString DatabaseFileMaker7AS::FM7GetTableNamesAS(const QVariantList &parameters)
{
    return UTRunScript(kGetTableNames, parameters);
}

QString DatabaseFileMaker7AS::FM7WriteRecordAS(const QVariantList &parameters)
{
    return UTRunScript(kWriteRecord, parameters);
}

QString DatabaseFileMaker7AS::FM7DeleteRecordByKeyAS(const QVariantList &parameters)
{
    return UTRunScript(kDeleteRecordByKey, parameters);
}

QString DatabaseFileMaker7AS::FM7GetFieldNamesAS(const QVariantList &parameters)
{
    return UTRunScript(kGetFieldNames, parameters);
}

QString DatabaseFileMaker7AS::FM7ReadNewRecordAS(const QVariantList &parameters)
{
    return UTRunScript(kReadNewRecord, parameters);
}
