/*
 * Drives the SQL script window the way a user would, through the File menu, its buttons,
 * keystrokes in the editor and clicks in its lists, and checks what it then shows: the status
 * line, the result columns and rows, the line over the results, the script files on disk and the
 * database details window. The fixture extends the script window base with a data source chooser
 * that takes names from `sources`, and creates a fresh SQLFolder as the global SQL library for
 * each test. TearDown undoes these steps in reverse order. The statements run against the data
 * sources "testsqlite" and "testpg", and against SQLite files made in temporary folders.
 */
#include "../../platform/ODBCTestSupport.h"
#include "../../platform/ScopedEnvironment.h"
#include "ScriptWindowTestSupport.h"

#include "app/StoreImportTargets.h"
#include "app/tbTY.h"
#include "platform/ODBCDataSourceDialog.h"
#include "scripts/SQLFolder.h"
#include "services/FileHandler.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/base/ProgressStaticText.h"
#include "ui/base/ScriptNameListBox.h"
#include "ui/dialogs/QueryInputWindow.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "windows/scripting/SQLDBDetailsWindow.h"
#include "windows/scripting/SQLWindow.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

namespace {

// Each test starts with an empty queue of data source names and a new library, and no window is
// open until Open or the menu opens one.
class SQLWindowTest : public ScriptWindowTestBase {
protected:
    // The base set-up runs first, so the globals and answerers it installs already exist when the
    // library and the window class are set up here.
    void SetUp() override
    {
        ScriptWindowTestBase::SetUp();
        // The chooser picks the queued data source; none queued: Cancel.
        otherDialog = [this](QDialog *dialog) -> std::optional<int> {
            // Any other dialog gets std::nullopt, which leaves it to the answerers of the base
            // class.
            auto *chooser = qobject_cast<ODBCDataSourceDialog *>(dialog);
            if (!chooser)
                return std::nullopt;
            // One name is taken per chooser, so a test that opens the chooser twice must queue two
            // names or expect the second to be cancelled.
            const QString source = sources.isEmpty() ? QString() : sources.takeFirst();
            // Cancelling covers two cases: an empty queue, and a name the chooser cannot select.
            // In both the window is expected to keep its current connection.
            return source.isEmpty() || !chooser->SelectDataSource(source) ? int(QDialog::Rejected) : int(QDialog::Accepted);
        };
        // A new library for each test, published through the global so that the menu and the
        // window find it.
        pLibrary = std::make_unique<SQLFolder>();
        gSqlScriptFolder = pLibrary.get();
        // TearDown undoes this by clearing the library's script window factory.
        SQLWindow::Register();
    }
    void TearDown() override
    {
        // The QPointer becomes null once the window is destroyed, so a window that was already
        // closed and deleted is not deleted a second time.
        if (window)
            delete window.data();
        // The global is cleared before the library is destroyed, so the global never points at a
        // freed folder.
        gSqlScriptFolder = nullptr;
        pLibrary.reset();
        SQLFolder::SetScriptWindowFactory({});
        ScriptWindowTestBase::TearDown();
    }

    // The script path inside the documents folder. For example, "Work" gives "SQL
    // Scripts/Work.tySq".
    QString Script(const QString &name) const { return Documents(QStringLiteral("SQL Scripts/") + name + QStringLiteral(".tySq")); }
    // Asks the library for its window. A null result, or a window of another class, is returned as
    // null so that callers can ASSERT on it.
    SQLWindow *Open()
    {
        window = qobject_cast<SQLWindow *>(pLibrary->GetScriptWindow());
        if (window) {
            // The test waits until the window is on screen, so that later clicks and geometry
            // checks see a laid-out widget.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window, TestSupport::kFarTimeoutMs));
        }
        return window;
    }
    FieldEditor *Code() const { return window->ScriptCode_EF(); }
    // The text of the status line, which for example reads "Connected to database 'testsqlite'".
    QString Status() const { return window->Progress_ASC()->Message_ST()->text(); }
    // The whole text of the line over the results; empty while it is hidden.
    QString Line() const { return window->Error_ST()->isVisible() ? window->Error_ST()->toolTip() : QString(); }
    // Sends a WindowActivate event before the menu items are refreshed, so that they are judged
    // with this window in front.
    bool MenuEnabled(const QString &name)
    {
        // An event made on the stack and sent at once with sendEvent, so it is handled before
        // UpdateMenuItems runs.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(window, &activate);
        Menu::Instance()->UpdateMenuItems();
        return Menu::Instance()->FindItem(name)->Enabled();
    }
    // The statement typed into the editor as a person would, then Test pressed.
    void Run(const QString &statement)
    {
        // Selecting all of the code and pressing Delete empties the editor, so the typed statement
        // replaces the old one and is not added to it.
        Code()->SetSelStart(0);
        Code()->SetSelLength(int(Code()->Text().size()));
        QTest::keyClick(Code(), Qt::Key_Delete);
        // Line ends as Return; letters beyond ASCII, which the test keyboard has not, pasted.
        for (const QChar c : statement) {
            // A "\r" in the statement becomes a Return key press. This is how the query
            // "SELECT\rname ..." gets its line end after the first word.
            if (c == u'\r')
                QTest::keyClick(Code(), Qt::Key_Return);
            else if (c.unicode() > 127)
                Code()->SetSelText(QString(c));
            else
                QTest::keyClicks(Code(), QString(c));
        }
        // The idle tick is what enables or disables Test. It is run by hand because the timer may
        // not have fired since the typing.
        window->Idle_TM_Action();
        ASSERT_TRUE(window->Test_PB()->isEnabled());
        QTest::mouseClick(window->Test_PB(), Qt::LeftButton);
    }
    // The titles of all columns of the result list, left to right.
    QStringList Headings() const
    {
        QStringList headings;
        for (int column = 0; column < window->Results_LB()->ColumnCount(); ++column)
            headings << window->Results_LB()->Heading(column);
        return headings;
    }
    // Every row of the result list as a list of its cells, in list order. The result is empty when
    // the list has no rows.
    QList<QStringList> Rows() const
    {
        QList<QStringList> rows;
        // The same list that Headings reads. A statement that returns no rows leaves this empty.
        ExtdListbox *results = window->Results_LB();
        for (int row = 0; row < results->ListCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < results->ColumnCount(); ++column)
                cells << results->Cell(row, column);
            rows << cells;
        }
        return rows;
    }
    // Everything the windows of the program show as text, tool tips included.
    static QString AllShownText()
    {
        QString all;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            all += top->windowTitle();
            // Hidden children are included too, so text that is only waiting to be shown also
            // counts.
            for (QWidget *child : top->findChildren<QWidget *>()) {
                all += child->toolTip();
                if (auto *label = qobject_cast<QLabel *>(child))
                    all += label->text();
                if (auto *status = qobject_cast<ProgressStaticText *>(child))
                    all += status->text();
            }
        }
        return all;
    }

    // A QPointer, so that TearDown can tell whether the window still exists after a test closed
    // it.
    QPointer<SQLWindow> window;
    std::unique_ptr<SQLFolder> pLibrary;
    // Data source names for the chooser, used first in, first out.
    QStringList sources;
};

// The stem joined to the process tag. For example, "sqlwindow" gives "sqlwindow_" followed by the
// tag, so runs whose tags differ use different tables in the shared databases.
QString UniqueTable(const char *stem)
{
    return QLatin1String(stem) + QLatin1Char('_') + TestSupport::ProcessTag();
}

}

// The menu item opens the window and its chooser connects the queued source. A second click on the
// data source button with an empty queue cancels, and the first connection stays.
TEST_F(SQLWindowTest, TheFileMenuOpensTheWindowAndItsChooserConnectsTheChosenSource)
{
    Menu::Instance()->UpdateMenuItems();
    ASSERT_TRUE(Menu::Instance()->FindItem(QStringLiteral("FileSQLScriptMaint"))->Enabled());
    sources << QStringLiteral("testsqlite");
    // Dispatch opens the window, which asks for a data source at once and takes the "testsqlite"
    // queued above.
    ASSERT_TRUE(Menu::Instance()->Dispatch(QStringLiteral("FileSQLScriptMaint")));
    window = qobject_cast<SQLWindow *>(pLibrary->GetScriptWindow());
    ASSERT_TRUE(window);
    EXPECT_TRUE(pLibrary->HasScriptWindow());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("SQL Scripts"));
    EXPECT_EQ(Status(), QStringLiteral("Connected to database 'testsqlite'"));
    ASSERT_TRUE(window->Database());
    EXPECT_TRUE(pShown.isEmpty()) << pShown.join(u'|').toStdString();
    // One window at a time: the item is off while it is open.
    EXPECT_FALSE(MenuEnabled(QStringLiteral("FileSQLScriptMaint")));
    // The compile item of the scripts menu is not visible for this window.
    EXPECT_FALSE(Menu::Instance()->FindItem(QStringLiteral("ScriptsCompile"))->isVisible());

    // A cancelled choice keeps the connection and says nothing.
    const auto connected = window->Database();
    // The queue is empty now, so the chooser cancels.
    QTest::mouseClick(window->DataSource_PB(), Qt::LeftButton);
    EXPECT_EQ(window->Database(), connected);
    EXPECT_EQ(Status(), QStringLiteral("Connected to database 'testsqlite'"));
    EXPECT_TRUE(pShown.isEmpty());
    EXPECT_TRUE(window->GetAllowClose());
    EXPECT_FALSE(QApplication::overrideCursor());

    // Closing the window lets the library drop it and turns the menu item back on.
    window->close();
    EXPECT_FALSE(pLibrary->HasScriptWindow());
    Menu::Instance()->UpdateMenuItems();
    EXPECT_TRUE(Menu::Instance()->FindItem(QStringLiteral("FileSQLScriptMaint"))->Enabled());
}

// An odbc.ini whose only source points at port 1 on the local host, so the PostgreSQL driver fails
// to connect and the window must report the driver's reason.
TEST_F(SQLWindowTest, AFailedConnectionShowsTheDriversReasonAndKeepsNoConnection)
{
    QTemporaryDir odbc;
    WriteBytes(odbc.filePath(QStringLiteral("odbc.ini")),
               "[ODBC Data Sources]\nnoserver = PostgreSQL ANSI\n\n[noserver]\nDriver = PostgreSQL ANSI\nServername = 127.0.0.1\n"
               "Port = 1\nDatabase = none\nUsername = nobody\nSSLmode = disable\n");
    // ODBCINI points the driver manager at this file only for the scope of the test.
    ScopedEnvironment ini("ODBCINI", odbc.filePath(QStringLiteral("odbc.ini")));
    ASSERT_TRUE(Open());
    sources << QStringLiteral("noserver");
    // The window's own path for choosing a source, called directly here rather than through the
    // button.
    window->CreateNewDataSource();
    // Exactly one error window appears, recorded as "level;title;body", here at level 2.
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown[0].startsWith(QStringLiteral("2;ODBC Datasource selection failed;Your selection of an ODBC datasource "
                                                    "has failed with the following error message - ")))
        << pShown[0].toStdString();
    // The driver's own words and code follow.
    EXPECT_TRUE(pShown[0].contains(QStringLiteral("(Code="))) << pShown[0].toStdString();
    // After the failure the window holds no connection at all; the previous state is not kept.
    EXPECT_FALSE(window->Database());
    EXPECT_EQ(Status(), QStringLiteral("No database connection"));
    EXPECT_TRUE(window->GetAllowClose());
    EXPECT_FALSE(QApplication::overrideCursor());
}

// The same sequence runs against SQLite and PostgreSQL, so the table name, the row counts and the
// error line must read the same for both drivers.
TEST_F(SQLWindowTest, StatementsRunAgainstSQLiteAndPostgreSQL)
{
    // The new script "Work" is created empty, so Test stays off until a statement is typed.
    ASSERT_TRUE(Open());
    names << QStringLiteral("Work");
    QTest::mouseClick(window->New_PB(), Qt::LeftButton);
    ASSERT_EQ(window->LoadedScriptName(), QStringLiteral("Work"));
    EXPECT_TRUE(QFileInfo::exists(Script(QStringLiteral("Work"))));
    window->Idle_TM_Action();
    EXPECT_FALSE(window->Test_PB()->isEnabled());

    // Each pass queues its own source and reconnects through the button, so the second pass leaves
    // the first connection behind.
    for (const char *source : {"testsqlite", "testpg"}) {
        SCOPED_TRACE(source);
        // The name is the same in both passes. The DROP TABLE IF EXISTS below clears any table a
        // failed earlier run left behind.
        const QString table = UniqueTable("sqlwindow");
        sources << QString::fromLatin1(source);
        QTest::mouseClick(window->DataSource_PB(), Qt::LeftButton);
        ASSERT_EQ(Status(), QStringLiteral("Connected to database '%1'").arg(QLatin1String(source)));
        Run(QStringLiteral("DROP TABLE IF EXISTS ") + table);
        // A statement that lists nothing says that it ran, and how many rows it changed where
        // the driver tells; one that defines rather than changes rows claims none.
        Run(QStringLiteral("CREATE TABLE %1 (id INTEGER, name VARCHAR(40))").arg(table));
        EXPECT_EQ(Line(), QStringLiteral("The statement ran."));
        // A single INSERT with two value lists. The count in the line comes from the driver: "2
        // rows affected".
        Run(QStringLiteral("INSERT INTO %1 VALUES (1, 'Grüße'), (2, 'two')").arg(table));
        EXPECT_EQ(Line(), QStringLiteral("The statement ran. 2 rows affected."));
        Run(QStringLiteral("CREATE INDEX %1_id ON %1 (id)").arg(table));
        EXPECT_EQ(Line(), QStringLiteral("The statement ran."));
        EXPECT_EQ(Status(), QStringLiteral("Connected to database '%1'").arg(QLatin1String(source)));

        // Lower case after blanks, and a line end after the first word: both are queries.
        Run(QStringLiteral("   select id, name from %1 order by id").arg(table));
        EXPECT_TRUE(window->Results_LB()->isEnabled());
        EXPECT_EQ(Headings(), QStringList({"id", "name"}));
        EXPECT_EQ(Rows(), (QList<QStringList>{{"1", QStringLiteral("Grüße")}, {"2", "two"}}));
        // Run turns the "\r" into Return, so this checks that a line end after SELECT still marks
        // the statement as a query.
        Run(QStringLiteral("SELECT\rname FROM %1 WHERE id = 2").arg(table));
        EXPECT_EQ(Rows(), (QList<QStringList>{{"two"}}));
        // A long value is shown whole: its column is as wide as it.
        const QString sender = QStringLiteral("Jürgen Müller-Lüdenscheidt <juergen.mueller@beispiel.example>");
        Run(QStringLiteral("SELECT 1 AS id, '%1' AS sender").arg(sender));
        EXPECT_EQ(Rows(), (QList<QStringList>{{"1", sender}}));
        // The column must be at least as wide as the font's advance for the whole value, so no
        // part of the address is cut off.
        EXPECT_GE(window->Results_LB()->columnWidth(1), QFontMetrics(window->Results_LB()->font()).horizontalAdvance(sender));
        EXPECT_EQ(Status(), QStringLiteral("Connected to database '%1'").arg(QLatin1String(source)));

        // An UPDATE is committed: another connection sees it. The line that says so takes the
        // place of the last query's rows and headings.
        Run(QStringLiteral("UPDATE %1 SET name = 'changed' WHERE id = 2").arg(table));
        // "row" is singular for a count of 1 and plural for 0 and 2, as the other statements show.
        EXPECT_EQ(Line(), QStringLiteral("The statement ran. 1 row affected."));
        EXPECT_EQ(Rows(), QList<QStringList>());
        EXPECT_FALSE(window->Results_LB()->HasHeading());
        Run(QStringLiteral("DELETE FROM %1 WHERE id = 99").arg(table));
        EXPECT_EQ(Line(), QStringLiteral("The statement ran. 0 rows affected."));
        // A second connection to the same source shows whether the window's UPDATE was committed,
        // not just done inside an open transaction.
        ODBCDatabase other;
        other.SetDataSource(QStringLiteral("DSN=") + QLatin1String(source));
        ASSERT_TRUE(other.Connect()) << other.ErrorMessage().toStdString();
        auto seen = other.SQLSelect(QStringLiteral("SELECT name FROM %1 WHERE id = 2").arg(table));
        ASSERT_TRUE(seen);
        EXPECT_EQ(ODBCTestSupport::readAll(*seen), (QList<QStringList>{{"changed"}}));
        // The result set is released before its connection is closed.
        seen.reset();
        other.Close();

        // A rejected statement: the error line with the code and the driver's reason, no columns.
        Run(QStringLiteral("SELECT nosuchcolumn FROM ") + table);
        ASSERT_TRUE(window->Error_ST()->isVisible());
        EXPECT_TRUE(window->Error_ST()->toolTip().startsWith(QStringLiteral("Invalid SQL statement (error code = ")));
        const QColor errorColour = window->Error_ST()->palette().color(QPalette::WindowText);
        EXPECT_TRUE(window->Error_ST()->toolTip().contains(QStringLiteral("nosuchcolumn"), Qt::CaseInsensitive))
            << window->Error_ST()->toolTip().toStdString();
        EXPECT_LE(window->Results_LB()->ColumnCount(), 1);
        EXPECT_FALSE(window->Results_LB()->HasHeading());
        // A rejected statement is reported only in the line; no error window opens.
        EXPECT_TRUE(pShown.isEmpty());
        // Typing in the editor puts the error line away; a click on it does too.
        QTest::keyClicks(Code(), QStringLiteral(" "));
        EXPECT_FALSE(window->Error_ST()->isVisible());
        // A statement that succeeds shows the line again, in a colour other than the error colour.
        Run(QStringLiteral("DROP TABLE ") + table);
        EXPECT_EQ(Line(), QStringLiteral("The statement ran."));
        EXPECT_NE(window->Error_ST()->palette().color(QPalette::WindowText), errorColour);
        // The table is already gone, so this DROP fails and brings the error line back for the
        // click test.
        Run(QStringLiteral("DROP TABLE ") + table);
        ASSERT_TRUE(window->Error_ST()->isVisible());
        QTest::mouseClick(window->Error_ST(), Qt::LeftButton);
        EXPECT_FALSE(window->Error_ST()->isVisible());
    }
    // The statement runs as it stands in the editor: the file keeps what was saved.
    EXPECT_EQ(ReadBytes(Script(QStringLiteral("Work"))), QByteArray());
    EXPECT_TRUE(window->IsDirty());
}

// A connection string with a user name and password. None of the password reaches the screen or an
// error message, even with an error line shown and the details window open.
TEST_F(SQLWindowTest, ThePasswordOfAConnectionIsNeverShown)
{
    ASSERT_TRUE(Open());
    auto database = std::make_shared<ODBCDatabase>();
    database->SetDataSource(QStringLiteral("DSN=testpg;UID=mailuser;PWD=secret"));
    ASSERT_TRUE(database->Connect()) << database->ErrorMessage().toStdString();
    // A connection opened here and handed to the window, bypassing the chooser. The status names
    // only the data source.
    window->SetDatabase(database);
    EXPECT_EQ(Status(), QStringLiteral("Connected to database 'testpg'"));
    WriteBytes(Script(QStringLiteral("Bad")), "SELECT * FROM no_such_table_anywhere");
    // The file was written behind the library's back, so a forced poll is needed before EditScript
    // can find "Bad".
    pLibrary->ForceUpdate();
    window->EditScript(QStringLiteral("Bad"));
    window->Idle_TM_Action();
    QTest::mouseClick(window->Test_PB(), Qt::LeftButton);
    ASSERT_TRUE(window->Error_ST()->isVisible());
    window->OpenSQLDBDetailsWindow();
    ASSERT_TRUE(window->DetailsWindow());
    // Screen text and error window messages are searched together, so the password must appear in
    // neither.
    const QString shown = AllShownText() + pShown.join(u'|');
    EXPECT_TRUE(shown.contains(QStringLiteral("testpg")));
    EXPECT_FALSE(shown.contains(QStringLiteral("secret"))) << shown.toStdString();
    // Also checks that the key of the password never appears, in any case.
    EXPECT_FALSE(shown.contains(QStringLiteral("PWD"), Qt::CaseInsensitive));
}

// A SQLite file with a quoted table name and quoted column names that contain blanks, so names
// with spaces must be listed and inserted as they stand.
TEST_F(SQLWindowTest, TheDatabaseDetailsWindowListsTablesAndColumnsAndInsertsTheirNames)
{
    QTemporaryDir files;
    auto database = std::make_shared<ODBCDatabase>();
    database->SetDataSource(ODBCTestSupport::sqliteConnection(files.filePath(QStringLiteral("details.db"))));
    ASSERT_TRUE(database->Connect()) << database->ErrorMessage().toStdString();
    ODBCTestSupport::execOrFail(*database, QStringLiteral("CREATE TABLE \"Order Lines\" (id INTEGER PRIMARY KEY, "
                                                          "\"Customer Name\" VARCHAR(20) NOT NULL, note VARCHAR(10))"));
    ODBCTestSupport::execOrFail(*database, QStringLiteral("CREATE TABLE audit (at TIMESTAMP)"));
    // Committed so that the catalogue queries of the details window see both tables.
    database->Commit();
    // The two blanks after SELECT leave room for the inserted column name at offset 7.
    WriteBytes(Script(QStringLiteral("Query")), "SELECT  FROM x");
    ASSERT_TRUE(Open());
    window->SetDatabase(database);
    // No data source name in a connection string without "DSN=".
    EXPECT_EQ(Status(), QStringLiteral("Connected to database ''"));

    // The contextual menu offers the window only with a script loaded.
    QMenu menu;
    // No script is loaded yet, so the menu is empty or its last item is something else.
    Code()->Event_ConstructContextualMenu(&menu, 0, 0);
    EXPECT_TRUE(menu.actions().isEmpty() || menu.actions().last()->text() != QStringLiteral("Database Details"));
    pLibrary->ForceUpdate();
    window->EditScript(QStringLiteral("Query"));
    menu.clear();
    Code()->Event_ConstructContextualMenu(&menu, 0, 0);
    QAction *item = menu.actions().last();
    ASSERT_EQ(item->text(), QStringLiteral("Database Details"));
    ASSERT_TRUE(item->isEnabled());
    // The window's handler for the chosen item is called directly, as if the user picked it.
    window->ScriptCode_EF_ContextualMenuAction(item);
    SQLDBDetailsWindow *details = window->DetailsWindow();
    ASSERT_TRUE(details);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(details, TestSupport::kFarTimeoutMs));
    EXPECT_EQ(details->windowTitle(), QStringLiteral("Database Details Window"));
    menu.clear();
    Code()->Event_ConstructContextualMenu(&menu, 0, 0);
    // While the details window is open, the item stays in the menu but is disabled.
    EXPECT_FALSE(menu.actions().last()->isEnabled());

    ExtdListbox *tables = details->Tables_LB();
    // The tables are listed in the order "Order Lines" then "audit", which matches the catalogue's
    // order for these names.
    ASSERT_EQ(tables->ListCount(), 2);
    EXPECT_EQ(tables->Cell(0, 0), QStringLiteral("Order Lines"));
    EXPECT_EQ(tables->Cell(1, 0), QStringLiteral("audit"));
    ExtdListbox *fields = details->Fields_LB();
    EXPECT_EQ(fields->Heading(0), QStringLiteral("Name"));
    EXPECT_EQ(fields->Heading(3), QStringLiteral("Nullable"));
    ASSERT_EQ(fields->ListCount(), 3);
    // Row 1 is the NOT NULL column, so its Nullable cell reads "false". Row 2, the note column,
    // reads "true".
    EXPECT_EQ((QStringList{fields->Cell(1, 0), fields->Cell(1, 1), fields->Cell(1, 3)}),
              (QStringList{"Customer Name", "VarChar", "false"}));
    EXPECT_EQ((QStringList{fields->Cell(0, 1), fields->Cell(2, 3)}), (QStringList{"Integer", "true"}));

    // A double-clicked column name goes in bare at the caret.
    Code()->SetSelStart(7);
    Code()->SetSelLength(0);
    const QRect row = fields->visualItemRect(fields->topLevelItem(1));
    // A first click selects the row, so the double click that follows acts on it.
    QTest::mouseClick(fields->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(fields->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(Code()->Text(), QStringLiteral("SELECT Customer Name FROM x"));
    EXPECT_EQ(Code()->SelStart(), 20);
    EXPECT_TRUE(window->IsDirty());

    // Another table's columns are read again from the catalogue.
    tables->SetListIndex(1);
    ASSERT_EQ(fields->ListCount(), 1);
    EXPECT_EQ(fields->Cell(0, 1), QStringLiteral("Timestamp"));

    // A new connection attempt closes the window first.
    QTest::mouseClick(window->DataSource_PB(), Qt::LeftButton);
    EXPECT_FALSE(window->DetailsWindow() && window->DetailsWindow()->isVisible());
    EXPECT_EQ(window->Database(), database);
}

// The cases pin how the text of a type number is read. Text that does not start with a number
// reads as "Null", like "0". Leading digits followed by a blank or a letter still name a type. A
// fraction, a negative number and 19 name none.
TEST(SQLDBDetailsWindowTypes, TypeNumbersReadAsTheFrameworksValue)
{
    const std::pair<const char *, const char *> cases[] = {
        {"0", "Null"}, {"3", "Integer"}, {"12", "Boolean"}, {"18", "String"}, {"19", ""},   {"-1", ""},
        {"2.5", ""},   {"", "Null"},     {"abc", "Null"},   {"5 ", "VarChar"}, {"8x", "Date"},
    };
    // The text before the type's name is printed with any failed case.
    for (const auto &[type, name] : cases)
        EXPECT_EQ(SQLDBDetailsWindow::UTTypeDescription(QString::fromLatin1(type)), QString::fromLatin1(name)) << type;
}

// Save, Duplicate, Rename and Delete each act on the script files, and refused names leave both
// the loaded script and the files untouched.
TEST_F(SQLWindowTest, ScriptsAreStoredRenamedDuplicatedAndDeletedFromTheWindow)
{
    WriteBytes(Script(QStringLiteral("Alpha")), "SELECT 1");
    pLibrary->ForceUpdate();
    ASSERT_TRUE(Open());
    window->EditScript(QStringLiteral("Alpha"));
    // Offset 8 is the end of "SELECT 1", so typing "0" gives "SELECT 10", the text the saved file
    // must hold.
    Code()->SetSelStart(8);
    QTest::keyClicks(Code(), QStringLiteral("0"));
    window->Idle_TM_Action();
    ASSERT_TRUE(window->Save_PB()->isEnabled());
    QTest::mouseClick(window->Save_PB(), Qt::LeftButton);
    EXPECT_EQ(ReadBytes(Script(QStringLiteral("Alpha"))), QByteArray("SELECT 10"));

    names << QStringLiteral("Copy");
    QTest::mouseClick(window->Duplicate_PB(), Qt::LeftButton);
    EXPECT_EQ(ReadBytes(Script(QStringLiteral("Copy"))), QByteArray("SELECT 10"));

    // A name that would leave the folder is refused with the library's reason.
    names << QStringLiteral("../Out");
    QTest::mouseClick(window->Rename_PB(), Qt::LeftButton);
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown[0].contains(QStringLiteral("Unable to rename SQL script file"))) << pShown[0].toStdString();
    EXPECT_EQ(window->LoadedScriptName(), QStringLiteral("Alpha"));
    EXPECT_FALSE(QFileInfo::exists(Documents(QStringLiteral("Out.tySq"))));

    // A file of the new name made since the last poll: reported, and the name is not taken.
    WriteBytes(Script(QStringLiteral("Late")), "other");
    names << QStringLiteral("late");
    // Row 0 is "Alpha" here, as the next line checks.
    window->Scripts_LB()->SetListIndex(0);
    ASSERT_EQ(window->Scripts_LB()->Text(), QStringLiteral("Alpha"));
    QTest::mouseClick(window->Rename_PB(), Qt::LeftButton);
    ASSERT_EQ(pShown.size(), 2);
    EXPECT_TRUE(pShown[1].contains(QStringLiteral("a script file of the new name already exists")));
    EXPECT_EQ(window->LoadedScriptName(), QStringLiteral("Alpha"));
    EXPECT_EQ(ReadBytes(Script(QStringLiteral("Late"))), QByteArray("other"));

    // A rename that succeeds is taken for the loaded script.
    names << QStringLiteral("Beta");
    // By now the list has three entries, so Alpha's row is found by its text rather than taken
    // from a fixed order.
    window->Scripts_LB()->SetListIndex(int(QStringList({window->Scripts_LB()->Cell(0, 0), window->Scripts_LB()->Cell(1, 0),
                                                         window->Scripts_LB()->Cell(2, 0)})
                                               .indexOf(QStringLiteral("Alpha"))));
    QTest::mouseClick(window->Rename_PB(), Qt::LeftButton);
    EXPECT_EQ(window->LoadedScriptName(), QStringLiteral("Beta"));
    EXPECT_EQ(ReadBytes(Script(QStringLiteral("Beta"))), QByteArray("SELECT 10"));

    // Deleting the loaded script empties and disables the editor.
    const int beta = int(QStringList({window->Scripts_LB()->Cell(0, 0), window->Scripts_LB()->Cell(1, 0),
                                      window->Scripts_LB()->Cell(2, 0)})
                             .indexOf(QStringLiteral("Beta")));
    window->Scripts_LB()->SetListIndex(beta);
    // The answer queued for the one question that deleting a script being edited asks.
    answers << 1;
    QTest::mouseClick(window->Delete_PB(), Qt::LeftButton);
    ASSERT_EQ(pQuestions.size(), 1);
    EXPECT_TRUE(pQuestions[0].startsWith(QStringLiteral("The SQL script (Beta) is currently being edited!")));
    EXPECT_FALSE(QFileInfo::exists(Script(QStringLiteral("Beta"))));
    EXPECT_FALSE(Code()->isEnabled());
    EXPECT_EQ(Code()->Text(), QString());
    // With no script loaded, the name label is shown in place of the loaded-script label.
    EXPECT_TRUE(window->ScriptName_ST()->isVisible());
    EXPECT_FALSE(window->LoadedScript_ST()->isVisible());
}

// The expected rectangles hold at the minimum size. Growing the window by 100 in each direction
// adds 100 to the sizes of the stretching controls and moves the anchored ones by 100.
TEST_F(SQLWindowTest, TheControlsKeepTheirPlacesAndGrowWithTheWindow)
{
    ASSERT_TRUE(Open());
    const auto geometry = [this](const char *name) { return window->findChild<QWidget *>(QLatin1String(name))->geometry(); };
    // The content area lies below the window's own menu bar.
    const int top = geometry("Scripts_LB").top() - 33;
    EXPECT_EQ(geometry("ScriptCode_EF"), QRect(248, top + 33, 557, 100));
    EXPECT_EQ(geometry("Results_LB"), QRect(248, top + 199, 573, 267));
    EXPECT_EQ(geometry("Progress_ASC"), QRect(247, top + 471, 574, 20));
    EXPECT_TRUE(window->Error_ST()->isHidden());
    EXPECT_EQ(window->MinWidth(), 841);
    EXPECT_EQ(window->MinHeight(), 510);

    // From 841 by 510 to 941 by 610. For example, the editor's width goes from 557 to 657, and the
    // progress line moves from top + 471 to top + 571.
    window->SetWidth(941);
    window->SetHeight(610);
    // The controls follow once the window has its new size.
    ASSERT_TRUE(TestSupport::WaitFor([this] { return window->Width() == 941 && window->Height() == 610; }));
    EXPECT_EQ(geometry("ScriptCode_EF").size(), QSize(657, 100));
    EXPECT_EQ(geometry("Results_LB").size(), QSize(673, 367));
    EXPECT_EQ(geometry("ScriptVert_SB").left(), 905);
    EXPECT_EQ(geometry("Print_PB").left(), 828);
    EXPECT_EQ(geometry("DataSource_PB").left(), 722);
    EXPECT_EQ(geometry("Scripts_LB").size(), QSize(208, 480));
    EXPECT_EQ(geometry("New_PB").top(), top + 524);
    EXPECT_EQ(geometry("Edit_PB").top(), top + 574);
    EXPECT_EQ(geometry("Progress_ASC"), QRect(247, top + 571, 674, 20));
}

// A dropped script file is only queued. The idle tick imports it into the script folder under its
// own name.
TEST_F(SQLWindowTest, DroppedScriptFilesAreImportedAtTheNextTick)
{
    WriteBytes(Outside("Dropped.tySq"), "SELECT 2");
    WriteBytes(Outside("other.txt"), "no");
    ASSERT_TRUE(Open());
    // A file handler with import targets replaces the global for the drop, and the global is
    // restored right after the tick.
    FileHandler handler;
    StoreImportTargets targets;
    handler.SetImportTargets(&targets);
    FileHandler *saved = gFileHandler;
    gFileHandler = &handler;
    // Only the .tySq file is dropped.
    window->Event_DropObject({Outside("Dropped.tySq")});
    window->Idle_TM_Action();
    gFileHandler = saved;
    EXPECT_EQ(ReadBytes(Script(QStringLiteral("Dropped"))), QByteArray("SELECT 2"));
    EXPECT_TRUE(pShown.isEmpty());
}

// A connection that was open when it was handed to the window but is closed before the details
// window reads the catalogue. The result is one error window, and the details window is not left
// showing.
TEST_F(SQLWindowTest, ACatalogueThatCannotBeReadIsReportedAndTheDetailsWindowCloses)
{
    QTemporaryDir files;
    auto database = std::make_shared<ODBCDatabase>();
    database->SetDataSource(ODBCTestSupport::sqliteConnection(files.filePath(QStringLiteral("gone.db"))));
    ASSERT_TRUE(database->Connect()) << database->ErrorMessage().toStdString();
    ASSERT_TRUE(Open());
    window->SetDatabase(database);
    // The link is gone by the time the catalogue is asked for.
    database->Close();
    window->OpenSQLDBDetailsWindow();
    ASSERT_EQ(pShown.size(), 1);
    // The source name is empty because the SQLite connection string has no "DSN=" part.
    EXPECT_EQ(pShown[0], QStringLiteral("2;Unable to retrieve list of database tables.;Tillerby has been unable to retrieve a "
                                        "list of tables from the selected data source ''."));
    EXPECT_FALSE(window->DetailsWindow() && window->DetailsWindow()->isVisible());
}
