#pragma once

#include "errors/ApplicationException.h"

// A mail server, mail client or SMTP failure, with the action under way and the host or client.
class EmailControllerException : public ControllerException {
public:
    EmailControllerException(qint32 code, const QString &message)
        : ControllerException(code, message) {}
    EmailControllerException(qint32 code, const QString &message, qint32 serverAction, const QString &serverHost,
                             const QString &reason = QString())
        : ControllerException(code, message), pServerAction(serverAction), pServerHost(serverHost), pReason(reason) {}

    qint32 GetServerAction() const { return pServerAction; }
    QString GetServerHost() const { return pServerHost; }
    // Why it failed, as it follows "because" in the message; empty where the message alone says.
    QString GetReason() const { return pReason; }

private:
    qint32 pServerAction = 0;
    QString pServerHost;
    QString pReason;
};
