#include "sources/clients/MailClientScripts.h"

#include "platform/AppleScriptBridge.h"

#include <QVariantList>
#include <limits>

namespace {
// Message numbers go as integers, everything else as text: the value's type decides.
QString run(int resource, const QVariantList &parameters = {})
{
    return AppleScriptBridge::RunResource(resource, parameters);
}

QString transfer(int resource, const QString &from, const QString &to, qint32 messageNo)
{
    return run(resource, {from, to, messageNo});
}
}

const QChar MailClientScripts::kErrorMark = QChar(3);

QString MailClientScripts::EudoraMailboxNames() { return run(169); }
void MailClientScripts::EudoraCloseWindow(const QString &inputMailbox) { run(170, {inputMailbox}); }
QString MailClientScripts::EudoraNoOfMessages(const QString &inputMailbox) { return run(172, {inputMailbox}); }
QString MailClientScripts::EudoraTransferMessage(const QString &from, const QString &to, qint32 messageNo)
{
    return transfer(174, from, to, messageNo);
}

QString MailClientScripts::OSXMailMessage(const QString &inputMailbox, qint32 messageNo)
{
    return run(175, {inputMailbox, messageNo, QStringLiteral("True")});
}
QString MailClientScripts::OSXMailMailboxNames() { return run(177); }
QString MailClientScripts::OSXMailNoOfMessages(const QString &inputMailbox) { return run(178, {inputMailbox}); }
void MailClientScripts::OSXMailCloseWindows() { run(179); }
QString MailClientScripts::OSXMailTransferMessage(const QString &from, const QString &to, qint32 messageNo)
{
    return transfer(181, from, to, messageNo);
}

QString MailClientScripts::PowerMailMessage(const QString &inputMailbox, qint32 messageNo)
{
    return run(182, {inputMailbox, messageNo, QVariant(false)});
}
QString MailClientScripts::PowerMailTransferMessage(const QString &from, const QString &to, qint32 messageNo)
{
    return transfer(183, from, to, messageNo);
}
QString MailClientScripts::PowerMailNoOfMessages(const QString &inputMailbox) { return run(184, {inputMailbox}); }
QString MailClientScripts::PowerMailMailboxNames() { return run(185); }

QString MailClientScripts::OutlookMailboxNames() { return run(186); }
QString MailClientScripts::OutlookMessage(const QString &inputMailbox, qint32 messageNo)
{
    return run(187, {inputMailbox, messageNo});
}
QString MailClientScripts::OutlookNoOfMessages(const QString &inputMailbox) { return run(194, {inputMailbox}); }
QString MailClientScripts::OutlookTransferMessage(const QString &from, const QString &to, qint32 messageNo)
{
    return transfer(195, from, to, messageNo);
}

QString MailClientScripts::EntourageMailboxNames() { return run(196); }
QString MailClientScripts::EntourageNoOfMessages(const QString &inputMailbox) { return run(198, {inputMailbox}); }
QString MailClientScripts::EntourageTransferMessage(const QString &from, const QString &to, qint32 messageNo)
{
    return transfer(199, from, to, messageNo);
}

bool MailClientScripts::IsErrorReply(const QString &reply)
{
    return reply.startsWith(kErrorMark);
}

qint32 MailClientScripts::ErrorCode(const QString &reply)
{
    return IsErrorReply(reply) ? LeadingNumber(reply.mid(1)) : 0;
}

qint32 MailClientScripts::LeadingNumber(const QString &text)
{
    // Like BASIC's Val: blanks before the number are passed over.
    qsizetype start = 0;
    while (start < text.size() && (text.at(start) == QLatin1Char(' ') || text.at(start) == QLatin1Char('\t')))
        ++start;
    qsizetype end = start;
    if (end < text.size() && (text.at(end) == QLatin1Char('-') || text.at(end) == QLatin1Char('+')))
        ++end;
    const qsizetype digits = end;
    while (end < text.size() && text.at(end).isDigit() && text.at(end).unicode() < 128)
        ++end;
    if (end == digits)
        return 0;
    bool ok = false;
    const qint64 value = text.mid(start, end - start).toLongLong(&ok);
    if (!ok)
        return 0;
    return qint32(qBound(qint64(std::numeric_limits<qint32>::min()), value, qint64(std::numeric_limits<qint32>::max())));
}
