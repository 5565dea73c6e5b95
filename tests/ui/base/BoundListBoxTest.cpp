/*
 * Tests the list boxes bound to comma-separated name lists. VariableNameListBox, FieldNameListBox
 * and ScriptNameListBox build one row per name and keep or pick a selection by name, without
 * regard to letter case. DefinitionListBox builds no rows and passes every list on to its host
 * through ListChanged. Each rebuild lowers gAllowChange while the rows change and restores it
 * before raising ListChanged; the fixture's AllowChangeRestorer is held for each test, which sets
 * gAllowChange directly. The hub tests feed lists through an UpdateNotifier installed by
 * HubInstaller, scoped to an editor widget or to the whole application with nullptr.
 */
#include "PopupTestSupport.h"
#include "common/Globals.h"
#include "ui/base/DefinitionListBox.h"
#include "ui/base/FieldNameListBox.h"
#include "ui/base/ScriptNameListBox.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/VariableNameListBox.h"

#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// One ListChanged emission, with gAllowChange as it was on arrival; the defaulted == lets whole
// recordings be compared.
struct Raised {
    QString data;
    QString selection;
    bool allowChange;
    bool operator==(const Raised &) const = default;
};

// Notes every ListChanged with the value gAllowChange had when it arrived.
QList<Raised> *Record(BoundListBox *list)
{
    // The recording lives on the heap and is freed when the list box is destroyed, so the returned
    // pointer is only valid while the list exists. The list is the connection's context, so the
    // lambda stops with it.
    auto *raised = new QList<Raised>;
    QObject::connect(list, &BoundListBox::ListChanged, list, [raised](const QString &data, const QString &selection) {
        raised->append({data, selection, gAllowChange});
    });
    QObject::connect(list, &QObject::destroyed, [raised] { delete raised; });
    return raised;
}

// Reads column 0 of each row.
QStringList Rows(const ExtdListbox &list)
{
    QStringList rows;
    for (int row = 0; row < list.ListCount(); ++row)
        rows.append(list.Cell(row, 0));
    return rows;
}

// The three lists that build their own rows, and whether their Load tells the host.
struct RowBuilder {
    const char *name;
    std::function<BoundListBox *()> make;
    bool loadRaises;
};

const std::vector<RowBuilder> &RowBuilders()
{
    // Built once; loadRaises is true only for VariableNameListBox, whose Load raises ListChanged.
    static const std::vector<RowBuilder> builders = {
        {"VariableNameListBox", [] { return new VariableNameListBox; }, true},
        {"FieldNameListBox", [] { return new FieldNameListBox; }, false},
        {"ScriptNameListBox", [] { return new ScriptNameListBox; }, false},
    };
    return builders;
}

class BoundListBoxTest : public ::testing::Test {
protected:
    AllowChangeRestorer restorer;
};

TEST_F(BoundListBoxTest, RowsAreTheNamesAsListed)
{
    for (const RowBuilder &builder : RowBuilders()) {
        std::unique_ptr<BoundListBox> list(builder.make());
        // Names are split at commas only: spaces, "&", "!!" and duplicate names are kept. The
        // selection "any" is not listed, so row 0 is selected.
        list->Refresh(QStringLiteral("B, a ,R&D,Sales!!East,B"), QStringLiteral("any"));
        EXPECT_EQ(Rows(*list), QStringList({QStringLiteral("B"), QStringLiteral(" a "), QStringLiteral("R&D"),
                                            QStringLiteral("Sales!!East"), QStringLiteral("B")}))
            << builder.name;
        EXPECT_EQ(list->ListIndex(), 0) << builder.name;

        // An empty list leaves no rows and nothing selected.
        list->Refresh(QString(), QStringLiteral("any"));
        EXPECT_EQ(list->ListCount(), 0) << builder.name;
        EXPECT_EQ(list->ListIndex(), -1) << builder.name;
        // Load with a selection on empty data still builds no rows.
        list->Load(QString(), QStringLiteral("any"), QStringLiteral("B"));
        EXPECT_EQ(list->ListCount(), 0) << builder.name;
    }
}

TEST_F(BoundListBoxTest, RefreshKeepsTheSelectedNameWhileItIsListed)
{
    const struct {
        const char *before;  // selected row's name before, empty for none
        const char *data;
        int selected;
    } cases[] = {
        {"Beta", "Alpha,Beta,Gamma", 1},
        {"Beta", "alpha,BETA,gamma", 1},  // letter case ignored
        {"Beta", "Gamma,Beta", 1},        // followed to its new place
        {"Beta", "Alpha,Gamma", 0},       // gone: the first row
        {"", "Alpha,Beta", 0},            // nothing selected before
        {"Beta", "Beta,x,beta", 2},       // the later of equal names
        {"Beta", "Beta", 0},
    };
    for (const RowBuilder &builder : RowBuilders()) {
        for (const auto &c : cases) {
            std::unique_ptr<BoundListBox> list(builder.make());
            list->Refresh(QStringLiteral("Alpha,Beta,Gamma"), QString());
            // Before the second Refresh, "Beta" at row 1 is selected, or nothing is.
            if (*c.before)
                list->SetListIndex(1);
            else
                list->SetListIndex(-1);
            // In "Beta,x,beta" both rows 0 and 2 match without regard to case; the later one, 2,
            // is chosen.
            list->Refresh(QLatin1String(c.data), QString());
            EXPECT_EQ(list->ListIndex(), c.selected) << builder.name << " " << c.data;
        }
    }
}

TEST_F(BoundListBoxTest, LoadSelectsTheGivenNameOrTheFirstRow)
{
    const struct {
        const char *selection;
        int selected;
    } cases[] = {{"Gamma", 2}, {"gAMMA", 2}, {"", 0}, {"Delta", 0}, {"Alpha", 3}};
    for (const RowBuilder &builder : RowBuilders()) {
        for (const auto &c : cases) {
            std::unique_ptr<BoundListBox> list(builder.make());
            // Whatever was selected before does not count for Load.
            list->Refresh(QStringLiteral("Beta,Alpha"), QString());
            // Row 0 is "Beta", which is in the loaded list at row 1, yet Load with an empty
            // selection still picks row 0.
            list->SetListIndex(0);
            list->Load(QStringLiteral("Alpha,Beta,Gamma,Alpha"), QStringLiteral("any"), QLatin1String(c.selection));
            EXPECT_EQ(list->ListIndex(), c.selected) << builder.name << " " << c.selection;
        }
    }
}

TEST_F(BoundListBoxTest, RebuildLowersAllowChangeAndRaisesListChangedAfterRestoringIt)
{
    for (const RowBuilder &builder : RowBuilders()) {
        for (bool before : {true, false}) {
            std::unique_ptr<BoundListBox> list(builder.make());
            QList<bool> duringChange;
            // Each Change emission notes gAllowChange, which must be false for all of them.
            QObject::connect(list.get(), &ExtdListbox::Change, [&] { duringChange << gAllowChange; });
            QList<Raised> *raised = Record(list.get());

            gAllowChange = before;
            list->Refresh(QStringLiteral("A,B"), QStringLiteral("FieldNames"));
            // Restored to whatever it was before, true or false.
            EXPECT_EQ(gAllowChange, before) << builder.name;
            ASSERT_FALSE(duringChange.isEmpty()) << builder.name;
            EXPECT_FALSE(duringChange.contains(true)) << builder.name;
            // Refresh always asks the host to keep its own selection.
            EXPECT_EQ(*raised, QList<Raised>({{QStringLiteral("A,B"), QString(), before}})) << builder.name;

            raised->clear();
            duringChange.clear();
            list->Load(QStringLiteral("B,C"), QStringLiteral("FieldNames"), QStringLiteral("C"));
            EXPECT_EQ(gAllowChange, before) << builder.name;
            EXPECT_FALSE(duringChange.contains(true)) << builder.name;
            // The recorded flag equals before, showing ListChanged arrives after gAllowChange is
            // restored.
            const QList<Raised> expected = builder.loadRaises ? QList<Raised>({{QStringLiteral("B,C"), QString(), before}})
                                                              : QList<Raised>();
            EXPECT_EQ(*raised, expected) << builder.name;
        }
    }
}

TEST_F(BoundListBoxTest, DefinitionListHandsEveryListToItsHostAndBuildsNoRows)
{
    DefinitionListBox list;
    QList<Raised> *raised = Record(&list);
    gAllowChange = true;
    list.Load(QStringLiteral("Orders,Returns"), QStringLiteral("DefinitionNames"), QStringLiteral("Returns"));
    list.Refresh(QStringLiteral("Orders"), QStringLiteral("DefinitionNames"));
    // Load passes its selection to the host; Refresh passes an empty one.
    EXPECT_EQ(*raised, QList<Raised>({{QStringLiteral("Orders,Returns"), QStringLiteral("Returns"), true},
                                      {QStringLiteral("Orders"), QString(), true}}));
    EXPECT_EQ(list.ListCount(), 0);
}

TEST_F(BoundListBoxTest, SelectItemChangesNothing)
{
    for (const RowBuilder &builder : RowBuilders()) {
        std::unique_ptr<BoundListBox> list(builder.make());
        list->Refresh(QStringLiteral("A,B,C"), QString());
        list->SetListIndex(1);
        list->SelectItem(QStringLiteral("C"));
        list->SelectItem(QString());
        EXPECT_EQ(list->ListIndex(), 1) << builder.name;
        // Rows and selection stay as they were, for a listed name and for an empty one.
        EXPECT_EQ(Rows(*list), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    }
}

class BoundListBoxHubTest : public BoundListBoxTest {
protected:
    // The notifier under test, installed as the global hub for each test.
    UpdateNotifier hub;
    QWidget editor;  // the definition editor window that scopes its lists

private:
    // Last, so the hub is put back before the windows go.
    HubInstaller pInstalled{&hub};
};

TEST_F(BoundListBoxHubTest, ListsFollowTheirNameThroughTheHub)
{
    // The data is stored before any listener joins, so AddAndLoadListener can load it.
    hub.SetListenerData(&editor, QStringLiteral("VariableNames"), QStringLiteral("Total,Count"));
    auto *variables = new VariableNameListBox(&editor);
    variables->ParentNotifyName = QStringLiteral("VariableNames");
    EXPECT_EQ(variables->GetParentNotifyName(), QStringLiteral("VariableNames"));
    EXPECT_EQ(variables->GetDependantNotifyName(), QString());
    QList<Raised> *raised = Record(variables);

    // The selection "count" matches "Count" regardless of case, giving index 1.
    hub.AddAndLoadListener(&editor, variables, QStringLiteral("count"));
    EXPECT_EQ(Rows(*variables), QStringList({QStringLiteral("Total"), QStringLiteral("Count")}));
    EXPECT_EQ(variables->ListIndex(), 1);
    EXPECT_EQ(variables->GetData(), QStringLiteral("Total,Count"));

    hub.Notify(&editor, QStringLiteral("VariableNames"), QStringLiteral("Count,Total,Rate"));
    // Refresh follows the selected name "Count" from row 1 to row 0.
    EXPECT_EQ(Rows(*variables), QStringList({QStringLiteral("Count"), QStringLiteral("Total"), QStringLiteral("Rate")}));
    EXPECT_EQ(variables->Text(), QStringLiteral("Count"));
    EXPECT_EQ(variables->GetData(), QStringLiteral("Count,Total,Rate"));
    // One emission from the load and one from the notify.
    ASSERT_EQ(raised->size(), 2);
    EXPECT_EQ(raised->at(1).data, QStringLiteral("Count,Total,Rate"));

    // Left the hub: later lists no longer reach it.
    hub.RemoveListener(&editor, variables);
    hub.Notify(&editor, QStringLiteral("VariableNames"), QStringLiteral("Other"));
    // Still the three rows from before RemoveListener.
    EXPECT_EQ(variables->ListCount(), 3);

    // An application-wide script list, with the name saved for its window.
    hub.SetListenerData(nullptr, QStringLiteral("BASICScriptNames"), QStringLiteral("Tidy,Split"));
    ScriptNameListBox scripts;
    scripts.ParentNotifyName = QStringLiteral("BASICScriptNames");
    hub.AddAndLoadListener(nullptr, &scripts, QStringLiteral("Split"));
    EXPECT_EQ(scripts.Text(), QStringLiteral("Split"));
}

} // namespace
