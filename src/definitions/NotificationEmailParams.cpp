/*
 * Checks, decodes and encodes the notification group's keys. Validate runs only when the send
 * switch reads "True", and appends each missing or malformed entry as a separate level-2 error, so
 * several faults are reported together. Read and Write convert between the stored form and the
 * page's Values; the message text, styles, alignments and HTML are kept in Base64. Write with the
 * switch off leaves only "False", removing every other key.
 */
#include "definitions/NotificationEmailParams.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "services/StringHandler.h"

namespace {
const QString kNoTo = QStringLiteral(
    "No 'to' address defined for notification email;A notification email has been specified however a recipient "
    "email address has not been defined. ");
const QString kNoFrom = QStringLiteral(
    "No 'from' address defined for notification email;A notification email has been specified however a 'from' "
    "address has not been defined. ");
const QString kInvalidFromText = QStringLiteral(
    "A notification email specified but invalid 'from' address;A notification email has been specified however the "
    "'from' email address is not of the correct format. ");
const QString kNoSubject = QStringLiteral(
    "A notification email specified but no subject defined;A notification email has been specified however a "
    "subject line has not been defined. ");
const char *const kSendKey = "NotificationSendEmail";
const char *const kFromKey = "NotificationFromAddress";
const char *const kModeKey = "NotificationSendMode";
const char *const kTextKey = "NotificationMessageText";
const char *const kStylesKey = "NotificationMessageStyles";
const char *const kAlignmentsKey = "NotificationMessageAlignments";
const char *const kHTMLKey = "NotificationMessageHTML";
const char *const kToKey = "NotificationToAddress";
const char *const kCcKey = "NotificationCcAddress";
const char *const kSubjectKey = "NotificationSubject";
const QString kNoMessage = QStringLiteral(
    "A notification email specified but no message defined;A notification email has been specified however a "
    "message body has not been defined. ");
}

// The same text is exposed publicly so that other code can report or recognise this message.
const QString NotificationEmailParams::kInvalidFromMessage = kInvalidFromText;

NotificationEmailParams::NotificationEmailParams(const QString &name) : DefnParams(name) {}

void NotificationEmailParams::Validate(Definition *definition)
{
    Q_UNUSED(definition);
    if (!IsOn(GetAttribute(QStringLiteral("NotificationSendEmail")).ToString()))
        return;
    // Values are trimmed, so an entry of only spaces counts as missing.
    const auto text = [this](const char *key) { return GetAttribute(QString::fromLatin1(key)).ToString().trimmed(); };
    if (text("NotificationToAddress").isEmpty())
        gError->Append(kNoTo, 2, QString());
    const QString from = text("NotificationFromAddress");
    // The address form is checked only when one is present, so an empty or malformed From gives
    // exactly one error.
    if (from.isEmpty())
        gError->Append(kNoFrom, 2, QString());
    else if (!gStringHandler->CheckValidEmailAddress(from))
        gError->Append(kInvalidFromText, 2, QString());
    if (text("NotificationSubject").isEmpty())
        gError->Append(kNoSubject, 2, QString());
    if (text("NotificationMessageText").isEmpty())
        gError->Append(kNoMessage, 2, QString());
}

bool NotificationEmailParams::IsOn(const QString &value)
{
    return value.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
}

NotificationEmailParams::Values NotificationEmailParams::Read(const DefnParams &group)
{
    const auto text = [&group](const char *key) { return group.GetAttribute(QString::fromLatin1(key)).ToString(); };
    Values values;
    values.send = IsOn(text(kSendKey));
    values.from = text(kFromKey);
    bool isNumber = false;
    // Surrounding spaces are ignored, so " 3 " gives 3. An absent or non-numeric value such as "x"
    // gives 0, so Read always fills sendMode.
    const qint32 mode = text(kModeKey).trimmed().toInt(&isNumber);
    values.sendMode = isNumber ? mode : 0;
    // The text, alignments and HTML go through the string handler's Base64 decoding, and styles go
    // through QByteArray directly.
    values.text = gStringHandler->DecryptBase64(text(kTextKey));
    // The style data is any bytes: never through text.
    values.styles = QByteArray::fromBase64(text(kStylesKey).toLatin1());
    values.alignments = gStringHandler->DecryptBase64(text(kAlignmentsKey));
    values.html = gStringHandler->DecryptBase64(text(kHTMLKey));
    values.to = text(kToKey);
    values.cc = text(kCcKey);
    values.subject = text(kSubjectKey);
    return values;
}

void NotificationEmailParams::Write(DefnParams &group, const Values &values)
{
    const auto set = [&group](const char *key, const QString &value) {
        group.SetAttribute(QString::fromLatin1(key), DefnValue(value));
    };
    // With the switch off, only "False" is written and all nine other keys are removed, whether or
    // not they exist.
    if (!values.send) {
        set(kSendKey, QStringLiteral("False"));
        for (const char *key : {kFromKey, kModeKey, kTextKey, kStylesKey, kAlignmentsKey, kHTMLKey, kToKey, kCcKey,
                                kSubjectKey})
            group.Remove(QString::fromLatin1(key));
        return;
    }
    set(kSendKey, QStringLiteral("True"));
    set(kTextKey, gStringHandler->EncryptBase64(values.text));
    set(kStylesKey, gStringHandler->EncryptBase64(values.styles));
    set(kAlignmentsKey, gStringHandler->EncryptBase64(values.alignments));
    set(kHTMLKey, gStringHandler->EncryptBase64(values.html));
    set(kToKey, values.to);
    set(kCcKey, values.cc);
    set(kSubjectKey, values.subject);
    set(kFromKey, values.from);
    // The test is on whether a value is present, so a mode of 0 is still written as "0"; only an
    // empty optional keeps the stored mode.
    if (values.sendMode)
        set(kModeKey, QString::number(*values.sendMode));
}
