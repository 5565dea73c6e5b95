/*
 * Tests two popup menus. EmailFieldNamePopupMenu's Load takes the given list as its rows exactly,
 * adding no None or separator, and selects the last row that matches the selection regardless of
 * case. EncodingsPopupMenu lists PlatformEncodings, builds its rows only when Event_Open runs, and
 * is set and read by encoding name. For both, the tests check how gAllowChange reads while rows
 * change and afterwards.
 */
#include "PopupTestSupport.h"
#include "ui/base/EmailFieldNamePopupMenu.h"
#include "ui/base/EncodingsPopupMenu.h"

#include <QSet>
#include <QStandardItemModel>
#include <QStringDecoder>
#include <gtest/gtest.h>

namespace {

// Twenty-six pieces: the dashes sit at indices 1 and 22, and Subject at 8.
const QString kVariableFields = QStringLiteral(
    "None,-,All Headers,Date,From,To,Cc,Bcc,Subject,Message Id,Local Date,Local Time,Local DateTime,SQL Date,SQL Time,"
    "SQL DateTime,GMT Date,GMT Time,GMT DateTime,Body of Email,Body of Email (Plain Text),Body of Email (HTML Text),-,"
    "Attachments,Constant,Complex");

class EmailFieldNamePopupMenuTest : public ::testing::Test {
protected:
    AllowChangeRestorer restorer;
    EmailFieldNamePopupMenu menu;
};

TEST_F(EmailFieldNamePopupMenuTest, LoadSelectsTheLastItemEqualToTheSelection)
{
    struct Case {
        const char *list;
        const char *selection;
        int row;
    };
    // Rows match the pieces one for one, so 'DATE' in 'None,Date,-,date' gives the later row 3,
    // and an empty or unlisted selection gives row 0.
    const Case cases[] = {
        {"None,-,Date,From", "", 0},
        {"None,-,Date,From", "from", 3},
        {"None,-,Date,From", "Subject", 0},
        {"None,Date,-,date", "DATE", 3},
        {"Date,From", "", 0},
    };
    for (const Case &c : cases) {
        menu.Load(QString::fromUtf8(c.list), QString::fromUtf8(c.selection));
        EXPECT_EQ(menu.currentIndex(), c.row) << c.list << " / " << c.selection;
    }
}

TEST_F(EmailFieldNamePopupMenuTest, VariablePageListGivesTwentySixRowsWithTwoSeparators)
{
    gAllowChange = true;
    menu.Load(kVariableFields, QStringLiteral("subject"));

    EXPECT_EQ(menu.count(), 26);
    EXPECT_EQ(menu.currentIndex(), 8);
    EXPECT_EQ(menu.GetText(), QStringLiteral("Subject"));
    auto *items = qobject_cast<QStandardItemModel *>(menu.model());
    ASSERT_NE(items, nullptr);
    for (int row = 0; row < menu.count(); ++row)
        EXPECT_EQ(bool(items->item(row)->flags() & Qt::ItemIsEnabled), row != 1 && row != 22) << row;
    EXPECT_TRUE(gAllowChange);
}

TEST_F(EmailFieldNamePopupMenuTest, ItemsFollowTheRowConventions)
{
    gAllowChange = false;
    // '!!' becomes a comma and '&' is doubled in the shown text, yet 'r&d' still selects that row;
    // a false gAllowChange stays false.
    menu.Load(QStringLiteral("None,To!!Cc,R&D"), QStringLiteral("r&d"));
    EXPECT_EQ(HeldRows(menu), QStringList({QStringLiteral("None"), QStringLiteral("To,Cc"), QStringLiteral("R&&D")}));
    EXPECT_EQ(menu.currentIndex(), 2);
    EXPECT_FALSE(gAllowChange);
}

class EncodingsPopupMenuTest : public ::testing::Test {
protected:
    AllowChangeRestorer restorer;
    EncodingsPopupMenu menu;

    // Index of the name in PlatformEncodings, which is also its row once the menu is open; -1 when
    // the name is absent.
    int RowOf(const char *name) const
    {
        return int(EncodingsPopupMenu::PlatformEncodings().indexOf(QByteArray(name)));
    }
};

TEST_F(EncodingsPopupMenuTest, PlatformEncodingsAreDistinctDecodableNamesWithUtf8First)
{
    const QList<QByteArray> &encodings = EncodingsPopupMenu::PlatformEncodings();
    ASSERT_FALSE(encodings.isEmpty());
    EXPECT_EQ(encodings.first(), QByteArray("UTF-8"));
    QSet<QString> seen;
    for (const QByteArray &name : encodings) {
        // Every name must build a valid QStringDecoder and appear only once, ignoring case.
        EXPECT_TRUE(QStringDecoder(name.constData()).isValid()) << name.constData();
        EXPECT_FALSE(seen.contains(QString::fromLatin1(name).toLower())) << name.constData();
        seen.insert(QString::fromLatin1(name).toLower());
    }
    for (const char *expected : {"ISO-8859-1", "windows-1252", "Shift_JIS", "KOI8-R", "UTF-16LE", "macintosh"})
        EXPECT_GE(RowOf(expected), 0) << expected;
}

TEST_F(EncodingsPopupMenuTest, OpenRaisedOnceAfterRowsExistAndRowZeroIsSelected)
{
    // Before Event_Open the menu has no rows and reports an empty encoding.
    EXPECT_EQ(menu.count(), 0);
    EXPECT_EQ(menu.GetSelectedEncoding(), QByteArray());
    QStringList opened;
    QObject::connect(&menu, &EncodingsPopupMenu::Open, [&] {
        opened.append(QStringLiteral("%1 rows, row %2, allow %3")
                          .arg(menu.count())
                          .arg(menu.currentIndex())
                          .arg(gAllowChange ? QStringLiteral("true") : QStringLiteral("false")));
    });
    QList<bool> allowDuringChange;
    QObject::connect(&menu, &EncodingsPopupMenu::Change, [&] { allowDuringChange.append(gAllowChange); });
    gAllowChange = true;

    menu.show();
    // Open is expected exactly once, after all rows exist, with row 0 chosen and gAllowChange back
    // to true. The Change signals raised while the rows are filled see false.
    menu.Event_Open();

    const int total = int(EncodingsPopupMenu::PlatformEncodings().size());
    EXPECT_EQ(opened, QStringList({QStringLiteral("%1 rows, row 0, allow true").arg(total)}));
    EXPECT_FALSE(allowDuringChange.isEmpty());
    EXPECT_FALSE(allowDuringChange.contains(true)) << "building the rows is no user edit";
    for (int row = 0; row < total; ++row)
        EXPECT_EQ(menu.RowText(row).toLatin1(), EncodingsPopupMenu::PlatformEncodings()[row]) << row;
}

TEST_F(EncodingsPopupMenuTest, SetSelectedEncodingFindsTheNameIgnoringCase)
{
    menu.Event_Open();
    struct Case {
        QVariant value;
        int row;
    };
    // QString and QByteArray values are both accepted and matched ignoring case; unknown, empty
    // and null values fall back to row 0 from the preset row 3.
    const Case cases[] = {
        {QStringLiteral("utf-8"), RowOf("UTF-8")},
        {QStringLiteral("WINDOWS-1252"), RowOf("windows-1252")},
        {QByteArray("shift_jis"), RowOf("Shift_JIS")},
        {QStringLiteral("no-such-encoding"), 0},
        {QString(), 0},
        {QVariant(), 0},
    };
    for (const Case &c : cases) {
        menu.setCurrentIndex(3);
        menu.SetSelectedEncoding(c.value);
        EXPECT_EQ(menu.currentIndex(), c.row) << c.value.toString().toStdString();
    }
}

TEST_F(EncodingsPopupMenuTest, SelectedEncodingDecodesAndItsChangeReachesTheHost)
{
    menu.Event_Open();
    QList<bool> allowDuringChange;
    QObject::connect(&menu, &EncodingsPopupMenu::Change, [&] { allowDuringChange.append(gAllowChange); });
    gAllowChange = true;

    menu.SetSelectedEncoding(QStringLiteral("windows-1252"));

    // Unlike building the rows, this selection raises Change once, with gAllowChange left true.
    EXPECT_EQ(allowDuringChange, QList<bool>({true}));
    const QByteArray encoding = menu.GetSelectedEncoding();
    EXPECT_EQ(encoding, QByteArray("windows-1252"));
    QStringDecoder decoder(encoding.constData());
    // The returned name drives a decoder that yields the character expected for this byte in that
    // encoding.
    EXPECT_EQ(decoder.decode(QByteArray("\x80")), QString(QChar(0x20AC)));

    // With no row chosen, the name is empty.
    menu.setCurrentIndex(-1);
    EXPECT_EQ(menu.GetSelectedEncoding(), QByteArray());
}

}
