/*
 * Checks how the definitions store saves, loads and reports the processing list and the display
 * order list files in the definitions folder. Every test goes through Store(). After
 * pStore.reset(), the next Store() call gives a store that reads both files from the folder again.
 * Messages the store shows land in pShown, so tests can count them and compare their text.
 * Expected XML comes from fixtures under definitions/folder/ in the test data.
 */
#include "DefinitionsFolderTestSupport.h"

#include "definitions/ListXmlReader.h"

#include <QFileInfo>

namespace {

// Fixture that makes the definitions folder before each test and gives the paths of the fixtures
// and of the two list files.
class ProcessingListTest : public DefinitionsFolderTestBase {
protected:
    void SetUp() override
    {
        DefinitionsFolderTestBase::SetUp();
        // The list files are written straight into this folder, so it must exist first; mkpath
        // also returns true when the folder is already there.
        ASSERT_TRUE(QDir().mkpath(Folder()));
    }
    static QByteArray Fixture(const QString &name)
    {
        return TestSupport::ReadFixture(QStringLiteral("definitions/folder/") + name);
    }
    // Both paths are built from the store's own file-name constants, so the tests look where the
    // store writes.
    QString ProcessingFile() const { return InFolder(DefinitionsFolder::kProcessingListFile); }
    QString DisplayOrderFile() const { return InFolder(DefinitionsFolder::kDisplayOrderFile); }
};

}

TEST_F(ProcessingListTest, ListFileIsWrittenInTheEnvelopeWithOneElementPerName)
{
    // The fixture's @VERSION@ marker is swapped for the build's short version, so the byte
    // comparison holds for any build.
    const QByteArray golden = Fixture("processing-list.xml").replace("@VERSION@", BuildInfo::kShortVersion);
    // The input has blanks around a name, an empty entry and the XML-special characters & and <,
    // and the whole document must match the golden bytes.
    EXPECT_EQ(Store().SaveListAsXML("ProcessingList", "Orders, Spaced ,,R&D <West>").toUtf8(), golden);

    Store().SaveDefinitionProcessingList("Orders, Spaced ,,R&D <West>");
    EXPECT_EQ(ReadBytes(ProcessingFile()), golden);
    // The getter gives back the string exactly as saved, ",," included, even though reading that
    // XML drops empty entries; the store keeps the given text in memory.
    EXPECT_EQ(Store().GetDefinitionProcessingList(), "Orders, Spaced ,,R&D <West>");

    // Only the display-order root element and its File-Type attribute are checked, not the whole
    // file.
    Store().SaveDefinitionDisplayOrderList("Orders");
    const QString written = QString::fromUtf8(ReadBytes(DisplayOrderFile()));
    EXPECT_TRUE(written.contains("<DisplayOrderList Application=\"Tillerby\"")) << written.toStdString();
    EXPECT_TRUE(written.contains("File-Type=\"Definition Processing/Display List\""));
}

TEST_F(ProcessingListTest, ListsReadBackAsTheyWereWritten)
{
    struct Case {
        QString written;
        QString readBack;
    };
    // Blanks, quotes, markup characters, a "]]>" sequence, non-ASCII and a lone CR all survive the
    // round trip. Only an empty entry between commas is lost, so "A,,B" reads back as "A,B".
    const Case cases[] = {
        {"A,B,C", "A,B,C"},
        {" Leading,Trailing ", " Leading,Trailing "},
        {"R&D <West>,\"Quoted\"", "R&D <West>,\"Quoted\""},
        {"A,,B", "A,B"},
        {"", ""},
        {"Ends]]>Here,Über", "Ends]]>Here,Über"},
        {"Line\rBreak", "Line\rBreak"},
    };
    for (const Case &c : cases) {
        // Tags any failure with the input string, since one loop covers every case.
        SCOPED_TRACE(c.written.toStdString());
        const QString xml = Store().SaveListAsXML("DisplayOrderList", c.written);
        EXPECT_EQ(Store().LoadListFromXML(xml), c.readBack);
    }
}

TEST_F(ProcessingListTest, ReaderTakesTheTextOfEveryLeafElement)
{
    ListXmlReader reader;
    // The reader is used directly here, without a store; the expected result is the texts of the
    // fixture's leaf elements joined by commas.
    reader.Parse(QString::fromUtf8(Fixture("other-elements.xml")));
    EXPECT_EQ(reader.GetList(), "Orders,Invoices,Sales");

    // A root with white space and no element is one name made of that white space.
    EXPECT_EQ(Store().LoadListFromXML("<ProcessingList>\n  </ProcessingList>"), "\n  ");
    // A self-closing root yields the empty list, unlike the white-space root above, which yields
    // its white space.
    EXPECT_EQ(Store().LoadListFromXML("<ProcessingList/>"), "");
    // Malformed XML throws XmlReaderException; it does not give an empty list.
    EXPECT_THROW(Store().LoadListFromXML(QString::fromUtf8(Fixture("broken-list.xml"))), XmlReaderException);
}

TEST_F(ProcessingListTest, SavedListsAreLoadedByTheNextStore)
{
    Store().SaveDefinitionDisplayOrderList("Orders,Invoices,Sales");
    Store().SaveDefinitionProcessingList("Invoices,Sales");
    // Dropping the store makes the next Store() call load both lists from disk, and an empty
    // pShown shows that loading raised no message.
    pStore.reset();
    EXPECT_EQ(Store().GetDefinitionDisplayOrder(), "Orders,Invoices,Sales");
    EXPECT_EQ(Store().GetDefinitionProcessingList(), "Invoices,Sales");
    EXPECT_TRUE(pShown.isEmpty());
}

TEST_F(ProcessingListTest, AListThatDiffersOnlyInCaseIsNotWritten)
{
    Store().SaveDefinitionProcessingList("Orders");
    ASSERT_TRUE(QFile::remove(ProcessingFile()));
    // The file was removed, so a write would show up. "ORDERS" compares equal to the held "Orders"
    // when case is ignored, so no file is written and the old casing stays.
    Store().SaveDefinitionProcessingList("ORDERS");
    EXPECT_EQ(Store().GetDefinitionProcessingList(), "Orders");
    EXPECT_FALSE(QFileInfo::exists(ProcessingFile()));

    // The empty list equals the empty list held at the start: nothing is written.
    Store().SaveDefinitionDisplayOrderList("");
    EXPECT_FALSE(QFileInfo::exists(DisplayOrderFile()));
}

TEST_F(ProcessingListTest, ListFilesAreFoundWithoutRegardToCase)
{
    // The file is written under an all-lowercase name. The fresh store must find it, and a later
    // save must rewrite that same file, so Entries() still lists only that name.
    WriteBytes(InFolder("definitionprocessinglist.xml"), Store().SaveListAsXML("ProcessingList", "Orders").toUtf8());
    pStore.reset();
    EXPECT_EQ(Store().GetDefinitionProcessingList(), "Orders");
    Store().SaveDefinitionProcessingList("Orders,Sales");
    EXPECT_EQ(Entries(), QStringList{"definitionprocessinglist.xml"});
    EXPECT_EQ(Store().LoadListFromXML(QString::fromUtf8(ReadBytes(InFolder("definitionprocessinglist.xml")))),
              "Orders,Sales");
}

TEST_F(ProcessingListTest, MissingListFilesGiveEmptyListsQuietly)
{
    // With neither file present, both lists are empty and nothing is shown.
    EXPECT_EQ(Store().GetDefinitionProcessingList(), "");
    EXPECT_EQ(Store().GetDefinitionDisplayOrder(), "");
    EXPECT_TRUE(pShown.isEmpty());
}

TEST_F(ProcessingListTest, InvalidListFilesAreReportedAndKeptUntilReplaced)
{
    WriteBytes(ProcessingFile(), Fixture("broken-list.xml"));
    WriteBytes(DisplayOrderFile(), Fixture("broken-list.xml"));
    // Creating the store reads both broken files and must show exactly one message for each.
    Store();
    ASSERT_EQ(pShown.size(), 2);
    // Display order first, then the processing list.
    EXPECT_EQ(pShown[0], "2;Unable to retrieve the definition Display Order List;Tillerby has been unable to retrieve "
                         "the definition display order from the file 'DefinitionDisplayOrderList.xml' because  the "
                         "file contains invalid XML.\rNB. The definitions will be displayed in creation order.");
    EXPECT_EQ(pShown[1], "2;Unable to retrieve the definition Processing List;Tillerby has been unable to retrieve the "
                         "list of queued definitions from the file 'DefinitionProcessingList.xml' because  the file "
                         "contains invalid XML.\rNB. You must reselect the definitions to be queued.");
    EXPECT_EQ(Store().GetDefinitionProcessingList(), "");
    EXPECT_EQ(Store().GetDefinitionDisplayOrder(), "");

    // The empty list equals the empty list held after the failed read, so the broken file stays
    // byte for byte; only a list that differs, such as "Orders", replaces it.
    Store().SaveDefinitionProcessingList("");
    EXPECT_EQ(ReadBytes(ProcessingFile()), Fixture("broken-list.xml"));
    Store().SaveDefinitionProcessingList("Orders");
    EXPECT_EQ(Store().LoadListFromXML(QString::fromUtf8(ReadBytes(ProcessingFile()))), "Orders");
}

TEST_F(ProcessingListTest, UnreadableAndUnwritableListFilesAreReported)
{
    // A folder where the list file should be can be neither read nor written.
    ASSERT_TRUE(QDir().mkpath(ProcessingFile()));
    ASSERT_TRUE(QDir().mkpath(DisplayOrderFile()));
    // Building the store attempts both reads, and each fails because the path is a folder.
    Store();
    ASSERT_EQ(pShown.size(), 2);
    EXPECT_TRUE(pShown[0].startsWith("2;Unable to retrieve the definition Display Order List;Tillerby has been unable "
                                     "to retrieve the definition display order from the file "
                                     "'DefinitionDisplayOrderList.xml' because the file"))
        << pShown[0].toStdString();
    EXPECT_TRUE(pShown[1].startsWith("2;Unable to retrieve the definition Processing List;")) << pShown[1].toStdString();
    // Cleared so that the two write failures below are counted on their own.
    pShown.clear();

    // Each save fails and shows one message. Unlike at load time, the processing list message
    // comes first here, because its save is called first.
    Store().SaveDefinitionProcessingList("Orders");
    Store().SaveDefinitionDisplayOrderList("Orders,Sales");
    ASSERT_EQ(pShown.size(), 2);
    EXPECT_TRUE(pShown[0].startsWith("2;Unable to write the Processing List file;Tillerby has been unable to write the "
                                     "processing list file 'DefinitionProcessingList.xml' because the file"))
        << pShown[0].toStdString();
    EXPECT_TRUE(pShown[0].endsWith(". \rNB. Any changes you may have made to the list of queued definitions will not "
                                   "have been saved. "));
    EXPECT_TRUE(pShown[1].startsWith("2;Unable to write the definition Display Order List;Tillerby has been unable to "
                                     "write the display order list file 'DefinitionDisplayOrderList.xml' because"))
        << pShown[1].toStdString();
    // Kept in memory for this session.
    EXPECT_EQ(Store().GetDefinitionProcessingList(), "Orders");
    EXPECT_EQ(Store().GetDefinitionDisplayOrder(), "Orders,Sales");
}
