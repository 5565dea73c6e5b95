#pragma once

#include <QString>
#include <optional>

// The days a retention preference keeps files: the number its text starts with. "Never", and
// any text that does not start with a number, keep everything (no value).
inline std::optional<qint64> RetentionDays(const QString &setting)
{
    const QString text = setting.trimmed();
    qsizetype digits = 0;
    while (digits < text.size() && digits < 9 && text.at(digits).isDigit())
        ++digits;
    if (digits == 0)
        return std::nullopt;
    return text.left(digits).toLongLong();
}
