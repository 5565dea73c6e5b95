/*
 * Collects the text of leaf elements from parse events into a map keyed by lower-case name. A new
 * document clears the map, and each start tag resets the text gathered so far.
 */
#include "windows/DefXmlReader.h"

QString DefXmlReader::GetParameter(const QString &name) const
{
    // The name is lowered to match the stored keys, so lookup ignores case.
    return pParameters.value(name.toLower());
}

void DefXmlReader::Event_StartDocument()
{
    pParameters.clear();
    pCurrentTag.clear();
    pCurrentData.clear();
}

void DefXmlReader::Event_StartElement(const QString &name, const QXmlStreamAttributes &)
{
    pCurrentTag = name;
    pCurrentData.clear();
}

void DefXmlReader::Event_Characters(const QString &text)
{
    pCurrentData += text;
}

void DefXmlReader::Event_EndElement(const QString &name)
{
    // Only the element started last records: a parent's mixed text is never taken.
    if (name.compare(pCurrentTag, Qt::CaseInsensitive) == 0 && !pCurrentData.isEmpty())
        pParameters.insert(pCurrentTag.toLower(), pCurrentData);
}
