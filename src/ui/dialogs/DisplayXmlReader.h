#pragma once

#include "common/XMLFileEnvelope.h"

#include <QColor>
#include <QPointer>
#include <QString>

class QTextEdit;

// Writes an XML text into a text area as an indented outline while it is parsed: tags and
// attribute names bold black, attribute values and element text grey. What was written before
// a parse error stays, so the outline shows how far the text is well formed.
class DisplayXmlReader : public XmlReader {
public:
    void Initialise(QTextEdit *control);
    // The value of the last "File-Type" attribute met, else "Unknown".
    QString GetFileType() const;

protected:
    void Event_StartDocument() override;
    void Event_Characters(const QString &text) override;
    void Event_EndElement(const QString &name) override;
    void Event_StartElement(const QString &name, const QXmlStreamAttributes &attributes) override;

private:
    void Append(const QString &label, const QString &value, int indentation);
    void Line(const QString &text, int indentation, bool bold, const QColor &colour);

    QString pCurrentTag;
    QString pCurrentData;
    int pIncrement = 0;
    QPointer<QTextEdit> pControl;
    QString pFileType;
};
