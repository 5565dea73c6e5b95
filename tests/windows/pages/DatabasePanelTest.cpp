/*
 * Drives the database page of the definition editor and its linked record-selection page in a
 * shown window, through real ODBC data sources on SQLite files and the test servers. The fixture
 * points ODBCINI at a scratch user file, swaps in its own string handler and SQL folder, and
 * answers the data-source chooser and its new-source form through one-shot step lambdas or a queue
 * of source names. Each test loads a group with changes switched off, then clicks, calls Idle or
 * Validate, and checks Save, CurrentValues, Complete, the published field names, the error list,
 * the secret store and the user's file. The DISABLED_ tests run only as child processes started by
 * their parent tests where no secret service takes a password.
 */
#include "../../platform/ODBCTestSupport.h"
#include "TestSupport.h"
#include "../../platform/ScopedEnvironment.h"
#include "windows/scripting/ScriptWindowTestSupport.h"

#include "database/DatabaseController.h"
#include "definitions/DatabaseParams.h"
#include "definitions/Definition.h"
#include "definitions/IDatabaseController.h"
#include "errors/ApplicationException.h"
#include "platform/DialogSeam.h"
#include "platform/ODBCConnectionText.h"
#include "platform/ODBCDataSourceDialog.h"
#include "platform/ODBCNewDataSourceDialog.h"
#include "platform/ODBCUserDataSources.h"
#include "platform/SecretStore.h"
#include "scripts/SQLFolder.h"
#include "services/StringHandler.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/DatabasePopupMenu.h"
#include "ui/base/ExtdPopupMenu.h"
#include "ui/base/FieldNamePopupMenu.h"
#include "ui/base/ProgressStaticText.h"
#include "ui/base/ValueStaticText.h"
#include "windows/pages/DatabasePanel.h"
#include "windows/pages/DatabaseSelectionPanel.h"
#include "windows/scripting/SQLWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

// A listener window as the definition test window is: it keeps the groups it is told.
class GroupListener : public BaseWindow {
public:
    // Keeps every group the page pushes to its listeners, in arrival order; the validation tests
    // count these to see whether replaced field lists were announced.
    void RefreshParameters(std::shared_ptr<DefnParams> params) override { received.push_back(params); }
    std::vector<std::shared_ptr<DefnParams>> received;
};

// Every key and value of a group, sorted: "key=value|key=value".
QString dump(DefnParams &group)
{
    // Sorting makes the text independent of the order in which the group holds its keys, so two
    // groups compare equal whenever their keys and values do. For example, b=2 then a=1 gives
    // "a=1|b=2"; an empty group gives an empty string.
    QStringList entries;
    for (int i = 0; i < group.Count(); ++i)
        entries << group.Key(i) + QLatin1Char('=') + group.GetAttribute(group.Key(i)).ToString();
    entries.sort();
    return entries.join(QLatin1Char('|'));
}

// The group is named "DatabaseDetails", as the definition attribute that holds it is. An empty
// list gives an empty group, which is not the same as loading nullptr.
std::shared_ptr<DatabaseParams> group(const QList<QPair<QString, QString>> &entries)
{
    auto params = std::make_shared<DatabaseParams>(QStringLiteral("DatabaseDetails"));
    for (const auto &entry : entries)
        params->SetAttribute(entry.first, DefnValue(entry.second));
    return params;
}

// The process tag keeps the tables, data sources and secret keys that one process makes on the
// shared servers and stores apart from those of any other process. For example, "orders" becomes
// "orders_" followed by the tag.
QString uniqueName(const char *stem)
{
    return QLatin1String(stem) + QLatin1Char('_') + TestSupport::ProcessTag();
}

// The database page and the record-selection page in one plain window, the hub keyed by it,
// the user's ODBC file a scratch one and the system's a copy of the test servers' file.
class DatabasePanelTest : public ScriptWindowTestBase {
protected:
    // The order matters: the base set-up first, then the environment for ODBC, the globals the
    // pages read, the dialog answers, and only then the window, because building the pages reads
    // these.
    void SetUp() override
    {
        ScriptWindowTestBase::SetUp();
        // The system's data sources, such as testpg, come from the file this variable names.
        // Without it, every test that lists or connects to them would fail further on and less
        // clearly.
        ASSERT_FALSE(qEnvironmentVariable("ODBCSYSINI").isEmpty()) << "ODBCSYSINI is not set: load the test servers' env";
        ASSERT_TRUE(pOdbc.isValid());
        // The user's file a scratch one; the system's data sources are the test servers'.
        pUserIni = pOdbc.filePath(QStringLiteral("user.ini"));
        QFile user(pUserIni);
        ASSERT_TRUE(user.open(QIODevice::WriteOnly));
        user.write("[ODBC Data Sources]\n");
        user.close();
        pOdbcIni = std::make_unique<ScopedEnvironment>("ODBCINI", pUserIni);

        // The global string handler is saved here and restored in TearDown, so the pages read this
        // fixture's own handler and no other test sees it.
        pSavedStrings = gStringHandler;
        gStringHandler = &pStrings;
        Errors::SetWarningsSetting([] { return true; });
        // The back ends are registered so that GetProcessObject can build a database controller
        // from a group. The SQL folder becomes the global that Test ODBC opens its SQL window
        // through.
        DatabaseController::RegisterBackEnds();
        pLibrary = std::make_unique<SQLFolder>();
        gSqlScriptFolder = pLibrary.get();
        SQLWindow::Register();
        // The chooser: the test's own steps, else the queued data source, else Cancel.
        otherDialog = [this](QDialog *dialog) -> std::optional<int> {
            if (auto *chooser = qobject_cast<ODBCDataSourceDialog *>(dialog)) {
                ++pChoosersShown;
                // The steps are moved out and cleared before they run, so a step that opens
                // another chooser falls back to the queue or Cancel, and the next click in the
                // test does not reuse steps meant for one click only.
                if (chooserSteps) {
                    auto steps = std::move(chooserSteps);
                    chooserSteps = {};
                    return steps(chooser);
                }
                // Each chooser takes one queued name. An empty queue, or a name the chooser cannot
                // select, is answered as Cancel.
                const QString source = sources.isEmpty() ? QString() : sources.takeFirst();
                return source.isEmpty() || !chooser->SelectDataSource(source) ? int(QDialog::Rejected)
                                                                              : int(QDialog::Accepted);
            }
            if (auto *form = qobject_cast<ODBCNewDataSourceDialog *>(dialog)) {
                // A form with no steps given is cancelled, so a test that does not expect the form
                // cannot add a data source by accident.
                if (!formSteps)
                    return int(QDialog::Rejected);
                auto steps = std::move(formSteps);
                formSteps = {};
                return steps(form);
            }
            return std::nullopt;
        };

        // The global list of FM7 databases, not keyed to any window, from which the FM7 database
        // menu is filled. The validation test for FM7 relies on "Archive" being absent and
        // "Contacts" being listed.
        gNotifyListener->SetListenerData(nullptr, QStringLiteral("FM7Names"), QStringLiteral("Accounts,Contacts"));
        // Builds the first window, so every test starts with fresh pages.
        Rebuild();
    }
    // A new window with new pages, as the editor builds them.
    void Rebuild()
    {
        // The QPointer is null on the first call, so nothing is deleted then. Deleting the window
        // also deletes both pages, which are its children; the raw page pointers are set again
        // straight after.
        delete pWindow.data();
        pWindow = new BaseWindow;
        pWindow->resize(440, 470);
        // The database page sits at the top and the record-selection page below it, both inside
        // the one window that the published data is keyed by.
        panel = new DatabasePanel(pWindow);
        panel->move(4, 4);
        selection = new DatabaseSelectionPanel(pWindow);
        selection->move(4, 320);
        // This links the pages: the mode sets which of the selection page's boxes are enabled, and
        // the chosen field list reaches its field pop-up.
        panel->SetSelectionPanel(selection);
        pWindow->show();
        // Mouse and key events need a window that is exposed on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pWindow, TestSupport::kFarTimeoutMs));
    }
    // Loads the group as the editor does, with changes not allowed.
    void Load(std::shared_ptr<DefnParams> params)
    {
        // Initialise runs with changes switched off, so loading is not taken as the user's edit.
        // The flag must be switched back on, since the tests' later clicks rely on it. Passing
        // nullptr loads the page as a new definition.
        gAllowChange = false;
        panel->Initialise(std::move(params));
        gAllowChange = true;
    }
    void TearDown() override
    {
        // Secret keys recorded through KeepSecretKey are removed even when the test failed part
        // way, so no password is left in the user's store.
        for (const QString &key : pSecretKeys)
            SecretStore::Remove(key);
        // The window and its pages are deleted before the SQL window and the folder that Test ODBC
        // may have opened.
        delete pWindow.data();
        if (pLibrary && pLibrary->HasScriptWindow())
            delete pLibrary->GetScriptWindow();
        gSqlScriptFolder = nullptr;
        pLibrary.reset();
        // Each seam a test may set is reset, so a picker, file answerer or factory from one test
        // never answers in the next.
        SQLFolder::SetScriptWindowFactory({});
        DatabasePanel::SetFMTablePicker({});
        DatabasePanel::SetODBCTablePicker({});
        Errors::SetWarningsSetting({});
        gStringHandler = pSavedStrings;
        pOdbcIni.reset();
        ScriptWindowTestBase::TearDown();
    }

    // What the record-selection page's field pop-up lists: the page's published "FieldNames".
    QStringList ListedFields() const
    {
        // The loop starts at row 2 because the first two rows of the pop-up are not field names.
        // With no fields published, the pop-up has a single row and the loop yields nothing.
        QStringList rows;
        for (int i = 2; i < selection->KeyFieldName_PM()->count(); ++i)
            rows << selection->KeyFieldName_PM()->RowText(i);
        return rows;
    }
    // Read for this window only; another window's pages cannot see this value.
    QString Published() const { return gNotifyListener->GetListenerData(pWindow.data(), QStringLiteral("FieldNames")); }

    // A SQLite file holding the table, made through the driver before any data source names it.
    QString SQLiteFileWithTable(const QString &table, const QString &columns)
    {
        // The file lives in the fixture's temporary folder, so it goes with the folder at the end
        // of the test.
        const QString file = pOdbc.filePath(table + QStringLiteral(".db"));
        ODBCDatabase db;
        // The table is made through the SQLite ODBC driver, and committed, so any later connection
        // to the same file sees it.
        db.SetDataSource(ODBCTestSupport::sqliteConnection(file));
        EXPECT_TRUE(db.Connect()) << db.ErrorMessage().toStdString();
        ODBCTestSupport::execOrFail(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(table, columns));
        db.Commit();
        return file;
    }
    // The chooser adds a SQLite data source for the file through its form and chooses it.
    void AddSQLiteThroughTheChooser(const QString &name, const QString &file)
    {
        // The form gets a name and a file and then OK. Its result is returned as the form's
        // outcome; a form that refuses OK stays open, and its result is not Accepted.
        formSteps = [name, file](ODBCNewDataSourceDialog *form) {
            QTest::keyClicks(form->Name_EF(), name);
            QTest::keyClicks(form->File_EF(), file);
            QTest::mouseClick(form->OK_PB(), Qt::LeftButton);
            return form->result();
        };
        // Add SQLite opens the form, which the fixture answers with formSteps; Accepted then takes
        // the chooser's selection.
        chooserSteps = [](ODBCDataSourceDialog *chooser) {
            QTest::mouseClick(chooser->AddSQLite_PB(), Qt::LeftButton);
            return int(QDialog::Accepted);
        };
        // One click on the data-source button sets off the chooser, then the form, then the page's
        // connection.
        QTest::mouseClick(panel->ODBCDatabase_PB(), Qt::LeftButton);
    }
    // The chooser adds a server's data source of the test servers' through its form and chooses
    // it: the mail test database, its user and the password given.
    void AddServerThroughTheChooser(ODBCUserDataSources::Kind kind, const QString &name, const QString &password)
    {
        const bool maria = kind == ODBCUserDataSources::Kind::MariaDB;
        // Host and port come from the test servers' environment, so the same test runs against
        // wherever the servers were started.
        const QString host = qEnvironmentVariable(maria ? "TILLERBY_TEST_MARIADB_HOST" : "TILLERBY_TEST_PG_HOST");
        const QString port = qEnvironmentVariable(maria ? "TILLERBY_TEST_MARIADB_PORT" : "TILLERBY_TEST_PG_PORT");
        formSteps = [name, host, port, password](ODBCNewDataSourceDialog *form) {
            QTest::keyClicks(form->Name_EF(), name);
            // Host and port are cleared before typing, so any text the form already shows there is
            // replaced rather than added to.
            form->Host_EF()->clear();
            QTest::keyClicks(form->Host_EF(), host);
            form->Port_EF()->clear();
            QTest::keyClicks(form->Port_EF(), port);
            QTest::keyClicks(form->Database_EF(), QStringLiteral("mailtest"));
            QTest::keyClicks(form->User_EF(), QStringLiteral("mailuser"));
            QTest::keyClicks(form->Password_EF(), password);
            QTest::mouseClick(form->OK_PB(), Qt::LeftButton);
            // An empty error label after OK means the form took the entries. An expectation that
            // fails here is still reported against the calling test.
            EXPECT_EQ(form->Error_ST()->text(), QString());
            return form->result();
        };
        chooserSteps = [maria](ODBCDataSourceDialog *chooser) {
            // The kind chooses which Add button opens the form.
            QTest::mouseClick(maria ? chooser->AddMariaDB_PB() : chooser->AddPostgreSQL_PB(), Qt::LeftButton);
            return int(QDialog::Accepted);
        };
        QTest::mouseClick(panel->ODBCDatabase_PB(), Qt::LeftButton);
    }
    // The user's file with a MariaDB server's data source of the test servers' whose password the
    // file keeps, as a save without a secret store leaves it.
    void WriteMariaDBWithItsPassword(const QString &name)
    {
        QFile user(pUserIni);
        ASSERT_TRUE(user.open(QIODevice::WriteOnly));
        // This overwrites the seeded file with one server entry that keeps its password, plus the
        // password-record key set to No. The driver path is looked up from its short name, and
        // host and port come from the environment.
        user.write(QStringLiteral("[ODBC Data Sources]\n%1 = MariaDB Unicode\n\n[%1]\nDriver = %2\nServer = %3\nPort = %4\n"
                                  "Database = mailtest\nUser = mailuser\nPassword = secret\n%5 = No\n")
                       .arg(name, ODBCUserDataSources::DriverLibrary(QStringLiteral("maodbc")),
                            qEnvironmentVariable("TILLERBY_TEST_MARIADB_HOST"),
                            qEnvironmentVariable("TILLERBY_TEST_MARIADB_PORT"), ODBCUserDataSources::PasswordRecordKey())
                       .toUtf8());
    }
    // The chooser's Edit gives the user's data source of that name the password, and it is chosen.
    void ChangePasswordThroughTheChooser(const QString &name, const QString &password)
    {
        // Only the password is typed. The other entries are the ones the form shows for the stored
        // data source.
        formSteps = [password](ODBCNewDataSourceDialog *form) {
            QTest::keyClicks(form->Password_EF(), password);
            QTest::mouseClick(form->OK_PB(), Qt::LeftButton);
            EXPECT_EQ(form->Error_ST()->text(), QString());
            return form->result();
        };
        chooserSteps = [name](ODBCDataSourceDialog *chooser) {
            // The selection is checked, so a data source the chooser does not list fails here and
            // not at the Edit click.
            EXPECT_TRUE(chooser->SelectDataSource(name));
            QTest::mouseClick(chooser->Edit_PB(), Qt::LeftButton);
            return int(QDialog::Accepted);
        };
        QTest::mouseClick(panel->ODBCDatabase_PB(), Qt::LeftButton);
    }
    // The table picker as the ODBC picker answers: the table and its field lists, read by
    // the back end made from the page's current values.
    static void UseODBCPickerChoosing(const QString &table)
    {
        // The picker writes the table into the page's values so that the back end built from them
        // reads that table's fields. Its answer is the table, ';', the fields the back end
        // reports, and ";0", in the layout the other picker test spells out.
        DatabasePanel::SetODBCTablePicker([table](std::shared_ptr<DefnParams> values, QWidget *) {
            values->SetAttribute(QStringLiteral("ODBCTableName"), DefnValue(table));
            auto backEnd = std::dynamic_pointer_cast<IDatabaseController>(values->GetProcessObject(nullptr));
            backEnd->Connect();
            return table + QLatin1Char(';') + backEnd->DBGetTableFieldNames() + QStringLiteral(";0");
        });
    }
    // This takes a menu row, not a mode: row 2 is mode 1, row 1 is the separator, and row 0 is
    // mode 0.
    void ChooseMode(int row) { panel->DatabaseMode_PM()->setCurrentIndex(row); }
    // Button 0 chooses type 1 and button 1 chooses type 2, as the tests' saved values show.
    void ClickType(int index) { QTest::mouseClick(panel->DatabaseType_RB(index), Qt::LeftButton); }
    void KeepSecretKey(const QString &key) { pSecretKeys << key; }

    // Holds the user's ODBC file, the SQLite files and the definition files; all of them go when
    // the fixture is destroyed.
    QTemporaryDir pOdbc;
    QString pUserIni;
    // A QPointer, so Rebuild and TearDown can delete a window that may not exist.
    QPointer<BaseWindow> pWindow;
    DatabasePanel *panel = nullptr;
    DatabaseSelectionPanel *selection = nullptr;
    // Names the chooser selects in turn, one for each chooser shown without steps.
    QStringList sources;
    // One-shot steps: the dialog handler clears each before running it.
    std::function<int(ODBCDataSourceDialog *)> chooserSteps;
    std::function<int(ODBCNewDataSourceDialog *)> formSteps;
    // Counts every chooser shown, whoever answered it.
    int pChoosersShown = 0;
    QStringList pSecretKeys;
    std::unique_ptr<SQLFolder> pLibrary;

private:
    StringHandler pStrings;
    StringHandler *pSavedStrings = nullptr;
    std::unique_ptr<ScopedEnvironment> pOdbcIni;
};

TEST_F(DatabasePanelTest, EachModeRenumbersTheLaterStepsAndTellsTheRecordSelectionPage)
{
    Load(nullptr);
    // Spying starts after the load, so only the mode choices are counted.
    QSignalSpy steps(panel, &DatabasePanel::StepNumbersChanged);
    QSignalSpy changed(panel, &DefnPanel::Changed);
    struct Case {
        int row;
        int mode;
        const char *notification;
        const char *completion;
        bool duplicates;
        bool exact;
    };
    // Each case gives a menu row, the mode it yields, the two step labels expected after it, and
    // whether the duplicate and exact boxes are enabled. For example, row 4 gives mode 3 and
    // labels "7." and "8.", one fewer than rows 2, 3 and 5, which give "8." and "9.". Row 0 gives
    // mode 0 with "6." and "7.".
    const Case cases[] = {
        {2, 1, "8.", "9.", true, false}, {3, 2, "8.", "9.", false, true}, {4, 3, "7.", "8.", false, true},
        {5, 4, "8.", "9.", false, true}, {6, 5, "7.", "8.", false, true}, {0, 0, "6.", "7.", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        steps.clear();
        ChooseMode(c.row);
        EXPECT_EQ(panel->GetMode(), c.mode);
        // Exactly one renumbering for each new mode, carrying the two labels as its arguments.
        ASSERT_EQ(steps.size(), 1);
        EXPECT_EQ(steps[0][0].toString(), QLatin1String(c.notification));
        EXPECT_EQ(steps[0][1].toString(), QLatin1String(c.completion));
        // The details view is enabled for every mode but 0.
        EXPECT_EQ(panel->DatabaseDetails_CV()->isEnabled(), c.mode != 0);
        EXPECT_EQ(selection->Duplicate_CB()->isEnabled(), c.duplicates);
        EXPECT_EQ(selection->Exact_CB()->isEnabled(), c.exact);
    }
    // One change for each of the six cases, because each row differs from the one before it.
    EXPECT_EQ(changed.size(), 6);

    // The keyboard moves past the separator row, like the mouse.
    ChooseMode(4);
    steps.clear();
    panel->DatabaseMode_PM()->setFocus();
    QTest::keyClick(panel->DatabaseMode_PM(), Qt::Key_Up);
    QTest::keyClick(panel->DatabaseMode_PM(), Qt::Key_Up);
    QTest::keyClick(panel->DatabaseMode_PM(), Qt::Key_Up);
    EXPECT_EQ(panel->DatabaseMode_PM()->currentIndex(), 0);
    EXPECT_EQ(panel->GetMode(), 0);

    // Should the separator be reported, the mode stays and nothing is renumbered.
    ChooseMode(3);
    steps.clear();
    // Row 1 is the separator: after row 3 (mode 2), the mode stays 2, no renumbering is sent, and
    // the boxes keep their state for mode 2.
    ChooseMode(1);
    EXPECT_EQ(panel->GetMode(), 2);
    EXPECT_EQ(steps.size(), 0);
    EXPECT_FALSE(selection->Duplicate_CB()->isEnabled());
    EXPECT_TRUE(selection->Exact_CB()->isEnabled());
}

TEST_F(DatabasePanelTest, TheStoredGroupLoadsAndSavesByteForByte)
{
    struct Case {
        const char *label;
        QList<QPair<QString, QString>> entries;
    };
    // One ODBC group with full field lists and one FM7 group whose field name carries brackets.
    // Both must come back unchanged.
    const QList<Case> cases = {
        {"odbc",
         {{"DatabaseMode", "4"}, {"DatabaseType", "2"}, {"ODBCDataSource", "DSN=testsqlite;Timeout=100"},
          {"ODBCDatabaseName", "testsqlite"}, {"ODBCTableName", "orders"},
          {"DatabaseTableFieldNames", "id,customer,total"}, {"DatabaseTableFieldTypes", "4,12,8"},
          {"DatabaseTableFieldKeys", "true,false,false"}, {"DatabaseTableFieldNulls", "false,true,true"},
          {"ODBCCaseInsensitiveMatch", "true"}}},
        {"filemaker",
         {{"DatabaseMode", "1"}, {"DatabaseType", "1"}, {"FM7DatabaseName", "Contacts"}, {"FM7TableName", "Main Layout"},
          {"DatabaseTableFieldNames", "Name,Phone[]"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString first = pOdbc.filePath(QStringLiteral("first.tyDf"));
        const QString second = pOdbc.filePath(QStringLiteral("second.tyDf"));
        {
            // Written to a path other than the one it is saved to. The scope ends this definition
            // before the saved file is read.
            Definition written(pOdbc.filePath(QStringLiteral("new.tyDf")));
            written.SetAttribute(QStringLiteral("DatabaseDetails"), DefnValue(group(c.entries)));
            written.Save(first);
        }
        Definition loaded(first);
        auto stored = loaded.GetAttribute(QStringLiteral("DatabaseDetails")).ToGroup();
        ASSERT_TRUE(stored);
        Load(stored);
        EXPECT_TRUE(panel->Complete());
        // Save hands back the very group it was loaded with, so the page writes into the
        // definition's own group.
        EXPECT_EQ(panel->Save().get(), stored.get());
        loaded.Save(second);
        QFile a(first), b(second);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // Equal bytes mean that loading into the page and saving again changed no key, value or
        // order.
        EXPECT_EQ(a.readAll(), b.readAll());
    }
}

// The page's round trip of a definition whose data source has a password: written, read back,
// loaded into the page and saved again; gives the text of the file saved last.
static QString PasswordRoundTrip(const QTemporaryDir &folder, const std::function<void(std::shared_ptr<DefnParams>)> &load,
                                 const std::function<void()> &save, const QString &source)
{
    // The definition is written, read back, loaded into the page twice and saved again. The second
    // load checks that loading the same group again does not store anything twice. Without a
    // stored group, or a readable file, the result is empty.
    const QString first = folder.filePath(QStringLiteral("first.tyDf"));
    const QString second = folder.filePath(QStringLiteral("second.tyDf"));
    {
        Definition written(folder.filePath(QStringLiteral("new.tyDf")));
        written.SetAttribute(QStringLiteral("DatabaseDetails"),
                             DefnValue(group({{"DatabaseMode", "4"}, {"DatabaseType", "2"}, {"ODBCDataSource", source},
                                              {"ODBCDatabaseName", "testpg"}, {"ODBCTableName", "orders"}})));
        written.Save(first);
    }
    Definition loaded(first);
    auto stored = loaded.GetAttribute(QStringLiteral("DatabaseDetails")).ToGroup();
    if (!stored)
        return QString();
    load(stored);
    load(stored);
    save();
    loaded.Save(second);
    QFile file(second);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Run only as the child of the test below: no secret service answers here.
TEST_F(DatabasePanelTest, DISABLED_WithoutASecretServiceThePasswordStaysInTheOwnersFile)
{
    // Checks that the child really runs with no secret store; otherwise the rest of the test would
    // pass for the wrong reason.
    ASSERT_FALSE(SecretStore::IsAvailable());
    const QString text = PasswordRoundTrip(pOdbc, [this](auto stored) { Load(stored); }, [this] { panel->Save(); },
                                           QStringLiteral("DSN=testpg;UID=tb;PWD=odbc pw"));
    // Without a store, the password stays in the saved text, and the file must then give no read
    // or write to group or others.
    EXPECT_TRUE(text.contains(QStringLiteral("DSN=testpg;UID=tb;PWD=odbc pw"))) << text.toStdString();
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther;
    EXPECT_EQ(QFile::permissions(pOdbc.filePath(QStringLiteral("second.tyDf"))) & others, QFileDevice::Permissions());
}

TEST_F(DatabasePanelTest, WithoutASecretServiceThePasswordStaysInTheOwnersFile)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    int exitCode = 0;
    // Runs the disabled test in a child process with no secret service, using the scratch folder.
    const QString output = TestSupport::RunWithoutSecretService(
        QStringLiteral("DatabasePanelTest.DISABLED_WithoutASecretServiceThePasswordStaysInTheOwnersFile"), scratch.path(), exitCode);
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    // Looking for gtest's "1 test" pass line means that a filter matching no test counts as a
    // failure and not as a pass.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST_F(DatabasePanelTest, APasswordTheSecretStoreHoldsIsNotWrittenAgainWhenThePageLoads)
{
    QHash<QString, QString> store;
    int writes = 0;
    // A store in a hash. The write counter shows how many times the page or group stored a
    // password. Both lambdas capture locals by reference, so the access is reset below before
    // those locals go.
    DatabaseParams::SetSecretAccess({[&](const QString &key, const QString &secret) {
                                         ++writes;
                                         store.insert(key, secret);
                                         return true;
                                     },
                                     [&](const QString &key, QString &secret) {
                                         secret = store.value(key);
                                         return store.contains(key);
                                     }});
    const QString text = PasswordRoundTrip(pOdbc, [this](auto stored) { Load(stored); }, [this] { panel->Save(); },
                                           QStringLiteral("DSN=testpg;UID=tb;PWD=odbc pw"));
    DatabaseParams::SetSecretAccess({});
    // The key is "ODBC " followed by the connection text with the password taken out, and it holds
    // the password itself. The saved file keeps only the empty "PWD=".
    EXPECT_EQ(writes, 1) << "the first save stores the password; loading and saving it unchanged writes nothing";
    EXPECT_EQ(store.size(), 1);
    EXPECT_EQ(store.value(QStringLiteral("ODBC DSN=testpg;UID=tb;PWD=")), QStringLiteral("odbc pw"));
    EXPECT_FALSE(text.contains(QStringLiteral("odbc pw")));
    EXPECT_TRUE(text.contains(QStringLiteral("DSN=testpg;UID=tb;PWD=")));
}

TEST_F(DatabasePanelTest, SaveWritesOnlyTheKeysOfTheChosenTypeAndCompleteFollowsTheChoices)
{
    // Each case is a stored group and an optional edit, with what Save should write and whether
    // Complete holds. Where CurrentValues differs from what is saved, current says what it holds.
    struct Case {
        const char *label;
        QList<QPair<QString, QString>> entries;
        std::function<void()> edit;
        const char *saved;
        bool complete;
        // What CurrentValues holds when it is not what Save writes.
        const char *current = nullptr;
    };
    // The cases show the rules. With type 2, the full ODBC key set is written and the FM7 keys are
    // dropped. With type 1, the FM7 keys are written, with "None" for no database. An unknown type
    // keeps the stored group whole but is incomplete. A database name is saved with the case of
    // the listed name, so "contacts" becomes "Contacts".
    const QList<Case> cases = {
        {"a new definition", {}, {}, "", true},
        {"mode without a type",
         {{"DatabaseMode", "2"}, {"Other", "kept"}},
         {},
         "Other=kept",
         true,
         ""},
        {"an unknown type keeps every other key",
         {{"DatabaseMode", "1"}, {"DatabaseType", "3"}, {"FM7TableName", "x"}},
         {},
         "DatabaseMode=1|DatabaseType=3|FM7TableName=x",
         false,
         "DatabaseMode=1"},
        {"filemaker switched to odbc",
         {{"DatabaseMode", "1"}, {"DatabaseType", "1"}, {"FM7DatabaseName", "Contacts"}, {"FM7TableName", "Main"},
          {"DatabaseTableFieldNames", "a,b"}},
         [this] { ClickType(1); },
         "DatabaseMode=1|DatabaseTableFieldKeys=|DatabaseTableFieldNames=|DatabaseTableFieldNulls=|"
         "DatabaseTableFieldTypes=|DatabaseType=2|ODBCCaseInsensitiveMatch=false|ODBCDataSource=|ODBCDatabaseName=|"
         "ODBCTableName=",
         false},
        {"odbc switched to filemaker",
         {{"DatabaseMode", "2"}, {"DatabaseType", "2"}, {"ODBCDataSource", "DSN=x"}, {"ODBCDatabaseName", "x"},
          {"ODBCTableName", "t"}, {"DatabaseTableFieldNames", "a"}, {"ODBCCaseInsensitiveMatch", "TRUE"}},
         [this] { ClickType(0); },
         "DatabaseMode=2|DatabaseTableFieldNames=|DatabaseType=1|FM7DatabaseName=None|FM7TableName=",
         false},
        {"case-insensitive box turned off",
         {{"DatabaseMode", "2"}, {"DatabaseType", "2"}, {"ODBCDataSource", "DSN=x"}, {"ODBCDatabaseName", "x"},
          {"ODBCTableName", "t"}, {"ODBCCaseInsensitiveMatch", "TRUE"}},
         [this] { QTest::mouseClick(panel->ODBCCaseInsensitive_CB(), Qt::LeftButton); },
         "DatabaseMode=2|DatabaseTableFieldKeys=|DatabaseTableFieldNames=|DatabaseTableFieldNulls=|"
         "DatabaseTableFieldTypes=|DatabaseType=2|ODBCCaseInsensitiveMatch=false|ODBCDataSource=DSN=x|"
         "ODBCDatabaseName=x|ODBCTableName=t",
         true},
        {"an empty data source is no choice",
         {{"DatabaseMode", "2"}, {"DatabaseType", "2"}, {"ODBCTableName", "t"}},
         {},
         "DatabaseMode=2|DatabaseTableFieldKeys=|DatabaseTableFieldNames=|DatabaseTableFieldNulls=|"
         "DatabaseTableFieldTypes=|DatabaseType=2|ODBCCaseInsensitiveMatch=false|ODBCDataSource=|ODBCDatabaseName=|"
         "ODBCTableName=t",
         false},
        {"a filemaker layout shown as None is chosen",
         {{"DatabaseMode", "1"}, {"DatabaseType", "1"}, {"FM7DatabaseName", "contacts"}, {"FM7TableName", "None"}},
         {},
         "DatabaseMode=1|DatabaseTableFieldNames=|DatabaseType=1|FM7DatabaseName=Contacts|FM7TableName=None",
         true},
        {"filemaker without a database",
         {{"DatabaseMode", "1"}, {"DatabaseType", "1"}, {"FM7TableName", "Main"}},
         {},
         "DatabaseMode=1|DatabaseTableFieldNames=|DatabaseType=1|FM7DatabaseName=None|FM7TableName=Main",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh window for each case, so no choice or connection carries over from the case
        // before.
        Rebuild();
        auto stored = group(c.entries);
        Load(stored);
        if (c.edit)
            c.edit();
        // Taken before Complete and Save, so the check sees the values as the edit left them.
        const QString current = dump(*panel->CurrentValues());
        EXPECT_EQ(panel->Complete(), c.complete);
        EXPECT_EQ(dump(*panel->Save()).toStdString(), std::string(c.saved));
        // The current values are the saved group's, in a group of their own.
        auto again = panel->CurrentValues();
        // CurrentValues builds a group of its own, so changing it cannot reach the definition's
        // group.
        EXPECT_NE(again.get(), stored.get());
        EXPECT_EQ(current.toStdString(), std::string(c.current ? c.current : c.saved));
    }
}

TEST_F(DatabasePanelTest, TheChosenTypesFieldListIsPublishedForTheWindowOnly)
{
    // A second window with its own selection page, not linked to the database page. Its pop-up
    // must stay empty, without even the fixed rows.
    BaseWindow other;
    DatabaseSelectionPanel otherSelection(&other);
    Load(group({{"DatabaseMode", "1"}, {"DatabaseType", "1"}, {"FM7DatabaseName", "Contacts"},
                             {"FM7TableName", "Main"}, {"DatabaseTableFieldNames", "Name,Phone"}}));
    EXPECT_EQ(ListedFields(), QStringList({"Name", "Phone"}));
    EXPECT_EQ(otherSelection.KeyFieldName_PM()->count(), 0);
    EXPECT_TRUE(panel->DatabaseType_RB(0)->isChecked());
    EXPECT_EQ(panel->DatabaseDetails_PP()->currentIndex(), 0);

    // No ODBC table chosen yet: the other pages keep the FileMaker fields.
    ClickType(1);
    EXPECT_EQ(panel->DatabaseDetails_PP()->currentIndex(), 1);
    EXPECT_EQ(ListedFields(), QStringList({"Name", "Phone"}));
    EXPECT_EQ(panel->DatabaseType(), 2);

    // A database set back to None clears the layout but keeps the field list.
    ClickType(0);
    // Menu row 0 is None. The layout's value becomes empty while its label reads "None", and the
    // field list is left as it was.
    panel->FM7Databases_PM()->setCurrentIndex(0);
    EXPECT_EQ(panel->FM7Table_ST()->GetValue(), QString());
    EXPECT_EQ(panel->FM7Table_ST()->text(), QStringLiteral("None"));
    EXPECT_EQ(Published(), QStringLiteral("Name,Phone"));
    // Idle sets which buttons are enabled; with no database chosen, the layout button is disabled.
    panel->Idle();
    EXPECT_FALSE(panel->FM7Table_PB()->isEnabled());
}

TEST_F(DatabasePanelTest, APickedTablesFieldsArePublishedAndWithoutAPickerTheButtonStaysDisabled)
{
    Load(group({{"DatabaseMode", "1"}, {"DatabaseType", "2"}, {"ODBCDataSource", "DSN=testsqlite"},
                             {"ODBCDatabaseName", "testsqlite"}}));
    // Without a picker installed, Idle leaves the table button disabled, and with no table the
    // Test ODBC button too.
    panel->Idle();
    EXPECT_FALSE(panel->ODBCTable_PB()->isEnabled());
    EXPECT_FALSE(panel->Analyser_PB()->isEnabled());

    QList<std::shared_ptr<DefnParams>> asked;
    // The answer's layout: table;names;types;keys;nulls;0. Each list is comma-separated and lines
    // up with the names.
    QString answer = QStringLiteral("people;id,name;4,12;true,false;false,true;0");
    DatabasePanel::SetODBCTablePicker([&asked, &answer](std::shared_ptr<DefnParams> values, QWidget *) {
        asked << values;
        return answer;
    });
    panel->Idle();
    ASSERT_TRUE(panel->ODBCTable_PB()->isEnabled());
    QSignalSpy changed(panel, &DefnPanel::Changed);
    // Changes are switched off around the click, yet the pick is expected to send Changed once.
    gAllowChange = false;
    QTest::mouseClick(panel->ODBCTable_PB(), Qt::LeftButton);
    gAllowChange = true;
    ASSERT_EQ(asked.size(), 1);
    // The picker is given the page's current values, so it sees the chosen data source.
    EXPECT_EQ(asked[0]->GetAttribute(QStringLiteral("ODBCDataSource")).ToString(), QStringLiteral("DSN=testsqlite"));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(panel->ODBCTable_ST()->GetValue(), QStringLiteral("people"));
    EXPECT_EQ(ListedFields(), QStringList({"id", "name"}));
    panel->Idle();
    EXPECT_TRUE(panel->Analyser_PB()->isEnabled());
    // The picked table's lists are written under the shared field keys, beside the data source and
    // its name.
    EXPECT_EQ(dump(*panel->CurrentValues()),
              QStringLiteral("DatabaseMode=1|DatabaseTableFieldKeys=true,false|DatabaseTableFieldNames=id,name|"
                             "DatabaseTableFieldNulls=false,true|DatabaseTableFieldTypes=4,12|DatabaseType=2|"
                             "ODBCCaseInsensitiveMatch=false|ODBCDataSource=DSN=testsqlite|ODBCDatabaseName=testsqlite|"
                             "ODBCTableName=people"));

    // A cancelled picker changes nothing.
    answer.clear();
    QTest::mouseClick(panel->ODBCTable_PB(), Qt::LeftButton);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(panel->ODBCTable_ST()->GetValue(), QStringLiteral("people"));

    // A FileMaker layout whose field list is empty publishes the empty list.
    ClickType(0);
    panel->FM7Databases_PM()->SetValue(QStringLiteral("Contacts"));
    panel->Idle();
    EXPECT_FALSE(panel->FM7Table_PB()->isEnabled());
    // A layout with nothing after the ';' publishes an empty field list. The selection pop-up is
    // then left with its one fixed row.
    DatabasePanel::SetFMTablePicker([](std::shared_ptr<DefnParams>, QWidget *) { return QStringLiteral("Main;"); });
    panel->Idle();
    ASSERT_TRUE(panel->FM7Table_PB()->isEnabled());
    QTest::mouseClick(panel->FM7Table_PB(), Qt::LeftButton);
    EXPECT_EQ(panel->FM7Table_ST()->GetValue(), QStringLiteral("Main"));
    EXPECT_EQ(Published(), QString());
    EXPECT_EQ(selection->KeyFieldName_PM()->count(), 1);
}

TEST_F(DatabasePanelTest, ValidationReportsAGoneTableAndReplacesChangedFieldsWithTheirTypesKeysAndNulls)
{
    const QString table = uniqueName("validated");
    // id is the primary key, name is NOT NULL and born may be null. The stored group below claims
    // one VARCHAR-like field, which differs.
    const QString file = SQLiteFileWithTable(table, QStringLiteral("id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, "
                                                                   "born DATE"));
    const QString source = ODBCTestSupport::sqliteConnection(file);
    const auto stored = [&](const QString &tableName, const QString &names) {
        return group({{"DatabaseMode", "2"}, {"DatabaseType", "2"}, {"ODBCDataSource", source},
                      {"ODBCDatabaseName", "local"}, {"ODBCTableName", tableName}, {"DatabaseTableFieldNames", names},
                      {"DatabaseTableFieldTypes", "12"}, {"DatabaseTableFieldKeys", "false"},
                      {"DatabaseTableFieldNulls", "true"}, {"ODBCCaseInsensitiveMatch", "false"}});
    };
    GroupListener listener;
    listener.show();
    // The listener shows whether validation pushed a replaced group to the other windows.
    panel->AddListener(&listener);

    // Names that differ only in case stand.
    auto sameFields = stored(table, QStringLiteral("ID,Name,BORN"));
    Load(sameFields);
    panel->Validate();
    EXPECT_FALSE(gError->GetErrorList());
    EXPECT_TRUE(listener.received.empty());

    auto changed = stored(table, QStringLiteral("name"));
    Load(changed);
    panel->Validate();
    auto list = gError->GetErrorList();
    ASSERT_TRUE(list);
    // Error code 1: the names differ, so the definition's lists are replaced in the stored group
    // itself, in the table's column order. Keys follow the primary key; nulls follow NOT NULL.
    EXPECT_EQ(list->GetMessages(),
              QStringList({QStringLiteral("1;Invalid database field names.;The database field names retrieved from the "
                                          "definition did not match those retrieved from the database table '%1'. NB. "
                                          "The list has been replaced with that taken from the database table")
                               .arg(table)}));
    gError->Clear();
    EXPECT_EQ(changed->GetAttribute(QStringLiteral("DatabaseTableFieldNames")).ToString(), QStringLiteral("id,name,born"));
    EXPECT_EQ(changed->GetAttribute(QStringLiteral("DatabaseTableFieldKeys")).ToString(), QStringLiteral("true,false,false"));
    EXPECT_EQ(changed->GetAttribute(QStringLiteral("DatabaseTableFieldNulls")).ToString(), QStringLiteral("true,false,true"));
    EXPECT_EQ(changed->GetAttribute(QStringLiteral("DatabaseTableFieldTypes")).ToString().count(QLatin1Char(',')), 2);
    EXPECT_EQ(ListedFields(), QStringList({"id", "name", "born"}));
    // Exactly one push, for the replacement.
    ASSERT_EQ(listener.received.size(), 1u);
    // The page saves the same aligned lists.
    EXPECT_EQ(dump(*panel->CurrentValues()), dump(*changed));

    auto gone = stored(QStringLiteral("nosuchtable"), QStringLiteral("a"));
    Load(gone);
    const QString before = dump(*gone);
    panel->Validate();
    list = gError->GetErrorList();
    ASSERT_TRUE(list);
    // Error code 2 names the database, "local", and the group is left as it was, with no push to
    // listeners.
    EXPECT_EQ(list->GetMessages(),
              QStringList({"2;Invalid database table name.;The database table name retrieved from the definition is not "
                           "contained within the current list of table names retrieved from the database 'local'."}));
    gError->Clear();
    EXPECT_EQ(dump(*gone), before);
    EXPECT_EQ(listener.received.size(), 1u);

    auto unreachable = group({{"DatabaseMode", "2"}, {"DatabaseType", "2"}, {"ODBCDataSource", "DSN=nosuchsource"},
                              {"ODBCDatabaseName", "nosuchsource"}, {"ODBCTableName", "t"}});
    Load(unreachable);
    panel->Validate();
    list = gError->GetErrorList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetMessages().size(), 1);
    // The message is checked by its start only, with the spacing it has, because the driver's own
    // error text follows it.
    EXPECT_TRUE(list->GetMessages()[0].startsWith(QStringLiteral("2;ODBC Datasource connection  failed;Your attempted "
                                                                 "connection to ODBC datasource 'nosuchsource' failed.")))
        << list->GetMessages()[0].toStdString();
    gError->Clear();

    // Skipped: no mode, another type.
    for (const auto &entries : {QList<QPair<QString, QString>>{{"DatabaseMode", "-1"}, {"DatabaseType", "2"}},
                                QList<QPair<QString, QString>>{{"DatabaseMode", "2"}, {"DatabaseType", "3"}}}) {
        Load(group(entries));
        panel->Validate();
        EXPECT_FALSE(gError->GetErrorList());
    }
    panel->RemoveListener(&listener);
}

TEST_F(DatabasePanelTest, ValidationAgainstPostgreSQLTakesTheServersTypes)
{
    ODBCDatabase db;
    db.SetDataSource(qEnvironmentVariable("TILLERBY_TEST_PG_DSN"));
    ASSERT_TRUE(db.Connect()) << "PostgreSQL test server not reachable: " << db.ErrorMessage().toStdString();
    const QString table = uniqueName("pgvalidated");
    // A table left under this name would make CREATE fail, so it is dropped first.
    db.SQLExecute(QStringLiteral("DROP TABLE IF EXISTS ") + table);
    ODBCTestSupport::execOrFail(db, QStringLiteral("CREATE TABLE %1 (code VARCHAR(10) PRIMARY KEY, amount NUMERIC(8,2), "
                                                   "seen TIMESTAMP NOT NULL)")
                                        .arg(table));
    db.Commit();
    auto stored = group({{"DatabaseMode", "4"}, {"DatabaseType", "2"}, {"ODBCDataSource", "DSN=testpg"},
                         {"ODBCDatabaseName", "testpg"}, {"ODBCTableName", table}, {"DatabaseTableFieldNames", "code"},
                         {"DatabaseTableFieldTypes", "12"}, {"DatabaseTableFieldKeys", "true"},
                         {"DatabaseTableFieldNulls", "false"}});
    Load(stored);
    panel->Validate();
    gError->Clear();
    // Against the server, the replaced lists take the columns in order: the primary key is code,
    // and seen is NOT NULL.
    EXPECT_EQ(stored->GetAttribute(QStringLiteral("DatabaseTableFieldNames")).ToString(), QStringLiteral("code,amount,seen"));
    EXPECT_EQ(stored->GetAttribute(QStringLiteral("DatabaseTableFieldKeys")).ToString(), QStringLiteral("true,false,false"));
    EXPECT_EQ(stored->GetAttribute(QStringLiteral("DatabaseTableFieldNulls")).ToString(), QStringLiteral("false,true,false"));
    const QStringList types = stored->GetAttribute(QStringLiteral("DatabaseTableFieldTypes")).ToString().split(',');
    ASSERT_EQ(types.size(), 3);
    // The first type must be the same code that ODBCDatabase::TypeCode gives for 12. The NUMERIC
    // and TIMESTAMP columns must get different codes.
    EXPECT_EQ(types[0], QString::number(ODBCDatabase::TypeCode(12)));
    EXPECT_NE(types[1], types[2]);
    db.SQLExecute(QStringLiteral("DROP TABLE ") + table);
    db.Commit();
}

TEST_F(DatabasePanelTest, TheChooserAddsASQLiteFileAsAUserDataSourceThatTheWholePageUses)
{
    const QString table = uniqueName("orders");
    const QString file = SQLiteFileWithTable(table, QStringLiteral("id INTEGER PRIMARY KEY, customer VARCHAR(40)"));
    const QString name = uniqueName("Orders File");
    Load(nullptr);
    ChooseMode(2);
    ClickType(1);
    QSignalSpy changed(panel, &DefnPanel::Changed);
    // Starts the chooser: Add SQLite, the form, and then the new data source chosen.
    AddSQLiteThroughTheChooser(name, file);
    EXPECT_EQ(pChoosersShown, 1);
    // Nothing was shown to the user on the way.
    EXPECT_TRUE(pShown.isEmpty()) << pShown.join('\n').toStdString();

    // The user's own file holds it; the system's is untouched.
    QFile user(pUserIni);
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    const QString ini = QString::fromUtf8(user.readAll());
    EXPECT_TRUE(ini.contains(QStringLiteral("[%1]").arg(name))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(file)) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("libsqlite3odbc"))) << ini.toStdString();
    // With the record that no password went to the secret store, which the driver passes by.
    EXPECT_EQ(ODBCUserDataSources::PasswordRecord(name), SecretStore::Record::NotInStore);
    // The system's data sources are listed beside it.
    QStringList listed;
    for (const ODBCDataSourceEntry &entry : ODBCDatabase::DataSources())
        listed << entry.name;
    // The listing holds the user's new source and the system's testpg side by side.
    EXPECT_TRUE(listed.contains(name) && listed.contains(QStringLiteral("testpg"))) << listed.join(',').toStdString();

    // Choosing a source sets the page's text to "DSN=" plus its name and clears any table, which
    // is one change. With no table, the page is incomplete.
    EXPECT_EQ(panel->ODBCDataSource(), QStringLiteral("DSN=") + name);
    EXPECT_EQ(panel->ODBCDatabase_ST()->GetValue(), name);
    EXPECT_EQ(panel->ODBCTable_ST()->GetValue(), QString());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_FALSE(panel->Complete());

    // The picker connects through a back end built from the page's values, so the table must be
    // visible through the new data source.
    UseODBCPickerChoosing(table);
    panel->Idle();
    QTest::mouseClick(panel->ODBCTable_PB(), Qt::LeftButton);
    EXPECT_EQ(panel->ODBCTable_ST()->GetValue(), table);
    EXPECT_EQ(ListedFields(), QStringList({"id", "customer"}));
    EXPECT_TRUE(panel->Complete());

    // Test ODBC hands the page's own connection to the SQL window.
    panel->Idle();
    // Test ODBC opens the SQL window through the folder and hands it the page's own connection
    // object, not a new one.
    QTest::mouseClick(panel->Analyser_PB(), Qt::LeftButton);
    auto *sqlWindow = qobject_cast<SQLWindow *>(pLibrary->GetScriptWindow());
    ASSERT_TRUE(sqlWindow);
    EXPECT_EQ(sqlWindow->Database(), panel->Connection());
    EXPECT_EQ(sqlWindow->Progress_ASC()->Message_ST()->text(), QStringLiteral("Connected to database '%1'").arg(name));
    // Again with the SQL window open behind the page's window: it comes to the front, connected.
    sqlWindow->Progress_ASC()->Message_ST()->clear();
    pWindow->raise();
    pWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pWindow, TestSupport::kFarTimeoutMs));
    QTest::mouseClick(panel->Analyser_PB(), Qt::LeftButton);
    // The same SQL window is reused and brought to the front, not a second one opened.
    EXPECT_EQ(pLibrary->GetScriptWindow(), sqlWindow);
    EXPECT_TRUE(TestSupport::WaitFor([sqlWindow] { return QApplication::activeWindow() == sqlWindow; }));
    EXPECT_EQ(sqlWindow->Progress_ASC()->Message_ST()->text(), QStringLiteral("Connected to database '%1'").arg(name));

    // A cancelled chooser keeps the source, the table and the connection.
    const auto connection = panel->Connection();
    // With no steps and an empty queue, the fixture cancels this chooser, and the page keeps what
    // it had.
    QTest::mouseClick(panel->ODBCDatabase_PB(), Qt::LeftButton);
    EXPECT_TRUE(pShown.isEmpty());
    EXPECT_EQ(panel->Connection(), connection);
    EXPECT_EQ(panel->ODBCTable_ST()->GetValue(), table);

    // A name taken already is refused on the form, which stays open.
    QString refusal;
    // The form refuses a duplicate name and stays open; its error label is read before the step
    // returns.
    formSteps = [name, file, &refusal](ODBCNewDataSourceDialog *form) {
        QTest::keyClicks(form->Name_EF(), name);
        QTest::keyClicks(form->File_EF(), file);
        QTest::mouseClick(form->OK_PB(), Qt::LeftButton);
        refusal = form->Error_ST()->text();
        return form->result();
    };
    // The chooser is cancelled afterwards, so the refusal changes nothing on the page.
    chooserSteps = [](ODBCDataSourceDialog *chooser) {
        QTest::mouseClick(chooser->AddSQLite_PB(), Qt::LeftButton);
        return int(QDialog::Rejected);
    };
    QTest::mouseClick(panel->ODBCDatabase_PB(), Qt::LeftButton);
    EXPECT_EQ(refusal, QStringLiteral("A data source named '%1' exists already.").arg(name));
}

// A new user has no database yet: Choose in the form takes a file that is not there, starting
// in a folder of the user's own, and SQLite makes the file when the page connects to it.
TEST_F(DatabasePanelTest, ANewSQLiteFileIsChosenInTheUsersOwnFoldersAndMadeOnConnecting)
{
    const QString name = uniqueName("New File");
    // The file must not exist yet: the form's Choose must accept a name for a new file.
    const QString file = pOdbc.filePath(QStringLiteral("fresh.db"));
    ASSERT_FALSE(QFileInfo::exists(file));
    Load(nullptr);
    ChooseMode(2);
    ClickType(1);
    std::vector<FileDialogRequest> requests;
    // Every file dialog is recorded and answered with the new file's path.
    DialogSeam::SetFileAnswerer([&](const FileDialogRequest &request) {
        requests.push_back(request);
        return file;
    });
    formSteps = [name](ODBCNewDataSourceDialog *form) {
        QTest::keyClicks(form->Name_EF(), name);
        QTest::mouseClick(form->Choose_PB(), Qt::LeftButton);
        // Again, with the chosen file in the field: the chooser opens beside it.
        QTest::mouseClick(form->Choose_PB(), Qt::LeftButton);
        QTest::mouseClick(form->OK_PB(), Qt::LeftButton);
        EXPECT_EQ(form->Error_ST()->text(), QString());
        return form->result();
    };
    chooserSteps = [](ODBCDataSourceDialog *chooser) {
        QTest::mouseClick(chooser->AddSQLite_PB(), Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    QTest::mouseClick(panel->ODBCDatabase_PB(), Qt::LeftButton);
    DialogSeam::SetFileAnswerer({});
    EXPECT_TRUE(pShown.isEmpty()) << pShown.join('\n').toStdString();

    // The first request, with an empty field, starts in a folder under the home folder that
    // exists. The second starts in the folder of the file now in the field, with its name
    // suggested.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, FileDialogRequest::Kind::OpenOrNewFile);
    const QString home = QDir::homePath();
    EXPECT_TRUE(requests[0].startPath == home || requests[0].startPath.startsWith(home + QLatin1Char('/')))
        << requests[0].startPath.toStdString() << " is not in " << home.toStdString();
    EXPECT_TRUE(QFileInfo(requests[0].startPath).isDir()) << requests[0].startPath.toStdString();
    EXPECT_EQ(requests[1].startPath, pOdbc.path());
    EXPECT_EQ(requests[1].suggestedName, QStringLiteral("fresh.db"));

    ASSERT_TRUE(panel->Connection());
    EXPECT_EQ(panel->ODBCDatabase_ST()->GetValue(), name);
    // The file exists only once the page has connected to the new data source.
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_F(DatabasePanelTest, APostgreSQLServerAddedThroughTheChooserKeepsItsPasswordOnlyInTheSecretStore)
{
    ASSERT_TRUE(SecretStore::IsAvailable()) << "no secret service: load /tmp/tb-servers/env";
    const QString name = uniqueName("Office Server");
    // The key is recorded before anything can fail, so TearDown removes the stored password
    // whatever happens.
    KeepSecretKey(ODBCConnectionText::SecretKey(QStringLiteral("DSN=%1;PWD=").arg(name)));
    Load(nullptr);
    ChooseMode(2);
    ClickType(1);
    GroupListener listener;
    listener.show();
    panel->AddListener(&listener);

    int notes = 0;
    const auto fixtureAnswers = otherDialog;
    // Wraps the fixture's answers to count message boxes. A note about where a password went must
    // not appear when the store takes it.
    otherDialog = [&](QDialog *dialog) -> std::optional<int> {
        if (qobject_cast<QMessageBox *>(dialog))
            ++notes;
        return fixtureAnswers(dialog);
    };
    AddServerThroughTheChooser(ODBCUserDataSources::Kind::PostgreSQL, name, QStringLiteral("secret"));
    EXPECT_TRUE(pShown.isEmpty()) << pShown.join('\n').toStdString();
    EXPECT_EQ(notes, 0);

    // Connected with the password from the secret store: the file holds none.
    ASSERT_TRUE(panel->Connection());
    EXPECT_EQ(panel->Connection()->DBMS(), QStringLiteral("PostgreSQL"));
    QFile user(pUserIni);
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    const QString ini = QString::fromUtf8(user.readAll());
    // The user's file holds the user but not the password; the record says the password is in the
    // store.
    EXPECT_TRUE(ini.contains(QStringLiteral("mailuser"))) << ini.toStdString();
    EXPECT_FALSE(ini.contains(QStringLiteral("secret"))) << ini.toStdString();
    EXPECT_EQ(ODBCUserDataSources::PasswordRecord(name), SecretStore::Record::InStore);
    EXPECT_EQ(panel->ODBCDatabase_ST()->GetValue(), name);
    // The page's text names the source with an empty password, which the record tells a connection
    // to fill from the store.
    EXPECT_EQ(panel->ODBCDataSource(), QStringLiteral("DSN=%1;PWD=").arg(name));
    // The group keeps the record with the text, for the file and the back end's connection.
    const auto saved = std::dynamic_pointer_cast<DatabaseParams>(panel->Save());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->PasswordRecord(), SecretStore::Record::InStore);
    ASSERT_FALSE(listener.received.empty());
    EXPECT_FALSE(dump(*listener.received.back()).contains(QStringLiteral("secret")));
    EXPECT_FALSE(dump(*panel->Save()).contains(QStringLiteral("secret")));
    panel->RemoveListener(&listener);
    otherDialog = fixtureAnswers;
}

// A user's own data sources of every kind the tests' servers have, written as the user writes
// them, connect from the chooser.
TEST_F(DatabasePanelTest, AUsersDataSourcesForMariaDBPostgreSQLUnicodeAndSQLiteConnectFromTheChooser)
{
    const QString file = SQLiteFileWithTable(uniqueName("stock"), QStringLiteral("id INTEGER"));
    const struct {
        QString name;
        QString section;
        const char *dbms;
    } cases[] = {
        {uniqueName("Shop MariaDB"),
         QStringLiteral("Driver = MariaDB Unicode\nServer = %1\nPort = %2\nDatabase = mailtest\nUser = mailuser\n"
                        "Password = secret\n")
             .arg(qEnvironmentVariable("TILLERBY_TEST_MARIADB_HOST"), qEnvironmentVariable("TILLERBY_TEST_MARIADB_PORT")),
         "MariaDB"},
        {uniqueName("Shop PostgreSQL"),
         QStringLiteral("Driver = PostgreSQL Unicode\nServername = %1\nPort = %2\nDatabase = mailtest\n"
                        "Username = mailuser\nPassword = secret\nSSLmode = disable\n")
             .arg(qEnvironmentVariable("TILLERBY_TEST_PG_HOST"), qEnvironmentVariable("TILLERBY_TEST_PG_PORT")),
         "PostgreSQL"},
        {uniqueName("Shop SQLite"), QStringLiteral("Driver = SQLite3\nDatabase = %1\n").arg(file), "SQLite"},
    };
    QFile user(pUserIni);
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    // The names are listed first, each with a placeholder description; then one section per name,
    // in the keys each driver reads, as a user would write them.
    QString ini = QStringLiteral("[ODBC Data Sources]\n");
    for (const auto &c : cases)
        ini += c.name + QStringLiteral(" = x\n");
    for (const auto &c : cases)
        ini += QStringLiteral("\n[%1]\n%2").arg(c.name, c.section);
    user.write(ini.toUtf8());
    user.close();

    Load(nullptr);
    ChooseMode(2);
    ClickType(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dbms);
        // One queued name per click, so each case chooses its own data source.
        sources = {c.name};
        QTest::mouseClick(panel->ODBCDatabase_PB(), Qt::LeftButton);
        EXPECT_TRUE(pShown.isEmpty()) << pShown.join('\n').toStdString();
        // Cleared so that each case's check sees only its own messages.
        pShown.clear();
        ASSERT_TRUE(panel->Connection());
        EXPECT_TRUE(panel->Connection()->IsConnected());
        EXPECT_EQ(panel->Connection()->DBMS(), QString::fromLatin1(c.dbms));
        EXPECT_EQ(panel->ODBCDatabase_ST()->GetValue(), c.name);
    }
}

// A server's data source added with a mistyped password: Edit puts it right (the password again
// only in the secret store), and Remove takes it out of the user's file and the secret store.
// The system's data sources are not the chooser's to change.
TEST_F(DatabasePanelTest, AMistypedPasswordIsPutRightThroughEditAndTheDataSourceRemoved)
{
    ASSERT_TRUE(SecretStore::IsAvailable()) << "no secret service: load /tmp/tb-servers/env";
    const QString host = qEnvironmentVariable("TILLERBY_TEST_MARIADB_HOST");
    const QString port = qEnvironmentVariable("TILLERBY_TEST_MARIADB_PORT");
    ASSERT_FALSE(host.isEmpty()) << "the MariaDB test server is not running: run ./test";
    const QString name = uniqueName("Shop Server");
    const QString key = ODBCConnectionText::SecretKey(QStringLiteral("DSN=%1;PWD=").arg(name));
    KeepSecretKey(key);
    const auto userFile = [this] {
        QFile user(pUserIni);
        return user.open(QIODevice::ReadOnly) ? QString::fromUtf8(user.readAll()) : QString();
    };
    Load(nullptr);
    ChooseMode(2);
    ClickType(1);

    // The mistyped password must be refused with a message and no live connection.
    AddServerThroughTheChooser(ODBCUserDataSources::Kind::MariaDB, name, QStringLiteral("secrte"));
    EXPECT_FALSE(pShown.isEmpty()) << "the refused password went unreported";
    pShown.clear();
    EXPECT_FALSE(panel->Connection() && panel->Connection()->IsConnected());

    // Edit: the form shows the stored entries, the name fixed and the password not at all.
    QStringList shown;
    // The Edit form shows the stored entries with the name read-only and no password. The test
    // types the right one.
    formSteps = [&](ODBCNewDataSourceDialog *form) {
        shown = {form->Name_EF()->text(), form->Host_EF()->text(), form->Port_EF()->text(),
                 form->Database_EF()->text(), form->User_EF()->text(), form->Password_EF()->text()};
        EXPECT_TRUE(form->Name_EF()->isReadOnly());
        QTest::keyClicks(form->Password_EF(), QStringLiteral("secret"));
        QTest::mouseClick(form->OK_PB(), Qt::LeftButton);
        EXPECT_EQ(form->Error_ST()->text(), QString());
        return form->result();
    };
    chooserSteps = [&](ODBCDataSourceDialog *chooser) {
        EXPECT_TRUE(chooser->SelectDataSource(name));
        EXPECT_TRUE(chooser->Edit_PB()->isEnabled());
        QTest::mouseClick(chooser->Edit_PB(), Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    QTest::mouseClick(panel->ODBCDatabase_PB(), Qt::LeftButton);
    EXPECT_TRUE(pShown.isEmpty()) << pShown.join('\n').toStdString();
    EXPECT_EQ(shown, QStringList({name, host, port, "mailtest", "mailuser", ""}));
    ASSERT_TRUE(panel->Connection());
    EXPECT_TRUE(panel->Connection()->IsConnected());
    EXPECT_EQ(panel->Connection()->DBMS(), QStringLiteral("MariaDB"));
    EXPECT_EQ(ODBCUserDataSources::PasswordRecord(name), SecretStore::Record::InStore);
    // Neither spelling of the password, right or mistyped, may be in the user's file; the store
    // holds the right one.
    EXPECT_FALSE(userFile().contains(QStringLiteral("secr"))) << userFile().toStdString();
    QString kept;
    EXPECT_TRUE(SecretStore::Read(key, kept));
    EXPECT_EQ(kept, QStringLiteral("secret"));

    // Remove, once asked; a system's data source offers neither Edit nor Remove.
    bool systemChangeable = true;
    QStringList listed;
    int asked = 0;
    const auto fixtureAnswers = otherDialog;
    // Answers the removal question with Yes and counts how many times it is asked.
    otherDialog = [&](QDialog *dialog) -> std::optional<int> {
        if (auto *question = qobject_cast<QMessageBox *>(dialog)) {
            ++asked;
            EXPECT_TRUE(question->text().contains(name)) << question->text().toStdString();
            return int(QMessageBox::Yes);
        }
        return fixtureAnswers(dialog);
    };
    chooserSteps = [&](ODBCDataSourceDialog *chooser) {
        // testpg is a system data source: selecting it must leave both Edit and Remove disabled.
        EXPECT_TRUE(chooser->SelectDataSource(QStringLiteral("testpg")));
        systemChangeable = chooser->Edit_PB()->isEnabled() || chooser->Remove_PB()->isEnabled();
        EXPECT_TRUE(chooser->SelectDataSource(name));
        QTest::mouseClick(chooser->Remove_PB(), Qt::LeftButton);
        // The list is read after Remove, to see that the source has gone from it while testpg
        // stays.
        for (int i = 0; i < chooser->List()->topLevelItemCount(); ++i)
            listed << chooser->List()->topLevelItem(i)->text(0);
        // Rejected, so the page chooses nothing after the removal.
        return int(QDialog::Rejected);
    };
    QTest::mouseClick(panel->ODBCDatabase_PB(), Qt::LeftButton);
    EXPECT_FALSE(systemChangeable);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(listed.contains(name)) << listed.join(',').toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("testpg"))) << listed.join(',').toStdString();
    EXPECT_FALSE(userFile().contains(name)) << userFile().toStdString();
    // The store may hold nothing under the key, or an empty value, but never the password.
    EXPECT_FALSE(SecretStore::Read(key, kept) && !kept.isEmpty());
    otherDialog = fixtureAnswers;
}

// A definition as a run reads it, connected by its back end: the tables, or why it was refused.
QString ConnectedTables(const QString &definitionFile)
{
    // Reads the definition from its file and builds its back end, as a run does. The result is
    // "tables: " and the table names, the refusal's text, or "no back end".
    Definition definition(definitionFile);
    const auto backEnd = std::dynamic_pointer_cast<IDatabaseController>(
        definition.GetAttribute(QStringLiteral("DatabaseDetails")).ToGroup()->GetProcessObject(nullptr));
    if (!backEnd)
        return QStringLiteral("no back end");
    try {
        backEnd->Connect();
        return QStringLiteral("tables: ") + backEnd->DBGetTableNames();
    } catch (const DatabaseControllerException &refusal) {
        return refusal.GetMessageText();
    }
}

// A definition file whose data source's password a save put into the secret store.
void WriteDefinitionWithStoredPassword(const QString &file, const QString &dataSource)
{
    // The group records its password as in the secret store, with the given connection text. It
    // has mode 4, type 2 and no table.
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write("<?xml version=\"1.0\"?>\n<ScanningDefinition Application=\"Tillerby\" Version=\"1.0\" "
                  "File-Type=\"Scanning Definition\" Date-Written=\"1/2/05\" Time-Written=\"10:00\">"
                  "<DatabaseDetails><DatabaseMode>4</DatabaseMode><DatabaseType>2</DatabaseType><ODBCDataSource>"
                  + dataSource.toUtf8()
                  + "</ODBCDataSource><ODBCPasswordInSecretStore>true</ODBCPasswordInSecretStore>"
                    "<ODBCDatabaseName>x</ODBCDatabaseName></DatabaseDetails></ScanningDefinition>\n");
}

// A server's data source removed in the chooser and added again under its name as a SQLite file:
// a definition saved with the server (its password recorded as in the store) connects to the file,
// as the user's ODBC file now records the data source. A store that answers and holds nothing for
// a data source's text is no reason to refuse it either: it connects as its own entry says.
TEST_F(DatabasePanelTest, ADefinitionConnectsAsTheUsersODBCFileNowRecordsItsDataSource)
{
    ASSERT_TRUE(SecretStore::IsAvailable()) << "no secret service: load /tmp/tb-servers/env";
    const QString name = uniqueName("Reused");
    const QString table = uniqueName("parcels");
    const QString sqlite = SQLiteFileWithTable(table, QStringLiteral("id INTEGER"));
    // The data source's text with its password part. Its secret key is recorded for TearDown.
    const QString text = ODBCConnectionText::OfDataSource(name, true);
    KeepSecretKey(ODBCConnectionText::SecretKey(text));
    // Where the chooser added the server and a definition chose it. (Not connected to here: the
    // driver manager keeps a data source's driver for 20 s after a connect.)
    QString error;
    ASSERT_TRUE(ODBCUserDataSources::AddServer(ODBCUserDataSources::Kind::PostgreSQL, name,
                                               {qEnvironmentVariable("TILLERBY_TEST_PG_HOST"),
                                                qEnvironmentVariable("TILLERBY_TEST_PG_PORT"), QStringLiteral("mailtest"),
                                                QStringLiteral("mailuser"), QStringLiteral("secret")},
                                               error))
        << error.toStdString();
    ASSERT_EQ(ODBCUserDataSources::PasswordRecord(name), SecretStore::Record::InStore);
    const QString file = pOdbc.filePath(QStringLiteral("Reused.tyDf"));
    WriteDefinitionWithStoredPassword(file, text);

    // Removed, and added again under the same name as the SQLite file.
    Load(nullptr);
    ChooseMode(2);
    ClickType(1);
    const auto fixtureAnswers = otherDialog;
    otherDialog = [&](QDialog *dialog) -> std::optional<int> {
        if (qobject_cast<QMessageBox *>(dialog))
            return int(QMessageBox::Yes);
        return fixtureAnswers(dialog);
    };
    // Remove is answered Yes by the wrapper. The form's steps are set inside this step because the
    // fixture cleared them before the chooser ran; they take effect when Add SQLite opens the
    // form.
    chooserSteps = [&](ODBCDataSourceDialog *chooser) {
        EXPECT_TRUE(chooser->SelectDataSource(name));
        QTest::mouseClick(chooser->Remove_PB(), Qt::LeftButton);
        formSteps = [&](ODBCNewDataSourceDialog *form) {
            QTest::keyClicks(form->Name_EF(), name);
            QTest::keyClicks(form->File_EF(), sqlite);
            QTest::mouseClick(form->OK_PB(), Qt::LeftButton);
            return form->result();
        };
        QTest::mouseClick(chooser->AddSQLite_PB(), Qt::LeftButton);
        // Rejected, so the page chooses nothing and connects to nothing here.
        return int(QDialog::Rejected);
    };
    QTest::mouseClick(panel->ODBCDatabase_PB(), Qt::LeftButton);
    otherDialog = fixtureAnswers;
    ASSERT_EQ(ODBCUserDataSources::PasswordRecord(name), SecretStore::Record::NotInStore);
    // The definition still says the password is in the store, yet it connects to the SQLite file,
    // because the user's file now records that source as not in the store.
    EXPECT_TRUE(ConnectedTables(file).contains(table)) << ConnectedTables(file).toStdString();

    // The system's data source holds its own password; the store holds none for its text.
    const QString entryHolds = pOdbc.filePath(QStringLiteral("Entry.tyDf"));
    WriteDefinitionWithStoredPassword(entryHolds, ODBCConnectionText::OfDataSource(QStringLiteral("testpg"), true));
    // testpg keeps its password in its own entry, and the store holds nothing for its text; the
    // definition must still connect.
    EXPECT_TRUE(ConnectedTables(entryHolds).startsWith(QStringLiteral("tables: "))) << ConnectedTables(entryHolds).toStdString();
}

// Run only as the child of the test below: the secret store takes no password here. A PostgreSQL
// and a MariaDB server with a password are added through the chooser, chosen and connected, and a
// definition that chose one connects as a run does: the password is in the user's ODBC file, in
// the entry the driver reads, the file readable by its owner only, and the user is told once.
TEST_F(DatabasePanelTest, DISABLED_ServersAddedWhereTheStoreTakesNoPasswordKeepItInTheODBCFile)
{
    // Where a store exists, it is locked so that it takes no password.
    if (SecretStore::IsAvailable()) {
        ASSERT_TRUE(TestSupport::LockSecretStore());
    }
    // Group and others are given read first, so the check below can see them taken away.
    ASSERT_TRUE(QFile::setPermissions(pUserIni, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                    | QFileDevice::ReadOther));
    QStringList notes;
    const auto fixtureAnswers = otherDialog;
    // Each message box's text is kept and answered with OK.
    otherDialog = [&](QDialog *dialog) -> std::optional<int> {
        if (auto *note = qobject_cast<QMessageBox *>(dialog)) {
            notes << note->text();
            return int(QMessageBox::Ok);
        }
        return fixtureAnswers(dialog);
    };
    const struct {
        ODBCUserDataSources::Kind kind;
        const char *dbms;
    } cases[] = {{ODBCUserDataSources::Kind::PostgreSQL, "PostgreSQL"}, {ODBCUserDataSources::Kind::MariaDB, "MariaDB"}};
    Load(nullptr);
    ChooseMode(2);
    ClickType(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dbms);
        notes.clear();
        const QString name = uniqueName(c.dbms);
        AddServerThroughTheChooser(c.kind, name, QStringLiteral("secret"));
        EXPECT_TRUE(pShown.isEmpty()) << pShown.join('\n').toStdString();
        ASSERT_TRUE(panel->Connection() && panel->Connection()->IsConnected());
        EXPECT_EQ(panel->Connection()->DBMS(), QString::fromLatin1(c.dbms));
        EXPECT_EQ(panel->ODBCDataSource(), QStringLiteral("DSN=") + name);
        // One note for each added server, naming the user's file and saying only its owner can
        // read it.
        ASSERT_EQ(notes.size(), 1);
        EXPECT_TRUE(notes[0].contains(pUserIni) && notes[0].contains(QStringLiteral("only you can read"))) << notes[0].toStdString();
        EXPECT_EQ(ODBCUserDataSources::PasswordRecord(name), SecretStore::Record::NotInStore);
        // After the user bits are masked out, exactly owner read and write remain, so group and
        // others have no access.
        EXPECT_EQ(QFile::permissions(pUserIni) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        // A definition that chose it, read as a run reads it.
        const QString file = pOdbc.filePath(name + QStringLiteral(".tyDf"));
        {
            // The page's saved group, written into a definition and read back by ConnectedTables,
            // must connect with the password from the file.
            Definition definition(file);
            definition.SetAttribute(QStringLiteral("DatabaseDetails"), DefnValue(panel->Save()));
            definition.Save(file);
        }
        EXPECT_TRUE(ConnectedTables(file).startsWith(QStringLiteral("tables: "))) << ConnectedTables(file).toStdString();

        // Changed to a mistyped password and back: the file's entry follows, and each time the
        // user is told where the password went.
        notes.clear();
        // A mistyped password is refused with a message. The right one then connects, and each
        // change brings its own note, two in all.
        ChangePasswordThroughTheChooser(name, QStringLiteral("secrte"));
        EXPECT_FALSE(pShown.isEmpty()) << "the mistyped password was taken";
        pShown.clear();
        ChangePasswordThroughTheChooser(name, QStringLiteral("secret"));
        EXPECT_EQ(notes.size(), 2);
        ASSERT_TRUE(panel->Connection() && panel->Connection()->IsConnected()) << pShown.join('\n').toStdString();
        EXPECT_EQ(ODBCUserDataSources::PasswordRecord(name), SecretStore::Record::NotInStore);
    }
    otherDialog = fixtureAnswers;
}

// A password the ODBC file kept where no store took it moves to the store once one takes it: the
// file's entry goes, the record follows, and the data source still connects.
TEST_F(DatabasePanelTest, APasswordTheODBCFileKeptMovesToTheStoreOnceOneTakesIt)
{
    ASSERT_TRUE(SecretStore::IsAvailable()) << "no secret service: load /tmp/tb-servers/env";
    const QString name = uniqueName("Moved");
    // The key for the source's text is recorded for TearDown, since the move puts the password
    // there.
    KeepSecretKey(ODBCConnectionText::SecretKey(ODBCConnectionText::OfDataSource(name, true)));
    WriteMariaDBWithItsPassword(name);
    Load(nullptr);
    ChooseMode(2);
    ClickType(1);
    // Editing with the same password moves it to the store: the record becomes InStore and the
    // file loses it.
    ChangePasswordThroughTheChooser(name, QStringLiteral("secret"));
    ASSERT_TRUE(panel->Connection() && panel->Connection()->IsConnected()) << pShown.join('\n').toStdString();
    EXPECT_EQ(ODBCUserDataSources::PasswordRecord(name), SecretStore::Record::InStore);
    QFile user(pUserIni);
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    const QByteArray ini = user.readAll();
    EXPECT_FALSE(ini.contains("secret")) << ini.toStdString();
}

// A copy the store holds for a data source whose ODBC file keeps its password (a late write's)
// goes when the chooser next meets the data source, which connects with the file's password.
TEST_F(DatabasePanelTest, AStrayCopyOfADataSourcesPasswordGoesWhenTheChooserMeetsIt)
{
    ASSERT_TRUE(SecretStore::IsAvailable()) << "no secret service: load /tmp/tb-servers/env";
    const QString name = uniqueName("Stray");
    const QString key = ODBCConnectionText::SecretKey(ODBCConnectionText::OfDataSource(name, true));
    KeepSecretKey(key);
    WriteMariaDBWithItsPassword(name);
    // A copy is put in the store by hand, beside the file's own password, before the chooser meets
    // the source.
    ASSERT_TRUE(SecretStore::Write(key, QStringLiteral("stray copy")));
    Load(nullptr);
    ChooseMode(2);
    ClickType(1);
    sources = {name};
    QTest::mouseClick(panel->ODBCDatabase_PB(), Qt::LeftButton);
    ASSERT_TRUE(panel->Connection() && panel->Connection()->IsConnected()) << pShown.join('\n').toStdString();
    QString left;
    // Once connected, the store must have nothing for the key; Find tells an absent entry apart
    // from other lookups.
    EXPECT_EQ(SecretStore::Find(key, left), SecretStore::Lookup::Absent);
}

TEST_F(DatabasePanelTest, ServersAddedWhereTheStoreTakesNoPasswordKeepItInTheODBCFile)
{
    // Runs the disabled test where the secret store cannot give passwords and expects it to pass.
    TestSupport::ExpectPassesWhereTheSecretStoreCannotGive(
        QStringLiteral("DatabasePanelTest.DISABLED_ServersAddedWhereTheStoreTakesNoPasswordKeepItInTheODBCFile"));
}

TEST_F(DatabasePanelTest, APasswordInAStoredConnectionGoesToTheSecretStoreAndTestODBCStillConnects)
{
    ASSERT_TRUE(SecretStore::IsAvailable()) << "no secret service: load /tmp/tb-servers/env";
    // The driver path is looked up by short name, so the connection text names the driver directly
    // rather than a data source.
    const QString driver = ODBCUserDataSources::DriverLibrary(QStringLiteral("psqlodbca"));
    ASSERT_FALSE(driver.isEmpty());
    // The unique Application value gives this process its own secret key for the text.
    const QString withoutPassword =
        QStringLiteral("DRIVER=%1;Servername=%2;Port=%3;Database=mailtest;Username=mailuser;PWD=;SSLmode=disable;"
                       "Application=%4")
            .arg(driver, qEnvironmentVariable("TILLERBY_TEST_PG_HOST"), qEnvironmentVariable("TILLERBY_TEST_PG_PORT"),
                 uniqueName("panel"));
    KeepSecretKey(ODBCConnectionText::SecretKey(withoutPassword));
    // The same text with the password put in, as a stored connection might hold it.
    const QString withPassword = ODBCConnectionText::WithPassword(withoutPassword, QStringLiteral("secret"));
    auto stored = group({{"DatabaseMode", "1"}, {"DatabaseType", "2"}, {"ODBCDataSource", withPassword},
                         {"ODBCDatabaseName", "office"}, {"ODBCTableName", "t"}});
    Load(stored);
    // Loading takes the password out of the page's text, its current values and its save, and puts
    // it in the store under the text without it.
    EXPECT_EQ(panel->ODBCDataSource(), withoutPassword);
    EXPECT_EQ(panel->CurrentValues()->GetAttribute(QStringLiteral("ODBCDataSource")).ToString(), withoutPassword);
    EXPECT_EQ(panel->Save()->GetAttribute(QStringLiteral("ODBCDataSource")).ToString(), withoutPassword);
    QString secret;
    ASSERT_TRUE(SecretStore::Read(ODBCConnectionText::SecretKey(withoutPassword), secret));
    EXPECT_EQ(secret, QStringLiteral("secret"));

    // Test ODBC makes its connection from the stored text; the secret store gives the password.
    QTest::mouseClick(panel->Analyser_PB(), Qt::LeftButton);
    ASSERT_TRUE(panel->Connection());
    EXPECT_EQ(panel->Connection()->DBMS(), QStringLiteral("PostgreSQL"));
    EXPECT_EQ(panel->Connection()->DataSource(), withoutPassword);
}

TEST_F(DatabasePanelTest, AFailedChoiceIsReportedAndAnUnreachableTestIsNot)
{
    QFile user(pUserIni);
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    // A user source pointing at port 1 on the loopback address, where no server is expected to
    // answer, so choosing it fails.
    user.write("[ODBC Data Sources]\nnoserver = PostgreSQL ANSI\n\n[noserver]\nDriver = "
               + QFile::encodeName(TestSupport::ODBCDriver(QStringLiteral("psqlodbca.so")))
               + "\nServername = 127.0.0.1\nPort = 1\nDatabase = none\nUsername = nobody\nSSLmode = disable\n");
    user.close();
    Load(group({{"DatabaseMode", "1"}, {"DatabaseType", "2"}, {"ODBCDataSource", "DSN=noserver"},
                             {"ODBCDatabaseName", "noserver"}, {"ODBCTableName", "t"}}));
    QSignalSpy changed(panel, &DefnPanel::Changed);
    sources << QStringLiteral("noserver");
    // Choosing it reports one selection error, carrying the driver's code, and leaves no
    // connection and no change.
    QTest::mouseClick(panel->ODBCDatabase_PB(), Qt::LeftButton);
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown[0].startsWith(QStringLiteral("2;ODBC Datasource selection failed;Your selection of an ODBC "
                                                    "datasource has failed with the following error message - ")))
        << pShown[0].toStdString();
    EXPECT_TRUE(pShown[0].contains(QStringLiteral(", (Code="))) << pShown[0].toStdString();
    EXPECT_FALSE(panel->Connection());
    EXPECT_EQ(changed.size(), 0);

    pShown.clear();
    // Idle first, so the Test ODBC button state follows the page. That click, with an unreachable
    // source, shows nothing and opens no SQL window.
    panel->Idle();
    QTest::mouseClick(panel->Analyser_PB(), Qt::LeftButton);
    EXPECT_TRUE(pShown.isEmpty());
    EXPECT_FALSE(panel->Connection());
    EXPECT_FALSE(pLibrary->HasScriptWindow());
}

} // namespace

namespace {

TEST_F(DatabasePanelTest, AFileMakerDatabaseNoLongerListedOrWhoseFileIsGoneBecomesNone)
{
    QTemporaryDir databases;
    // The FM7 databases folder is pointed at a temporary one holding Accounts.fp7 only.
    DatabaseParams::SetDatabasesFolder([&databases] { return databases.path(); });
    QFile present(QDir(databases.path()).filePath(QStringLiteral("Accounts.fp7")));
    ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    present.close();
    struct Case {
        const char *label;
        const char *database;
        const char *layout;
        const char *message;
        bool replaced;
    };
    // "Archive" is not listed. "contacts" is listed as Contacts but has no file there. Both are
    // replaced by None, with their layouts. "None" as a database, or "None" as a layout, raises
    // nothing and changes nothing.
    const Case cases[] = {
        {"not listed", "Archive", "Main",
         "2;Specified FileMaker database unknown;The specified FileMaker database (Archive) does not appear in the list "
         "of available databases.",
         true},
        {"listed in another case, file gone", "contacts", "Main",
         "2;The specified database file does not exist.;The specified database file (contacts) either does not "
         "represent a valid file or does not exist.",
         true},
        {"no database", "None", "Main", nullptr, false},
        {"no layout", "Accounts", "None", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        auto stored = group({{"DatabaseMode", "1"}, {"DatabaseType", "1"}, {"FM7DatabaseName", c.database},
                             {"FM7TableName", c.layout}, {"DatabaseTableFieldNames", "a"}});
        Load(stored);
        // What the menu shows after loading, before validation changes anything.
        const QString shownDatabase = panel->FM7Databases_PM()->GetText();
        QSignalSpy changed(panel, &DefnPanel::Changed);
        panel->Validate();
        auto list = gError->GetErrorList();
        if (c.message) {
            ASSERT_TRUE(list);
            EXPECT_EQ(list->GetMessages(), QStringList({QString::fromLatin1(c.message)}));
        } else {
            EXPECT_FALSE(list);
        }
        gError->Clear();
        // A replacement counts as one change and is written into the stored group.
        EXPECT_EQ(changed.size(), c.replaced ? 1 : 0);
        const QString expectedDatabase = c.replaced ? QStringLiteral("None") : QString::fromLatin1(c.database);
        EXPECT_EQ(stored->GetAttribute(QStringLiteral("FM7DatabaseName")).ToString(), expectedDatabase);
        EXPECT_EQ(panel->FM7Table_ST()->GetValue(),
                  c.replaced ? QStringLiteral("None") : QString::fromLatin1(c.layout));
        // The menu still shows what it showed; a save takes its text again.
        EXPECT_EQ(panel->FM7Databases_PM()->GetText(), shownDatabase);
    }
    // The folder seam is reset so that later tests use the usual databases folder.
    DatabaseParams::SetDatabasesFolder({});
}

} // namespace
