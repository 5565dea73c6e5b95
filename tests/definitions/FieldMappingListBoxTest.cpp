/*
 * Tests the list box that pairs each field of a definition with a variable. Its rows come from
 * comma-separated name lists passed to Refresh, and each mapping is written straight into the
 * shared params group given to SetFieldMappings. The helpers build a group from field/variable
 * pairs and render both the group and the rows as "field=variable" text, so each test can compare
 * the two views. The fixture records gAllowChange each time Changed fires, which separates edits
 * raised as user changes from housekeeping ones. Several tests depend on call order: group first,
 * then fields, then variables.
 */
#include "common/Globals.h"
#include "definitions/DatabaseFieldsParams.h"
#include "definitions/FieldMappingListBox.h"
#include "ui/base/PopupTestSupport.h"
#include "ui/base/UpdateNotifier.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kFields = QStringLiteral("FieldNames");
const QString kVariables = QStringLiteral("VariableNames");

// Keys are the field names and values the variables, so a group lists its mappings in insertion
// order; it is handed back as the base type the list box takes.
std::shared_ptr<DefnParams> Group(std::initializer_list<std::pair<const char *, const char *>> mappings)
{
    auto group = std::make_shared<DatabaseFieldsParams>(QStringLiteral("DatabaseFieldsDetails"));
    for (const auto &[field, variable] : mappings)
        group->SetAttribute(QLatin1String(field), QString::fromLatin1(variable));
    return group;
}

// "field=variable" per key, in the group's order.
QStringList Held(const std::shared_ptr<DefnParams> &group)
{
    QStringList held;
    for (int i = 0; i < group->Count(); ++i)
        held << group->Key(i) + u'=' + group->GetAttribute(group->Key(i)).ToString();
    return held;
}

// "field=variable" per row, with "*" after a bold variable.
QStringList Shown(const FieldMappingListBox &list)
{
    QStringList shown;
    for (int row = 0; row < list.ListCount(); ++row)
        shown << list.Cell(row, 0) + u'=' + list.Cell(row, 1) + (list.CellBold(row, 1) ? QStringLiteral("*") : QString());
    return shown;
}

// gAllowChange is forced up for each test and AllowChangeRestorer puts the global back afterwards;
// connecting with list as context ties the recording lambda's lifetime to the list.
class FieldMappingListBoxTest : public ::testing::Test {
protected:
    FieldMappingListBoxTest()
    {
        gAllowChange = true;
        QObject::connect(&list, &FieldMappingListBox::Changed, &list, [this] { changed << gAllowChange; });
    }

    AllowChangeRestorer restorer;
    FieldMappingListBox list;
    QList<bool> changed; // gAllowChange at each Changed
};

// Refreshing the fields renames a kept key to the row's spelling ("A" becomes "a") and deletes
// keys whose field is no longer listed, all without selecting a row or raising Changed.
TEST_F(FieldMappingListBoxTest, FieldListShowsTheGroupAndDropsFieldsThatLeft)
{
    auto group = Group({{"A", "VarA"}, {"B", "VarB"}});
    list.SetFieldMappings(group);
    EXPECT_EQ(list.GetFieldMappings(), group);
    list.Refresh(QStringLiteral("a,C"), QStringLiteral("fieldnames"));

    EXPECT_EQ(Shown(list), QStringList({"a=VarA*", "C=<None>"}));
    EXPECT_EQ(Held(group), QStringList({"a=VarA"}));
    EXPECT_EQ(list.ListIndex(), -1);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(gAllowChange);

    // A field that comes back does not bring its old mapping with it.
    list.Refresh(QStringLiteral("A,B"), kFields);
    EXPECT_EQ(Shown(list), QStringList({"A=VarA*", "B=<None>"}));
    EXPECT_EQ(Held(group), QStringList({"A=VarA"}));
}

// A variable refresh unmaps a row only when its variable is missing as a whole name compared
// without case, and it must leave gAllowChange as it found it, whether up or down.
TEST_F(FieldMappingListBoxTest, VariableListUnmapsOnlyWholeNamesThatHaveGone)
{
    const struct {
        const char *variables;
        bool kept;
    } cases[] = {
        {"Subtotal,Total2", false}, // part of a longer name does not count
        {"subtotal,TOTAL", true},   // letter case ignored
        {"Total", true},
        {"Other", false},
    };
    for (bool allowBefore : {true, false}) {
        for (const auto &c : cases) {
            // A fresh list and group per case, so one case's removal cannot leak into the next;
            // this list hides the fixture's.
            FieldMappingListBox list;
            QList<bool> changed;
            QObject::connect(&list, &FieldMappingListBox::Changed, [&] { changed << gAllowChange; });
            auto group = Group({{"Amount", "Total"}, {"Name", "Who"}});
            list.SetFieldMappings(group);
            // The fields must be shown for this group before a variable refresh may prune it.
            list.Refresh(QStringLiteral("Amount,Name,Free"), kFields);

            gAllowChange = allowBefore;
            list.Refresh(QStringLiteral("Who,") + QLatin1String(c.variables), kVariables);
            EXPECT_EQ(gAllowChange, allowBefore);
            if (c.kept) {
                EXPECT_EQ(Shown(list), QStringList({"Amount=Total*", "Name=Who*", "Free=<None>"})) << c.variables;
                EXPECT_EQ(Held(group), QStringList({"Amount=Total", "Name=Who"})) << c.variables;
                EXPECT_TRUE(changed.isEmpty()) << c.variables;
            } else {
                EXPECT_EQ(Shown(list), QStringList({"Amount=<None>", "Name=Who*", "Free=<None>"})) << c.variables;
                EXPECT_EQ(Held(group), QStringList({"Name=Who"})) << c.variables;
                // Raised while gAllowChange is down, so the page does not count it as an edit.
                EXPECT_EQ(changed, QList<bool>({false})) << c.variables;
            }
        }
    }
}

// AddMapping and RemoveMapping update the row and the group together and raise Changed with
// gAllowChange up.
TEST_F(FieldMappingListBoxTest, AddAndRemoveMappingWriteThroughAndTellTheHost)
{
    auto group = Group({{"C", "Old"}});
    list.SetFieldMappings(group);
    list.Refresh(QStringLiteral("A,B,C"), kFields);

    list.AddMapping(2, QStringLiteral("New"));
    EXPECT_EQ(Shown(list), QStringList({"A=<None>", "B=<None>", "C=New*"}));
    EXPECT_EQ(Held(group), QStringList({"C=New"}));
    EXPECT_EQ(changed, QList<bool>({true}));

    // A new key goes after the existing ones, hence C before A.
    list.AddMapping(0, QStringLiteral("First"));
    EXPECT_EQ(Held(group), QStringList({"C=New", "A=First"}));

    list.RemoveMapping(2);
    EXPECT_EQ(Shown(list), QStringList({"A=First*", "B=<None>", "C=<None>"}));
    EXPECT_EQ(Held(group), QStringList({"A=First"}));
    // Removing an unmapped row changes nothing in the group but still tells the host.
    list.RemoveMapping(1);
    EXPECT_EQ(Held(group), QStringList({"A=First"}));
    // Two adds and two removes give four Changed signals.
    EXPECT_EQ(changed, QList<bool>({true, true, true, true}));

    // "<None>" in any letter case is no mapping.
    list.AddMapping(1, QStringLiteral("<none>"));
    EXPECT_FALSE(list.CellBold(1, 1));
    EXPECT_FALSE(group->HasKey(QStringLiteral("B")));
}

// Any other notify name rebuilds the group from the rows, ignoring the text that comes with it.
TEST_F(FieldMappingListBoxTest, OtherNamesRewriteTheGroupFromTheRows)
{
    auto group = Group({{"A", "X"}});
    list.SetFieldMappings(group);
    list.Refresh(QStringLiteral("A,B,A"), kFields);
    EXPECT_EQ(Shown(list), QStringList({"A=X*", "B=<None>", "A=X*"}));
    EXPECT_EQ(Held(group), QStringList({"A=X"}));

    list.AddMapping(2, QStringLiteral("Later"));
    list.AddMapping(0, QStringLiteral("Earlier"));
    group->SetAttribute(QStringLiteral("Stray"), QStringLiteral("S"));
    // Rows are A=Earlier, B unmapped, A=Later; A is written twice so Later is kept, and Stray has
    // no row, so it goes.
    list.Refresh(QStringLiteral("whatever"), QStringLiteral("SomethingElse"));
    // One key per field; of two rows the later one wins; keys without a row go.
    EXPECT_EQ(Held(group), QStringList({"A=Later"}));
    EXPECT_EQ(Shown(list), QStringList({"A=Earlier*", "B=<None>", "A=Later*"}));
}

// Each step below checks a case where the rows do not yet reflect the group, so rebuilding from
// them would wipe mappings.
TEST_F(FieldMappingListBoxTest, RefreshNeverLosesMappingsItHasNotShown)
{
    // Fields not known yet: the hub sends an empty list.
    auto group = Group({{"A", "X"}, {"B", "Y"}});
    list.SetFieldMappings(group);
    list.Refresh(QString(), kFields);
    list.Refresh(QStringLiteral("X,Y"), kVariables);
    list.Refresh(QString(), QStringLiteral("Other"));
    EXPECT_EQ(list.ListCount(), 0);
    EXPECT_EQ(Held(group), QStringList({"A=X", "B=Y"}));

    // Variables not known yet leave every mapping.
    list.Refresh(QStringLiteral("A,B"), kFields);
    list.Refresh(QString(), kVariables);
    EXPECT_EQ(Shown(list), QStringList({"A=X*", "B=Y*"}));
    EXPECT_EQ(Held(group), QStringList({"A=X", "B=Y"}));

    // Rows built before the group was set show nothing of it.
    FieldMappingListBox early;
    early.Refresh(QStringLiteral("A,B"), kFields);
    early.SetFieldMappings(group);
    early.Refresh(QStringLiteral("X"), kVariables);
    early.Refresh(QString(), QStringLiteral("Other"));
    EXPECT_EQ(Held(group), QStringList({"A=X", "B=Y"}));

    // Rows of another definition's group are not written into the new one.
    auto next = Group({{"A", "Q"}});
    // The rows still hold the old group's fields, so Q,Y must not prune next and the rebuild must
    // not write A=X into it.
    list.SetFieldMappings(next);
    list.Refresh(QStringLiteral("Q,Y"), kVariables);
    list.Refresh(QString(), QStringLiteral("Other"));
    EXPECT_EQ(Held(next), QStringList({"A=Q"}));
    EXPECT_EQ(Held(group), QStringList({"A=X", "B=Y"}));
    // Once the fields are shown for the new group, it follows the rows again.
    list.Refresh(QStringLiteral("A,B"), kFields);
    EXPECT_EQ(Shown(list), QStringList({"A=Q*", "B=<None>"}));
    list.Refresh(QStringLiteral("Y"), kVariables);
    // After the fields are shown, Q is missing from "Y", so A is unmapped and next ends empty.
    EXPECT_EQ(Held(next), QStringList());
}

// Without a group every row is unmapped, and a rebuild does not create one.
TEST_F(FieldMappingListBoxTest, WithoutAGroupEveryFieldIsUnmapped)
{
    list.Refresh(QStringLiteral("A,B"), kFields);
    EXPECT_EQ(Shown(list), QStringList({"A=<None>", "B=<None>"}));
    list.Refresh(QStringLiteral("X"), QStringLiteral("Other"));
    EXPECT_EQ(list.GetFieldMappings(), nullptr);
}

// Load and SelectItem leave the rows, the selection and the group as they were and raise no
// Changed.
TEST_F(FieldMappingListBoxTest, LoadAndSelectItemChangeNothing)
{
    auto group = Group({{"A", "X"}});
    list.SetFieldMappings(group);
    list.Refresh(QStringLiteral("A,B"), kFields);
    list.SetListIndex(1);
    list.Load(QStringLiteral("C,D"), kFields, QStringLiteral("C"));
    list.SelectItem(QStringLiteral("A"));
    EXPECT_EQ(Shown(list), QStringList({"A=X*", "B=<None>"}));
    EXPECT_EQ(list.ListIndex(), 1);
    EXPECT_EQ(Held(group), QStringList({"A=X"}));
    EXPECT_TRUE(changed.isEmpty());
}

// Both names go in ParentNotifyName, so the hub sends this box the field list and the variable
// list of its window.
TEST_F(FieldMappingListBoxTest, FollowsBothListsOfItsWindowThroughTheHub)
{
    QWidget window;
    auto *mapping = new FieldMappingListBox(&window);
    mapping->ParentNotifyName = QStringLiteral("FieldNames,VariableNames");
    EXPECT_EQ(mapping->GetParentNotifyName(), QStringLiteral("FieldNames,VariableNames"));
    EXPECT_EQ(mapping->GetDependantNotifyName(), QString());
    UpdateNotifier hub;
    hub.AddListener(&window, mapping);
    EXPECT_EQ(mapping->ListCount(), 0); // not loaded at registration

    // Publishes the field list for the window; the box takes it before it has a group.
    hub.Notify(&window, QStringLiteral("FieldNames"), QStringLiteral("A,B"));
    auto group = Group({{"B", "Y"}});
    mapping->SetFieldMappings(group);
    // Re-sends the stored field list to this one listener now that the group is set, which
    // produces the bold B=Y row.
    hub.Notify(&window, mapping, QStringLiteral("FieldNames"));
    EXPECT_EQ(Shown(*mapping), QStringList({"A=<None>", "B=Y*"}));

    // The window must be shown and sized so the second row has an on-screen rectangle to click.
    window.resize(300, 200);
    window.show();
    mapping->resize(300, 200);
    EXPECT_EQ(mapping->ListIndex(), -1);
    const QRect second = mapping->visualItemRect(mapping->topLevelItem(1));
    QTest::mouseClick(mapping->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(mapping->ListIndex(), 1);
    mapping->AddMapping(mapping->ListIndex(), QStringLiteral("X"));
    EXPECT_EQ(Held(group), QStringList({"B=X"}));

    // X is not in "Y,Z", so the mapping made by the click is dropped from the row and the group.
    hub.Notify(&window, QStringLiteral("VariableNames"), QStringLiteral("Y,Z"));
    EXPECT_EQ(Shown(*mapping), QStringList({"A=<None>", "B=<None>"}));
    EXPECT_EQ(group->Count(), 0);
    hub.RemoveListener(&window, mapping);
}

} // namespace
