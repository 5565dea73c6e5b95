/*
 * Drives the two table pickers end to end through their static entry points,
 * ODBCTableWindow::SelectTable and FMTableWindow::SelectLayout. The dialog seam answers each modal
 * run by calling the test's steps against the live picker, and it records each error window
 * instead of blocking on it. The base fixture swaps the program's global singletons for ones it
 * owns in SetUp and puts them back in TearDown, so the answerer, the pickers and the back ends all
 * see the test's objects. The ODBC fixture builds a SQLite file with four tables through ODBC. The
 * FM fixture installs a script-bridge handler that logs each call and answers from reply maps.
 * Each test then compares the semicolon-separated answer, the lists' cells, the script calls and
 * the recorded errors.
 */
#include "../../platform/ODBCTestSupport.h"
#include "TestSupport.h"

#include "common/Globals.h"
#include "database/DBFolder.h"
#include "database/DatabaseController.h"
#include "definitions/DatabaseParams.h"
#include "errors/ErrorList.h"
#include "platform/AppleScriptBridge.h"
#include "platform/DialogSeam.h"
#include "errors/Errors.h"
#include "services/ApplicationFolder.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/ProgressStaticText.h"
#include "ui/dialogs/ErrorWindowBase.h"
#include "ui/dialogs/WindowHandler.h"
#include "windows/pages/FMTableWindow.h"
#include "windows/pages/ODBCTableWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Put around an error code to build the scripted failure replies below; for example, the marker,
// "-50" and the marker again yield the "error code = -50" message the FM failure test expects.
const QChar kPickerFailReply(3);

// Stands in for the program's window handler so a test can count how often a picker asks to come
// to the front; the FM test expects at least two such calls.
class PickerWindowHandler : public WindowHandler {
public:
    // Only counts the call; no window is actually raised.
    void BringToForeground() override { ++Calls; }
    int Calls = 0;
};

// One error window the picker showed: its messages, and whether it hung from the picker.
struct PickerErrorShown {
    QStringList messages;
    // Set when the error window's parent widget is a TablePickerWindow; the FM layout-list failure
    // expects it false and the ODBC failures expect it true.
    bool onPicker = false;
};

// The pickers opened through their "open and wait" entry points, as the database page opens
// them; the modal run is answered by the test's steps, an error window by recording it.
class TablePickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The globals are saved before any is overwritten, so TearDown can restore exactly what
        // the program had.
        pSaved = {gError, gStringHandler, gPreferences, gWindowHandler, gAppFolder, gAllowChange};
        gError = &pErrors;
        gStringHandler = &pStrings;
        // A fresh Preferences for each test, owned by the fixture and freed with it.
        pPreferences = std::make_unique<Preferences>();
        gPreferences = pPreferences.get();
        gWindowHandler = &pWindows;
        gAppFolder = &pAppFolder;
        gAllowChange = true;
        // Registered so that a group's DatabaseType can be turned into a back end by the entry
        // points.
        DatabaseController::RegisterBackEnds();
        // Every dialog run through the seam lands here instead of in a real modal loop; each
        // branch returns 0, and the entry points take their answer from the picker instead.
        DialogSeam::SetAnswerer([this](QDialog *dialog) {
            if (qobject_cast<ErrorWindowBase *>(dialog)) {
                PickerErrorShown shown;
                // The messages are read from the error list as it stands when the window is run; a
                // null list leaves them empty.
                if (auto list = gError->GetErrorList())
                    shown.messages = list->GetMessages();
                shown.onPicker = qobject_cast<TablePickerWindow *>(dialog->parentWidget()) != nullptr;
                errors.append(shown);
                return 0;
            }
            // Anything other than an error window must be a picker; an unexpected dialog fails the
            // test but still returns, so the program does not hang.
            auto *picker = qobject_cast<TablePickerWindow *>(dialog);
            EXPECT_TRUE(picker) << "only pickers and error windows are expected";
            if (!picker)
                return 0;
            // Counts picker runs only, so a test can prove that a picker was never run at all.
            ++runs;
            // Shown and waited on until exposed, so that the rows have geometry and mouse clicks
            // in the steps land on them.
            picker->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(picker, TestSupport::kFarTimeoutMs));
            if (steps)
                steps(picker);
            // The steps must end with the picker closed; if they do not, the test fails and the
            // picker is closed here so that the entry point can return.
            if (picker->isVisible()) {
                ADD_FAILURE() << "the steps leave the picker closed";
                picker->close();
            }
            return 0;
        });
    }
    void TearDown() override
    {
        // The answerer and the script handler both capture this fixture, so they are cleared
        // before anything else is restored.
        DialogSeam::ClearAnswerers();
        AppleScriptBridge::SetHandler({});
        pErrors.Clear();
        gError = pSaved.errors;
        gStringHandler = pSaved.strings;
        gPreferences = pSaved.preferences;
        gWindowHandler = pSaved.handler;
        gAppFolder = pSaved.appFolder;
        gAllowChange = pSaved.allowChange;
    }

    // A database group as the database page hands it over.
    static std::shared_ptr<DefnParams> Group(const QList<std::pair<QString, QString>> &entries)
    {
        // Built as the database page would build it, as a "DatabaseDetails" group with each pair
        // set as an attribute.
        auto group = std::make_shared<DatabaseParams>(QStringLiteral("DatabaseDetails"));
        for (const auto &[key, value] : entries)
            group->SetAttribute(key, value);
        return group;
    }
    // Gives one cell for each row, taken from the given column, which defaults to the first.
    static QStringList Column(ExtdListbox *list, int column = 0)
    {
        QStringList cells;
        for (int row = 0; row < list->ListCount(); ++row)
            cells << list->Cell(row, column);
        return cells;
    }
    // Joins each row's cells with '|'; for example, the Orders id column reads
    // "id|Integer|true|false".
    static QStringList Rows(ExtdListbox *list)
    {
        QStringList rows;
        for (int row = 0; row < list->ListCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < list->ColumnCount(); ++column)
                cells << list->Cell(row, column);
            rows << cells.join(u'|');
        }
        return rows;
    }
    static QRect RowRect(ExtdListbox *list, int row) { return list->visualItemRect(list->topLevelItem(row)); }
    static void ClickRow(ExtdListbox *list, int row)
    {
        // Clicks at the centre of the row's rectangle within the viewport, where the list takes
        // its mouse events.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowRect(list, row).center());
    }
    static void DoubleClickRow(ExtdListbox *list, int row)
    {
        // A single click first highlights the row, as a real double-click would, before the
        // double-click event arrives.
        ClickRow(list, row);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, RowRect(list, row).center());
    }
    // Below the last row: the highlight goes.
    static void ClickBelowRows(ExtdListbox *list)
    {
        // Clicks 20 pixels in and 4 above the viewport's bottom edge; with the few rows these
        // tables have, that point lies below the last row.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, list->viewport()->height() - 4));
    }
    // The timer's next tick has run.
    static void NextTick(TablePickerWindow *picker) { EXPECT_TRUE(TestSupport::WaitForTick(picker->Idle_TM())) << "the timer never ticked"; }

    Errors pErrors;
    StringHandler pStrings;
    std::unique_ptr<Preferences> pPreferences;
    PickerWindowHandler pWindows;
    ApplicationFolder pAppFolder;
    // Set by each test before calling an entry point; the answerer runs it once for each picker
    // run.
    std::function<void(TablePickerWindow *)> steps;
    QList<PickerErrorShown> errors;
    int runs = 0;

private:
    // The program's singletons the pickers and back ends use, given back after each test.
    struct {
        Errors *errors;
        StringHandler *strings;
        Preferences *preferences;
        WindowHandler *handler;
        ApplicationFolder *appFolder;
        bool allowChange;
    } pSaved{};
};

// ---- the ODBC picker, against SQLite through ODBC ----

class ODBCTablePickerTest : public TablePickerTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the globals are in place before the ODBC connection below
        // is made.
        TablePickerTest::SetUp();
        ASSERT_TRUE(pFiles.isValid());
        pFile = pFiles.filePath(QStringLiteral("orders.db"));
        // A connection of the test's own, closed before any picker opens the same file.
        ODBCDatabase db;
        db.SetDataSource(ODBCTestSupport::sqliteConnection(pFile));
        ASSERT_TRUE(db.Connect()) << db.ErrorMessage().toStdString();
        // The quoted "Customer Name" gives a column name with a space in it.
        ODBCTestSupport::execOrFail(db, QStringLiteral("CREATE TABLE Orders (id INTEGER NOT NULL PRIMARY KEY, \"Customer Name\" "
                                                       "VARCHAR(40) NOT NULL, amount DOUBLE, placed DATE)"));
        ODBCTestSupport::execOrFail(db, QStringLiteral("CREATE TABLE audit (at TIMESTAMP, who SMALLINT)"));
        // The column named "a,b" has a comma in its name, which the pickers list split into
        // pieces.
        ODBCTestSupport::execOrFail(db, QStringLiteral("CREATE TABLE pieces (\"a,b\" INTEGER, c VARCHAR(5))"));
        // A table name holding two commas; the picker lists it as "zz", an empty row and "part".
        ODBCTestSupport::execOrFail(db, QStringLiteral("CREATE TABLE \"zz,,part\" (v INTEGER)"));
        // Committed before closing, so the picker's own connection sees all four tables.
        db.Commit();
        db.Close();
    }
    // A short wait on a locked file, so a lock fails the read at once.
    QString Source() const { return ODBCTestSupport::sqliteConnection(pFile) + QStringLiteral(";Timeout=50"); }
    std::shared_ptr<DefnParams> OdbcGroup(const QString &table) const
    {
        // DatabaseType "2" picks the ODBC back end, as the tests below show; "1" is used for FM
        // and "0" makes no back end.
        return Group({{"DatabaseType", "2"}, {"ODBCDataSource", Source()}, {"ODBCDatabaseName", "Order Book"},
                      {"ODBCTableName", table}});
    }
    // Waits for the first tick's loads.
    static void Loaded(TablePickerWindow *picker)
    {
        // Either the tables are listed or the picker has closed itself, since a failed load closes
        // it, so this wait ends in both cases.
        ASSERT_TRUE(TestSupport::WaitFor([picker] { return picker->Tables_LB()->ListCount() > 0 || !picker->isVisible(); }));
    }

    QTemporaryDir pFiles;
    QString pFile;
};

// The six semicolon-separated parts are the table, its column names, a type code for each column
// (id gives 3 and is shown as Integer), the key flags, the nullable flags and a final number
// carried unchanged into every answer.
const QString kPickedOrders =
    QStringLiteral("Orders;id,Customer Name,amount,placed;3,5,7,8;true,false,false,false;false,false,true,true;134217984");

TEST_F(ODBCTablePickerTest, TheCurrentTableIsHighlightedAndSelectTableAnswersItsSixParts)
{
    QStringList tables, fields, headings;
    QString title;
    bool selectEnabled = false;
    steps = [&](TablePickerWindow *picker) {
        title = picker->windowTitle();
        // Nothing is read before the modal run's first tick.
        EXPECT_EQ(picker->Tables_LB()->ListCount(), 0);
        Loaded(picker);
        tables = Column(picker->Tables_LB());
        fields = Rows(picker->Fields_LB());
        for (int column = 0; column < 4; ++column)
            headings << picker->Fields_LB()->Heading(column);
        // "ORDERS" still highlights the first row, "Orders", because the name is matched
        // regardless of letter case.
        EXPECT_EQ(picker->Tables_LB()->ListIndex(), 0);
        // No column is highlighted after the load.
        EXPECT_EQ(picker->Fields_LB()->ListIndex(), -1);
        EXPECT_TRUE(picker->Progress_ASC()->Message_ST()->text().isEmpty() || !picker->Progress_ASC()->Message_ST()->isVisible());
        // The button's state is read only after a tick has run.
        NextTick(picker);
        selectEnabled = picker->OK_PB()->isEnabled();
        QTest::mouseClick(picker->OK_PB(), Qt::LeftButton);
    };
    // Named in other letter case.
    EXPECT_EQ(ODBCTableWindow::SelectTable(OdbcGroup(QStringLiteral("ORDERS"))), kPickedOrders);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(title, QStringLiteral("Database Table Window"));
    // The table name "zz,,part" is split at its commas into three rows, the middle one empty.
    EXPECT_EQ(tables, QStringList({"Orders", "audit", "pieces", "zz", "", "part"}));
    EXPECT_EQ(fields, QStringList({"id|Integer|true|false", "Customer Name|VarChar|false|false", "amount|Double|false|true",
                                   "placed|Date|false|true"}));
    EXPECT_EQ(headings, QStringList({"Name", "Type", "Key", "Nullable"}));
    EXPECT_TRUE(selectEnabled);
    EXPECT_TRUE(errors.isEmpty());
}

// A window withdrawn and mapped again at once can stay unmapped under a window manager, and a
// modal loop on it blocks the whole program: the picker is shown once, modal from the start.
TEST_F(ODBCTablePickerTest, ThePickerIsShownOnceAndModalFromItsFirstShowing)
{
    // An application-wide event filter, so that it sees the picker's Show and Hide events from the
    // moment the picker is created.
    class Watch : public QObject {
    public:
        int shows = 0;
        int hides = 0;
        bool modalAtFirstShow = false;
        bool eventFilter(QObject *object, QEvent *event) override
        {
            auto *picker = qobject_cast<TablePickerWindow *>(object);
            // Evaluates to true only on the first Show event, because shows is incremented after
            // the comparison.
            if (picker && event->type() == QEvent::Show && shows++ == 0)
                modalAtFirstShow = picker->windowModality() == Qt::ApplicationModal;
            if (picker && event->type() == QEvent::Hide)
                ++hides;
            // Returning false lets every event go on to the picker unchanged.
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    int hidesBeforeTheRun = -1;
    steps = [&](TablePickerWindow *picker) {
        // Taken as soon as the modal run starts; a count of 0 means the picker was never hidden
        // before it was run.
        hidesBeforeTheRun = watch.hides;
        Loaded(picker);
        picker->close();
    };
    ODBCTableWindow::SelectTable(OdbcGroup(QStringLiteral("Orders")));
    // Removed before the stack object watch goes out of scope.
    qApp->removeEventFilter(&watch);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(hidesBeforeTheRun, 0);
    EXPECT_EQ(watch.shows, 1);
    EXPECT_TRUE(watch.modalAtFirstShow);
}

TEST_F(ODBCTablePickerTest, EveryWayOfClosingAnswersAsTheUserMeantIt)
{
    struct Case {
        const char *label;
        QString table;
        std::function<void(TablePickerWindow *)> act;
        QString result;
    };
    // The audit table's answer; its two columns are at and who.
    const QString audit = QStringLiteral("audit;at,who;10,2;false,false;true,true;134217984");
    const Case cases[] = {
        // No table of that name: the first one is highlighted and answered.
        {"Return", QStringLiteral("Nothing Like It"),
         [](TablePickerWindow *picker) { QTest::keyClick(picker, Qt::Key_Return); }, kPickedOrders},
        {"double-click", QString(),
         [](TablePickerWindow *picker) { DoubleClickRow(picker->Tables_LB(), 1); }, audit},
        {"Cancel after choosing", QString(),
         [](TablePickerWindow *picker) {
             // Row 2 is pieces; Cancel still answers nothing, even though a table was chosen.
             ClickRow(picker->Tables_LB(), 2);
             QTest::mouseClick(picker->Cancel_PB(), Qt::LeftButton);
         },
         QString()},
        {"Escape", QStringLiteral("Orders"), [](TablePickerWindow *picker) { QTest::keyClick(picker, Qt::Key_Escape); },
         QString()},
        // The highlight removed: "Select Table" turns off, the close box answers the table
        // loaded last.
        {"close box", QStringLiteral("Orders"),
         [](TablePickerWindow *picker) {
             ClickBelowRows(picker->Tables_LB());
             NextTick(picker);
             EXPECT_FALSE(picker->OK_PB()->isEnabled());
             EXPECT_EQ(picker->Fields_LB()->ListCount(), 4);
             picker->close();
         },
         kPickedOrders},
        // An empty piece of a name with a comma loads nothing: the table before stays.
        {"empty row", QStringLiteral("orders"),
         [](TablePickerWindow *picker) {
             // Row 4 is the empty piece between "zz" and "part".
             ClickRow(picker->Tables_LB(), 4);
             EXPECT_EQ(picker->Tables_LB()->ListIndex(), 4);
             EXPECT_EQ(picker->Fields_LB()->ListCount(), 4);
             QTest::mouseClick(picker->OK_PB(), Qt::LeftButton);
         },
         kPickedOrders},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // c refers to an element of cases, which lives until the loop ends, so the lambda may keep
        // using it for the whole SelectTable call.
        steps = [&c](TablePickerWindow *picker) {
            Loaded(picker);
            c.act(picker);
        };
        EXPECT_EQ(ODBCTableWindow::SelectTable(OdbcGroup(c.table)), c.result);
    }
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ODBCTablePickerTest, ColumnsOutOfStepWithTheirListsShowNullAndEmptyCells)
{
    // A column name with a comma: the lists no longer line up, and the picker shows each piece
    // with the type, key and null mark of the same number.
    steps = [](TablePickerWindow *picker) {
        Loaded(picker);
        // The names split at the comma into a, b and c, but only two type codes come back, so the
        // third row shows "Null" and empty flags.
        EXPECT_EQ(Rows(picker->Fields_LB()), QStringList({"a|Integer|false|true", "b|VarChar|false|true", "c|Null||"}));
        QTest::mouseClick(picker->OK_PB(), Qt::LeftButton);
    };
    // The answer keeps three names with two codes, two key flags and two nullable flags.
    EXPECT_EQ(ODBCTableWindow::SelectTable(OdbcGroup(QStringLiteral("pieces"))),
              QStringLiteral("pieces;a,b,c;3,5;false,false;true,true;134217984"));

    // A table name with commas is listed in pieces; a piece names no table, so it has no
    // columns and is answered with empty lists.
    steps = [](TablePickerWindow *picker) {
        Loaded(picker);
        // "ZZ" matches the piece "zz" at row 3, regardless of case.
        EXPECT_EQ(picker->Tables_LB()->ListIndex(), 3);
        EXPECT_EQ(picker->Fields_LB()->ListCount(), 0);
        QTest::mouseClick(picker->OK_PB(), Qt::LeftButton);
    };
    EXPECT_EQ(ODBCTableWindow::SelectTable(OdbcGroup(QStringLiteral("ZZ"))), QStringLiteral("zz;;;;;134217984"));
}

TEST_F(ODBCTablePickerTest, TypeNamesFollowTheCodeTable)
{
    // Whole numbers from 0 to 18 give a type name; 19, -1 and 2.5 give an empty string; an empty
    // or non-numeric string gives "Null".
    const std::pair<const char *, const char *> cases[] = {
        {"0", "Null"},   {"1", "Byte"},       {"5", "VarChar"}, {"10", "Timestamp"}, {"16", "Var Binary"},
        {"17", "MacPict"}, {"18", "String"},  {"19", ""},       {"-1", ""},          {"2.5", ""},
        {"", "Null"},    {"abc", "Null"},
    };
    for (const auto &[type, name] : cases)
        EXPECT_EQ(ODBCTableWindow::UTTypeDescription(QString::fromLatin1(type)), QString::fromLatin1(name)) << type;
}

TEST_F(ODBCTablePickerTest, AFailedLoadIsShownOnThePickerWhichClosesWithNoAnswer)
{
    // Compared by prefix only, because the message may go on with text from the driver.
    const QString fieldsFailed = QStringLiteral(
        "2;Unable to retrieve list of table field names;Tillerby has been unable to retrieve a list of field names for "
        "table 'audit' from the selected data source 'Order Book'.");

    // Another program holds the file locked once the first table's columns are shown: the
    // columns of the next table cannot be read, and the table is not answered without them.
    ODBCDatabase locker;
    // A second connection to the same file, which takes the lock the picker's next read runs into.
    locker.SetDataSource(ODBCTestSupport::sqliteConnection(pFile));
    ASSERT_TRUE(locker.Connect());
    steps = [&](TablePickerWindow *picker) {
        Loaded(picker);
        ASSERT_EQ(picker->Fields_LB()->ListCount(), 4);
        // Held for good from the first commit on.
        ODBCTestSupport::execOrFail(locker, QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        // The write and commit make the lock that the locking mode then keeps held.
        ODBCTestSupport::execOrFail(locker, QStringLiteral("INSERT INTO audit (who) VALUES (1)"));
        locker.Commit();
        // Row 1 is audit; its column read fails, and the picker closes during the click.
        ClickRow(picker->Tables_LB(), 1);
        EXPECT_FALSE(picker->isVisible());
        EXPECT_EQ(picker->Fields_LB()->ListCount(), 0);
    };
    EXPECT_EQ(ODBCTableWindow::SelectTable(OdbcGroup(QStringLiteral("Orders"))), QString());
    ASSERT_EQ(errors.size(), 1);
    ASSERT_EQ(errors[0].messages.size(), 1);
    EXPECT_TRUE(errors[0].messages[0].startsWith(fieldsFailed)) << errors[0].messages[0].toStdString();
    EXPECT_TRUE(errors[0].onPicker);

    // Closing the connection releases the lock before the remaining parts of the test.
    locker.Close();

    // A data source without tables: nothing to select, and no way of closing answers a table.
    const QString empty = pFiles.filePath(QStringLiteral("empty.db"));
    // The connection string names empty.db, a file created by no step in this test, so the data
    // source has no tables.
    auto emptyGroup = OdbcGroup(QString());
    emptyGroup->SetAttribute(QStringLiteral("ODBCDataSource"), ODBCTestSupport::sqliteConnection(empty));
    // Cancel and the close box are tried in turn, and both must answer nothing.
    for (const bool cancel : {true, false}) {
        steps = [cancel](TablePickerWindow *picker) {
            // "Select Table" turns off from the tick after the loads.
            EXPECT_TRUE(TestSupport::WaitFor([picker] { return !picker->OK_PB()->isEnabled(); }));
            EXPECT_EQ(picker->Tables_LB()->ListCount(), 0);
            if (cancel)
                QTest::mouseClick(picker->Cancel_PB(), Qt::LeftButton);
            else
                picker->close();
        };
        EXPECT_EQ(ODBCTableWindow::SelectTable(emptyGroup), QString()) << cancel;
    }
    // Still only the lock failure: a data source with no tables records no error.
    EXPECT_EQ(errors.size(), 1);

    // A data source that cannot be reached: the message names it, once.
    errors.clear();
    auto group = OdbcGroup(QString());
    group->SetAttribute(QStringLiteral("ODBCDataSource"), QStringLiteral("DSN=NoSuchSourceAnywhere"));
    // The picker closes itself after the failed connection, so the steps only wait for that.
    steps = [](TablePickerWindow *picker) { EXPECT_TRUE(TestSupport::WaitFor([picker] { return !picker->isVisible(); })); };
    EXPECT_EQ(ODBCTableWindow::SelectTable(group), QString());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].messages.value(0).startsWith(
        QStringLiteral("2;ODBC Datasource connection  failed;Your attempted connection to ODBC datasource 'Order Book' "
                       "failed.")))
        << errors[0].messages.value(0).toStdString();
    EXPECT_TRUE(errors[0].onPicker);

    // A group that makes no back end: no window is run and nothing is said.
    errors.clear();
    const int before = runs;
    // DatabaseType "0" gives no back end, so SelectTable returns before any window is run.
    EXPECT_EQ(ODBCTableWindow::SelectTable(Group({{"DatabaseType", "0"}})), QString());
    EXPECT_EQ(runs, before);
    EXPECT_TRUE(errors.isEmpty());
}

// A new SQLite file has no table yet: the status line says where one is made. A data source
// with tables says nothing of it.
TEST_F(ODBCTablePickerTest, ADataSourceWithoutTablesSaysWhereToMakeOne)
{
    // The character between "File" and "SQL" is a single right-pointing angle quotation mark.
    const QString hint = QStringLiteral("No tables yet: make one in File \u203A SQL Script Maintenance.");
    const struct {
        const char *label;
        QString file;
        QString shown;
    } cases[] = {
        {"new file", pFiles.filePath(QStringLiteral("new.db")), hint},
        {"tables", pFile, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto group = OdbcGroup(QStringLiteral("Orders"));
        group->SetAttribute(QStringLiteral("ODBCDataSource"), ODBCTestSupport::sqliteConnection(c.file));
        steps = [&c](TablePickerWindow *picker) {
            // Loaded: rows listed, or "Select Table" off from the tick after an empty list.
            ASSERT_TRUE(TestSupport::WaitFor(
                [picker] { return picker->Tables_LB()->ListCount() > 0 || !picker->OK_PB()->isEnabled(); }));
            const ProgressStaticText *message = picker->Progress_ASC()->Message_ST();
            // A hidden message counts as empty, so the case with tables expects nothing shown.
            EXPECT_EQ((message->isVisible() ? message->text() : QString()).toStdString(), c.shown.toStdString());
            QTest::mouseClick(picker->Cancel_PB(), Qt::LeftButton);
        };
        EXPECT_EQ(ODBCTableWindow::SelectTable(group), QString());
    }
    // Each of the two cases is run once.
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(errors.isEmpty());
}

// ---- PostgreSQL, whose driver lower-cases names and names its own types ----

TEST_F(TablePickerTest, PostgreSQLTablesAnswerTheirOwnNamesAndTypes)
{
    const QString dsn = qEnvironmentVariable("TILLERBY_TEST_PG_DSN");
    ASSERT_FALSE(dsn.isEmpty()) << "TILLERBY_TEST_PG_DSN is not set: this test needs the PostgreSQL test server "
                                   "(tests/servers/start-all and its env file)";
    ODBCDatabase db;
    db.SetDataSource(dsn);
    ASSERT_TRUE(db.Connect()) << db.ErrorMessage().toStdString();
    // The process tag makes the table name unique for each process, so concurrent runs against the
    // same server do not collide.
    const QString table = QStringLiteral("picker_orders_") + TestSupport::ProcessTag();
    // Drops any table left by an earlier run; its result is not checked, since the table usually
    // does not exist.
    db.SQLExecute(QStringLiteral("DROP TABLE %1").arg(table));
    db.Commit();
    // Unquoted, so the server keeps the names in lower case; the driver answers NUMERIC as a
    // double and BOOLEAN as text.
    ODBCTestSupport::execOrFail(db, QStringLiteral("CREATE TABLE %1 (Id SERIAL PRIMARY KEY, Note TEXT, Amount NUMERIC(10,2), "
                                                   "At TIMESTAMP NOT NULL, Flag BOOLEAN)")
                                        .arg(table));
    db.Commit();
    QStringList fields;
    steps = [&](TablePickerWindow *picker) {
        // Waits for the columns rather than the tables, since the server may list other tables
        // before the new one.
        ASSERT_TRUE(TestSupport::WaitFor([picker] { return picker->Fields_LB()->ListCount() > 0 || !picker->isVisible(); }));
        fields = Rows(picker->Fields_LB());
        QTest::mouseClick(picker->OK_PB(), Qt::LeftButton);
    };
    // The name is given in upper case, while the server stores it in lower case, so the picker
    // must match regardless of case.
    const QString result = ODBCTableWindow::SelectTable(Group({{"DatabaseType", "2"},
                                                               {"ODBCDataSource", dsn},
                                                               {"ODBCDatabaseName", "mailtest"},
                                                               {"ODBCTableName", table.toUpper()}}));
    // The table is dropped before the checks, so a failed expectation does not leave it on the
    // server.
    db.SQLExecute(QStringLiteral("DROP TABLE %1").arg(table));
    db.Commit();
    // The answer carries the lower-cased column names and the type codes from the driver; for
    // example, BOOLEAN gives 5, shown as VarChar.
    EXPECT_EQ(result, table + QStringLiteral(";id,note,amount,at,flag;3,15,7,10,5;true,false,false,false,false;"
                                             "false,true,true,false,true;134217984"));
    EXPECT_EQ(fields, QStringList({"id|Integer|true|false", "note|Text|false|true", "amount|Double|false|true",
                                   "at|Timestamp|false|false", "flag|VarChar|false|true"}));
    EXPECT_TRUE(errors.isEmpty());
}

// ---- the FileMaker picker, through the fake script bridge ----

class FMTablePickerTest : public TablePickerTest {
protected:
    void SetUp() override
    {
        TablePickerTest::SetUp();
        // Each script call is logged by its resource number, together with the progress text and
        // gAllowChange as they stand at that moment.
        AppleScriptBridge::SetHandler([this](const AppleScriptCall &call) {
            Calls.append(call.resource);
            // The picker the script runs for, made inside the entry point.
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *picker = qobject_cast<FMTableWindow *>(top))
                    pPicker = picker;
            if (pPicker)
                Progress.append(pPicker->Progress_ASC()->Message_ST()->text());
            AllowChange.append(gAllowChange);
            AppleScriptResult result;
            result.Succeeded = true;
            // For the field-name script, the third argument is the layout name; a layout with no
            // reply of its own gets the general reply for 192.
            if (call.resource == kFieldNamesScript && call.arguments.size() > 2)
                result.Output = FieldReplies.value(call.arguments.at(2), Replies.value(call.resource));
            else
                result.Output = Replies.value(call.resource);
            return result;
        });
        // An empty Orders.fp7 is written into the databases folder, so that the database file
        // exists; the missing-file test removes it.
        QDir().mkpath(DBFolder::DatabasesFolder());
        pFile = QDir(DBFolder::DatabasesFolder()).filePath(QStringLiteral("Orders.fp7"));
        QFile file(pFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Layout names are separated by commas and kept as they are, so " Copy" keeps its leading
        // space.
        Replies[189] = QStringLiteral("Entry,Web Layout,Print, Copy");
        // Field names, a semicolon, then one type for each name.
        Replies[192] = QStringLiteral("First,Lines,Third;text,number,text");
        // The type given for Lines here makes the picker show and answer it as "Lines[]", as the
        // first FM test checks.
        FieldReplies[QStringLiteral("Web Layout")] = QStringLiteral("First,Lines,Third;text,number rFxd3,text");
        // Empty names and empty types: a layout without fields.
        FieldReplies[QStringLiteral("Print")] = QStringLiteral(";");
    }
    void TearDown() override
    {
        // The file is removed before the base TearDown restores gAppFolder, while the path is
        // still that of this fixture's folder.
        QFile::remove(pFile);
        TablePickerTest::TearDown();
    }
    std::shared_ptr<DefnParams> FMGroup(const QString &layout) const
    {
        return Group({{"DatabaseType", "1"}, {"FM7DatabaseName", "Orders"}, {"FM7TableName", layout}});
    }
    QString Select(const std::shared_ptr<DefnParams> &group) { return FMTableWindow::SelectLayout(group); }

    static constexpr int kFieldNamesScript = 192;
    QList<int> Calls;
    QStringList Progress;
    QList<bool> AllowChange;
    QMap<int, QString> Replies;
    QMap<QString, QString> FieldReplies;
    // Becomes null once the picker is deleted, which lets the tests tell a picker that was
    // destroyed from one that was only hidden.
    QPointer<FMTableWindow> pPicker;
    QString pFile;
};

}

TEST_F(FMTablePickerTest, TheCurrentLayoutIsHighlightedAndSelectLayoutAnswersItsFields)
{
    QStringList layouts, fields;
    int fieldRow = -1;
    steps = [&](TablePickerWindow *picker) {
        layouts = Column(picker->Tables_LB());
        fields = Column(picker->Fields_LB());
        fieldRow = picker->Fields_LB()->ListIndex();
        // "web LAYOUT" highlights row 1, "Web Layout", regardless of case.
        EXPECT_EQ(picker->Tables_LB()->ListIndex(), 1);
        QTest::mouseClick(picker->OK_PB(), Qt::LeftButton);
    };
    EXPECT_EQ(Select(FMGroup(QStringLiteral("web LAYOUT"))), QStringLiteral("Web Layout;First,Lines[],Third"));
    EXPECT_EQ(layouts, QStringList({"Entry", "Web Layout", "Print", " Copy"}));
    EXPECT_EQ(fields, QStringList({"First", "Lines[]", "Third"}));
    // The first field is highlighted once the fields load.
    EXPECT_EQ(fieldRow, 0);
    // One call for the layout list and one for the highlighted layout's fields.
    EXPECT_EQ(Calls, QList<int>({189, 192}));
    EXPECT_EQ(Progress, QStringList({"retrieving layout names for database 'Orders'...",
                                     "retrieving field names for layout 'Web Layout'..."}));
    // The layout list is read while no change handler may act; the fields after it may.
    EXPECT_EQ(AllowChange, QList<bool>({true, true}));
    EXPECT_TRUE(gAllowChange);
    // At least two requests to come to the front are expected during the run.
    EXPECT_GE(pWindows.Calls, 2);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(FMTablePickerTest, EveryWayOfClosingAnswersAsTheUserMeantIt)
{
    struct Case {
        const char *label;
        QString layout;
        std::function<void(TablePickerWindow *)> act;
        QString result;
        // The script resources expected to be called, in order, during one SelectLayout.
        QList<int> calls;
    };
    const Case cases[] = {
        {"no such layout", QStringLiteral("Gone"),
         [](TablePickerWindow *picker) { QTest::keyClick(picker, Qt::Key_Return); },
         QStringLiteral("Entry;First,Lines,Third"), {189, 192}},
        // The double-click reads the fields once more.
        {"double-click", QStringLiteral("Entry"),
         [](TablePickerWindow *picker) { DoubleClickRow(picker->Tables_LB(), 1); },
         QStringLiteral("Web Layout;First,Lines[],Third"), {189, 192, 192, 192}},
        {"layout without fields", QStringLiteral("Print"),
         [](TablePickerWindow *picker) {
             EXPECT_EQ(picker->Fields_LB()->ListIndex(), -1);
             QTest::mouseClick(picker->OK_PB(), Qt::LeftButton);
         },
         QStringLiteral("Print;"), {189, 192}},
        {"Cancel after choosing", QStringLiteral("Entry"),
         [](TablePickerWindow *picker) {
             ClickRow(picker->Tables_LB(), 1);
             QTest::mouseClick(picker->Cancel_PB(), Qt::LeftButton);
         },
         QString(), {189, 192, 192}},
        {"Escape", QStringLiteral("Entry"), [](TablePickerWindow *picker) { QTest::keyClick(picker, Qt::Key_Escape); },
         QString(), {189, 192}},
        {"close box without a highlight", QStringLiteral("Print"),
         [](TablePickerWindow *picker) {
             ClickBelowRows(picker->Tables_LB());
             NextTick(picker);
             EXPECT_FALSE(picker->OK_PB()->isEnabled());
             picker->close();
         },
         QStringLiteral("Print;"), {189, 192}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared for each case, so calls is compared with this run's calls alone.
        Calls.clear();
        steps = c.act;
        EXPECT_EQ(Select(FMGroup(c.layout)), c.result);
        EXPECT_EQ(Calls, c.calls);
    }
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(FMTablePickerTest, FailuresShowInAModalWindowAndLeaveNoAnswer)
{
    const QString prefix =
        QStringLiteral("2;FileMaker database operation failed;The requested FileMaker database operation failed because ");

    // The layout list fails: the picker is still run, with nothing to select.
    Replies[189] = kPickerFailReply + QStringLiteral("-50") + kPickerFailReply;
    bool selectEnabled = true;
    steps = [&](TablePickerWindow *picker) {
        EXPECT_EQ(picker->Tables_LB()->ListCount(), 0);
        // After a failed layout list, the tick leaves the OK button turned off.
        NextTick(picker);
        selectEnabled = picker->OK_PB()->isEnabled();
        picker->close();
    };
    EXPECT_EQ(Select(FMGroup(QStringLiteral("Entry"))), QString());
    EXPECT_FALSE(selectEnabled);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].messages, QStringList({prefix + "error code = -50 was detected whilst reading table names for "
                                                        "database 'Orders'"}));
    // This error window is not parented to the picker.
    EXPECT_FALSE(errors[0].onPicker);
    // The picker is still run once, with nothing in it to select.
    EXPECT_EQ(runs, 1);

    // The fields of the layout the user highlights fail: that layout is no answer, the picker
    // stays open, and another layout may still be chosen.
    Replies[189] = QStringLiteral("Entry,Web Layout,Print");
    // Only Web Layout's fields fail; Entry still falls back to the general reply.
    FieldReplies[QStringLiteral("Web Layout")] = kPickerFailReply + QStringLiteral("-1712") + kPickerFailReply;
    errors.clear();
    QString afterFailure;
    steps = [&](TablePickerWindow *picker) {
        ClickRow(picker->Tables_LB(), 1);
        EXPECT_TRUE(picker->isVisible());
        EXPECT_EQ(picker->Fields_LB()->ListCount(), 0);
        // After the failure, the picker holds no answer, so OK answers nothing.
        afterFailure = picker->GetResult();
        QTest::mouseClick(picker->OK_PB(), Qt::LeftButton);
    };
    EXPECT_EQ(Select(FMGroup(QStringLiteral("Entry"))), QString());
    EXPECT_EQ(afterFailure, QString());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].messages,
              QStringList({prefix + "FileMaker failed to respond to the listing request within the allocated timeout "
                                    "period (-1712)"}));
    // After a failed layout, choosing Entry still gives a full answer.
    steps = [&](TablePickerWindow *picker) {
        ClickRow(picker->Tables_LB(), 1);
        ClickRow(picker->Tables_LB(), 0);
        QTest::mouseClick(picker->OK_PB(), Qt::LeftButton);
    };
    EXPECT_EQ(Select(FMGroup(QStringLiteral("Entry"))), QStringLiteral("Entry;First,Lines,Third"));

    // A missing database file: the picker closes before it is run.
    errors.clear();
    // With the file gone, the connection fails before any script is called or any picker is run.
    QFile::remove(pFile);
    const int before = runs;
    Calls.clear();
    EXPECT_EQ(Select(FMGroup(QStringLiteral("Entry"))), QString());
    EXPECT_EQ(runs, before);
    EXPECT_TRUE(Calls.isEmpty());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].messages,
              QStringList({"2;Unable to connect to database;Tillerby is unable to make a connection to the database "
                           "file 'Orders' either because the database file has not been defined or because the file "
                           "no longer exists."}));
    // The picker is either destroyed or hidden.
    EXPECT_FALSE(pPicker && pPicker->isVisible());
}

TEST_F(FMTablePickerTest, ACancelledFieldLoadClosesThePickerWithNoStaleNames)
{
    // A reply built from the marker, "x", the marker again and "-128", which the picker takes as a
    // cancel: no error is recorded for it.
    const QString cancelled = kPickerFailReply + QStringLiteral("x") + kPickerFailReply + QStringLiteral("-128");
    // Cancelled while the user's new highlight loads: the fields shown before do not go out
    // under the new layout's name.
    FieldReplies[QStringLiteral("Web Layout")] = cancelled;
    steps = [&](TablePickerWindow *picker) {
        ASSERT_EQ(picker->Fields_LB()->ListCount(), 3);
        ClickRow(picker->Tables_LB(), 1);
        // The cancelled load closes the picker during the click.
        EXPECT_FALSE(picker->isVisible());
    };
    EXPECT_EQ(Select(FMGroup(QStringLiteral("Entry"))), QString());
    EXPECT_TRUE(errors.isEmpty());
    // The picker has been destroyed, not just hidden.
    EXPECT_FALSE(pPicker);

    // Cancelled while the current layout loads: nothing is left to run.
    const int before = runs;
    // Here the cancel comes during the entry point's own field load, so the picker is never run.
    EXPECT_EQ(Select(FMGroup(QStringLiteral("Web Layout"))), QString());
    EXPECT_EQ(runs, before);
    EXPECT_TRUE(errors.isEmpty());
}
