#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The trimming rule of message text: spaces, tabs and line ends only (not the other white
// space QString::trimmed() knows).
namespace MailText {

template <typename Char>
inline bool IsTrimmable(Char c)
{
    return c == Char(' ') || c == Char('\t') || c == Char('\r') || c == Char('\n');
}

inline QString Trim(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && IsTrimmable(text.at(start).unicode()))
        ++start;
    while (end > start && IsTrimmable(text.at(end - 1).unicode()))
        --end;
    return text.mid(start, end - start).toString();
}

// A view, so that cutting a part out of a body copies its bytes once, not at every step.
inline QByteArrayView Trim(QByteArrayView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && IsTrimmable(text.at(start)))
        ++start;
    while (end > start && IsTrimmable(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start);
}

}
