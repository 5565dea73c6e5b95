#include "common/LeafXmlReader.h"

void LeafXmlReader::Event_StartDocument()
{
    pCurrentTag.clear();
    pCurrentData.clear();
}

void LeafXmlReader::Event_Characters(const QString &text)
{
    pCurrentData += text;
}

void LeafXmlReader::Event_EndElement(const QString &name)
{
    // Neither field is cleared, so the end tag of an enclosing element adds nothing.
    if (name.compare(pCurrentTag, Qt::CaseInsensitive) == 0 && !pCurrentData.isEmpty())
        Event_Leaf(pCurrentTag, pCurrentData);
}

void LeafXmlReader::Event_StartElement(const QString &name, const QXmlStreamAttributes &)
{
    pCurrentTag = name;
    pCurrentData.clear();
}
