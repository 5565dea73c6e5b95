/*
 * Checks the behaviour shared by six bound popup menu classes by running each test over the
 * Members table, then the extras of the script, database and mailbox menus, and finally the
 * delivery of name lists through an UpdateNotifier hub. A list arrives as a comma-separated string
 * through Refresh or Load. The menu shows None, a separator, the names and any class-specific
 * tail, and tries to keep or restore a chosen name. The tests also pin how gAllowChange reads
 * while rows are rebuilt: false during the rebuild's index changes and ListChanged, and back to
 * its earlier value afterwards.
 */
#include "PopupTestSupport.h"
#include "common/Globals.h"
#include "ui/base/AppleScriptPopupMenu.h"
#include "ui/base/DatabasePopupMenu.h"
#include "ui/base/DefnScriptPopupMenu.h"
#include "ui/base/FieldNamePopupMenu.h"
#include "ui/base/MailboxNamePopupMenu.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/VariableNamePopupMenu.h"

#include <QStandardItemModel>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Row texts the menus put first: None at row 0, and a separator row written as a single dash.
const QString kNone = QStringLiteral("None");
const QString kSep = QStringLiteral("-");

// Each bound class, made fresh, with the row that its list adds after the names.
struct Member {
    const char *name;
    // Returns a new menu with no parent; each test wraps it in a unique_ptr, so the caller owns
    // it.
    std::function<BoundPopupMenu *()> make;
    // Rows the class appends after the names. Only DefnScriptPopupMenu has any, and they stay even
    // when the list is empty.
    QStringList tail;
    // Whether Load with a selection selects the matching row (true) or leaves row 0 (false); see
    // the Load test.
    bool keepsLoadSelection;
};

const std::vector<Member> &Members()
{
    // Built once on first use and shared by every test, so the entries must stay stateless
    // factories.
    static const std::vector<Member> members = {
        {"FieldNamePopupMenu", [] { return new FieldNamePopupMenu; }, {}, true},
        {"VariableNamePopupMenu", [] { return new VariableNamePopupMenu; }, {}, true},
        {"DefnScriptPopupMenu", [] { return new DefnScriptPopupMenu; }, {kSep, QStringLiteral("Edit Scripts...")}, false},
        {"AppleScriptPopupMenu", [] { return new AppleScriptPopupMenu; }, {}, false},
        {"DatabasePopupMenu", [] { return new DatabasePopupMenu; }, {}, false},
        {"MailboxNamePopupMenu", [] { return new MailboxNamePopupMenu; }, {}, true},
    };
    return members;
}

class BoundPopupMenuTest : public ::testing::Test {
protected:
    // Constructed before each test body and destroyed after it, so every test has one, including
    // the hub tests that derive from this fixture.
    AllowChangeRestorer restorer;
};

TEST_F(BoundPopupMenuTest, RowsAreNoneSeparatorAndNamesInOrder)
{
    for (const Member &member : Members()) {
        std::unique_ptr<BoundPopupMenu> menu(member.make());
        // '!!' inside a piece becomes a comma, '&' is doubled as 'R&&D', and the duplicate B keeps
        // its own row.
        menu->Refresh(QStringLiteral("B,R&D,Sales!!East,B"), QStringLiteral("any"));
        EXPECT_EQ(HeldRows(*menu), QStringList({kNone, kSep, QStringLiteral("B"), QStringLiteral("R&&D"),
                                                QStringLiteral("Sales,East"), QStringLiteral("B")}) + member.tail)
            << member.name;
        EXPECT_EQ(menu->currentIndex(), 0) << member.name;

        // An empty list drops the separator too, leaving None plus any tail, still at row 0.
        menu->Refresh(QString(), QStringLiteral("any"));
        EXPECT_EQ(HeldRows(*menu), QStringList({kNone}) + member.tail) << member.name;
        EXPECT_EQ(menu->currentIndex(), 0) << member.name;
    }
}

TEST_F(BoundPopupMenuTest, RepublishedListKeepsTheChosenNameWhileItIsListed)
{
    struct Case {
        const char *list;
        const char *selected; // held text after the refresh
    };
    // Each case starts from 'Amount' chosen in 'Total,Amount'. A case-insensitive match keeps the
    // choice, but the held text takes the new row's spelling. With two matches ('Amount,X,amount')
    // the later one wins, and no match or an empty list falls back to None.
    const Case cases[] = {
        {"Amount,Date", "Amount"}, {"Date,AMOUNT", "AMOUNT"}, {"Amount,X,amount", "amount"}, {"Date,Total", "None"}, {"", "None"},
    };
    for (const Member &member : Members()) {
        for (const Case &c : cases) {
            std::unique_ptr<BoundPopupMenu> menu(member.make());
            menu->Refresh(QStringLiteral("Total,Amount"), QString());
            menu->SelectItem(QStringLiteral("Amount"));
            ASSERT_EQ(menu->Text(), QStringLiteral("Amount")) << member.name;

            menu->Refresh(QString::fromUtf8(c.list), QString());
            EXPECT_EQ(menu->Text(), QString::fromUtf8(c.selected)) << member.name << " " << c.list;
            // Falling back must also put the index at row 0, not just show the None text.
            if (QString::fromUtf8(c.selected) == kNone) {
                EXPECT_EQ(menu->currentIndex(), 0) << member.name << " " << c.list;
            }
        }
    }
}

TEST_F(BoundPopupMenuTest, LoadSelectsTheLastEqualPieceWhereTheMemberKeepsSelections)
{
    for (const Member &member : Members()) {
        std::unique_ptr<BoundPopupMenu> menu(member.make());
        // The rows are None, -, Subject, From, subject, so the last case-insensitive match for
        // SUBJECT is row 4; classes whose flag is false stay at 0.
        menu->Load(QStringLiteral("Subject,From,subject"), QString(), QStringLiteral("SUBJECT"));
        EXPECT_EQ(menu->currentIndex(), member.keepsLoadSelection ? 4 : 0) << member.name;
        // A selection that is not listed, or an empty one, leaves row 0 even after an earlier Load
        // selected row 4.
        menu->Load(QStringLiteral("Subject,From"), QString(), QStringLiteral("Missing"));
        EXPECT_EQ(menu->currentIndex(), 0) << member.name;
        menu->Load(QStringLiteral("Subject,From"), QString(), QString());
        EXPECT_EQ(menu->currentIndex(), 0) << member.name;
    }
}

TEST_F(BoundPopupMenuTest, EveryRebuildClearsAllowChangeAndGivesItsValueBack)
{
    for (const bool before : {true, false}) {
        for (const Member &member : Members()) {
            std::unique_ptr<BoundPopupMenu> menu(member.make());
            QList<bool> duringChange;
            // Records gAllowChange at each index change, including the changes made inside a
            // rebuild.
            QObject::connect(menu.get(), &QComboBox::currentIndexChanged, [&] { duringChange.append(gAllowChange); });
            gAllowChange = before;
            menu->Refresh(QStringLiteral("A,B"), QString());
            menu->SelectItem(QStringLiteral("B"));
            menu->Load(QStringLiteral("A,C"), QString(), QStringLiteral("C"));
            EXPECT_EQ(gAllowChange, before) << member.name;
            // The Refresh, the SelectItem and the Load each move the index. The first change, from
            // Refresh, must see false whatever was set before. A true may appear only when the
            // flag was true to begin with.
            ASSERT_GE(duringChange.size(), 3) << member.name;
            EXPECT_FALSE(duringChange.first()) << member.name;
            EXPECT_EQ(duringChange.contains(true), before) << member.name << ": only SelectItem's change may see true";
        }
    }
}

TEST_F(BoundPopupMenuTest, ListChangedComesAfterRefreshWithAllowChangeStillFalse)
{
    gAllowChange = true;
    DefnScriptPopupMenu scripts;
    AppleScriptPopupMenu appleScripts;
    DatabasePopupMenu databases;
    QStringList seen;
    // Each watcher captures its menu and id by value and the log by reference, and logs the row
    // count and gAllowChange when ListChanged fires.
    auto watch = [&](ExtdPopupMenu *menu, const QString &id) {
        return [&seen, menu, id] {
            seen.append(id + QStringLiteral(" ") + QString::number(menu->count()) + (gAllowChange ? QStringLiteral(" true") : QStringLiteral(" false")));
        };
    };
    QObject::connect(&scripts, &DefnScriptPopupMenu::ListChanged, watch(&scripts, QStringLiteral("S")));
    QObject::connect(&appleScripts, &AppleScriptPopupMenu::ListChanged, watch(&appleScripts, QStringLiteral("A")));
    QObject::connect(&databases, &DatabasePopupMenu::ListChanged, watch(&databases, QStringLiteral("D")));

    // The expected log has one entry per menu, so Load raises no ListChanged and Refresh raises it
    // once, after the new rows exist. The script menu then holds None, -, x, y, z, -, Edit
    // Scripts... (7 rows) and the others hold five.
    for (BoundPopupMenu *menu : std::initializer_list<BoundPopupMenu *>{&scripts, &appleScripts, &databases}) {
        menu->Load(QStringLiteral("x,y"), QString(), QString());
        menu->Refresh(QStringLiteral("x,y,z"), QString());
    }

    EXPECT_EQ(seen, QStringList({QStringLiteral("S 7 false"), QStringLiteral("A 5 false"), QStringLiteral("D 5 false")}));
    // gAllowChange was set to true before the rebuilds and must read true again once they finish.
    EXPECT_TRUE(gAllowChange);
}

TEST_F(BoundPopupMenuTest, ScriptMenuEndsWithEditScripts)
{
    DefnScriptPopupMenu menu;
    menu.Load(QStringLiteral("S1,S2"), QString(), QString());
    EXPECT_EQ(HeldRows(menu), QStringList({kNone, kSep, QStringLiteral("S1"), QStringLiteral("S2"), kSep, QStringLiteral("Edit Scripts...")}));
    // With no names the list's own separator goes, as in the first test, but the tail keeps its
    // separator, so one is left.
    menu.Load(QString(), QString(), QString());
    EXPECT_EQ(HeldRows(menu), QStringList({kNone, kSep, QStringLiteral("Edit Scripts...")}));
    EXPECT_EQ(menu.currentIndex(), 0);
}

TEST_F(BoundPopupMenuTest, SetValueTakesTheFirstEqualRowFromRowZero)
{
    DatabasePopupMenu menu;
    // Rows: None 0, - 1, Sales 2, Stock 3, sales 4, R&&D 5.
    menu.Refresh(QStringLiteral("Sales,Stock,sales,R&D"), QString());
    struct Case {
        const char *name;
        int row;
    };
    // SetValue picks the first case-insensitive match, so SALES gives 2, not 4, and 'none' matches
    // row 0. It compares against the held text, so 'R&&D' finds row 5 while 'R&D' misses. Any miss
    // returns to row 0 rather than staying at the preset row 3.
    const Case cases[] = {{"SALES", 2}, {"stock", 3}, {"none", 0}, {"", 0}, {"R&&D", 5}, {"R&D", 0}, {"Gone", 0}};
    for (const Case &c : cases) {
        menu.setCurrentIndex(3);
        gAllowChange = true;
        menu.SetValue(QString::fromUtf8(c.name));
        EXPECT_EQ(menu.currentIndex(), c.row) << c.name;
        EXPECT_TRUE(gAllowChange) << c.name;
    }
    menu.SelectItem(QStringLiteral("sales"));
    EXPECT_EQ(menu.currentIndex(), 4) << "SelectItem takes the later row";
}

TEST_F(BoundPopupMenuTest, MailboxMenuTrimsNamesAndDropsBlankOnes)
{
    MailboxNamePopupMenu menu;
    EXPECT_EQ(HeldRows(menu), QStringList({kNone}));
    // SplitMenuNames puts None and a separator before the names and ends with one empty string; an
    // empty input gives only None.
    EXPECT_EQ(menu.SplitMenuNames(QStringLiteral("a,b")), QStringList({kNone, kSep, QStringLiteral("a"), QStringLiteral("b"), QString()}));
    EXPECT_EQ(menu.SplitMenuNames(QString()), QStringList({kNone}));

    // Names are trimmed, blank pieces are dropped and a '-' piece becomes a separator row; 'sent'
    // matches 'Sent' at row 4 regardless of case.
    menu.Load(QStringLiteral(" Inbox , , - , Sent"), QString(), QStringLiteral("sent"));
    EXPECT_EQ(HeldRows(menu), QStringList({kNone, kSep, QStringLiteral("Inbox"), kSep, QStringLiteral("Sent")}));
    EXPECT_EQ(menu.currentIndex(), 4);
    auto *items = qobject_cast<QStandardItemModel *>(menu.model());
    ASSERT_NE(items, nullptr);
    // The separator made from the list, at row 3, is not enabled.
    EXPECT_FALSE(items->item(3)->flags() & Qt::ItemIsEnabled);

    // The row matched for the previous choice is the one actually added for it.
    menu.Refresh(QStringLiteral(" ,  ,Archive, Sent ,Junk"), QString());
    EXPECT_EQ(HeldRows(menu), QStringList({kNone, kSep, QStringLiteral("Archive"), QStringLiteral("Sent"), QStringLiteral("Junk")}));
    EXPECT_EQ(menu.Text(), QStringLiteral("Sent"));
    EXPECT_EQ(menu.currentIndex(), 3);

    // The selection 'r&d' still finds row 3, whose held text is 'R&&D', so Load matches the name
    // as listed, before '&' is doubled.
    menu.Load(QStringLiteral("Inbox,R&D"), QString(), QStringLiteral("r&d"));
    EXPECT_EQ(menu.currentIndex(), 3);
    menu.Refresh(QStringLiteral("R&D , Inbox"), QString());
    // Refresh moves R&D to row 2 after trimming; the choice survives, and GetText returns the name
    // without the doubled ampersand.
    EXPECT_EQ(menu.GetText(), QStringLiteral("R&D"));
}

class BoundPopupMenuHubTest : public BoundPopupMenuTest {
protected:
    // The hub is constructed before the windows and destroyed after them; the menus made with a
    // window as their parent are deleted with that window.
    UpdateNotifier hub;
    QWidget editor;
    QWidget otherEditor;

private:
    // Last, so the hub is put back before the windows go.
    HubInstaller pInstalled{&hub};
};

TEST_F(BoundPopupMenuHubTest, WindowListsReachOnlyTheirWindowsMenus)
{
    auto *keyField = new FieldNamePopupMenu(&editor);
    auto *otherKeyField = new FieldNamePopupMenu(&otherEditor);
    keyField->ParentNotifyName = QStringLiteral("FieldNames");
    otherKeyField->ParentNotifyName = QStringLiteral("FieldNames");
    hub.AddListener(&editor, keyField);
    hub.AddListener(&otherEditor, otherKeyField);

    // Notifying one window reaches only the menus registered under that window.
    hub.Notify(&editor, QStringLiteral("FieldNames"), QStringLiteral("Amount,Date"));

    EXPECT_EQ(HeldRows(*keyField), QStringList({kNone, kSep, QStringLiteral("Amount"), QStringLiteral("Date")}));
    // The other window's menu is never loaded, so it has no rows at all, not even None, and its
    // GetData stays empty.
    EXPECT_EQ(otherKeyField->count(), 0);
    EXPECT_EQ(keyField->GetData(), QStringLiteral("Amount,Date"));
    EXPECT_EQ(otherKeyField->GetData(), QString());
}

TEST_F(BoundPopupMenuHubTest, ApplicationListsReachTheMenusOfEveryWindow)
{
    // Stores application-wide data (window nullptr) before any menu exists; AddAndLoadListener
    // then fills each new menu from it.
    hub.SetListenerData(nullptr, QStringLiteral("BASICScriptNames"), QStringLiteral("S1"));
    auto *scripts = new DefnScriptPopupMenu(&editor);
    auto *otherScripts = new DefnScriptPopupMenu(&otherEditor);
    for (DefnScriptPopupMenu *menu : {scripts, otherScripts}) {
        menu->ParentNotifyName = QStringLiteral("BASICScriptNames");
        hub.AddAndLoadListener(nullptr, menu, QString());
    }
    EXPECT_EQ(HeldRows(*scripts), QStringList({kNone, kSep, QStringLiteral("S1"), kSep, QStringLiteral("Edit Scripts...")}));

    scripts->SelectItem(QStringLiteral("S1"));
    // The new list keeps scripts on S1. otherScripts, which chose nothing, stays at None with 6
    // rows: None, -, S0, S1, -, Edit Scripts....
    hub.Notify(nullptr, QStringLiteral("BASICScriptNames"), QStringLiteral("S0,S1"));

    EXPECT_EQ(scripts->Text(), QStringLiteral("S1"));
    EXPECT_EQ(otherScripts->Text(), kNone);
    EXPECT_EQ(otherScripts->count(), 6);
    EXPECT_EQ(scripts->GetData(), QStringLiteral("S0,S1"));

    hub.RemoveListener(nullptr, otherScripts);
    delete scripts; // leaves the hub without RemoveListener
    // This notification reaches neither menu: the removed one keeps its 6 rows, and a listener
    // count of 0 shows the hub no longer counts the deleted menu either.
    hub.Notify(nullptr, QStringLiteral("BASICScriptNames"), QStringLiteral("S2"));
    EXPECT_EQ(otherScripts->count(), 6);
    EXPECT_EQ(hub.GetNumberOfListeners(nullptr, QStringLiteral("BASICScriptNames")), 0);
}

}
