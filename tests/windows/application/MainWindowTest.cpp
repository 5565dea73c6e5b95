/*
 * Drives the definition control window, MainWindow, against a temporary definitions folder. It
 * covers the list rows and checkboxes, the stored display order and processing list, the Delete,
 * Rename, Duplicate, New and Edit actions, drag and drop of rows and files, the Process menu item
 * and button, and where the window opens. The fixture points the string handler and definition
 * dictionary globals at its own objects, registers the window, and replaces the name question with
 * a lambda that logs each prompt and answers with nameAnswer. Tests reach the window through Open,
 * which asks the store for it, and read its list through Rows and Selected.
 */
#include "definitions/DefinitionsFolderTestSupport.h"
#include "TestSupport.h"

#include "app/StoreImportTargets.h"
#include "app/tbTY.h"
#include "definitions/Definition.h"
#include "definitions/DefinitionEditor.h"
#include "processing/ProcessingController.h"
#include "reports/ReportFolder.h"
#include "reports/ReportWindow.h"
#include "scripts/UDRFolder.h"
#include "services/FileHandler.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "ui/base/DefinitionListBox.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/base/WindowMenuController.h"
#include "ui/base/WindowState.h"
#include "ui/dialogs/QueryInputWindow.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "windows/application/MainWindow.h"
#include "windows/application/PreferencesEditWindow.h"
#include "windows/definition/DefinitionEditWindow.h"
#include "windows/testing/VariableTestWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>
#include <QTreeWidgetItem>

namespace {

class MainWindowTest : public DefinitionsFolderTestBase {
protected:
    void SetUp() override
    {
        // The base sets up the folder first. The globals are saved before being repointed so that
        // TearDown can put them back.
        DefinitionsFolderTestBase::SetUp();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        pSavedStrings = gStringHandler;
        gStringHandler = &pStrings;
        pSavedDefinitions = gDefinition;
        gDefinition = &pDefinitions;
        MainWindow::Register();
        // Every prompt is logged in prompts and answered with whatever nameAnswer holds at that
        // moment, so a test sets nameAnswer before each action.
        MainWindow::SetNameQuestion([this](QWidget *, const QString &prompt) {
            prompts << prompt;
            return nameAnswer;
        });
    }
    void TearDown() override
    {
        // window is a QPointer, so it is already null if the window was deleted or closed during
        // the test. The definitions the dictionary holds are freed next, then the real name
        // question and the globals are restored, with the base torn down last.
        if (window)
            delete window.data();
        for (Definition *definition : pDefinitions.Values())
            delete definition;
        MainWindow::SetNameQuestion(&QueryInputWindow::Ask);
        gStringHandler = pSavedStrings;
        gDefinition = pSavedDefinitions;
        DefinitionsFolderTestBase::TearDown();
    }

    void Define(const QString &name)
    {
        // Saves a definition under the given name with the .tyDs extension in the test folder.
        Definition definition(InFolder(name + QStringLiteral(".tyDs")));
        definition.Save();
    }
    MainWindow *Open()
    {
        // qobject_cast leaves window null when the store's control window is not a MainWindow, so
        // ASSERT_TRUE(Open()) catches that.
        window = qobject_cast<MainWindow *>(Store().GetDefinitionControlWindow());
        return window;
    }
    QStringList Rows() const
    {
        // One string per row: "[x] " or "[ ] " for the checkbox in column 0, then the name from
        // column 1, as in "[x] A".
        QStringList rows;
        DefinitionListBox *list = window->Definitions_LB();
        for (int row = 0; row < list->ListCount(); ++row)
            rows << (list->topLevelItem(row)->checkState(0) == Qt::Checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] "))
                        + list->Cell(row, 1);
        return rows;
    }
    QString Selected() const
    {
        DefinitionListBox *list = window->Definitions_LB();
        // The name in the selected row, or an empty string when ListIndex is -1.
        return list->ListIndex() >= 0 ? list->Cell(list->ListIndex(), 1) : QString();
    }
    void ClickCheckBox(int row)
    {
        QTreeWidgetItem *item = window->Definitions_LB()->topLevelItem(row);
        // Flips the checkbox on the item itself rather than clicking the list, so the window
        // reacts only to the state change.
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }

    QPointer<MainWindow> window;
    QStringList prompts;
    QString nameAnswer;

private:
    StringHandler pStrings;
    Dictionary<Definition *> pDefinitions;
    StringHandler *pSavedStrings = nullptr;
    Dictionary<Definition *> *pSavedDefinitions = nullptr;
};

TEST_F(MainWindowTest, ListFollowsTheDisplayOrderAndTheProcessingList)
{
    for (const char *name : {"A", "B", "C"})
        Define(QLatin1String(name));
    // "C,A,Gone" places C and then A, drops the unknown name Gone and appends B, so the order is
    // saved back as "C,A,B". The processing list "a,Gone" is matched in any letter case and saved
    // as "A". The first row is then selected, and Delete and Process are on.
    Store().SaveDefinitionDisplayOrderList(QStringLiteral("C,A,Gone"));
    Store().SaveDefinitionProcessingList(QStringLiteral("a,Gone"));
    ASSERT_TRUE(Open());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Definition Control"));
    EXPECT_TRUE(window->Version_ST()->text().startsWith(QStringLiteral("Version ")));
    EXPECT_EQ(Rows(), (QStringList{"[ ] C", "[x] A", "[ ] B"}));
    EXPECT_EQ(Store().GetDefinitionDisplayOrder(), QStringLiteral("C,A,B"));
    EXPECT_EQ(Store().GetDefinitionProcessingList(), QStringLiteral("A"));
    EXPECT_EQ(window->Definitions_LB()->ListIndex(), 0);
    EXPECT_TRUE(window->Delete_PB()->isEnabled());
    EXPECT_TRUE(window->Process_PB()->isEnabled());

    // Ticking the third row, then the first, saves them in row order.
    ClickCheckBox(2);
    ClickCheckBox(0);
    // Whatever order the clicks come in, the saved list follows row order, so all three ticked
    // gives "C,A,B".
    EXPECT_EQ(Store().GetDefinitionProcessingList(), QStringLiteral("C,A,B"));
    ClickCheckBox(1);
    ClickCheckBox(0);
    ClickCheckBox(2);
    EXPECT_EQ(Store().GetDefinitionProcessingList(), QString());
    // Unticking all three empties the list, and the Process button turns off only once Idle has
    // run.
    window->Idle();
    EXPECT_FALSE(window->Process_PB()->isEnabled());

    // A definition that arrives from outside is the last row, unticked.
    Define(QStringLiteral("D"));
    // After ForceUpdate the store has seen D, and the window adds it as the last row, unticked.
    Store().ForceUpdate();
    EXPECT_EQ(Rows(), (QStringList{"[ ] C", "[ ] A", "[ ] B", "[ ] D"}));
}

TEST_F(MainWindowTest, EmptyStoreDisablesTheSelectionButtons)
{
    ASSERT_TRUE(Open());
    // With no definitions nothing is selected. Every button that acts on a selection is off,
    // Schedule stays on, and the saved display order is empty.
    EXPECT_EQ(window->Definitions_LB()->ListCount(), 0);
    EXPECT_EQ(window->Definitions_LB()->ListIndex(), -1);
    for (QPushButton *button : {window->Edit_PB(), window->Duplicate_PB(), window->Delete_PB(), window->Rename_PB(), window->Process_PB()})
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_TRUE(window->Schedule_PB()->isEnabled());
    EXPECT_EQ(Store().GetDefinitionDisplayOrder(), QString());
}

TEST_F(MainWindowTest, PreferencesButtonOpensThePreferencesWindowOnItsFirstPage)
{
    // Each of the three secret-access callbacks reports failure, so opening the preferences window
    // does not depend on any stored secret.
    Preferences::SetSecretAccess({[](const QString &, const QString &) { return false; },
                                  [](const QString &, QString &) { return false; }, [](const QString &) { return false; }});
    Preferences preferences;
    Preferences *saved = gPreferences;
    gPreferences = &preferences;
    PreferencesEditWindow::Register();
    ASSERT_TRUE(Open());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, TestSupport::kFarTimeoutMs));
    // The test waits for the button to be enabled, then clicks it with a real mouse event.
    ASSERT_TRUE(TestSupport::WaitFor([this] { return window->Preferences_PB()->isEnabled(); }));
    QTest::mouseClick(window->Preferences_PB(), Qt::LeftButton);
    auto *opened = qobject_cast<PreferencesEditWindow *>(preferences.pPreferenceWindow.data());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(preferences.HasPreferenceWindow());
    // The window opens on the General page of its tab widget.
    EXPECT_EQ(opened->Pref_TP()->currentIndex(), int(PreferencesEditWindow::kGeneral));
    // Pressed again, the button brings up the same window.
    QTest::mouseClick(window->Preferences_PB(), Qt::LeftButton);
    // The second click must not open a second window: the preferences still point at the first
    // one.
    EXPECT_EQ(preferences.pPreferenceWindow.data(), opened);
    delete opened;
    gPreferences = saved;
    // Clears the edit-window factory and the secret access so that later tests do not inherit
    // them.
    Preferences::SetEditWindowFactory({});
    Preferences::SetSecretAccess({});
}

TEST_F(MainWindowTest, DeleteAsksAndRefusesQueuedDefinitions)
{
    for (const char *name : {"A", "B", "C"})
        Define(QLatin1String(name));
    Store().SaveDefinitionProcessingList(QStringLiteral("B"));
    ASSERT_TRUE(Open());

    // Queued: refused without a question.
    window->Definitions_LB()->SetListIndex(1);
    window->Delete_PB_Action();
    // B is on the processing list, so it is refused with one shown message and no question, and
    // its file stays.
    EXPECT_TRUE(pQuestions.isEmpty());
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown.first().contains(QStringLiteral("currently queued for processing")));
    EXPECT_TRUE(QFileInfo::exists(InFolder(QStringLiteral("B.tyDs"))));

    // "No" keeps it; "Yes" by the Delete key removes it and selects the new last row.
    window->Definitions_LB()->SetListIndex(2);
    // pAnswer is the reply to the next question. As the checks show, 2 keeps the definition and 1
    // deletes it.
    pAnswer = 2;
    window->Delete_PB_Action();
    EXPECT_EQ(pQuestions.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(InFolder(QStringLiteral("C.tyDs"))));
    pAnswer = 1;
    // The Delete key runs the same action as the button. Once C is gone, B in row 1 is the last
    // row and is selected.
    QTest::keyClick(window->Definitions_LB(), Qt::Key_Delete);
    EXPECT_EQ(pQuestions.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(InFolder(QStringLiteral("C.tyDs"))));
    EXPECT_EQ(Rows(), (QStringList{"[ ] A", "[x] B"}));
    EXPECT_EQ(window->Definitions_LB()->ListIndex(), 1);
}

TEST_F(MainWindowTest, RenameAndDuplicateAskForAName)
{
    for (const char *name : {"A", "B"})
        Define(QLatin1String(name));
    Store().SaveDefinitionProcessingList(QStringLiteral("A"));
    ASSERT_TRUE(Open());
    const QByteArray original = ReadBytes(InFolder(QStringLiteral("A.tyDs")));

    // A name in use, in other letter case, is refused.
    nameAnswer = QStringLiteral(" b ");
    // " b " is trimmed and compared without regard to case, so it clashes with B. The message
    // quotes the trimmed name.
    window->Rename_PB_Action();
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown.first().contains(QStringLiteral("rename the selected definition because the new name supplied 'b' is already in use")))
        << pShown.first().toStdString();

    // Renamed: the new name is the last row and leaves the processing list.
    nameAnswer = QStringLiteral("  Orders  ");
    // The name is trimmed to "Orders" and added as the last row. A.tyDs is removed, and A is
    // dropped from the processing list rather than carried over to the new name.
    window->Rename_PB_Action();
    EXPECT_EQ(Rows(), (QStringList{"[ ] B", "[ ] Orders"}));
    EXPECT_EQ(Store().GetDefinitionProcessingList(), QString());
    EXPECT_FALSE(QFileInfo::exists(InFolder(QStringLiteral("A.tyDs"))));

    // Duplicated: an exact copy under the new name, selected as the last row.
    window->Definitions_LB()->SetListIndex(1);
    nameAnswer = QStringLiteral("Copy");
    window->Duplicate_PB_Action();
    EXPECT_EQ(ReadBytes(InFolder(QStringLiteral("Copy.tyDs"))), original);
    EXPECT_EQ(window->Definitions_LB()->Cell(window->Definitions_LB()->ListIndex(), 1), QStringLiteral("Copy"));

    // An empty answer does nothing.
    nameAnswer.clear();
    window->Duplicate_PB_Action();
    EXPECT_EQ(Rows().size(), 3);
    // Four prompts were asked, two renames and two duplicates, even though the last duplicate
    // added nothing.
    EXPECT_EQ(prompts.size(), 4);
}

TEST_F(MainWindowTest, SelectionIsKeptAcrossClosingAndADraggedRowCarriesItsFile)
{
    for (const char *name : {"A", "B", "C"})
        Define(QLatin1String(name));
    // gWindowState is pointed at a fresh state, so only what this window saves at closing is seen
    // when it is opened again.
    WindowState state;
    WindowState *saved = gWindowState;
    gWindowState = &state;
    ASSERT_TRUE(Open());
    window->Definitions_LB()->SetListIndex(2);
    QMimeData drag;
    // Dragging row 2 puts exactly one URL on the drag: the local path of C's file.
    EXPECT_TRUE(window->Definitions_LB_DragRow(&drag, 2));
    ASSERT_EQ(drag.urls().size(), 1);
    EXPECT_EQ(drag.urls().first().toLocalFile(), InFolder(QStringLiteral("C.tyDs")));
    window->close();
    // The window is deleted some time after close returns, so the test waits for the QPointer to
    // clear before Open builds a new window.
    ASSERT_TRUE(TestSupport::WaitFor([this] { return window.isNull(); }));
    ASSERT_TRUE(Open());
    // The reopened window selects C again, the row that was selected at closing.
    EXPECT_EQ(window->Definitions_LB()->Cell(window->Definitions_LB()->ListIndex(), 1), QStringLiteral("C"));
    gWindowState = saved;
}

TEST_F(MainWindowTest, RowDroppedOnTheListBecomesTheOrderOfBothLists)
{
    for (const char *name : {"A", "B", "C"})
        Define(QLatin1String(name));
    Store().SaveDefinitionProcessingList(QStringLiteral("A,C"));
    ASSERT_TRUE(Open());
    window->show();
    DefinitionListBox *list = window->Definitions_LB();
    // The third row, dragged with Option held, dropped on the first.
    QMimeData drag;
    // The dragged row's index travels as text under the "tyDefnRow" flavour.
    ExtdListbox::SetFlavourText(&drag, QStringLiteral("tyDefnRow"), QStringLiteral("2"));
    const QPoint onFirst = list->visualItemRect(list->topLevelItem(0)).center();
    // The drag enters the list's viewport over row 0 with Alt held, and the entry must be accepted
    // before the drop is sent.
    QDragEnterEvent enter(onFirst, Qt::CopyAction, &drag, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(onFirst), Qt::CopyAction, &drag, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    // C moves to the top and stays ticked. The display order becomes "C,A,B", the processing list
    // is saved in the new row order "C,A", and the moved row is selected.
    EXPECT_EQ(Rows(), (QStringList{"[x] C", "[x] A", "[ ] B"}));
    EXPECT_EQ(Store().GetDefinitionDisplayOrder(), QStringLiteral("C,A,B"));
    EXPECT_EQ(Store().GetDefinitionProcessingList(), QStringLiteral("C,A"));
    EXPECT_EQ(list->Cell(list->ListIndex(), 1), QStringLiteral("C"));
}

TEST_F(MainWindowTest, DroppedDefinitionFilesAreImportedAtTheNextIdleTick)
{
    Define(QStringLiteral("A"));
    ASSERT_TRUE(Open());
    QTemporaryDir outside;
    QStringList dropped;
    // Two copies of A's file, named Second and Third, are placed in a folder outside the store so
    // that they must be imported.
    for (const char *name : {"Second", "Third"}) {
        const QString file = outside.filePath(QLatin1String(name) + QStringLiteral(".tyDs"));
        QFile::copy(InFolder(QStringLiteral("A.tyDs")), file);
        dropped << file;
    }
    StoreImportTargets targets;
    FileHandler files;
    files.SetImportTargets(&targets);
    FileHandler *savedFiles = gFileHandler;
    DefinitionsFolder *savedStore = gDefinitionsFolder;
    // Import goes through gFileHandler into gDefinitionsFolder, so both point at this test's
    // objects until the import has run.
    gFileHandler = &files;
    gDefinitionsFolder = &Store();
    // The drop only queues the files; the list still holds one row until Idle imports them.
    window->Event_DropObject(dropped);
    EXPECT_EQ(window->Definitions_LB()->ListCount(), 1) << "nothing is imported inside the drop";
    window->Idle();
    Store().ForceUpdate();
    gFileHandler = savedFiles;
    gDefinitionsFolder = savedStore;
    EXPECT_EQ(Rows(), (QStringList{"[ ] A", "[ ] Second", "[ ] Third"}));
    EXPECT_TRUE(QFileInfo::exists(InFolder(QStringLiteral("Third.tyDs"))));
}

TEST_F(MainWindowTest, DefinitionsMenuFollowsTheProcessingListAndTheRun)
{
    Define(QStringLiteral("A"));
    auto app = std::make_unique<tbTY>();
    app->SetMenuBar(Menu::Instance());
    ASSERT_TRUE(Open());
    // All three items are turned off first and the window then sets them again, so the result
    // shows only what EnableMenuItemsImpl decides.
    const auto enabledAfterUpdate = [this](MenuItem *item) {
        for (MenuItem *each : {DefnEdit(), DefnNew(), DefnProcess()})
            each->SetEnabled(false);
        window->EnableMenuItemsImpl();
        return item->Enabled();
    };
    EXPECT_FALSE(enabledAfterUpdate(DefnProcess())) << "nothing queued";
    window->Definitions_LB()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(enabledAfterUpdate(DefnProcess()));
    // While a run is active neither the menu item nor the button starts another.
    ProcessingController *saved = gProcessingController;
    // The test makes gProcessingController non-null using the window's address and expects both
    // the menu item and the Process button to turn off. Restoring it turns the button back on at
    // the next Idle.
    gProcessingController = reinterpret_cast<ProcessingController *>(window.data());
    EXPECT_FALSE(enabledAfterUpdate(DefnProcess()));
    window->Idle();
    EXPECT_FALSE(window->Process_PB()->isEnabled());
    gProcessingController = saved;
    window->Idle();
    EXPECT_TRUE(window->Process_PB()->isEnabled());
    // Edit and New wait for the definition editor.
    EXPECT_FALSE(enabledAfterUpdate(DefnEdit()));
    EXPECT_FALSE(enabledAfterUpdate(DefnNew()));
    // Test Definition stays offered; only the definition wizard acts on it.
    ASSERT_EQ(window->Definitions_LB()->ListIndex(), 0);
    EXPECT_TRUE(enabledAfterUpdate(DefnTest()));
    // The item is enabled, yet Dispatch returns false because nothing registered here handles
    // DefnTest.
    EXPECT_FALSE(Menu::Instance()->Dispatch(QStringLiteral("DefnTest")));
    // The window is deleted before the application object and the menu it was built on are
    // released.
    delete window.data();
    app.reset();
    Menu::Release();
}

TEST_F(MainWindowTest, NamesTheStoreRefusesAreReportedAndTheWindowGoesOn)
{
    Define(QStringLiteral("A"));
    // New waits for an editor; none opens here.
    DefinitionEditor::SetFactory([](Definition *, const QString &) -> QWidget * { return nullptr; });
    ASSERT_TRUE(Open());
    window->show();
    // The folder's entries before any attempt. Each refused name must leave them, the rows and the
    // selection unchanged.
    const QStringList files = Entries();
    // Each name contains a character the store refuses, and each one is tried through both
    // Duplicate and New.
    for (const char *name : {"a,b", "x/y", "..z"}) {
        for (QPushButton *button : {window->Duplicate_PB(), window->New_PB()}) {
            const std::string what = std::string(name) + " by " + button->text().toStdString();
            pShown.clear();
            nameAnswer = QLatin1String(name);
            // Idle refreshes the buttons so the click reaches an enabled one.
            window->Idle();
            ASSERT_TRUE(button->isEnabled()) << what;
            QTest::mouseClick(button, Qt::LeftButton);
            // Exactly one message is shown per refusal, and the window then carries on as before.
            ASSERT_EQ(pShown.size(), 1) << what;
            EXPECT_TRUE(pShown.first().contains(QStringLiteral("Invalid definition name;The definition name cannot be used because it contains")))
                << what << ": " << pShown.first().toStdString();
            EXPECT_EQ(Entries(), files) << what;
            EXPECT_EQ(Rows(), QStringList{QStringLiteral("[ ] A")}) << what;
        }
    }
    DefinitionEditor::SetFactory({});
}

TEST_F(MainWindowTest, NewEditDoubleClickAndReturnOpenOneDefinitionWizardPerDefinition)
{
    Define(QStringLiteral("A"));
    DefinitionEditWindow::Register();
    ASSERT_TRUE(Open());
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.data(), TestSupport::kFarTimeoutMs));
    // The visible definition editors whose title is the given name. Counting them shows whether a
    // second editor was opened.
    const auto editors = [](const QString &title) {
        QList<DefinitionEditWindow *> found;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *editor = qobject_cast<DefinitionEditWindow *>(top); editor && editor->isVisible() && editor->windowTitle() == title)
                found << editor;
        return found;
    };

    // The answer is trimmed, so New saves Fresh.tyDs, adds Fresh as the last row and selects it,
    // and its editor opens on the name page.
    nameAnswer = QStringLiteral("  Fresh  ");
    window->Idle();
    QTest::mouseClick(window->New_PB(), Qt::LeftButton);
    ASSERT_EQ(editors("Fresh").size(), 1);
    QPointer<DefinitionEditWindow> fresh = editors("Fresh").first();
    EXPECT_EQ(fresh->Name_EF()->Text(), "Fresh");
    EXPECT_EQ(fresh->CurrentPage(), DefinitionEditWindow::kNamePage);
    EXPECT_TRUE(QFileInfo::exists(InFolder(QStringLiteral("Fresh.tyDs"))));
    EXPECT_EQ(Rows(), (QStringList{"[ ] A", "[ ] Fresh"}));
    EXPECT_EQ(Selected(), "Fresh");
    fresh->ForceClose();
    // ForceClose deletes the editor later, so the test waits for the QPointer to clear.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return fresh.isNull(); }));

    // A double click on the row, Return in the list and Edit open the same one editor.
    DefinitionListBox *list = window->Definitions_LB();
    const QPoint onA = list->visualItemRect(list->topLevelItem(0)).center();
    // A single click first selects row A so that the double click opens A's editor.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, onA);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, onA);
    ASSERT_EQ(editors("A").size(), 1);
    QPointer<DefinitionEditWindow> editor = editors("A").first();
    window->activateWindow();
    QTest::keyClick(list, Qt::Key_Return);
    window->Idle();
    QTest::mouseClick(window->Edit_PB(), Qt::LeftButton);
    // Return in the list and the Edit button bring the open editor forward instead of adding a
    // second one.
    EXPECT_EQ(editors("A"), QList<DefinitionEditWindow *>{editor.data()});
    editor->ForceClose();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return editor.isNull(); }));
    window->activateWindow();
    // Once that editor has closed, Return opens a new one for A.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(editors("A").size(), 1);
    for (DefinitionEditWindow *open : editors("A"))
        delete open;
    DefinitionEditor::SetFactory({});
}

TEST_F(MainWindowTest, ADroppedFileAStoreRefusesIsReportedAndTheRestAreImported)
{
    Define(QStringLiteral("A"));
    ASSERT_TRUE(Open());
    UDRFolder scripts;
    // The scripts folder went away under the program: the script cannot be copied in.
    ASSERT_TRUE(QDir(scripts.GetFolder()).removeRecursively());
    QTemporaryDir outside;
    const QString script = outside.filePath(QStringLiteral("Tidy.tySs"));
    WriteBytes(script, "Print \"tidy\"\r");
    const QString definition = outside.filePath(QStringLiteral("Second.tyDs"));
    ASSERT_TRUE(QFile::copy(InFolder(QStringLiteral("A.tyDs")), definition));
    StoreImportTargets targets;
    FileHandler files;
    files.SetImportTargets(&targets);
    // The three globals the import uses are saved together and restored with a single std::tie.
    const auto saved = std::make_tuple(gFileHandler, gDefinitionsFolder, gBasicScriptFolder);
    gFileHandler = &files;
    gDefinitionsFolder = &Store();
    gBasicScriptFolder = &scripts;

    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(script), QUrl::fromLocalFile(definition)});
    // The files are dropped on the window itself. The script cannot be copied, so it is reported
    // once, while the definition is still imported at the next Idle.
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    window->Idle();
    Store().ForceUpdate();
    std::tie(gFileHandler, gDefinitionsFolder, gBasicScriptFolder) = saved;

    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown.first().contains(QStringLiteral("Unable to copy new BASIC script file"))) << pShown.first().toStdString();
    EXPECT_EQ(Rows(), (QStringList{"[ ] A", "[ ] Second"}));
}

TEST_F(MainWindowTest, ProcessOnTheMenuFollowsTheButton)
{
    Define(QStringLiteral("A"));
    auto app = std::make_unique<tbTY>();
    app->SetMenuBar(Menu::Instance());
    ASSERT_TRUE(Open());
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.data(), TestSupport::kFarTimeoutMs));
    // Menu::FrontWindow must be this window so that the menu update asks it.
    ASSERT_EQ(Menu::FrontWindow(), window.data());
    // What opening the menu or typing its shortcut runs first.
    const auto menuEnabled = [] {
        Menu::Instance()->UpdateMenuItems();
        return DefnProcess()->Enabled();
    };
    // With nothing ticked, the button and the item are both off. Ticking A turns the button on at
    // Idle and the item on at the next update. Unticking turns the item off at once, without Idle.
    EXPECT_FALSE(window->Process_PB()->isEnabled());
    EXPECT_FALSE(menuEnabled()) << "nothing is queued";
    ClickCheckBox(0);
    window->Idle();
    EXPECT_TRUE(window->Process_PB()->isEnabled());
    EXPECT_TRUE(menuEnabled());
    ClickCheckBox(0);
    EXPECT_FALSE(menuEnabled());
    delete window.data();
    app.reset();
    Menu::Release();
}

TEST_F(MainWindowTest, ProcessFromWhicheverWindowIsInFrontProcessesTheQueuedDefinitions)
{
    Define(QStringLiteral("A"));
    auto app = std::make_unique<tbTY>();
    app->SetMenuBar(Menu::Instance());
    app->_ApplicationAddMenuHandlers();
    DefinitionsFolder *savedStore = gDefinitionsFolder;
    gDefinitionsFolder = &Store();
    // The processing window works out its start from the schedule preferences.
    Preferences preferences;
    preferences.SetPreferenceDefaults();
    Preferences *savedPreferences = gPreferences;
    gPreferences = &preferences;
    ReportWindow::Register();
    ReportFolder reports;
    ASSERT_TRUE(Open());
    window->show();
    // A definition for B.tyDs, which is never saved, handed to the definition-editor front.
    Definition edited(InFolder(QStringLiteral("B.tyDs")));
    // Visible top-level windows whose class is ProcessingControlWindow.
    const auto processingWindows = [] {
        QList<QWidget *> found;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->inherits("ProcessingControlWindow") && top->isVisible())
                found << top;
        return found;
    };
    const auto menuEnabled = [] {
        Menu::Instance()->UpdateMenuItems();
        return DefnProcess()->Enabled();
    };
    // Each entry opens a different window to bring to the front. The last one deletes the
    // definition control window first, so Process must work without it.
    const struct {
        const char *what;
        std::function<BaseWindow *()> open;
    } fronts[] = {
        {"definition control", [this] { return window.data(); }},
        {"definition editor", [&] { return new DefinitionEditWindow(&edited, QStringLiteral("B")); }},
        {"processing reports", [&] { return static_cast<ReportWindow *>(reports.GetReportWindow()); }},
        {"variable test", [] { return new VariableTestWindow(nullptr, QStringLiteral("Orders")); }},
        {"variable test, definition control closed",
         [this] {
             delete window.data();
             return new VariableTestWindow(nullptr, QStringLiteral("Orders"));
         }},
    };
    for (const auto &f : fronts) {
        // Every round starts with an empty processing list, so the first Ctrl+R must open nothing.
        Store().SaveDefinitionProcessingList(QString());
        QPointer<BaseWindow> front = f.open();
        front->show();
        front->raise();
        front->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(front.data(), TestSupport::kFarTimeoutMs)) << f.what;
        ASSERT_EQ(Menu::FrontWindow(), front.data()) << f.what;
        // Ctrl+R goes to the front window's focus widget, or to the window itself when nothing has
        // focus, once the window is active again.
        const auto pressProcess = [&] {
            front->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(front.data(), TestSupport::kFarTimeoutMs)) << f.what;
            QTest::keyClick(front->focusWidget() ? front->focusWidget() : front.data(), Qt::Key_R, Qt::ControlModifier);
        };

        EXPECT_FALSE(menuEnabled()) << f.what << ": nothing is queued";
        pressProcess();
        EXPECT_TRUE(processingWindows().isEmpty()) << f.what;

        Store().SaveDefinitionProcessingList(QStringLiteral("A"));
        EXPECT_TRUE(menuEnabled()) << f.what;
        pressProcess();
        EXPECT_EQ(processingWindows().size(), 1) << f.what;
        // Pressed again, the open processing window comes forward; none is added.
        pressProcess();
        EXPECT_EQ(processingWindows().size(), 1) << f.what;

        // Waits up to 30 seconds for the run to end and clear gProcessingController before the
        // processing window is closed and the next round begins.
        ASSERT_TRUE(TestSupport::WaitFor([] { return gProcessingController == nullptr; }, 30000)) << f.what;
        for (QWidget *processing : processingWindows())
            processing->close();
        // The definition control window is left for TearDown. In the last round it was already
        // deleted by the opener, which has nulled the QPointer.
        if (front != window)
            delete front.data();
        // Carries out pending deferred deletes so that closed windows are gone before the next
        // round looks for them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    gDefinitionsFolder = savedStore;
    gPreferences = savedPreferences;
    app.reset();
    Menu::Release();
}

TEST_F(MainWindowTest, DeleteQuestionKeepsTheDefinitionOnReturn)
{
    for (const char *name : {"A", "B"})
        Define(QLatin1String(name));
    ASSERT_TRUE(Open());
    window->show();
    QString title;
    QString detail;
    // The answerer shows the dialog, reads its title and detail labels, and answers by pressing
    // Return.
    DialogSeam::SetAnswerer([&](QDialog *dialog) {
        dialog->show();
        title = dialog->findChild<QLabel *>(QStringLiteral("Query_ST"))->text();
        detail = dialog->findChild<QLabel *>(QStringLiteral("QueryDesc_ST"))->text();
        QTest::keyClick(dialog, Qt::Key_Return);
        return 0;
    });
    window->Definitions_LB()->SetListIndex(0);
    QTest::keyClick(window->Definitions_LB(), Qt::Key_Delete);
    EXPECT_EQ(title, QStringLiteral("Are you sure?"));
    EXPECT_EQ(detail, QStringLiteral("Are you sure that you want to delete this scanning definition since deleting it will "
                                     "permanently remove it from the list of available definitions."));
    // Return is expected to keep the definition, so A's file and row are both still there.
    EXPECT_TRUE(QFileInfo::exists(InFolder(QStringLiteral("A.tyDs")))) << "Return answered Yes";
    EXPECT_EQ(Rows(), (QStringList{"[ ] A", "[ ] B"}));
}

TEST_F(MainWindowTest, RenamedDefinitionStaysSelected)
{
    for (const char *name : {"A", "B", "C"})
        Define(QLatin1String(name));
    ASSERT_TRUE(Open());
    window->show();
    // The renamed row moves to the end and stays selected. The second case renames row 1, which is
    // then C, to Invoices, giving B, Orders, Invoices.
    const struct {
        int row;
        const char *newName;
        QStringList rows;
    } cases[] = {
        {0, "Orders", {"[ ] B", "[ ] C", "[ ] Orders"}},
        {1, "Invoices", {"[ ] B", "[ ] Orders", "[ ] Invoices"}},
    };
    for (const auto &c : cases) {
        window->Definitions_LB()->SetListIndex(c.row);
        nameAnswer = QLatin1String(c.newName);
        QTest::mouseClick(window->Rename_PB(), Qt::LeftButton);
        EXPECT_EQ(Rows(), c.rows) << c.newName;
        EXPECT_EQ(Selected(), QLatin1String(c.newName));
    }
}

TEST_F(MainWindowTest, ShowingTheWindowOpensItOnce)
{
    Define(QStringLiteral("A"));
    auto app = std::make_unique<tbTY>();
    app->SetMenuBar(Menu::Instance());
    WindowMenuController controller;
    WindowState state;
    const auto saved = std::make_pair(gWindowMenuController, gWindowState);
    gWindowMenuController = &controller;
    gWindowState = &state;
    // Counts Window menu entries that point at this window. Opening and showing must each leave
    // exactly one.
    const auto entries = [this] {
        int count = 0;
        for (MenuItem *item : WindowMenuController::WindowMenu()->Children())
            if (auto *entry = qobject_cast<WindowMenuItem *>(item); entry && entry->Window() == window.data())
                ++count;
        return count;
    };

    // No place saved: centred, and listed once.
    ASSERT_TRUE(Open());
    window->show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // With no saved place the window is centred in the available area. For example, a 1920-wide
    // area and a 600-wide window give Left = 0 + 1320 / 2 = 660.
    EXPECT_EQ(QPoint(window->Left(), window->Top()),
              QPoint(screen.left() + (screen.width() - window->Width()) / 2, screen.top() + (screen.height() - window->Height()) / 2));
    EXPECT_EQ(entries(), 1);

    // A place saved at closing is where it opens again, shown or not.
    window->SetLeft(screen.left() + 40);
    window->SetTop(screen.top() + 60);
    window->close();
    ASSERT_TRUE(TestSupport::WaitFor([this] { return window.isNull(); }));
    ASSERT_TRUE(Open());
    // The saved place is applied when the window is built, before show, and show does not move it.
    EXPECT_EQ(QPoint(window->Left(), window->Top()), QPoint(screen.left() + 40, screen.top() + 60));
    window->show();
    EXPECT_EQ(QPoint(window->Left(), window->Top()), QPoint(screen.left() + 40, screen.top() + 60));
    EXPECT_EQ(entries(), 1);

    // The window is deleted before the globals are restored and the menu is released.
    delete window.data();
    std::tie(gWindowMenuController, gWindowState) = saved;
    app.reset();
    Menu::Release();
}

}
