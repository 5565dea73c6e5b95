#pragma once

#include "app/XMLFileEnvelope.h"

#include <QString>

// Reads a list file of the definitions folder (the processing list or the display order): the
// text of every element that holds text and no element, in document order, joined with ",".
// Neither the root's name nor the element names are checked. One reader serves one parse.
class ListXmlReader : public XmlReader {
public:
    // The names found, joined with ",".
    QString GetList() const;

protected:
    void Event_StartDocument() override;
    void Event_Characters(const QString &text) override;
    void Event_EndElement(const QString &name) override;
    void Event_StartElement(const QString &name, const QXmlStreamAttributes &attributes) override;

private:
    QString pCurrentTag;
    QString pCurrentData;
    QString pList;
};
