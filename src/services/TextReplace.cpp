#include "services/TextReplace.h"

#include "platform/RuntimeException.h"
#include "services/StringHandler.h"

namespace {
// Put before each pattern by StringHandler::LineEndPattern.
const QString kNewlineConvention = QStringLiteral("(*ANYCRLF)");
}

TextReplace::TextReplace() = default;

QString TextReplace::ReplaceAll(const QString &text, const QString &pattern, const QString &replacement)
{
    // Every header of every message is unfolded here: the pattern is compiled once.
    pRegEx = StringHandler::Matcher(pattern);
    if (!pRegEx.isValid()) {
        const qsizetype offset = qMax<qsizetype>(0, pRegEx.patternErrorOffset() - kNewlineConvention.size());
        throw RegExSearchPatternException(QStringLiteral("%1 at offset %2 of the pattern \"%3\"")
                                              .arg(pRegEx.errorString())
                                              .arg(offset)
                                              .arg(pattern));
    }
    if (text.isEmpty())
        return text;

    // Built by hand rather than with QString::replace, which would read "\1" in the
    // replacement as a back reference: a user's delimiter may be a backslash.
    QRegularExpressionMatchIterator matches = pRegEx.globalMatch(text);
    if (!matches.hasNext())
        return text;
    QString result;
    qsizetype copiedUpTo = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).mid(copiedUpTo, match.capturedStart() - copiedUpTo);
        result += replacement;
        copiedUpTo = match.capturedEnd();
    }
    result += QStringView(text).mid(copiedUpTo);
    return result;
}
