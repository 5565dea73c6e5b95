#pragma once

#include "reports/XMLWriter.h"

#include <QString>

// One entry of a report: an element holding its text as CDATA.
class LeafNode : public XMLWriter {
public:
    LeafNode(const QString &tagName, const QString &tagValue) : pTagValue(tagValue), pTagName(tagName) {}
    void WriteXML(XMLFileEnvelope &document) override;

private:
    QString pTagValue;
    QString pTagName;
};
