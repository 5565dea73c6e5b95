#pragma once

#include "common/XMLFileEnvelope.h"

#include <QString>

// The reading the flat settings files share: the text of every element that holds text and no
// element is handed over as it ends, whatever its depth; the root and the envelope are not looked
// at. Only the element started last is a leaf: an enclosing element's mixed text is never taken.
class LeafXmlReader : public XmlReader {
protected:
    // One leaf with its (untrimmed, never empty) text, in document order.
    virtual void Event_Leaf(const QString &name, const QString &text) = 0;

    void Event_StartDocument() override;
    void Event_Characters(const QString &text) override;
    void Event_EndElement(const QString &name) override;
    void Event_StartElement(const QString &name, const QXmlStreamAttributes &attributes) override;

private:
    QString pCurrentTag;
    QString pCurrentData;
};
