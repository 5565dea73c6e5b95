/*
 * Builds a definition's group tree from the parser's events, filling groups that already exist
 * instead of creating them. A stack of open groups, top first, tracks where each element stands. A
 * group element must find its group under its canonical key in the top group. Variable and mapping
 * elements open fresh groups inside a variables or fields group, and any other element is a value
 * stored into the top group when it closes. pParams follows the stack top so that a closed group
 * is stored back into its parent, and closing a group runs Normalise before restoreFromFile.
 */
#include "definitions/DefnXmlReader.h"

#include "definitions/AppleScriptParams.h"
#include "definitions/DatabaseFieldsParams.h"
#include "definitions/DatabaseParams.h"
#include "definitions/DatabaseSelectionParams.h"
#include "definitions/EmailParams.h"
#include "definitions/EmailSelectionParams.h"
#include "definitions/NotificationEmailParams.h"
#include "definitions/VariableParams.h"
#include "definitions/VariablesParams.h"

namespace {

// How an element name is treated; a name not in the table is a value.
enum class ElementKind { Group, Variable, Mapping, Value };

// holdsGroup is set only for the Group kind, the only kind whose handling calls it.
struct Element {
    ElementKind kind = ElementKind::Value;
    QString key;                                   // canonical key of a group element
    bool (*holdsGroup)(const DefnParams *) = nullptr; // whether a group is of the element's class
};

template <typename Group>
bool isA(const DefnParams *group)
{
    return dynamic_cast<const Group *>(group) != nullptr;
}

// Matches a tag name without regard to case against the known names, older ones included.
// "Variables" and "VariablesDetails" both fill the group under "VariablesDetails", and
// "DatabaseMappingDetails" fills "DatabaseFieldsDetails"; an unknown name gives the default
// Element, a Value.
Element classify(const QString &name)
{
    struct Row {
        const char *name;
        Element element;
    };
    static const Row rows[] = {
        {"EmailDetails", {ElementKind::Group, "EmailDetails", isA<EmailParams>}},
        {"EmailSelectionDetails", {ElementKind::Group, "EmailSelectionDetails", isA<EmailSelectionParams>}},
        {"VariablesDetails", {ElementKind::Group, "VariablesDetails", isA<VariablesParams>}},
        {"Variables", {ElementKind::Group, "VariablesDetails", isA<VariablesParams>}},
        {"VariableDetails", {ElementKind::Variable, {}, nullptr}},
        {"Variable", {ElementKind::Variable, {}, nullptr}},
        {"DatabaseDetails", {ElementKind::Group, "DatabaseDetails", isA<DatabaseParams>}},
        {"DatabaseSelectionDetails", {ElementKind::Group, "DatabaseSelectionDetails", isA<DatabaseSelectionParams>}},
        {"DatabaseFieldsDetails", {ElementKind::Group, "DatabaseFieldsDetails", isA<DatabaseFieldsParams>}},
        {"DatabaseMappingDetails", {ElementKind::Group, "DatabaseFieldsDetails", isA<DatabaseFieldsParams>}},
        {"DatabaseFieldDetails", {ElementKind::Mapping, {}, nullptr}},
        {"DatabaseMapping", {ElementKind::Mapping, {}, nullptr}},
        {"NotificationEmailDetails", {ElementKind::Group, "NotificationEmailDetails", isA<NotificationEmailParams>}},
        {"AppleScriptDetails", {ElementKind::Group, "AppleScriptDetails", isA<AppleScriptParams>}},
    };
    for (const Row &row : rows) {
        if (name.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0)
            return row.element;
    }
    return {};
}

// The value of one hexadecimal digit of either case, or -1 for any other character, such as 'G'.
int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    return -1;
}

// Quoted-printable decoding of an element name ("=XX" is a byte of the UTF-8 name).
QString decodeQuotedPrintable(const QString &text)
{
    // A name without '=' is returned untouched, skipping the byte round trip.
    if (!text.contains(u'='))
        return text;
    QByteArray bytes;
    const QByteArray source = text.toUtf8();
    for (qsizetype i = 0; i < source.size(); ++i) {
        // An '=' counts as an escape only when two hex digits follow it; otherwise it is copied as
        // it is. For example "a=41b" keeps "a" and "b" and turns "=41" into the single byte 0x41.
        if (source.at(i) == '=' && i + 2 < source.size() && hexDigit(QChar(source.at(i + 1))) >= 0
            && hexDigit(QChar(source.at(i + 2))) >= 0) {
            bytes.append(char(hexDigit(QChar(source.at(i + 1))) * 16 + hexDigit(QChar(source.at(i + 2)))));
            i += 2;
        } else {
            bytes.append(source.at(i));
        }
    }
    // The bytes are read as UTF-8 only once every escape is gathered, so a character escaped as
    // several =XX bytes comes back whole.
    return QString::fromUtf8(bytes);
}

QString misplaced(const QString &element, const QString &where)
{
    return QStringLiteral("The element \"%1\" stands inside \"%2\", which cannot hold it").arg(element, where);
}

}

// The root becomes the bottom of the stack, which Pop never removes, and the first target of
// values.
void DefnXmlReader::Initialise(const std::shared_ptr<DefnParams> &root)
{
    Push(root);
    pParams = root;
}

void DefnXmlReader::Event_StartDocument()
{
    // Clears the tag and text left over from an earlier parse with the same reader.
    pCurrentTag.clear();
    pCurrentData.clear();
}

void DefnXmlReader::Event_StartElement(const QString &name, const QXmlStreamAttributes &attributes)
{
    Q_UNUSED(attributes);
    // Each start tag resets pCurrentData, so only the text after the latest start tag is
    // collected.
    pCurrentTag = name.trimmed();
    pCurrentData.clear();
    const Element element = classify(pCurrentTag);
    // Without a top group (Initialise not called), every group, variable or mapping element fails
    // as misplaced, with an empty place name.
    const std::shared_ptr<DefnParams> top = pStack.isEmpty() ? nullptr : pStack.first();
    const QString where = top ? top->GetParamName() : QString();
    switch (element.kind) {
    case ElementKind::Group: {
        // Only the group that already lives under the canonical key can be filled; anything
        // else means the file's groups are out of place.
        const std::shared_ptr<DefnParams> group = top ? top->GetAttribute(element.key).ToGroup() : nullptr;
        if (!group || !element.holdsGroup(group.get()))
            throw XmlReaderException(misplaced(pCurrentTag, where));
        Push(group);
        break;
    }
    // A variable gets a new group named "VariableDetails"; it gets its key in the variables group
    // only when it closes, once its VariableName has been read.
    case ElementKind::Variable:
        if (!isA<VariablesParams>(top.get()))
            throw XmlReaderException(misplaced(pCurrentTag, where));
        Push(std::make_shared<VariableParams>(QStringLiteral("VariableDetails")));
        break;
    // A mapping is read into a plain temporary group, which becomes one text entry of the fields
    // group when it closes.
    case ElementKind::Mapping:
        if (!isA<DatabaseFieldsParams>(top.get()))
            throw XmlReaderException(misplaced(pCurrentTag, where));
        Push(std::make_shared<DefnParams>(QStringLiteral("DatabaseFieldDetails")));
        break;
    case ElementKind::Value:
        break;
    }
}

void DefnXmlReader::Event_Characters(const QString &text)
{
    pCurrentData += text;
}

// Each closing group, variable or mapping element pops one stack entry, matching the push its
// start tag made; closing a value pops nothing.
void DefnXmlReader::Event_EndElement(const QString &name)
{
    const QString trimmed = name.trimmed();
    const Element element = classify(trimmed);
    switch (element.kind) {
    case ElementKind::Group: {
        // Normalise runs before restoreFromFile so that secrets are looked up under migrated keys,
        // as when EmailParams renames its legacy EmailServer keys to POP3Server ones.
        pStack.first()->Normalise();
        pStack.first()->restoreFromFile();
        const std::shared_ptr<DefnParams> group = Pop();
        // After Pop, pParams is the parent: setting the canonical key again replaces the parent's
        // entry with the filled group, keeping the key's place in the parent's order.
        pParams->SetAttribute(element.key, group);
        break;
    }
    case ElementKind::Variable: {
        pStack.first()->Normalise();
        pStack.first()->restoreFromFile();
        // The variable is keyed by its VariableName, read before popping. A variable without one
        // is stored under the empty key, and of two variables with the same name only the later is
        // kept.
        const QString variableName = pStack.first()->GetAttribute(QStringLiteral("VariableName")).ToString();
        const std::shared_ptr<DefnParams> variable = Pop();
        pParams->SetAttribute(variableName, variable);
        break;
    }
    case ElementKind::Mapping: {
        // The temporary group is dropped, and the fields group keeps FieldName as a key holding
        // the cleaned VariableName as text: a mapping with FieldName "Total" becomes the entry
        // "Total".
        const QString fieldName = pStack.first()->GetAttribute(QStringLiteral("FieldName")).ToString();
        const QString variableName = VariableParams::CleanName(pStack.first()->GetAttribute(QStringLiteral("VariableName")).ToString());
        Pop();
        pParams->SetAttribute(fieldName, variableName);
        break;
    }
    case ElementKind::Value:
        // Only a closing tag that matches the latest start tag stores text, so a container closing
        // after its children stores nothing. Empty text is never stored, which leaves the group's
        // default value in place.
        if (trimmed.compare(pCurrentTag, Qt::CaseInsensitive) == 0 && !pCurrentData.isEmpty()) {
            pParams = pStack.first();
            // The key is decoded first, so an element name escaped with =XX is stored under its
            // plain name.
            pParams->SetAttribute(decodeQuotedPrintable(trimmed), pCurrentData);
        }
        break;
    }
}

void DefnXmlReader::Push(const std::shared_ptr<DefnParams> &group)
{
    // Prepending keeps the top at index 0, where every event reads it as pStack.first().
    pStack.prepend(group);
    pParams = group;
}

std::shared_ptr<DefnParams> DefnXmlReader::Pop()
{
    // The root must stay on the stack: a closing group element while only the root is open fails
    // the parse instead of emptying the stack.
    if (pStack.size() < 2)
        throw XmlReaderException(QStringLiteral("The definition's root group cannot be closed"));
    const std::shared_ptr<DefnParams> group = pStack.takeFirst();
    pParams = pStack.first();
    return group;
}
