/*
 * Tests the life of a Definition apart from its file format. The cases cover the name taken from
 * the path, the Changed flag and when Save actually writes, renaming on save and refusing to
 * replace another definition, exporting copies, validating names, attribute access through the
 * root group, Validate, and the link to an editor window. Editors come from a factory installed
 * through DefinitionEditor::SetFactory. The fixture fills that factory with FakeEditor windows it
 * owns, and TearDown clears the factory before deleting them. ComplainingGroup adds one error to
 * the global list gError whenever it is validated.
 */
#include "DefinitionTestSupport.h"

#include "definitions/AppleScriptParams.h"
#include "definitions/DatabaseFieldsParams.h"
#include "definitions/DatabaseParams.h"
#include "definitions/DatabaseSelectionParams.h"
#include "definitions/Definition.h"
#include "definitions/DefinitionEditor.h"
#include "definitions/EmailParams.h"
#include "definitions/EmailSelectionParams.h"
#include "definitions/NotificationEmailParams.h"
#include "definitions/VariablesParams.h"
#include "errors/ApplicationException.h"
#include "errors/ErrorList.h"
#include "errors/FileIOException.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QWidget>

namespace {

// Stands in for the definition editor window: counts what the definition asks of it and can
// refuse to close, as the editor does when its user cancels the save question.
class FakeEditor : public QWidget, public DefinitionEditor {
public:
    // RefuseClose is cleared before close() so that closeEvent accepts; a forced close cannot be
    // refused. The counter lets tests check whether the definition called this at all.
    void ForceClose() override
    {
        ++ForceCloses;
        RefuseClose = false;
        close();
    }
    bool RefuseClose = false;
    int ForceCloses = 0;

protected:
    // Ignoring the event keeps the window visible and makes QWidget::close() return false, which
    // Definition::Close passes on as a refusal.
    void closeEvent(QCloseEvent *event) override
    {
        if (RefuseClose)
            event->ignore();
        else
            event->accept();
    }
};

// Records one complaint when asked, and the definition it was given.
class ComplainingGroup : public DefnParams {
public:
    using DefnParams::DefnParams;
    using DefnParams::Validate;
    // Always adds exactly one entry, so a definition that holds this group must report a
    // complaint. It also stores the pointer it was given, so a test can check the argument.
    void Validate(Definition *definition) override
    {
        Seen = definition;
        gError->Append(QStringLiteral("Probe fault;Something is wrong."), 2, QString());
    }
    Definition *Seen = nullptr;
};

class DefinitionTest : public DefinitionTestBase {
protected:
    // The factory is reset before the editors are deleted, so no later test gets fake editors, and
    // the base teardown runs last.
    void TearDown() override
    {
        DefinitionEditor::SetFactory({});
        for (FakeEditor *editor : pEditors)
            delete editor;
        DefinitionTestBase::TearDown();
    }

    void RegisterFakeEditor()
    {
        // Remembers which definition asked and shows the window, so that isVisible checks reflect
        // what Close and ForceClose did. The window is kept in pEditors and deleted in TearDown.
        DefinitionEditor::SetFactory([this](Definition *definition, const QString &title) -> QWidget * {
            pMadeFor = definition;
            auto *editor = new FakeEditor;
            editor->setWindowTitle(title);
            editor->show();
            pEditors.append(editor);
            return editor;
        });
    }

    // A definition file holding one distinctive value, written by the program itself.
    QString SavedDefinition(const QString &name, const QString &mark)
    {
        // The path does not exist yet, so the definition starts changed and Save writes the file
        // containing the mark.
        Definition definition(Path(name + ".tyDs"));
        definition.GetAttribute("AppleScriptDetails").ToGroup()->SetAttribute("AppleScriptName", mark);
        definition.Save();
        return Path(name + ".tyDs");
    }

    QList<FakeEditor *> pEditors;
    Definition *pMadeFor = nullptr;
};

}

TEST_F(DefinitionTest, FileThatDoesNotExistGivesTheDefaultGroups)
{
    // A missing file gives a changed definition that is named after the file and not yet written.
    // Its eight default groups come in a fixed order, each of its own type.
    Definition definition(Path("Orders.tyDs"));
    EXPECT_EQ(definition.GetName(), "Orders");
    EXPECT_EQ(definition.GetOriginalName(), "Orders");
    EXPECT_TRUE(definition.Changed());
    EXPECT_FALSE(QFileInfo::exists(Path("Orders.tyDs")));

    const auto root = definition.GetParams();
    EXPECT_EQ(root->GetParamName(), "Current");
    const QStringList keys = {"EmailDetails", "EmailSelectionDetails", "VariablesDetails", "DatabaseDetails",
                              "DatabaseSelectionDetails", "DatabaseFieldsDetails", "NotificationEmailDetails",
                              "AppleScriptDetails"};
    ASSERT_EQ(root->Count(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(root->Key(i), keys.at(i));
        EXPECT_EQ(root->GetAttribute(keys.at(i)).ToGroup()->GetParamName(), keys.at(i));
    }
    EXPECT_NE(definition.GetAttribute("EmailDetails").ToGroup<EmailParams>(), nullptr);
    EXPECT_NE(definition.GetAttribute("EmailSelectionDetails").ToGroup<EmailSelectionParams>(), nullptr);
    EXPECT_NE(definition.GetAttribute("VariablesDetails").ToGroup<VariablesParams>(), nullptr);
    EXPECT_NE(definition.GetAttribute("DatabaseDetails").ToGroup<DatabaseParams>(), nullptr);
    EXPECT_NE(definition.GetAttribute("DatabaseSelectionDetails").ToGroup<DatabaseSelectionParams>(), nullptr);
    EXPECT_NE(definition.GetAttribute("DatabaseFieldsDetails").ToGroup<DatabaseFieldsParams>(), nullptr);
    EXPECT_NE(definition.GetAttribute("NotificationEmailDetails").ToGroup<NotificationEmailParams>(), nullptr);
    EXPECT_NE(definition.GetAttribute("AppleScriptDetails").ToGroup<AppleScriptParams>(), nullptr);
    EXPECT_EQ(definition.GetAttribute("EmailDetails").ToGroup()->GetAttribute("EmailMode").ToString(), "0");
    // An unknown key gives nil instead of throwing.
    EXPECT_TRUE(definition.GetAttribute("NoSuchGroup").IsNil());
}

TEST_F(DefinitionTest, NameComesFromTheFileName)
{
    // The name is the file name with its last suffix removed and trailing spaces trimmed. For
    // example, "Daily.Report.tyDs" keeps "Daily.Report", "Spaced  .tyDs" becomes "Spaced", and a
    // name without a dot stays whole.
    const QList<std::pair<QString, QString>> cases = {
        {"Daily.Report.tyDs", "Daily.Report"},
        {"NoDot", "NoDot"},
        {"Spaced  .tyDs", "Spaced"},
        {"Other.txt", "Other"},
    };
    for (const auto &[file, name] : cases) {
        SCOPED_TRACE(file.toStdString());
        Definition definition(Path(file));
        EXPECT_EQ(definition.GetName(), name);
        EXPECT_EQ(definition.GetOriginalName(), name);
    }
}

TEST_F(DefinitionTest, SaveWritesOnlyWhenChanged)
{
    const QString file = SavedDefinition("Orders", "First");
    Definition definition(file);
    EXPECT_FALSE(definition.Changed());

    // A file the program would never write shows whether Save touched it.
    const QByteArray marker = ReadBytes(file).replace("First", "Untouched");
    WriteBytes(file, marker);
    definition.Save();
    EXPECT_EQ(ReadBytes(file), marker);

    // Replacing a group marks the definition changed, so Save writes the new group, and neither
    // mark remains in the file.
    definition.SetAttribute("AppleScriptDetails", std::make_shared<AppleScriptParams>("AppleScriptDetails"));
    EXPECT_TRUE(definition.Changed());
    definition.Save();
    EXPECT_FALSE(definition.Changed());
    EXPECT_FALSE(ReadBytes(file).contains("First"));
    EXPECT_FALSE(ReadBytes(file).contains("Untouched"));
}

TEST_F(DefinitionTest, RenameFollowsTheNameOnSave)
{
    Definition definition(SavedDefinition("Orders", "Mark"));
    definition.SetDefnName("Invoices");
    EXPECT_TRUE(definition.Changed());
    EXPECT_EQ(definition.GetOriginalName(), "Orders");
    definition.Save();

    // The old file is gone rather than copied, and the original name now matches the new name.
    EXPECT_EQ(Entries(pFolder.path()), QStringList{"Invoices.tyDs"});
    EXPECT_TRUE(ReadBytes(Path("Invoices.tyDs")).contains("Mark"));
    EXPECT_EQ(definition.GetOriginalName(), "Invoices");
    EXPECT_FALSE(definition.Changed());

    // The file it now refers to is the renamed one.
    definition.SetAttribute("AppleScriptDetails", std::make_shared<AppleScriptParams>("AppleScriptDetails"));
    definition.Save();
    EXPECT_EQ(Entries(pFolder.path()), QStringList{"Invoices.tyDs"});
    EXPECT_FALSE(ReadBytes(Path("Invoices.tyDs")).contains("Mark"));
}

TEST_F(DefinitionTest, ChangingOnlyLetterCaseRenamesNothing)
{
    Definition definition(SavedDefinition("Orders", "Mark"));
    // A change of letter case only keeps the existing file name on disk. The definition still
    // reports the new name, and the flag is cleared.
    definition.SetDefnName("orders");
    definition.Save();
    EXPECT_EQ(Entries(pFolder.path()), QStringList{"Orders.tyDs"});
    EXPECT_EQ(definition.GetName(), "orders");
    EXPECT_FALSE(definition.Changed());
}

TEST_F(DefinitionTest, RenameNeverReplacesAnotherDefinition)
{
    // The existing file is tried both with the same case and in capitals, so a clash is detected
    // without regard to case. The folder is emptied before each round.
    for (const QString &existing : {QStringLiteral("Invoices.tyDs"), QStringLiteral("INVOICES.tyDs")}) {
        SCOPED_TRACE(existing.toStdString());
        for (const QString &entry : Entries(pFolder.path()))
            QFile::remove(Path(entry));
        // completeBaseName of "INVOICES.tyDs" is "INVOICES", so the clashing file is written under
        // exactly that name.
        SavedDefinition(QFileInfo(existing).completeBaseName(), "Other");
        const QByteArray other = ReadBytes(Path(existing));

        Definition definition(SavedDefinition("Orders", "Mine"));
        const QByteArray mine = ReadBytes(Path("Orders.tyDs"));
        definition.SetDefnName("Invoices");
        definition.GetAttribute("AppleScriptDetails").ToGroup()->SetAttribute("AppleScriptName", QStringLiteral("Edited"));
        try {
            definition.Save();
            ADD_FAILURE() << "the rename replaced or joined another definition";
        } catch (const FileIOException &error) {
            // The error names the definition's own file, and its reason names the file that
            // blocked the rename.
            EXPECT_EQ(error.GetFileName(), "Orders.tyDs");
            EXPECT_TRUE(error.GetReason().contains(existing)) << error.GetReason().toStdString();
        }
        EXPECT_EQ(ReadBytes(Path(existing)), other);
        // Refused before anything is written: the definition's own file is as it was, and the
        // edits wait in the definition for another name.
        EXPECT_EQ(ReadBytes(Path("Orders.tyDs")), mine);
        EXPECT_EQ(definition.GetAttribute("AppleScriptDetails").ToGroup()->GetAttribute("AppleScriptName").ToString(), "Edited");
        EXPECT_EQ(definition.GetOriginalName(), "Orders");
        EXPECT_TRUE(definition.Changed());
    }
}

TEST_F(DefinitionTest, FailedWriteKeepsFlagNameAndFile)
{
    // The folder does not exist, so the write fails. The flag stays set and the original name is
    // not moved to "Invoices".
    Definition definition(Path("Missing folder/Orders.tyDs"));
    definition.SetDefnName("Invoices");
    EXPECT_THROW(definition.Save(), FileIOException);
    EXPECT_TRUE(definition.Changed());
    EXPECT_EQ(definition.GetOriginalName(), "Orders");

    Definition unchanged(SavedDefinition("Orders", "Mark"));
    // A failed export leaves an unchanged definition unchanged.
    EXPECT_THROW(unchanged.Save(Path("Missing folder/Copy.tyDs")), FileIOException);
    EXPECT_FALSE(unchanged.Changed());
}

TEST_F(DefinitionTest, SaveToAnotherFileExportsACopy)
{
    QDir(pFolder.path()).mkdir("Export");
    Definition definition(SavedDefinition("Orders", "Mark"));
    // An export writes a copy without affecting the Changed flag.
    definition.Save(Path("Export/Orders.tyDs"));
    EXPECT_FALSE(definition.Changed());
    // What the definition holds; reading added the empty field list that normalising stores.
    EXPECT_EQ(ReadBytes(Path("Export/Orders.tyDs")), definition.SaveAsXML().toUtf8());

    // A definition the main window has just made: saved once, stored name emptied.
    Definition fresh(Path("Fresh.tyDs"));
    fresh.Save();
    fresh.SetOriginalName(QString());
    EXPECT_FALSE(fresh.Changed());
    // Exporting with an empty stored name restores it from the current name "Fresh". The main file
    // and the copy both remain.
    fresh.Save(Path("Export/Fresh.tyDs"));
    EXPECT_EQ(fresh.GetOriginalName(), "Fresh");
    EXPECT_FALSE(fresh.Changed());
    EXPECT_TRUE(QFileInfo::exists(Path("Fresh.tyDs")));
    EXPECT_TRUE(QFileInfo::exists(Path("Export/Fresh.tyDs")));
}

TEST_F(DefinitionTest, NamesThatCannotNameAFileAreRefused)
{
    // The refused names are empty or blank, contain a path separator, a colon, "..", a control
    // character or a comma, or begin with a dot. Single dots inside a name and non-ASCII letters
    // are accepted.
    const QStringList refused = {"",   "   ",   "a/b",     "a\\b", "a:b",  "..",   "x..y",
                                 ".hidden", "tab\there", QString("nul") + QChar(0), QString("del") + QChar(0x7F),
                                 "A,B"};
    Definition definition(SavedDefinition("Orders", "Mark"));
    for (const QString &name : refused) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(Definition::nameFault(name).isEmpty());
        try {
            definition.SetDefnName(name);
            ADD_FAILURE() << "accepted";
        } catch (const ApplicationException &error) {
            // The message starts with the fixed prefix and includes the same fault text that
            // nameFault gives.
            EXPECT_TRUE(error.GetErrorMessage().startsWith("2;Invalid definition name;")) << error.Message.toStdString();
            EXPECT_TRUE(error.GetErrorMessage().contains(Definition::nameFault(name)));
        }
        // A refused name leaves both the name and the flag untouched.
        EXPECT_EQ(definition.GetName(), "Orders");
        EXPECT_FALSE(definition.Changed());
    }
    for (const QString &name : {QStringLiteral("Orders 2026"), QStringLiteral("Grüße & Co."), QStringLiteral("v1.2")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(Definition::nameFault(name).isEmpty());
        EXPECT_NO_THROW(definition.SetDefnName(name));
    }
}

TEST_F(DefinitionTest, AttributesLiveInTheRootGroup)
{
    Definition definition(SavedDefinition("Orders", "Mark"));
    auto variables = std::make_shared<VariablesParams>("Variables");
    // Root keys match regardless of case, so this replaces VariablesDetails instead of adding a
    // ninth key, and it marks the definition changed.
    definition.SetAttribute("variablesdetails", variables);
    EXPECT_TRUE(definition.Changed());
    EXPECT_EQ(definition.GetAttribute("VariablesDetails").ToGroup(), variables);
    EXPECT_EQ(definition.GetParams()->Count(), 8);
    // A key of its own lives in memory only.
    definition.SetAttribute("Scratch", QStringLiteral("x"));
    EXPECT_EQ(definition.GetParams()->GetAttribute("Scratch").ToString(), "x");
    // A root key that is not a known group is kept in memory but not written.
    EXPECT_FALSE(definition.SaveAsXML().contains("Scratch"));
}

TEST_F(DefinitionTest, ValidateReportsWhetherAnyGroupComplained)
{
    Definition definition(Path("Orders.tyDs"));
    // A source mode that no check looks at: a new definition would report its missing source.
    definition.GetAttribute("EmailDetails").ToGroup()->SetAttribute("EmailMode", QStringLiteral("5"));
    // An entry left over from earlier does not count, because Validate starts from a cleared list
    // and reports no complaint here.
    gError->Append(QStringLiteral("Old;Left over."), 2, QString());
    EXPECT_FALSE(definition.Validate());
    EXPECT_EQ(gError->GetErrorCount(), -1);

    auto probe = std::make_shared<ComplainingGroup>("Probe");
    definition.SetAttribute("Probe", probe);
    // A text value in the root is skipped; only groups are asked to validate themselves.
    definition.SetAttribute("Text", QStringLiteral("not a group"));
    EXPECT_TRUE(definition.Validate());
    EXPECT_EQ(probe->Seen, &definition);
    EXPECT_EQ(gError->GetErrorCount(), 0);
}

TEST_F(DefinitionTest, EditOpensOneEditorAndReusesIt)
{
    RegisterFakeEditor();
    Definition definition(SavedDefinition("Orders", "Mark"));
    // The first Edit asks the factory for a window titled with the definition's name. A second
    // Edit while that window is open reuses it.
    definition.Edit();
    ASSERT_EQ(pEditors.size(), 1);
    EXPECT_EQ(pMadeFor, &definition);
    EXPECT_EQ(pEditors.first()->windowTitle(), "Orders");
    definition.Edit();
    EXPECT_EQ(pEditors.size(), 1);

    pEditors.first()->close();
    // Once the window has been closed, the next Edit makes a new one.
    definition.Edit();
    EXPECT_EQ(pEditors.size(), 2);
}

TEST_F(DefinitionTest, CloseSavesThenAsksTheEditor)
{
    Definition unedited(Path("Fresh.tyDs"));
    // With no editor open, Close saves a new definition to disk and succeeds.
    EXPECT_TRUE(unedited.Close());
    EXPECT_TRUE(QFileInfo::exists(Path("Fresh.tyDs")));

    RegisterFakeEditor();
    Definition definition(SavedDefinition("Orders", "Mark"));
    definition.Edit();
    ASSERT_EQ(pEditors.size(), 1);
    pEditors.first()->RefuseClose = true;
    definition.GetAttribute("AppleScriptDetails").ToGroup()->SetAttribute("AppleScriptName", QStringLiteral("Pending"));
    // Setting the same name marks the definition changed, so the save inside Close really writes
    // the pending edit.
    definition.SetDefnName("Orders");
    // Close saves first and then asks the editor. A refusal returns false, but what was saved
    // stays on disk, and the window stays open.
    EXPECT_FALSE(definition.Close());
    EXPECT_TRUE(ReadBytes(Path("Orders.tyDs")).contains("Pending"));
    EXPECT_TRUE(pEditors.first()->isVisible());

    pEditors.first()->RefuseClose = false;
    EXPECT_TRUE(definition.Close());
    EXPECT_FALSE(pEditors.first()->isVisible());
}

TEST_F(DefinitionTest, ForceCloseClosesTheEditorWithoutSaving)
{
    RegisterFakeEditor();
    Definition definition(SavedDefinition("Orders", "Mark"));
    // With no editor open, ForceClose has nothing to close.
    definition.ForceClose();
    definition.Edit();
    ASSERT_EQ(pEditors.size(), 1);
    pEditors.first()->RefuseClose = true;
    definition.SetDefnName("Renamed");
    // The editor's ForceClose overrides its refusal, and nothing is saved: the flag stays set and
    // no file named "Renamed" appears.
    definition.ForceClose();
    EXPECT_EQ(pEditors.first()->ForceCloses, 1);
    EXPECT_FALSE(pEditors.first()->isVisible());
    EXPECT_TRUE(definition.Changed());
    EXPECT_EQ(Entries(pFolder.path()), QStringList{"Orders.tyDs"});
    // The editor is already closed, so it is not asked again.
    definition.ForceClose();
    EXPECT_EQ(pEditors.first()->ForceCloses, 1);
}
