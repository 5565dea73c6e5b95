/*
 * Turns the reader's parse events into an indented outline in a text area. Event_StartDocument
 * empties the area and resets the state. Each start element writes its tag and attributes and
 * deepens the indent by kStep. Text is gathered until an end element, which writes that text only
 * when no child came in between, then the closing tag one step shallower. pControl, pCurrentTag,
 * pCurrentData and pIncrement carry state from call to call, so the events must arrive in parse
 * order.
 */
#include "ui/dialogs/DisplayXmlReader.h"

#include "platform/Thread.h"
#include "services/Extensions.h"

#include <QTextEdit>

namespace {
const QColor kTextBlack(0, 0, 0);
const QColor kTextGrey(75, 75, 75);
constexpr int kSize = 11;
constexpr int kStep = 5;
}

void DisplayXmlReader::Initialise(QTextEdit *control)
{
    pControl = control;
    pFileType.clear();
}

QString DisplayXmlReader::GetFileType() const
{
    // Initialise clears pFileType but Event_StartDocument does not, so a value found in one
    // document stays until Initialise runs again.
    return pFileType.isEmpty() ? QStringLiteral("Unknown") : pFileType;
}

void DisplayXmlReader::Event_StartDocument()
{
    if (pControl)
        pControl->clear();
    pCurrentTag.clear();
    pCurrentData.clear();
    pIncrement = 0;
}

void DisplayXmlReader::Event_StartElement(const QString &name, const QXmlStreamAttributes &attributes)
{
    Line(QLatin1Char('<') + name + QLatin1Char('>'), pIncrement, true, kTextBlack);
    pIncrement += kStep;
    for (const QXmlStreamAttribute &attribute : attributes) {
        const QString key = attribute.qualifiedName().toString();
        Append(key + QStringLiteral(" : "), attribute.value().toString(), pIncrement);
        if (key.compare(QStringLiteral("File-Type"), Qt::CaseInsensitive) == 0)
            pFileType = attribute.value().toString();
        // A file with many attributes must not hold up the processing run.
        Thread::Yield();
    }
    if (!attributes.isEmpty())
        Line(QStringLiteral(" "), 0, false, kTextBlack);
    pCurrentTag = name;
    pCurrentData.clear();
}

void DisplayXmlReader::Event_Characters(const QString &text)
{
    pCurrentData += text;
}

void DisplayXmlReader::Event_EndElement(const QString &name)
{
    // Leaf means no other element started since this one, so the gathered text is its own; for
    // <a><b>x</b></a>, </b> writes x at indent 10 and its tag at 5, then </a> finds pCurrentTag b
    // and writes only its tag at 0 plus a spacer line.
    const bool leaf = name.compare(pCurrentTag, Qt::CaseInsensitive) == 0;
    if (leaf)
        Line(pCurrentData, pIncrement, false, kTextGrey);
    pIncrement -= kStep;
    Line(QStringLiteral("</") + name + QLatin1Char('>'), pIncrement, true, kTextBlack);
    if (!leaf)
        Line(QStringLiteral(" "), 0, false, kTextBlack);
}

void DisplayXmlReader::Append(const QString &label, const QString &value, int indentation)
{
    if (!pControl)
        return;
    Extensions::Append(pControl, label, indentation, 0, true, false, false, kSize, kTextBlack);
    Extensions::Append(pControl, value, 1, 1, false, false, false, kSize, kTextGrey);
}

void DisplayXmlReader::Line(const QString &text, int indentation, bool bold, const QColor &colour)
{
    if (pControl)
        Extensions::Append(pControl, text, indentation, 1, bold, false, false, kSize, colour);
}
