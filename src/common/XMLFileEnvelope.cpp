/*
 * Builds the program's XML files in pText through a QXmlStreamWriter, and parses them back through
 * event callbacks. pHasChildren holds one flag per open element, the root included, and decides
 * where the hand-written indentation goes. EndElement also hands text to an optional sink, and
 * ToString closes whatever is still open and returns the rest. WriteSafeValue and XmlReader::Parse
 * must agree on kCharInstruction, or characters that XML cannot carry will not round-trip.
 */
#include "common/XMLFileEnvelope.h"

#include "BuildInfo.h"

#include <QLocale>
#include <QXmlStreamReader>

namespace {

const QString kCharInstruction = QStringLiteral("char");
const QString kIndent = QStringLiteral("  ");

XMLFileEnvelope::Clock &envelopeClock()
{
    static XMLFileEnvelope::Clock current;
    return current;
}

}

XMLFileEnvelope::XMLFileEnvelope(const QString &rootName, const QString &fileType)
{
    // The date and time use the default locale's short format, so the envelope's text depends on
    // the machine's locale settings.
    const QDateTime now = Now();
    const QLocale locale;
    pWriter.writeStartDocument();
    pWriter.writeCharacters(QStringLiteral("\n"));
    pWriter.writeStartElement(rootName);
    pWriter.writeAttribute(QStringLiteral("Application"), QString::fromLatin1(BuildInfo::kProductName));
    pWriter.writeAttribute(QStringLiteral("Version"), QString::fromLatin1(BuildInfo::kShortVersion));
    pWriter.writeAttribute(QStringLiteral("File-Type"), fileType);
    pWriter.writeAttribute(QStringLiteral("Date-Written"), locale.toString(now.date(), QLocale::ShortFormat));
    pWriter.writeAttribute(QStringLiteral("Time-Written"), locale.toString(now.time(), QLocale::ShortFormat));
    pHasChildren.append(false);
}

void XMLFileEnvelope::StartElement(const QString &name)
{
    // Indentation is written by hand: the writer's own would put white space into values.
    pHasChildren.last() = true;
    // The depth is the number of open elements before this one is pushed. A child of the root gets
    // one indent (two spaces) and a grandchild gets two (four spaces).
    pWriter.writeCharacters(QStringLiteral("\n") + kIndent.repeated(pHasChildren.size()));
    pWriter.writeStartElement(name);
    pHasChildren.append(false);
}

void XMLFileEnvelope::EndElement()
{
    if (pHasChildren.isEmpty())
        return;
    // After the pop, the list's size is the closing element's own depth, so its end tag lines up
    // with its start tag. An element holding only a value closes on the same line.
    const bool hadChildren = pHasChildren.takeLast();
    if (hadChildren)
        pWriter.writeCharacters(QStringLiteral("\n") + kIndent.repeated(pHasChildren.size()));
    pWriter.writeEndElement();
    // Text is handed out only between elements, once at least pPieceSize has gathered. With a
    // piece size of 0, every closed element calls the sink. Without a sink, pText keeps growing
    // until ToString.
    if (pSink && pText.size() >= pPieceSize) {
        pSink(pText);
        pText.truncate(0); // keeps its buffer for the next piece
    }
}

void XMLFileEnvelope::SetSink(Sink sink, qsizetype pieceSize)
{
    pSink = std::move(sink);
    pPieceSize = pieceSize;
}

void XMLFileEnvelope::WriteAttribute(const QString &name, const QString &value)
{
    // A character XML cannot carry would leave the file unreadable.
    QString safe = value;
    // Each code unit that IsXMLCharacter rejects becomes U+FFFD. The value is changed rather than
    // escaped, so it cannot be read back exactly.
    for (QChar &character : safe) {
        if (!IsXMLCharacter(character.unicode()))
            character = QChar::ReplacementCharacter;
    }
    pWriter.writeAttribute(name, safe);
}

void XMLFileEnvelope::WriteValueElement(const QString &name, const QString &value)
{
    StartElement(name);
    WriteValue(value);
    EndElement();
}

void XMLFileEnvelope::WriteValue(const QString &value)
{
    WriteSafeValue(pWriter, value);
}

QString XMLFileEnvelope::ToString()
{
    while (!pHasChildren.isEmpty())
        EndElement();
    pWriter.writeEndDocument();
    return pText;
}

bool XMLFileEnvelope::IsXMLCharacter(char16_t character)
{
    // Below 0x20, only tab, line feed and carriage return pass; above it, only U+FFFE and U+FFFF
    // are refused. Surrogate code units pass here, so WriteSafeValue checks their pairing itself.
    if (character < 0x20)
        return character == 0x09 || character == 0x0A || character == 0x0D;
    return character != 0xFFFE && character != 0xFFFF;
}

void XMLFileEnvelope::WriteSafeValue(QXmlStreamWriter &writer, const QString &value)
{
    QString run;
    bool wroteSomething = false;
    auto flush = [&] {
        if (!run.isEmpty()) {
            writer.writeCDATA(run);
            run.clear();
            wroteSomething = true;
        }
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t character = value.at(i).unicode();
        // A valid surrogate pair is copied whole and i skips its second half. A surrogate without
        // its partner falls to the next case.
        if (QChar::isHighSurrogate(character) && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            run.append(value.at(i));
            run.append(value.at(++i));
        } else if (QChar::isSurrogate(character) || !IsXMLCharacter(character)) {
            flush();
            // Example: a lone U+0001 goes out as <?char 1?> and a lone U+D800 as <?char 55296?>.
            // Each first ends the open CDATA section.
            writer.writeProcessingInstruction(kCharInstruction, QString::number(int(character)));
            wroteSomething = true;
        } else if (character == u'\r') {
            flush();
            // Example: the value a, carriage return, b becomes a CDATA section holding a, the
            // reference &#13;, then a section holding b.
            writer.writeEntityReference(QStringLiteral("#13"));
            wroteSomething = true;
        } else {
            run.append(value.at(i));
        }
    }
    // An empty value still writes one empty CDATA section. Otherwise only a final non-empty run is
    // written, so no empty section follows a reference or an instruction.
    if (!run.isEmpty() || !wroteSomething)
        writer.writeCDATA(run);
}

void XMLFileEnvelope::SetClock(Clock clockFunction)
{
    envelopeClock() = std::move(clockFunction);
}

QDateTime XMLFileEnvelope::Now()
{
    return envelopeClock() ? envelopeClock()() : QDateTime::currentDateTime();
}

void XmlReader::Parse(const QString &text)
{
    QStringView body(text);
    if (body.startsWith(QChar(0xFEFF)))
        body = body.mid(1);
    QXmlStreamReader reader(body.toString());
    while (!reader.atEnd()) {
        // Qt reports CDATA sections, resolved character references and the white space between
        // elements (the indentation too) all as Characters tokens.
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            Event_StartDocument();
            break;
        case QXmlStreamReader::StartElement:
            Event_StartElement(reader.qualifiedName().toString(), reader.attributes());
            break;
        case QXmlStreamReader::Characters:
            Event_Characters(reader.text().toString());
            break;
        case QXmlStreamReader::EndElement:
            Event_EndElement(reader.qualifiedName().toString());
            break;
        case QXmlStreamReader::EndDocument:
            Event_EndDocument();
            break;
        case QXmlStreamReader::ProcessingInstruction:
            if (reader.processingInstructionTarget() == kCharInstruction) {
                bool ok = false;
                const uint code = reader.processingInstructionData().trimmed().toUInt(&ok);
                // The data is read as a decimal number after trimming. Unparsable data, or a code
                // above 0xFFFF, is dropped, so <?char 55296?> becomes a lone U+D800 again.
                if (ok && code <= 0xFFFF)
                    Event_Characters(QString(QChar(char16_t(code))));
            }
            break;
        default:
            break;
        }
    }
    // The reader's atEnd also turns true on an error, so the loop stops at the fault and the error
    // is checked only afterwards.
    if (reader.hasError()) {
        throw XmlReaderException(QStringLiteral("%1 (line %2, column %3)")
                                     .arg(reader.errorString())
                                     .arg(reader.lineNumber())
                                     .arg(reader.columnNumber()));
    }
}
