/*
 * Tests how DatabaseFileMaker7AS turns record operations into numbered script calls, and how it
 * turns their text replies into records, errors or cancellations. SetUp installs a bridge handler
 * that appends every AppleScriptCall to Calls and succeeds with the text held in Replies for that
 * resource (empty when none is set). It also swaps in a counting window handler, turns foreground
 * processing off and tab filtering on, creates an empty Orders.fp7 entry in the databases folder,
 * and builds the back end for database Orders, layout 'Web Layout' and fields First, Second,
 * Third. TearDown restores each global and removes the entry.
 */
#include "DatabaseTestSupport.h"

#include "database/DBFolder.h"
#include "database/DatabaseFileMaker7AS.h"
#include "platform/AppleScriptBridge.h"
#include "platform/CancelException.h"
#include "ui/dialogs/WindowHandler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Failure replies are marked with this control character. failure() builds mark, code, mark,
// detail; for example, failure("-1728", "-128") gives the mark, -1728, the mark and -128.
const QChar kFail(3);

QString failure(const QString &code, const QString &detail = QString())
{
    return kFail + code + kFail + detail;
}

class CountingWindowHandler : public WindowHandler {
public:
    // Counts each time the back end asks to bring the program forward; checked only in
    // CreateAndUpdateWriteEveryFieldMappedOrAsRead, where foreground processing is on.
    void BringToForeground() override { ++Calls; }
    int Calls = 0;
};

// FileMaker answered by a fake bridge: each script resource replies with what the test set,
// and every call is recorded.
class DatabaseFileMakerTest : public DatabaseTestBase {
protected:
    void SetUp() override
    {
        DatabaseTestBase::SetUp();
        // Each global is saved before being replaced, so TearDown can put every one back.
        pSavedHandler = gWindowHandler;
        gWindowHandler = &pWindows;
        pSavedForeground = gForegroundProcessing;
        gForegroundProcessing = false;
        pSavedFilterTabs = gFilterTabs;
        gFilterTabs = true;
        AppleScriptBridge::SetHandler([this](const AppleScriptCall &call) {
            Calls.append(call);
            AppleScriptResult result;
            result.Succeeded = true;
            // QMap::value gives an empty string for a resource with no reply set, which the back
            // end reads as an empty answer.
            result.Output = Replies.value(call.resource);
            return result;
        });
        // The database's entry in the databases folder.
        QDir().mkpath(DBFolder::DatabasesFolder());
        pFile = QDir(DBFolder::DatabasesFolder()).filePath(QStringLiteral("Orders.fp7"));
        QFile file(pFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // These field names fix the order of the tab-separated values that records are read and
        // written in.
        pGroup = Group({{"FM7DatabaseName", "Orders"},
                        {"FM7TableName", "Web Layout"},
                        {"DatabaseTableFieldNames", "First,Second,Third"}});
        pDb = std::make_unique<DatabaseFileMaker7AS>(pGroup.get(), nullptr);
    }
    void TearDown() override
    {
        pDb.reset();
        QFile::remove(pFile);
        AppleScriptBridge::SetHandler({});
        gWindowHandler = pSavedHandler;
        gForegroundProcessing = pSavedForeground;
        gFilterTabs = pSavedFilterTabs;
        DatabaseTestBase::TearDown();
    }

    // The resource numbers of the recorded calls, in call order.
    QList<int> Resources() const
    {
        QList<int> resources;
        for (const AppleScriptCall &call : Calls)
            resources.append(call.resource);
        return resources;
    }

    QMap<int, QString> Replies;
    QList<AppleScriptCall> Calls;
    CountingWindowHandler pWindows;
    QString pFile;
    std::shared_ptr<DefnParams> pGroup;
    std::unique_ptr<DatabaseFileMaker7AS> pDb;
    DefnParams pVariables;

private:
    WindowHandler *pSavedHandler = nullptr;
    bool pSavedForeground = false;
    bool pSavedFilterTabs = false;
};

}

TEST_F(DatabaseFileMakerTest, EachPrimitiveHandsItsScriptTheParametersInOrder)
{
    ValuesEmail email({{"vKey", "K 1"}, {"vSecond", "two"}});
    auto map = Group({{"Second", "vSecond"}});
    // Replies give a record id, then one tab-separated value per field (188, 193); comma-joined
    // table names (189); or field names, a ';', then their types (192).
    Replies[188] = QStringLiteral("7\ta\tb\tc");
    Replies[193] = QStringLiteral("8\t\t\t");
    Replies[189] = QStringLiteral("Web Layout,Print");
    Replies[192] = QStringLiteral("First,Second,Third;text,number,text");
    pDb->DBReadRecordByKey(true, "Key Field", "vKey", &pVariables, &email);
    pDb->DBCreateNewRecord(false, "Key Field", "vKey", &pVariables, map.get(), &email);
    pDb->DBDeleteRecord(false, "Key Field", "vKey", &pVariables, &email);
    EXPECT_EQ(pDb->DBGetTableNames(), "Web Layout,Print");
    // Only the names before the ';' come back; the types after it only decide which names are
    // marked as repeating.
    EXPECT_EQ(pDb->DBGetTableFieldNames(), "First,Second,Third");

    const QString path = QFileInfo(pFile).absoluteFilePath();
    // The read (188) and create (193) take the key field, the key's value, the exact or duplicate
    // flag, then the tab and QChar(29) separators. The id 8 from the create's reply goes to the
    // write (190) with '\ttwo\t', which is an empty First and Third around the mapped Second. The
    // delete (191) takes no separators. The listings take only the file, plus the layout for
    // fields.
    const QList<std::pair<int, QStringList>> expected = {
        {188, {path, "Orders.fp7", "Web Layout", "Key Field", "K 1", "true", "\t", QString(QChar(29))}},
        {193, {path, "Orders.fp7", "Web Layout", "Key Field", "K 1", "false", "\t", QString(QChar(29))}},
        {190, {path, "Orders.fp7", "Web Layout", "8", "\ttwo\t", "\t", QString(QChar(29))}},
        {191, {path, "Orders.fp7", "Web Layout", "Key Field", "K 1", "false"}},
        {189, {path, "Orders.fp7"}},
        {192, {path, "Orders.fp7", "Web Layout"}},
    };
    ASSERT_EQ(Calls.size(), expected.size());
    for (int i = 0; i < Calls.size(); ++i) {
        SCOPED_TRACE(expected.at(i).first);
        EXPECT_EQ(Calls.at(i).resource, expected.at(i).first);
        EXPECT_EQ(Calls.at(i).arguments, expected.at(i).second);
        EXPECT_FALSE(Calls.at(i).scriptPath.isEmpty()) << "our own script is installed";
    }
}

TEST_F(DatabaseFileMakerTest, FailureRepliesBecomeResultsCancelsOrMessages)
{
    using P = std::function<QString(DatabaseFileMaker7AS &)>;
    ValuesEmail email({{"vKey", "k"}});
    DefnParams *variables = &pVariables;
    auto map = Group({{"First", "vKey"}});
    const P read = [&](DatabaseFileMaker7AS &db) { return db.DBReadRecordByKey(true, "K", "vKey", variables, &email); };
    const P create = [&](DatabaseFileMaker7AS &db) {
        return db.DBCreateNewRecord(true, "K", "vKey", variables, map.get(), &email);
    };
    const P remove = [&](DatabaseFileMaker7AS &db) {
        db.DBDeleteRecord(true, "K", "vKey", variables, &email);
        return QStringLiteral("done");
    };
    const P fields = [](DatabaseFileMaker7AS &db) { return db.DBGetTableFieldNames(); };
    const P tables = [](DatabaseFileMaker7AS &db) { return db.DBGetTableNames(); };
    const QString prefix = QStringLiteral("2;FileMaker database operation failed;The requested FileMaker database "
                                          "operation failed because ");
    struct Case {
        const char *label;
        int resource;
        QString reply;
        P call;
        QString outcome; // the result, "cancel", or the exception's message
        int code = 0;
    };
    // A -1728 or empty reply means no record only for a read, which then returns ''; from the
    // delete script it is an error. A detail holding -128, even padded with blanks, or the code
    // -17006 means the user cancelled: other calls throw CancelException, but a read with -1728
    // still returns ''. Time-outs and invalid data get their own wording; any other code uses
    // 'error code =', and GetErrorCode gives its leading number (12 for '12x', 0 for none).
    const QList<Case> cases = {
        {"no record on a read", 188, failure("-1728"), read, ""},
        {"empty reply on a read", 188, "", read, ""},
        {"-1728 elsewhere is an error", 191, failure("-1728"), remove,
         prefix + "error code = -1728 was detected whilst deleting a record via layout 'Web Layout' in database 'Orders'",
         -1728},
        {"user cancel in the detail", 188, failure("-1728", "-128"), read, ""},
        {"user cancel in the detail, not a read", 189, failure("5", " -128 "), tables, "cancel"},
        {"user cancel code", 192, failure("-17006"), fields, "cancel"},
        {"time-out of a read", 188, failure("-1712"), read,
         prefix + "FileMaker failed to respond to the read request within the allocated timeout period (-1712)", -1712},
        {"time-out of a listing", 189, failure("-1712"), tables,
         prefix + "FileMaker failed to respond to the listing request within the allocated timeout period (-1712)",
         -1712},
        {"invalid data on creation", 193, failure("-17007"), create,
         prefix + "invalid data was detected whilst creating a new record via layout 'Web Layout' in database "
                  "'Orders' (-17007)",
         -17007},
        {"a bare failure mark", 189, QString(kFail), tables,
         prefix + "error code =  was detected whilst reading table names for database 'Orders'", 0},
        {"field listing failure", 192, failure("12x", "detail"), fields,
         prefix + "error code = 12x was detected whilst reading field names for table 'Web Layout' in database "
                  "'Orders'",
         12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Replies.clear();
        Replies[193] = QStringLiteral("1\ta\tb\tc");
        Replies[c.resource] = c.reply;
        // A call either returns its result or throws; both catch branches compare against the same
        // outcome column.
        try {
            EXPECT_EQ(c.call(*pDb), c.outcome);
        } catch (const CancelException &) {
            EXPECT_EQ(QStringLiteral("cancel"), c.outcome);
        } catch (const DatabaseControllerException &exception) {
            EXPECT_EQ(exception.Message, c.outcome);
            EXPECT_EQ(exception.GetErrorCode(), c.code);
        }
    }
}

TEST_F(DatabaseFileMakerTest, WriteFailuresAreToldApart)
{
    ValuesEmail email({{"vKey", "k"}});
    auto map = Group({{"First", "vKey"}});
    const QString prefix = QStringLiteral("2;FileMaker database operation failed;The requested FileMaker database "
                                          "operation failed because ");
    const struct {
        QString reply;
        QString reason;
    } cases[] = {
        {failure("-17005", "-10006"),
         "invalid data was detected whilst writing a record via layout 'Web Layout' in database 'Orders' (-17005)"},
        {failure("-1", "-10006"), "some data was unable to be written to at least one field in layout 'Web Layout' (-10006)"},
        {failure("-10011", "x"), "the same record was being updated by another user at the same time"},
        {failure("-1712"), "FileMaker failed to respond to the write request within the allocated timeout period (-1712)"},
        {failure("-99", "x"), "error code = -99 was detected whilst writing a record via layout 'Web Layout' in database "
                              "'Orders'"},
    };
    // -17005 gives the invalid-data wording even with a -10006 detail. A -10006 detail with
    // another code names the unwritable field, -10011 a concurrent update, and -1712 the write
    // time-out. Any other code gets the generic wording.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        // The read finds record 1, so the update goes on to the write (190), whose reply is the
        // case under test.
        Replies[188] = QStringLiteral("1\ta\tb\tc");
        Replies[190] = c.reply;
        EXPECT_EQ(ThrownMessage<DatabaseControllerException>(
                      [&] { pDb->DBUpdateRecord(true, "K", "vKey", &pVariables, map.get(), &email); }),
                  prefix + c.reason);
    }
}

TEST_F(DatabaseFileMakerTest, CreateAndUpdateWriteEveryFieldMappedOrAsRead)
{
    // With foreground processing on, pWindows.Calls counts the record script calls that did not
    // fail.
    gForegroundProcessing = true;
    ValuesEmail email({{"vKey", "k"}});
    email.Values["vSecond"] = QStringLiteral("tab\there") + QChar(0) + QStringLiteral("nul");
    // 'Not A Field' is not one of the table's fields, so that mapping is ignored; First is still
    // written from the created record, not from vKey.
    auto map = Group({{"Second", "vSecond"}, {"Not A Field", "vKey"}});

    // A duplicate: nothing is written.
    Replies[193] = QStringLiteral("  ");
    EXPECT_EQ(pDb->DBCreateNewRecord(false, "K", "vKey", &pVariables, map.get(), &email), "");
    EXPECT_EQ(Resources(), QList<int>({193}));

    // A new record: the read values trimmed, the mapped one from its variable, tabs and NULs gone.
    Calls.clear();
    Replies[193] = QStringLiteral("rec9\t a \t\tc");
    // The values ' a ', '' and 'c' from the create's reply are trimmed. Second comes from vSecond,
    // with its tab made a blank and its NUL dropped. The returned record keeps the id rec9.
    EXPECT_EQ(pDb->DBCreateNewRecord(false, "K", "vKey", &pVariables, map.get(), &email), "rec9\ta\ttab herenul\tc");
    ASSERT_EQ(Resources(), QList<int>({193, 190}));
    EXPECT_EQ(Calls.at(1).arguments.at(4), "a\ttab herenul\tc");

    // An update writes the unmapped values back exactly as read.
    Calls.clear();
    Replies[188] = QStringLiteral("rec9\t a \told\t");
    EXPECT_EQ(pDb->DBUpdateRecord(true, "K", "vKey", &pVariables, map.get(), &email), "rec9\t a \ttab herenul\t");
    // 5 counts one for the refused create, two for the new record's create and write, and two for
    // the update's read and write.
    EXPECT_EQ(pWindows.Calls, 5) << "each record primitive that did not fail brings the program forward";

    // Nothing matches: nothing is written.
    Calls.clear();
    Replies[188] = failure("-1728");
    EXPECT_EQ(pDb->DBUpdateRecord(true, "K", "vKey", &pVariables, map.get(), &email), "");
    // A -1728 reply to the read ends the update before any write, and no window call is added.
    EXPECT_EQ(Resources(), QList<int>({188}));
    EXPECT_EQ(pWindows.Calls, 5);
}

// Tabs kept in values ("FilterOutAllTabs" off) never move a value into the next field: the
// script then gets the values separated by a character that none of them holds.
TEST_F(DatabaseFileMakerTest, TabsInValuesAreFilteredOrKeptInTheirOwnField)
{
    const QString unit(QChar(31));
    const QString record(QChar(30));
    const struct {
        const char *name;
        bool filter;
        QString second;
        QString written;
        QString separator;
        QString returned;
    } cases[] = {
        {"filter on: a tab becomes a blank", true, "a\tb", "x\ta b\tz", "\t", "9\tx\ta b\tz"},
        {"filter off: the tab stays", false, "a\tb", "x" + unit + "a\tb" + unit + "z", unit, "9\tx\ta b\tz"},
        {"filter off, no tab: tabs separate", false, "a b", "x\ta b\tz", "\t", "9\tx\ta b\tz"},
        {"filter off, the first choice taken", false, "a\t" + unit, "x" + record + "a\t" + unit + record + "z", record,
         "9\tx\ta " + unit + "\tz"},
    };
    // With filtering on, tabs in values become blanks and a tab separates the values. With it off
    // and a tab in some value, QChar(31) separates them; if a value also holds QChar(31),
    // QChar(30) is used. The separator goes as argument 5 and QChar(29) as argument 6. The
    // returned record always uses tabs, with a tab inside a value shown as a blank.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gFilterTabs = c.filter;
        ValuesEmail email({{"vKey", "k"}, {"vSecond", c.second}});
        auto map = Group({{"Second", "vSecond"}});
        Calls.clear();
        Replies[193] = QStringLiteral("9\tx\told\tz");
        EXPECT_EQ(pDb->DBCreateNewRecord(true, "K", "vKey", &pVariables, map.get(), &email), c.returned);
        ASSERT_EQ(Resources(), QList<int>({193, 190}));
        EXPECT_EQ(Calls.at(1).arguments.at(4), c.written);
        EXPECT_EQ(Calls.at(1).arguments.at(5), c.separator);
        EXPECT_EQ(Calls.at(1).arguments.at(6), QString(QChar(29)));
    }
}

TEST_F(DatabaseFileMakerTest, AFailingVariableStopsTheCreateBeforeAnyRecordIsMade)
{
    ValuesEmail email({{"vKey", "k"}});
    email.Failing = {"vThird"};
    auto map = Group({{"Third", "vThird"}});
    Replies[193] = QStringLiteral("1\ta\tb\tc");
    EXPECT_EQ(ThrownMessage<ScriptExecutionException>(
                  [&] { pDb->DBCreateNewRecord(true, "K", "vKey", &pVariables, map.get(), &email); }),
              "2;BASIC script error encountered.;A BASIC script compilation or runtime error has been detected whilst "
              "attempting to create a database record for key variable 'vKey'. Please correct the associated "
              "(embedded) BASIC script and try again.");
    // The failing variable stops the create before any script is called, so no record exists to
    // undo.
    EXPECT_TRUE(Calls.isEmpty());
}

TEST_F(DatabaseFileMakerTest, FieldListingMarksRepeatingFields)
{
    const struct {
        const char *reply;
        const char *fields;
    } cases[] = {
        {"A,B,C;text,ABrFxdX,rFxd", "A,B[]"
                                      ",C[]"},
        {"A,B,C;rfxd1", "A[],B,C"},
        {"A,B", "A,B"},
        {"", ""},
        {"A,B;x;extra", "A,B"},
    };
    // A type containing 'rfxd' in any letter case marks the field at the same position with '[]'.
    // When there are fewer types than names, the remaining names stay plain. Parts after the
    // second ';'-separated part are ignored.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        Replies[192] = QString::fromUtf8(c.reply);
        EXPECT_EQ(pDb->DBGetTableFieldNames(), QString::fromUtf8(c.fields));
    }
}

TEST_F(DatabaseFileMakerTest, ConnectNeedsTheDatabaseFile)
{
    pDb->Connect();
    EXPECT_TRUE(pDb->IsConnected());
    // Connect succeeds because SetUp created Orders.fp7 in the databases folder, and
    // GetDatabaseFile gives that entry's path.
    EXPECT_EQ(pDb->GetDatabaseFile(), pFile);

    auto missing = Group({{"FM7DatabaseName", "Gone"}});
    // No Gone.fp7 exists in the databases folder, so Connect throws and the back end stays
    // unconnected.
    DatabaseFileMaker7AS gone(missing.get(), nullptr);
    EXPECT_EQ(ThrownMessage<DatabaseControllerException>([&] { gone.Connect(); }),
              "2;Unable to connect to database;Tillerby is unable to make a connection to the database file 'Gone' "
              "either because the database file has not been defined or because the file no longer exists.");
    EXPECT_FALSE(gone.IsConnected());
}

TEST_F(DatabaseFileMakerTest, WithoutAppleScriptEveryCallSaysWhy)
{
    AppleScriptBridge::SetHandler({});
    // With no handler set, the bridge uses the program named here; a path that does not exist
    // makes the call fail with the 'not available' reason.
    AppleScriptBridge::SetOsascriptProgram(QStringLiteral("/nonexistent/osascript"));
    EXPECT_EQ(ThrownMessage<DatabaseControllerException>([&] { pDb->DBGetTableNames(); }),
              "2;FileMaker database operation failed;The requested FileMaker database operation failed because "
              "AppleScript is not available on this system");
    // Cleared afterwards, so later tests do not inherit the nonexistent path.
    AppleScriptBridge::SetOsascriptProgram(QString());
}
