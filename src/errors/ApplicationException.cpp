/*
 * Stores an error code beside the collector message; the message text is only its body, after the
 * title.
 */
#include "errors/ApplicationException.h"

#include "errors/ErrorList.h"

ApplicationException::ApplicationException(qint32 code, const QString &message)
    : RuntimeException(message), pErrorCode(code)
{
}

QString ApplicationException::GetMessageText() const
{
    return ErrorList::BodyOf(Message);
}
