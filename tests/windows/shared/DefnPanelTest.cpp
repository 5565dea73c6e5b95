/*
 * Tests the shared definition-page behaviour through the AppleScript completion page. The fixture
 * swaps in its own update hub, window handler, error collector and change flag, and publishes two
 * script names before any page is built. Listener windows log each group they receive, so tests
 * can check who was told, in what order and how often. The tests cover listener bookkeeping,
 * QueryUser, loading, validation and saving of the chosen name, and refilling the menu when the
 * list is republished.
 */
#include "TestSupport.h"
#include "common/Globals.h"
#include "definitions/AppleScriptParams.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "scripts/APSFolder.h"
#include "ui/base/AppleScriptPopupMenu.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/dialogs/WindowHandler.h"
#include "windows/pages/AppleScriptPanel.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A listener window as the test window and the mail browsers are: it keeps what it is told.
class ListenerWindow : public BaseWindow {
public:
    // The log is owned by the fixture and outlives every listener window.
    ListenerWindow(QString name, QStringList *log) : pName(std::move(name)), pLog(log) {}
    // Logs "name:ParamName=AppleScriptName", or "name:none" for a null group, and keeps the
    // pointer so tests can compare identities.
    void RefreshParameters(std::shared_ptr<DefnParams> params) override
    {
        received.push_back(params);
        pLog->append(pName + ":" + (params ? params->GetParamName() + "=" + params->GetAttribute("AppleScriptName").ToString()
                                           : QStringLiteral("none")));
    }
    std::vector<std::shared_ptr<DefnParams>> received;

private:
    QString pName;
    QStringList *pLog;
};

// The hub, the window handler and the error collector of a running program, with the
// AppleScript names "Archive Mail" and "Ring & Bell" published.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // All four globals are restored in TearDown, so every test starts from the program's own
        // values.
        pSaved = {gNotifyListener, gWindowHandler, gError, gAllowChange};
        gNotifyListener = &pHub;
        gWindowHandler = &pWindows;
        gError = &pErrors;
        gAllowChange = true;
        // Published before any panel exists, because a page reads the list when it is built.
        pHub.SetListenerData(nullptr, APSFolder::kNotifyName, "Archive Mail,Ring & Bell");
    }
    void TearDown() override
    {
        // QPointer data is null once the window has deleted itself on close, so delete is then a
        // no-op.
        delete a.data();
        delete b.data();
        pErrors.Clear();
        gNotifyListener = pSaved.hub;
        gWindowHandler = pSaved.handler;
        gError = pSaved.errors;
        gAllowChange = pSaved.allowChange;
    }

    ListenerWindow *openListener(const QString &name)
    {
        auto *window = new ListenerWindow(name, &log);
        // Closing schedules deletion, which the QPointer members a and b observe.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        return window;
    }
    // Two open listener windows, A added before B.
    void addListenersAB(DefnPanel &panel)
    {
        a = openListener("A");
        b = openListener("B");
        panel.AddListener(a);
        panel.AddListener(b);
    }
    // ASSERT_GE only leaves this helper, not the test. Stepping with arrow keys makes the choice
    // take the user's path, which raises Changed.
    void choose(AppleScriptPanel &panel, const QString &name)
    {
        AppleScriptPopupMenu *menu = panel.AppleScriptName_PM();
        const int row = menu->findText(name);
        ASSERT_GE(row, 0) << name.toStdString();
        // The user's choice: focus the menu and step to the row with the keys.
        menu->setFocus();
        while (menu->currentIndex() < row)
            QTest::keyClick(menu, Qt::Key_Down);
        while (menu->currentIndex() > row)
            QTest::keyClick(menu, Qt::Key_Up);
    }

    UpdateNotifier pHub;
    WindowHandler pWindows;
    Errors pErrors;
    QStringList log;
    QPointer<ListenerWindow> a;
    QPointer<ListenerWindow> b;

private:
    struct {
        UpdateNotifier *hub;
        WindowHandler *handler;
        Errors *errors;
        bool allowChange;
    } pSaved{};
};

// ---- the page base ----

TEST_F(PanelTest, ChangeWithoutListenersOnlyRaisesChanged)
{
    AppleScriptPanel panel;
    panel.Initialise(nullptr);
    // Changed carries the page that changed; with no listeners that is the only effect.
    QSignalSpy changed(&panel, &DefnPanel::Changed);
    panel.TriggerChange();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<DefnPanel *>(), &panel);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(PanelTest, ListenersAreToldNewestFirstEachWithItsOwnGroupAndOnlyOnce)
{
    AppleScriptPanel panel;
    panel.Initialise(nullptr);
    addListenersAB(panel);
    // A repeated add and a null remove must leave the listener count at two.
    panel.AddListener(a);
    panel.RemoveListener(nullptr);
    EXPECT_EQ(panel.ListenerCount(), 2);

    choose(panel, "Archive Mail");
    // B is told before A, though added after it. Each gets its own group, distinct from the page's
    // own Params.
    EXPECT_EQ(log, QStringList({"B:AppleScriptDetails=Archive Mail", "A:AppleScriptDetails=Archive Mail"}));
    ASSERT_EQ(a->received.size(), 1u);
    EXPECT_NE(a->received[0], b->received[0]);
    EXPECT_NE(a->received[0], panel.Params());

    panel.RemoveListener(b);
    log.clear();
    panel.TriggerChange();
    EXPECT_EQ(log, QStringList({"A:AppleScriptDetails=Archive Mail"}));
}

TEST_F(PanelTest, ClosedListenerIsDroppedAtTheNextChangeAndToldNothing)
{
    AppleScriptPanel panel;
    panel.Initialise(nullptr);
    addListenersAB(panel);
    // Close only schedules deletion, so B still exists at the next change but must be skipped and
    // dropped.
    b->close();
    panel.TriggerChange();
    EXPECT_EQ(log, QStringList({"A:AppleScriptDetails=None"}));
    EXPECT_EQ(panel.ListenerCount(), 1);
    // Once deleted, the window is still not called.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return b.isNull(); }));
    log.clear();
    panel.TriggerChange();
    EXPECT_EQ(log, QStringList({"A:AppleScriptDetails=None"}));
}

TEST_F(PanelTest, QueryUserAnswersTheNumberOfTheCaptionPressed)
{
    AppleScriptPanel panel;
    QPointer<ListenerWindow> window = openListener("W");
    QString detail;
    // Clicks the visible "Later" button and returns the dialog's result as the answer.
    DialogSeam::SetAnswerer([&detail](QDialog *sheet) {
        sheet->show();
        detail = sheet->findChild<QLabel *>("QueryDesc_ST")->text();
        for (QPushButton *button : sheet->findChildren<QPushButton *>())
            if (button->text() == "Later" && button->isVisible())
                QTest::mouseClick(button, Qt::LeftButton);
        return sheet->result();
    });
    // The detail "Open * now?" takes "Orders" for the star. "Later" is the second of the captions
    // Now, Later, Never, so the answer is 2.
    EXPECT_EQ(panel.QueryUser("Open *?;Open * now?;Now,Later,Never", "May.xml;Orders", window), 2);
    DialogSeam::ClearAnswerers();
    EXPECT_EQ(detail, "Open Orders now?");
    delete window.data();
}

// ---- the completion page ----

TEST_F(PanelTest, CompletionPageLaysOutItsControls)
{
    AppleScriptPanel panel;
    // The page keeps a fixed 423 by 88 size, and all controls must fit inside it.
    EXPECT_EQ(panel.size(), QSize(423, 88));
    EXPECT_EQ(panel.Caption_ST(0)->text(), "execute AppleScript / Application :");
    EXPECT_EQ(panel.Test_PB()->text(), "Test");
    EXPECT_FALSE(panel.Test_PB()->isDefault());
    const QRect menu = panel.AppleScriptName_PM()->geometry();
    const QRect label = panel.Caption_ST(0)->geometry();
    const QRect test = panel.Test_PB()->geometry();
    EXPECT_LE(label.right(), menu.left());
    // The caption stays on one line: wrapped, its second line would be cut off.
    const QLabel *caption = panel.Caption_ST(0);
    // A caption wider than its label would wrap and lose its second line.
    EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), label.width());
    EXPECT_GT(test.top(), menu.bottom());
    EXPECT_EQ(test.right(), menu.right());
    EXPECT_TRUE(QRect(0, 0, 423, 88).contains(menu.united(label).united(test)));
    // The rows: "None", a separator and the published names, "None" chosen.
    AppleScriptPopupMenu *pm = panel.AppleScriptName_PM();
    // Four rows: "None", a separator, "Archive Mail" and "Ring & Bell", so index 3 is the second
    // name.
    ASSERT_EQ(pm->count(), 4);
    EXPECT_EQ(pm->itemText(3), "Ring & Bell");
    EXPECT_EQ(pm->GetText(), "None");
}

TEST_F(PanelTest, EmptyListGivesTheSingleRowNone)
{
    // An empty list leaves only "None", with no separator row.
    pHub.Notify(nullptr, APSFolder::kNotifyName, "");
    AppleScriptPanel panel;
    EXPECT_EQ(panel.AppleScriptName_PM()->count(), 1);
    EXPECT_EQ(panel.AppleScriptName_PM()->GetText(), "None");
}

// Loading: what a stored group shows, with the wizard's loading flag down.
TEST_F(PanelTest, LoadingShowsTheStoredNameWithoutMarkingAChange)
{
    // Each case gives a stored value (null: key not set), whether no group is passed, the expected
    // shown text and the expected Test button state.
    struct Case {
        const char *stored; // nullptr: key missing
        bool noGroup;
        const char *shown;
        bool testEnabled;
    };
    const Case cases[] = {
        {nullptr, true, "None", false},
        {nullptr, false, "None", false},
        {"", false, "None", false},
        {"archive mail", false, "Archive Mail", true},
        {"Ring & Bell", false, "Ring & Bell", true},
        {"Gone Script", false, "None", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        AppleScriptPanel panel;
        QSignalSpy changed(&panel, &DefnPanel::Changed);
        auto group = std::make_shared<AppleScriptParams>("AppleScriptDetails");
        if (c.stored)
            group->SetAttribute("AppleScriptName", QString(c.stored));
        // The flag is lowered as the wizard does while loading, then raised again before the
        // checks.
        gAllowChange = false;
        panel.Initialise(c.noGroup ? nullptr : group);
        gAllowChange = true;
        EXPECT_EQ(panel.AppleScriptName_PM()->GetText(), c.shown);
        EXPECT_EQ(panel.Test_PB()->isEnabled(), c.testEnabled);
        EXPECT_TRUE(panel.Complete());
        EXPECT_EQ(changed.size(), 0);
        if (c.noGroup) {
            // Without a group the page makes an empty one under the same parameter name.
            EXPECT_EQ(panel.Params()->GetParamName(), "AppleScriptDetails");
            EXPECT_EQ(panel.Params()->Count(), 0);
        } else {
            EXPECT_EQ(panel.Params(), group);
            // Loading never rewrites what is stored.
            EXPECT_EQ(group->HasKey("AppleScriptName"), c.stored != nullptr);
            if (c.stored) {
                EXPECT_EQ(group->GetAttribute("AppleScriptName").ToString(), c.stored);
            }
        }
    }
}

TEST_F(PanelTest, UserChoiceMarksChangedEnablesTestAndIsSavedIntoTheKeptGroup)
{
    AppleScriptPanel panel;
    auto group = std::make_shared<AppleScriptParams>("AppleScriptDetails");
    group->SetAttribute("AppleScriptName", QString("ring & bell"));
    panel.Initialise(group);
    QSignalSpy changed(&panel, &DefnPanel::Changed);

    choose(panel, "Archive Mail");
    EXPECT_EQ(changed.size(), 1);
    // Idle brings the Test button's enabled state up to date with the choice.
    panel.Idle();
    EXPECT_TRUE(panel.Test_PB()->isEnabled());
    // CurrentValues is a new group; the kept one still holds the stored name.
    std::shared_ptr<DefnParams> current = panel.CurrentValues();
    EXPECT_NE(current, group);
    EXPECT_NE(std::dynamic_pointer_cast<AppleScriptParams>(current), nullptr);
    EXPECT_EQ(current->GetAttribute("AppleScriptName").ToString(), "Archive Mail");
    EXPECT_EQ(group->GetAttribute("AppleScriptName").ToString(), "ring & bell");

    // Save writes into the group given to Initialise and returns that same group.
    EXPECT_EQ(panel.Save(), group);
    EXPECT_EQ(group->GetAttribute("AppleScriptName").ToString(), "Archive Mail");

    choose(panel, "None");
    panel.Idle();
    EXPECT_FALSE(panel.Test_PB()->isEnabled());
    panel.Save();
    // Choosing "None" stores the literal text "None", not an empty value.
    EXPECT_EQ(group->GetAttribute("AppleScriptName").ToString(), "None");
}

TEST_F(PanelTest, SavingACaseVariantWritesTheNameAsListed)
{
    AppleScriptPanel panel;
    auto group = std::make_shared<AppleScriptParams>("AppleScriptDetails");
    group->SetAttribute("AppleScriptName", QString("RING & BELL"));
    panel.Initialise(group);
    // A case variant passes validation, but Save rewrites it with the listed spelling.
    panel.Validate();
    EXPECT_EQ(pErrors.GetMaxLevel(), 0);
    panel.Save();
    EXPECT_EQ(group->GetAttribute("AppleScriptName").ToString(), "Ring & Bell");
}

TEST_F(PanelTest, ValidationReportsAndCorrectsAnUnknownName)
{
    struct Case {
        const char *stored;
        bool reported;
    };
    // Only a name absent from the list is reported. "NONE" and an empty name are accepted as
    // "None".
    const Case cases[] = {{"Gone Script", true}, {"archive mail", false}, {"NONE", false}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        pErrors.Clear();
        AppleScriptPanel panel;
        QPointer<ListenerWindow> listener = openListener("L");
        panel.AddListener(listener);
        QSignalSpy changed(&panel, &DefnPanel::Changed);
        auto group = std::make_shared<AppleScriptParams>("AppleScriptDetails");
        group->SetAttribute("AppleScriptName", QString(c.stored));
        // The flag is down as during loading, yet the correction below must still raise Changed
        // once.
        gAllowChange = false;
        panel.Initialise(group);
        panel.Validate();
        gAllowChange = true;
        EXPECT_EQ(changed.size(), c.reported ? 1 : 0);
        if (c.reported) {
            ASSERT_TRUE(pErrors.GetErrorList());
            // The message must name the stored script.
            EXPECT_EQ(pErrors.GetErrorList()->GetMessages(),
                      QStringList(
                      "2;Specified AppleScript/Application unknown;The specified AppleScript/Application "
                      "(Gone Script) does not appear in the list of available AppleScripts/Applications."));
            // The unknown name is rewritten to "None" in the stored group.
            EXPECT_EQ(group->GetAttribute("AppleScriptName").ToString(), "None");
        } else {
            EXPECT_EQ(pErrors.GetMaxLevel(), 0);
            EXPECT_EQ(group->GetAttribute("AppleScriptName").ToString(), c.stored);
        }
        delete listener.data();
    }
}

TEST_F(PanelTest, RepublishedListRefillsTheMenuKeepingAListedChoiceWithoutMarkingAChange)
{
    AppleScriptPanel panel;
    panel.Initialise(nullptr);
    choose(panel, "Ring & Bell");
    QSignalSpy changed(&panel, &DefnPanel::Changed);

    // Three names give five rows. The chosen "Ring & Bell" is still listed, so it stays chosen.
    pHub.Notify(nullptr, APSFolder::kNotifyName, "Archive Mail,New Script,Ring & Bell");
    EXPECT_EQ(panel.AppleScriptName_PM()->count(), 5);
    EXPECT_EQ(panel.AppleScriptName_PM()->GetText(), "Ring & Bell");
    // Once the choice is no longer listed the menu falls back to "None". Neither refill raises
    // Changed or leaves the flag lowered.
    pHub.Notify(nullptr, APSFolder::kNotifyName, "Archive Mail");
    EXPECT_EQ(panel.AppleScriptName_PM()->GetText(), "None");
    EXPECT_EQ(changed.size(), 0);
    EXPECT_TRUE(gAllowChange);
}

TEST_F(PanelTest, ClosedPageLeavesTheHub)
{
    {
        AppleScriptPanel panel;
        // A page registers itself with the hub when built and leaves it when destroyed. The later
        // Notify must reach no destroyed page.
        EXPECT_EQ(pHub.GetNumberOfListeners(nullptr, APSFolder::kNotifyName), 1);
    }
    EXPECT_EQ(pHub.GetNumberOfListeners(nullptr, APSFolder::kNotifyName), 0);
    pHub.Notify(nullptr, APSFolder::kNotifyName, "Other");
}

} // namespace
