/*
 * Checks how ExtdPopupMenu holds, shows and finds rows. AddRow turns "!!" into "," and doubles "&"
 * in the held text that RowText and Text return, while itemText and GetText give it back with
 * single "&". SelectItem matches names against the shown form, ignoring case, and takes the last
 * equal row it finds from row 1 on. It falls back to row 0 when nothing matches. The
 * FieldNamePopupMenu case shows a subclass that matches against the held form instead.
 */
#include "PopupTestSupport.h"
#include "ui/base/ExtdPopupMenu.h"
#include "ui/base/FieldNamePopupMenu.h"

#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each case lists the name given to AddRow, then the expected RowText/Text, itemText and GetText.
// For example, "a!!&b" is held as "a,&&b" and shown as "a,&b".
TEST(ExtdPopupMenuTest, AddRowTurnsBangsIntoCommasAndDoublesAmpersands)
{
    struct Case {
        const char *name;
        const char *held;
        const char *shown;
        const char *text;
    };
    const Case cases[] = {
        {"Sales!!East", "Sales,East", "Sales,East", "Sales,East"},
        {"R&D", "R&&D", "R&D", "R&D"},
        {"a!!&b", "a,&&b", "a,&b", "a,&b"},
        {"A&&B", "A&&&&B", "A&&B", "A&&B"},
        {"plain", "plain", "plain", "plain"},
    };
    for (const Case &c : cases) {
        ExtdPopupMenu menu;
        menu.AddRow(QString::fromUtf8(c.name));
        // Text and GetText read the current row, so row 0 is selected before they are checked.
        menu.setCurrentIndex(0);
        EXPECT_EQ(menu.RowText(0), QString::fromUtf8(c.held)) << c.name;
        EXPECT_EQ(menu.itemText(0), QString::fromUtf8(c.shown)) << c.name;
        EXPECT_EQ(menu.Text(), QString::fromUtf8(c.held)) << c.name;
        EXPECT_EQ(menu.GetText(), QString::fromUtf8(c.text)) << c.name;
    }
}

TEST(ExtdPopupMenuTest, SelectItemTakesTheLastEqualRowFromRowOne)
{
    ExtdPopupMenu menu;
    for (const char *name : {"None", "-", "R&D", "Sales!!East", "Dup", "dup", "Other"})
        menu.AddRow(QString::fromUtf8(name));
    struct Case {
        const char *name;
        int row;
    };
    // Every case starts from row 6. "r&d" finds "R&D" at row 2 by its shown form, but the held
    // form "R&&D" finds nothing and falls back to row 0. "DUP" equals both "Dup" and "dup" and
    // takes the later row, 5.
    const Case cases[] = {
        {"r&d", 2}, {"R&&D", 0}, {"sales,east", 3}, {"DUP", 5}, {"missing", 0}, {"", 0}, {"Other", 6},
    };
    for (const Case &c : cases) {
        menu.setCurrentIndex(6);
        menu.SelectItem(QString::fromUtf8(c.name));
        EXPECT_EQ(menu.currentIndex(), c.row) << c.name;
    }
}

TEST(ExtdPopupMenuTest, EmptyNameSelectsALaterNoneRow)
{
    ExtdPopupMenu menu;
    for (const char *name : {"None", "-", "A", "none"})
        menu.AddRow(QString::fromUtf8(name));
    // An empty name matches a row named "none" in any case. "none" at row 3 wins over "None" at
    // row 0 because the search starts at row 1.
    menu.SelectItem(QString());
    EXPECT_EQ(menu.currentIndex(), 3);

    ExtdPopupMenu empty;
    // With no rows, SelectItem leaves the index at -1 and GetText is empty.
    empty.SelectItem(QStringLiteral("A"));
    EXPECT_EQ(empty.currentIndex(), -1);
    EXPECT_EQ(empty.GetText(), QString());
}

TEST(ExtdPopupMenuTest, FieldNameMenuComparesRowsAsHeld)
{
    FieldNamePopupMenu menu;
    // The expected indexes put "Amount" at row 2 and "R&D" at row 3, so Refresh puts two rows
    // before the list.
    menu.Refresh(QStringLiteral("Amount,R&D"), QStringLiteral("FieldNames"));
    menu.SelectItem(QStringLiteral("R&&D"));
    EXPECT_EQ(menu.currentIndex(), 3);
    menu.SelectItem(QStringLiteral("R&D"));
    // The unmatched single-"&" spelling falls back to row 0.
    EXPECT_EQ(menu.currentIndex(), 0);
    menu.SelectItem(QStringLiteral("amount"));
    EXPECT_EQ(menu.currentIndex(), 2);
}

TEST(ExtdPopupMenuTest, SeparatorRowCannotBeChosenByTheUser)
{
    ExtdPopupMenu menu;
    for (const char *name : {"None", "-", "A"})
        menu.AddRow(QString::fromUtf8(name));
    // The rows must live in a QStandardItemModel, so that the separator's item flags can be read.
    auto *items = qobject_cast<QStandardItemModel *>(menu.model());
    ASSERT_NE(items, nullptr);
    EXPECT_FALSE(items->item(1)->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(items->item(2)->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(menu.RowText(1), QStringLiteral("-"));

    menu.setCurrentIndex(0);
    // The disabled separator is skipped both ways: Down goes from 0 to 2, and Up goes from 2 back
    // to 0.
    QTest::keyClick(&menu, Qt::Key_Down);
    EXPECT_EQ(menu.currentIndex(), 2);
    QTest::keyClick(&menu, Qt::Key_Up);
    EXPECT_EQ(menu.currentIndex(), 0);
}

}
