#include "platform/ODBCConnectionText.h"

bool ODBCConnectionText::PasswordSpan(const QString &text, qsizetype &start, qsizetype &length)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype equals = text.indexOf(QLatin1Char('='), i);
        if (equals < 0)
            return false;
        const QString name = text.mid(i, equals - i).trimmed();
        qsizetype end = equals + 1;
        // Blanks may stand before a braced value, whose ";" must not end it.
        while (end < text.size() && text.at(end) == QLatin1Char(' '))
            ++end;
        if (end < text.size() && text.at(end) == QLatin1Char('{')) {
            ++end;
            while (end < text.size()) {
                if (text.at(end) == QLatin1Char('}')) {
                    if (end + 1 < text.size() && text.at(end + 1) == QLatin1Char('}'))
                        ++end;
                    else
                        break;
                }
                ++end;
            }
            end = qMin(end + 1, text.size());
        }
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), end);
        end = semicolon < 0 ? text.size() : semicolon;
        if (name.compare(QStringLiteral("PWD"), Qt::CaseInsensitive) == 0
            || name.compare(QStringLiteral("PASSWORD"), Qt::CaseInsensitive) == 0) {
            start = equals + 1;
            length = end - start;
            return true;
        }
        i = end + 1;
    }
    return false;
}

QString ODBCConnectionText::WithoutPassword(const QString &text, QString *secret)
{
    qsizetype start = 0;
    qsizetype length = 0;
    if (secret)
        secret->clear();
    if (!PasswordSpan(text, start, length) || length == 0)
        return text;
    if (secret)
        *secret = text.mid(start, length);
    return QString(text).remove(start, length);
}

bool ODBCConnectionText::HasEmptyPassword(const QString &text)
{
    qsizetype start = 0;
    qsizetype length = 0;
    return PasswordSpan(text, start, length) && length == 0;
}

QString ODBCConnectionText::WithPassword(const QString &text, const QString &secret)
{
    qsizetype start = 0;
    qsizetype length = 0;
    if (!PasswordSpan(text, start, length) || length != 0)
        return text;
    if (!secret.isEmpty())
        return QString(text).insert(start, secret);
    // The entry's name begins after the separator before it: a name holds no ";".
    const qsizetype entry = text.lastIndexOf(QLatin1Char(';'), start - 1) + 1;
    if (start < text.size())
        return QString(text).remove(entry, start + 1 - entry);
    return QString(text).remove(qMax<qsizetype>(entry - 1, 0), start - qMax<qsizetype>(entry - 1, 0));
}

QString ODBCConnectionText::Braced(const QString &password)
{
    const bool plain = !password.contains(QLatin1Char(';')) && !password.contains(QLatin1Char('{'))
                       && !password.contains(QLatin1Char('}')) && password == password.trimmed();
    if (plain)
        return password;
    return QStringLiteral("{") + QString(password).replace(QStringLiteral("}"), QStringLiteral("}}")) + QStringLiteral("}");
}

QString ODBCConnectionText::SecretKey(const QString &textWithoutPassword)
{
    return QStringLiteral("ODBC ") + textWithoutPassword;
}
