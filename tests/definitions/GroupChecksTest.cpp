/*
 * Tests the Validate checks of several groups inside a Definition: email selection, variables,
 * notification email and completion AppleScript. The fixture installs its own UpdateNotifier and
 * StringHandler as the globals for each test, so name lists published with SetListenerData reach
 * the checks, and restores the saved pointers afterwards. Each case clears a group, sets its keys,
 * validates it with an emptied error list and compares the reports. Reports are read through the
 * base's Titles and Messages as "number;title" or "number;title;body" strings.
 */
#include "DefinitionTestSupport.h"

#include "definitions/AppleScriptParams.h"
#include "definitions/Definition.h"
#include "definitions/EmailSelectionParams.h"
#include "definitions/NotificationEmailParams.h"
#include "definitions/VariableParams.h"
#include "definitions/VariablesParams.h"
#include "errors/ErrorList.h"
#include "services/StringHandler.h"
#include "ui/base/UpdateNotifier.h"

namespace {

// A definition with default groups, the hub of name lists and the string services.
class GroupChecksTest : public DefinitionTestBase {
protected:
    // The globals are saved before being replaced and the definition is built only after its
    // services are in place.
    void SetUp() override
    {
        DefinitionTestBase::SetUp();
        pSavedNotifier = gNotifyListener;
        pSavedStrings = gStringHandler;
        gNotifyListener = &pNotifier;
        gStringHandler = &pStrings;
        pDefinition = std::make_unique<Definition>(Path("Orders.tyDs"));
    }
    // The definition is destroyed while the test's notifier and string handler are still
    // installed, then the saved globals return.
    void TearDown() override
    {
        pDefinition.reset();
        gNotifyListener = pSavedNotifier;
        gStringHandler = pSavedStrings;
        DefinitionTestBase::TearDown();
    }

    // Returns the definition's own sub-group, so edits through it change what Validate sees.
    std::shared_ptr<DefnParams> Group(const char *key) const { return pDefinition->GetAttribute(key).ToGroup(); }
    void Set(const char *group, const QString &key, const QString &value) { Group(group)->SetAttribute(key, value); }

    // Validates the group alone with a fresh error list.
    void Check(const char *group)
    {
        pErrors.Clear();
        Group(group)->Validate(pDefinition.get());
    }

    // The variable is stored under its own name, so adding a name again replaces the earlier
    // entry.
    std::shared_ptr<VariableParams> AddVariable(const QString &name, const QString &method)
    {
        auto variable = std::make_shared<VariableParams>("VariableDetails");
        variable->SetAttribute("VariableName", name);
        variable->SetAttribute("ExtractMethod", method);
        Group("VariablesDetails")->SetAttribute(name, variable);
        return variable;
    }

    UpdateNotifier pNotifier;
    StringHandler pStrings;
    UpdateNotifier *pSavedNotifier = nullptr;
    StringHandler *pSavedStrings = nullptr;
    std::unique_ptr<Definition> pDefinition;
};

// Title of the only report the selection check gives.
const QString kSelectionTitle = QStringLiteral("2;Invalid email selection criteria.");

}

// The table shows the check runs only when EmailMode reads as a non-zero number and SelectionType
// reads as 2, blanks ignored; it then reports a field of "None" in any case, or an empty value,
// but not a missing field key.
TEST_F(GroupChecksTest, SelectionIsCheckedOnlyForAFieldSelectionOfADefinitionWithASource)
{
    struct Case {
        const char *what;
        const char *mode; // nullptr: "EmailMode" absent
        const char *type;
        const char *field;
        const char *value;
        QStringList titles;
    };
    const QList<Case> cases = {
        {"no source, incomplete selection", "0", "2", "None", "", {}},
        {"source key absent", nullptr, "2", "None", "", {}},
        {"source not a number", "POP3", "2", "None", "", {}},
        {"all messages, nothing chosen", "1", "All", "", "", {}},
        {"type 1, nothing chosen", "2", "1", "", "", {}},
        {"field None", "1", "2", "None", "Order", {kSelectionTitle}},
        {"field none in lower case", "3", "2", "none", "Order", {kSelectionTitle}},
        {"empty value", "4", "2", "Subject", "", {kSelectionTitle}},
        {"no field key at all, value given", "1", "2", nullptr, "Order", {}},
        {"value of spaces counts", "1", "2", "Subject", "   ", {}},
        {"complete selection", "2", "2", "From", "shop@example\\.com", {}},
        {"type with blanks reads as 2", "1", " 2", "Subject", "", {kSelectionTitle}},
    };
    for (const Case &c : cases) {
        const auto source = Group("EmailDetails");
        // A default DefnValue leaves the source key absent, which the table treats like a
        // non-number.
        source->SetAttribute("EmailMode", c.mode ? DefnValue(QString::fromLatin1(c.mode)) : DefnValue());
        const auto selection = Group("EmailSelectionDetails");
        // Cleared each case so a field key from an earlier case cannot linger; EmailMode needs no
        // clearing as it is set every time.
        selection->Clear();
        selection->SetAttribute("SelectionType", QString::fromLatin1(c.type));
        if (c.field)
            selection->SetAttribute("SelectEmailFieldName", QString::fromLatin1(c.field));
        selection->SetAttribute("SelectEmailFieldValue", QString::fromLatin1(c.value));
        Check("EmailSelectionDetails");
        EXPECT_EQ(Titles(), c.titles) << c.what;
        // Checking the key count shows Validate adds and removes no key.
        EXPECT_EQ(selection->Count(), c.field ? 3 : 2) << c.what << ": the check changes nothing";
    }
    // The whole text of the message.
    Set("EmailDetails", "EmailMode", "1");
    Set("EmailSelectionDetails", "SelectEmailFieldName", "None");
    Check("EmailSelectionDetails");
    EXPECT_EQ(Messages(), QStringList{"2;Invalid email selection criteria.;Email selection has been requested however "
                                      "either the email field to be tested and/or the value that it is to contain has "
                                      "not been specified."});
}

// An active selection also compiles its value as a regular expression; the message quotes the
// pattern between a fixed opening and ending.
TEST_F(GroupChecksTest, SelectionPatternThatCannotCompileIsAnErrorOfTheDefinition)
{
    Set("EmailDetails", "EmailMode", "2");
    Set("EmailSelectionDetails", "SelectionType", "2");
    Set("EmailSelectionDetails", "SelectEmailFieldName", "Subject");
    Set("EmailSelectionDetails", "SelectEmailFieldValue", "Order (\\d+");
    Check("EmailSelectionDetails");
    const QStringList messages = Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith("2;Invalid search expression;Tillerby is unable to perform the specified "
                                            "search because an error ("))
        << messages.first().toStdString();
    EXPECT_TRUE(messages.first().endsWith(") has been detected with the regular expression (Order (\\d+) used. "))
        << messages.first().toStdString();

    // Without a source the pattern is never used, so it is not reported.
    Set("EmailDetails", "EmailMode", "0");
    Check("EmailSelectionDetails");
    EXPECT_EQ(Messages(), QStringList());
}

// Script names are published for no particular window; ExtractMethod must equal a whole entry,
// ignoring case, and empty or "None" in any case is skipped.
TEST_F(GroupChecksTest, VariablesNamingAMissingBasicScriptAreReportedAndReset)
{
    pNotifier.SetListenerData(nullptr, "BASICScriptNames", "Tidy,Prices!!Net,Upper Case");
    const auto empty = AddVariable("Plain", "");
    const auto none = AddVariable("Unscripted", "nOnE");
    const auto known = AddVariable("Customer", "upper case");
    const auto missing = AddVariable("Total()", "Sum");
    const auto partial = AddVariable("Name", "Tid");
    // "!!" is not decoded by the list test: the entry is the whole text.
    const auto escaped = AddVariable("Net", "Prices!!Net");
    Check("VariablesDetails");
    // Reports come in insertion order, one per unknown script, and each reported variable has its
    // ExtractMethod set to "None".
    EXPECT_EQ(Messages(),
              (QStringList{"2;Variable refers to unknown BASIC script;The variable 'Total()' references an unknown "
                           "BASIC script 'Sum'. This reference must be resolved for processing to continue.",
                           "2;Variable refers to unknown BASIC script;The variable 'Name' references an unknown "
                           "BASIC script 'Tid'. This reference must be resolved for processing to continue."}));
    EXPECT_EQ(missing->GetAttribute("ExtractMethod").ToString(), "None");
    EXPECT_EQ(partial->GetAttribute("ExtractMethod").ToString(), "None");
    EXPECT_EQ(known->GetAttribute("ExtractMethod").ToString(), "upper case");
    EXPECT_EQ(none->GetAttribute("ExtractMethod").ToString(), "nOnE");
    EXPECT_EQ(empty->GetAttribute("ExtractMethod").ToString(), "");
    EXPECT_EQ(escaped->GetAttribute("ExtractMethod").ToString(), "Prices!!Net");

    // Reset references are not reported again; the check works without a definition too.
    pErrors.Clear();
    // Already reset to "None", the variables are skipped, and Validate also runs with no
    // definition given.
    Group("VariablesDetails")->Validate();
    EXPECT_EQ(Messages(), QStringList());
}

// With no script list published, every variable naming a script is reported.
TEST_F(GroupChecksTest, VariablesAreAllReportedWhenNoScriptListWasPublished)
{
    AddVariable("A", "One");
    AddVariable("B", "Two");
    Check("VariablesDetails");
    EXPECT_EQ(Titles(), (QStringList{"2;Variable refers to unknown BASIC script",
                                     "2;Variable refers to unknown BASIC script"}));
}

// Start and end patterns are compiled only for variables that take their value from a field, start
// before end.
TEST_F(GroupChecksTest, VariablePatternsThatCannotCompileAreErrorsOfTheDefinition)
{
    const struct {
        const char *what;
        const char *field;
        const char *start;
        const char *end;
        QStringList failing;
    } cases[] = {
        {"start", "Subject", "Order (\\d+", "", {"Order (\\d+"}},
        {"end", "Body of Email", "Total:", "[0-9", {"[0-9"}},
        {"both, in that order", "From", "(a", "b)", {"(a", "b)"}},
        {"patterns that compile", "Subject", "Order\\s+", "\\s+confirmed$", {}},
        // Their values come from no field: the patterns the editor left behind are never used.
        {"constant", "constant", "(a", "b)", {}},
        {"complex", "Complex", "(a", "b)", {}},
    };
    for (const auto &c : cases) {
        // Cleared each case so only variable V is checked.
        Group("VariablesDetails")->Clear();
        const auto variable = AddVariable("V", "None");
        variable->SetAttribute("EmailFieldName", QString::fromLatin1(c.field));
        variable->SetAttribute("StartExtractString", QString::fromLatin1(c.start));
        variable->SetAttribute("EndExtractString", QString::fromLatin1(c.end));
        Check("VariablesDetails");
        const QStringList messages = Messages();
        ASSERT_EQ(messages.size(), c.failing.size()) << c.what;
        for (int i = 0; i < messages.size(); ++i) {
            EXPECT_TRUE(messages.at(i).startsWith("2;Invalid search expression;Tillerby is unable to perform the "
                                                  "specified search because an error ("))
                << c.what;
            EXPECT_TRUE(messages.at(i).endsWith(") has been detected with the regular expression (" + c.failing.at(i)
                                                + ") used. "))
                << c.what << ": " << messages.at(i).toStdString();
        }
        EXPECT_EQ(variable->GetAttribute("StartExtractString").ToString(), QString::fromLatin1(c.start))
            << c.what << ": the check changes no pattern";
    }
    // With a missing script as well, each fault is its own message.
    Group("VariablesDetails")->Clear();
    // One variable with both faults gives the script report before the pattern report.
    AddVariable("W", "Gone")->SetAttribute("StartExtractString", QStringLiteral("("));
    Check("VariablesDetails");
    EXPECT_EQ(Titles(), (QStringList{"2;Variable refers to unknown BASIC script", "2;Invalid search expression"}));
}

// The checks run only when NotificationSendEmail reads as true in any case, and they report to,
// from, subject and text in that order.
TEST_F(GroupChecksTest, NotificationIsCheckedOnlyWhenItIsSent)
{
    const QString to = "2;No 'to' address defined for notification email";
    const QString from = "2;No 'from' address defined for notification email";
    const QString badFrom = "2;A notification email specified but invalid 'from' address";
    const QString subject = "2;A notification email specified but no subject defined";
    const QString text = "2;A notification email specified but no message defined";
    struct Case {
        const char *what;
        const char *send;
        // Blank-only values count as empty, a from address must be well formed but may have spaces
        // around it, and the to address is only tested for being present.
        QStringList values; // to, from, subject, text
        QStringList titles;
    };
    const QList<Case> cases = {
        {"not sent, empty", "False", {"", "", "", ""}, {}},
        {"send key absent", nullptr, {"", "", "", ""}, {}},
        {"sent, everything empty", "True", {"", "", "", ""}, {to, from, subject, text}},
        {"sent, in lower case", "true", {"", "", "", ""}, {to, from, subject, text}},
        {"sender of spaces is empty, not malformed", "True", {"a@b.com", "   ", "Hi", "Body"}, {from}},
        {"malformed sender", "True", {"a@b.com", "shop at example", "Hi", "Body"}, {badFrom}},
        {"recipient form is not tested", "True", {"anyone", "shop@example.com", "Hi", "Body"}, {}},
        {"blank subject and text", "True", {"a@b.com", "shop@example.com", " \t", "\r\r"}, {subject, text}},
        {"complete", "True", {"a@b.com", " shop@example.com ", "Hi", "Body"}, {}},
    };
    const QStringList keys = {"NotificationToAddress", "NotificationFromAddress", "NotificationSubject",
                              "NotificationMessageText"};
    for (const Case &c : cases) {
        const auto group = Group("NotificationEmailDetails");
        group->Clear();
        if (c.send)
            group->SetAttribute("NotificationSendEmail", QString::fromLatin1(c.send));
        // keys and values share order, so index i pairs each key with its value.
        for (int i = 0; i < keys.size(); ++i)
            group->SetAttribute(keys[i], c.values[i]);
        Check("NotificationEmailDetails");
        EXPECT_EQ(Titles(), c.titles) << c.what;
    }
    // Bodies end with a space.
    for (const QString &message : Messages())
        EXPECT_TRUE(message.endsWith(". ")) << message.toStdString();
    // The group still holds the complete case, so clearing the sender leaves exactly one report.
    const auto group = Group("NotificationEmailDetails");
    group->SetAttribute("NotificationFromAddress", QString());
    Check("NotificationEmailDetails");
    EXPECT_EQ(Messages().value(0), "2;No 'from' address defined for notification email;A notification email has been "
                                   "specified however a 'from' address has not been defined. ");
}

// A named completion script must match a whole entry of the published AppleScript list, ignoring
// case; absent, empty or "None" in any case skips the check.
TEST_F(GroupChecksTest, CompletionScriptMustBeInTheAppleScriptLibrary)
{
    pNotifier.SetListenerData(nullptr, "AppleScriptNames", "Archive,Open Report");
    struct Case {
        const char *name; // nullptr: absent
        bool reported;
    };
    // "Archive " and "Arch" are reported because a trailing space or a prefix is not a whole
    // match, and the message quotes the name as given.
    const QList<Case> cases = {
        {nullptr, false}, {"", false},           {"None", false},     {"NONE", false},
        {"Archive", false}, {"open report", false}, {"Archive ", true}, {"Arch", true},
    };
    for (const Case &c : cases) {
        const auto group = Group("AppleScriptDetails");
        group->Clear();
        if (c.name)
            group->SetAttribute("AppleScriptName", QString::fromLatin1(c.name));
        Check("AppleScriptDetails");
        if (c.reported)
            EXPECT_EQ(Messages(), QStringList{QStringLiteral("2;Specified AppleScript/Application unknown;The specified "
                                                             "AppleScript/Application (%1) does not appear in the list "
                                                             "of available AppleScripts/Applications.")
                                                  .arg(QString::fromLatin1(c.name))})
                << c.name;
        else
            EXPECT_EQ(Messages(), QStringList()) << (c.name ? c.name : "(absent)");
    }
}
