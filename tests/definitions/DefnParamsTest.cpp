/*
 * Unit tests for the keyed groups of definition values. A group looks keys up without regard to
 * case, keeps them in insertion order, reads missing keys as a nil value, deletes a key when given
 * nil, and holds nested groups by shared pointer. A table of factories builds each concrete group
 * kind, so the same checks run on every kind against the defaults a fresh one must hold. Further
 * cases cover the no-argument Validate reaching the override, the leading-digit reading of
 * numbers, and the name tidying done by a variable group's Normalise.
 */
#include "definitions/AppleScriptParams.h"
#include "definitions/DatabaseFieldsParams.h"
#include "definitions/DatabaseParams.h"
#include "definitions/DatabaseSelectionParams.h"
#include "definitions/EmailParams.h"
#include "definitions/EmailSelectionParams.h"
#include "definitions/NotificationEmailParams.h"
#include "definitions/ProcessObject.h"
#include "definitions/VariableParams.h"
#include "definitions/VariablesParams.h"
#include "platform/RuntimeException.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// One row per concrete group kind. className labels failures through SCOPED_TRACE. make builds a
// fresh instance on each call, so no two checks share state. entries lists the keys and text
// values a new group must hold, compared position by position.
struct NewGroupCase {
    const char *className;
    std::function<std::shared_ptr<DefnParams>()> make;
    QList<std::pair<QString, QString>> entries; // what a new group holds, in order
};

const QList<NewGroupCase> &newGroupCases()
{
    // Built once, on first call, as a function-local static; each lambda returns a new object
    // every time it runs. An empty entries list means the new group must hold no key at all: for
    // example, VariablesParams must have Count() 0.
    static const QList<NewGroupCase> cases = {
        {"EmailParams", [] { return std::make_shared<EmailParams>("EmailDetails"); }, {{"EmailMode", "0"}}},
        {"EmailSelectionParams", [] { return std::make_shared<EmailSelectionParams>("EmailSelectionDetails"); },
         {{"SelectionType", "All"}}},
        {"VariablesParams", [] { return std::make_shared<VariablesParams>("VariablesDetails"); }, {}},
        {"VariableParams", [] { return std::make_shared<VariableParams>("Variable"); }, {}},
        {"DatabaseParams", [] { return std::make_shared<DatabaseParams>("DatabaseDetails"); }, {{"DatabaseMode", "0"}}},
        {"DatabaseSelectionParams", [] { return std::make_shared<DatabaseSelectionParams>("DatabaseSelectionDetails"); }, {}},
        {"DatabaseFieldsParams", [] { return std::make_shared<DatabaseFieldsParams>("DatabaseFieldsDetails"); }, {}},
        {"NotificationEmailParams", [] { return std::make_shared<NotificationEmailParams>("NotificationEmailDetails"); }, {}},
        {"AppleScriptParams", [] { return std::make_shared<AppleScriptParams>("AppleScriptDetails"); }, {}},
    };
    return cases;
}

}

// A lookup of an absent key returns a nil value whose text, number and group readings are an empty
// string, 0 and null. The lookup must not insert the key, so the group keeps its one present key.
TEST(DefnParams, MissingKeyReadsAsNoValueWithoutAddingIt)
{
    DefnParams group("Probe");
    group.SetAttribute("Present", QStringLiteral("x"));
    const DefnValue value = group.GetAttribute("Absent");
    EXPECT_TRUE(value.IsNil());
    EXPECT_EQ(value.ToString(), QString());
    EXPECT_EQ(value.ToNumber(), 0);
    EXPECT_EQ(value.ToGroup(), nullptr);
    EXPECT_FALSE(group.HasKey("Absent"));
    EXPECT_EQ(group.Count(), 1);
}

// Assigning a default-constructed (nil) value deletes the key that matches without case, so
// lowercase b removes B. Doing the same for a key never set changes nothing, and Count stays 1.
TEST(DefnParams, SettingNoValueRemovesThePresentKeyOnly)
{
    DefnParams group("Probe");
    group.SetAttribute("A", QStringLiteral("1"));
    group.SetAttribute("B", QStringLiteral("2"));
    group.SetAttribute("b", DefnValue());
    EXPECT_EQ(group.Count(), 1);
    EXPECT_FALSE(group.HasKey("B"));
    group.SetAttribute("Never", DefnValue());
    EXPECT_EQ(group.Count(), 1);
    EXPECT_EQ(group.GetAttribute("A").ToString(), "1");
}

// Setting variableName after VariableName replaces the value in the first slot rather than adding
// a fourth key, so Count stays 3. The first key is compared in lower case, so either spelling may
// be the one kept.
TEST(DefnParams, KeysMatchWithoutCaseAndKeepTheirOrder)
{
    DefnParams group("Probe");
    group.SetAttribute("VariableName", QStringLiteral("Old"));
    group.SetAttribute("ExtractMethod", QStringLiteral("None"));
    group.SetAttribute("Zeta", QStringLiteral("z"));
    group.SetAttribute("variableName", QStringLiteral("New"));

    EXPECT_EQ(group.Count(), 3);
    EXPECT_EQ(group.GetAttribute("VARIABLENAME").ToString(), "New");
    EXPECT_TRUE(group.HasKey("extractmethod"));
    ASSERT_EQ(group.Count(), 3);
    EXPECT_EQ(group.Key(0).toLower(), "variablename");
    EXPECT_EQ(group.Key(1), "ExtractMethod");
    EXPECT_EQ(group.Key(2), "Zeta");
    // Key throws OutOfBoundsException both for an index equal to Count and for a negative index.
    EXPECT_THROW(group.Key(3), OutOfBoundsException);
    EXPECT_THROW(group.Key(-1), OutOfBoundsException);

    group.Remove("zeta");
    EXPECT_EQ(group.Count(), 2);
    group.Clear();
    EXPECT_EQ(group.Count(), 0);
}

// Setting a group value stores the shared pointer itself. The fetched pointer equals the original,
// and adding a key through it raises the original's Count from 0 to 1.
TEST(DefnParams, NestedGroupIsSharedNotCopied)
{
    DefnParams root;
    auto variables = std::make_shared<VariablesParams>("VariablesDetails");
    root.SetAttribute("VariablesDetails", variables);
    auto fetched = root.GetAttribute("variablesdetails").ToGroup<VariablesParams>();
    ASSERT_EQ(fetched, variables);
    fetched->SetAttribute("Total", std::make_shared<VariableParams>("VariableDetails"));
    EXPECT_EQ(variables->Count(), 1);
    // Read as text a group is empty, and asking for the wrong class gives none.
    EXPECT_EQ(root.GetAttribute("VariablesDetails").ToString(), QString());
    EXPECT_EQ(root.GetAttribute("VariablesDetails").ToGroup<EmailParams>(), nullptr);
    // The dictionary handed out is the group's own.
    root.GetDictionary().Value("Extra", QStringLiteral("x"));
    EXPECT_TRUE(root.HasKey("EXTRA"));
}

// A group built without a name reports the name Current and starts with no keys.
TEST(DefnParams, RootGroupIsNamedCurrentAndEmpty)
{
    DefnParams root;
    EXPECT_EQ(root.GetParamName(), "Current");
    EXPECT_EQ(root.Count(), 0);
}

// For each kind, checks the position, the text value and an upper-case lookup of every default. A
// Count mismatch ends the whole test through ASSERT, before Key(i) could go out of range.
TEST(DefnParams, NewGroupsHoldOnlyTheirDefaults)
{
    for (const NewGroupCase &c : newGroupCases()) {
        SCOPED_TRACE(c.className);
        const auto group = c.make();
        ASSERT_EQ(group->Count(), c.entries.size());
        for (int i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(group->Key(i), c.entries.at(i).first);
            EXPECT_EQ(group->GetAttribute(c.entries.at(i).first).ToString(), c.entries.at(i).second);
            EXPECT_TRUE(group->HasKey(c.entries.at(i).first.toUpper()));
        }
    }
}

// The base Equals is expected to return false in all three calls (itself, a twin and null), and
// the base GetProcessObject to return null. EmailParams overrides both and DatabaseParams
// overrides GetProcessObject, so those rows skip the matching checks.
TEST(DefnParams, BaseBehaviourOfEveryGroup)
{
    for (const NewGroupCase &c : newGroupCases()) {
        SCOPED_TRACE(c.className);
        const auto group = c.make();
        const auto other = c.make();
        // Only the mail-source group compares groups, and it does so in its own code.
        if (QByteArray(c.className) != "EmailParams") {
            EXPECT_FALSE(group->Equals(group.get()));
            EXPECT_FALSE(group->Equals(other.get()));
            EXPECT_FALSE(group->Equals(nullptr));
        }
        if (QByteArray(c.className) != "EmailParams" && QByteArray(c.className) != "DatabaseParams") {
            EXPECT_EQ(group->GetProcessObject(nullptr), nullptr);
        }
    }
}

// Calling the no-argument Validate through a base reference must reach the override exactly once,
// with a null definition. Seen starts non-null, so a call that never set it would fail the second
// check.
TEST(DefnParams, ValidateWithoutDefinitionRunsTheCheckWithNone)
{
    // The using-declaration keeps the base's other Validate overload visible beside the override,
    // which would otherwise hide it.
    class Probe : public DefnParams {
    public:
        using DefnParams::DefnParams;
        using DefnParams::Validate;
        void Validate(Definition *definition) override
        {
            ++Calls;
            Seen = definition;
        }
        int Calls = 0;
        Definition *Seen = reinterpret_cast<Definition *>(1);
    };
    Probe probe("Probe");
    DefnParams &asBase = probe;
    asBase.Validate();
    EXPECT_EQ(probe.Calls, 1);
    EXPECT_EQ(probe.Seen, nullptr);
}

// Leading whitespace is skipped, an optional sign is read, then digits up to the first non-digit.
// With no digits after that, the result is 0. For example, 4x gives 4, while All, x1 and a lone
// minus give 0.
TEST(DefnValue, NumbersReadAsTheirLeadingDigits)
{
    const QList<std::pair<QString, qint64>> cases = {
        {"12", 12}, {" 3 ", 3}, {"4x", 4}, {"-2", -2}, {"+7", 7}, {"", 0}, {"All", 0}, {"x1", 0}, {"-", 0},
    };
    for (const auto &[text, number] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(DefnValue(text).ToNumber(), number);
    }
}

// Normalise trims surrounding whitespace (tabs and carriage returns included) and turns each empty
// () pair into []. A ( that is unmatched or has content is left alone. A second run gives the same
// name. A group without VariableName gains that key with empty text.
TEST(VariableParams, NormaliseTidiesTheName)
{
    const QList<std::pair<QString, QString>> cases = {
        {"  Total() ", "Total[]"},
        {"a()b()", "a[]b[]"},
        {"\tPlain\r", "Plain"},
        {"(x) and (", "(x) and ("},
        {"Items[]", "Items[]"},
    };
    for (const auto &[before, after] : cases) {
        SCOPED_TRACE(before.toStdString());
        VariableParams variable("VariableDetails");
        variable.SetAttribute("VariableName", before);
        variable.SetAttribute("ExtractMethod", QStringLiteral("None"));
        variable.Normalise();
        EXPECT_EQ(variable.GetAttribute("VariableName").ToString(), after);
        // Normalise must neither add nor drop keys: the two set here stay two.
        EXPECT_EQ(variable.Count(), 2);
        variable.Normalise();
        EXPECT_EQ(variable.GetAttribute("VariableName").ToString(), after);
    }
    VariableParams unnamed("VariableDetails");
    unnamed.Normalise();
    EXPECT_TRUE(unnamed.HasKey("VariableName"));
    EXPECT_EQ(unnamed.GetAttribute("VariableName").ToString(), QString());
}
