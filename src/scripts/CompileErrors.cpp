#include "scripts/CompileErrors.h"

void CompileErrors::AddError(const QString &text)
{
    pErrors.append(text);
}

bool CompileErrors::HasErrors() const
{
    return !pErrors.isEmpty();
}

void CompileErrors::ClearErrors()
{
    pErrors.clear();
}

qint32 CompileErrors::ErrorLine(const QString &text)
{
    static const QString kAtLine = QStringLiteral("at line ");
    const qsizetype at = text.indexOf(kAtLine);
    if (at < 0)
        return 0;
    // Up to a second "at line ", if any; only the leading digits count.
    qsizetype k = at + kAtLine.size();
    const bool negative = k < text.size() && text[k] == u'-';
    if (negative)
        ++k;
    qint64 line = 0;
    bool digits = false;
    for (; k < text.size() && text[k].isDigit() && line < 1'000'000'000; ++k) {
        line = line * 10 + text[k].digitValue();
        digits = true;
    }
    if (!digits)
        return 0;
    return static_cast<qint32>(negative ? -line : line);
}
