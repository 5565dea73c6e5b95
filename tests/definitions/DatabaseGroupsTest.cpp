/*
 * Tests the three database groups of a definition, the connection details, the record selection
 * and the field-to-variable mappings, as checked by Validate, plus the back-end factory and how a
 * connection password is kept out of the saved file. FakeBackEnd stands in for both registered
 * kinds; RegisterFakes installs factories that build one per request, give it canned answers and
 * append it to pMade, so a test can see whether a check contacted a database and which catalogue
 * calls it made. Check clears the errors and pMade, validates one group against the whole
 * definition and returns the titles raised. TearDown clears the factories, databases folder and
 * secret access, which are process-wide.
 */
#include "DefinitionTestSupport.h"

#include "database/DatabaseController.h"
#include "definitions/DatabaseFieldsParams.h"
#include "definitions/DatabaseParams.h"
#include "definitions/DatabaseSelectionParams.h"
#include "definitions/Definition.h"
#include "definitions/VariableParams.h"
#include "errors/ApplicationException.h"
#include "errors/ErrorList.h"
#include "platform/CancelException.h"
#include "ui/base/UpdateNotifier.h"

#include <QFileInfo>

namespace {

// A back end that answers the catalogue calls as the test tells it and records the calls.
class FakeBackEnd : public DatabaseController {
public:
    // group and status are only stored, so a test can compare them with what the factory was
    // given.
    FakeBackEnd(QString kind, DefnParams *group, ActionStatusControl *status)
        : Kind(std::move(kind)), Group(group), Status(status) {}
    ~FakeBackEnd() override { Disconnect(); }

    // The call is recorded before any failure, so a failed connection still shows in Calls; a set
    // ConnectFailure is thrown as the exception's text.
    void Connect() override
    {
        Calls.append("Connect");
        if (ConnectFailure)
            throw DatabaseControllerException(5, ConnectFailure);
        pConnected = true;
    }
    QString DBGetTableNames() override
    {
        Calls.append("Tables");
        return Tables;
    }
    QString DBGetTableFieldNames() override
    {
        Calls.append("Fields");
        // A cancel comes from the field lookup, after Tables, and leaves as CancelException.
        if (Cancel)
            throw CancelException();
        return Fields;
    }

    QString Kind;
    DefnParams *Group = nullptr;
    ActionStatusControl *Status = nullptr;
    QString Tables;
    QString Fields;
    // Null lets Connect succeed; any other text is thrown unchanged.
    const char *ConnectFailure = nullptr;
    bool Cancel = false;
    QStringList Calls;
};

class DatabaseGroupsTest : public DefinitionTestBase {
protected:
    void SetUp() override
    {
        DefinitionTestBase::SetUp();
        // The folder for database files must exist before the definition and the folder callback
        // are set up.
        ASSERT_TRUE(pDatabases.isValid());
        pSavedNotifier = gNotifyListener;
        gNotifyListener = &pNotifier;
        // The callback captures this, which is why TearDown clears it before the fixture is
        // destroyed.
        DatabaseParams::SetDatabasesFolder([this] { return pDatabases.path(); });
        pDefinition = std::make_unique<Definition>(Path("Orders.tyDs"));
    }
    void TearDown() override
    {
        pDefinition.reset();
        // An empty function unregisters the kind; the registered factories capture this and must
        // not outlive the fixture.
        DatabaseParams::RegisterController(DatabaseParams::kFileMaker7, {});
        DatabaseParams::RegisterController(DatabaseParams::kODBC, {});
        DatabaseParams::SetDatabasesFolder({});
        DatabaseParams::SetSecretAccess({});
        gNotifyListener = pSavedNotifier;
        DefinitionTestBase::TearDown();
    }

    // Both kinds make a FakeBackEnd with these answers.
    void RegisterFakes(const QString &tables, const QString &fields, const char *connectFailure = nullptr,
                       bool cancel = false)
    {
        for (const QString &kind : {DatabaseParams::kFileMaker7, DatabaseParams::kODBC}) {
            // kind is captured by value, so each factory tags its back ends with its own kind;
            // pMade keeps every one alive after Validate releases it, so its Calls can still be
            // read.
            DatabaseParams::RegisterController(kind, [=, this](DefnParams *group, ActionStatusControl *status) {
                auto backEnd = std::make_shared<FakeBackEnd>(kind, group, status);
                backEnd->Tables = tables;
                backEnd->Fields = fields;
                backEnd->ConnectFailure = connectFailure;
                backEnd->Cancel = cancel;
                pMade.append(backEnd);
                return backEnd;
            });
        }
    }

    // Returns the group the definition holds, so changes made through it are what Validate sees.
    std::shared_ptr<DefnParams> Group(const char *key) const { return pDefinition->GetAttribute(key).ToGroup(); }
    // Replaces the group's entries.
    void Fill(const char *key, const QList<std::pair<QString, QString>> &entries)
    {
        const auto group = Group(key);
        // Emptied first so entries from an earlier case do not linger into the next.
        group->Clear();
        for (const auto &[name, value] : entries)
            group->SetAttribute(name, value);
    }
    void AddVariable(const QString &name)
    {
        auto variable = std::make_shared<VariableParams>("VariableDetails");
        variable->SetAttribute("VariableName", name);
        // Variables are stored under their names in VariablesDetails, where the selection and
        // mapping checks look them up.
        Group("VariablesDetails")->SetAttribute(name, variable);
    }
    // Only the file's name matters to these tests; the bytes are arbitrary.
    void AddDatabaseFile(const QString &fileName) { WriteBytes(QDir(pDatabases.path()).filePath(fileName), "fp7"); }

    QStringList Check(const char *key)
    {
        pErrors.Clear();
        pMade.clear();
        Group(key)->Validate(pDefinition.get());
        return Titles();
    }

    QTemporaryDir pDatabases;
    UpdateNotifier pNotifier;
    UpdateNotifier *pSavedNotifier = nullptr;
    std::unique_ptr<Definition> pDefinition;
    QList<std::shared_ptr<FakeBackEnd>> pMade;
};

// Titles as Titles returns them: a leading number and the title, without the detail. kD0 and kD1
// are separate messages differing only in has and have.
const QString kD0 = "2;Database details has not been specified.";
const QString kD1 = "2;Database details have not been specified.";
const QString kD2 = "2;Specified FileMaker database unknown";
const QString kD3 = "2;The specified database file does not exist.";
const QString kD4 = "2;No database table has been specified.";
const QString kD5 = "2;Invalid database table name.";
const QString kD6 = "2;No DSN has been specified";
const QString kD7 = "1;Invalid database field names.";
const QString kS1 = "2;No database selection details have been specified.";
const QString kS23 = "2;Invalid database selection criteria.";
const QString kR0 = "2;No database field-to-variable mappings specified.";
const QString kR12 = "2;Invalid database field-variable mapping.";

}

TEST_F(DatabaseGroupsTest, NormaliseMovesPrefixedFieldListsAndTidiesTheNames)
{
    struct Case {
        const char *what;
        QList<std::pair<QString, QString>> before;
        QList<std::pair<QString, QString>> after; // every entry afterwards
    };
    // Lists under a prefixed key move to the unprefixed one, with the prefix matched whatever its
    // case; () in names becomes [] and surrounding blanks go; DatabaseMode 0 and an empty field
    // list are added when missing. A prefixed key stays where its unprefixed twin already exists,
    // and other keys keep their values, blanks included.
    const QList<Case> cases = {
        {"absent list is stored empty", {}, {{"DatabaseMode", "0"}, {"DatabaseTableFieldNames", ""}}},
        {"trimmed, () becomes []", {{"DatabaseTableFieldNames", "  Id,Items(),Total()  "}},
         {{"DatabaseMode", "0"}, {"DatabaseTableFieldNames", "Id,Items[],Total[]"}}},
        {"prefixed keys move",
         {{"ODBCDatabaseTableFieldNames", "a,b"}, {"FM7DatabaseTableFieldTypes", "int,text"},
          {"xDatabaseTableFieldKeys", "true,false"}, {"odbcdatabasetablefieldnulls", "false,true"}},
         {{"DatabaseMode", "0"}, {"DatabaseTableFieldNames", "a,b"}, {"DatabaseTableFieldTypes", "int,text"},
          {"DatabaseTableFieldKeys", "true,false"}, {"DatabaseTableFieldNulls", "false,true"}}},
        {"prefixed key whose twin exists stays",
         {{"DatabaseTableFieldNames", "new"}, {"ODBCDatabaseTableFieldNames", "old"}},
         {{"DatabaseMode", "0"}, {"DatabaseTableFieldNames", "new"}, {"ODBCDatabaseTableFieldNames", "old"}}},
        {"other keys untouched", {{"ODBCTableName", " t "}},
         {{"DatabaseMode", "0"}, {"ODBCTableName", " t "}, {"DatabaseTableFieldNames", ""}}},
    };
    for (const Case &c : cases) {
        DatabaseParams group("DatabaseDetails");
        for (const auto &[key, value] : c.before)
            group.SetAttribute(key, value);
        // A second pass must leave everything as the first did.
        for (int pass = 0; pass < 2; ++pass) {
            group.Normalise();
            // Count catches keys left behind or added, which the HasKey checks alone would miss.
            ASSERT_EQ(group.Count(), c.after.size()) << c.what;
            for (const auto &[key, value] : c.after) {
                EXPECT_TRUE(group.HasKey(key)) << c.what << ": " << key.toStdString();
                EXPECT_EQ(group.GetAttribute(key).ToString(), value) << c.what << ": " << key.toStdString();
            }
        }
    }
}

TEST_F(DatabaseGroupsTest, NewDefinitionPassesAllThreeChecksWithoutContactingADatabase)
{
    // Factories are registered so that any contact with a database would show up in pMade.
    RegisterFakes("Orders", "Id");
    for (const char *key : {"DatabaseDetails", "DatabaseSelectionDetails", "DatabaseFieldsDetails"})
        EXPECT_EQ(Check(key), QStringList()) << key;
    EXPECT_TRUE(pMade.isEmpty());
}

TEST_F(DatabaseGroupsTest, FileMakerDatabaseIsCheckedInOrderAndItsFieldListRefreshed)
{
    // The notifier's FM7Names lists the known databases apart from the files on disk: Shop is
    // listed and on disk, Stray only on disk, Unfiled only listed.
    pNotifier.SetListenerData(nullptr, "FM7Names", "Shop,Unfiled");
    AddDatabaseFile("Shop.fp7");
    AddDatabaseFile("Stray.fp7");
    struct Case {
        const char *what;
        QList<std::pair<QString, QString>> entries;
        QStringList titles;
        QStringList calls; // of the one back end made, if any
        QString fieldsAfter;
    };
    const QList<std::pair<QString, QString>> base = {{"DatabaseMode", "1"}, {"DatabaseType", "1"},
                                                     {"DatabaseTableFieldNames", "id,name"}};
    auto with = [&base](QList<std::pair<QString, QString>> more) { return base + more; };
    // Each case breaks one condition and gets one title: a usable type, a database name (None
    // counts as none), its listing, its file, a table name, the table found. Only the table checks
    // build a back end, which is asked for Tables and then Fields without connecting and without a
    // status control. The fake's ID,Name differs from id,name in case only, so the stored list
    // stays as it was.
    const QList<Case> cases = {
        {"mode 0", {{"DatabaseMode", "0"}, {"DatabaseType", "1"}}, {}, {}, ""},
        {"no type", {{"DatabaseMode", "1"}}, {kD0}, {}, ""},
        {"type text", {{"DatabaseMode", "2"}, {"DatabaseType", "FileMaker"}}, {kD0}, {}, ""},
        {"no database", with({{"FM7DatabaseName", "None"}}), {kD1}, {}, "id,name"},
        {"not listed though its file exists", with({{"FM7DatabaseName", "Stray"}}), {kD2}, {}, "id,name"},
        {"listed without its file", with({{"FM7DatabaseName", "Unfiled"}}), {kD3}, {}, "id,name"},
        {"no table", with({{"FM7DatabaseName", "Shop"}, {"FM7TableName", ""}}), {kD4}, {}, "id,name"},
        {"table not in the database", with({{"FM7DatabaseName", "Shop"}, {"FM7TableName", "Invoices"}}), {kD5},
         {"Tables"}, "id,name"},
        {"table case ignored, same list", with({{"FM7DatabaseName", "Shop"}, {"FM7TableName", "orders"}}), {},
         {"Tables", "Fields"}, "id,name"},
    };
    for (const Case &c : cases) {
        // Re-registered each case so every back end made starts with the same answers and an empty
        // Calls list.
        RegisterFakes("Customers,Orders", "ID,Name");
        Fill("DatabaseDetails", c.entries);
        EXPECT_EQ(Check("DatabaseDetails"), c.titles) << c.what;
        if (c.calls.isEmpty()) {
            EXPECT_TRUE(pMade.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(pMade.size(), 1) << c.what;
            EXPECT_EQ(pMade.first()->Kind, DatabaseParams::kFileMaker7) << c.what;
            EXPECT_EQ(pMade.first()->Calls, c.calls) << c.what << ": FileMaker is not connected here";
            EXPECT_EQ(pMade.first()->Status, nullptr) << c.what;
        }
        EXPECT_EQ(Group("DatabaseDetails")->GetAttribute("DatabaseTableFieldNames").ToString(), c.fieldsAfter) << c.what;
    }
    // A different list is replaced without a message.
    RegisterFakes("Orders", "Id,Name,Total");
    Fill("DatabaseDetails", with({{"FM7DatabaseName", "Shop"}, {"FM7TableName", "Orders"}}));
    EXPECT_EQ(Check("DatabaseDetails"), QStringList());
    EXPECT_EQ(Group("DatabaseDetails")->GetAttribute("DatabaseTableFieldNames").ToString(), "Id,Name,Total");
    // Whole texts name the database.
    Fill("DatabaseDetails", with({{"FM7DatabaseName", "Unfiled"}}));
    // Messages gives the full text, whose detail names the database as given in the group.
    Check("DatabaseDetails");
    EXPECT_EQ(Messages(), QStringList{"2;The specified database file does not exist.;The specified database file "
                                      "(Unfiled) either does not represent a valid file or does not exist."});
}

TEST_F(DatabaseGroupsTest, OdbcDataSourceIsConnectedAndAChangedFieldListIsAWarning)
{
    struct Case {
        const char *what;
        QList<std::pair<QString, QString>> entries;
        QStringList titles;
        QStringList calls;
        QString fieldsAfter;
    };
    // Mode 4 with type 2 selects the ODBC kind; each case adds its data source and table.
    const QList<std::pair<QString, QString>> base = {{"DatabaseMode", "4"}, {"DatabaseType", "2"},
                                                     {"DatabaseTableFieldNames", "Id,Name"}};
    auto with = [&base](QList<std::pair<QString, QString>> more) { return base + more; };
    // Unlike the other kind, a data source named None is still connected; a missing DSN or table
    // stops before any back end is made. A list that differs in case only is kept as stored; one
    // that differs otherwise is replaced and gives a warning whose leading number is 1 rather than
    // 2.
    const QList<Case> cases = {
        {"no DSN", with({{"ODBCTableName", "orders"}}), {kD6}, {}, "Id,Name"},
        {"no table", with({{"ODBCDatabaseName", "Shop"}}), {kD4}, {}, "Id,Name"},
        {"DSN None is asked for", with({{"ODBCDatabaseName", "None"}, {"ODBCTableName", "orders"}}), {},
         {"Connect", "Tables", "Fields"}, "Id,Name"},
        {"table None is looked up", with({{"ODBCDatabaseName", "Shop"}, {"ODBCTableName", "None"}}), {kD5},
         {"Connect", "Tables"}, "Id,Name"},
        {"list differs in case only", with({{"ODBCDatabaseName", "Shop"}, {"ODBCTableName", "Orders"},
                                            {"DatabaseTableFieldNames", "ID,NAME"}}),
         {}, {"Connect", "Tables", "Fields"}, "ID,NAME"},
        {"list differs", with({{"ODBCDatabaseName", "Shop"}, {"ODBCTableName", "Orders"},
                               {"DatabaseTableFieldNames", "Id"}, {"DatabaseTableFieldTypes", "5"},
                               {"DatabaseTableFieldKeys", "false"}, {"DatabaseTableFieldNulls", "true"}}),
         {kD7}, {"Connect", "Tables", "Fields"}, "Id,Name"},
    };
    for (const Case &c : cases) {
        // The Fields answer holds four lists separated by semicolons, names, types, keys and
        // nulls, each with one comma-separated entry per field.
        RegisterFakes("public.customers,Orders", "Id,Name;integer,text;true,false;false,true");
        Fill("DatabaseDetails", c.entries);
        EXPECT_EQ(Check("DatabaseDetails"), c.titles) << c.what;
        if (c.calls.isEmpty()) {
            EXPECT_TRUE(pMade.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(pMade.size(), 1) << c.what;
            EXPECT_EQ(pMade.first()->Kind, DatabaseParams::kODBC) << c.what;
            EXPECT_EQ(pMade.first()->Calls, c.calls) << c.what;
        }
        EXPECT_EQ(Group("DatabaseDetails")->GetAttribute("DatabaseTableFieldNames").ToString(), c.fieldsAfter) << c.what;
        // Types, keys and nulls come from the same answer as the names, whether or not the
        // names changed: a run binds each value by the type at its field's position.
        const bool asked = c.calls.contains("Fields");
        const auto list = [this](const char *key) {
            const auto group = Group("DatabaseDetails");
            return group->HasKey(key) ? group->GetAttribute(key).ToString() : QStringLiteral("(none)");
        };
        EXPECT_EQ(list("DatabaseTableFieldTypes"), asked ? "integer,text" : "(none)") << c.what;
        EXPECT_EQ(list("DatabaseTableFieldKeys"), asked ? "true,false" : "(none)") << c.what;
        EXPECT_EQ(list("DatabaseTableFieldNulls"), asked ? "false,true" : "(none)") << c.what;
    }
    // Only the last case's messages remain, because each Check clears the errors first.
    EXPECT_EQ(Messages(), QStringList{"1;Invalid database field names.;The database field names retrieved from the "
                                      "definition did not match those retrieved from the database table 'Orders'. NB. "
                                      "The list has been replaced with that taken from the database table"});
    // The detail names the data source as written in ODBCDatabaseName.
    Fill("DatabaseDetails", with({{"ODBCDatabaseName", "Shop DSN"}, {"ODBCTableName", "Invoices"}}));
    Check("DatabaseDetails");
    EXPECT_EQ(Messages(), QStringList{"2;Invalid database table name.;The database table name retrieved from the "
                                      "definition is not contained within the current list of table names retrieved "
                                      "from the database 'Shop DSN'."});
}

TEST_F(DatabaseGroupsTest, BackEndFailuresAreReportedAsTheyCame)
{
    // Every back end made throws this text from Connect.
    RegisterFakes("Orders", "Id", "2;ODBC Datasource connection  failed;Your attempted connection failed.");
    // Type 2 selects the ODBC kind; the old field list must survive the failure.
    Fill("DatabaseDetails", {{"DatabaseMode", "1"}, {"DatabaseType", "2"}, {"ODBCDatabaseName", "Shop"},
                             {"ODBCTableName", "Orders"}, {"DatabaseTableFieldNames", "old"}});
    Check("DatabaseDetails");
    EXPECT_EQ(Messages(), QStringList{"2;ODBC Datasource connection  failed;Your attempted connection failed."});
    EXPECT_EQ(Group("DatabaseDetails")->GetAttribute("DatabaseTableFieldNames").ToString(), "old");

    // A kind that was never registered is a message, not a crash.
    DatabaseParams::RegisterController(DatabaseParams::kODBC, {});
    EXPECT_EQ(Check("DatabaseDetails"), QStringList{"2;Database not available"});

    // A cancel reaches the caller.
    RegisterFakes("Orders", "Id", nullptr, true);
    EXPECT_THROW(Group("DatabaseDetails")->Validate(pDefinition.get()), CancelException);
}

TEST_F(DatabaseGroupsTest, FactoryMakesANewBackEndByTypeOnly)
{
    RegisterFakes("", "");
    // An arbitrary pointer is enough, since the fake only stores it for comparison.
    auto *status = reinterpret_cast<ActionStatusControl *>(0x10); // only passed on, never used
    struct Case {
        const char *mode;
        const char *type;
        QString kind; // empty: no object
    };
    // Types 1 and 2 pick the two kinds whatever the mode, 0 included; types 3, 0, empty and the
    // text ODBC give no object.
    const QList<Case> cases = {
        {"0", "1", DatabaseParams::kFileMaker7}, {"3", "2", DatabaseParams::kODBC}, {"1", "3", ""},
        {"1", "0", ""},                         {"1", "", ""},                    {"1", "ODBC", ""},
    };
    for (const Case &c : cases) {
        DatabaseParams group("DatabaseDetails");
        group.SetAttribute("DatabaseMode", QString::fromLatin1(c.mode));
        group.SetAttribute("DatabaseType", QString::fromLatin1(c.type));
        const auto first = std::dynamic_pointer_cast<FakeBackEnd>(group.GetProcessObject(status));
        if (c.kind.isEmpty()) {
            EXPECT_EQ(first, nullptr) << c.type;
            continue;
        }
        // Two requests give two objects, so nothing is cached between them.
        const auto second = std::dynamic_pointer_cast<FakeBackEnd>(group.GetProcessObject(status));
        ASSERT_NE(first, nullptr) << c.type;
        EXPECT_NE(first, second);
        EXPECT_EQ(first->Kind, c.kind);
        EXPECT_EQ(first->Group, &group);
        EXPECT_EQ(first->Status, status);
        EXPECT_TRUE(first->Calls.isEmpty()) << "nothing is connected";
    }
    DatabaseParams::RegisterController(DatabaseParams::kFileMaker7, {});
    DatabaseParams group("DatabaseDetails");
    group.SetAttribute("DatabaseType", QStringLiteral("1"));
    // With type 1 but no factory for its kind, GetProcessObject throws, whereas an unknown type
    // gives null.
    EXPECT_THROW(group.GetProcessObject(nullptr), DatabaseControllerException);
}

TEST_F(DatabaseGroupsTest, RecordSelectionNeedsAKnownFieldAndVariable)
{
    AddVariable("OrderNo");
    struct Case {
        const char *what;
        const char *mode;
        const char *type;
        QList<std::pair<QString, QString>> selection;
        QStringList titles;
    };
    // Mode 0 or type 0 skips the check; a None field or an empty variable gives one title;
    // otherwise the field and the variable are each looked up ignoring case, and every unknown one
    // adds its own title.
    const QList<Case> cases = {
        {"no database work", "0", "2", {}, {}},
        {"no type", "1", "0", {}, {}},
        {"key field None", "2", "2", {{"KeyFieldName", "None"}, {"KeyVariableName", "Nope"}}, {kS1}},
        {"empty key variable", "2", "1", {{"KeyFieldName", "Nope"}, {"KeyVariableName", ""}}, {kS1}},
        {"both known, case ignored", "2", "2", {{"KeyFieldName", "order_no"}, {"KeyVariableName", "orderno"}}, {}},
        {"both unknown", "3", "2", {{"KeyFieldName", "Order"}, {"KeyVariableName", "Order"}}, {kS23, kS23}},
        {"variable unknown", "5", "1", {{"KeyFieldName", "Total"}, {"KeyVariableName", "Sum"}}, {kS23}},
    };
    for (const Case &c : cases) {
        Fill("DatabaseDetails", {{"DatabaseMode", c.mode}, {"DatabaseType", c.type},
                                 {"DatabaseTableFieldNames", "Order_No,Total"}});
        Fill("DatabaseSelectionDetails", c.selection);
        EXPECT_EQ(Check("DatabaseSelectionDetails"), c.titles) << c.what;
    }
    // Re-checks the last case so Messages shows its full detail.
    Check("DatabaseSelectionDetails");
    EXPECT_EQ(Messages(), QStringList{"2;Invalid database selection criteria.;The database variable selected (Sum) as "
                                      "the value portion of the selection criteria does not appear in the list of "
                                      "available variable names."});
    Fill("DatabaseSelectionDetails", {{"KeyFieldName", "Id"}, {"KeyVariableName", "OrderNo"}});
    Check("DatabaseSelectionDetails");
    EXPECT_EQ(Messages(), QStringList{"2;Invalid database selection criteria.;The database field selected (Id) as the "
                                      "key portion of the selection criteria does not appear in the list of database "
                                      "field names."});
}

TEST_F(DatabaseGroupsTest, FieldMappingsJoinTableFieldsToVariables)
{
    AddVariable("OrderNo");
    AddVariable("Items[]");
    // No DatabaseType is set, yet a mode other than 0 is enough for the mappings to be checked.
    Fill("DatabaseDetails", {{"DatabaseMode", "1"}, {"DatabaseTableFieldNames", "Id,Items,Total"}});
    // The type is not consulted: no type still checks the mappings.
    EXPECT_EQ(Check("DatabaseFieldsDetails"), QStringList{kR0});
    // Field and variable names match ignoring case, and Items maps to the variable named Items[].
    Fill("DatabaseFieldsDetails", {{"id", "orderno"}, {"Items", "Items[]"}});
    EXPECT_EQ(Check("DatabaseFieldsDetails"), QStringList());
    // An unknown field gives a message naming the entry's variable, and an unknown variable one
    // naming its field, in entry order: Customer to Buyer gives both, Total to Sum the field one,
    // Item to Items[] the variable one.
    Fill("DatabaseFieldsDetails", {{"Customer", "Buyer"}, {"Total", "Sum"}, {"Id", "OrderNo"}, {"Item", "Items[]"}});
    Check("DatabaseFieldsDetails");
    EXPECT_EQ(Messages(),
              (QStringList{"2;Invalid database field-variable mapping.;The database mapping for variable (Buyer) is not "
                           "mapped to field name that appears in the list of valid field names.",
                           "2;Invalid database field-variable mapping.;The database mapping for field (Customer) is "
                           "not mapped to variable that appears in the list of valid variables.",
                           "2;Invalid database field-variable mapping.;The database mapping for field (Total) is not "
                           "mapped to variable that appears in the list of valid variables.",
                           "2;Invalid database field-variable mapping.;The database mapping for variable (Items[]) is "
                           "not mapped to field name that appears in the list of valid field names."}));
    // A name is compared in its one form: a blank that came in with it does not unmap the field.
    Fill("DatabaseFieldsDetails", {{"Id", "OrderNo "}, {"Items", " Items()"}});
    // " Items()" matches too, so () is read as [] as well as the blank being ignored.
    EXPECT_EQ(Check("DatabaseFieldsDetails"), QStringList());
    // Nothing is checked without database work.
    Fill("DatabaseDetails", {{"DatabaseMode", "0"}});
    EXPECT_EQ(Check("DatabaseFieldsDetails"), QStringList());
}

TEST_F(DatabaseGroupsTest, ConnectionPasswordGoesToTheSecretStore)
{
    QHash<QString, QString> store;
    bool serviceAnswers = true;
    // Saving stores only while the service answers and reports whether it did; loading succeeds
    // only while it answers and the key is present.
    DatabaseParams::SetSecretAccess({[&](const QString &key, const QString &secret) {
                                         if (serviceAnswers)
                                             store.insert(key, secret);
                                         return serviceAnswers;
                                     },
                                     [&](const QString &key, QString &secret) {
                                         secret = store.value(key);
                                         return serviceAnswers && store.contains(key);
                                     }});
    struct Case {
        QString text;
        QString inFile; // what the file keeps while the service answers
        QString secret; // empty: nothing stored
    };
    // The value after PWD or Password, matched ignoring case and blanks, leaves the text and goes
    // to the store; a braced value is taken whole, }} inside it standing for one brace. An empty
    // password, no password, or PWD inside a braced value stores nothing and leaves the text as it
    // was.
    const QList<Case> cases = {
        {"DSN=Shop;UID=ann;PWD=s3cret;", "DSN=Shop;UID=ann;PWD=;", "s3cret"},
        {"DSN=Shop;Password={a;b}}c};UID=ann", "DSN=Shop;Password=;UID=ann", "{a;b}}c}"},
        {"DSN=Shop; pwd = x", "DSN=Shop; pwd =", " x"},
        {"DSN=Shop;UID=ann", "DSN=Shop;UID=ann", ""},
        {"DSN=Empty;PWD=;", "DSN=Empty;PWD=;", ""},
        {"DSN={PWD=x};UID=ann", "DSN={PWD=x};UID=ann", ""},
    };
    for (const Case &c : cases) {
        store.clear();
        DatabaseParams group("DatabaseDetails");
        // The lower-case key still picks the connection text for this treatment.
        const DefnParams::FileValue kept = group.valueForFile("odbcdatasource", c.text);
        EXPECT_EQ(kept.text, c.inFile) << c.text.toStdString();
        EXPECT_FALSE(kept.secretInFile);
        if (c.secret.isEmpty()) {
            EXPECT_TRUE(store.isEmpty()) << c.text.toStdString();
            // Nothing went to the store: an empty entry stays as files without the record were.
            EXPECT_TRUE(kept.recordKey.isEmpty()) << c.text.toStdString();
            continue;
        }
        EXPECT_EQ(kept.recordKey, QStringLiteral("ODBCPasswordInSecretStore"));
        EXPECT_EQ(kept.record, QStringLiteral("true"));
        // The store key is ODBC followed by the text as it goes to the file, so loading that text
        // finds the secret again.
        EXPECT_EQ(store, (QHash<QString, QString>{{"ODBC " + c.inFile, c.secret}})) << c.text.toStdString();
        group.SetAttribute("ODBCDataSource", c.inFile);
        // Puts the stored password back into the connection text, giving the original value.
        group.restoreFromFile();
        EXPECT_EQ(group.GetAttribute("ODBCDataSource").ToString(), c.text);
    }

    // Through the definition file, with and without a secret service.
    const QString file = Path("Shop.tyDs");
    {
        Definition definition(file);
        definition.GetAttribute("DatabaseDetails").ToGroup()->SetAttribute("ODBCDataSource",
                                                                           QStringLiteral("DSN=Shop;PWD=pa55;"));
        definition.Save();
    }
    // The saved file holds the connection text without the password and a record that it is in the
    // store.
    EXPECT_FALSE(ReadBytes(file).contains("pa55"));
    EXPECT_EQ(Definition(file).GetAttribute("DatabaseDetails").ToGroup()->GetAttribute("ODBCDataSource").ToString(),
              "DSN=Shop;PWD=pa55;");
    EXPECT_TRUE(ReadBytes(file).contains("<ODBCPasswordInSecretStore><![CDATA[true]]>")) << ReadBytes(file).toStdString();
    // From here the service neither stores nor returns secrets.
    serviceAnswers = false;
    const QString copy = Path("Copy.tyDs");
    Definition(file).Save(copy);
    // Loading could not read the password back, so the copy is written with it empty.
    EXPECT_TRUE(ReadBytes(copy).contains("DSN=Shop;PWD=;")) << "the secret could not be read back";
    // A password that could not be read back is still recorded as in the store.
    EXPECT_TRUE(ReadBytes(copy).contains("<ODBCPasswordInSecretStore><![CDATA[true]]>")) << ReadBytes(copy).toStdString();
    {
        Definition definition(file);
        definition.GetAttribute("DatabaseDetails").ToGroup()->SetAttribute("ODBCDataSource",
                                                                           QStringLiteral("DSN=Shop;PWD=other;"));
        // A new password with the service refusing stays in the file itself, and the record says
        // false.
        definition.Save(copy);
    }
    EXPECT_TRUE(ReadBytes(copy).contains("DSN=Shop;PWD=other;"));
    EXPECT_TRUE(ReadBytes(copy).contains("<ODBCPasswordInSecretStore><![CDATA[false]]>")) << ReadBytes(copy).toStdString();
    // The copy with a password in it has no group or other read permission.
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    // Clears the process-wide hooks, which capture locals of this test.
    DatabaseParams::SetSecretAccess({});
}
