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
const QString kInvalidFrom = QStringLiteral(
    "A notification email specified but invalid 'from' address;A notification email has been specified however the "
    "'from' email address is not of the correct format. ");
const QString kNoSubject = QStringLiteral(
    "A notification email specified but no subject defined;A notification email has been specified however a "
    "subject line has not been defined. ");
const QString kNoMessage = QStringLiteral(
    "A notification email specified but no message defined;A notification email has been specified however a "
    "message body has not been defined. ");
}

NotificationEmailParams::NotificationEmailParams(const QString &name) : DefnParams(name) {}

void NotificationEmailParams::Validate(Definition *definition)
{
    Q_UNUSED(definition);
    if (GetAttribute(QStringLiteral("NotificationSendEmail")).ToString().compare(QStringLiteral("True"),
                                                                                 Qt::CaseInsensitive) != 0)
        return;
    const auto text = [this](const char *key) { return GetAttribute(QString::fromLatin1(key)).ToString().trimmed(); };
    if (text("NotificationToAddress").isEmpty())
        gError->Append(kNoTo, 2, QString());
    const QString from = text("NotificationFromAddress");
    if (from.isEmpty())
        gError->Append(kNoFrom, 2, QString());
    else if (!gStringHandler->CheckValidEmailAddress(from))
        gError->Append(kInvalidFrom, 2, QString());
    if (text("NotificationSubject").isEmpty())
        gError->Append(kNoSubject, 2, QString());
    if (text("NotificationMessageText").isEmpty())
        gError->Append(kNoMessage, 2, QString());
}
