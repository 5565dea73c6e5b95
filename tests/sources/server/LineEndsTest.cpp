/*
 * Checks WithCRLineEnds against a table of inputs, where each CRLF, lone LF or lone CR becomes one
 * CR and every other byte, embedded NUL included, passes through.
 */
#include "sources/server/LineEnds.h"

#include <QList>
#include <gtest/gtest.h>

TEST(LineEnds, EveryLineEndBecomesOneCR)
{
    struct Row {
        QByteArray text;
        QByteArray expected;
    };
    // "\r\r\n" gives "\r\r", a lone CR then a CRLF, while "a\n\rb" keeps two CRs because LF then
    // CR is two line ends; the NUL row passes explicit lengths so the literal is not cut at the
    // NUL.
    const QList<Row> rows{
        {"", ""},
        {"no line end", "no line end"},
        {"a\r\nb\r\n", "a\rb\r"},
        {"a\nb\n", "a\rb\r"},
        {"a\rb", "a\rb"},
        {"\n\n\r\n\n", "\r\r\r\r"},
        {"\r\r\n", "\r\r"},
        {"a\n\rb", "a\r\rb"},
        {"\nstart", "\rstart"},
        {QByteArray("nul\0\r\nkept", 10), QByteArray("nul\0\rkept", 9)},
    };
    for (const Row &row : rows)
        EXPECT_EQ(WithCRLineEnds(row.text), row.expected) << row.text.toStdString();
}
