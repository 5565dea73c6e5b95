/*
 * Tests of DefinitionsFolder covering how it lists definition files, polls and publishes its name
 * list, looks names up, imports, duplicates, renames and deletes files, makes its control window,
 * and treats a folder it cannot use. Each test runs on a fresh Definitions folder in a temporary
 * documents folder. Store() builds the store on its first call, so a test can lay out files before
 * the store reads them. Shown messages, questions and quits are caught by the base fixture's
 * handlers, so tests can assert them without real dialogs.
 */
#include "DefinitionsFolderTestSupport.h"

#include "errors/ApplicationException.h"
#include "errors/FileIOException.h"
#include "services/FileHandler.h"
#include "services/FileImportTargets.h"
#include "ui/base/Idler.h"
#include "Unprivileged.h"

#include <QFileInfo>
#include <QWidget>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Adds a made Definitions folder, a window factory that can be counted, and a second temporary
// folder for source files that lie outside the documents folder.
class DefinitionsFolderTest : public DefinitionsFolderTestBase {
protected:
    void SetUp() override
    {
        // The base runs first so that the documents folder exists before the Definitions folder is
        // made inside it.
        DefinitionsFolderTestBase::SetUp();
        // The folder already exists when the store is built; tests that need it missing or wrong
        // remove it themselves.
        ASSERT_TRUE(QDir().mkpath(Folder()));
    }
    void TearDown() override
    {
        // The factory makes windows with no parent, so the fixture deletes them itself before the
        // base destroys the store.
        for (QWidget *window : pWindows)
            delete window;
        DefinitionsFolderTestBase::TearDown();
    }

    // A main window stand-in made by the registered factory, with the store it was made for.
    void RegisterWindowFactory()
    {
        // Records the store the factory was called for and keeps each window, so a test can count
        // how many windows the store asked for.
        DefinitionsFolder::SetControlWindowFactory([this](DefinitionsFolder *store) -> QWidget * {
            pMadeFor = store;
            auto *window = new QWidget;
            pWindows.append(window);
            return window;
        });
    }
    // The text of a definition file that differs from another by its mark.
    static QByteArray DefinitionText(const char *mark)
    {
        // The mark sits inside an XML comment, so two texts keep the same root element but can
        // still be told apart when contents are compared.
        return QByteArray("<?xml version=\"1.0\"?>\n<ScanningDefinition><!-- ") + mark + " --></ScanningDefinition>\n";
    }
    // Imports the file as a drop does: through the file handler, which shows a refusal as a
    // failed import.
    void Drop(const QString &file)
    {
        // Only definition imports reach the store; the other kinds are accepted and ignored.
        struct Targets : FileImportTargets {
            void ImportDefinition(const QString &item) override { gDefinitionsFolder->ImportDefinition(item); }
            void ImportDatabase(const QString &) override {}
            void ImportAppleScript(const QString &) override {}
            void ImportBasicScript(const QString &) override {}
            void ImportSqlScript(const QString &) override {}
        } targets;
        // Targets reaches the store through gDefinitionsFolder, so the global points at the
        // fixture's store for the import and is then restored.
        DefinitionsFolder *savedStore = gDefinitionsFolder;
        gDefinitionsFolder = &Store();
        FileHandler handler;
        handler.SetImportTargets(&targets);
        handler.ImportFile(file);
        gDefinitionsFolder = savedStore;
    }
    QString External(const QString &name, const QByteArray &content)
    {
        // The source lives in pOutside, apart from the documents folder, so an import has to copy
        // across folders.
        const QString path = pOutside.filePath(name);
        WriteBytes(path, content);
        return path;
    }

    QList<QWidget *> pWindows;
    DefinitionsFolder *pMadeFor = nullptr;
    QTemporaryDir pOutside;
};

// Sets a folder's modification date to the given one, to the millisecond.
void SetModified(const QString &path, const QDateTime &date)
{
    // Splits milliseconds into seconds and microseconds for utimes; for example 1500 ms gives 1 s
    // and 500000 µs. The access time and modification time are both set to this value.
    const qint64 ms = date.toMSecsSinceEpoch();
    const timeval times[2] = {{time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)},
                              {time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)}};
    ASSERT_EQ(utimes(QFile::encodeName(path).constData(), times), 0);
}

}

TEST_F(DefinitionsFolderTest, CreatesTheFolderAndRegistersAnEmptyNameList)
{
    // Removed so that building the store must create the folder itself.
    ASSERT_TRUE(QDir(Folder()).removeRecursively());
    Store();
    EXPECT_TRUE(QFileInfo(Folder()).isDir());
    EXPECT_EQ(Store().GetFolder(), Folder());
    EXPECT_EQ(Store().GetDefinitionNames(), QString());
    EXPECT_EQ(Store().GetDefinitionProcessingList(), QString());
    EXPECT_EQ(Store().GetDefinitionDisplayOrder(), QString());
    // Creating the folder shows no message.
    EXPECT_TRUE(pShown.isEmpty());

    // Registered application-wide: a later change reaches a control that listens.
    Listen();
    // The entry format is the name and the data joined by a colon, as RecordingListener writes it.
    WriteBytes(InFolder("Orders.tyDs"), "x");
    Store().ForceUpdate();
    EXPECT_EQ(pListener.Published, QStringList{"DefinitionNames:Orders"});
}

TEST_F(DefinitionsFolderTest, ListsTheFilesWithTheDefinitionSuffix)
{
    // The suffix match ignores letter case; the suffix is cut at its last dot only
    // ("Monthly.old"); the space before it is trimmed ("Spaced"); and hidden files count.
    const QStringList counted = {"Orders.tyDs", "Big.TYDS", "Spaced .tyDs", "Monthly.old.tyDs", ".Hidden.tyDs"};
    for (const QString &name : counted)
        WriteBytes(InFolder(name), "x");
    for (const QString &name : QStringList{"Orders.tyDs.bak", "Orders", "notes.txt"})
        WriteBytes(InFolder(name), "x");
    // A folder whose name has the suffix is not a definition.
    ASSERT_TRUE(QDir().mkpath(InFolder("Old.tyDs")));

    const QStringList expected = {".Hidden", "Big", "Monthly.old", "Orders", "Spaced"};
    EXPECT_EQ(Sorted(Store().LoadDefinitionNames()), expected);
    EXPECT_EQ(Sorted(Store().GetDefinitionNames()), expected);
    // The same list is held by the hub under kNotifyName with no owner. Sorted is used because
    // these checks do not fix the order.
    EXPECT_EQ(Sorted(pNotifier.GetListenerData(nullptr, DefinitionsFolder::kNotifyName)), expected);
    // The order does not change from one reading to the next.
    EXPECT_EQ(Store().LoadDefinitionNames(), Store().LoadDefinitionNames());
}

TEST_F(DefinitionsFolderTest, PollPublishesOnlyChangedNames)
{
    WriteBytes(InFolder("Orders.tyDs"), "one");
    Store();
    Listen();
    // The store is an Idler; Idle() is the poll that ForceUpdate also runs.
    Idler &idler = Store();

    // Content changed, entries the same: nothing to publish.
    WriteBytes(InFolder("Orders.tyDs"), "two");
    idler.Idle();
    EXPECT_TRUE(pListener.Published.isEmpty());

    WriteBytes(InFolder("Invoices.tyDs"), "x");
    idler.Idle();
    ASSERT_EQ(pListener.Published.size(), 1);
    // section(':', 1) drops the name and keeps the comma-separated data.
    EXPECT_EQ(Sorted(pListener.Published[0].section(':', 1)), (QStringList{"Invoices", "Orders"}));
    // A name published by the poll can be found in lower case.
    EXPECT_TRUE(Store().FindDefinitionName("invoices"));

    ASSERT_TRUE(QFile::rename(InFolder("Orders.tyDs"), InFolder("Sales.tyDs")));
    Store().ForceUpdate();
    ASSERT_EQ(pListener.Published.size(), 2);
    EXPECT_EQ(Sorted(pListener.Published[1].section(':', 1)), (QStringList{"Invoices", "Sales"}));
    // After the rename the old name is no longer found.
    EXPECT_FALSE(Store().FindDefinitionName("Orders"));

    // Only the letter case changed: the same list.
    ASSERT_TRUE(QFile::rename(InFolder("Sales.tyDs"), InFolder("SALES.tyDs")));
    Store().ForceUpdate();
    // The list is compared without regard to case, so "Sales" becoming "SALES" publishes nothing
    // and the count stays 2.
    EXPECT_EQ(pListener.Published.size(), 2);
}

TEST_F(DefinitionsFolderTest, UnchangedFolderDateSkipsTheReadingOnceSettled)
{
    Store();
    Listen();
    // A date an hour back, recorded by the poll that follows, counts as settled.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    SetModified(Folder(), old);
    Store().ForceUpdate();

    // An entry added while the folder keeps its date is not seen: the poll only compares dates.
    WriteBytes(InFolder("Orders.tyDs"), "x");
    // Writing the entry changed the folder's date, so it is put back to the recorded one.
    SetModified(Folder(), old);
    Store().ForceUpdate();
    EXPECT_TRUE(pListener.Published.isEmpty());

    // A date one second later is enough to make the store read the folder again.
    SetModified(Folder(), old.addSecs(1));
    Store().ForceUpdate();
    EXPECT_EQ(pListener.Published, QStringList{"DefinitionNames:Orders"});
}

TEST_F(DefinitionsFolderTest, ChangeInTheSameClockTickAsAPollIsStillSeen)
{
    Store();
    Listen();
    Store().ForceUpdate();
    // The date the folder carries right after the poll.
    const QDateTime seen = QFileInfo(Folder()).lastModified();

    // Added after the poll, but the folder carries the same date as at the poll.
    WriteBytes(InFolder("Orders.tyDs"), "x");
    // Unlike the hour-old date in the previous test, a date equal to the moment of the poll does
    // not let the store skip reading, so the new entry is published.
    SetModified(Folder(), seen);
    Store().ForceUpdate();
    EXPECT_EQ(pListener.Published, QStringList{"DefinitionNames:Orders"});
}

TEST_F(DefinitionsFolderTest, FindsNamesWithoutRegardToCase)
{
    WriteBytes(InFolder("Orders.tyDs"), "x");
    Store();
    EXPECT_TRUE(Store().FindDefinitionName("orders"));
    EXPECT_TRUE(Store().FindDefinitionName("ORDERS"));
    EXPECT_FALSE(Store().FindDefinitionName("Order"));
    // An empty name matches nothing, in either list.
    EXPECT_FALSE(Store().FindDefinitionName(""));

    EXPECT_FALSE(Store().FindProcessingName(""));
    // The processing list is a comma-separated string, and lookups in it also ignore case.
    Store().SaveDefinitionProcessingList("Orders,Invoices");
    EXPECT_TRUE(Store().FindProcessingName("invoices"));
    EXPECT_FALSE(Store().FindProcessingName("Sales"));
}

TEST_F(DefinitionsFolderTest, DefinitionFileIsFoundInAnyCaseAndNeverOutsideTheFolder)
{
    WriteBytes(InFolder("ORDERS.tyDs"), "x");
    WriteBytes(InFolder("Spaced .TYDS"), "x");
    Store();
    // The path keeps the file's own case on disk, and "Spaced" finds "Spaced .TYDS" even with the
    // space and the upper-case suffix.
    EXPECT_EQ(Store().GetDefinitionFile("orders"), InFolder("ORDERS.tyDs"));
    EXPECT_EQ(Store().GetDefinitionFile("Spaced"), InFolder("Spaced .TYDS"));
    // For a name with no file, the path is built from the name plus ".tyDs" inside the folder.
    EXPECT_EQ(Store().GetDefinitionFile("New One"), InFolder("New One.tyDs"));

    // Secret.tyDs sits one level above the Definitions folder, where "../Secret" would point. Each
    // of the listed names yields an empty path: parent steps, separators, empty, newline and
    // comma.
    WriteBytes(pDocuments.filePath("Secret.tyDs"), "x");
    for (const QString &name : QStringList{"../Secret", "a/b", "..", "", "Bad\nName", "a,b"})
        EXPECT_EQ(Store().GetDefinitionFile(name), QString()) << name.toStdString();
}

TEST_F(DefinitionsFolderTest, ImportCopiesANewFileIn)
{
    Store();
    Listen();
    const QString source = External("Orders.tyDs", DefinitionText("new definition"));
    Store().ImportDefinition(source);
    EXPECT_EQ(ReadBytes(InFolder("Orders.tyDs")), DefinitionText("new definition"));
    // The source is copied, not moved.
    EXPECT_TRUE(QFileInfo::exists(source));
    // A new name asks nothing.
    EXPECT_TRUE(pQuestions.isEmpty());
    // Published by the next poll, not by the import.
    EXPECT_TRUE(pListener.Published.isEmpty());
    Store().ForceUpdate();
    EXPECT_EQ(pListener.Published, QStringList{"DefinitionNames:Orders"});
}

TEST_F(DefinitionsFolderTest, ImportOfAMissingFileIsReported)
{
    Store();
    Store().ImportDefinition(pOutside.filePath("Gone.tyDs"));
    ASSERT_EQ(pShown.size(), 1);
    // Level 2 with the failing file's name in the message. Nothing is created in the folder.
    EXPECT_EQ(pShown[0], "2;Unable to read scanning definitions.;Tillerby is unable to read the scanning definitions "
                         "contained in the dedicated application folder 'Gone.tyDs' contained within your documents "
                         "folder, within your account area. Please adjust the access rights and try again.");
    EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(DefinitionsFolderTest, ImportAsksBeforeReplacingAndCopiesBeforeDeleting)
{
    struct Case {
        const char *existing;
        int answer;
        QStringList entries;
        QByteArray content;
    };
    // Answer 2 keeps the old file under its own case. Answer 1 replaces it, and the result takes
    // the source's name "Orders.tyDs", whether the old file was "ORDERS.tyDs" or "Orders .tyDs"
    // (its trailing space is trimmed to the same name).
    const Case cases[] = {
        {"ORDERS.tyDs", 2, {"ORDERS.tyDs"}, DefinitionText("old")},
        {"ORDERS.tyDs", 1, {"Orders.tyDs"}, DefinitionText("new")},
        {"Orders.tyDs", 1, {"Orders.tyDs"}, DefinitionText("new")},
        {"Orders .tyDs", 1, {"Orders.tyDs"}, DefinitionText("new")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.existing);
        // Each case starts from an empty folder. The store, built in the first case, is reused
        // across cases.
        ASSERT_TRUE(QDir(Folder()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Folder()));
        WriteBytes(InFolder(c.existing), DefinitionText("old"));
        pQuestions.clear();
        pAnswer = c.answer;
        Store().ImportDefinition(External("Orders.tyDs", DefinitionText("new")));
        ASSERT_EQ(pQuestions.size(), 1);
        // The question names the definition by the source's name.
        EXPECT_EQ(pQuestions[0], "A definition with the same name (Orders) already exists, do you want to replace it?");
        EXPECT_EQ(Entries(), c.entries);
        EXPECT_EQ(ReadBytes(InFolder(c.entries[0])), c.content);
    }
}

TEST_F(DefinitionsFolderTest, ImportOfTheFolderOwnFileLosesNothing)
{
    WriteBytes(InFolder("Orders.tyDs"), "mine");
    // If a question were asked, answer 1 would replace the file; the checks show no question is
    // asked and the content stays.
    pAnswer = 1;
    Store().ImportDefinition(InFolder("Orders.tyDs"));
    EXPECT_TRUE(pQuestions.isEmpty());
    EXPECT_EQ(Entries(), QStringList{"Orders.tyDs"});
    EXPECT_EQ(ReadBytes(InFolder("Orders.tyDs")), "mine");
}

TEST_F(DefinitionsFolderTest, ImportRefusesANameThatCannotNameADefinition)
{
    Store();
    for (const QString &name : {QString("North,South.tyDs"), QString("Tab\tName.tyDs")}) {
        const QString source = External(name, "x");
        try {
            Store().ImportDefinition(source);
            ADD_FAILURE() << "imported " << name.toStdString();
        } catch (const FileIOException &error) {
            // The reported file name is the bare source name, not its path.
            EXPECT_EQ(error.GetFileName(), name);
            EXPECT_TRUE(error.GetReason().startsWith("its name contains")) << error.GetReason().toStdString();
        }
    }
    EXPECT_TRUE(Entries().isEmpty());

    // Through the file import the refusal is shown as a failed import.
    Drop(pOutside.filePath("North,South.tyDs"));
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown[0].startsWith("2;Unable to import definition file;")) << pShown[0].toStdString();
    EXPECT_TRUE(pShown[0].contains("its name contains a comma")) << pShown[0].toStdString();
}

// A dropped file that holds no readable definition is refused with the reason, before any
// question, and never replaces the definition of its name.
TEST_F(DefinitionsFolderTest, ImportRefusesAFileThatHoldsNoDefinition)
{
    WriteBytes(InFolder("Orders.tyDs"), DefinitionText("old"));
    Store();
    // Answer 1 would allow a replace, so an unchanged "Orders.tyDs" proves the refusal comes
    // before any question.
    pAnswer = 1;
    // Checks a name that exists and a name that does not, against three texts: one that is not
    // XML, one that is cut off, and one with EmailDetails nested inside VariablesDetails. All
    // three are reported the same way.
    for (const char *name : {"Orders.tyDs", "Invoices.tyDs"}) {
        for (const QByteArray &text : {QByteArray("this is no definition"), QByteArray("<ScanningDefinition><EmailDetails>"),
                                       QByteArray("<ScanningDefinition><VariablesDetails><EmailDetails/></VariablesDetails></ScanningDefinition>")}) {
            SCOPED_TRACE(std::string(name) + ": " + text.toStdString());
            // Cleared for each drop, so each one must show exactly one message.
            pShown.clear();
            Drop(External(QString::fromLatin1(name), text));
            ASSERT_EQ(pShown.size(), 1);
            // The message ends with a trailing space.
            EXPECT_EQ(pShown[0], "2;Unable to import definition file;Tillerby has been unable to import the definition "
                                 "file (" + QString::fromLatin1(name) + ") to the definitions folder because it contains "
                                 "invalid XML. ");
        }
    }
    EXPECT_TRUE(pQuestions.isEmpty());
    EXPECT_EQ(Entries(), QStringList{"Orders.tyDs"});
    EXPECT_EQ(ReadBytes(InFolder("Orders.tyDs")), DefinitionText("old"));
}

TEST_F(DefinitionsFolderTest, DuplicateCopiesExactlyAndNeverOverwrites)
{
    WriteBytes(InFolder("Orders.tyDs"), "orders");
    WriteBytes(InFolder("INVOICES.tyDs"), "invoices");
    Store();
    // The source is found without regard to case, and the copy holds its exact bytes.
    Store().DuplicateDefinition("orders", "Orders Copy");
    EXPECT_EQ(ReadBytes(InFolder("Orders Copy.tyDs")), "orders");

    // A target that exists in another case ("INVOICES.tyDs") is refused, and its content is left
    // as it was.
    EXPECT_THROW(Store().DuplicateDefinition("Orders", "Invoices"), FileIOException);
    EXPECT_EQ(ReadBytes(InFolder("INVOICES.tyDs")), "invoices");

    // A missing source neither throws nor creates anything.
    Store().DuplicateDefinition("Missing", "Other");
    // Entries sorts by case, and a space sorts before a dot, which gives the order
    // "INVOICES.tyDs", "Orders Copy.tyDs", "Orders.tyDs".
    EXPECT_EQ(Entries(), (QStringList{"INVOICES.tyDs", "Orders Copy.tyDs", "Orders.tyDs"}));
}

TEST_F(DefinitionsFolderTest, RenameChangesTheFileNameAndNeverOverwrites)
{
    WriteBytes(InFolder("Orders.tyDs"), "orders");
    WriteBytes(InFolder("Invoices.tyDs"), "invoices");
    Store();
    // The file is looked up without regard to case and then given the new name.
    Store().RenameDefinition("ORDERS", "Sales");
    EXPECT_EQ(Entries(), (QStringList{"Invoices.tyDs", "Sales.tyDs"}));
    EXPECT_EQ(ReadBytes(InFolder("Sales.tyDs")), "orders");

    // Refused because "invoices" matches the existing "Invoices.tyDs" without regard to case; both
    // files stay as they were.
    EXPECT_THROW(Store().RenameDefinition("Sales", "invoices"), FileIOException);
    EXPECT_EQ(ReadBytes(InFolder("Invoices.tyDs")), "invoices");
    EXPECT_EQ(ReadBytes(InFolder("Sales.tyDs")), "orders");

    // A change of letter case alone finds the file itself.
    Store().RenameDefinition("Sales", "SALES");
    EXPECT_EQ(Entries(), (QStringList{"Invoices.tyDs", "SALES.tyDs"}));

    // Renaming a missing definition does nothing and throws nothing.
    Store().RenameDefinition("Missing", "Other");
    EXPECT_EQ(Entries(), (QStringList{"Invoices.tyDs", "SALES.tyDs"}));
}

TEST_F(DefinitionsFolderTest, NewNamesThatCannotNameADefinitionAreRefused)
{
    WriteBytes(InFolder("Orders.tyDs"), "orders");
    Store();
    // Covers parent steps, forward and back slashes, a leading dot, a control character, a comma
    // and a name that is only a space.
    for (const QString &newName : QStringList{"../Escape", "a/b", "a\\b", "..", ".hidden", "Bell\aName", "North,South", " "}) {
        SCOPED_TRACE(newName.toStdString());
        // Operation 0 renames and operation 1 duplicates; both must throw an ApplicationException
        // with a level 2 message.
        for (int operation = 0; operation < 2; ++operation) {
            try {
                if (operation == 0)
                    Store().RenameDefinition("Orders", newName);
                else
                    Store().DuplicateDefinition("Orders", newName);
                ADD_FAILURE() << "accepted";
            } catch (const ApplicationException &error) {
                EXPECT_TRUE(error.GetErrorMessage().startsWith("2;Invalid definition name;"))
                    << error.GetErrorMessage().toStdString();
            }
        }
    }
    EXPECT_EQ(Entries(), QStringList{"Orders.tyDs"});
    // QDir::Files leaves out the Definitions folder itself, so any file here would have escaped
    // the folder.
    EXPECT_EQ(QDir(pDocuments.path()).entryList(QDir::Files), QStringList());
}

TEST_F(DefinitionsFolderTest, DeleteRemovesTheFileForGood)
{
    WriteBytes(InFolder("Orders.tyDs"), "x");
    WriteBytes(InFolder("Invoices.tyDs"), "x");
    Store();
    Store().DeleteDefinition("orders");
    // Deleting a missing name does nothing and throws nothing.
    Store().DeleteDefinition("Missing");
    EXPECT_EQ(Entries(), QStringList{"Invoices.tyDs"});
    // The file is not moved into the user's freedesktop trash folder.
    const QString trash = TestSupport::HomeFolder() + "/.local/share/Trash/files";
    EXPECT_FALSE(QFileInfo::exists(trash + "/Orders.tyDs"));
}

TEST_F(DefinitionsFolderTest, ControlWindowComesFromTheRegisteredFactory)
{
    EXPECT_FALSE(Store().HasDefinitionControlWindow());
    EXPECT_EQ(Store().GetDefinitionControlWindow(), nullptr);
    // Asking for the window with no factory registered makes nothing.
    EXPECT_FALSE(Store().HasDefinitionControlWindow());

    RegisterWindowFactory();
    QWidget *first = Store().GetDefinitionControlWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pMadeFor, &Store());
    // The store shows the window it gets from the factory.
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(Store().HasDefinitionControlWindow());
    EXPECT_EQ(Store().GetDefinitionControlWindow(), first);
    // The second request returned the same window, so the factory was called only once.
    EXPECT_EQ(pWindows.size(), 1);

    first->close();
    // Closing the window is enough for the store to report that it has none, and the next request
    // makes a new one.
    EXPECT_FALSE(Store().HasDefinitionControlWindow());
    QWidget *second = Store().GetDefinitionControlWindow();
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(pWindows.size(), 2);
}

TEST_F(DefinitionsFolderTest, FolderThatIsNotAFolderIsFatal)
{
    ASSERT_TRUE(QDir(Folder()).removeRecursively());
    // A plain file where the folder should be.
    WriteBytes(Folder(), "a file in the way");
    Store();
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown[0].startsWith("3;Unable to read scanning definitions.;Tillerby is unable to read the scanning "
                                     "definitions contained in the dedicated application folder 'Definitions' "))
        << pShown[0].toStdString();
    // The level 3 message calls the quit handler once. Because the handler only counts, the test
    // goes on and finds the name list empty.
    EXPECT_EQ(pQuits, 1);
    EXPECT_EQ(Store().GetDefinitionNames(), QString());
}

TEST_F(DefinitionsFolderTest, UnwritableFolderIsFatal)
{
    if (TestSupport::RanAsUnprivilegedUser())
        return;
    // Read and search rights only, so nothing can be written in the folder.
    ASSERT_TRUE(QFile(Folder()).setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    Store();
    // Write rights are restored before the asserts, so a failed assert still leaves a folder the
    // temporary directory can remove.
    QFile(Folder()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown[0].startsWith("3;Unable to write scanning definitions.;")) << pShown[0].toStdString();
    EXPECT_EQ(pQuits, 1);
}
