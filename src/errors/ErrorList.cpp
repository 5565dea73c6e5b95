/*
 * Collects one thread's "level;Title;Body" messages in order, keeping the highest level added,
 * never below 0, as each arrives. The static readers split a message on semicolons, and LevelOf
 * reads its first field as a number.
 */
#include "errors/ErrorList.h"

#include "common/Globals.h"
#include "platform/RuntimeException.h"

#include <limits>

ErrorList::ErrorList(const QString &message)
{
    AddMessage(message);
}

void ErrorList::AddMessage(const QString &message)
{
    // The highest level is kept on every add, so GetMaxLevel never rescans the list.
    pMaxLevel = std::max(pMaxLevel, LevelOf(message));
    pMessages.append(message);
}

QString ErrorList::GetMessage(qint32 index) const
{
    if (index < 0 || index >= pMessages.size())
        throw OutOfBoundsException(QStringLiteral("No message at index %1").arg(index));
    return pMessages.at(index);
}

QString ErrorList::GetMessageBody(qint32 index) const
{
    return BodyOf(GetMessage(index));
}

QString ErrorList::TitleOf(const QString &message)
{
    return message.section(kSemiColon, 1, 1);
}

QString ErrorList::BodyOf(const QString &message)
{
    return message.section(kSemiColon, 2);
}

qint32 ErrorList::LevelOf(const QString &message)
{
    // Reads a number the way the run time's Val does: leading blanks, a sign, then digits;
    // whatever follows the digits is ignored.
    const QString field = message.section(kSemiColon, 0, 0);
    qsizetype i = 0;
    while (i < field.size() && field.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < field.size() && (field.at(i) == QLatin1Char('-') || field.at(i) == QLatin1Char('+'))) {
        negative = field.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    // Only ASCII digits count: digits of other scripts pass isDigit, but subtracting '0' from them
    // would not give their value.
    for (; i < field.size() && field.at(i).isDigit() && field.at(i).unicode() < 128; ++i) {
        value = value * 10 + (field.at(i).unicode() - '0');
        // Clamped at every digit, so value cannot overflow however long the run is: "99999999999"
        // gives 2147483647, and a leading "-" then gives its negative.
        if (value > std::numeric_limits<qint32>::max())
            value = std::numeric_limits<qint32>::max();
    }
    return qint32(negative ? -value : value);
}
