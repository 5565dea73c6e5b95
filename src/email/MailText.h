#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The trimming rule of message text: spaces, tabs and line ends only (not the other white
// space QString::trimmed() knows), and the kinds of line of a header block.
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

// What one line (without its line end) of a header block is.
enum class HeaderLine {
    Empty,
    // Begins with white space: folded onto the header before it.
    Continuation,
    // Its first run of non-blank characters holds a colon: a header's name and value.
    Field,
    // Anything else: after a header it ends the block and begins the body, as mail readers take it.
    Text,
};

inline char16_t Unit(QChar c)
{
    return c.unicode();
}

inline char16_t Unit(char c)
{
    return char16_t(static_cast<unsigned char>(c));
}

// "\s" of the pattern engine.
inline bool IsPatternSpace(char16_t u)
{
    return u == ' ' || u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r';
}

// For text (QStringView) and raw bytes (QByteArrayView) alike.
template <typename View>
HeaderLine KindOfHeaderLine(View line)
{
    if (line.isEmpty())
        return HeaderLine::Empty;
    if (IsPatternSpace(Unit(line.front())))
        return HeaderLine::Continuation;
    for (const auto c : line) {
        const char16_t u = Unit(c);
        if (IsPatternSpace(u))
            break;
        if (u == u':')
            return HeaderLine::Field;
    }
    return HeaderLine::Text;
}

}
