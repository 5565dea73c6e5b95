/*
 * Loads, edits, validates and saves one scanning definition kept in a file. The definition is a
 * root DefnParams holding eight typed groups: they are made with default values first and then
 * filled from the file's XML, so settings missing from the file keep their defaults. Saving turns
 * the groups into XML, passing each value through its group's valueForFile, and writes the text
 * after renaming the file to match the definition's name. pDirty tracks unsaved changes and
 * pOrigName the name the file currently carries. File reads and writes take a shared lock so that
 * no other fiber can interleave with them.
 */
#include "definitions/Definition.h"

#include "common/Globals.h"
#include "common/XMLFileEnvelope.h"
#include "definitions/AppleScriptParams.h"
#include "definitions/DatabaseFieldsParams.h"
#include "definitions/DatabaseParams.h"
#include "definitions/DatabaseSelectionParams.h"
#include "definitions/DefinitionEditor.h"
#include "definitions/DefnXmlReader.h"
#include "definitions/EmailParams.h"
#include "definitions/EmailSelectionParams.h"
#include "definitions/NotificationEmailParams.h"
#include "definitions/VariablesParams.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "errors/FileXMLException.h"
#include "platform/SecretStore.h"
#include "platform/Thread.h"
#include "services/FileServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

const QString Definition::kInvalidNameTemplate = QStringLiteral(
    "Invalid definition name;The definition name cannot be used because it *. Please choose another name.");
const QString Definition::kFileType = QStringLiteral("Scanning Definition");
const QString Definition::kFileSuffix = QStringLiteral("tyDs");
const QString Definition::kInvalidXMLReason = QStringLiteral("it contains invalid XML");

namespace {

const QString kDatabaseFieldsDetails = QStringLiteral("DatabaseFieldsDetails");

// The eight groups in the order they are made and written.
const QStringList &groupKeys()
{
    static const QStringList keys = {
        QStringLiteral("EmailDetails"),         QStringLiteral("EmailSelectionDetails"),
        QStringLiteral("VariablesDetails"),     QStringLiteral("DatabaseDetails"),
        QStringLiteral("DatabaseSelectionDetails"), kDatabaseFieldsDetails,
        QStringLiteral("NotificationEmailDetails"), QStringLiteral("AppleScriptDetails"),
    };
    return keys;
}

// Keeps each read of a definition file, and each write with the rename after it, whole against
// the other threads. Threads are fibers on the GUI thread and none gives way inside these steps
// now; the lock keeps that true should a file operation ever wait.
class DefinitionFileLock {
public:
    // If the lock is held, waits until the holder's destructor clears the flag, then takes it. A
    // plain bool is enough because all the fibers share one thread.
    DefinitionFileLock()
    {
        if (sHeld)
            Thread::WaitUntil([] { return !sHeld; }, -1);
        sHeld = true;
    }
    ~DefinitionFileLock() { sHeld = false; }
    DefinitionFileLock(const DefinitionFileLock &) = delete;
    DefinitionFileLock &operator=(const DefinitionFileLock &) = delete;

private:
    static inline bool sHeld = false;
};

// Quoted-printable form of a key, as element names are written.
QString encodeQuotedPrintable(const QString &text)
{
    QString encoded;
    for (const char byte : text.toUtf8()) {
        const uchar c = uchar(byte);
        if (c >= 33 && c <= 126 && c != '=')
            encoded.append(QChar(c));
        else
            encoded.append(QStringLiteral("=%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper());
    }
    return encoded;
}

// The first character must be an ASCII letter or underscore; later ones may also be digits, '.' or
// '-'. An encoded key such as "a=20b" fails because of its '='.
bool isXMLName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        const bool other = (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
        if (!letter && (i == 0 || !other))
            return false;
    }
    return true;
}

// Without an error collector, the message is formed by hand: "2;" goes first, '+' is replaced by a
// fixed word, and the argument replaces '*'.
QString buildMessage(const QString &messageTemplate, const QString &argument)
{
    if (gError)
        return gError->BuildMessage(messageTemplate, 2, argument);
    QString message = QStringLiteral("2;") + messageTemplate;
    message.replace(QLatin1Char('+'), QStringLiteral("Tillerby"));
    return message.replace(QLatin1Char('*'), argument);
}

}

// The definition's name is the file's base name. Defaults are loaded first and then overlaid from
// the file if it exists. A definition whose file does not exist yet starts dirty, so the first
// Save writes it.
Definition::Definition(const QString &file) : pDefinitionFile(file)
{
    QString extension;
    FileServices().SplitFileName(QFileInfo(file).fileName(), pDefnName, extension);
    pOrigName = pDefnName;
    pParams = LoadDefaultValues();
    if (QFileInfo::exists(file)) {
        pParams = LoadAsXML(pParams);
        pDirty = false;
    } else {
        pDirty = true;
    }
}

Definition::~Definition() = default;

// Returns the reason text that fills kInvalidNameTemplate, or an empty string when the name can be
// used. The checks stop at the first fault, so "../x" reports the separator rather than the dots.
QString Definition::nameFault(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("is empty");
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(u':'))
        return QStringLiteral("contains a path separator (/, \\ or :)");
    if (name.contains(QStringLiteral("..")))
        return QStringLiteral("contains \"..\"");
    if (name.startsWith(u'.'))
        return QStringLiteral("begins with \".\"");
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("contains a control character");
    }
    if (name.contains(u','))
        return QStringLiteral("contains a comma, which would split it in the lists of definitions");
    return QString();
}

void Definition::ThrowIfNameInvalid(const QString &name)
{
    const QString fault = nameFault(name);
    if (!fault.isEmpty())
        throw ApplicationException(0, buildMessage(kInvalidNameTemplate, fault));
}

void Definition::SetDefnName(const QString &name)
{
    // The check throws before anything is assigned, so a refused name leaves both the old name and
    // the dirty flag unchanged.
    ThrowIfNameInvalid(name);
    pDefnName = name;
    pDirty = true;
}

// Writes to the given file even when nothing has changed, and leaves pDirty as it was.
void Definition::Save(const QString &file)
{
    WriteDefinition(file);
}

QString Definition::GetName() const
{
    return pDefnName;
}

DefnValue Definition::GetAttribute(const QString &name) const
{
    return pParams->GetAttribute(name);
}

void Definition::SetAttribute(const QString &name, const DefnValue &value)
{
    pParams->SetAttribute(name, value);
    pDirty = true;
}

bool Definition::EditorOpen() const
{
    return pEditWindow && pEditWindow->isVisible();
}

// An editor that is already open is brought to the front; otherwise a new editor is made and kept
// in pEditWindow.
void Definition::Edit()
{
    if (EditorOpen()) {
        pEditWindow->show();
        pEditWindow->raise();
        pEditWindow->activateWindow();
        return;
    }
    pEditWindow = DefinitionEditor::Make(this, pDefnName);
}

// Saves first, then closes the editor. Returns false when the editor is still visible after
// close().
bool Definition::Close()
{
    Save();
    if (EditorOpen())
        pEditWindow->close();
    return !EditorOpen();
}

void Definition::ForceClose()
{
    if (!EditorOpen())
        return;
    if (auto *editor = dynamic_cast<DefinitionEditor *>(pEditWindow.data()))
        editor->ForceClose();
}

bool Definition::Changed() const
{
    return pDirty;
}

void Definition::Save()
{
    // The flag is cleared only after WriteDefinition returns, so a throw leaves the changes marked
    // as unsaved.
    if (!pDirty)
        return;
    WriteDefinition(pDefinitionFile);
    pDirty = false;
}

std::shared_ptr<DefnParams> Definition::GetParams() const
{
    return pParams;
}

// Clears earlier errors, then lets each group validate itself. This definition is passed in
// because groups read their sibling groups through it.
bool Definition::Validate()
{
    if (gError)
        gError->Clear();
    const QStringList keys = pParams->GetDictionary().Keys();
    for (const QString &key : keys) {
        // A key that holds no group (only code can put one there) has nothing to check.
        if (const auto group = pParams->GetAttribute(key).ToGroup())
            group->Validate(this);
        Thread::Yield();
    }
    return gError && gError->GetErrorCount() >= 0;
}

QString Definition::GetOriginalName() const
{
    return pOrigName;
}

void Definition::SetOriginalName(const QString &name)
{
    pOrigName = name;
}

std::shared_ptr<DefnParams> Definition::LoadDefaultValues()
{
    // Each group is made as its own subclass before reading, so the values read from a file land
    // in typed groups whose own Validate and valueForFile apply.
    auto root = std::make_shared<DefnParams>();
    const QStringList &keys = groupKeys();
    root->SetAttribute(keys.at(0), std::make_shared<EmailParams>(keys.at(0)));
    root->SetAttribute(keys.at(1), std::make_shared<EmailSelectionParams>(keys.at(1)));
    root->SetAttribute(keys.at(2), std::make_shared<VariablesParams>(keys.at(2)));
    root->SetAttribute(keys.at(3), std::make_shared<DatabaseParams>(keys.at(3)));
    root->SetAttribute(keys.at(4), std::make_shared<DatabaseSelectionParams>(keys.at(4)));
    root->SetAttribute(keys.at(5), std::make_shared<DatabaseFieldsParams>(keys.at(5)));
    root->SetAttribute(keys.at(6), std::make_shared<NotificationEmailParams>(keys.at(6)));
    root->SetAttribute(keys.at(7), std::make_shared<AppleScriptParams>(keys.at(7)));
    return root;
}

std::shared_ptr<DefnParams> Definition::LoadAsXML(const std::shared_ptr<DefnParams> &root)
{
    QString text;
    {
        // Only the read is done under the lock; parsing works afterwards on the text already in
        // memory.
        DefinitionFileLock lock;
        text = FileServices().ReadFile(pDefinitionFile, kDefaultEncoding);
    }
    DefnXmlReader reader;
    // The reader fills the given root in place, and that same root is returned.
    reader.Initialise(root);
    try {
        reader.Parse(text);
    } catch (const XmlReaderException &) {
        // Not well-formed, or groups standing where no such group lives.
        throw FileXMLException(kFileType, pDefinitionFile, text);
    }
    return root;
}

QString Definition::SaveAsXML()
{
    // Reset here; AppendXML sets it when any value has to keep a secret in the written text.
    pTextHoldsSecret = false;
    XMLFileEnvelope document(QStringLiteral("ScanningDefinition"), kFileType);
    for (const QString &key : groupKeys()) {
        std::shared_ptr<DefnParams> group = pParams->GetAttribute(key).ToGroup();
        // The mapping group stores field-to-variable pairs as plain keys. For the file, each pair
        // becomes a DatabaseFieldDetails child holding a FieldName and a VariableName.
        if (key == kDatabaseFieldsDetails)
            group = StructureMappings(group.get());
        AppendXML(group.get(), document);
    }
    return document.ToString();
}

void Definition::AppendXML(DefnParams *group, XMLFileEnvelope &document)
{
    // A missing group writes nothing, not even an empty element. Nested groups become nested
    // elements through recursion, and nil values are left out.
    if (!group)
        return;
    document.StartElement(group->GetParamName());
    const QStringList keys = group->GetDictionary().Keys();
    for (const QString &key : keys) {
        const DefnValue value = group->GetAttribute(key);
        if (const auto child = value.ToGroup()) {
            AppendXML(child.get(), document);
        } else if (!value.IsNil()) {
            // A key that cannot be an element name would make the whole file unreadable;
            // the program's own keys are letters and digits.
            const QString elementName = encodeQuotedPrintable(key);
            if (isXMLName(elementName)) {
                const DefnParams::FileValue kept = group->valueForFile(key, value.ToString());
                document.WriteValueElement(elementName, kept.text);
                // A group's companion record, such as where a password went, is written as a
                // sibling element straight after its value.
                if (!kept.recordKey.isEmpty())
                    document.WriteValueElement(kept.recordKey, kept.record);
                pTextHoldsSecret = pTextHoldsSecret || kept.secretInFile;
            }
        }
        Thread::Yield();
    }
    document.EndElement();
}

std::shared_ptr<DefnParams> Definition::StructureMappings(DefnParams *group)
{
    // For example, the mapping "CustNo" to "Customer" becomes a DatabaseFieldDetails child with
    // FieldName CustNo and VariableName Customer, keyed by the field name.
    if (!group)
        return nullptr;
    auto mappings = std::make_shared<DefnParams>(kDatabaseFieldsDetails);
    const QStringList fieldNames = group->GetDictionary().Keys();
    for (const QString &fieldName : fieldNames) {
        auto mapping = std::make_shared<DefnParams>(QStringLiteral("DatabaseFieldDetails"));
        mapping->SetAttribute(QStringLiteral("FieldName"), fieldName);
        mapping->SetAttribute(QStringLiteral("VariableName"), group->GetAttribute(fieldName).ToString());
        mappings->SetAttribute(fieldName, mapping);
        Thread::Yield();
    }
    return mappings;
}

void Definition::WriteDefinition(const QString &file)
{
    // The text is built before the lock is taken, so serialising does not hold the other fibers
    // out.
    const QString text = SaveAsXML();
    const bool holdsSecret = pTextHoldsSecret;
    DefinitionFileLock lock;
    // The file takes its new name first: a refused rename is known before anything is written.
    const QString own = pDefinitionFile;
    const QString named = RenameFileToName();
    // Writing to the definition's own file goes to the renamed path. Any other file is a copy
    // target, yet the definition's own file is still renamed and its names are recorded as saved.
    const QString target = file == own ? named : file;
    FileServices().WriteFile(target, text);
    if (holdsSecret)
        SecretStore::RestrictToOwner(target);
    pDefinitionFile = named;
    pOrigName = pDefnName;
}

// Returns the path the definition's file should have. Nothing changes when the new name differs
// from the original only in case, or when the file's base name already matches. An existing file
// is renamed on disk; a file that does not exist yet only gets the new path, which the caller then
// writes. For example, renaming "Invoices" to "Bills" in folder D gives D/Bills.tyDs.
QString Definition::RenameFileToName()
{
    if (pDefnName.compare(pOrigName, Qt::CaseInsensitive) == 0)
        return pDefinitionFile;
    const QFileInfo current(pDefinitionFile);
    QString baseName;
    QString extension;
    FileServices().SplitFileName(current.fileName(), baseName, extension);
    if (baseName.compare(pDefnName, Qt::CaseInsensitive) == 0)
        return pDefinitionFile;
    const QString newFileName = pDefnName + QLatin1Char('.') + kFileSuffix;
    const QString target = current.dir().filePath(newFileName);
    if (current.exists()) {
        // Another definition's file is never replaced, nor joined by one differing only in case.
        const QStringList entries = current.dir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            if (entry.compare(newFileName, Qt::CaseInsensitive) == 0 && entry != current.fileName()) {
                throw FileIOException(current.fileName(),
                                      QStringLiteral("a definition file named '%1' already exists").arg(entry));
            }
        }
        if (!QFile::rename(pDefinitionFile, target)) {
            throw FileIOException(current.fileName(),
                                  QStringLiteral("the file cannot be renamed to '%1'").arg(newFileName));
        }
        // The file on the disk has the new name whatever the write does next.
        pDefinitionFile = target;
        pOrigName = pDefnName;
    }
    return target;
}
