#pragma once

#include "platform/RuntimeException.h"

// A failure carrying a collector message (level;Title;Body) and an outside party's error code.
class ApplicationException : public RuntimeException {
public:
    ApplicationException(qint32 code, const QString &message);

    qint32 GetErrorCode() const { return pErrorCode; }
    QString GetErrorMessage() const { return Message; }
    QString GetMessageText() const;
    void SetErrorMessage(const QString &message) { Message = message; }

private:
    qint32 pErrorCode = 0;
};

class ScriptException : public ApplicationException { using ApplicationException::ApplicationException; };
class ScriptExecutionException : public ApplicationException { using ApplicationException::ApplicationException; };
class EmailException : public ApplicationException { using ApplicationException::ApplicationException; };
class NoInternetException : public ApplicationException { using ApplicationException::ApplicationException; };
class ControllerException : public ApplicationException { using ApplicationException::ApplicationException; };
class DatabaseControllerException : public ControllerException { using ControllerException::ControllerException; };
// The database takes no further record for now: the definition ends, and its messages stay at
// their source for the next run.
class DatabaseUnavailableException : public DatabaseControllerException { using DatabaseControllerException::DatabaseControllerException; };
// The link to the database is lost and could not be made again.
class DatabaseLinkLostException : public DatabaseUnavailableException { using DatabaseUnavailableException::DatabaseUnavailableException; };
// A statement waited out its time-out, or met a lock another session holds: the next would too.
class DatabaseBusyException : public DatabaseUnavailableException { using DatabaseUnavailableException::DatabaseUnavailableException; };
class NotificationEmailException : public ApplicationException { using ApplicationException::ApplicationException; };
