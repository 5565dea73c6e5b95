/*
 * Parses and edits ODBC connection strings by position. Entries scans the text into each entry's
 * name and value offsets, keeping braced values whole, and every other method parses again through
 * it. The password methods find the first PWD or PASSWORD entry and cut or splice its value at
 * those offsets, leaving the rest of the text as it was. Value and DataSourceName strip blanks and
 * braces for reading.
 */
#include "platform/ODBCConnectionText.h"

namespace {
bool isPasswordName(const QString &name)
{
    return name.compare(QStringLiteral("PWD"), Qt::CaseInsensitive) == 0
           || name.compare(QStringLiteral("PASSWORD"), Qt::CaseInsensitive) == 0;
}
}

QList<ODBCConnectionText::Entry> ODBCConnectionText::Entries(const QString &text)
{
    QList<Entry> entries;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype equals = text.indexOf(QLatin1Char('='), i);
        if (equals < 0)
            break;
        const qsizetype separator = text.indexOf(QLatin1Char(';'), i);
        // A ";" before the next "=" ends a piece without "=", and that piece is skipped: in
        // "X;A=1", the "X" is dropped.
        if (separator >= 0 && separator < equals) {
            i = separator + 1;
            continue;
        }
        qsizetype end = equals + 1;
        // Blanks may stand before a braced value, whose ";" must not end it.
        while (end < text.size() && text.at(end) == QLatin1Char(' '))
            ++end;
        if (end < text.size() && text.at(end) == QLatin1Char('{')) {
            ++end;
            while (end < text.size()) {
                if (text.at(end) == QLatin1Char('}')) {
                    // Inside braces, "}}" is an escaped "}", so both characters are passed over; a
                    // single "}" closes the value.
                    if (end + 1 < text.size() && text.at(end + 1) == QLatin1Char('}'))
                        ++end;
                    else
                        break;
                }
                ++end;
            }
            // Steps past the closing brace. An unclosed brace runs to the end of the text.
            end = qMin(end + 1, text.size());
        }
        // Any text after the closing brace, up to the next ";", still belongs to this value.
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), end);
        end = semicolon < 0 ? text.size() : semicolon;
        // For example, "DSN=x;PWD=" yields ("DSN", 4, 1) and ("PWD", 10, 0).
        entries.append({text.mid(i, equals - i).trimmed(), equals + 1, end - equals - 1});
        // When the text ends without ";", this goes past the end and the loop stops.
        i = end + 1;
    }
    return entries;
}

std::optional<QString> ODBCConnectionText::Value(const QString &text, const QString &name)
{
    for (const Entry &entry : Entries(text)) {
        if (entry.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QString value = text.mid(entry.start, entry.length).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('{')) && value.endsWith(QLatin1Char('}')))
            return value.mid(1, value.size() - 2).replace(QStringLiteral("}}"), QStringLiteral("}"));
        return value;
    }
    return std::nullopt;
}

QString ODBCConnectionText::DataSourceName(const QString &text)
{
    return Value(text, QStringLiteral("DSN")).value_or(QString());
}

QString ODBCConnectionText::OfDataSource(const QString &name, bool passwordInStore)
{
    return QStringLiteral("DSN=") + name + (passwordInStore ? QStringLiteral(";PWD=") : QString());
}

QString ODBCConnectionText::DataSourceWithStoredPassword(const QString &text)
{
    const QList<Entry> entries = Entries(text);
    // The entry test also accepts spacing or letter case that the chooser never writes, such as "
    // dsn = x ; pwd=". Comparing with the text from OfDataSource rejects those.
    if (entries.size() != 2 || entries.at(0).name.compare(QStringLiteral("DSN"), Qt::CaseInsensitive) != 0
        || !isPasswordName(entries.at(1).name) || entries.at(1).length != 0)
        return QString();
    const QString name = DataSourceName(text);
    return text == OfDataSource(name, true) ? name : QString();
}

bool ODBCConnectionText::PasswordSpan(const QString &text, qsizetype &start, qsizetype &length)
{
    for (const Entry &entry : Entries(text)) {
        if (isPasswordName(entry.name)) {
            start = entry.start;
            length = entry.length;
            return true;
        }
    }
    return false;
}

QString ODBCConnectionText::WithoutPassword(const QString &text, QString *secret)
{
    qsizetype start = 0;
    qsizetype length = 0;
    if (secret)
        secret->clear();
    // An empty password entry is already in its stored form, so the text comes back unchanged and
    // secret stays empty.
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
    // For example, "DSN=x;PWD=;UID=u" loses "PWD=;" and becomes "DSN=x;UID=u".
    if (start < text.size())
        return QString(text).remove(entry, start + 1 - entry);
    // The password entry is last, so it goes together with the ";" before it: "DSN=x;PWD=" gives
    // "DSN=x". When it is the only entry, "PWD=" gives an empty text.
    return QString(text).remove(qMax<qsizetype>(entry - 1, 0), start - qMax<qsizetype>(entry - 1, 0));
}

QString ODBCConnectionText::Braced(const QString &password)
{
    // For example, "ab" stays as it is, "a;b}" becomes "{a;b}}}" and " x" becomes "{ x}".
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
