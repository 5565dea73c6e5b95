#include "errors/ApplicationException.h"

#include <QStringList>

ApplicationException::ApplicationException(qint32 code, const QString &message)
    : RuntimeException(message), pErrorCode(code)
{
}

QString ApplicationException::GetMessageText() const
{
    const QStringList fields = Message.split(QLatin1Char(';'));
    return fields.size() < 3 ? QString() : fields.at(2);
}
