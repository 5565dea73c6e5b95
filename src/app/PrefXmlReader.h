#pragma once

#include "app/XMLFileEnvelope.h"
#include "platform/Dictionary.h"

// Fills the preferences from their file: every innermost element with text becomes a key and its
// text the value, whatever its depth; the root and the envelope are not looked at.
class PrefXmlReader : public XmlReader {
public:
    // The dictionary is filled in place, not copied.
    void Initialise(Dictionary<QString> &preferences);

protected:
    void Event_StartDocument() override;
    void Event_Characters(const QString &text) override;
    void Event_EndElement(const QString &name) override;
    void Event_StartElement(const QString &name, const QXmlStreamAttributes &attributes) override;

private:
    QString pCurrentTag;
    QString pCurrentData;
    Dictionary<QString> *pPreference = nullptr;
};
