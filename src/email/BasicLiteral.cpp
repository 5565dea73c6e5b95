#include "email/BasicLiteral.h"

namespace {

// Characters a lexer may take as a line end or that cannot stand inside a literal.
bool NeedsChr(char16_t c)
{
    return (c < 32 && c != u'\t') || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

QString BasicLiteral::Quote(const QString &value)
{
    QString expression = QStringLiteral("\"");
    expression.reserve(value.size() + 2);
    for (const QChar c : value) {
        if (c == QLatin1Char('"'))
            expression += QStringLiteral("\"\"");
        else if (NeedsChr(c.unicode()))
            expression += QStringLiteral("\" + Chr(%1) + \"").arg(c.unicode());
        else
            expression += c;
    }
    return expression + QLatin1Char('"');
}
