/*
 * Tests the ODBC statement builders of DatabaseODBC without opening a connection: StatementProbe
 * exposes the protected builders and sets the identifier quote and cast type that a connection
 * would otherwise supply. Each test builds a group of definition attributes with Probe, produces a
 * Statement, and compares three things: the text with ? placeholders, the Display form with the
 * values written in as literals, and the bound parameters rendered by describe as type and text.
 * Templates set through the fixture's Preferences change what the builders produce, and one probe
 * reused across steps shows that each call follows the current template, dialect, key and column
 * map.
 */
#include "DatabaseTestSupport.h"

#include "database/DatabaseODBC.h"
#include "platform/ODBCDatabase.h"

namespace {

// The statement builders without a connection, in the dialect the test chooses.
class StatementProbe : public DatabaseODBC {
public:
    using DatabaseODBC::DatabaseODBC;
    using DatabaseODBC::SQLDelete;
    using DatabaseODBC::SQLInsert;
    using DatabaseODBC::SQLSelect;
    using DatabaseODBC::SQLUpdate;
    using DatabaseODBC::UTFormatElement;
    using DatabaseODBC::UTSQLDataType;

    // Writes the protected dialect fields directly; an empty quote stands for the state before any
    // connection.
    void SetDialect(const QString &quote, const QString &cast)
    {
        pSQLQuoteChar = quote;
        pSQLCastType = cast;
    }
};

// A bound value as text for comparing: "<type>:<text>".
QString describe(const QVariant &value)
{
    // Values with an explicit SQL type code are shown as sql<code>:<text>; any other variant is
    // shown by its Qt type name, so a string reads QString:a'b and a 64-bit integer qlonglong:7.
    if (value.typeId() == qMetaTypeId<ODBCTypedText>()) {
        const ODBCTypedText typed = value.value<ODBCTypedText>();
        return QStringLiteral("sql%1:%2").arg(typed.sqlType).arg(typed.text);
    }
    return QString::fromLatin1(value.typeName()) + QLatin1Char(':') + value.toString();
}

QStringList describe(const QVariantList &values)
{
    QStringList result;
    for (const QVariant &value : values)
        result.append(describe(value));
    return result;
}

class ODBCStatementTest : public DatabaseTestBase {
protected:
    // The default type list assigns codes by position to the seven fields: Order 5, Name 5, Price
    // 7, Qty 3, Day 8, Notes 15, At 10; a caller that passes its own list changes the codes the
    // same way.
    std::unique_ptr<StatementProbe> Probe(bool caseInsensitive, const QString &types = QStringLiteral("5,5,7,3,8,15,10"))
    {
        pGroup = Group({{"ODBCDatabaseName", "Shop"},
                        {"ODBCTableName", "Order Items"},
                        {"DatabaseTableFieldNames", "Order,Name,Price,Qty,Day,Notes,At"},
                        {"DatabaseTableFieldTypes", types},
                        {"ODBCCaseInsensitiveMatch", caseInsensitive ? "TRUE" : "no"}});
        // The probe is given a raw pointer to the group, so the group is held in pGroup rather
        // than as a local that would die when Probe returns.
        auto probe = std::make_unique<StatementProbe>(pGroup.get(), nullptr);
        // Double-quoted identifiers and VARCHAR casts, which every expected text in this file
        // assumes unless a test changes the dialect.
        probe->SetDialect(QStringLiteral("\""), QStringLiteral("VARCHAR"));
        return probe;
    }

    std::shared_ptr<DefnParams> pGroup;
    DefnParams pVariables;
};

}

TEST_F(ODBCStatementTest, BuildsEveryStatementWithBoundValuesAndADisplayForm)
{
    // The values need care when quoted: an apostrophe, non-ASCII letters, a number padded with
    // blanks, and text that would close a literal and start another statement if it were pasted in
    // rather than bound.
    ValuesEmail email({{"vOrder", "A-1"}, {"vName", "O'Brien – Ørsted"}, {"vPrice", "12.50"}, {"vQty", " 7 "},
                       {"vDay", "2026-12-14"}, {"vNotes", "x'); DROP TABLE t; --"}, {"vAt", "2026-12-14 08:05:09.25"}});
    // Order is left unmapped, so insert and update name only the six other columns.
    auto map = Group({{"Name", "vName"}, {"Price", "vPrice"}, {"Qty", "vQty"}, {"Day", "vDay"}, {"Notes", "vNotes"},
                      {"At", "vAt"}});
    struct Case {
        const char *label;
        bool caseInsensitive;
        std::function<DatabaseODBC::Statement(StatementProbe &)> build;
        QString text;
        QString display;
        QStringList parameters;
    };
    // In the prefix case each %, _ and ! in the key is preceded by !, then % is appended: 50%_x!
    // becomes 50!%!_x!!%. Case-insensitive matching wraps both sides in UPPER. In insert and
    // update, Price (code 7) binds as sql2 with its text, Qty (code 3) binds " 7 " as the integer
    // 7 while Display keeps the blanks, Day and At bind as sql91 and sql93, and the update's key
    // value comes last. An exact match binds the key unescaped, so % stays as is.
    const QList<Case> cases = {
        {"select, exact, case-sensitive", false, [](StatementProbe &p) { return p.SQLSelect(true, "Order", "a'b"); },
         R"(SELECT * FROM "Order Items" WHERE CAST("Order" as VARCHAR) = ?)",
         R"(SELECT * FROM "Order Items" WHERE CAST("Order" as VARCHAR) = 'a''b')", {"QString:a'b"}},
        {"select, prefix, case-insensitive: the key's wildcards stand for themselves", true,
         [](StatementProbe &p) { return p.SQLSelect(false, "Order", "50%_x!"); },
         R"(SELECT * FROM "Order Items" WHERE UPPER(CAST("Order" as VARCHAR)) LIKE UPPER(?) ESCAPE '!')",
         R"(SELECT * FROM "Order Items" WHERE UPPER(CAST("Order" as VARCHAR)) LIKE UPPER('50!%!_x!!%') ESCAPE '!')",
         {"QString:50!%!_x!!%"}},
        {"select, exact, case-insensitive", true, [](StatementProbe &p) { return p.SQLSelect(true, "Order", "ab"); },
         R"(SELECT * FROM "Order Items" WHERE UPPER(CAST("Order" as VARCHAR)) = UPPER(?))",
         R"(SELECT * FROM "Order Items" WHERE UPPER(CAST("Order" as VARCHAR)) = UPPER('ab'))", {"QString:ab"}},
        {"insert: mapped columns in field-list order, each by its type", false,
         [&](StatementProbe &p) { return p.SQLInsert(&pVariables, map.get(), &email); },
         R"(INSERT INTO "Order Items" ("Name", "Price", "Qty", "Day", "Notes", "At") VALUES (?, ?, ?, ?, ?, ?))",
         R"(INSERT INTO "Order Items" ("Name", "Price", "Qty", "Day", "Notes", "At") VALUES ('O''Brien – Ørsted', 12.50,  7 , '2026-12-14', 'x''); DROP TABLE t; --', '2026-12-14 08:05:09.25'))",
         {"QString:O'Brien – Ørsted", "sql2:12.50", "qlonglong:7", "sql91:2026-12-14", "QString:x'); DROP TABLE t; --",
          "sql93:2026-12-14 08:05:09.25"}},
        {"update: assignments, then the key condition", false,
         [&](StatementProbe &p) { return p.SQLUpdate(false, "Order", "A-", &pVariables, map.get(), &email); },
         R"(UPDATE "Order Items" SET "Name" = ?, "Price" = ?, "Qty" = ?, "Day" = ?, "Notes" = ?, "At" = ? WHERE CAST("Order" as VARCHAR) LIKE ? ESCAPE '!')",
         R"(UPDATE "Order Items" SET "Name" = 'O''Brien – Ørsted', "Price" = 12.50, "Qty" =  7 , "Day" = '2026-12-14', "Notes" = 'x''); DROP TABLE t; --', "At" = '2026-12-14 08:05:09.25' WHERE CAST("Order" as VARCHAR) LIKE 'A-%' ESCAPE '!')",
         {"QString:O'Brien – Ørsted", "sql2:12.50", "qlonglong:7", "sql91:2026-12-14", "QString:x'); DROP TABLE t; --",
          "sql93:2026-12-14 08:05:09.25", "QString:A-%"}},
        {"delete", false, [](StatementProbe &p) { return p.SQLDelete(true, "Order", "%"); },
         R"(DELETE FROM "Order Items" WHERE CAST("Order" as VARCHAR) = ?)",
         R"(DELETE FROM "Order Items" WHERE CAST("Order" as VARCHAR) = '%')", {"QString:%"}},
    };
    // A fresh probe per case, because case-insensitive matching is read from the group that Probe
    // builds.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        auto probe = Probe(c.caseInsensitive);
        const DatabaseODBC::Statement statement = c.build(*probe);
        EXPECT_EQ(statement.text, c.text);
        // Display writes each parameter in place of its ?, strings quoted with apostrophes doubled
        // and numbers bare.
        EXPECT_EQ(statement.Display(), c.display);
        EXPECT_EQ(describe(statement.parameters), c.parameters);
    }
}

TEST_F(ODBCStatementTest, TemplatesAreFilledAtTheirFirstPlaceOnlyAndNeverInsideValues)
{
    // [conditions] appears twice; only the first is filled and the second stays as literal text.
    pPreferences->SetPreference("SQLSELECTTemplate", "SELECT [columns] FROM [source] WHERE [conditions] OR [conditions]");
    // [SOURCE] in upper case is filled all the same, and the trailing AND 1 = 1 passes through
    // unchanged.
    pPreferences->SetPreference("SQLDELETETemplate", "DELETE FROM [SOURCE] WHERE [conditions] AND 1 = 1");
    auto probe = Probe(false);
    // The key is itself the text [conditions]; being bound rather than pasted into the template,
    // it is not taken as a placeholder, and Display shows it quoted.
    const auto select = probe->SQLSelect(true, "Order", "[conditions]");
    EXPECT_EQ(select.text, R"(SELECT * FROM "Order Items" WHERE CAST("Order" as VARCHAR) = ? OR [conditions])");
    EXPECT_EQ(select.Display(),
              R"(SELECT * FROM "Order Items" WHERE CAST("Order" as VARCHAR) = '[conditions]' OR [conditions])");
    const auto remove = probe->SQLDelete(true, "Order", "x");
    EXPECT_EQ(remove.text, R"(DELETE FROM "Order Items" WHERE CAST("Order" as VARCHAR) = ? AND 1 = 1)");
}

TEST_F(ODBCStatementTest, OneBackEndFollowsEveryChangeOfTemplateDialectKeyAndColumns)
{
    ValuesEmail email({{"vName", "N'1"}, {"vQty", "3"}});
    auto both = Group({{"Name", "vName"}, {"Qty", "vQty"}});
    auto qtyOnly = Group({{"Qty", "vQty"}});
    // One probe for every step: each call reads the current preferences and dialect, so nothing is
    // kept from an earlier statement.
    auto probe = Probe(false);
    struct Step {
        const char *label;
        std::function<DatabaseODBC::Statement()> build;
        QString text;
        QString display;
        QStringList parameters;
    };
    // The steps run in order and some change shared state, so each expectation depends on the
    // steps before it: the LIMIT template stays for the dialect step, and the backquote dialect
    // stays for the updates.
    const QList<Step> steps = {
        {"select", [&] { return probe->SQLSelect(true, "Order", "k1"); },
         R"(SELECT * FROM "Order Items" WHERE CAST("Order" as VARCHAR) = ?)",
         R"(SELECT * FROM "Order Items" WHERE CAST("Order" as VARCHAR) = 'k1')", {"QString:k1"}},
        {"the same select for another key", [&] { return probe->SQLSelect(true, "Order", "k2"); },
         R"(SELECT * FROM "Order Items" WHERE CAST("Order" as VARCHAR) = ?)",
         R"(SELECT * FROM "Order Items" WHERE CAST("Order" as VARCHAR) = 'k2')", {"QString:k2"}},
        {"by prefix", [&] { return probe->SQLSelect(false, "Order", "k"); },
         R"(SELECT * FROM "Order Items" WHERE CAST("Order" as VARCHAR) LIKE ? ESCAPE '!')",
         R"(SELECT * FROM "Order Items" WHERE CAST("Order" as VARCHAR) LIKE 'k%' ESCAPE '!')", {"QString:k%"}},
        {"by another key field", [&] { return probe->SQLSelect(true, "Name", "n"); },
         R"(SELECT * FROM "Order Items" WHERE CAST("Name" as VARCHAR) = ?)",
         R"(SELECT * FROM "Order Items" WHERE CAST("Name" as VARCHAR) = 'n')", {"QString:n"}},
        {"another template",
         [&] {
             // Every later select uses this template, including the one after the dialect change.
             pPreferences->SetPreference("SQLSELECTTemplate",
                                         "SELECT [columns] FROM [source] WHERE [conditions] LIMIT 1");
             return probe->SQLSelect(true, "Order", "k1");
         },
         R"(SELECT * FROM "Order Items" WHERE CAST("Order" as VARCHAR) = ? LIMIT 1)",
         R"(SELECT * FROM "Order Items" WHERE CAST("Order" as VARCHAR) = 'k1' LIMIT 1)", {"QString:k1"}},
        {"another dialect",
         [&] {
             // Changing the dialect switches both the identifier quote and the cast type in the
             // next statement.
             probe->SetDialect("`", "CHAR");
             return probe->SQLSelect(true, "Order", "k1");
         },
         "SELECT * FROM `Order Items` WHERE CAST(`Order` as CHAR) = ? LIMIT 1",
         "SELECT * FROM `Order Items` WHERE CAST(`Order` as CHAR) = 'k1' LIMIT 1", {"QString:k1"}},
        {"update of two columns",
         [&] { return probe->SQLUpdate(true, "Order", "k1", &pVariables, both.get(), &email); },
         "UPDATE `Order Items` SET `Name` = ?, `Qty` = ? WHERE CAST(`Order` as CHAR) = ?",
         "UPDATE `Order Items` SET `Name` = 'N''1', `Qty` = 3 WHERE CAST(`Order` as CHAR) = 'k1'",
         {"QString:N'1", "qlonglong:3", "QString:k1"}},
        {"update of one column",
         [&] { return probe->SQLUpdate(true, "Order", "k1", &pVariables, qtyOnly.get(), &email); },
         "UPDATE `Order Items` SET `Qty` = ? WHERE CAST(`Order` as CHAR) = ?",
         "UPDATE `Order Items` SET `Qty` = 3 WHERE CAST(`Order` as CHAR) = 'k1'", {"qlonglong:3", "QString:k1"}},
        {"a template with the condition before the values: the values follow the text",
         [&] {
             // Parameters follow the order of their placeholders in the finished text, so with the
             // condition first the key value comes before the column values.
             pPreferences->SetPreference("SQLUPDATETemplate", "UPDATE [source] WHERE [conditions] SET [values]");
             return probe->SQLUpdate(true, "Order", "k1", &pVariables, both.get(), &email);
         },
         "UPDATE `Order Items` WHERE CAST(`Order` as CHAR) = ? SET `Name` = ?, `Qty` = ?",
         "UPDATE `Order Items` WHERE CAST(`Order` as CHAR) = 'k1' SET `Name` = 'N''1', `Qty` = 3",
         {"QString:k1", "QString:N'1", "qlonglong:3"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.label);
        const DatabaseODBC::Statement statement = step.build();
        EXPECT_EQ(statement.text, step.text);
        EXPECT_EQ(statement.Display(), step.display);
        EXPECT_EQ(describe(statement.parameters), step.parameters);
    }
}

TEST_F(ODBCStatementTest, IdentifiersAreQuotedWithTheDriversQuoteDoubledInside)
{
    auto probe = Probe(false);
    EXPECT_EQ(probe->UTFormatElement("plain"), "\"plain\"");
    // A quote character inside a name is doubled, as SQL requires for delimited identifiers.
    EXPECT_EQ(probe->UTFormatElement("Bob\"s Table"), "\"Bob\"\"s Table\"");
    probe->SetDialect("`", "CHAR");
    EXPECT_EQ(probe->UTFormatElement("a`b"), "`a``b`");
    EXPECT_EQ(probe->SQLSelect(true, "Key", "k").text, "SELECT * FROM `Order Items` WHERE CAST(`Key` as CHAR) = ?");
    // Before any connection there is no quote to use.
    probe->SetDialect(QString(), QString());
    // With no quote character set, the name comes back untouched, even with a blank in it.
    EXPECT_EQ(probe->UTFormatElement("a b"), "a b");
}

TEST_F(ODBCStatementTest, LiteralsFollowTheTypeCode)
{
    // Codes 0, empty, 1, 4, 5, 8, 9, 10, 12, 15 and 18 give a quoted literal with the apostrophe
    // doubled; 2, 3, 6, 7, 11, 13 and 19 give the text bare; 14, 16, 17, 255 and the non-numeric x
    // give an empty literal.
    const struct {
        const char *code;
        const char *literal;
    } cases[] = {{"0", "'it''s'"}, {"", "'it''s'"}, {"1", "'it''s'"},  {"4", "'it''s'"}, {"5", "'it''s'"},
                 {"8", "'it''s'"}, {"9", "'it''s'"}, {"10", "'it''s'"}, {"12", "'it''s'"}, {"15", "'it''s'"},
                 {"18", "'it''s'"}, {"2", "it's"},    {"3", "it's"},    {"6", "it's"},    {"7", "it's"},
                 {"11", "it's"},    {"13", "it's"},   {"19", "it's"},   {"14", ""},       {"16", ""},
                 {"17", ""},        {"255", ""},      {"x", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(StatementProbe::UTSQLDataType(c.code, "it's"), c.literal);
    }
}

TEST_F(ODBCStatementTest, ValuesAreBoundByTypeCodeOrRefusedClearly)
{
    // Codes 2 and 3 bind whole numbers as qlonglong; 7 and 13 bind as sql2 with the text kept, so
    // .5 and -5. pass unchanged; 6 binds a double, 1.5e3 becoming 1500. Code 19 binds qlonglong
    // down to -9223372036854775808 and switches to sql2 for 9223372036854775808, which is one past
    // the 64-bit maximum, and for fractions. In the message the value's semicolon appears as a
    // different character, keeping the message's own ; separators apart.
    const struct {
        const char *type;
        const char *value;
        const char *bound; // empty: refused
        const char *message;
    } cases[] = {
        {"3", "42", "qlonglong:42", ""},
        {"2", "-7", "qlonglong:-7", ""},
        {"7", "3.25", "sql2:3.25", ""},
        {"6", "1.5e3", "double:1500", ""},
        {"13", ".5", "sql2:.5", ""},
        {"7", "-5.", "sql2:-5.", ""},
        {"3", "1234567890123456789", "qlonglong:1234567890123456789", ""},
        {"19", "-9223372036854775808", "qlonglong:-9223372036854775808", ""},
        {"19", "9223372036854775808", "sql2:9223372036854775808", ""},
        {"19", "12345678901234567890", "sql2:12345678901234567890", ""},
        {"19", "2.5", "sql2:2.5", ""},
        {"19", "5 pcs", "", "2;Invalid numeric value;"},
        {"7", "1.2.3", "", "2;Invalid numeric value;"},
        {"3", "+", "", "2;Invalid numeric value;"},
        {"3", "12 pcs", "",
         "2;Invalid numeric value;The value '12 pcs' cannot be written to the numeric field 'Qty' of table 'Order "
         "Items' in database 'Shop' because it is not a number."},
        {"7", "", "", "2;Invalid numeric value;The value '' cannot be written"},
        {"3", "1; DROP TABLE x", "", "2;Invalid numeric value;The value '1； DROP TABLE x' cannot"},
        // No stored type: the value itself, as text.
        {"0", "anything", "QString:anything", ""},
        {"", "7", "QString:7", ""},
        {"8", "14/12/2026", "sql91:14/12/2026", ""},
        {"9", "08:05", "sql92:08:05", ""},
        {"12", "true", "QString:true", ""},
        {"15", "long text", "QString:long text", ""},
        {"14", "AB", "",
         "2;Unsupported field type;Tillerby cannot write a value to the field 'Qty' of table 'Order Items' in database "
         "'Shop' because Tillerby cannot write fields of its type (14)."},
        {"255", "5", "", "2;Unsupported field type;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        // The case's code replaces the fourth entry, which belongs to Qty, and only Qty is mapped,
        // so exactly one value is bound.
        auto probe = Probe(false, QStringLiteral("5,5,7,%1,8,15,10").arg(QString::fromLatin1(c.type)));
        ValuesEmail email({{"vQty", QString::fromUtf8(c.value)}});
        auto map = Group({{"Qty", "vQty"}});
        // An empty bound text marks a case that must throw; its message is compared as a prefix
        // only, so short entries check just the leading number and the title.
        if (*c.bound) {
            const auto statement = probe->SQLInsert(&pVariables, map.get(), &email);
            EXPECT_EQ(describe(statement.parameters), QStringList{QString::fromUtf8(c.bound)});
        } else {
            const QString message = ThrownMessage<DatabaseControllerException>(
                [&] { probe->SQLInsert(&pVariables, map.get(), &email); });
            EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.message))) << message.toStdString();
        }
    }
}
