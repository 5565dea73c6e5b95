/*
 * Runs the application's start-up through tbTY's events with StartupHooks replaced by recorders,
 * so each test sees the traced steps, the windows chosen, the quit codes and the dialogs without
 * anything really opening or quitting. SetUp installs the recorders, the quit handler and the
 * dialog answerer. TearDown puts all of them back and releases the singletons start-up made.
 * SharedServicesAside keeps the test program's own shared services out of start-up's way until
 * that release has run. The tests cover the order of creation, the choice of the first window,
 * starts without a display, requests from later starts, the real stores, failures, the tables and
 * a fatal message that must leave no trace.
 */
#include "BuildInfo.h"
#include "TestSupport.h"
#include "app/BannerWindow.h"
#include "app/StartupHooks.h"
#include "app/Unattended.h"
#include "app/tbTY.h"
#include "scripts/APSFolder.h"
#include "scripts/SQLFolder.h"
#include "scripts/UDRFolder.h"
#include "common/Globals.h"
#include "definitions/DefinitionsFolder.h"
#include "errors/EmailControllerException.h"
#include "errors/EmailServerDisconnectionException.h"
#include "errors/Errors.h"
#include "platform/CancelException.h"
#include "platform/DialogSeam.h"
#include "platform/SystemFolders.h"
#include "platform/WindowSystem.h"
#include "services/ApplicationFolder.h"
#include "services/Preferences.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QScopedValueRollback>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Start-up makes its own shared services (string handler, replace service, tables) and the
// release of the singletons deletes or empties whatever is there: the test program's own are put
// aside meanwhile, so that the tests after these in the same process still have them.
struct SharedServicesAside {
    // Each rollback sets its global empty when it is built and puts the saved value back when it
    // is destroyed; as a fixture member that comes after TearDown's Globals::ReleaseAll, so the
    // program's pointer returns only once start-up's own is gone.
    QScopedValueRollback<StringHandler *> strings{gStringHandler, nullptr};
    QScopedValueRollback<TextReplace *> replace{gTextReplace, nullptr};
    // The whole table is swapped out: start-up fills an empty one of its own, and the program's
    // table comes back whole when the struct is destroyed.
    QScopedValueRollback<Dictionary<QString>> delimiters{kCharDelimiters, {}};
    QScopedValueRollback<Dictionary<int>> months{kMonths, {}};
};

// A start-up with every step of the later parts replaced by a recorder.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartupHooks &hooks = StartupHooks::Instance();
        // The hooks are one shared object, so assigning a fresh StartupHooks drops whatever an
        // earlier test installed before the new recorders go in.
        hooks = StartupHooks();
        // Start-up reports one name per step here; CreatesTheSingletonsInOrder compares the whole
        // list, and the fatal-message test checks only its last entry.
        hooks.Trace = [this](const QString &step) { steps.append(step); };
        // Stands in for the definitions store's list; the tests that need the real store set this
        // hook to nullptr.
        hooks.ProcessingList = [this] { return processingList; };
        hooks.OpenProcessingWindow = [this] { opened.append(QStringLiteral("processing")); };
        hooks.OpenMainWindow = [this] { opened.append(QStringLiteral("main")); };
        hooks.StartVersionCheck = [this] { versionChecks++; };
        // The folder stores come after the preferences store: the place to set preferences.
        hooks.CreateFolderStores = [this] {
            // The map is never cleared between the cases of a loop, so a key one case sets stays
            // set for the next unless that case writes it again.
            for (auto it = preferences.cbegin(); it != preferences.cend(); ++it)
                gPreferences->SetPreference(it.key(), it.value());
        };
        // Records the code instead of ending the test process: 1 for a start without a display
        // that cannot serve, 0 after the fatal message.
        Errors::SetQuitHandler([this](int code) { quitCodes.append(code); });
        // Every dialog is answered at once with 0 and only its label texts are kept, so no test
        // waits on a window.
        DialogSeam::SetAnswerer([this](QDialog *dialog) {
            shownDialogs.append(dialogText(dialog));
            return 0;
        });
    }

    void TearDown() override
    {
        StartupHooks::Instance() = StartupHooks();
        DialogSeam::SetAnswerer({});
        Errors::SetQuitHandler({});
        WindowSystem::SetAvailable(true);
        // Frees what start-up made; the SharedServicesAside member then restores the program's own
        // services when the fixture is destroyed.
        Globals::ReleaseAll();
        // Start-up sets this global when it opens the processing window; clearing it means each
        // test begins from false.
        gAutoStartProcessing = false;
        // Put back to Qt's default of true, whatever start-up set.
        QApplication::setQuitOnLastWindowClosed(true);
    }

    // Joins the text of every label, empty ones included, with '|', so tests check the result with
    // contains rather than exact equality.
    static QString dialogText(QDialog *dialog)
    {
        QStringList texts;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            texts.append(label->text());
        return texts.join(QLatin1Char('|'));
    }

    QStringList steps;
    QStringList opened;
    QStringList shownDialogs;
    QList<int> quitCodes;
    QMap<QString, QString> preferences;
    QString processingList;
    int versionChecks = 0;
    SharedServicesAside servicesAside;
};

TEST_F(StartupTest, CreatesTheSingletonsInOrder)
{
    tbTY app;
    app.Event_NewDocument();
    // The exact order of Trace calls: moving or adding a step fails the test. With the recorded
    // list empty, the run ends with the main window.
    const QStringList expected = {
        "constants", "gError", "gAppFolder", "gNotifyListener", "kCharDelimiters", "gFileHandler",
        "gReferenceHandler", "gWindowHandler", "gStringHandler", "gWindowMenuController", "gWindowState",
        "gPreferences", "gTextReplace", "menus and tables", "folder stores", "gDefinitionsFolder", "main window",
    };
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(gError && gAppFolder && gFileHandler && gStringHandler && gPreferences && gTextReplace && gDefinition);
    EXPECT_TRUE(gAllowChange);
    // Start-up derives this flag from the host's byte order.
    EXPECT_EQ(gIsBigEndian, QSysInfo::ByteOrder == QSysInfo::BigEndian);
    EXPECT_TRUE(shownDialogs.isEmpty()) << shownDialogs.join(QLatin1Char('\n')).toStdString();
}

TEST_F(StartupTest, ChoosesTheFirstWindow)
{
    // The auto-start value is matched without regard to case ("TRUE" counts) and the list is
    // trimmed: " \t " counts as empty and opens the main window, as does Alt held at start.
    const struct {
        const char *autoStart;
        const char *list;
        bool optionHeld;
        const char *window;
    } cases[] = {
        {"true", "Orders", false, "processing"},
        {"TRUE", "  Orders , Invoices ", false, "processing"},
        {"true", "Orders", true, "main"},
        {"true", "", false, "main"},
        {"true", " \t ", false, "main"},
        {"false", "Orders", false, "main"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.autoStart) + " / '" + c.list + "' / option " + (c.optionHeld ? "held" : "up"));
        opened.clear();
        preferences[QStringLiteral("AutoStartProcessing")] = QString::fromLatin1(c.autoStart);
        processingList = QString::fromLatin1(c.list);
        // A shown widget to send the Alt press to, so Alt counts as held while start-up runs; it
        // is released afterwards so the next case starts with it up.
        QWidget keyTarget;
        keyTarget.show();
        if (c.optionHeld)
            QTest::keyPress(&keyTarget, Qt::Key_Alt, Qt::AltModifier);
        {
            // The block ends tbTY's life before the key is released and the results are checked.
            tbTY app;
            app.Event_NewDocument();
        }
        if (c.optionHeld)
            QTest::keyRelease(&keyTarget, Qt::Key_Alt, Qt::NoModifier);
        EXPECT_EQ(opened, QStringList{QString::fromLatin1(c.window)});
        // The global follows the choice: true only when the processing window was the one opened.
        EXPECT_EQ(gAutoStartProcessing, QLatin1String(c.window) == QLatin1String("processing"));
        // Each case starts from no singletons, so its start-up runs in full again.
        Globals::ReleaseAll();
    }
}

// Started where no display can be opened: a run of the processing list at launch goes ahead with
// nobody at the screen; a start that would open the main window, which nobody could see, says why
// in one line and ends with status 1. No window or question opens either way.
TEST_F(StartupTest, WithoutADisplayOnlyARunAtLaunchStarts)
{
    // Start-up behaves as where no display can be opened; TearDown sets it back to available.
    WindowSystem::SetAvailable(false);
    const struct {
        const char *autoStart;
        const char *list;
        const char *why; // nullptr: the run starts
    } cases[] = {
        {"true", "Orders", nullptr},
        {"true", " ", "the processing list is empty"},
        {"false", "Orders", "auto-start is off in the preferences"},
        {"false", "", "auto-start is off in the preferences"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.autoStart) + " / '" + c.list + "'");
        opened.clear();
        quitCodes.clear();
        shownDialogs.clear();
        preferences[QStringLiteral("AutoStartProcessing")] = QString::fromLatin1(c.autoStart);
        processingList = QString::fromLatin1(c.list);
        ::testing::internal::CaptureStderr();
        {
            tbTY app;
            app.Event_NewDocument();
            // Holds in every case without a display, whether the run goes ahead or the start ends.
            EXPECT_TRUE(Unattended::IsActive());
        }
        const QString said = QString::fromStdString(::testing::internal::GetCapturedStderr());
        EXPECT_TRUE(shownDialogs.isEmpty()) << shownDialogs.join(QLatin1Char('\n')).toStdString();
        if (!c.why) {
            EXPECT_EQ(opened, QStringList{QStringLiteral("processing")});
            EXPECT_TRUE(quitCodes.isEmpty());
            EXPECT_EQ(said.toStdString(), "");
        } else {
            EXPECT_TRUE(opened.isEmpty()) << opened.join(',').toStdString();
            EXPECT_EQ(quitCodes, QList<int>{1});
            // {"false", ""} gives the auto-start reason although the list is empty too: auto-start
            // is looked at before the list.
            EXPECT_EQ(said.toStdString(), "Tillerby: Unable to start: Tillerby's windows need a display, and none could be opened. Without "
                                          "one it only processes the processing list at launch, and "
                                              + std::string(c.why) + ": nothing was done.\n");
        }
        Globals::ReleaseAll();
    }
}

// A later start hands its request to a copy that runs without a display: a run of the list is
// served; the window, which it cannot show, is refused with the reason for the later start to say.
TEST_F(StartupTest, WithoutADisplayALaterStartsWindowIsRefused)
{
    preferences[QStringLiteral("AutoStartProcessing")] = QStringLiteral("true");
    processingList = QStringLiteral("Orders");
    const struct {
        bool display;
        const char *list; // the store's, by the time the request comes
        const char *request;
        bool refused;
    } cases[] = {
        {false, "Orders", "start", false},
        {false, "Orders", "start option", true},
        {false, "", "start", true},
        {true, "", "start", false},
        {true, "Orders", "start option", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.display ? "display" : "none") + " / '" + c.list + "' / " + c.request);
        WindowSystem::SetAvailable(c.display);
        tbTY app;
        app.Event_NewDocument();
        ASSERT_TRUE(gDefinitionsFolder != nullptr);
        // The request is judged against the store's list at the moment it comes, not the hook's
        // list seen at start: {false, "", "start"} is refused although start-up saw "Orders".
        gDefinitionsFolder->SaveDefinitionProcessingList(QString::fromLatin1(c.list));
        // An empty string means the request is served; otherwise it holds the reason for the later
        // start to show.
        const QString refusal = app.StartRequestRefusal(c.request);
        EXPECT_EQ(refusal.isEmpty(), !c.refused) << refusal.toStdString();
        if (c.refused) {
            EXPECT_TRUE(refusal.contains(QStringLiteral("windows need a display"))) << refusal.toStdString();
        }
        // The store is the test program's documents folder: the tests after this one find it empty.
        gDefinitionsFolder->SaveDefinitionProcessingList(QString());
        Globals::ReleaseAll();
    }
}

// Without the test's stand-in, the list comes from the definitions store itself: a new
// documents folder has none, so auto-start cannot apply.
TEST_F(StartupTest, TheRealStoresEmptyListOpensTheMainWindow)
{
    // With the hook set to nullptr, start-up reads the list from gDefinitionsFolder.
    StartupHooks::Instance().ProcessingList = nullptr;
    preferences[QStringLiteral("AutoStartProcessing")] = QStringLiteral("true");
    tbTY app;
    app.Event_NewDocument();
    ASSERT_TRUE(gDefinitionsFolder != nullptr);
    EXPECT_TRUE(gDefinitionsFolder->GetDefinitionProcessingList().trimmed().isEmpty());
    EXPECT_EQ(opened, QStringList{QStringLiteral("main")});
    EXPECT_FALSE(gAutoStartProcessing);
}

TEST_F(StartupTest, TheRealFolderStoresIncludeTheSQLScriptLibrary)
{
    // Both hooks set to nullptr: the real folder stores are made in the test program's documents
    // folder.
    StartupHooks::Instance().CreateFolderStores = nullptr;
    StartupHooks::Instance().ProcessingList = nullptr;
    tbTY app;
    app.Event_NewDocument();
    ASSERT_TRUE(gSqlScriptFolder != nullptr);
    EXPECT_TRUE(gBasicScriptFolder != nullptr && gAPSFolder != nullptr);
    EXPECT_TRUE(QFileInfo(gSqlScriptFolder->GetFolder()).isDir());
    EXPECT_EQ(QFileInfo(gSqlScriptFolder->GetFolder()).fileName(), QStringLiteral("SQL Scripts"));
    Globals::ReleaseAll();
    // The release also clears this global, not just the object behind it.
    EXPECT_TRUE(gSqlScriptFolder == nullptr);
}

TEST_F(StartupTest, VersionCheckOnlyWhenAskedFor)
{
    // Only "true", in any case, starts the check; "yes" does not.
    for (const auto &[value, expected] : {std::pair{"TRUE", 1}, {"true", 1}, {"yes", 0}, {"false", 0}}) {
        versionChecks = 0;
        preferences[QStringLiteral("CheckVersionOnLaunch")] = QString::fromLatin1(value);
        {
            tbTY app;
            app.Event_NewDocument();
        }
        EXPECT_EQ(versionChecks, expected) << value;
        Globals::ReleaseAll();
    }
}

TEST_F(StartupTest, RunsOnceWhateverStartsIt)
{
    tbTY app;
    // Opening a path that does not exist still runs start-up; the later events find it done and
    // make nothing again, so gError keeps its first value and the main window opens once.
    app.Event_OpenDocument(QStringLiteral("/nowhere/Orders.tyDs"));
    Errors *first = gError;
    app.Event_NewDocument();
    app.Event_OpenDocument(QStringLiteral("/nowhere/Other.tyDs"));
    EXPECT_EQ(gError, first);
    EXPECT_EQ(opened, QStringList{QStringLiteral("main")});
}

TEST_F(StartupTest, AFailureClosesTheSplashAndIsRaisedAgain)
{
    // Start-up fails partway, after gError is made and before the folder stores.
    StartupHooks::Instance().CreateFolderStores = [] { throw NilObjectException(QStringLiteral("store")); };
    tbTY app;
    EXPECT_THROW(app.Event_NewDocument(), NilObjectException);
    // Runs pending deferred deletions first, so a splash already released for deletion is gone
    // rather than counted.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<BannerWindow *>(widget) && widget->isVisible());
    EXPECT_TRUE(gError != nullptr); // what was made before the failure stays
}

TEST_F(StartupTest, UnhandledExceptions)
{
    tbTY app;
    app.Event_NewDocument();
    // Cancels and the two e-mail exceptions are taken as handled: true, with no dialog and no
    // quit.
    EXPECT_TRUE(app.Event_UnhandledException(CancelException()));
    EXPECT_TRUE(app.Event_UnhandledException(EmailControllerException(0, QStringLiteral("2;Lost;x"), 1, QStringLiteral("host"))));
    EXPECT_TRUE(app.Event_UnhandledException(EmailServerDisconnectionException(0, QStringLiteral("1;Lost;x"), 1, QStringLiteral("host"))));
    EXPECT_TRUE(shownDialogs.isEmpty());
    EXPECT_TRUE(quitCodes.isEmpty());

    // Any other exception returns false, shows one dialog and asks to quit once.
    EXPECT_FALSE(app.Event_UnhandledException(NilObjectException(QStringLiteral("no window"))));
    ASSERT_EQ(shownDialogs.size(), 1);
    const QString shown = shownDialogs.first();
    EXPECT_TRUE(shown.contains(QStringLiteral("Unexpected exception has occurred"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("An unexpected exception of type 'Nil Object (no window) ' has occured."))) << shown.toStdString();
    EXPECT_EQ(quitCodes.size(), 1);

    // An exception that carries a built message: its fields stay in the text, and the address to
    // write to is still there.
    EXPECT_FALSE(app.Event_UnhandledException(NotificationEmailException(0, QStringLiteral("2;Unable to write;because; of this"))));
    ASSERT_EQ(shownDialogs.size(), 2);
    const QString built = shownDialogs.last();
    // Each ';' of the message appears as U+FF1B, the fullwidth semicolon, in the shown text.
    EXPECT_TRUE(built.contains(QStringLiteral("of type 'Unknown (2\uFF1BUnable to write\uFF1Bbecause\uFF1B of this) ' has occured.")))
        << built.toStdString();
    EXPECT_TRUE(built.contains(QStringLiteral("circumstances current when the errored occured to '") + QLatin1String(BuildInfo::kSupportEmail)
                               + QStringLiteral("'.")))
        << built.toStdString();
}

TEST_F(StartupTest, QuitAfterAFailedStartSavesNothing)
{
    tbTY app;
    // Start-up never ran here, so Close has no stores to save and must not throw.
    EXPECT_NO_THROW(app.Event_Close());
}

TEST(StartupTablesTest, MonthsDelimitersAndMenus)
{
    // This test has no fixture, so it puts the shared services aside itself; the local is
    // destroyed after the ReleaseAll at its end.
    const SharedServicesAside servicesAside;
    tbTY app;
    app.UTCreateMonthsTable(QStringLiteral("Jan,Feb,Mar,Apr,May,Jun,Jul,Aug,Sep,Oct,Nov,Dec"));
    // Lookups ignore case and months count from 1; "Sept" is no key because only the given names
    // are stored.
    EXPECT_EQ(kMonths.Lookup(QStringLiteral("may"), 0), 5);
    EXPECT_EQ(kMonths.Lookup(QStringLiteral("MAY"), 0), 5);
    EXPECT_EQ(kMonths.Lookup(QStringLiteral("Dec"), 0), 12);
    EXPECT_FALSE(kMonths.HasKey(QStringLiteral("Sept")));

    app.UTBuildCharDelimiterTable();
    EXPECT_EQ(kCharDelimiters.Count(), 12);
    EXPECT_EQ(kCharDelimiters.Lookup(QStringLiteral("return"), QString()), QStringLiteral("\r"));
    EXPECT_EQ(kCharDelimiters.Lookup(QStringLiteral("FM SubField"), QString()), QString(QChar(29)));
    EXPECT_FALSE(kCharDelimiters.HasKey(QString()));

    app.UTCreateFontNameAndSizeMenu();
    const QList<QAction *> fonts = gFontNameMenu->actions();
    // The menu is "System", a separator, then one entry per installed family: two more than the
    // families.
    ASSERT_EQ(fonts.size(), QFontDatabase::families().size() + 2);
    EXPECT_EQ(fonts.at(0)->text(), QStringLiteral("System"));
    EXPECT_EQ(fonts.at(0)->data().toString(), QStringLiteral("Font_Name"));
    EXPECT_TRUE(fonts.at(1)->isSeparator());
    QStringList sizes;
    for (QAction *action : kFontSizeMenu->actions()) {
        sizes.append(action->text());
        EXPECT_EQ(action->data().toString(), QStringLiteral("Font_Size"));
    }
    EXPECT_EQ(sizes, QString::fromLatin1("10,11,12,14,18,24,36,48").split(QLatin1Char(',')));
    Globals::ReleaseAll();
}

// Every item under the folder with its size and time of change.
QStringList Snapshot(const QString &folder)
{
    // Sorted, so the iteration order does not matter; size and time of change catch a file that
    // was rewritten, not only one that was added.
    QStringList items;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        items.append(info.filePath() + QStringLiteral(" ") + QString::number(info.size()) + QStringLiteral(" ")
                     + QString::number(info.lastModified().toMSecsSinceEpoch()));
    }
    items.sort();
    return items;
}

// With the real stores: the documents folder is a file of the user's. After its fatal message
// nothing is made or written, in the home or in the working folder, and no window opens.
TEST_F(StartupTest, AFatalMessageEndsStartUpBeforeAnythingIsMade)
{
    StartupHooks::Instance().CreateFolderStores = nullptr;
    StartupHooks::Instance().ProcessingList = nullptr;
    // The real documents folder for this major version; it is replaced by a plain file so that
    // making the application folder meets a file of that name.
    const QString documents =
        QDir(SystemFolders::Documents()).filePath(ApplicationFolder::FolderName(BuildInfo::kMajorVersion));
    QDir(documents).removeRecursively();
    {
        QFile file(documents);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("user's notes");
    }
    QTemporaryDir working;
    ASSERT_TRUE(working.isValid());
    const QString savedWorking = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    const QString home = SystemFolders::UserHome();
    // Taken before start-up, so anything made or touched anywhere under the home shows as a
    // difference.
    const QStringList before = Snapshot(home);

    {
        tbTY app;
        app.Event_NewDocument();
        // What the program does once the event loop has ended.
        app.Event_Close();
    }
    Globals::ReleaseAll();

    QDir::setCurrent(savedWorking);
    ASSERT_EQ(shownDialogs.size(), 1) << shownDialogs.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shownDialogs.first().contains(QStringLiteral("because a file of that name is already there")))
        << shownDialogs.first().toStdString();
    EXPECT_EQ(quitCodes, QList<int>{0});
    // gAppFolder is the last step traced: nothing after the fatal message was made.
    EXPECT_EQ(steps.value(steps.size() - 1), QStringLiteral("gAppFolder")) << steps.join(',').toStdString();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(Snapshot(home), before);
    EXPECT_EQ(Snapshot(working.path()), QStringList());
    QFile file(documents);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("user's notes"));
    file.close();
    // Removed so later tests can make the documents folder again.
    QFile::remove(documents);
}

}
