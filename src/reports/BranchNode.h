#pragma once

#include "reports/XMLWriter.h"

#include <QList>
#include <QString>
#include <memory>
#include <utility>

// An element of a report with attributes (in the order first set) and child nodes.
class BranchNode : public XMLWriter {
public:
    explicit BranchNode(const QString &tagName) : pTagName(tagName) {}
    // The root is written by the document itself: only its attributes and children go here.
    void WriteXML(XMLFileEnvelope &document) override;
    void WriteChildren(XMLFileEnvelope &document);
    void AddNode(std::shared_ptr<XMLWriter> node) { pNodes.append(std::move(node)); }
    // A second value for the same name replaces the first.
    void AddAttribute(const QString &name, const QString &value);

private:
    QString pTagName;
    QList<std::pair<QString, QString>> pAttributes;
    QList<std::shared_ptr<XMLWriter>> pNodes;
};
