/*
 * Drives the database selection page through its public methods and through real key and mouse
 * input, checking how stored key settings load and save and when the page counts as complete.
 * SetUp puts a fresh page in a shown window and points the global notifier at a private hub, so
 * the "FieldNames" and "VariableNames" lists published through it reach only that window's
 * pop-ups. Load publishes both lists before Initialise, with gAllowChange false, so the pop-ups
 * already hold the rows a stored key is matched against. TearDown deletes the window, and the page
 * with it, and restores the globals.
 */
#include "TestSupport.h"
#include "common/Globals.h"
#include "definitions/DatabaseSelectionParams.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/FieldNamePopupMenu.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/VariableNamePopupMenu.h"
#include "windows/pages/DatabaseSelectionPanel.h"

#include <QCheckBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds the group a stored definition would hold by setting each key and value pair in order. An
// empty list gives a group with no keys, as a new definition has.
std::shared_ptr<DatabaseSelectionParams> selectionGroup(const QList<QPair<QString, QString>> &entries)
{
    auto params = std::make_shared<DatabaseSelectionParams>(QStringLiteral("DatabaseSelectionDetails"));
    for (const auto &entry : entries)
        params->SetAttribute(entry.first, DefnValue(entry.second));
    return params;
}

// Joins the four key settings with "|" in a fixed order, so that one string comparison checks all
// of them together.
QString keys(DefnParams &group)
{
    QStringList values;
    for (const char *key : {"KeyFieldName", "KeyVariableName", "KeyAllowDuplicates", "KeyExactMatching"})
        values << group.GetAttribute(QString::fromLatin1(key)).ToString();
    return values.join(QLatin1Char('|'));
}

// The page in a plain window whose "FieldNames" and "VariableNames" are published as the
// database and variables pages publish them.
class DatabaseSelectionPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The globals are saved before they are replaced, so that TearDown can hand them back and
        // later tests see the values they had.
        pSaved = {gNotifyListener, gAllowChange};
        gNotifyListener = &pHub;
        gAllowChange = false;
        window = new BaseWindow;
        panel = new DatabaseSelectionPanel(window);
        window->show();
        // The ASSERT stops the test when the window is not exposed within the far timeout.
        // Choose's key clicks need a window that is actually on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, TestSupport::kFarTimeoutMs));
    }
    void TearDown() override
    {
        // window is a QPointer, so it reads as null if the window is already gone. Deleting the
        // window also deletes the page parented to it.
        delete window.data();
        gNotifyListener = pSaved.hub;
        gAllowChange = pSaved.allowChange;
    }
    // Publishes a comma-separated list under a name for this window only, as the editor's other
    // pages publish theirs.
    void Publish(const char *name, const char *list) { pHub.Notify(window, QLatin1String(name), QLatin1String(list)); }
    // Loads with the editor's lists published first and changes not allowed, then allows them.
    void Load(std::shared_ptr<DefnParams> params)
    {
        Publish("FieldNames", "id,Customer Name,Q&A");
        Publish("VariableNames", "Sender,Order Number");
        // The caller can keep its own reference to the shared group and later compare it with the
        // pointer Save returns.
        panel->Initialise(std::move(params));
        gAllowChange = true;
    }
    void Choose(QComboBox *popup, const QString &text)
    {
        const int row = popup->findText(text);
        // A missing row gives -1. The ASSERT then returns from the helper instead of walking the
        // keys forever.
        ASSERT_GE(row, 0) << text.toStdString();
        popup->setFocus();
        // The keyboard walks to the row, as a user choosing with the arrow keys does.
        while (popup->currentIndex() != row)
            QTest::keyClick(popup, popup->currentIndex() < row ? Qt::Key_Down : Qt::Key_Up);
    }

    QPointer<BaseWindow> window;
    // Raw pointer owned by window. It is only valid until TearDown deletes the window, or until a
    // test replaces it.
    DatabaseSelectionPanel *panel = nullptr;

private:
    UpdateNotifier pHub;
    struct {
        UpdateNotifier *hub;
        bool allowChange;
    } pSaved{};
};

TEST_F(DatabaseSelectionPanelTest, StoredKeysLoadAndSaveAndCompleteNeedsBoth)
{
    // Each case has a trace label, the stored entries, the expected joined keys after loading, and
    // the expected Complete result.
    struct Case {
        const char *label;
        QList<QPair<QString, QString>> entries;
        const char *saved;
        bool complete;
    };
    // In "stored key", the variable "order number" loads as the listed "Order Number", "TRUE"
    // reads as true and "yes" reads as false. A field or variable no longer listed falls back to
    // None, and the page is then incomplete.
    const QList<Case> cases = {
        {"new definition", {}, "None|None|false|false", false},
        {"stored key",
         {{"KeyFieldName", "Customer Name"}, {"KeyVariableName", "order number"}, {"KeyAllowDuplicates", "TRUE"},
          {"KeyExactMatching", "yes"}},
         "Customer Name|Order Number|true|false",
         true},
        // The field pop-up holds "&" doubled, the form the key field is stored in.
        {"ampersand", {{"KeyFieldName", "Q&&A"}, {"KeyVariableName", "Sender"}}, "Q&&A|Sender|false|false", true},
        {"a field no longer listed", {{"KeyFieldName", "gone"}, {"KeyVariableName", "Sender"}},
         "None|Sender|false|false", false},
        {"a variable no longer listed", {{"KeyFieldName", "id"}, {"KeyVariableName", "gone"}}, "id|None|false|false",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Load leaves gAllowChange true, so each case lowers it again to load the next group as
        // the editor does.
        gAllowChange = false;
        auto stored = selectionGroup(c.entries);
        Load(stored);
        EXPECT_EQ(panel->Complete(), c.complete);
        EXPECT_EQ(keys(*panel->CurrentValues()).toStdString(), std::string(c.saved));
        // Save returns the very group it was given rather than a new one. The next line then
        // checks that the page's values were written into it.
        EXPECT_EQ(panel->Save().get(), stored.get());
        EXPECT_EQ(keys(*stored).toStdString(), std::string(c.saved));
        // The mode reads 1 in every case, whatever keys were stored.
        EXPECT_EQ(panel->GetMode(), 1);
    }
}

// The editor makes its pages first and places them after: the pop-ups then follow the lists
// of the window the page is in, not of the page alone.
TEST_F(DatabaseSelectionPanelTest, APagePlacedAfterItWasMadeFollowsItsWindowsLists)
{
    // Deleting the page leaves the window in place. The new page has no parent until setParent, so
    // it must pick up the window's lists once it is placed.
    delete panel;
    panel = new DatabaseSelectionPanel;
    panel->setParent(window);
    Load(selectionGroup({{"KeyFieldName", "Customer Name"}, {"KeyVariableName", "Sender"}}));
    EXPECT_GE(panel->KeyFieldName_PM()->findText(QStringLiteral("Customer Name")), 0);
    EXPECT_GE(panel->KeyVariableName_PM()->findText(QStringLiteral("Order Number")), 0);
    EXPECT_TRUE(panel->Complete());
}

TEST_F(DatabaseSelectionPanelTest, NoFieldLeavesNoVariableAndEveryUserEditIsAChange)
{
    Load(selectionGroup({{"KeyFieldName", "id"}, {"KeyVariableName", "Sender"}}));
    // Made after Load, so it counts only the signals caused by the user's edits below.
    QSignalSpy changed(panel, &DefnPanel::Changed);
    Choose(panel->KeyFieldName_PM(), QStringLiteral("None"));
    EXPECT_EQ(panel->KeyVariableName_PM()->GetText(), QStringLiteral("None"));
    EXPECT_FALSE(panel->KeyVariableName_PM()->isEnabled());
    EXPECT_FALSE(panel->Complete());

    Choose(panel->KeyFieldName_PM(), QStringLiteral("Customer Name"));
    EXPECT_TRUE(panel->KeyVariableName_PM()->isEnabled());
    EXPECT_FALSE(panel->Complete());
    Choose(panel->KeyVariableName_PM(), QStringLiteral("Order Number"));
    EXPECT_TRUE(panel->Complete());

    // Mode 1 enables Duplicate_CB (see the mode test), so the click below can actually tick it.
    panel->SetDatabaseUpdateMode(1);
    QTest::mouseClick(panel->Duplicate_CB(), Qt::LeftButton);
    // At least three choices plus the click. Choose may pass through several rows, each of which
    // can signal, so the check is a lower bound.
    EXPECT_GE(changed.size(), 4);
    const int before = changed.size();

    // A later table without the chosen field falls back to None without marking a change.
    Publish("FieldNames", "other");
    EXPECT_EQ(panel->KeyFieldName_PM()->GetText(), QStringLiteral("None"));
    EXPECT_FALSE(panel->KeyVariableName_PM()->isEnabled());
    EXPECT_EQ(changed.size(), before);
}

TEST_F(DatabaseSelectionPanelTest, TheModeEnablesTheSwitchesAndKeepsTheirMarks)
{
    Load(selectionGroup({{"KeyAllowDuplicates", "true"}, {"KeyExactMatching", "true"}}));
    EXPECT_FALSE(panel->Duplicate_CB()->isEnabled());
    EXPECT_FALSE(panel->Exact_CB()->isEnabled());
    const struct {
        int mode;
        bool duplicates;
        bool exact;
    } cases[] = {{1, true, false}, {2, false, true}, {3, false, true}, {4, false, true}, {5, false, true}, {0, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        panel->SetDatabaseUpdateMode(c.mode);
        EXPECT_EQ(panel->Duplicate_CB()->isEnabled(), c.duplicates);
        EXPECT_EQ(panel->Exact_CB()->isEnabled(), c.exact);
        EXPECT_TRUE(panel->Duplicate_CB()->isChecked());
        EXPECT_TRUE(panel->Exact_CB()->isChecked());
    }
    // Disabled switches still keep their ticks, and Save writes them.
    EXPECT_EQ(keys(*panel->Save()), QStringLiteral("None|None|true|true"));
}

TEST_F(DatabaseSelectionPanelTest, PopUpsWithoutAPublishedListCountAsChosenAndSaveEmpty)
{
    // No list has been published since SetUp, so the pop-ups stay empty. With nothing to choose
    // from, the page still counts as complete.
    panel->Initialise(nullptr);
    EXPECT_EQ(panel->KeyFieldName_PM()->count(), 0);
    EXPECT_TRUE(panel->Complete());
    EXPECT_EQ(keys(*panel->Save()), QStringLiteral("||false|false"));
    // Another window's lists never reach the page.
    BaseWindow other;
    DatabaseSelectionPanel otherPanel(&other);
    gNotifyListener->Notify(&other, QStringLiteral("FieldNames"), QStringLiteral("a,b"));
    // Two published names give four rows, so the menu adds two rows of its own to the list it
    // receives.
    EXPECT_EQ(otherPanel.KeyFieldName_PM()->count(), 4);
    EXPECT_EQ(panel->KeyFieldName_PM()->count(), 0);
}

} // namespace
