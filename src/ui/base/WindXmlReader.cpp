#include "ui/base/WindXmlReader.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {

bool named(const QString &name, const char *expected)
{
    return name.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

}

qint32 WindXmlReader::NumericValue(const QString &text)
{
    static const QRegularExpression leadingNumber(
        QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch match = leadingNumber.match(text);
    if (!match.hasMatch())
        return 0;
    const double value = std::round(match.captured(1).toDouble());
    if (!std::isfinite(value))
        return 0;
    if (value >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (value <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(value);
}

void WindXmlReader::Event_StartDocument()
{
    pCurrentTag.clear();
    pCurrentData.clear();
}

void WindXmlReader::Event_StartElement(const QString &name, const QXmlStreamAttributes &attributes)
{
    Q_UNUSED(attributes);
    // The document's own element never starts a record, whatever its name.
    if (!pCurrentTag.isEmpty() && named(name, "WindowDetails"))
        pWindowDetails.emplace();
    pCurrentTag = name;
    pCurrentData.clear();
}

void WindXmlReader::Event_Characters(const QString &text)
{
    pCurrentData += text;
}

void WindXmlReader::Event_EndElement(const QString &name)
{
    // Values outside a record, and the end of a WindowDetails that started none, are ignored.
    if (!pWindowDetails)
        return;
    if (named(name, "WindowDetails")) {
        if (pWindow)
            pWindow->Value(pWindowDetails->GetName(), *pWindowDetails);
        // Filed as a copy and let go: the end of the enclosing element must not change it.
        pWindowDetails.reset();
        return;
    }
    // The action follows the element last started, as the file holds leaves only.
    if (named(pCurrentTag, "WindowName"))
        pWindowDetails->SetName(pCurrentData);
    else if (named(pCurrentTag, "WindowRefCon"))
        pWindowDetails->SetRefCon(pCurrentData);
    else if (named(pCurrentTag, "WindowHeight"))
        pWindowDetails->SetHeight(NumericValue(pCurrentData));
    else if (named(pCurrentTag, "WindowWidth"))
        pWindowDetails->SetWidth(NumericValue(pCurrentData));
    else if (named(pCurrentTag, "WindowTop"))
        pWindowDetails->SetTop(NumericValue(pCurrentData));
    else if (named(pCurrentTag, "WindowLeft"))
        pWindowDetails->SetLeft(NumericValue(pCurrentData));
}
