#include "MenuTestSupport.h"
#include "TestSupport.h"
#include "app/tbTY.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/KeyCodes.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"

#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A window that pages and notes the keys that reach it.
class PagingWindow : public BaseWindow {
public:
    PagingWindow()
    {
        setAttribute(Qt::WA_DeleteOnClose, false);
        SetDesignSize(400, 300);
        // The list sits on an embedded panel, as on the definition editor's pages.
        Panel = new QWidget(this);
        Place(Panel, QStringLiteral("Page_PN"), 0, 0, 400, 250, LockLeft | LockTop | LockRight | LockBottom);
        List = new ExtdListbox(Panel);
        List->setObjectName(QStringLiteral("List_LB"));
        List->setGeometry(10, 10, 300, 200);
        Field = new QLineEdit(this);
        Place(Field, QStringLiteral("Field_EF"), 10, 260, 200, 22, LockLeft | LockTop);
    }

    void PageUp() override { Pages << QStringLiteral("up"); }
    void PageDown() override { Pages << QStringLiteral("down"); }

    QWidget *Panel = nullptr;
    ExtdListbox *List = nullptr;
    QLineEdit *Field = nullptr;
    QStringList Pages;
    QList<int> WindowKeys;

protected:
    bool Event_KeyDown(const QString &key) override
    {
        WindowKeys << KeyCodes::Asc(key);
        return true;
    }
};

class ExtdListboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<PagingWindow>();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), TestSupport::kFarTimeoutMs));
        window->List->setFocus();
        ASSERT_TRUE(TestSupport::WaitFor([this] { return window->List->hasFocus(); }));
    }

    ExtdListbox *List() { return window->List; }

    std::unique_ptr<PagingWindow> window;
};

TEST_F(ExtdListboxTest, PageKeysPageTheOutermostWindowAndNeverReachTheHost)
{
    int hostKeys = 0;
    List()->SetKeyDownHandler([&](const QString &) { ++hostKeys; return false; });
    List()->AddRow(QStringLiteral("a"));
    List()->AddRow(QStringLiteral("b"));
    List()->SetListIndex(0);

    const struct {
        Qt::Key key;
        const char *page;
    } cases[] = {{Qt::Key_PageUp, "up"}, {Qt::Key_PageDown, "down"}};
    for (const auto &c : cases) {
        window->Pages.clear();
        QTest::keyClick(List(), c.key);
        EXPECT_EQ(window->Pages, QStringList({QLatin1String(c.page)}));
        EXPECT_EQ(hostKeys, 0);
        EXPECT_TRUE(window->WindowKeys.isEmpty()) << "a handled key must not go on to the window";
        // The list does not treat the key as its own paging.
        EXPECT_EQ(List()->ListIndex(), 0);
    }
}

TEST_F(ExtdListboxTest, OtherKeysGoToTheHostAndWhatNobodyTakesReachesTheWindow)
{
    for (const char *name : {"a", "b", "c"})
        List()->AddRow(QLatin1String(name));
    List()->SetListIndex(0);

    QStringList hostKeys;
    bool hostTakes = true;
    List()->SetKeyDownHandler([&](const QString &key) { hostKeys << key; return hostTakes; });

    // Taken by the host: the list does not move and the window hears nothing.
    QTest::keyClick(List(), Qt::Key_Down);
    EXPECT_EQ(hostKeys, QStringList({QString(QChar(KeyCodes::kDownArrow))}));
    EXPECT_EQ(List()->ListIndex(), 0);

    // Refused: the list's own handling moves the selection.
    hostTakes = false;
    QTest::keyClick(List(), Qt::Key_Down);
    EXPECT_EQ(List()->ListIndex(), 1);
    EXPECT_TRUE(window->WindowKeys.isEmpty());

    // Refused and not used by the list either: the window's KeyDown gets it.
    QTest::keyClick(List(), Qt::Key_Return);
    EXPECT_EQ(window->WindowKeys, QList<int>({KeyCodes::kReturn}));
    EXPECT_TRUE(window->Pages.isEmpty());
}

// Exposes the list's own key handler, which answers for the host.
class KeyProbe : public ExtdListbox {
public:
    using ExtdListbox::Event_KeyDown;
};

TEST(ExtdListboxKeys, AnswerIsTheHostsAndFalseWithoutOne)
{
    KeyProbe list;
    EXPECT_FALSE(list.Event_KeyDown(QStringLiteral("x")));
    list.SetKeyDownHandler([](const QString &key) { return key == QLatin1String("x"); });
    EXPECT_TRUE(list.Event_KeyDown(QStringLiteral("x")));
    EXPECT_FALSE(list.Event_KeyDown(QStringLiteral("y")));
    // Without a window to page, the paging keys still count as handled.
    EXPECT_TRUE(list.Event_KeyDown(QString(QChar(KeyCodes::kPageUp))));
}

TEST_F(ExtdListboxTest, HasFocusFollowsTheKeyboardFocus)
{
    ExtdListbox fresh;
    EXPECT_FALSE(fresh.HasFocus);

    EXPECT_TRUE(List()->HasFocus);
    window->Field->setFocus();
    ASSERT_TRUE(TestSupport::WaitFor([this] { return window->Field->hasFocus(); }));
    EXPECT_FALSE(List()->HasFocus);
    List()->setFocus();
    ASSERT_TRUE(TestSupport::WaitFor([this] { return List()->hasFocus(); }));
    EXPECT_TRUE(List()->HasFocus);
}

TEST_F(ExtdListboxTest, WhileFocusedTheEditMenuCannotUndoSelectAllOrFind)
{
    MenuBarScope scope;
    // The window would offer all three; the focused list has the last word.
    Menu::SetEnableMenuItems(window.get(), [] {
        EditUndo()->SetText(QStringLiteral("Undo Typing"));
        EditUndo()->SetEnabled(true);
        EditSelectAll()->SetEnabled(true);
    });

    Menu::Instance()->UpdateMenuItems();
    EXPECT_EQ(EditUndo()->Text(), QStringLiteral("Can't Undo"));
    EXPECT_FALSE(EditUndo()->isEnabled());
    EXPECT_FALSE(EditSelectAll()->isEnabled());
    EXPECT_FALSE(EditFind()->isEnabled());

    // Another control in focus: the list has no say.
    window->Field->setFocus();
    ASSERT_TRUE(TestSupport::WaitFor([this] { return window->Field->hasFocus(); }));
    Menu::Instance()->UpdateMenuItems();
    EXPECT_EQ(EditUndo()->Text(), QStringLiteral("Undo Typing"));
    EXPECT_TRUE(EditUndo()->isEnabled());
    EXPECT_TRUE(EditSelectAll()->isEnabled());
    EXPECT_TRUE(EditFind()->isEnabled());

}

TEST(ExtdListboxRows, RowsCellsSelectionAndTags)
{
    ExtdListbox list;
    list.SetColumnCount(2);
    EXPECT_EQ(list.ListIndex(), -1);
    EXPECT_EQ(list.Text(), QString());

    list.AddRow(QStringList({QStringLiteral("From"), QStringLiteral("a@b")}));
    EXPECT_EQ(list.LastIndex(), 0);
    list.AddRow(QStringLiteral("To"));
    list.SetCell(1, 1, QStringLiteral("c@d"));
    list.InsertRow(0, QStringLiteral("Date"));
    EXPECT_EQ(list.LastIndex(), 0);
    EXPECT_EQ(list.ListCount(), 3);
    EXPECT_EQ(list.Cell(1, 0), QStringLiteral("From"));
    EXPECT_EQ(list.Cell(2, 1), QStringLiteral("c@d"));
    EXPECT_EQ(list.Cell(3, 0), QString());
    EXPECT_EQ(list.Cell(0, 2), QString());

    list.SetRowTag(2, QStringLiteral("/tmp/x"));
    list.SetListIndex(2);
    EXPECT_EQ(list.ListIndex(), 2);
    EXPECT_EQ(list.Text(), QStringLiteral("To"));
    EXPECT_EQ(list.RowTag(2).toString(), QStringLiteral("/tmp/x"));
    EXPECT_EQ(list.SelCount(), 1);

    list.SetCellBold(1, 1, true);
    EXPECT_TRUE(list.CellBold(1, 1));
    EXPECT_FALSE(list.CellBold(1, 0));

    // One row at a time unless the host asks for more.
    list.SetSelected(0, true);
    EXPECT_EQ(list.SelCount(), 1);
    list.SetSelectionType(1);
    list.SetSelected(2, true);
    EXPECT_EQ(list.SelCount(), 2);
    EXPECT_TRUE(list.Selected(0));
    EXPECT_EQ(list.ListIndex(), 0);
    list.SetSelectionType(0);

    // An index outside the rows leaves none selected and raises nothing.
    for (int row : {3, -1, 99}) {
        list.SetListIndex(1);
        list.SetListIndex(row);
        EXPECT_EQ(list.ListIndex(), -1) << row;
    }

    list.RemoveRow(0);
    EXPECT_EQ(list.Cell(0, 0), QStringLiteral("From"));
    list.RemoveRow(7);
    EXPECT_EQ(list.ListCount(), 2);
    list.DeleteAllRows();
    EXPECT_EQ(list.ListCount(), 0);
    EXPECT_EQ(list.LastIndex(), -1);
    list.SetListIndex(0);
    EXPECT_EQ(list.ListIndex(), -1);
}

TEST(ExtdListboxRows, HeadingsAndColumnWidthsFollowTheList)
{
    ExtdListbox list;
    list.SetColumnCount(2);
    list.SetHasHeading(true);
    list.SetHeading(0, QStringLiteral("Field Name"));
    list.SetHeading(1, QStringLiteral("Value"));
    EXPECT_TRUE(list.HasHeading());
    EXPECT_EQ(list.Heading(1), QStringLiteral("Value"));

    list.SetColumnWidths(QStringLiteral("10%,90%"));
    list.resize(420, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, TestSupport::kFarTimeoutMs));
    const int total = list.viewport()->width();
    EXPECT_NEAR(list.columnWidth(0), total / 10, 1);
    list.resize(820, 200);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return list.viewport()->width() != total; }));
    EXPECT_NEAR(list.columnWidth(0), list.viewport()->width() / 10, 1);

    // Pixels, and a share of what is left.
    list.SetColumnCount(3);
    list.SetColumnWidths(QStringLiteral("100,*,*"));
    EXPECT_EQ(list.columnWidth(0), 100);
    EXPECT_NEAR(list.columnWidth(1), (list.viewport()->width() - 100) / 2, 1);
}

TEST(ExtdListboxRows, AColumnShownWholeTakesWhatItLacksFromTheWidestOther)
{
    // A browser's columns: sender, subject, date, and a last one the three widths leave no room.
    ExtdListbox list;
    list.SetColumnCount(4);
    list.SetColumnWidths(QStringLiteral("35%,40%,25%"));
    list.SetColumnShowsWhole(2);
    const QString date = QStringLiteral("Mon, 14 Dec 2026 10:03:00 +0000");
    list.AddRow(QStringLiteral("Shop Orders <orders@example.com>"));
    list.SetCell(0, 1, QStringLiteral("Order 1001"));
    // What a column needs for its texts, as the list itself measures them.
    const auto neededFor = [](ExtdListbox &of, int column) { return static_cast<QAbstractItemView &>(of).sizeHintForColumn(column); };
    ExtdListbox probe;
    probe.AddRow(date);
    const int needed = neededFor(probe, 0);
    ASSERT_GT(needed, 0);
    // A quarter of the list is too little for the date, whatever this machine's font.
    list.resize(needed * 3, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, TestSupport::kFarTimeoutMs));
    ASSERT_LT(list.columnWidth(2), needed);

    list.SetCell(0, 2, date);
    EXPECT_GE(list.columnWidth(2), neededFor(list, 2));
    EXPECT_NEAR(list.columnWidth(0), list.viewport()->width() * 35 / 100, 1) << "the sender keeps its share";
    EXPECT_LT(list.columnWidth(1), list.viewport()->width() * 40 / 100) << "the subject gives the date its room";

    // A resize shares the width out again and still shows the date whole.
    const int before = list.viewport()->width();
    list.resize(needed * 3 + 40, 200);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return list.viewport()->width() != before; }));
    EXPECT_GE(list.columnWidth(2), neededFor(list, 2));

    // Too narrow a list: the subject keeps half its share rather than vanish.
    list.resize(needed, 200);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return list.viewport()->width() < needed; }));
    EXPECT_GE(list.columnWidth(1), list.viewport()->width() * 40 / 100 / 2);
}

TEST(ExtdListboxDrag, TheHostFillsTheDragWithAPrivateFlavour)
{
    ExtdListbox list;
    list.SetEnableDrag(true);
    list.AddRow(QStringLiteral("Amount €"));
    list.AddRow(QStringLiteral("Count"));

    // No host handler, or one that refuses: no drag.
    EXPECT_EQ(list.DragRowData(0), nullptr);
    list.SetDragRowHandler([](QMimeData *, int) { return false; });
    EXPECT_EQ(list.DragRowData(0), nullptr);
    // Allowed but empty: nothing to drag.
    list.SetDragRowHandler([](QMimeData *, int) { return true; });
    EXPECT_EQ(list.DragRowData(0), nullptr);

    int draggedRow = -1;
    list.SetDragRowHandler([&](QMimeData *drag, int row) {
        draggedRow = row;
        ExtdListbox::SetFlavourText(drag, QStringLiteral("tyND"), QStringLiteral("{VR:") + list.Cell(row, 0) + QStringLiteral("}"));
        return true;
    });
    std::unique_ptr<QMimeData> drag(list.DragRowData(0));
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(draggedRow, 0);
    EXPECT_EQ(drag->formats(), QStringList({ExtdListbox::FlavourMimeType(QStringLiteral("tyND"))}));
    EXPECT_TRUE(ExtdListbox::HasFlavour(drag.get(), QStringLiteral("tyND")));
    EXPECT_FALSE(ExtdListbox::HasFlavour(drag.get(), QStringLiteral("tyNS")));
    // The reference text itself: no terminator, no length, no byte-order mark.
    EXPECT_EQ(drag->data(ExtdListbox::FlavourMimeType(QStringLiteral("tyND"))),
              QByteArray("{VR:Amount \xE2\x82\xAC}"));
    EXPECT_EQ(ExtdListbox::FlavourText(drag.get(), QStringLiteral("tyND")), QStringLiteral("{VR:Amount €}"));
    EXPECT_EQ(ExtdListbox::FlavourText(drag.get(), QStringLiteral("tyNS")), QString());
}

TEST_F(ExtdListboxTest, DoubleClickOnARowIsRaisedForTheHost)
{
    List()->AddRow(QStringLiteral("a"));
    List()->AddRow(QStringLiteral("b"));
    QSignalSpy doubleClicks(List(), &ExtdListbox::DoubleClick);
    const QRect second = List()->visualItemRect(List()->topLevelItem(1));
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    EXPECT_EQ(doubleClicks.count(), 1);
    EXPECT_EQ(List()->ListIndex(), 1);
}

} // namespace
