#pragma once

#include "platform/RuntimeException.h"

#include <QDateTime>
#include <QString>
#include <QXmlStreamAttributes>
#include <QXmlStreamWriter>
#include <functional>

// Writes one of the program's XML files: the root element carries the envelope (product,
// version, kind of file, date and time written), and every value goes in as CDATA in a form
// that no value can make unreadable. Every XML writer of the program builds its file here.
class XMLFileEnvelope {
public:
    // Starts the document with its root element; the date and time are taken once, here.
    XMLFileEnvelope(const QString &rootName, const QString &fileType);
    XMLFileEnvelope(const XMLFileEnvelope &) = delete;
    XMLFileEnvelope &operator=(const XMLFileEnvelope &) = delete;

    void StartElement(const QString &name);
    void EndElement();
    // An attribute of the element just started, before anything is written into it.
    void WriteAttribute(const QString &name, const QString &value);
    // An element whose only content is the value.
    void WriteValueElement(const QString &name, const QString &value);
    // The value as the content of the element last started.
    void WriteValue(const QString &value);
    // Closes every open element and gives the document's text (what the sink has not taken).
    QString ToString();
    // From now on the text written so far goes to the sink whenever it passes the size, so a
    // long document is never held whole; ToString gives the rest.
    using Sink = std::function<void(const QString &piece)>;
    void SetSink(Sink sink, qsizetype pieceSize = 64 * 1024);

    // Writes a value as CDATA sections: "]]>" is split between two sections, a carriage return
    // goes out as a character reference (a parser would turn it into a line feed inside CDATA),
    // and a character that XML 1.0 cannot carry goes out as a <?char code?> instruction,
    // which XmlReader turns back into the character.
    static void WriteSafeValue(QXmlStreamWriter &writer, const QString &value);
    // Whether XML 1.0 can carry the character.
    static bool IsXMLCharacter(char16_t character);

    // The moment written into the envelope; tests fix it.
    using Clock = std::function<QDateTime()>;
    static void SetClock(Clock clock);
    static QDateTime Now();

private:
    QString pText;
    QXmlStreamWriter pWriter{&pText};
    // Per open element: whether it holds child elements, which decides the indentation of its end.
    QList<bool> pHasChildren;
    Sink pSink;
    qsizetype pPieceSize = 0;
};

// The XML reader's parse failure; Message says where and why.
class XmlReaderException : public RuntimeException {
    using RuntimeException::RuntimeException;
};

// Event-driven XML reader: the parse calls the events in document order. Character data arrives
// in pieces (CDATA content, character references and <?char?> instructions alike).
class XmlReader {
public:
    virtual ~XmlReader() = default;

    // Throws XmlReaderException when the text is not well-formed; the events seen before the
    // fault have already run.
    void Parse(const QString &text);

protected:
    virtual void Event_StartDocument() {}
    virtual void Event_StartElement(const QString &name, const QXmlStreamAttributes &attributes)
    {
        Q_UNUSED(name);
        Q_UNUSED(attributes);
    }
    virtual void Event_Characters(const QString &text) { Q_UNUSED(text); }
    virtual void Event_EndElement(const QString &name) { Q_UNUSED(name); }
    // Only after a well-formed document.
    virtual void Event_EndDocument() {}
};
