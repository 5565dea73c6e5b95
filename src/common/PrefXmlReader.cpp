/*
 * Stores each leaf element's text under the element's name in the dictionary given to Initialise;
 * before Initialise, leaves are dropped.
 */
#include "common/PrefXmlReader.h"

void PrefXmlReader::Initialise(Dictionary<QString> &preferences)
{
    pPreference = &preferences;
}

void PrefXmlReader::Event_Leaf(const QString &name, const QString &text)
{
    if (pPreference)
        pPreference->Value(name, text);
}
