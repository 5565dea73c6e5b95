#pragma once

#include "definitions/DefnValue.h"

#include <QPointer>
#include <QString>
#include <memory>

class DefnParams;
class QWidget;
class XMLFileEnvelope;

// One scanning definition: its name (also its file's base name), the name its file is stored
// under, a changed flag, the root group holding the eight groups, and the editor opened on it.
// Its file is the XML text of the eight groups (SaveAsXML, and the load in the constructor).
class Definition {
public:
    // Builds the definition from its file; a file that does not exist gives the default groups
    // and a set changed flag. Throws FileIOException or FileXMLException when the file exists
    // but cannot be read or holds no readable definition.
    explicit Definition(const QString &file);
    virtual ~Definition();
    Definition(const Definition &) = delete;
    Definition &operator=(const Definition &) = delete;

    // Throws ApplicationException (with a built message) for a name that cannot name a file.
    virtual void SetDefnName(const QString &name);
    // Writes the definition to the given file whatever the changed flag says (an exported copy).
    virtual void Save(const QString &file);
    virtual QString GetName() const;
    // The value under a key of the root group, normally one of the groups; no path into groups.
    virtual DefnValue GetAttribute(const QString &name) const;
    virtual void SetAttribute(const QString &name, const DefnValue &value);
    virtual void Edit();
    // Saves pending changes and asks the editor to close; true when no editor remains open.
    virtual bool Close();
    virtual void ForceClose();
    virtual bool Changed() const;
    virtual QString SaveAsXML();
    // Writes the definition to its own file when changed, then gives the file the current name.
    // A file of the new name is never replaced: the rename then fails with FileIOException.
    virtual void Save();
    virtual std::shared_ptr<DefnParams> GetParams() const;
    // Validates every group of the root; true when at least one message was recorded.
    virtual bool Validate();
    virtual QString GetOriginalName() const;
    virtual void SetOriginalName(const QString &name);
    // The file the definition is kept in.
    QString FilePath() const { return pDefinitionFile; }
    // Whether the text last written holds a password the secret store did not take; the file is
    // then readable by its owner only.
    bool SecretInFile() const { return pTextHoldsSecret; }

    // Why a name cannot name a definition (a reason to put into kInvalidNameTemplate), or empty
    // when it can. The name becomes a file name in the definitions folder and an entry of
    // comma-separated lists, so separators, "..", a leading ".", control characters and commas
    // are refused.
    static QString nameFault(const QString &name);
    // Throws ApplicationException with kInvalidNameTemplate when the name cannot name a definition.
    static void ThrowIfNameInvalid(const QString &name);
    static const QString kInvalidNameTemplate;
    static const QString kFileType;
    static const QString kFileSuffix;
    // Why a file that raised FileXMLException cannot be used, as a reason in a message.
    static const QString kInvalidXMLReason;

private:
    static std::shared_ptr<DefnParams> LoadDefaultValues();
    std::shared_ptr<DefnParams> LoadAsXML(const std::shared_ptr<DefnParams> &root);
    void AppendXML(DefnParams *group, XMLFileEnvelope &document);
    std::shared_ptr<DefnParams> StructureMappings(DefnParams *group);
    // Steps shared by both saves: the rename of the own file, then the text into the file.
    void WriteDefinition(const QString &file);
    // Renames an existing file to the definition's name, refusing another definition's name;
    // answers the path the file has under that name.
    QString RenameFileToName();
    bool EditorOpen() const;

    QString pDefnName;
    QString pOrigName;
    bool pDirty = false;
    QString pDefinitionFile;
    std::shared_ptr<DefnParams> pParams;
    QPointer<QWidget> pEditWindow;
    // Set by SaveAsXML when a group left a secret in the text it wrote.
    bool pTextHoldsSecret = false;
};
