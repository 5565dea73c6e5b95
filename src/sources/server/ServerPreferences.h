#pragma once

#include <QString>

// The numeric value of a server preference ("EmailServerTimeout", the ports) as the preferences
// store keeps numbers: its leading digits, 0 when there are none; the fallback when the store
// has no value (or there is no store yet).
qint32 ServerPreferenceNumber(const QString &key, const QString &fallback);
