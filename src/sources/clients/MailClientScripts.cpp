/*
 * Binds each client task to a compiled script resource and runs it through AppleScriptBridge.
 * Mailbox names and message numbers are passed as parameters in the order each script takes them.
 * Every function goes through run, so a script that cannot run becomes an EmailControllerException
 * naming its client. A reply the script does return is passed back unchanged for the caller to
 * test with IsErrorReply. ErrorCode and LeadingNumber read the number at the start of such
 * replies.
 */
#include "sources/clients/MailClientScripts.h"

#include "common/Globals.h"
#include "errors/EmailControllerException.h"
#include "errors/Errors.h"
#include "platform/AppleScriptBridge.h"
#include "platform/AppleScriptException.h"

#include <QVariantList>
#include <limits>

namespace {
const QString kScriptFailed =
    QStringLiteral("Unable to reach the email client;+ is unable to reach the email client '*' because *.");

const QString kEudora = QStringLiteral("Eudora (Classic)");
const QString kOSXMail = QStringLiteral("OSX Mail");
const QString kPowerMail = QStringLiteral("PowerMail");
const QString kOutlook = QStringLiteral("Outlook");
const QString kEntourage = QStringLiteral("Entourage");

// Message numbers go as integers, everything else as text: the value's type decides. A script
// that cannot run (no AppleScript on this system, osascript ending with an error) fails the
// client's operation like an error reply of the client does, so whoever asked reports it.
QString run(const QString &client, int resource, const QVariantList &parameters = {})
{
    try {
        return AppleScriptBridge::RunResource(resource, parameters);
    } catch (const AppleScriptException &exception) {
        // The exception carries the client's name, and its message is built from kScriptFailed
        // with the client and the bridge's reason as arguments.
        throw EmailControllerException(
            0, gError->BuildMessage(kScriptFailed, 2, Errors::Arguments({client, exception.Message})), 0, client);
    }
}

QString transfer(const QString &client, int resource, const QString &from, const QString &to, qint32 messageNo)
{
    // Every transfer script takes the source mailbox, then the target mailbox, then the message
    // number, the last one as an integer.
    return run(client, resource, {from, to, messageNo});
}
}

const QChar MailClientScripts::kErrorMark = QChar(3);

QString MailClientScripts::EudoraMailboxNames() { return run(kEudora, 169); }
void MailClientScripts::EudoraCloseWindow(const QString &inputMailbox) { run(kEudora, 170, {inputMailbox}); }
QString MailClientScripts::EudoraNoOfMessages(const QString &inputMailbox) { return run(kEudora, 172, {inputMailbox}); }
QString MailClientScripts::EudoraTransferMessage(const QString &from, const QString &to, qint32 messageNo)
{
    return transfer(kEudora, 174, from, to, messageNo);
}

QString MailClientScripts::OSXMailMessage(const QString &inputMailbox, qint32 messageNo)
{
    return run(kOSXMail, 175, {inputMailbox, messageNo, QStringLiteral("True")});
}
QString MailClientScripts::OSXMailMailboxNames() { return run(kOSXMail, 177); }
QString MailClientScripts::OSXMailNoOfMessages(const QString &inputMailbox) { return run(kOSXMail, 178, {inputMailbox}); }
void MailClientScripts::OSXMailCloseWindows() { run(kOSXMail, 179); }
QString MailClientScripts::OSXMailTransferMessage(const QString &from, const QString &to, qint32 messageNo)
{
    return transfer(kOSXMail, 181, from, to, messageNo);
}

QString MailClientScripts::PowerMailMessage(const QString &inputMailbox, qint32 messageNo)
{
    return run(kPowerMail, 182, {inputMailbox, messageNo, QVariant(false)});
}
QString MailClientScripts::PowerMailTransferMessage(const QString &from, const QString &to, qint32 messageNo)
{
    return transfer(kPowerMail, 183, from, to, messageNo);
}
QString MailClientScripts::PowerMailNoOfMessages(const QString &inputMailbox) { return run(kPowerMail, 184, {inputMailbox}); }
QString MailClientScripts::PowerMailMailboxNames() { return run(kPowerMail, 185); }

QString MailClientScripts::OutlookMailboxNames() { return run(kOutlook, 186); }
QString MailClientScripts::OutlookMessage(const QString &inputMailbox, qint32 messageNo)
{
    return run(kOutlook, 187, {inputMailbox, messageNo});
}
QString MailClientScripts::OutlookNoOfMessages(const QString &inputMailbox) { return run(kOutlook, 194, {inputMailbox}); }
QString MailClientScripts::OutlookTransferMessage(const QString &from, const QString &to, qint32 messageNo)
{
    return transfer(kOutlook, 195, from, to, messageNo);
}

QString MailClientScripts::EntourageMailboxNames() { return run(kEntourage, 196); }
QString MailClientScripts::EntourageNoOfMessages(const QString &inputMailbox) { return run(kEntourage, 198, {inputMailbox}); }
QString MailClientScripts::EntourageTransferMessage(const QString &from, const QString &to, qint32 messageNo)
{
    return transfer(kEntourage, 199, from, to, messageNo);
}

bool MailClientScripts::IsErrorReply(const QString &reply)
{
    // Only the first character is tested, so an empty reply is never an error reply.
    return reply.startsWith(kErrorMark);
}

qint32 MailClientScripts::ErrorCode(const QString &reply)
{
    // Example: the mark followed by "42 busy" gives 42, while the mark alone, or a reply without
    // the mark, gives 0.
    return IsErrorReply(reply) ? LeadingNumber(reply.mid(1)) : 0;
}

qint32 MailClientScripts::LeadingNumber(const QString &text)
{
    // Like BASIC's Val: blanks before the number are passed over.
    qsizetype start = 0;
    while (start < text.size() && (text.at(start) == QLatin1Char(' ') || text.at(start) == QLatin1Char('\t')))
        ++start;
    qsizetype end = start;
    // At most one sign is accepted, and it stays in the text passed to toLongLong.
    if (end < text.size() && (text.at(end) == QLatin1Char('-') || text.at(end) == QLatin1Char('+')))
        ++end;
    const qsizetype digits = end;
    // Only ASCII digits count, so any other Unicode digit ends the number like any other
    // character.
    while (end < text.size() && text.at(end).isDigit() && text.at(end).unicode() < 128)
        ++end;
    // Blanks or a sign with no digit after them give 0.
    if (end == digits)
        return 0;
    bool ok = false;
    // Sign and digits only fail to convert on 64-bit overflow, which gives 0. A value that fits in
    // 64 bits but not 32 is clamped, so "99999999999" gives 2147483647.
    const qint64 value = text.mid(start, end - start).toLongLong(&ok);
    if (!ok)
        return 0;
    return qint32(qBound(qint64(std::numeric_limits<qint32>::min()), value, qint64(std::numeric_limits<qint32>::max())));
}
