#include "definitions/ListXmlReader.h"

#include "common/Globals.h"

QString ListXmlReader::GetList() const
{
    return pList;
}

void ListXmlReader::Event_Leaf(const QString &, const QString &text)
{
    // The text, untrimmed, is one name.
    if (!pList.isEmpty())
        pList += kComma;
    pList += text;
}
