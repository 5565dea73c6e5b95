#pragma once

#include "common/XMLFileEnvelope.h"
#include "platform/Dictionary.h"
#include "ui/base/WindowDetails.h"

#include <optional>

// Reads "Tillerby WindowStatus.xml" into the window positions store's records.
class WindXmlReader : public XmlReader {
public:
    // The dictionary the parse fills; it must outlive the parse.
    void Initialise(Dictionary<WindowDetails> *window) { pWindow = window; }

    // The leading number of a text as the framework's Val reads it, rounded to an int32;
    // 0 when the text does not begin with a number.
    static qint32 NumericValue(const QString &text);

protected:
    void Event_StartDocument() override;
    void Event_StartElement(const QString &name, const QXmlStreamAttributes &attributes) override;
    void Event_Characters(const QString &text) override;
    void Event_EndElement(const QString &name) override;

private:
    QString pCurrentTag;
    QString pCurrentData;
    // The record being read; none outside a WindowDetails element.
    std::optional<WindowDetails> pWindowDetails;
    Dictionary<WindowDetails> *pWindow = nullptr;
};
