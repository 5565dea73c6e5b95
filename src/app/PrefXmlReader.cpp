/*
 * Collects innermost element texts into the preferences dictionary. Text is gathered from the last
 * opened element until an element ends, and the dictionary is only written through the pointer set
 * by Initialise.
 */
#include "app/PrefXmlReader.h"

void PrefXmlReader::Initialise(Dictionary<QString> &preferences)
{
    pPreference = &preferences;
}

void PrefXmlReader::Event_StartDocument()
{
    pCurrentTag.clear();
    pCurrentData.clear();
}

void PrefXmlReader::Event_Characters(const QString &text)
{
    pCurrentData += text;
}

void PrefXmlReader::Event_EndElement(const QString &name)
{
    // For <Prefs><Width>80</Width></Prefs>, Width's end matches the current tag and stores
    // Width=80. Prefs' end does not match Width and is skipped. An element with no text sets no
    // value.
    if (pPreference && name.compare(pCurrentTag, Qt::CaseInsensitive) == 0 && !pCurrentData.isEmpty())
        pPreference->Value(pCurrentTag, pCurrentData);
}

void PrefXmlReader::Event_StartElement(const QString &name, const QXmlStreamAttributes &)
{
    pCurrentTag = name;
    pCurrentData.clear();
}
