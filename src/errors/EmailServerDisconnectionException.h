#pragma once

#include "errors/ApplicationException.h"

// The link to a mail server was lost while logged in. Deliberately not an
// EmailControllerException: callers handle a lost link apart from a failed operation.
class EmailServerDisconnectionException : public ControllerException {
public:
    EmailServerDisconnectionException(qint32 code, const QString &message)
        : ControllerException(code, message) {}
    EmailServerDisconnectionException(qint32 code, const QString &message, qint32 serverAction,
                                      const QString &serverHost)
        : ControllerException(code, message), pServerAction(serverAction), pServerHost(serverHost) {}

    qint32 GetServerAction() const { return pServerAction; }
    QString GetServerHost() const { return pServerHost; }

private:
    qint32 pServerAction = 0;
    QString pServerHost;
};
