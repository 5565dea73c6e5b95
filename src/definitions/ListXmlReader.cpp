#include "definitions/ListXmlReader.h"

#include "app/Globals.h"

QString ListXmlReader::GetList() const
{
    return pList;
}

void ListXmlReader::Event_StartDocument()
{
    pCurrentTag.clear();
    pCurrentData.clear();
}

void ListXmlReader::Event_Characters(const QString &text)
{
    pCurrentData += text;
}

void ListXmlReader::Event_EndElement(const QString &name)
{
    // Only the element started last holds no element; its text, untrimmed, is one name.
    // Neither field is cleared, so the end tag of an enclosing element adds nothing.
    if (name.compare(pCurrentTag, Qt::CaseInsensitive) != 0 || pCurrentData.isEmpty())
        return;
    if (!pList.isEmpty())
        pList += kComma;
    pList += pCurrentData;
}

void ListXmlReader::Event_StartElement(const QString &name, const QXmlStreamAttributes &attributes)
{
    Q_UNUSED(attributes);
    pCurrentTag = name;
    pCurrentData.clear();
}
