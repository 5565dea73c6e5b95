/*
 * Reads the preference through gPreferences, uses the fallback when it is empty, and keeps only a
 * leading signed integer: " 42abc" gives 42 and "abc" gives 0.
 */
#include "sources/server/ServerPreferences.h"

#include "common/Globals.h"
#include "services/Preferences.h"

#include <QRegularExpression>

qint32 ServerPreferenceNumber(const QString &key, const QString &fallback)
{
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?[0-9]+)"));
    QString text = gPreferences ? gPreferences->GetPreference(key) : QString();
    if (text.isEmpty())
        text = fallback;
    const QRegularExpressionMatch match = number.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}
