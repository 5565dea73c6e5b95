#pragma once

#include "common/XMLFileEnvelope.h"

#include <QList>
#include <memory>

class DefnParams;

// Reads a definition file's text into a tree of groups made beforehand (the default groups),
// accepting the element names of the older format. A group element that does not stand where
// its group lives makes the parse fail with XmlReaderException.
class DefnXmlReader : public XmlReader {
public:
    // Puts the root on the stack; called once, before Parse.
    void Initialise(const std::shared_ptr<DefnParams> &root);

protected:
    void Event_StartDocument() override;
    void Event_Characters(const QString &text) override;
    void Event_EndElement(const QString &name) override;
    void Event_StartElement(const QString &name, const QXmlStreamAttributes &attributes) override;

private:
    void Push(const std::shared_ptr<DefnParams> &group);
    std::shared_ptr<DefnParams> Pop();

    QString pCurrentTag;
    QString pCurrentData;
    std::shared_ptr<DefnParams> pParams;
    // The open groups; the top is the first element.
    QList<std::shared_ptr<DefnParams>> pStack;
};
