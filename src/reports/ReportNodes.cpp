/*
 * Writes the report tree through an XMLFileEnvelope. Each LeafNode becomes one value element. Each
 * BranchNode writes its start tag, its attributes in the order added, its children in order and
 * then its end tag, calling Thread::Yield after each attribute and each child.
 */
#include "common/XMLFileEnvelope.h"
#include "platform/Thread.h"
#include "reports/BranchNode.h"
#include "reports/LeafNode.h"

void LeafNode::WriteXML(XMLFileEnvelope &document)
{
    document.WriteValueElement(pTagName, pTagValue);
}

void BranchNode::AddAttribute(const QString &name, const QString &value)
{
    // A name already present has its value replaced in place and keeps its position; new names are
    // appended.
    for (auto &attribute : pAttributes) {
        if (attribute.first == name) {
            attribute.second = value;
            return;
        }
    }
    pAttributes.append({name, value});
}

void BranchNode::WriteXML(XMLFileEnvelope &document)
{
    document.StartElement(pTagName);
    for (const auto &[name, value] : std::as_const(pAttributes)) {
        document.WriteAttribute(name, value);
        Thread::Yield();
    }
    WriteChildren(document);
    document.EndElement();
}

void BranchNode::WriteChildren(XMLFileEnvelope &document)
{
    for (const auto &node : std::as_const(pNodes)) {
        node->WriteXML(document);
        Thread::Yield();
    }
}
