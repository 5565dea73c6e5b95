/*
 * Builds BASIC source from message values. Quote makes one string literal of a value, and
 * QuoteReferences splices such literals into a complex variable's code in place of its references.
 */
#include "email/BasicLiteral.h"

#include "common/Globals.h"
#include "platform/Thread.h"

#include <QRegularExpression>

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
        // Example: Jo"e gives "Jo""e", and x, line feed, y gives "x" + Chr(10) + "y".
        if (c == QLatin1Char('"'))
            expression += QStringLiteral("\"\"");
        else if (NeedsChr(c.unicode()))
            expression += QStringLiteral("\" + Chr(%1) + \"").arg(c.unicode());
        else
            expression += c;
    }
    return expression + QLatin1Char('"');
}

QString BasicLiteral::QuoteReferences(const QString &code, const ReferenceValue &value)
{
    // Inverted greediness makes .+ lazy, so "{VR:a}{VR:b}" is two references. With
    // DotMatchesEverything a name can span a line end.
    static const QRegularExpression reference(QStringLiteral("(\\{VR\\:)(.+)(\\})"),
                                              QRegularExpression::InvertedGreedinessOption
                                                  | QRegularExpression::DotMatchesEverythingOption
                                                  | QRegularExpression::CaseInsensitiveOption);
    // Pilcrows become line ends before any value is spliced in, so a pilcrow inside a value stays
    // a character of its literal.
    const QString text = QString(code).replace(QChar(0x00B6), kEndOfLine);
    QString output;
    qsizetype position = 0;
    for (;;) {
        const QRegularExpressionMatch match = reference.match(text, position);
        if (!match.hasMatch()) {
            output += QStringView(text).mid(position);
            return output;
        }
        output += QStringView(text).mid(position, match.capturedStart() - position);
        output += Quote(value(match.captured(0), match.captured(2)));
        position = match.capturedEnd();
        Thread::Yield();
    }
}
