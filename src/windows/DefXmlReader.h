#pragma once

#include "app/XMLFileEnvelope.h"

#include <QHash>
#include <QString>

// A flat reader of the version document: the text of each leaf element by element name
// (names case-blind; of two leaves with one name the later one with text wins).
class DefXmlReader : public XmlReader {
public:
    // The text recorded for the element, or "".
    QString GetParameter(const QString &name) const;

protected:
    void Event_StartDocument() override;
    void Event_StartElement(const QString &name, const QXmlStreamAttributes &attributes) override;
    void Event_Characters(const QString &text) override;
    void Event_EndElement(const QString &name) override;

private:
    QString pCurrentTag;
    QString pCurrentData;
    QHash<QString, QString> pParameters; // keyed by the lower-case name
};
