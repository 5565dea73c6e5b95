#pragma once

#include "scripts/FolderStore.h"
#include "ui/base/Idler.h"

#include <QString>
#include <functional>
#include <memory>

class Idle;
class QWidget;

// The store of the scanning definitions: the "Definitions" folder of the documents folder, one
// "<name>.tyDs" file per definition. It lists and publishes the names ("DefinitionNames"),
// polls the folder every 5000 ms, imports, duplicates, renames and deletes definition files,
// keeps the processing list and the display order (each in an XML list file of the folder),
// and makes the main window that lists the definitions. Files are found without regard to case.
// Main thread only, except that the processing run reads GetDefinitionProcessingList and
// GetDefinitionFile.
class DefinitionsFolder : public Idler {
public:
    // Opens or creates the folder (a level-3 message when it cannot be read or written), loads
    // the names and both lists, and starts the poll.
    DefinitionsFolder();
    ~DefinitionsFolder() override;
    DefinitionsFolder(const DefinitionsFolder &) = delete;
    DefinitionsFolder &operator=(const DefinitionsFolder &) = delete;

    // The names of the definition files in the folder now, joined with ","; changes nothing.
    virtual QString LoadDefinitionNames();
    // The names of the last poll.
    virtual QString GetDefinitionNames() const;
    virtual QString GetDefinitionDisplayOrder() const;
    virtual QString GetDefinitionProcessingList() const;
    virtual void LoadDefinitionDisplayOrderList();
    virtual void LoadDefinitionProcessingList();
    // Holds the new list and writes its file when it differs (ignoring case) from the held one.
    virtual void SaveDefinitionProcessingList(const QString &list);
    virtual void SaveDefinitionDisplayOrderList(const QString &list);
    // Whether a name of the last poll equals the name, ignoring case.
    virtual bool FindDefinitionName(const QString &name);
    // The definition's file, whether or not it exists: the entry of that name in any letter
    // case, else "<name>.tyDs". Empty for a name that could not stay inside the folder.
    virtual QString GetDefinitionFile(const QString &name);
    // Copies a definition file into the folder, asking before it replaces one of the same name.
    // Throws FileIOException when the copy fails, the file's name cannot name a definition or
    // its text is not a definition's XML.
    virtual void ImportDefinition(const QString &file);
    // Copies the definition's file to the file of the new name. Throws ApplicationException for
    // a new name that cannot name a definition, FileIOException when the copy fails or the new
    // name is another definition's.
    virtual void DuplicateDefinition(const QString &name, const QString &newName);
    // Whether the processing list holds the name, ignoring case.
    virtual bool FindProcessingName(const QString &name);
    // The text of a list file with the given root element.
    virtual QString SaveListAsXML(const QString &rootName, const QString &list);
    // The list held in the text of a list file. Throws XmlReaderException.
    virtual QString LoadListFromXML(const QString &xml);
    // Deletes the definition's file for good (not to the Trash).
    virtual void DeleteDefinition(const QString &name);
    // Renames the definition's file. Throws ApplicationException for a new name that cannot name
    // a definition, FileIOException when the new name is another definition's.
    virtual void RenameDefinition(const QString &name, const QString &newName);
    // Whether the main window this store made is open.
    virtual bool HasDefinitionControlWindow();
    // The main window, made and shown when none is open; nullptr while no main window is
    // registered.
    virtual QWidget *GetDefinitionControlWindow();
    // Polls at once.
    virtual void ForceUpdate();
    virtual QString GetFolder() const;

    // How the main window is made for a store; the main window registers it.
    using ControlWindowFactory = std::function<QWidget *(DefinitionsFolder *store)>;
    static void SetControlWindowFactory(ControlWindowFactory factory);

    static const QString kNotifyName;
    static const QString kProcessingListFile;
    static const QString kDisplayOrderFile;
    static constexpr int kPollPeriod = 5000;

private:
    // The poll: reads the folder again when its modification date changed, and publishes the
    // names when they changed.
    void Idle() override;

    // The existing entry whose name equals fileName without regard to case, or empty.
    QString FindEntry(const QString &fileName) const;
    // The existing file of the definition of that name (in any letter case), or empty.
    QString FindDefinitionFile(const QString &name) const;
    // The list file's text read back; a failure shows the template's message and gives "".
    QString LoadList(const QString &fileName, const QString &messageTemplate);
    void SaveList(const QString &fileName, const QString &rootName, const QString &list,
                  const QString &messageTemplate);
    static bool ListContains(const QString &list, const QString &name);

    FolderStore pStore;
    QString pFolder;
    QString pDefinitionProcessingList;
    QString pDefinitionDisplayOrder;
    std::unique_ptr<::Idle> pTimer;
};
