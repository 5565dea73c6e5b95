#pragma once

class XMLFileEnvelope;

// A node of the report tree that writes itself into the report document.
class XMLWriter {
public:
    virtual ~XMLWriter() = default;
    virtual void WriteXML(XMLFileEnvelope &document) = 0;
};
