#pragma once

#include <QString>

// The compiled scripts that drive the desktop mail clients, one function per client and task,
// each bound to its script resource number. Replies come back as the script gives them; a reply
// beginning with kErrorMark reports the client's error number (see ErrorCode). A script that
// cannot run raises EmailControllerException with the reason.
class MailClientScripts {
public:
    static const QChar kErrorMark;

    static QString EudoraMailboxNames();
    static void EudoraCloseWindow(const QString &inputMailbox);
    static QString EudoraNoOfMessages(const QString &inputMailbox);
    static QString EudoraTransferMessage(const QString &fromMailbox, const QString &toMailbox, qint32 messageNo);

    static QString OSXMailMessage(const QString &inputMailbox, qint32 messageNo);
    static QString OSXMailMailboxNames();
    static QString OSXMailNoOfMessages(const QString &inputMailbox);
    static void OSXMailCloseWindows();
    static QString OSXMailTransferMessage(const QString &fromMailbox, const QString &toMailbox, qint32 messageNo);

    static QString PowerMailMessage(const QString &inputMailbox, qint32 messageNo);
    static QString PowerMailTransferMessage(const QString &fromMailbox, const QString &toMailbox, qint32 messageNo);
    static QString PowerMailNoOfMessages(const QString &inputMailbox);
    static QString PowerMailMailboxNames();

    static QString OutlookMailboxNames();
    static QString OutlookMessage(const QString &inputMailbox, qint32 messageNo);
    static QString OutlookNoOfMessages(const QString &inputMailbox);
    static QString OutlookTransferMessage(const QString &fromMailbox, const QString &toMailbox, qint32 messageNo);

    static QString EntourageMailboxNames();
    static QString EntourageNoOfMessages(const QString &inputMailbox);
    static QString EntourageTransferMessage(const QString &fromMailbox, const QString &toMailbox, qint32 messageNo);

    // True when the reply reports a failure.
    static bool IsErrorReply(const QString &reply);
    // The leading decimal number (sign included) after the error mark; 0 when there is none.
    static qint32 ErrorCode(const QString &reply);
    // The leading decimal number of a count reply; 0 when there is none.
    static qint32 LeadingNumber(const QString &text);
};
