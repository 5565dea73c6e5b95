/*
 * Records each leaf element's text under its lower-cased name, and clears the table when a new
 * document starts.
 */
#include "windows/application/DefXmlReader.h"

QString DefXmlReader::GetParameter(const QString &name) const
{
    return pParameters.value(name.toLower());
}

void DefXmlReader::Event_StartDocument()
{
    pParameters.clear();
    LeafXmlReader::Event_StartDocument();
}

void DefXmlReader::Event_Leaf(const QString &name, const QString &text)
{
    pParameters.insert(name.toLower(), text);
}
