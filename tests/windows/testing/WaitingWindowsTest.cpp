#include "DefinitionEditorTestSupport.h"
#include "../../platform/ODBCTestSupport.h"
#include "../../sources/server/DovecotPeer.h"
#include "database/DatabaseController.h"
#include "definitions/DatabaseParams.h"
#include "platform/ODBCDataSourceDialog.h"
#include "scripts/SQLFolder.h"
#include "services/FileHandler.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ExtdListbox.h"
#include "windows/browsing/EmailBrowserWindow.h"
#include "windows/browsing/EmailListControl.h"
#include "windows/browsing/EmailServerBrowserWindow.h"
#include "windows/pages/DatabasePanel.h"
#include "windows/pages/EmailSelectionPanel.h"
#include "windows/pages/TablePickerWindow.h"
#include "windows/scripting/SQLWindow.h"
#include "windows/testing/DefinitionTestWindow.h"
#include "windows/testing/VariableTestThread.h"

#include <QApplication>
#include <QLabel>
#include <QLocalServer>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

// Every window that waits for its mail source, caught in the middle of that wait: the user
// closes it, closes the editor it belongs to, or the editor changes what it reads. Nothing may
// be used after it is freed (the sanitizer build runs this too), nothing listed twice, and the
// program goes on: the wait ends, the pointer comes back, no cancel is left set.
namespace WaitingWindowsTestParts {

using Settings = QList<std::pair<QString, QString>>;

// The editor's mail-source page: it hands out what the test has set.
class SourcePage : public DefnPanel {
public:
    explicit SourcePage(const Settings *settings) : pSettings(settings) {}
    std::shared_ptr<DefnParams> CurrentValues() override
    {
        auto group = std::make_shared<EmailParams>(QStringLiteral("EmailDetails"));
        for (const auto &[key, value] : *pSettings)
            group->SetAttribute(key, value);
        return group;
    }
    void Initialise(std::shared_ptr<DefnParams> params) override { pDefnParams = params; }
    bool Complete() override { return true; }

private:
    const Settings *pSettings;
};

enum class Kind { MailboxBrowser, ServerBrowser, DefinitionTest, VariableTest };
enum class Act { CloseWindow, CloseEditor, ChangeSource, TestAgain };

struct WaitCase {
    const char *name;
    Kind kind;
    Act act;
    // The window ends at the user's close, once its wait has unwound; otherwise it stays open
    // and the wait runs to its end.
    bool closes;
};

std::ostream &operator<<(std::ostream &out, const WaitCase &waitCase) { return out << waitCase.name; }

QByteArray Message(int number, const QString &subject)
{
    return QStringLiteral("From: m%1@example.com\r\nSubject: %2\r\nMessage-ID: <m%1@example.com>\r\n"
                          "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\nQty: %1;\r\n")
        .arg(number)
        .arg(subject)
        .toLatin1();
}

QStringList Column(ExtdListbox *list, int column)
{
    QStringList cells;
    for (int row = 0; row < list->ListCount(); ++row)
        cells << list->Cell(row, column);
    return cells;
}

bool Unique(const QStringList &cells)
{
    return QSet<QString>(cells.cbegin(), cells.cend()).size() == cells.size();
}

constexpr int kMessages = 30;
constexpr int kManyMessages = 3000;

class WaitingWindowsTest : public DefinitionEditorTestBase {
protected:
    void SetUp() override
    {
        DefinitionEditorTestBase::SetUp();
        pPreferences.SetPreference(QStringLiteral("NoOfMailboxEmailToDisplay"), QString::number(kMessages));
        // Every message shown is recorded with the window it was shown on.
        DialogSeam::SetAnswerer([this](QDialog *dialog) {
            Record(dialog);
            return 0;
        });

        // Only the last of the folder's messages is an order, so a scan reads them all.
        for (int n = 1; n <= kMessages; ++n)
            WriteBytes(MailFile(QStringLiteral("Mail files"), n), Message(n, n == kMessages ? QStringLiteral("Order %1").arg(n)
                                                                                          : QStringLiteral("Note %1").arg(n)));
        for (int n = 1; n <= 3; ++n)
            WriteBytes(MailFile(QStringLiteral("Other files"), n), Message(100 + n, QStringLiteral("Other %1").arg(n)));
        pSource = FileSource(QStringLiteral("Mail files"));
        Define(pSource);
        DefinitionEditWindow::SetPageMaker([this](int page) -> DefnPanel * {
            switch (page) {
            case DefinitionEditWindow::kEmailPage:
                return new SourcePage(&pSource);
            case DefinitionEditWindow::kEmailSelectionPage:
                return new EmailSelectionPanel;
            case DefinitionEditWindow::kVariablesPage:
                return new VariablesPanel;
            case DefinitionEditWindow::kDatabasePage:
                return pWithDatabasePage ? new DatabasePanel : nullptr;
            default:
                return nullptr;
            }
        });
    }
    void TearDown() override
    {
        pActor.stop();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<BaseWindow *>(top); window && window != pEditor.data()) {
                window->SetAllowClose(true);
                window->close();
            }
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        DefinitionEditorTestBase::TearDown();
    }

    QString MailFile(const QString &folder, int n) const
    {
        return QDir(pDocuments.filePath(folder)).filePath(QStringLiteral("%1.eml").arg(n, 2, 10, QLatin1Char('0')));
    }
    Settings FileSource(const QString &folder)
    {
        return {{"EmailMode", "4"}, {"EmailFolderItemDescriptor", pStrings.EncryptBase64(folder + QLatin1Char('\t') + pDocuments.filePath(folder))}};
    }
    Settings ServerSource(const QString &user) const
    {
        return {{"EmailMode", "2"},
                {"IMAPSSLProtocol", "false"},
                {"IMAPServerHost", qEnvironmentVariable("TILLERBY_TEST_DOVECOT_HOST")},
                {"IMAPServerAccount", user},
                {"IMAPServerPassword", "c2VjcmV0"},
                {"IMAPServerInputMailbox", "INBOX"}};
    }
    // The editor of "Orders" on its variables page, "Qty" chosen.
    void OpenEditorOnQty()
    {
        OpenEditor();
        if (!HasFatalFailure())
            Choose(QStringLiteral("Qty"));
    }
    DefnPanel *SourcePageOfEditor() const { return pEditor->EmailDetails_PN(); }

    template <typename W>
    static W *Shown()
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<W *>(top); window && window->isVisible())
                return window;
        return nullptr;
    }

    // Opens the window and, once it is idle, starts the wait that `during` interrupts as soon as
    // inWait says the wait is under way. Returns when the wait has ended.
    void RunWait(Kind kind, const std::function<void()> &during)
    {
        pDuring = during;
        switch (kind) {
        case Kind::MailboxBrowser: {
            auto *browser = EmailBrowserWindow::Open(SourcePageOfEditor(), SourcePageOfEditor()->CurrentValues());
            pWindow = browser;
            ASSERT_TRUE(TestSupport::WaitFor([&] { return !browser->IsLoading() && browser->EmailList_LB()->ListCount() == kMessages; }));
            pList = browser->EmailList_LB();
            Arm([browser] { return browser->IsLoading() && browser->EmailList_LB()->ListCount() >= 3; });
            QTest::mouseClick(browser->Load_PB(), Qt::LeftButton);
            break;
        }
        case Kind::ServerBrowser: {
            auto *browser = EmailServerBrowserWindow::Open(SourcePageOfEditor(), SourcePageOfEditor()->CurrentValues(),
                                                           QStringLiteral("IMAP Email Server"));
            pWindow = browser;
            ASSERT_TRUE(TestSupport::WaitFor([&] { return browser->WindowAction() == 0 && browser->EmailList_LB()->ListCount() == kMessages; },
                                             30000));
            pList = browser->EmailList_LB();
            Arm([browser] { return browser->WindowAction() == 1 && browser->EmailList_LB()->ListCount() >= 3; });
            QTest::mouseClick(browser->Download_PB(), Qt::LeftButton);
            break;
        }
        case Kind::DefinitionTest: {
            pEditor->DefnTest_PB_Action();
            auto *test = Shown<DefinitionTestWindow>();
            ASSERT_TRUE(test);
            pWindow = test;
            Arm([test] { return test->IsBusy() && StatusOf(test->Progress_ASC()).contains("scanning message 3 "); });
            QTest::mouseClick(test->FirstEmail_PB(), Qt::LeftButton);
            break;
        }
        case Kind::VariableTest: {
            ASSERT_TRUE(TestSupport::WaitFor([this] { return Page()->VarTest_PB()->isEnabled(); }));
            Arm([this] {
                auto *test = Shown<VariableTestWindow>();
                if (!test)
                    return false;
                pWindow = test;
                pList = test->TestResults_LB();
                pThread = test->ParentObject();
                return test->ParentObject() && test->ParentObject()->IsRunning() && StatusOf(test->Progress_ASC()).contains("scanning message ");
            });
            QTest::mouseClick(Page()->VarTest_PB(), Qt::LeftButton);
            ASSERT_TRUE(TestSupport::WaitFor([this] { return pActed; }, 30000));
            ASSERT_TRUE(TestSupport::WaitFor([this] {
                auto *test = Shown<VariableTestWindow>();
                return !test || !test->ParentObject() || !test->ParentObject()->IsRunning();
            }, 30000));
            break;
        }
        }
    }
    // The action runs from the event loop the wait keeps turning, at the first turn that finds
    // the wait under way.
    void Arm(std::function<bool()> inWait)
    {
        pActed = false;
        pActor.setInterval(0);
        QObject::disconnect(&pActor, nullptr, nullptr, nullptr);
        QObject::connect(&pActor, &QTimer::timeout, [this, inWait] {
            if (!inWait())
                return;
            pActor.stop();
            pActed = true;
            pDuring();
        });
        pActor.start();
    }
    // The messages the dialog shows, with the window it was shown on.
    void Record(QDialog *dialog)
    {
        if (auto list = gError->GetErrorList())
            for (const QString &message : list->GetMessages())
                pReported.append({message, dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr});
    }
    QStringList Reported() const
    {
        QStringList messages;
        for (const auto &[message, window] : pReported)
            messages << message;
        return messages;
    }
    static QString StatusOf(ActionStatusControl *status)
    {
        return status->Message_ST()->isVisible() ? status->Message_ST()->text() : QString();
    }

    Settings pSource;
    QPointer<BaseWindow> pWindow;
    QPointer<ExtdListbox> pList;
    // The variable test's wait runs on its own fiber, not under the call that started it.
    QPointer<VariableTestThread> pThread;
    QTimer pActor;
    bool pActed = false;
    std::function<void()> pDuring;
    QList<std::pair<QString, QPointer<QWidget>>> pReported;
    bool pWithDatabasePage = false;
};

class WaitingWindowTable : public WaitingWindowsTest, public ::testing::WithParamInterface<WaitCase> {};

}

using namespace WaitingWindowsTestParts;

TEST_P(WaitingWindowTable, TheWaitEndsWithNothingFreedUnderItNorListedTwice)
{
    const WaitCase &the = GetParam();
    if (the.kind == Kind::ServerBrowser) {
        const QString problem = DovecotPeer::Problem("TILLERBY_TEST_IMAP_PORT");
        ASSERT_TRUE(problem.isEmpty()) << "this case needs the test Dovecot: " << problem.toStdString();
        const QString user = DovecotPeer::UniqueUser(QStringLiteral("waits-%1").arg(int(the.act)));
        for (int n = 1; n <= kMessages; ++n)
            ASSERT_TRUE(DovecotPeer::Seed(user, Message(n, QStringLiteral("Note %1").arg(n))));
        pSource = ServerSource(user);
    }
    // The variable test gives way only every few milliseconds: it needs a long scan to be caught.
    if (the.kind == Kind::VariableTest) {
        for (int n = 1; n <= kManyMessages; ++n)
            WriteBytes(MailFile(QStringLiteral("Many files"), n), Message(n, n == kManyMessages ? QStringLiteral("Order %1").arg(n)
                                                                                                : QStringLiteral("Note %1").arg(n)));
        pSource = FileSource(QStringLiteral("Many files"));
    }
    OpenEditorOnQty();
    if (HasFatalFailure())
        return;

    // The window must not be freed while its own wait is still on the stack.
    bool waitRunning = true;
    bool freedInWait = false;
    const auto during = [&] {
        QObject::connect(pWindow.data(), &QObject::destroyed, [&] {
            freedInWait = the.kind == Kind::VariableTest ? pThread && pThread->IsRunning() : waitRunning;
        });
        switch (the.act) {
        case Act::CloseWindow:
            pWindow->close();
            break;
        case Act::CloseEditor:
            pEditor->close();
            break;
        case Act::ChangeSource:
            pSource = FileSource(QStringLiteral("Other files"));
            SourcePageOfEditor()->TriggerChange();
            break;
        case Act::TestAgain:
            // Test pressed again after the source was changed: the scan under way is not moved.
            pSource = FileSource(QStringLiteral("Other files"));
            SourcePageOfEditor()->TriggerChange();
            pEditor->DefnTest_PB_Action();
            break;
        }
    };
    RunWait(the.kind, during);
    if (HasFatalFailure())
        return;
    waitRunning = false;
    ASSERT_TRUE(pActed) << "the wait was never caught under way";
    EXPECT_FALSE(freedInWait) << "the window was freed while its wait still ran";

    // Whatever the window listed, it listed once.
    if (pList) {
        EXPECT_TRUE(Unique(Column(pList, the.kind == Kind::VariableTest ? 0 : 1))) << Column(pList, 1).join(", ").toStdString();
    }
    if (the.closes) {
        EXPECT_TRUE(TestSupport::WaitFor([this] { return pWindow.isNull(); })) << "the window stayed after the user closed it";
    } else if (the.act == Act::CloseWindow) {
        EXPECT_FALSE(pWindow.isNull()) << "the window ended under its wait";
    }
    // A definition test told to start again mid-scan finished the scan it was in, on its source.
    if (the.act == Act::TestAgain) {
        ASSERT_TRUE(pWindow);
        auto *test = qobject_cast<DefinitionTestWindow *>(pWindow.data());
        EXPECT_EQ(test->EmailSubject_ST()->text(), QStringLiteral("Order %1").arg(kMessages));
    }

    // The program goes on: the pointer is back, no cancel is left to end another wait, and an
    // open window can close.
    EXPECT_TRUE(TestSupport::WaitFor([] { return QApplication::overrideCursor() == nullptr; }));
    EXPECT_FALSE(gCancelled);
    if (pWindow) {
        EXPECT_TRUE(TestSupport::WaitFor([this] { return !pWindow || pWindow->GetAllowClose(); }));
        if (pWindow)
            pWindow->close();
        EXPECT_TRUE(TestSupport::WaitFor([this] { return pWindow.isNull(); }));
    }
    EXPECT_TRUE(pShown.isEmpty()) << pShown.join("\n").toStdString();
    EXPECT_TRUE(Reported().isEmpty()) << Reported().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    EveryWait, WaitingWindowTable,
    ::testing::Values(WaitCase{"MailboxBrowserClosed", Kind::MailboxBrowser, Act::CloseWindow, true},
                      WaitCase{"MailboxBrowserEditorClosed", Kind::MailboxBrowser, Act::CloseEditor, false},
                      WaitCase{"MailboxBrowserSourceChanged", Kind::MailboxBrowser, Act::ChangeSource, false},
                      WaitCase{"ServerBrowserClosed", Kind::ServerBrowser, Act::CloseWindow, false},
                      WaitCase{"ServerBrowserEditorClosed", Kind::ServerBrowser, Act::CloseEditor, false},
                      WaitCase{"ServerBrowserSourceChanged", Kind::ServerBrowser, Act::ChangeSource, false},
                      WaitCase{"DefinitionTestClosed", Kind::DefinitionTest, Act::CloseWindow, false},
                      WaitCase{"DefinitionTestEditorClosed", Kind::DefinitionTest, Act::CloseEditor, false},
                      WaitCase{"DefinitionTestSourceChanged", Kind::DefinitionTest, Act::ChangeSource, false},
                      WaitCase{"DefinitionTestStartedAgain", Kind::DefinitionTest, Act::TestAgain, false},
                      WaitCase{"VariableTestClosed", Kind::VariableTest, Act::CloseWindow, false},
                      WaitCase{"VariableTestEditorClosed", Kind::VariableTest, Act::CloseEditor, true},
                      WaitCase{"VariableTestSourceChanged", Kind::VariableTest, Act::ChangeSource, false}),
    [](const ::testing::TestParamInfo<WaitCase> &info) { return std::string(info.param.name); });

// A mail file that cannot be read, among readable ones: each window that reads mail files says
// so on itself, its wait ends and the program goes on.
TEST_F(WaitingWindowsTest, AnUnreadableMailFileIsReportedOnTheWindowThatReadIt)
{
    // A socket cannot be opened as a file, not even by the superuser.
    QLocalServer unreadable;
    QFile::remove(MailFile(QStringLiteral("Mail files"), 5));
    ASSERT_TRUE(unreadable.listen(MailFile(QStringLiteral("Mail files"), 5))) << unreadable.errorString().toStdString();
    OpenEditorOnQty();
    ASSERT_FALSE(HasFatalFailure());

    for (Kind kind : {Kind::MailboxBrowser, Kind::DefinitionTest, Kind::VariableTest}) {
        SCOPED_TRACE(int(kind));
        pReported.clear();
        BaseWindow *window = nullptr;
        switch (kind) {
        case Kind::MailboxBrowser: {
            auto *browser = EmailBrowserWindow::Open(SourcePageOfEditor(), SourcePageOfEditor()->CurrentValues());
            window = browser;
            ASSERT_TRUE(TestSupport::WaitFor([&] { return !pReported.isEmpty() && !browser->IsLoading(); }));
            // The rows before the file stay.
            EXPECT_EQ(Column(browser->EmailList_LB(), 1), (QStringList{"Note 1", "Note 2", "Note 3", "Note 4"}));
            break;
        }
        case Kind::DefinitionTest: {
            pEditor->DefnTest_PB_Action();
            auto *test = Shown<DefinitionTestWindow>();
            ASSERT_TRUE(test);
            window = test;
            QTest::mouseClick(test->FirstEmail_PB(), Qt::LeftButton);
            EXPECT_FALSE(test->IsBusy());
            break;
        }
        case Kind::VariableTest: {
            // As a user would, the test waits until Test can be pressed.
            ASSERT_TRUE(TestSupport::WaitFor([this] { return Page()->VarTest_PB()->isEnabled(); }));
            QTest::mouseClick(Page()->VarTest_PB(), Qt::LeftButton);
            ASSERT_TRUE(TestSupport::WaitFor([&] { return !pReported.isEmpty(); }));
            auto *test = Shown<VariableTestWindow>();
            ASSERT_TRUE(test);
            window = test;
            ASSERT_TRUE(TestSupport::WaitFor([&] { return !test->ParentObject()->IsRunning(); }));
            EXPECT_TRUE(test->GetAllowClose());
            break;
        }
        default:
            break;
        }
        ASSERT_EQ(pReported.size(), 1);
        EXPECT_TRUE(pReported[0].first.contains("Unable to read file;")) << pReported[0].first.toStdString();
        EXPECT_TRUE(pReported[0].first.contains("'05.eml' because the file cannot be opened for reading"))
            << pReported[0].first.toStdString();
        EXPECT_EQ(pReported[0].second.data(), window);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        window->close();
        QPointer<BaseWindow> closing = window;
        EXPECT_TRUE(TestSupport::WaitFor([&] { return closing.isNull() || !closing->isVisible(); }));
    }
}

// The notification store adds a queued file to the open list while nothing waits: a file that
// cannot be read is reported, and the pointer stays as it was.
TEST_F(WaitingWindowsTest, AQueuedFileThatCannotBeReadLeavesNoWaitCursorBehind)
{
    const QString folder = pDocuments.filePath(QStringLiteral("Queued Items"));
    ASSERT_TRUE(QDir().mkpath(folder));
    FileHandler files;
    FileHandler *const saved = std::exchange(gFileHandler, &files);
    BaseWindow window;
    auto *list = new EmailListControl(&window);
    list->Initialise(nullptr, &window);
    list->Load(folder);
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    // A file whose data cannot be read (file modes do not stop the tests' user).
    const QString unreadable = QDir(folder).filePath(QStringLiteral("Email 1.tyEs"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), unreadable));
    list->AddFile(unreadable);
    gFileHandler = saved;
    ASSERT_EQ(pReported.size(), 1);
    EXPECT_TRUE(pReported[0].first.contains("'Email 1.tyEs'")) << pReported[0].first.toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "a wait cursor with nothing waiting";
}

// The windows that wait in a nested event loop of their own: a modal table picker or data-source
// chooser. During that loop the user closes the window that waits, its owner closes, or the
// program is quit (which closes every window, the modal one first, and a window may refuse).
// Nothing under the loop may be freed, no modal window may stay, and the program goes on.
namespace WaitingWindowsTestParts {

enum class Nested { TablePicker, PageChooser, SQLChooser };
enum class During { CloseWaiting, CloseOwner, Quit };

struct NestedCase {
    const char *name;
    Nested nested;
    During act;
};

std::ostream &operator<<(std::ostream &out, const NestedCase &nestedCase) { return out << nestedCase.name; }

class NestedLoopTable : public WaitingWindowsTest, public ::testing::WithParamInterface<NestedCase> {
protected:
    void SetUp() override
    {
        WaitingWindowsTest::SetUp();
        ASSERT_TRUE(pFiles.isValid());
        const QString file = pFiles.filePath(QStringLiteral("orders.db"));
        ODBCDatabase db;
        db.SetDataSource(ODBCTestSupport::sqliteConnection(file));
        ASSERT_TRUE(db.Connect()) << db.ErrorMessage().toStdString();
        ODBCTestSupport::execOrFail(db, QStringLiteral("CREATE TABLE Orders (id INTEGER PRIMARY KEY, qty INTEGER)"));
        db.Commit();
        db.Close();
        pConnection = ODBCTestSupport::sqliteConnection(file);
        DatabaseController::RegisterBackEnds();
        pLibrary = std::make_unique<SQLFolder>();
        gSqlScriptFolder = pLibrary.get();
        SQLWindow::Register();
        // The picker and the chooser run their own loop, as for the user; the act comes from
        // within it, and whatever it leaves open ends as the user's Cancel would.
        DialogSeam::SetAnswerer([this](QDialog *dialog) -> int {
            if (qobject_cast<TablePickerWindow *>(dialog) || qobject_cast<ODBCDataSourceDialog *>(dialog)) {
                pNestedLoops++;
                QPointer<QDialog> waiting = dialog;
                QTimer::singleShot(0, qApp, [this, waiting] {
                    pActed = true;
                    pDuring(waiting);
                    if (waiting && waiting->isVisible())
                        waiting->reject();
                });
                return dialog->exec();
            }
            Record(dialog);
            return 0;
        });
    }
    void TearDown() override
    {
        WaitingWindowsTest::TearDown();
        gSqlScriptFolder = nullptr;
        pLibrary.reset();
        SQLFolder::SetScriptWindowFactory({});
    }
    // The editor of "Orders" whose database page names the SQLite file and its table.
    void OpenEditorOnDatabase()
    {
        {
            Definition definition(InFolder(QStringLiteral("Orders.tyDs")));
            auto group = std::make_shared<DatabaseParams>(QStringLiteral("DatabaseDetails"));
            for (const auto &[key, value] : Settings{{"DatabaseMode", "4"}, {"DatabaseType", "2"}, {"ODBCDataSource", pConnection},
                                                     {"ODBCDatabaseName", "Order Book"}, {"ODBCTableName", "Orders"}})
                group->SetAttribute(key, DefnValue(value));
            definition.SetAttribute(QStringLiteral("DatabaseDetails"), DefnValue(group));
            definition.Save();
        }
        pWithDatabasePage = true;
        OpenEditor();
    }
    DatabasePanel *DatabasePage() const { return qobject_cast<DatabasePanel *>(pEditor->DatabaseDetails_PN()); }

    std::function<void(QDialog *waiting)> pDuring;
    int pNestedLoops = 0;
    QTemporaryDir pFiles;
    QString pConnection;
    std::unique_ptr<SQLFolder> pLibrary;
};

}

TEST_P(NestedLoopTable, NothingUnderTheLoopIsFreedAndTheProgramGoesOn)
{
    const NestedCase &the = GetParam();
    QPointer<BaseWindow> owner;
    QPushButton *start = nullptr;
    if (the.nested == Nested::SQLChooser) {
        owner = qobject_cast<SQLWindow *>(pLibrary->GetScriptWindow());
        ASSERT_TRUE(owner);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.data(), TestSupport::kFarTimeoutMs));
        start = static_cast<SQLWindow *>(owner.data())->DataSource_PB();
    } else {
        OpenEditorOnDatabase();
        ASSERT_FALSE(HasFatalFailure());
        owner = pEditor.data();
        DatabasePanel *page = DatabasePage();
        ASSERT_TRUE(page);
        page->Idle();
        start = the.nested == Nested::TablePicker ? page->ODBCTable_PB() : page->ODBCDatabase_PB();
        ASSERT_TRUE(start->isEnabled());
    }

    // The owner must not be freed while the loop, and the handler that opened it, still run.
    bool loopRunning = true;
    bool freedInLoop = false;
    const QObject watch;
    QObject::connect(owner.data(), &QObject::destroyed, &watch, [&] { freedInLoop = loopRunning; });
    pDuring = [&](QDialog *waiting) {
        switch (the.act) {
        case During::CloseWaiting:
            // The SQL window waits under its chooser; the pickers wait themselves.
            if (the.nested == Nested::SQLChooser)
                owner->close();
            else if (waiting)
                waiting->close();
            break;
        case During::CloseOwner:
            owner->close();
            break;
        case During::Quit:
            // The quit's own first step: every window is asked to close, the modal one first.
            // (Its end of the event loops, once all have closed, would end the test's too.)
            QApplication::closeAllWindows();
            break;
        }
    };
    start->click();
    loopRunning = false;
    ASSERT_EQ(pNestedLoops, 1) << "the wait never ran its loop";
    ASSERT_TRUE(pActed);
    EXPECT_FALSE(freedInLoop) << "the window was freed under the loop it waited in";

    // No modal window is left, the pointer is back, and the owner, still open, works and closes.
    EXPECT_TRUE(TestSupport::WaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible() && top->isModal()) << top->metaObject()->className();
    EXPECT_TRUE(TestSupport::WaitFor([] { return QApplication::overrideCursor() == nullptr; }));
    ASSERT_TRUE(owner) << "the window the loop served is gone";
    EXPECT_TRUE(owner->GetAllowClose());
    if (the.nested == Nested::SQLChooser) {
        EXPECT_EQ(static_cast<SQLWindow *>(owner.data())->Progress_ASC()->Message_ST()->text(), QStringLiteral("No database connection"));
    } else {
        pNestedLoops = 0;
        pDuring = [](QDialog *) {};
        DatabasePage()->Idle();
        DatabasePage()->ODBCTable_PB()->click();
        EXPECT_EQ(pNestedLoops, 1) << "the page's picker does not open again";
    }
    owner->close();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return owner.isNull() || !owner->isVisible(); }));
    EXPECT_TRUE(Reported().isEmpty()) << Reported().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    EveryNestedLoop, NestedLoopTable,
    ::testing::Values(NestedCase{"TablePickerClosed", Nested::TablePicker, During::CloseWaiting},
                      NestedCase{"TablePickerEditorClosed", Nested::TablePicker, During::CloseOwner},
                      NestedCase{"TablePickerQuit", Nested::TablePicker, During::Quit},
                      NestedCase{"PageChooserClosed", Nested::PageChooser, During::CloseWaiting},
                      NestedCase{"PageChooserEditorClosed", Nested::PageChooser, During::CloseOwner},
                      NestedCase{"PageChooserQuit", Nested::PageChooser, During::Quit},
                      NestedCase{"SQLChooserWindowClosed", Nested::SQLChooser, During::CloseWaiting},
                      NestedCase{"SQLChooserQuit", Nested::SQLChooser, During::Quit}),
    [](const ::testing::TestParamInfo<NestedCase> &info) { return std::string(info.param.name); });
