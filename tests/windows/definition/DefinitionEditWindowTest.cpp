/*
 * Drives the definition wizard through its own widgets, covering loading, paging by buttons and
 * keys, change marks, saving, closing, dropped files and layout. WizardTestPage stands in for
 * chosen steps through Wizard::SetPageMaker and appends "Initialise N", "Validate N" and "Focus N"
 * to the fixture's log, so tests can compare the exact order of calls. LoggedDefinitionEditWindow
 * overrides the wizard's UT hooks to log its checks and hand out a plain test window. The fixture
 * swaps the global window handler, preferences, string handler and change flag in SetUp and
 * restores them in TearDown. Each test must leave the window deletable through the QPointer, which
 * becomes null once the wizard frees itself.
 */
#include "definitions/DefinitionsFolderTestSupport.h"
#include "MenuTestSupport.h"

#include "app/StoreImportTargets.h"
#include "app/tbTY.h"
#include "common/FileTypes.h"

#include "definitions/AppleScriptParams.h"
#include "definitions/Definition.h"
#include "definitions/DefnParams.h"
#include "definitions/EmailParams.h"
#include "definitions/VariableParams.h"
#include "errors/ApplicationException.h"
#include "platform/CancelException.h"
#include "scripts/APSFolder.h"
#include "services/FileHandler.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/AppleScriptPopupMenu.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "windows/definition/DefinitionEditWindow.h"
#include "windows/pages/AppleScriptPanel.h"
#include "windows/pages/ComplexVariableWindow.h"
#include "windows/pages/DatabaseFieldsPanel.h"
#include "windows/pages/NotificationEmailPanel.h"
#include "windows/pages/VariablePanel.h"
#include "windows/pages/VariablesPanel.h"
#include "ui/fieldeditor/ReferenceFieldEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

// A page standing in for a page class of the wizard that a test needs: it keeps the value
// "Value" of its group, answers the database mode and completeness it is given, and logs
// what the wizard asks of it.
class WizardTestPage : public DefnPanel {
    Q_OBJECT
public:
    // The step number names the group a null load creates and tags every log entry; the log list
    // must outlive the page, since each Log call appends to it.
    WizardTestPage(int page, QStringList *log) : pPage(page), pLog(log) { resize(300, 100); }

    // With throwOnLoad set, the throw comes before any state is touched, so a test can fail the
    // wizard's construction on one chosen step. A null params gets a fresh group named after the
    // step, so Save always has a group to write into. "Initialise N" is logged only after a load
    // that succeeds.
    void Initialise(std::shared_ptr<DefnParams> params) override
    {
        if (throwOnLoad)
            throw ApplicationException(0, QStringLiteral("2;Broken;The page cannot load."));
        pDefnParams = params ? params : std::make_shared<DefnParams>(DefinitionEditWindow::GroupName(pPage));
        // The page's edited text starts as the group's "Value" attribute; for step 1 of the saved
        // definition that is "imap".
        value = pDefnParams->GetAttribute(QStringLiteral("Value")).ToString();
        Log(QStringLiteral("Initialise"));
    }
    // Logs before running the hook, so a hook that inspects the wizard sees it in the middle of
    // validation, as the status-strip test needs.
    void Validate() override
    {
        Log(QStringLiteral("Validate"));
        if (onValidate)
            onValidate();
    }
    // Writes the text back into the same group object the page was loaded with and returns that
    // object; the opening test compares Params() with the definition's own group by pointer, so
    // the object must not be replaced.
    std::shared_ptr<DefnParams> Save() override
    {
        pDefnParams->SetAttribute(QStringLiteral("Value"), value);
        return pDefnParams;
    }
    // Returns a new, empty group of the step's name rather than the edited text; only Save carries
    // "Value".
    std::shared_ptr<DefnParams> CurrentValues() override { return std::make_shared<DefnParams>(DefinitionEditWindow::GroupName(pPage)); }
    // Completeness, mode and idle work come straight from the public fields below, so a test
    // steers Next and the step skipping by assigning them.
    bool Complete() override { return complete; }
    void Idle() override { ++idles; }
    // Logs instead of moving the focus; the navigation test counts these entries to see which
    // steps were asked for focus on arrival.
    void SetInitialFocus() override { Log(QStringLiteral("Focus")); }
    qint32 GetMode() override { return mode; }

    // The user's edit.
    void Edit(const QString &text)
    {
        // The text is always kept, but the wizard hears of the change only while gAllowChange is
        // true, which is how an edit marks this step changed even when another page is shown.
        value = text;
        if (gAllowChange)
            TriggerChange();
    }

    QString value;
    // Read by Complete(); false holds the user on this step and keeps Next disabled after the idle
    // routine.
    bool complete = true;
    bool throwOnLoad = false;
    // The database mode the wizard reads from the database step; the navigation tests set it to
    // choose which later steps are visited, for example 0 skips the two steps after the database
    // step.
    qint32 mode = 1;
    // Counts Idle calls so a test can see the wizard's idle routine reached this page.
    int idles = 0;
    // Run by Validate after logging; null means validation does nothing more.
    std::function<void()> onValidate;

signals:
    // Emitted by the lock test from outside, as a working page would, with false and a message to
    // lock the wizard and true to release it.
    void EnableWizard(bool flag, const QString &message);

private:
    // Entries read like "Initialise 3" or "Focus 7", and tests compare them as whole strings.
    void Log(const QString &what) { pLog->append(what + QLatin1Char(' ') + QString::number(pPage)); }
    int pPage;
    QStringList *pLog;
};

// The wizard with the calls on the variables page, the notification page and the test window
// logged; a running variable test is told by testRunning.
class LoggedDefinitionEditWindow : public DefinitionEditWindow {
public:
    // Same construction as the wizard, plus the log list the hooks append to; the list must
    // outlive the window.
    LoggedDefinitionEditWindow(Definition *definition, const QString &title, QStringList *log)
        : DefinitionEditWindow(definition, title), pLog(log)
    {
    }
    // While true, ending the variable test window throws CancelException, which the tests expect
    // to keep the user on the variables step and to stop Test Definition there.
    bool testRunning = false;
    // A QPointer, so a test can see the wizard close and free the test window it was handed.
    QPointer<BaseWindow> testWindow;
    // Counts initialisations of this class's own test window only; a second open through the
    // button raises it to 2 without a new window.
    int testInitialised = 0;

protected:
    // Always reports the variable as fine; logged so the order against the terminate hooks can be
    // checked.
    bool UTCheckVariable() override
    {
        pLog->append(QStringLiteral("CheckVariable"));
        return true;
    }
    // Logs before throwing, so even a refused leave shows up in the log.
    void UTTerminateVariableTestWindow() override
    {
        pLog->append(QStringLiteral("TerminateVariableTestWindow"));
        if (testRunning)
            throw CancelException();
    }
    void UTTerminateComplexVariableWindow() override { pLog->append(QStringLiteral("TerminateComplexVariableWindow")); }
    void UTTerminateEditorWindow() override { pLog->append(QStringLiteral("TerminateEditorWindow")); }
    // Creates a plain window titled "Test" in place of the program's test window and keeps it in
    // testWindow before handing it to the wizard.
    BaseWindow *UTNewDefinitionTestWindow() override
    {
        testWindow = new BaseWindow;
        testWindow->setWindowTitle(QStringLiteral("Test"));
        return testWindow;
    }
    // Counts only calls for the window this class created, so an initialisation of any other
    // window leaves the count unchanged.
    void UTInitialiseDefinitionTestWindow(BaseWindow *window) override
    {
        if (window == testWindow)
            ++testInitialised;
    }

private:
    QStringList *pLog;
};

namespace {

using Wizard = DefinitionEditWindow;

// Each test works in the base class's definitions folder; pShown and pQuestions are read as the
// messages and questions the wizard put up, and pAnswer as the reply given to the next question.
class DefinitionEditWindowTest : public DefinitionsFolderTestBase {
protected:
    // The base SetUp runs first so that Folder() exists before it is created on disk; the globals
    // are saved before being replaced so TearDown can put them back. Validation before editing is
    // switched off, so a test sees validation messages only when it turns the preference on. The
    // notifier data offers the completion page's pop-up the two script names "Archive Mail" and
    // "Ring & Bell", which ChooseScript picks from.
    void SetUp() override
    {
        DefinitionsFolderTestBase::SetUp();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        pSaved = {gWindowHandler, gPreferences, gAllowChange, gStringHandler};
        gWindowHandler = &pWindows;
        gPreferences = &pPreferences;
        gStringHandler = &pStrings;
        gAllowChange = true;
        pPreferences.SetPreference(QStringLiteral("ValidateBeforeEditing"), QStringLiteral("false"));
        pNotifier.SetListenerData(nullptr, APSFolder::kNotifyName, QStringLiteral("Archive Mail,Ring & Bell"));
        // Test pages on steps 1 to 7, the program's completion page on step 8.
        UsePages({1, 2, 3, 4, 5, 6, 7});
    }
    // The window is deleted through the QPointer first, which does nothing when a test already
    // closed it. The page maker is reset before the globals go back, since its lambda captures
    // this fixture and must not make pages for a later test.
    void TearDown() override
    {
        delete window.data();
        Wizard::SetPageMaker({});
        gWindowHandler = pSaved.handler;
        gPreferences = pSaved.preferences;
        gAllowChange = pSaved.allowChange;
        gStringHandler = pSaved.strings;
        DefinitionsFolderTestBase::TearDown();
    }

    // Test pages on the given steps; the others get the program's own page classes.
    void UsePages(const QList<int> &pages)
    {
        // The lambda copies the list of steps; a step neither listed nor the completion step
        // yields null, and the wizard then has no page there and skips the step in both
        // directions.
        Wizard::SetPageMaker([this, pages](int page) -> DefnPanel * {
            if (pages.contains(page))
                return new WizardTestPage(page, &log);
            return page == Wizard::kAppleScriptPage ? new AppleScriptPanel : nullptr;
        });
    }
    // A saved definition "Orders" whose step-1 page holds "imap" and whose completion page runs
    // "Ring & Bell".
    Definition &Saved(const QString &name = QStringLiteral("Orders"), const QString &script = QStringLiteral("Ring & Bell"))
    {
        // The old file is removed and a new Definition replaces pDefinition, freeing the previous
        // one, so a test deletes any window on the old definition before calling Saved again. Step
        // 1's group is "EmailDetails" and the completion group is "AppleScriptDetails".
        QFile::remove(File(name));
        pDefinition = std::make_unique<Definition>(InFolder(name + QStringLiteral(".tyDs")));
        pDefinition->GetAttribute(QStringLiteral("EmailDetails")).ToGroup()->SetAttribute(QStringLiteral("Value"), QStringLiteral("imap"));
        pDefinition->GetAttribute(QStringLiteral("AppleScriptDetails")).ToGroup()->SetAttribute(QStringLiteral("AppleScriptName"), script);
        pDefinition->Save();
        return *pDefinition;
    }
    QString File(const QString &name = QStringLiteral("Orders")) const { return InFolder(name + QStringLiteral(".tyDs")); }
    // The wizard gets a raw pointer to the definition, so the definition must outlive it; the
    // window is made active before returning so focus checks hold.
    Wizard *Open(Definition &definition)
    {
        window = new Wizard(&definition, definition.GetName());
        Activate();
        return window;
    }
    // As Open, but with the logging wizard, stored in the same QPointer so TearDown frees it too.
    LoggedDefinitionEditWindow *OpenLogged(Definition &definition)
    {
        auto *logged = new LoggedDefinitionEditWindow(&definition, definition.GetName(), &log);
        window = logged;
        Activate();
        return logged;
    }
    // An ASSERT in this void helper returns only from the helper, so a window that never becomes
    // active fails the test yet lets it run on.
    void Activate()
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.data(), TestSupport::kFarTimeoutMs));
    }
    // The program's variables page (and mapping page) among the test pages.
    void UseVariablesPage(bool mapping)
    {
        // The program's variables page on the variables step, its field-mapping page on the
        // mapping step only when asked, its completion page on the completion step and test pages
        // elsewhere; the static_cast gives both branches of the conditional one pointer type.
        Wizard::SetPageMaker([this, mapping](int page) -> DefnPanel * {
            if (page == Wizard::kVariablesPage)
                return new VariablesPanel;
            if (mapping && page == Wizard::kMappingPage)
                return new DatabaseFieldsPanel;
            return page == Wizard::kAppleScriptPage ? static_cast<DefnPanel *>(new AppleScriptPanel) : new WizardTestPage(page, &log);
        });
    }
    // A click on the first row of the variables page's list, as the user makes it.
    static ExtdListbox *ClickFirstVariable(VariablesPanel *variables)
    {
        // Clicks 10 pixels in from the row's left edge at its vertical centre, in viewport
        // coordinates, so the selection goes through the list's own mouse handling. The list must
        // have a first row.
        ExtdListbox *list = variables->Variable_LB();
        const QRect row = list->visualItemRect(list->topLevelItem(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 10, row.center().y()));
        return list;
    }
    // qobject_cast yields null where the step has a program page or no page at all.
    WizardTestPage *TestPage(int page) const { return qobject_cast<WizardTestPage *>(window->Page(page)); }
    AppleScriptPanel *CompletionPage() const { return qobject_cast<AppleScriptPanel *>(window->Page(Wizard::kAppleScriptPage)); }
    // A key as the user types it, into whatever has the focus.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Falls back to the window when nothing has the focus, so the key still reaches the
        // wizard.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.data();
        QTest::keyClick(target, key, modifiers);
    }
    // Next is enabled only by the idle routine, so the click waits for it; a timeout names the
    // page it stuck on.
    void ClickNext()
    {
        ASSERT_TRUE(TestSupport::WaitFor([this] { return window->Next_PB()->isEnabled(); })) << "on page " << window->CurrentPage();
        QTest::mouseClick(window->Next_PB(), Qt::LeftButton);
    }
    // Only moves forward: a page already passed, or one the database mode skips, leaves
    // CurrentPage different from the target and fails the assert.
    void GoToPage(int page)
    {
        while (window->CurrentPage() < page)
            ClickNext();
        ASSERT_EQ(window->CurrentPage(), page);
    }
    // The pop-up is walked one row at a time with the arrow keys, so each step passes through its
    // key handling as a user's would; a name the pop-up lacks makes findText return -1 and fails
    // the assert.
    void ChooseScript(const QString &name)
    {
        AppleScriptPopupMenu *menu = CompletionPage()->AppleScriptName_PM();
        const int row = menu->findText(name);
        ASSERT_GE(row, 0);
        menu->setFocus();
        while (menu->currentIndex() < row)
            QTest::keyClick(menu, Qt::Key_Down);
        while (menu->currentIndex() > row)
            QTest::keyClick(menu, Qt::Key_Up);
    }
    // Reads the file anew, so the result reflects only what the wizard saved, not edits still held
    // in memory.
    QString StoredScript() const
    {
        Definition reloaded(File());
        return reloaded.GetAttribute(QStringLiteral("AppleScriptDetails")).ToGroup()->GetAttribute(QStringLiteral("AppleScriptName")).ToString();
    }

    // Becomes null when the wizard frees itself, which the closing tests wait for.
    QPointer<Wizard> window;
    QStringList log;
    WindowHandler pWindows;
    Preferences pPreferences;
    StringHandler pStrings;
    // Owns the definition the open window edits.
    std::unique_ptr<Definition> pDefinition;

private:
    // The globals SetUp replaced, put back by TearDown in the same four fields.
    struct {
        WindowHandler *handler;
        Preferences *preferences;
        bool allowChange;
        StringHandler *strings;
    } pSaved{};
};

// ---- opening and loading ----

TEST_F(DefinitionEditWindowTest, OpeningLoadsEveryPageFromItsOwnGroupAndStartsClean)
{
    // The saved definition is named "Orders", which the title, the name field and the identifier
    // checks follow.
    Definition &definition = Saved();
    Open(definition);
    EXPECT_EQ(window->windowTitle(), "Orders");
    EXPECT_EQ(window->GetIdentifier(), "Definition Wizard");
    EXPECT_EQ(window->CurrentPage(), Wizard::kNamePage);
    EXPECT_EQ(window->Name_EF()->Text(), "Orders");
    EXPECT_EQ(QApplication::focusWidget(), window->Name_EF());
    EXPECT_FALSE(window->Previous_PB()->isVisible());
    EXPECT_TRUE(window->Button_CV()->isVisible());
    EXPECT_FALSE(window->LoadStatus_ASC()->isVisible());
    // Each page keeps the definition's very group, loaded in page order, and nothing validates.
    QStringList expected;
    // The log must hold exactly "Initialise 1" to "Initialise 7" in step order: no "Validate"
    // because SetUp switched validation off, and no "Focus" because the name page is shown.
    for (int page = 1; page <= 7; ++page) {
        expected << QStringLiteral("Initialise %1").arg(page);
        // A pointer comparison: each page holds the very group object the definition keeps under
        // that step's name, not a copy.
        EXPECT_EQ(window->Page(page)->Params(), definition.GetAttribute(Wizard::GroupName(page)).ToGroup()) << page;
        EXPECT_EQ(window->PanelChangeStatus(page), Wizard::kLoaded) << page;
    }
    EXPECT_EQ(log, expected);
    EXPECT_EQ(TestPage(1)->value, "imap");
    EXPECT_EQ(CompletionPage()->AppleScriptName_PM()->GetText(), "Ring & Bell");
    // The name and final steps have no page and stay unloaded, while each loaded step starts
    // unchanged.
    EXPECT_EQ(window->PanelChangeStatus(Wizard::kNamePage), Wizard::kNotLoaded);
    EXPECT_EQ(window->PanelChangeStatus(Wizard::kFinalPage), Wizard::kNotLoaded);
    EXPECT_FALSE(window->HasChanged());
    // Loading must leave changes allowed again, or later edits would never mark their pages.
    EXPECT_TRUE(gAllowChange);
    // Next waits for the idle routine; the name enables it.
    EXPECT_TRUE(TestSupport::WaitFor([this] { return window->Next_PB()->isEnabled(); }));
}

TEST_F(DefinitionEditWindowTest, ValidationBeforeEditingFollowsThePreferenceAndTheStatusStripAShownDefinition)
{
    // Columns: the preference text, whether the definition counts as saved, whether every page
    // validates, whether the status strip shows during validation, and whether an error queued
    // before opening is shown.
    struct Case {
        const char *preference;
        bool saved;
        bool validated;
        bool stripShown;
        bool earlierMessageShown;
    };
    // Off: no validation and the earlier error is shown; on and saved: validation under the strip,
    // earlier error not shown; on and new: validation without the strip.
    const Case cases[] = {
        {"false", true, false, false, true},
        {"true", true, true, true, false},
        {"true", false, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.preference) + (c.saved ? " saved" : " new"));
        log.clear();
        pShown.clear();
        pPreferences.SetPreference(QStringLiteral("ValidateBeforeEditing"), QString::fromLatin1(c.preference));
        Definition &definition = Saved();
        // Clearing the original name makes the definition count as new.
        if (!c.saved)
            definition.SetOriginalName(QString());
        bool stripShown = false;
        bool buttonsShown = true;
        QString message;
        // The lambda gives every step a test page, the completion step included, so a validating
        // load logs 8 "Validate" entries, one for each of steps 1 to 8.
        Wizard::SetPageMaker([&](int page) -> DefnPanel * {
            auto *testPage = new WizardTestPage(page, &log);
            if (page == 4) {
                // Records what the wizard shows in the middle of validation, then queues a finding
                // whose asterisk the third argument fills, giving "The database Sales is gone."
                testPage->onValidate = [&, testPage] {
                    auto *wizard = qobject_cast<Wizard *>(testPage->window());
                    stripShown = wizard->LoadStatus_ASC()->isVisible();
                    buttonsShown = wizard->Button_CV()->isVisible();
                    message = wizard->LoadStatus_ASC()->Message_ST()->text();
                    gError->Append(QStringLiteral("Database unknown;The database * is gone."), 2, QStringLiteral("Sales"));
                };
            }
            return testPage;
        });
        // Queued before opening; whether it is shown is the fifth column.
        gError->Append(QStringLiteral("Earlier;An earlier message."), 2, QString());
        Open(definition);
        EXPECT_EQ(log.filter(QStringLiteral("Validate")).size(), c.validated ? 8 : 0);
        EXPECT_EQ(stripShown, c.stripShown);
        if (c.stripShown) {
            EXPECT_FALSE(buttonsShown);
            EXPECT_EQ(message, "Loading and validating definition ...");
        }
        // The findings come as one sheet after loading, and the strip gives way to the buttons.
        EXPECT_EQ(pShown.contains(QStringLiteral("2;Database unknown;The database Sales is gone.")), c.validated);
        EXPECT_EQ(pShown.contains(QStringLiteral("2;Earlier;An earlier message.")), c.earlierMessageShown);
        EXPECT_TRUE(window->Button_CV()->isVisible());
        EXPECT_FALSE(window->LoadStatus_ASC()->isVisible());
        // Freed before the next case, since Saved replaces the definition this window points to.
        delete window.data();
    }
}

TEST_F(DefinitionEditWindowTest, ACorrectionMadeWhileValidatingIsSavedWithTheName)
{
    // Validation is on, and "Gone Script" is not among the notifier's script names, so validation
    // reports it as the only message.
    pPreferences.SetPreference(QStringLiteral("ValidateBeforeEditing"), QStringLiteral("true"));
    Saved(QStringLiteral("Orders"), QStringLiteral("Gone Script"));
    // A fresh read of the file, replacing the definition Saved built, so the wizard loads it as
    // stored.
    pDefinition = std::make_unique<Definition>(File());
    Open(*pDefinition);
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown.first().contains(QStringLiteral("(Gone Script) does not appear")));
    // The correction validation made counts as an unsaved change on the completion step, and
    // saving stores "None" as the script name and clears the change.
    EXPECT_TRUE(window->HasChanged());
    EXPECT_EQ(window->PanelChangeStatus(Wizard::kAppleScriptPage), Wizard::kChanged);
    EXPECT_TRUE(window->SaveDefinition());
    EXPECT_EQ(StoredScript(), "None");
    EXPECT_FALSE(window->HasChanged());
}

TEST_F(DefinitionEditWindowTest, APageThatRaisesWhileLoadingLeavesChangesAllowed)
{
    Definition &definition = Saved();
    // Step 3 throws from Initialise, so the wizard's construction fails part way through loading.
    Wizard::SetPageMaker([this](int page) -> DefnPanel * {
        auto *testPage = new WizardTestPage(page, &log);
        testPage->throwOnLoad = page == 3;
        return testPage;
    });
    // Constructed as a temporary inside EXPECT_THROW, so nothing is left to delete.
    EXPECT_THROW(Wizard(&definition, QStringLiteral("Orders")), ApplicationException);
    // Even a failed load restores the change flag.
    EXPECT_TRUE(gAllowChange);
}

// ---- navigation ----

TEST_F(DefinitionEditWindowTest, NextAndPageDownVisitThePagesTheDatabaseModeUses)
{
    // The database step's mode decides the path: mode 0 skips steps 5 and 6, modes 3 and 5 skip
    // step 6, and modes 1, 2 and 4 visit all ten pages.
    struct Case {
        qint32 mode;
        QList<int> pages;
    };
    const Case cases[] = {
        {0, {0, 1, 2, 3, 4, 7, 8, 9}},
        {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {3, {0, 1, 2, 3, 4, 5, 7, 8, 9}},
        {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {5, {0, 1, 2, 3, 4, 5, 7, 8, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Definition &definition = Saved();
        Open(definition);
        // Set after loading, so the wizard must read the mode when it pages, not only at load.
        TestPage(Wizard::kDatabasePage)->mode = c.mode;
        // Cleared so the "Focus" entries below come only from this walk.
        log.clear();
        QList<int> forward{window->CurrentPage()};
        while (window->CurrentPage() < Wizard::kFinalPage) {
            ClickNext();
            forward << window->CurrentPage();
            EXPECT_EQ(window->Previous_PB()->isVisible(), true);
        }
        EXPECT_EQ(forward, c.pages);
        EXPECT_FALSE(window->Next_PB()->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), window->DefnTest_PB());
        // Arrival focuses the pages that ask for it.
        EXPECT_EQ(log.filter(QStringLiteral("Focus")), (QStringList{"Focus 1", "Focus 2", "Focus 3", "Focus 7"}));

        QList<int> back{window->CurrentPage()};
        while (window->CurrentPage() > Wizard::kNamePage) {
            // Page Down is the backward key; the walk back must visit the same pages in reverse.
            Key(Qt::Key_PageDown);
            back << window->CurrentPage();
            // Ten pages at most, so 12 entries means a key stopped moving and the loop would never
            // end.
            ASSERT_LT(back.size(), 12);
        }
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, c.pages);
        EXPECT_FALSE(window->Previous_PB()->isVisible());
        EXPECT_TRUE(window->Next_PB()->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), window->Name_EF());
        delete window.data();
    }
}

TEST_F(DefinitionEditWindowTest, StepsWithoutAPageAreSkipped)
{
    struct Case {
        QList<int> testPages;
        QList<int> visited;
    };
    // Each case lists the steps that get test pages and the full path, ending with the completion
    // step 8 and the final step 9.
    const Case cases[] = {
        // Today's program: the completion page alone.
        {{}, {0, 8, 9}},
        {{1, 3, 4, 6}, {0, 1, 3, 4, 6, 8, 9}},
        // Without a database page no mode is known: the record-key page is still visited.
        {{5}, {0, 5, 8, 9}},
    };
    // UsePages replaces SetUp's page maker for each case before the window is opened.
    for (const Case &c : cases) {
        UsePages(c.testPages);
        Definition &definition = Saved();
        Open(definition);
        for (int page = 1; page <= 7; ++page)
            EXPECT_EQ(window->Page(page) != nullptr, c.testPages.contains(page)) << page;
        QList<int> visited{0};
        while (window->CurrentPage() < Wizard::kFinalPage) {
            // Page Up is the forward key here, and Previous walks back the same way.
            Key(Qt::Key_PageUp);
            visited << window->CurrentPage();
            ASSERT_LT(visited.size(), 12);
        }
        EXPECT_EQ(visited, c.visited);
        QList<int> back{window->CurrentPage()};
        while (window->CurrentPage() > Wizard::kNamePage) {
            QTest::mouseClick(window->Previous_PB(), Qt::LeftButton);
            back << window->CurrentPage();
            ASSERT_LT(back.size(), 12);
        }
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, c.visited);
        delete window.data();
    }
}

TEST_F(DefinitionEditWindowTest, PagingKeysStopAtIncompletePagesAndTheEnds)
{
    Definition &definition = Saved();
    Open(definition);
    // Page Down on the first page, an empty name, then a name of blanks.
    Key(Qt::Key_PageDown);
    EXPECT_EQ(window->CurrentPage(), 0);
    window->Name_EF()->SetText(QString());
    Key(Qt::Key_PageUp);
    EXPECT_EQ(window->CurrentPage(), 0);
    // Idle is called directly, so Next's state is checked without waiting for the timer.
    window->Idle();
    EXPECT_FALSE(window->Next_PB()->isEnabled());
    // Two blanks count as a name here: Next is enabled and Page Up moves on, though saving later
    // refuses this name.
    QTest::keyClicks(window->Name_EF(), QStringLiteral("  "));
    window->Idle();
    EXPECT_TRUE(window->Next_PB()->isEnabled());
    Key(Qt::Key_PageUp);
    EXPECT_EQ(window->CurrentPage(), 1);

    // An incomplete page keeps the user; the idle routine asks it and runs its idle work.
    TestPage(1)->complete = false;
    // Remembered so the assertion below can see that this Idle call reached the page.
    const int idles = TestPage(1)->idles;
    window->Idle();
    EXPECT_FALSE(window->Next_PB()->isEnabled());
    EXPECT_GT(TestPage(1)->idles, idles);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(window->CurrentPage(), 1);
    TestPage(1)->complete = true;

    // The arrows page only from the button of their direction, and are taken either way.
    window->Idle();
    // Left on Next and Right on Previous do nothing and the focus stays on the button; only the
    // arrow pointing the button's way pages.
    window->Next_PB()->setFocus();
    QTest::keyClick(window->Next_PB(), Qt::Key_Left);
    EXPECT_EQ(window->CurrentPage(), 1);
    EXPECT_EQ(QApplication::focusWidget(), window->Next_PB());
    QTest::keyClick(window->Next_PB(), Qt::Key_Right);
    EXPECT_EQ(window->CurrentPage(), 2);
    window->Previous_PB()->setFocus();
    QTest::keyClick(window->Previous_PB(), Qt::Key_Right);
    EXPECT_EQ(window->CurrentPage(), 2);
    QTest::keyClick(window->Previous_PB(), Qt::Key_Left);
    EXPECT_EQ(window->CurrentPage(), 1);

    // Page Up on the final page does nothing; Return presses Next.
    GoToPage(Wizard::kFinalPage);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(window->CurrentPage(), Wizard::kFinalPage);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(window->CurrentPage(), Wizard::kAppleScriptPage);
    // The paging keys page the wizard even from the completion page's pop-up.
    CompletionPage()->AppleScriptName_PM()->setFocus();
    // Page Down on the focused pop-up pages the wizard back instead of changing the chosen script,
    // which stays "Ring & Bell".
    Key(Qt::Key_PageDown);
    EXPECT_EQ(window->CurrentPage(), 7);
    EXPECT_EQ(CompletionPage()->AppleScriptName_PM()->GetText(), "Ring & Bell");
    // Return goes to Next, the default button, taking the wizard from step 7 to the completion
    // page.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(window->CurrentPage(), Wizard::kAppleScriptPage);
}

TEST_F(DefinitionEditWindowTest, LeavingTheVariablesAndNotificationPagesEndsTheirWindows)
{
    Definition &definition = Saved();
    LoggedDefinitionEditWindow *logged = OpenLogged(definition);
    GoToPage(Wizard::kVariablesPage);
    log.clear();
    // Leaving the variables step checks the variable, then ends its test window and its
    // complex-variable window, in that order; leaving the notification step ends only the editor
    // window.
    ClickNext();
    EXPECT_EQ(log, (QStringList{"CheckVariable", "TerminateVariableTestWindow", "TerminateComplexVariableWindow"}));
    GoToPage(Wizard::kNotificationPage);
    log.clear();
    ClickNext();
    EXPECT_EQ(log, QStringList{"TerminateEditorWindow"});

    // A variable test still running keeps the user on the variables page.
    while (window->CurrentPage() > Wizard::kVariablesPage)
        QTest::mouseClick(window->Previous_PB(), Qt::LeftButton);
    // From here the variable test window throws on termination, so both Previous and Page Up leave
    // the wizard where it is.
    logged->testRunning = true;
    log.clear();
    QTest::mouseClick(window->Previous_PB(), Qt::LeftButton);
    EXPECT_EQ(window->CurrentPage(), Wizard::kVariablesPage);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(window->CurrentPage(), Wizard::kVariablesPage);
    // No "Focus" entry, since no page was entered.
    EXPECT_TRUE(log.filter(QStringLiteral("Focus")).isEmpty());
    logged->testRunning = false;
    // Once the test ends, Page Up moves forward to the database step.
    Key(Qt::Key_PageUp);
    EXPECT_EQ(window->CurrentPage(), Wizard::kDatabasePage);
}

TEST_F(DefinitionEditWindowTest, APageLocksTheWizardWhileItWorks)
{
    Definition &definition = Saved();
    Open(definition);
    // Signals are public, so the test emits the page's signal itself; locking disables the pages,
    // hides the buttons and shows the message in the status strip.
    emit TestPage(1)->EnableWizard(false, QStringLiteral("Loading IMAP mailbox names ..."));
    EXPECT_FALSE(window->Wizard_PP()->isEnabled());
    EXPECT_FALSE(window->Button_CV()->isVisible());
    EXPECT_TRUE(window->LoadStatus_ASC()->isVisible());
    EXPECT_EQ(window->LoadStatus_ASC()->Message_ST()->text(), "Loading IMAP mailbox names ...");
    // Releasing with an empty message gives the band back to the enabled buttons.
    emit TestPage(1)->EnableWizard(true, QString());
    EXPECT_TRUE(window->Wizard_PP()->isEnabled());
    EXPECT_TRUE(window->Button_CV()->isEnabled());
    EXPECT_TRUE(window->Button_CV()->isVisible());
    EXPECT_FALSE(window->LoadStatus_ASC()->isVisible());
}

// ---- change tracking and saving ----

TEST_F(DefinitionEditWindowTest, EditsSavedAndReloadedByteForByte)
{
    Definition &definition = Saved();
    // The file as Saved wrote it, compared after the save to show it was rewritten.
    const QByteArray before = ReadBytes(File());
    Open(definition);
    GoToPage(Wizard::kAppleScriptPage);
    ChooseScript(QStringLiteral("Archive Mail"));
    EXPECT_EQ(window->PanelChangeStatus(Wizard::kAppleScriptPage), Wizard::kChanged);
    // A page that is not shown reports a change: its own mark, not the shown page's.
    GoToPage(Wizard::kFinalPage);
    // Step 2 is edited while the final page is shown; only step 2 is marked, and the final page
    // stays unloaded.
    TestPage(2)->Edit(QStringLiteral("subject"));
    EXPECT_EQ(window->PanelChangeStatus(Wizard::kEmailSelectionPage), Wizard::kChanged);
    EXPECT_EQ(window->PanelChangeStatus(Wizard::kFinalPage), Wizard::kNotLoaded);
    // The Save button is enabled by the idle routine, not by the edit itself.
    window->Idle();
    ASSERT_TRUE(window->Save_PB()->isEnabled());
    QTest::mouseClick(window->Save_PB(), Qt::LeftButton);
    EXPECT_FALSE(window->HasChanged());
    // A save returns every changed mark to loaded, and the next idle disables Save again.
    EXPECT_EQ(window->PanelChangeStatus(Wizard::kAppleScriptPage), Wizard::kLoaded);
    window->Idle();
    EXPECT_FALSE(window->Save_PB()->isEnabled());

    const QByteArray saved = ReadBytes(File());
    EXPECT_NE(saved, before);
    Definition reloaded(File());
    EXPECT_EQ(reloaded.GetAttribute(QStringLiteral("AppleScriptDetails")).ToGroup()->GetAttribute(QStringLiteral("AppleScriptName")).ToString(), "Archive Mail");
    // The file holds exactly what the edited definition writes, and reads back to the same values.
    EXPECT_EQ(definition.SaveAsXML().toUtf8(), saved);
    EXPECT_EQ(reloaded.GetAttribute(QStringLiteral("EmailSelectionDetails")).ToGroup()->GetAttribute(QStringLiteral("Value")).ToString(), "subject");
    delete window.data();
    // Reopening the reloaded definition shows the saved script, the saved step 2 text and the
    // untouched step 1 text.
    Open(reloaded);
    EXPECT_EQ(CompletionPage()->AppleScriptName_PM()->GetText(), "Archive Mail");
    EXPECT_EQ(TestPage(2)->value, "subject");
    EXPECT_EQ(TestPage(1)->value, "imap");
    delete window.data();
}

TEST_F(DefinitionEditWindowTest, ANewNameIsStoredWithTheFileAndTheTitle)
{
    Definition &definition = Saved();
    Open(definition);
    window->Name_EF()->setFocus();
    // The cursor goes after the six letters of "Orders", so typing " 2" gives "Orders 2".
    window->Name_EF()->SetSelStart(6);
    QTest::keyClicks(window->Name_EF(), QStringLiteral(" 2"));
    EXPECT_EQ(window->PanelChangeStatus(Wizard::kNamePage), Wizard::kChanged);
    // Until saved, the definition keeps its old name.
    EXPECT_EQ(window->GetDefinitionName(), "Orders");
    // Saving through the menu command renames the file: "Orders 2.tyDs" exists and "Orders.tyDs"
    // is gone.
    Menu::Instance()->Dispatch(QStringLiteral("DefnSave"));
    EXPECT_FALSE(window->HasChanged());
    EXPECT_EQ(window->windowTitle(), "Orders 2");
    EXPECT_EQ(window->GetDefinitionName(), "Orders 2");
    EXPECT_TRUE(QFileInfo::exists(File(QStringLiteral("Orders 2"))));
    EXPECT_FALSE(QFileInfo::exists(File()));
    // The name stays marked: a later save stores it again.
    EXPECT_EQ(window->PanelChangeStatus(Wizard::kNamePage), Wizard::kChanged);
    // Frees the menu singleton that Menu::Instance created.
    Menu::Release();
}

TEST_F(DefinitionEditWindowTest, RefusedSavesSayWhyShowTheNameAndKeepTheChanges)
{
    struct Case {
        const char *name;
        const char *said;
        bool namePageShown;
        // A name clash is found only as the written file is renamed.
        bool written;
    };
    // Two blanks and a path separator are refused before writing and send the user back to the
    // name page; "Other" clashes with an existing file, so the user stays on the final page.
    const Case cases[] = {
        {"  ", "2;No definition name has been provided.;A name has not been provided for this scanning definition", true, false},
        {"a/b", "2;Invalid definition name;The definition name cannot be used because it contains a path separator", true, false},
        {"Other", "2;Unable to write definition to the hard drive;Tillerby was unable to write the definition as the file "
                  "'Orders.tyDs' to permanent storage because a definition file named 'Other.tyDs' already exists.",
         false, false},
    };
    // Created once before the loop, so "Other.tyDs" exists for the clash case; each later Saved
    // call removes only "Orders.tyDs".
    Saved(QStringLiteral("Other"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pShown.clear();
        Definition &definition = Saved();
        const QByteArray before = ReadBytes(File());
        Open(definition);
        window->Name_EF()->SetText(QString::fromLatin1(c.name));
        GoToPage(Wizard::kAppleScriptPage);
        ChooseScript(QStringLiteral("Archive Mail"));
        GoToPage(Wizard::kFinalPage);
        QTest::mouseClick(window->Save_PB(), Qt::LeftButton);
        ASSERT_EQ(pShown.size(), 1);
        EXPECT_TRUE(pShown.first().startsWith(QString::fromLatin1(c.said))) << pShown.first().toStdString();
        EXPECT_EQ(window->CurrentPage(), c.namePageShown ? Wizard::kNamePage : Wizard::kFinalPage);
        if (c.namePageShown) {
            EXPECT_TRUE(window->Next_PB()->isVisible());
            EXPECT_FALSE(window->Previous_PB()->isVisible());
        }
        EXPECT_TRUE(window->HasChanged());
        EXPECT_EQ(window->PanelChangeStatus(Wizard::kAppleScriptPage), Wizard::kChanged);
        // The refused saves leave the file's bytes as they were.
        EXPECT_EQ(ReadBytes(File()) == before, !c.written);
        // A name the definition took is its title, also when the file could not follow it.
        EXPECT_EQ(window->windowTitle(), c.namePageShown ? QStringLiteral("Orders") : QString::fromLatin1(c.name));
        // Closes without the save question despite the unsaved changes; the wait lets the window
        // free itself before the next case reuses the definition.
        window->ForceClose();
        ASSERT_TRUE(TestSupport::WaitFor([this] { return window.isNull(); }));
    }
}

// A save that keeps a mail password in the definition file, because the secret store did not take
// it (a locked keyring whose prompt nobody answered), says so once, naming the file; where the
// store takes it nothing is said.
TEST_F(DefinitionEditWindowTest, APasswordKeptInTheFileIsToldOncePerWindow)
{
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "the store takes it" : "the store takes none");
        // The first function answers every request with the case's flag, so either the store takes
        // every password or none.
        EmailParams::SetSecretAccess({[taken](const QString &, const QString &) { return taken; }, {}});
        pShown.clear();
        Definition &definition = Saved();
        const auto email = definition.GetAttribute(QStringLiteral("EmailDetails")).ToGroup();
        // The step 1 group gets a mail server, an account and a password encrypted through the
        // fixture's string handler, so saving has a password to hand to the store.
        for (const auto &[key, value] : QList<std::pair<QString, QString>>{
                 {"EmailMode", "1"}, {"POP3ServerHost", "pop.example.com"}, {"POP3ServerAccount", "ann"},
                 {"POP3ServerPassword", pStrings.EncryptBase64(QStringLiteral("pw"))}})
            email->SetAttribute(key, value);
        Open(definition);
        // Two edits and two saves on one window: the notice must come once, not once per save.
        for (const char *edit : {"first", "second"}) {
            TestPage(1)->Edit(QString::fromLatin1(edit));
            QTest::mouseClick(window->Save_PB(), Qt::LeftButton);
            EXPECT_FALSE(window->HasChanged());
        }
        const QStringList told = taken ? QStringList()
                                       : QStringList{QStringLiteral("1;Password kept in the definition file;The secret store "
                                                                    "did not take a password of this definition, so Tillerby "
                                                                    "saved it in the definition file '%1', which only you can "
                                                                    "read.")
                                                         .arg(File())};
        EXPECT_EQ(pShown, told);
        if (!taken) {
            // When the password stays in the file, neither group nor others may read it.
            EXPECT_EQ(QFile::permissions(File()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
        }
        delete window.data();
    }
    EmailParams::SetSecretAccess({});
}

TEST_F(DefinitionEditWindowTest, SaveFollowsTheChangesAndTestIsOfferedUnlessAPageWorks)
{
    // The application object holds the menu bar, and the wizard must be the front window so menu
    // updates ask it.
    auto app = std::make_unique<tbTY>();
    app->SetMenuBar(Menu::Instance());
    Definition &definition = Saved();
    LoggedDefinitionEditWindow *logged = OpenLogged(definition);
    ASSERT_EQ(Menu::FrontWindow(), window.data());
    // Menu items are refreshed before being read, so Enabled reflects the wizard's state at that
    // moment.
    const auto enabled = [](MenuItem *item) {
        Menu::Instance()->UpdateMenuItems();
        return item->Enabled();
    };
    EXPECT_FALSE(enabled(DefnSave()));
    EXPECT_TRUE(enabled(DefnTest()));
    TestPage(1)->Edit(QStringLiteral("pop3"));
    EXPECT_TRUE(enabled(DefnSave()));
    // While a page reads from its server the wizard stays where it is.
    window->Enabled(false, QStringLiteral("Reading mailboxes ..."));
    EXPECT_FALSE(enabled(DefnTest()));
    window->Enabled(true, QString());
    GoToPage(Wizard::kFinalPage);
    EXPECT_TRUE(enabled(DefnTest()));

    // The menu command and the button open one test window and initialise it each time.
    EXPECT_TRUE(Menu::Instance()->Dispatch(QStringLiteral("DefnTest")));
    QPointer<BaseWindow> test = logged->testWindow;
    ASSERT_TRUE(test);
    EXPECT_TRUE(test->isVisible());
    QTest::mouseClick(window->DefnTest_PB(), Qt::LeftButton);
    EXPECT_EQ(logged->testWindow, test);
    EXPECT_EQ(logged->testInitialised, 2);
    // A forced close also frees the test window it opened.
    window->ForceClose();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return test.isNull() && window.isNull(); }));
    // The application goes before the menu is released.
    app.reset();
    Menu::Release();
}

// Test Definition typed on an earlier page moves on as Next would and tests from the last page;
// a page that is not complete stops it there, named, and nothing is tested.
TEST_F(DefinitionEditWindowTest, TestDefinitionFromAnEarlierPageTestsACompleteDefinitionOrNamesTheIncompleteStep)
{
    // The step number fills %1, so an incomplete step 4 gives "Step 4 of the definition is not
    // complete."
    const QString incomplete = QStringLiteral("2;The definition cannot be tested yet;Step %1 of the definition is not complete.");
    const struct Case {
        const char *what;
        int from;
        std::function<void(Wizard *, LoggedDefinitionEditWindow *)> prepare;
        int stopsOn;
        QString said;
    } cases[] = {
        {"complete, from the name page", Wizard::kNamePage, [](Wizard *, LoggedDefinitionEditWindow *) {}, Wizard::kFinalPage, {}},
        {"complete, from the notification page", Wizard::kNotificationPage, [](Wizard *, LoggedDefinitionEditWindow *) {},
         Wizard::kFinalPage, {}},
        {"no name", Wizard::kNamePage, [](Wizard *w, LoggedDefinitionEditWindow *) { w->Name_EF()->SetText(QString()); },
         Wizard::kNamePage, incomplete.arg(1)},
        {"the variables step incomplete", Wizard::kNamePage,
         [this](Wizard *, LoggedDefinitionEditWindow *) { TestPage(Wizard::kVariablesPage)->complete = false; },
         Wizard::kVariablesPage, incomplete.arg(4)},
        {"the page shown incomplete", Wizard::kEmailSelectionPage,
         [this](Wizard *, LoggedDefinitionEditWindow *) { TestPage(Wizard::kEmailSelectionPage)->complete = false; },
         Wizard::kEmailSelectionPage, incomplete.arg(3)},
        // Without a database the record-key step is skipped and not asked.
        {"a skipped step incomplete", Wizard::kNamePage,
         [this](Wizard *, LoggedDefinitionEditWindow *) {
             TestPage(Wizard::kDatabasePage)->mode = 0;
             TestPage(Wizard::kDatabaseSelectionPage)->complete = false;
         },
         Wizard::kFinalPage, {}},
        // As with Next, a running variable test keeps the user on its page.
        {"a variable test running", Wizard::kVariablesPage,
         [](Wizard *, LoggedDefinitionEditWindow *logged) { logged->testRunning = true; }, Wizard::kVariablesPage, {}},
    };
    // Installs the menu bar for the whole loop, so the typed Ctrl+T reaches the Test Definition
    // command.
    MenuBarScope menus;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pShown.clear();
        Definition &definition = Saved();
        LoggedDefinitionEditWindow *logged = OpenLogged(definition);
        GoToPage(c.from);
        c.prepare(window, logged);
        // Typed as the user does, into the control that has the focus.
        Key(Qt::Key_T, Qt::ControlModifier);
        EXPECT_EQ(window->CurrentPage(), c.stopsOn);
        // Only a walk that reaches the final page opens and initialises the test window, exactly
        // once.
        const bool tested = c.stopsOn == Wizard::kFinalPage;
        EXPECT_EQ(!logged->testWindow.isNull(), tested);
        EXPECT_EQ(logged->testInitialised, tested ? 1 : 0);
        if (c.said.isEmpty()) {
            EXPECT_TRUE(pShown.isEmpty()) << pShown.join('\n').toStdString();
        } else {
            ASSERT_EQ(pShown.size(), 1);
            EXPECT_TRUE(pShown.first().startsWith(c.said)) << pShown.first().toStdString();
        }
        logged->testRunning = false;
        // Taken before closing, since closing frees the logging wizard that holds this pointer.
        const QPointer<BaseWindow> test = logged->testWindow;
        window->ForceClose();
        ASSERT_TRUE(TestSupport::WaitFor([&] { return window.isNull() && test.isNull(); }));
    }
}

TEST_F(DefinitionEditWindowTest, DroppedFilesOfTheAcceptedKindsAreImportedAtTheNextIdle)
{
    // File types are set up before dropping so the drop can tell a definition file from a text
    // file.
    FileTypes::_Initialize();
    Definition &definition = Saved();
    Open(definition);
    QTemporaryDir outside;
    QStringList dropped;
    // Two copies of the saved definition under new names, outside the definitions folder, plus a
    // text note below.
    for (const char *name : {"Second", "Third"}) {
        dropped << outside.filePath(QLatin1String(name) + QStringLiteral(".tyDs"));
        ASSERT_TRUE(QFile::copy(File(), dropped.last()));
    }
    const QString note = outside.filePath(QStringLiteral("note.txt"));
    WriteBytes(note, "not a definition");
    StoreImportTargets targets;
    FileHandler files;
    files.SetImportTargets(&targets);
    // The globals are saved and restored in one tuple after the import has run.
    const auto saved = std::make_tuple(gFileHandler, gDefinitionsFolder);
    gFileHandler = &files;
    gDefinitionsFolder = &Store();
    // Sends a drag-enter first; when the wizard does not accept it, no drop event is sent and
    // false is returned.
    const auto drop = [this](const QStringList &paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropEvent(QPointF(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &dropEvent);
        return true;
    };
    // A text file alone is refused, while a list mixing definitions with the note is accepted.
    EXPECT_FALSE(drop({note}));
    ASSERT_TRUE(drop(dropped + QStringList{note}));
    // Nothing is copied at drop time: the import waits for the wizard's idle routine.
    EXPECT_FALSE(QFileInfo::exists(InFolder(QStringLiteral("Second.tyDs"))));
    window->Idle();
    // Refreshes the store so the imported files are seen.
    Store().ForceUpdate();
    std::tie(gFileHandler, gDefinitionsFolder) = saved;
    EXPECT_TRUE(QFileInfo::exists(InFolder(QStringLiteral("Second.tyDs"))));
    EXPECT_TRUE(QFileInfo::exists(InFolder(QStringLiteral("Third.tyDs"))));
    // The note was dropped with the definitions, yet it is not copied.
    EXPECT_FALSE(QFileInfo::exists(InFolder(QStringLiteral("note.txt"))));
    EXPECT_TRUE(pShown.isEmpty());
    EXPECT_TRUE(window->Idle_TM()->isActive());
    FileTypes::_Finalize();
}

// ---- closing ----

TEST_F(DefinitionEditWindowTest, TheCloseQuestionsThreeAnswers)
{
    struct Case {
        int answer;
        bool closes;
        const char *stored;
    };
    // The answers as the cases show them: 1 saves and closes, 2 closes without saving, 3 keeps the
    // window open with its changes.
    const Case cases[] = {{1, true, "Archive Mail"}, {2, true, "Ring & Bell"}, {3, false, "Ring & Bell"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        pQuestions.clear();
        pAnswer = c.answer;
        Definition &definition = Saved();
        Open(definition);
        GoToPage(Wizard::kAppleScriptPage);
        ChooseScript(QStringLiteral("Archive Mail"));
        GoToPage(Wizard::kFinalPage);
        QTest::mouseClick(window->Exit_PB(), Qt::LeftButton);
        ASSERT_EQ(pQuestions.size(), 1);
        // The text is matched in full, including its trailing quote mark.
        EXPECT_EQ(pQuestions.first(), "This scanning definition has been changed since it was originally loaded. \n"
                                      "Do you wish to save those changes before proceeding?'");
        // The answer closes the window in the click itself; it is freed later.
        if (c.closes) {
            EXPECT_TRUE(TestSupport::WaitFor([this] { return window.isNull(); }));
        } else {
            EXPECT_TRUE(window && window->isVisible());
        }
        EXPECT_EQ(StoredScript(), c.stored);
        if (!c.closes) {
            EXPECT_TRUE(window->HasChanged());
            delete window.data();
        }
    }
}

TEST_F(DefinitionEditWindowTest, CleanForcedOrLockedClosesAskNothing)
{
    Definition &definition = Saved();
    Open(definition);
    // With closing not allowed, close() returns false without asking, even with unsaved changes.
    window->SetAllowClose(false);
    TestPage(1)->Edit(QStringLiteral("pop3"));
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    window->SetAllowClose(true);
    // A forced close discards the change without a question, so "pop3" never reaches the file.
    window->ForceClose();
    EXPECT_TRUE(TestSupport::WaitFor([this] { return window.isNull(); }));
    EXPECT_TRUE(pQuestions.isEmpty());
    EXPECT_EQ(ReadBytes(File()).contains("pop3"), false);

    // An unchanged definition closes on Exit without a question.
    Open(definition);
    QTest::mouseClick(window->Exit_PB(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::WaitFor([this] { return window.isNull(); }));
    EXPECT_TRUE(pQuestions.isEmpty());
}

TEST_F(DefinitionEditWindowTest, ClosingRunsEveryStepAlsoWhileAVariableTestRuns)
{
    int controlWindows = 0;
    // The factory counts the control windows made, so the test can check that closing the wizard
    // opens exactly one.
    DefinitionsFolder::SetControlWindowFactory([&controlWindows](DefinitionsFolder *) -> QWidget * {
        ++controlWindows;
        return new BaseWindow;
    });
    DefinitionsFolder *savedStore = gDefinitionsFolder;
    gDefinitionsFolder = &Store();
    Definition &definition = Saved();
    LoggedDefinitionEditWindow *logged = OpenLogged(definition);
    // The running variable test throws on termination, yet the close completes.
    logged->testRunning = true;
    log.clear();
    window->close();
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    // The windows opened from the pages ask first; the wizard's own checks follow.
    EXPECT_EQ(log, (QStringList{"TerminateComplexVariableWindow", "TerminateEditorWindow", "CheckVariable",
                                "TerminateVariableTestWindow", "TerminateComplexVariableWindow", "TerminateEditorWindow"}));
    EXPECT_EQ(controlWindows, 1);
    // The control window comes from the factory and is freed here; the store global is restored
    // after it.
    delete Store().GetDefinitionControlWindow();
    gDefinitionsFolder = savedStore;
}

TEST_F(DefinitionEditWindowTest, AScriptSavedAsTheWizardClosesIsSavedWithTheDefinition)
{
    Wizard::Register();
    UseVariablesPage(false);
    Definition &definition = Saved();
    // "Total" is a complex variable whose script is "Print 1"; the definition is saved with it
    // before opening.
    auto variable = std::make_shared<VariableParams>(QStringLiteral("VariableDetails"));
    variable->SetAttribute(QStringLiteral("VariableName"), QStringLiteral("Total"));
    variable->SetAttribute(QStringLiteral("EmailFieldName"), QStringLiteral("Complex"));
    variable->SetAttribute(QStringLiteral("ComplexString"), QStringLiteral("Print 1"));
    definition.GetAttribute(QStringLiteral("VariablesDetails")).ToGroup()->SetAttribute(QStringLiteral("Total"), variable);
    definition.Save();
    Open(definition);
    GoToPage(Wizard::kVariablesPage);
    auto *variables = qobject_cast<VariablesPanel *>(window->Variables_PN());
    ASSERT_TRUE(variables);
    ClickFirstVariable(variables);
    QTest::mouseClick(variables->SelectedVariable_PN()->EditComplex_PB(), Qt::LeftButton);
    // Finds the complex-variable window the button opened for this wizard.
    QPointer<ComplexVariableWindow> complex = ComplexVariableWindow::OpenFor(window);
    ASSERT_TRUE(complex);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(complex.data(), TestSupport::kFarTimeoutMs));
    complex->ScriptCode_EF()->setFocus();
    // The cursor goes after the seven characters of "Print 1", so typing "2" makes "Print 12".
    complex->ScriptCode_EF()->SetSelStart(7);
    QTest::keyClicks(complex->ScriptCode_EF(), QStringLiteral("2"));

    // Save to the script, then to the variable, then to the definition: the script's question comes first.
    pAnswer = 1;
    window->close();
    EXPECT_TRUE(TestSupport::WaitFor([this] { return window.isNull() || !window->isVisible(); }));
    ASSERT_EQ(pQuestions.size(), 3) << pQuestions.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(pQuestions[0].startsWith(QStringLiteral("The complex variable has been changed")));
    EXPECT_TRUE(pQuestions[2].startsWith(QStringLiteral("This scanning definition has been changed")));
    Definition reloaded(File());
    const auto stored = reloaded.GetAttribute(QStringLiteral("VariablesDetails")).ToGroup()->GetAttribute(QStringLiteral("Total")).ToGroup();
    ASSERT_TRUE(stored);
    // The edited script reached the file, so the script was saved before the definition.
    EXPECT_EQ(stored->GetAttribute(QStringLiteral("ComplexString")).ToString(), QStringLiteral("Print 12"));
    // Clears the complex-window maker so no later test inherits it.
    VariablePanel::SetComplexWindowMaker({});
}

// A complex variable's script and the definition are saved even when they refer to variables the
// definition lacks, and the user is told which: the run would fill each with nothing.
TEST_F(DefinitionEditWindowTest, SavingNamesTheVariablesTheDefinitionLacks)
{
    // The menu bar's Select All (Ctrl+A) below, as a user replaces the script.
    MenuBarScope menus;
    Wizard::Register();
    Wizard::SetPageMaker([this](int page) -> DefnPanel * {
        if (page == Wizard::kVariablesPage)
            return new VariablesPanel;
        if (page == Wizard::kNotificationPage)
            return new NotificationEmailPanel;
        // Program pages on the variables, notification and completion steps, and test pages on the
        // rest.
        return page == Wizard::kAppleScriptPage ? static_cast<DefnPanel *>(new AppleScriptPanel) : new WizardTestPage(page, &log);
    });
    Definition &definition = Saved();
    const auto variables = definition.GetAttribute(QStringLiteral("VariablesDetails")).ToGroup();
    // A variable with code becomes a complex one; one without code reads the Subject field.
    const auto add = [&variables](const QString &name, const QString &code) {
        auto variable = std::make_shared<VariableParams>(QStringLiteral("VariableDetails"));
        variable->SetAttribute(QStringLiteral("VariableName"), name);
        variable->SetAttribute(QStringLiteral("EmailFieldName"), code.isEmpty() ? QStringLiteral("Subject") : QStringLiteral("Complex"));
        variable->SetAttribute(QStringLiteral("ComplexString"), code);
        variables->SetAttribute(name, variable);
    };
    // "Total" refers to an existing variable; "Tax" refers to the missing "Rate" and to "total",
    // which matches "Total" regardless of case.
    add(QStringLiteral("Total"), QStringLiteral("Print {VR:OrderNo}"));
    add(QStringLiteral("Tax"), QStringLiteral("Print {VR:Rate} & {VR:total}"));
    add(QStringLiteral("OrderNo"), {});
    add(QStringLiteral("Items[]"), {});
    // The notification is sent, so its letter is checked on save.
    definition.GetAttribute(QStringLiteral("NotificationEmailDetails")).ToGroup()->SetAttribute(QStringLiteral("NotificationSendEmail"), DefnValue(QStringLiteral("True")));
    definition.Save();
    Open(definition);
    const QString letterWarning = QStringLiteral("The notification email refers to variables that this definition does not have (%1).");
    const QString scriptWarning = QStringLiteral("The complex variable '%1' refers to variables that this definition does not have (%2).");
    const auto shown = [this] { return pShown.join(QLatin1Char('|')); };

    // The definition: every complex script, and the letter while it is sent.
    auto *notification = qobject_cast<NotificationEmailPanel *>(window->NotificationEmail_PN());
    ASSERT_TRUE(notification);
    // The letter refers to "Missing" and "orderno"; only "Missing" is reported, since "orderno"
    // matches "OrderNo" regardless of case.
    notification->SetEmailMessage(QStringLiteral("Dear {VR:Missing}"), {}, {}, {}, {}, {}, QStringLiteral("Order {VR:orderno}"));
    pShown.clear();
    ASSERT_TRUE(window->SaveDefinition());
    EXPECT_TRUE(shown().contains(scriptWarning.arg("Tax", "Rate"))) << shown().toStdString();
    EXPECT_TRUE(shown().contains(letterWarning.arg("Missing"))) << shown().toStdString();
    // "Total" refers only to a variable that exists, so it is not named.
    EXPECT_FALSE(shown().contains(QStringLiteral("'Total'"))) << shown().toStdString();
    // With sending off, the letter is no longer checked, while the scripts still are.
    notification->NotificationSendEmail_CB()->click();
    pShown.clear();
    ASSERT_TRUE(window->SaveDefinition());
    EXPECT_TRUE(shown().contains(scriptWarning.arg("Tax", "Rate"))) << shown().toStdString();
    EXPECT_FALSE(shown().contains(QStringLiteral("notification email"))) << shown().toStdString();

    // A complex variable's script, when its window saves it.
    GoToPage(Wizard::kVariablesPage);
    auto *page = qobject_cast<VariablesPanel *>(window->Variables_PN());
    ASSERT_TRUE(page);
    ClickFirstVariable(page);
    // Each case gives a replacement script and the names expected in the warning, or null for
    // none.
    const struct {
        const char *code;
        const char *unknown;
    } cases[] = {
        {"Print {VR:ORDERNO} & {VR:items[2]} & {VR:Tax}", nullptr},
        {"Print {VR:Totl} & {VR:Total}", "Totl"},
        {"Print {vr:Nope[1]} & {VR:nope} & {VR:NOPE[2]} & {DB:Nope} & {VR:Rate}", "Nope[1], nope, Rate"},
        // Left empty by the run: a list named without its index, an index on a plain variable,
        // a name with a blank.
        {"Print {VR:Items} & {VR:Tax[1]} & {VR: OrderNo}", "Items, Tax[1],  OrderNo"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        QTest::mouseClick(page->SelectedVariable_PN()->EditComplex_PB(), Qt::LeftButton);
        QPointer<ComplexVariableWindow> complex = ComplexVariableWindow::OpenFor(window);
        ASSERT_TRUE(complex);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(complex.data(), TestSupport::kFarTimeoutMs));
        FieldEditor *code = complex->ScriptCode_EF();
        code->setFocus();
        // Ctrl+A goes through the menu bar's Select All, so the typed text replaces the whole
        // script.
        QTest::keyClick(code, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(code, QString::fromUtf8(c.code));
        // The OK button reads "Save" once the window sees the changed script.
        ASSERT_TRUE(TestSupport::WaitFor([&complex] { return complex->OK_PB()->text() == QLatin1String("Save"); }));
        pShown.clear();
        QTest::mouseClick(complex->OK_PB(), Qt::LeftButton);
        EXPECT_TRUE(TestSupport::WaitFor([&complex] { return !complex; }));
        if (c.unknown)
            EXPECT_TRUE(shown().contains(scriptWarning.arg("Total", QString::fromUtf8(c.unknown)))) << shown().toStdString();
        else
            EXPECT_FALSE(shown().contains(QStringLiteral("Unknown variable"))) << shown().toStdString();
        // The script is kept on the variable even when the warning names unknown variables.
        EXPECT_EQ(page->SelectedVariable_PN()->CurrentValues()->GetAttribute(QStringLiteral("ComplexString")).ToString(), QString::fromUtf8(c.code));
    }
    VariablePanel::SetComplexWindowMaker({});
}

TEST_F(DefinitionEditWindowTest, ARenamedVariableKeepsItsFieldsAndItsNameHasNoSurroundingBlanks)
{
    UseVariablesPage(true);
    Definition &definition = Saved();
    auto variable = std::make_shared<VariableParams>(QStringLiteral("VariableDetails"));
    variable->SetAttribute(QStringLiteral("VariableName"), QStringLiteral("Total"));
    variable->SetAttribute(QStringLiteral("EmailFieldName"), QStringLiteral("Subject"));
    definition.GetAttribute(QStringLiteral("VariablesDetails")).ToGroup()->SetAttribute(QStringLiteral("Total"), variable);
    // The database field "Amount" is mapped to the variable "Total".
    definition.GetAttribute(QStringLiteral("DatabaseFieldsDetails")).ToGroup()->SetAttribute(QStringLiteral("Amount"), QStringLiteral("Total"));
    definition.Save();
    Open(definition);
    // Gives the mapping page the database's field names.
    pNotifier.Notify(window, QStringLiteral("FieldNames"), QStringLiteral("Id,Amount"));
    GoToPage(Wizard::kVariablesPage);
    auto *variables = qobject_cast<VariablesPanel *>(window->Variables_PN());
    ASSERT_TRUE(variables);
    ExtdListbox *list = ClickFirstVariable(variables);
    FieldEditor *name = variables->SelectedVariable_PN()->VariableName_EF();
    name->setFocus();
    name->SelectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    // A blank typed at the end is no part of the name.
    QTest::keyClicks(name, QStringLiteral("Sum "));
    // The idle routine enables the update button before the click.
    variables->Idle();
    QTest::mouseClick(variables->UpdateVariable_BP(), Qt::LeftButton);
    EXPECT_EQ(list->Cell(0, 0), "Sum");
    ASSERT_TRUE(window->SaveDefinition());

    Definition reloaded(File());
    EXPECT_TRUE(reloaded.GetAttribute(QStringLiteral("VariablesDetails")).ToGroup()->GetAttribute(QStringLiteral("Sum")).ToGroup());
    // The mapping follows the rename, so "Amount" now names "Sum".
    EXPECT_EQ(reloaded.GetAttribute(QStringLiteral("DatabaseFieldsDetails")).ToGroup()->GetAttribute(QStringLiteral("Amount")).ToString(), "Sum");
}

// ---- layout ----

TEST_F(DefinitionEditWindowTest, TenPagesWithTheirStepsFitTheFixedWindow)
{
    UsePages({1, 2, 3, 4, 5, 6, 7});
    Definition &definition = Saved();
    Open(definition);
    // The size is fixed: 464 by 570, with minimum and maximum equal in both directions.
    EXPECT_EQ(window->Width(), 464);
    EXPECT_EQ(window->Height(), 570);
    EXPECT_EQ(window->MinWidth(), window->MaxWidth());
    EXPECT_EQ(window->MinHeight(), window->MaxHeight());
    EXPECT_EQ(window->Wizard_PP()->count(), 10);
    const QStringList steps = {"", "1.", "2.", "5.", "3.", "4.", "6.", "7.", "8.", "9."};
    // The step labels do not follow page order: label 3 reads "5." and sits on page 4, label 4
    // reads "3." on page 2.
    const int stepPage[] = {-1, 0, 1, 4, 2, 3, 5, 6, 7, 8};
    for (int index = 1; index <= 9; ++index) {
        QLabel *step = window->Step_ST(index);
        ASSERT_TRUE(step) << index;
        EXPECT_EQ(step->text(), steps.at(index));
        EXPECT_EQ(step->parentWidget(), window->Wizard_PP()->widget(stepPage[index]));
    }
    EXPECT_EQ(window->Control<QLabel>(QStringLiteral("CaptionP7_ST"), 1)->text(), "scanning definition complete ....");
    EXPECT_EQ(window->Next_PB()->text(), "Next");
    EXPECT_TRUE(window->Next_PB()->isDefault());
    // Every control lies inside its page, and no two of a page overlap.
    const QRect pageArea(QPoint(0, 0), window->Wizard_PP()->size());
    // Only each page's direct children are checked: each must lie inside the page area and overlap
    // no sibling.
    for (int page = 0; page < Wizard::kPageCount; ++page) {
        QList<QWidget *> controls;
        for (QWidget *child : window->Wizard_PP()->widget(page)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            controls << child;
        for (int i = 0; i < controls.size(); ++i) {
            EXPECT_TRUE(pageArea.contains(controls[i]->geometry())) << page << " " << controls[i]->objectName().toStdString();
            for (int j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                    << page << " " << controls[i]->objectName().toStdString() << " " << controls[j]->objectName().toStdString();
        }
    }
    // The band below the pages holds the buttons or the status strip in one place.
    for (QWidget *band : QList<QWidget *>{window->Button_CV(), window->LoadStatus_ASC()}) {
        // Both bands lie below the pages and inside the window, and they overlap each other,
        // sharing one place.
        EXPECT_GT(band->geometry().top(), window->Wizard_PP()->geometry().bottom()) << band->objectName().toStdString();
        EXPECT_LE(band->geometry().bottom(), window->rect().bottom()) << band->objectName().toStdString();
    }
    EXPECT_TRUE(window->Button_CV()->geometry().intersects(window->LoadStatus_ASC()->geometry()));
    for (QPushButton *button : {window->Previous_PB(), window->Next_PB()})
        EXPECT_TRUE(QRect(QPoint(0, 0), window->Button_CV()->size()).contains(button->geometry()));
}

TEST_F(DefinitionEditWindowTest, TheLastPagesWriteInTheSizeOfTheSteps)
{
    Definition &definition = Saved();
    Open(definition);
    // Labels, buttons and combo boxes on the completion and final pages must match the pixel size
    // of the step labels.
    const int size = QFontInfo(window->Step_ST(2)->font()).pixelSize();
    for (int page : {int(Wizard::kAppleScriptPage), int(Wizard::kFinalPage)}) {
        for (QWidget *control : window->Wizard_PP()->widget(page)->findChildren<QWidget *>()) {
            if (!qobject_cast<QLabel *>(control) && !qobject_cast<QAbstractButton *>(control) && !qobject_cast<QComboBox *>(control))
                continue;
            EXPECT_EQ(QFontInfo(control->font()).pixelSize(), size) << page << " " << control->objectName().toStdString();
        }
    }
}

TEST_F(DefinitionEditWindowTest, ReturnPressesNextAfterAPageCommandHadTheFocus)
{
    UseVariablesPage(false);
    Definition &definition = Saved();
    auto variable = std::make_shared<VariableParams>(QStringLiteral("VariableDetails"));
    variable->SetAttribute(QStringLiteral("VariableName"), QStringLiteral("Sender"));
    variable->SetAttribute(QStringLiteral("EmailFieldName"), QStringLiteral("From"));
    // The variable is added in memory only; the wizard reads it from the definition object, not
    // from the file.
    definition.GetAttribute(QStringLiteral("VariablesDetails")).ToGroup()->SetAttribute(QStringLiteral("Sender"), variable);
    Open(definition);
    GoToPage(Wizard::kVariablesPage);
    auto *variables = qobject_cast<VariablesPanel *>(window->Variables_PN());
    ASSERT_TRUE(variables);
    ASSERT_TRUE(TestSupport::WaitFor([this] { return window->Next_PB()->isEnabled(); }));
    // The commands take Return while they have the focus, one after the other, then give it back.
    ClickFirstVariable(variables);
    variables->Idle();
    // A focused command button becomes the default, so Return goes to it; focusing the delete
    // button takes the default from the new button.
    variables->NewVariable_BP()->setFocus();
    EXPECT_TRUE(variables->NewVariable_BP()->isDefault());
    variables->DeleteVariable_BP()->setFocus();
    EXPECT_TRUE(variables->DeleteVariable_BP()->isDefault());
    EXPECT_FALSE(variables->NewVariable_BP()->isDefault());
    variables->Variable_LB()->setFocus();
    // Once the list has the focus, Next is the default again, and Return there moves on to the
    // database step.
    EXPECT_TRUE(window->Next_PB()->isDefault());
    QTest::keyClick(variables->Variable_LB(), Qt::Key_Return);
    EXPECT_EQ(window->CurrentPage(), Wizard::kDatabasePage);
}

} // namespace

#include "DefinitionEditWindowTest.moc"

