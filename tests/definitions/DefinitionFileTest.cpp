/*
 * Tests how a Definition reads and writes its XML file. The cases cover a byte-exact round trip of
 * the current format, conversion of an older format, the default tree for an empty root, the
 * reader's tolerance rules, the exceptions for malformed or unreadable files, and how a group
 * controls what part of a secret reaches the file. Each test writes a file into the fixture's
 * folder, builds a Definition from that path and inspects the group tree through GetAttribute and
 * ToGroup. The value checks rely on saving to give back what reading produced.
 */
#include "DefinitionTestSupport.h"

#include "definitions/Definition.h"
#include "definitions/EmailParams.h"
#include "definitions/VariableParams.h"
#include "definitions/VariablesParams.h"
#include "errors/FileIOException.h"
#include "errors/FileXMLException.h"

#include <QFileInfo>

namespace {

// Adds shortcuts for writing a file wrapped in the standard root element and for reaching a group
// or a value one level inside the root.
class DefinitionFileTest : public DefinitionTestBase {
protected:
    // A definition file with the envelope around the given groups.
    QString FileWith(const QString &name, const QByteArray &body)
    {
        const QString path = Path(name);
        WriteBytes(path, "<?xml version=\"1.0\"?>\n<ScanningDefinition Application=\"Tillerby\" Version=\"1.0\" "
                         "File-Type=\"Scanning Definition\" Date-Written=\"1/2/05\" Time-Written=\"10:00\">"
                         + body + "</ScanningDefinition>\n");
        return path;
    }

    static std::shared_ptr<DefnParams> Group(const Definition &definition, const QString &key)
    {
        return definition.GetAttribute(key).ToGroup();
    }
    // Chains lookups without null checks, so it is only used where the group is known to exist, as
    // after loading, which always supplies the default groups.
    static QString Value(const Definition &definition, const QString &group, const QString &key)
    {
        return definition.GetAttribute(group).ToGroup()->GetAttribute(key).ToString();
    }
};

// Stands in for a group that keeps a secret outside the file.
class SecretKeepingGroup : public EmailParams {
public:
    using EmailParams::EmailParams;
    // For every key except the password, the value goes to the file unchanged. The key is compared
    // case-insensitively, so any spelling of IMAPServerPassword is caught. For the password, the
    // written value is emptied unless LeaveInFile is set, and a "Kept" entry records "yes" when
    // the secret was kept out of the file and "no" when it was written.
    FileValue valueForFile(const QString &key, const QString &value) const override
    {
        if (key.compare("IMAPServerPassword", Qt::CaseInsensitive) != 0)
            return {value};
        return {LeaveInFile ? value : QString(), LeaveInFile, QStringLiteral("Kept"),
                LeaveInFile ? QStringLiteral("no") : QStringLiteral("yes")};
    }
    // False by default, so the secret stays out of the file unless a test asks otherwise.
    bool LeaveInFile = false;
};

}

TEST_F(DefinitionFileTest, CurrentFormatRoundTripsByteForByte)
{
    // The golden bytes overwrite the copied fixture, so the file on disk starts out identical to
    // the text the writer is expected to produce.
    const QString file = CopyFixture("current-format.tyDs", "Shop Orders.tyDs");
    WriteBytes(file, Golden("current-format.tyDs"));
    Definition definition(file);
    EXPECT_FALSE(definition.Changed());
    // Compared as std::string so that a failure prints both texts.
    EXPECT_EQ(definition.SaveAsXML().toStdString(), Golden("current-format.tyDs").toStdString());

    // What the awkward values read as.
    EXPECT_EQ(Value(definition, "EmailSelectionDetails", "SelectEmailFieldValue"), "Order & <Invoice> \"new\"");
    // Keys keep the spelling and order they have in the file. The lookup with "items[]" below
    // shows that keys match regardless of letter case.
    const auto variables = Group(definition, "VariablesDetails");
    ASSERT_EQ(variables->Count(), 2);
    EXPECT_EQ(variables->Key(0), "OrderNo");
    EXPECT_EQ(variables->Key(1), "Items[]");
    // The typed ToGroup gives null for a group of another type, which the assertion catches before
    // it is dereferenced.
    const auto items = variables->GetAttribute("items[]").ToGroup<VariableParams>();
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->GetParamName(), "VariableDetails");
    // The value contains the sequence that ends a CDATA section, so the way it is written must
    // survive being read back.
    EXPECT_EQ(items->GetAttribute("StartPattern").ToString(), "a]]>b");
    // Non-ASCII letters, the double space and the CRLF all survive, so the reader neither trims
    // values nor normalises line endings.
    EXPECT_EQ(items->GetAttribute("Comment").ToString(), QString::fromUtf8("Grüße  \r\n second line"));
    EXPECT_EQ(variables->GetAttribute("OrderNo").ToGroup()->GetAttribute("StartPattern").ToString(), "Order: ");
    EXPECT_EQ(variables->GetAttribute("OrderNo").ToGroup()->GetAttribute("EndPattern").ToString(), "\r");
    // The mapping group is flat in memory: field name to variable name.
    const auto fields = Group(definition, "DatabaseFieldsDetails");
    ASSERT_EQ(fields->Count(), 2);
    // The field name is matched without regard to case, and the mapped value is plain text.
    EXPECT_EQ(fields->GetAttribute("customer name").ToString(), "Items[1]");
    EXPECT_FALSE(fields->GetAttribute("id").IsGroup());
    // The value is held exactly as stored text; the reader does not transform it.
    EXPECT_EQ(Value(definition, "NotificationEmailDetails", "NotificationMessageText"), "SGVsbG8sCndvcmxkIQ==");

    // Saved through the file as well.
    definition.SetDefnName("Shop Orders");
    // Setting the name the file already has marks the definition changed, so Save really writes in
    // place. The bytes on disk must still equal the golden text.
    definition.Save();
    EXPECT_EQ(ReadBytes(file), Golden("current-format.tyDs"));
}

TEST_F(DefinitionFileTest, OldFormatLoadsAndIsSavedInTheCurrentOne)
{
    Definition definition(CopyFixture("old-format.tyDs", "Legacy.tyDs"));
    EXPECT_EQ(Value(definition, "EmailDetails", "POP3ServerHost"), "pop.example.org");
    const auto variables = Group(definition, "VariablesDetails");
    ASSERT_EQ(variables->Count(), 2);
    const auto customer = variables->GetAttribute("Customer[]").ToGroup<VariableParams>();
    ASSERT_NE(customer, nullptr);
    EXPECT_EQ(customer->GetAttribute("VariableName").ToString(), "Customer[]");
    EXPECT_EQ(Value(definition, "DatabaseFieldsDetails", "sum"), "Total");
    // The older layout is written back in the current layout, which must match its own golden
    // text.
    EXPECT_EQ(definition.SaveAsXML().toUtf8(), Golden("old-format-saved.tyDs"));
}

TEST_F(DefinitionFileTest, EmptyRootGivesTheDefaultTree)
{
    // Both a self-closed root and an empty root with an end tag and leading bytes must yield the
    // same default tree, without marking the definition changed.
    for (const QByteArray &root : {QByteArray("<ScanningDefinition/>"),
                                  QByteArray("\xEF\xBB\xBF<ScanningDefinition></ScanningDefinition>")}) {
        const QString file = Path("Empty.tyDs");
        WriteBytes(file, root);
        Definition definition(file);
        EXPECT_FALSE(definition.Changed());
        const auto tree = definition.GetParams();
        ASSERT_EQ(tree->Count(), 8);
        // The counts follow the default key order. The mail-source, mail-selection and database
        // groups each hold one default value; the others start empty.
        const QList<int> counts = {1, 1, 0, 1, 0, 0, 0, 0};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(tree->GetAttribute(tree->Key(i)).ToGroup()->Count(), counts.at(i)) << tree->Key(i).toStdString();
    }
}

TEST_F(DefinitionFileTest, ReaderRules)
{
    struct Case {
        const char *what;
        QByteArray body;
        std::function<void(const Definition &)> check;
    };
    // Each body is wrapped in the standard root and loaded on its own, and SCOPED_TRACE names the
    // case that fails.
    const QList<Case> cases = {
        {"empty value keeps the default",
         "<EmailDetails><EmailMode></EmailMode><EmailClientName><![CDATA[]]></EmailClientName></EmailDetails>",
         [](const Definition &d) {
             // An empty element leaves the default "0" in place, and an empty CDATA section stores
             // no key at all.
             EXPECT_EQ(Value(d, "EmailDetails", "EmailMode"), "0");
             EXPECT_FALSE(Group(d, "EmailDetails")->HasKey("EmailClientName"));
         }},
        {"group names in any case",
         "<EMAILSELECTIONDETAILS><SelectionType>2</SelectionType></EMAILSELECTIONDETAILS>"
         "<applescriptdetails><AppleScriptName>Done</AppleScriptName></applescriptdetails>",
         [](const Definition &d) {
             // Group elements are recognised in any letter case and stored under the usual
             // spelling of their key.
             EXPECT_EQ(Value(d, "EmailSelectionDetails", "SelectionType"), "2");
             EXPECT_EQ(Value(d, "AppleScriptDetails", "AppleScriptName"), "Done");
         }},
        {"later value and later variable win",
         "<EmailDetails><EmailMode>1</EmailMode><emailmode>3</emailmode></EmailDetails>"
         "<VariablesDetails><VariableDetails><VariableName>A</VariableName><Mark>1</Mark></VariableDetails>"
         "<VariableDetails><VariableName>a</VariableName><Mark>2</Mark></VariableDetails></VariablesDetails>",
         [](const Definition &d) {
             // Keys that differ only in case are duplicates: the later value replaces the earlier
             // one and the group still holds one key. The same holds for variables, where "a"
             // replaces "A".
             EXPECT_EQ(Value(d, "EmailDetails", "EmailMode"), "3");
             EXPECT_EQ(Group(d, "EmailDetails")->Count(), 1);
             const auto variables = Group(d, "VariablesDetails");
             ASSERT_EQ(variables->Count(), 1);
             EXPECT_EQ(variables->GetAttribute("A").ToGroup()->GetAttribute("Mark").ToString(), "2");
         }},
        {"variable keyed by its tidied name",
         "<VariablesDetails><VariableDetails><VariableName>  Lines() </VariableName></VariableDetails></VariablesDetails>",
         [](const Definition &d) { EXPECT_TRUE(Group(d, "VariablesDetails")->HasKey("Lines[]")); }},
        {"value in the root is kept in memory",
         "<Stray>x</Stray>",
         [](const Definition &d) {
             EXPECT_EQ(d.GetParams()->GetAttribute("Stray").ToString(), "x");
             // The stray value becomes a ninth key beside the eight default groups.
             EXPECT_EQ(d.GetParams()->Count(), 9);
         }},
        {"text of an element holding elements is dropped; values are taken untrimmed",
         "<DatabaseDetails>lost<Wrapper>gone<ODBCTableName> t1 </ODBCTableName>also gone</Wrapper></DatabaseDetails>",
         [](const Definition &d) {
             EXPECT_EQ(Value(d, "DatabaseDetails", "ODBCTableName"), " t1 ");
             EXPECT_FALSE(Group(d, "DatabaseDetails")->HasKey("Wrapper"));
             // DatabaseMode, the table, and the field list that normalising always stores.
             EXPECT_EQ(Group(d, "DatabaseDetails")->Count(), 3);
         }},
        {"mapping without a variable name maps to empty text",
         "<DatabaseFieldsDetails><DatabaseFieldDetails><FieldName>f</FieldName></DatabaseFieldDetails></DatabaseFieldsDetails>",
         [](const Definition &d) {
             const auto fields = Group(d, "DatabaseFieldsDetails");
             ASSERT_TRUE(fields->HasKey("f"));
             // A mapping with no variable name maps to empty text rather than to nil.
             EXPECT_TRUE(fields->GetAttribute("f").IsText());
             EXPECT_EQ(fields->GetAttribute("f").ToString(), QString());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Definition definition(FileWith("Rules.tyDs", c.body));
        c.check(definition);
    }

    // A root with text and no element reads as a value of the root.
    WriteBytes(Path("Text.tyDs"), "<ScanningDefinition>just text</ScanningDefinition>");
    // With no child element, the text is stored under the root element's own name.
    Definition text(Path("Text.tyDs"));
    EXPECT_EQ(text.GetParams()->GetAttribute("ScanningDefinition").ToString(), "just text");
    // The envelope is not checked.
    WriteBytes(Path("Other.tyDs"), "<Preferences File-Type=\"Application Preferences\"><EmailDetails>"
                                    "<EmailMode>4</EmailMode></EmailDetails></Preferences>");
    // A different root name and file type still load, and the groups inside it are read as usual.
    EXPECT_EQ(Value(Definition(Path("Other.tyDs")), "EmailDetails", "EmailMode"), "4");
}

TEST_F(DefinitionFileTest, UnreadableTextRaisesFileXMLException)
{
    // Each body is either malformed XML or places a group, a variable or a mapping where the
    // reader does not accept it.
    const QList<std::pair<const char *, QByteArray>> cases = {
        {"missing end tag", "<EmailDetails><EmailMode>1</EmailMode>"},
        {"group inside another group", "<VariablesDetails><EmailDetails/></VariablesDetails>"},
        {"group inside itself", "<EmailDetails><EmailDetails/></EmailDetails>"},
        {"group inside a variable",
         "<VariablesDetails><VariableDetails><VariablesDetails/></VariableDetails></VariablesDetails>"},
        {"group where a variable of its name lives",
         "<VariablesDetails><VariableDetails><VariableName>EmailDetails</VariableName></VariableDetails>"
         "<EmailDetails/></VariablesDetails>"},
        {"variable outside the variables group", "<VariableDetails><VariableName>v</VariableName></VariableDetails>"},
        {"old-style variable in the mail-source group", "<EmailDetails><Variable/></EmailDetails>"},
        {"mapping outside the mapping group",
         "<DatabaseMapping><FieldName>EmailDetails</FieldName><VariableName>x</VariableName></DatabaseMapping>"
         "<EmailDetails/>"},
        {"mapping inside a mapping",
         "<DatabaseFieldsDetails><DatabaseFieldDetails><DatabaseFieldDetails/></DatabaseFieldDetails></DatabaseFieldsDetails>"},
    };
    for (const auto &[what, body] : cases) {
        SCOPED_TRACE(what);
        const QString file = FileWith("Broken.tyDs", body);
        // Only FileXMLException is caught, so a successful load or any other exception type fails
        // the case.
        try {
            Definition definition(file);
            ADD_FAILURE() << "loaded";
        } catch (const FileXMLException &error) {
            EXPECT_EQ(error.GetFileType(), "Scanning Definition");
            EXPECT_EQ(error.GetFile(), file);
            // The exception carries the full text that was read, so it must equal the bytes on
            // disk.
            EXPECT_EQ(error.GetXMLString().toUtf8(), ReadBytes(file));
        }
    }
}

TEST_F(DefinitionFileTest, FileThatCannotBeReadRaisesFileIOException)
{
    // A folder with the definition's name exists but cannot be read as a file, which raises
    // FileIOException instead of giving the default tree used for a missing path.
    QDir(pFolder.path()).mkdir("Folder.tyDs");
    EXPECT_THROW(Definition(Path("Folder.tyDs")), FileIOException);
}

TEST_F(DefinitionFileTest, GroupsMissingFromTheRootAreLeftOut)
{
    // A missing path gives the default tree. Groups removed from the root are left out of the
    // text, while an empty group that remains is written as a self-closing element.
    Definition definition(Path("Sparse.tyDs"));
    definition.GetParams()->Remove("VariablesDetails");
    definition.GetParams()->Remove("DatabaseFieldsDetails");
    const QString text = definition.SaveAsXML();
    EXPECT_FALSE(text.contains("VariablesDetails"));
    EXPECT_FALSE(text.contains("DatabaseFieldsDetails"));
    EXPECT_TRUE(text.contains("<DatabaseSelectionDetails/>"));
}

TEST_F(DefinitionFileTest, KeyThatCannotBeAnElementNameDoesNotSpoilTheFile)
{
    // The file does not exist yet, so the definition starts changed and Save writes it.
    Definition definition(Path("Keys.tyDs"));
    const auto email = Group(definition, "EmailDetails");
    email->SetAttribute("Bad Key", QStringLiteral("x"));
    email->SetAttribute(QString::fromUtf8("Grüße"), QStringLiteral("y"));
    email->SetAttribute("EmailClientName", QStringLiteral("OSX Mail"));
    definition.Save();
    Definition reread(Path("Keys.tyDs"));
    EXPECT_EQ(Value(reread, "EmailDetails", "EmailClientName"), "OSX Mail");
    // Only EmailMode and EmailClientName are read back. The key with a space and the non-ASCII key
    // are lost, while the valid key set after them is kept.
    EXPECT_EQ(Group(reread, "EmailDetails")->Count(), 2);
}

TEST_F(DefinitionFileTest, GroupDecidesWhatTheFileKeepsOfASecret)
{
    for (const bool leaveInFile : {false, true}) {
        SCOPED_TRACE(leaveInFile);
        const QString file = Path(leaveInFile ? "Plain.tyDs" : "Kept.tyDs");
        Definition definition(file);
        // Replaces the default mail-source group with the secret-keeping one, so the writer
        // consults its valueForFile override.
        auto email = std::make_shared<SecretKeepingGroup>("EmailDetails");
        email->LeaveInFile = leaveInFile;
        email->SetAttribute("IMAPServerPassword", QStringLiteral("c2VjcmV0"));
        definition.SetAttribute("EmailDetails", email);
        definition.Save();
        EXPECT_EQ(ReadBytes(file).contains("c2VjcmV0"), leaveInFile);
        // An empty password element appears exactly when the secret is kept out of the file.
        EXPECT_TRUE(ReadBytes(file).contains("<IMAPServerPassword><![CDATA[]]></IMAPServerPassword>") != leaveInFile);
        // The group's record of where the secret went follows the value.
        const QByteArray bytes = ReadBytes(file);
        const qsizetype record = bytes.indexOf(leaveInFile ? "<Kept><![CDATA[no]]></Kept>" : "<Kept><![CDATA[yes]]></Kept>");
        EXPECT_GT(record, bytes.indexOf("</IMAPServerPassword>")) << bytes.toStdString();
        // This guards the ordering check above: without a closing tag, indexOf gives -1, and any
        // record that was found would pass it.
        EXPECT_GE(bytes.indexOf("</IMAPServerPassword>"), 0);
        const QFile::Permissions others = QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther;
        if (leaveInFile) {
            // When the secret is written, the file must have no read or write permission for group
            // or others.
            EXPECT_EQ(QFileInfo(file).permissions() & others, QFile::Permissions());
        }
    }
}
