/*
 * Reads the value's variant as text, a number, a "None" marker or a group; each reading gives an
 * empty text, 0 or nullptr when the variant holds another alternative.
 */
#include "definitions/DefnValue.h"

QString DefnValue::ToString() const
{
    if (const QString *text = std::get_if<QString>(&pValue))
        return *text;
    return QString();
}

qint64 DefnValue::ToNumber() const
{
    // Read as the framework's Val reads: blanks, a sign, then as many digits as follow.
    const QString text = ToString().trimmed();
    qsizetype end = 0;
    if (end < text.size() && (text.at(end) == u'-' || text.at(end) == u'+'))
        ++end;
    const qsizetype digitsStart = end;
    // At most 18 digits are taken, so the result fits in qint64: " -42abc" gives -42, while "+"
    // alone or "abc" gives 0.
    while (end < text.size() && end - digitsStart < 18 && text.at(end) >= u'0' && text.at(end) <= u'9')
        ++end;
    if (end == digitsStart)
        return 0;
    return text.left(end).toLongLong();
}

bool DefnValue::IsNone() const
{
    const QString text = ToString();
    return text.isEmpty() || text.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0;
}

std::shared_ptr<DefnParams> DefnValue::ToGroup() const
{
    if (const auto *group = std::get_if<std::shared_ptr<DefnParams>>(&pValue))
        return *group;
    return nullptr;
}
