/*
 * Drives the variable test as a user would, in an offscreen definition editor. Each test defines a
 * mail source, opens the editor, chooses a variable and presses Test, then waits on the
 * VariableTestThread behind the shown VariableTestWindow and reads the rows it listed. Sources are
 * .eml files written under the documents folder, or POP3 and IMAP accounts seeded on a test mail
 * server, sometimes reached through a LoopbackProxy that records traffic or holds, cuts or passes
 * it when a pattern matches. Messages the program shows collect in pShown, a cancel is the global
 * gCancelled flag, and pAliveGroups tracks which settings groups still exist.
 */
#include "DefinitionEditorTestSupport.h"
#include "../../sources/server/DovecotPeer.h"
#include "LoopbackProxy.h"

#include "definitions/Definition.h"
#include "definitions/DefnParams.h"
#include "definitions/EmailParams.h"
#include "definitions/VariableParams.h"
#include "email/Email.h"
#include "notification/ReferenceHandler.h"
#include "platform/CancelException.h"
#include "scripts/UDRFolder.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "sources/clients/ClientSources.h"
#include "sources/clients/EmailFileController.h"
#include "sources/server/EmailServerController.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ExtdListbox.h"
#include "ui/dialogs/WindowHandler.h"
#include "windows/definition/DefinitionEditWindow.h"
#include "windows/pages/EmailSelectionPanel.h"
#include "windows/pages/VariablePanel.h"
#include "windows/pages/VariablesPanel.h"
#include "windows/testing/VariableTestThread.h"
#include "windows/testing/VariableTestWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

// The variable test, driven as a user drives it: a real definition editor offscreen, its
// variables page's Test button, the test thread on its fiber reading the test Dovecot or real
// mail files, and the result window it fills.
namespace {

using Settings = QList<std::pair<QString, QString>>;

// The pilcrow the window puts in place of each line end in a shown value; both the result cells
// and the note are compared against it.
const QString kReturnMark = QString(QChar(0x00B6));

// Joins each row's label cell and value cell, so a row reads as "Msg No. 3: 7"; an empty listbox
// gives an empty list.
QStringList Rows(ExtdListbox *list)
{
    QStringList rows;
    for (int row = 0; row < list->ListCount(); ++row)
        rows << list->Cell(row, 0) + list->Cell(row, 1);
    return rows;
}

// Gives the message only while its label is visible, and an empty string once it is hidden, so a
// finished test compares equal to QString().
QString StatusText(ActionStatusControl *status)
{
    return status->Message_ST()->isVisible() ? status->Message_ST()->text() : QString();
}

// An order as a customer sends it: two quantities, the second the one wanted.
QByteArray Order(int number, const char *customer, int first, int second, const char *subject = "Order")
{
    return QStringLiteral("From: %1@example.com\r\nSubject: %2 %3\r\nMessage-ID: <order-%3@example.com>\r\n"
                          "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\nCustomer: %1\r\nQty: %4;\r\nQty: %5;\r\nThank you.\r\n")
        .arg(QLatin1String(customer), QLatin1String(subject))
        .arg(number)
        .arg(first)
        .arg(second)
        .toLatin1();
}

// A mail-source group that records, in the set it is given, that it is alive.
class WatchedEmailParams : public EmailParams {
public:
    // Adds itself to the shared set here and removes itself in the destructor, so membership tells
    // whether this group still exists; the set must outlive every group.
    explicit WatchedEmailParams(QSet<const DefnParams *> *alive) : EmailParams(QStringLiteral("EmailDetails")), pAlive(alive)
    {
        pAlive->insert(this);
    }
    ~WatchedEmailParams() override { pAlive->remove(this); }

private:
    // Not owned; it is the fixture's pAliveGroups.
    QSet<const DefnParams *> *pAlive;
};

// A mail-source page standing in for the program's: it hands out its settings as watched groups.
class StandInSourcePage : public DefnPanel {
public:
    StandInSourcePage(QList<std::pair<QString, QString>> settings, QSet<const DefnParams *> *alive)
        : pSettings(std::move(settings)), pAlive(alive)
    {
    }
    // Makes a fresh watched group on each call and copies every stored pair into it, so each run
    // gets its own group whose lifetime shows in the alive set.
    std::shared_ptr<DefnParams> CurrentValues() override
    {
        auto group = std::make_shared<WatchedEmailParams>(pAlive);
        for (const auto &[key, value] : pSettings)
            group->SetAttribute(key, value);
        return group;
    }
    // Keeps the group the editor passes in, so the base panel holds it.
    void Initialise(std::shared_ptr<DefnParams> params) override { pDefnParams = params; }
    // Always complete, so the editor never holds the user on this page.
    bool Complete() override { return true; }

private:
    QList<std::pair<QString, QString>> pSettings;
    QSet<const DefnParams *> *pAlive;
};

class VariableTestWindowTest : public DefinitionEditorTestBase {
protected:
    // Writes the messages as 1.eml, 2.eml and so on into a "Mail files" folder under the documents
    // folder, creating it if needed. Returns mode 4 with a folder descriptor made of the display
    // name, a tab and the path, passed through EncryptBase64. An empty list still makes the folder
    // and returns settings naming it.
    Settings FileSource(const QList<QByteArray> &messages)
    {
        const QString folder = pDocuments.filePath(QStringLiteral("Mail files"));
        QDir().mkpath(folder);
        int n = 0;
        for (const QByteArray &message : messages)
            WriteBytes(QDir(folder).filePath(QStringLiteral("%1.eml").arg(++n)), message);
        return {{"EmailMode", "4"}, {"EmailFolderItemDescriptor", pStrings.EncryptBase64(QStringLiteral("Mail files\t") + folder)}};
    }
    // Mode 1 for POP3 and 2 for any other kind. The kind prefixes the SSL, host, account and
    // password keys, so "IMAP" gives IMAPServerHost. The password is a fixed encoded value, and
    // the input mailbox is set even for POP3.
    static Settings ServerSource(const QString &kind, const QString &user, const QString &host = qEnvironmentVariable("TILLERBY_TEST_DOVECOT_HOST"),
                                 const QString &mailbox = QStringLiteral("INBOX"))
    {
        return {{"EmailMode", kind == "POP3" ? "1" : "2"},
                {kind + "SSLProtocol", "false"},
                {kind + "ServerHost", host},
                {kind + "ServerAccount", user},
                {kind + "ServerPassword", "c2VjcmV0"},
                {"IMAPServerInputMailbox", mailbox}};
    }

    // The editor's mail-source page hands out these settings; its other pages before the
    // database are the program's own, the rest are left out.
    void UseStandInSourcePage(const Settings &settings)
    {
        DefinitionEditWindow::SetPageMaker([this, settings](int page) -> DefnPanel * {
            switch (page) {
            case DefinitionEditWindow::kEmailPage:
                return new StandInSourcePage(settings, &pAliveGroups);
            case DefinitionEditWindow::kEmailSelectionPage:
                return new EmailSelectionPanel;
            case DefinitionEditWindow::kVariablesPage:
                return new VariablesPanel;
            default:
                return nullptr;
            }
        });
    }
    // Returns the first visible VariableTestWindow among top-level widgets, or nullptr; a hidden
    // window that is still alive is not counted.
    static VariableTestWindow *ShownWindow()
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<VariableTestWindow *>(top); window && window->isVisible())
                return window;
        return nullptr;
    }
    // Presses Test and waits until the test has started.
    VariableTestWindow *StartTest()
    {
        // Test is enabled only once a variable is chosen and no test runs, so waiting here keeps
        // the click from landing on a disabled button.
        if (!TestSupport::WaitFor([this] { return Page()->VarTest_PB()->isEnabled(); })) {
            ADD_FAILURE() << "Test stays disabled";
            return nullptr;
        }
        QTest::mouseClick(Page()->VarTest_PB(), Qt::LeftButton);
        // The window may appear only after an event turn, so it is polled for rather than read
        // right after the click.
        if (!TestSupport::WaitFor([] { return ShownWindow() != nullptr; })) {
            ADD_FAILURE() << "no test window";
            return nullptr;
        }
        return ShownWindow();
    }
    // Presses Test and waits until the test has ended.
    VariableTestWindow *RunTest()
    {
        VariableTestWindow *window = StartTest();
        if (!window)
            return nullptr;
        // ParentObject is the thread behind the window. Server runs can be slow, so the wait
        // allows 30 seconds. On timeout a failure is recorded, but the window is still returned so
        // later checks can report more.
        VariableTestThread *thread = window->ParentObject();
        EXPECT_TRUE(TestSupport::WaitFor([thread] { return !thread->IsRunning(); }, 30000)) << "the test does not end";
        return window;
    }

    QSet<const DefnParams *> pAliveGroups;
};

// Plain POP3 and IMAP on the test Dovecot.
class VariableTestServerTest : public VariableTestWindowTest {
protected:
    void SetUp() override
    {
        VariableTestWindowTest::SetUp();
        // Problem returns a non-empty reason when the server behind the IMAP port variable cannot
        // be used. Such a run then fails rather than skips, and after this fatal failure in SetUp
        // gtest does not run the test body.
        const QString problem = DovecotPeer::Problem("TILLERBY_TEST_IMAP_PORT");
        if (!problem.isEmpty())
            GTEST_FAIL() << "these tests need the test Dovecot: " << problem.toStdString();
    }
};

}

// ---- the result window on its own ----

TEST_F(VariableTestWindowTest, TheWindowListsValuesOnOneLineAndShowsTheNoteOnlyAfterATestWithLineEnds)
{
    // Made on its own with a null first argument; the name given appears in the title checked
    // below.
    auto *window = new VariableTestWindow(nullptr, QStringLiteral("Orders"));
    // Exit deletes the window, and this pointer turns null when that happens.
    QPointer<VariableTestWindow> alive = window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, TestSupport::kFarTimeoutMs));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("'Orders' Variable Test Display"));
    EXPECT_EQ(window->GetIdentifier(), QStringLiteral("Variable Test Window"));
    EXPECT_FALSE(window->Cancel_PB()->isVisible());
    EXPECT_FALSE(window->Info_ST()->isVisible());

    // Reset names the variable, shows Cancel and the initialising status. SetAllowClose(false)
    // stands in for a running test.
    window->Reset(QStringLiteral("Qty"));
    window->SetAllowClose(false);
    EXPECT_EQ(window->VariableName_ST()->text(), QStringLiteral("Qty"));
    EXPECT_EQ(StatusText(window->Progress_ASC()), QStringLiteral("initialising test environment..."));
    EXPECT_TRUE(window->Cancel_PB()->isVisible());

    // 30 lines of "line nn.." plus a line end give ten characters each. The assert's 300 shows
    // that kEndOfLine is one character.
    const QString longLine(300, QLatin1Char('x'));
    QString lines;
    for (int n = 0; n < 30; ++n)
        lines += QStringLiteral("line %1..").arg(n, 2, 10, QLatin1Char('0')) + kEndOfLine;
    ASSERT_EQ(lines.size(), 300);
    struct Case {
        QString value;
        QString shown;
    };
    // The 300-character line with no ends is shown whole. The 300-character multi-line value is
    // expected as its first 250 characters with each end turned into the mark. An empty value
    // gives an empty cell.
    const QList<Case> cases{
        {QStringLiteral("5"), QStringLiteral("5")},
        {QString(), QString()},
        {longLine, longLine},
        // 25 lines of ten characters: the cut leaves all their ends.
        {lines, lines.left(250).replace(kEndOfLine, kReturnMark)},
    };
    for (const Case &c : cases)
        window->AddResult(QStringLiteral("Msg No. %1: ").arg(window->TestResults_LB()->ListCount() + 1), c.value);
    ExtdListbox *list = window->TestResults_LB();
    ASSERT_EQ(list->ListCount(), cases.size());
    for (int row = 0; row < cases.size(); ++row) {
        EXPECT_EQ(list->Cell(row, 0), QStringLiteral("Msg No. %1: ").arg(row + 1));
        EXPECT_EQ(list->Cell(row, 1), cases[row].shown) << row;
    }
    // 250 characters of ten-character lines end in exactly 25 marks.
    EXPECT_EQ(list->Cell(3, 1).count(kReturnMark), 25);
    // The note waits for the end of the test; the window refuses to close until then.
    EXPECT_FALSE(window->Info_ST()->isVisible());
    // Closing is not allowed yet, so close is refused and the window stays both alive and visible.
    window->close();
    ASSERT_TRUE(alive);
    EXPECT_TRUE(window->isVisible());

    // TestComplete shows the note here because a listed value had line ends. It also hides Cancel,
    // clears the status and allows closing again.
    window->TestComplete();
    EXPECT_TRUE(window->Info_ST()->isVisible());
    EXPECT_EQ(window->Info_ST()->text(), QStringLiteral("(Returns are represented by the character ") + kReturnMark + ")");
    EXPECT_FALSE(window->Cancel_PB()->isVisible());
    EXPECT_EQ(StatusText(window->Progress_ASC()), QString());
    EXPECT_TRUE(window->GetAllowClose());

    // The next test starts clean; one without line ends shows no note.
    window->Reset(QStringLiteral("Customer"));
    EXPECT_FALSE(window->Info_ST()->isVisible());
    EXPECT_EQ(list->ListCount(), 0);
    window->AddResult(QStringLiteral("Msg No. 1: "), QStringLiteral("Ann"));
    window->TestComplete();
    EXPECT_FALSE(window->Info_ST()->isVisible());

    // Resizing: the list grows both ways, the buttons keep to the corner, the status line and
    // the note to the bottom edge.
    const QRect listBefore = list->geometry();
    const QRect exitBefore = window->Exit_PB()->geometry();
    const QRect statusBefore = window->Progress_ASC()->geometry();
    // The layout moves widgets only after the resize is handled, so the list's width is polled
    // first. The Exit button then shifts by the full growth, and the status line widens by 100
    // while keeping its height.
    window->resize(window->width() + 100, window->height() + 60);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return list->width() == listBefore.width() + 100; }));
    EXPECT_EQ(list->height(), listBefore.height() + 60);
    EXPECT_EQ(window->Exit_PB()->geometry(), exitBefore.translated(100, 60));
    EXPECT_EQ(window->Progress_ASC()->geometry(), QRect(statusBefore.left(), statusBefore.top() + 60, statusBefore.width() + 100,
                                                        statusBefore.height()));

    // Clicking Exit closes and deletes the window, which the QPointer sees as null.
    QTest::mouseClick(window->Exit_PB(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return alive.isNull(); }));
}

TEST_F(VariableTestWindowTest, CancelOnlySetsTheFlagAndEscapePressesIt)
{
    auto *window = new VariableTestWindow(nullptr, QStringLiteral("Orders"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, TestSupport::kFarTimeoutMs));
    window->Reset(QStringLiteral("Qty"));
    window->SetAllowClose(false);
    // With closing refused, Cancel sets the global flag but leaves the window and its button in
    // place.
    QTest::mouseClick(window->Cancel_PB(), Qt::LeftButton);
    EXPECT_TRUE(gCancelled);
    EXPECT_TRUE(window->Cancel_PB()->isVisible()) << "Cancel stays until the test has wound up";
    // Cleared by hand so that the Escape check below proves its own effect, and so no later wait
    // in this process ends early.
    gCancelled = false;
    // Escape reaches the window only when it is active, so activation is awaited before the key is
    // sent.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, TestSupport::kFarTimeoutMs));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(gCancelled);
    gCancelled = false;
    // Allows closing, so the close below takes the window down.
    window->TestComplete();
    window->close();
}

// ---- tests run from the variables page ----

TEST_F(VariableTestWindowTest, MailFilesGiveTheCutAndTheComplexVariableOfEachSelectedMessage)
{
    // The fourth message has no Qty line. The expected rows leave out message 2, the newsletter,
    // so the definition's selection does not pick it. Message 4 gets an empty value.
    Define(FileSource({Order(1, "Ann", 3, 5), Order(2, "News", 1, 1, "Newsletter"), Order(3, "Bob", 2, 7),
                       "From: c@example.com\r\nSubject: Order 4\r\nMessage-ID: <o4@example.com>\r\n\r\nCustomer: Cy\r\nno quantity\r\n"}));
    OpenEditor();
    Choose("Qty");
    VariableTestWindow *window = RunTest();
    ASSERT_TRUE(window);
    // Qty takes the second quantity of each selected message: 5 for message 1, 7 for message 3,
    // and nothing for message 4.
    EXPECT_EQ(Rows(window->TestResults_LB()), (QStringList{"Msg No. 1: 5", "Msg No. 3: 7", "Msg No. 4: "}));
    EXPECT_EQ(window->VariableName_ST()->text(), "Qty");
    EXPECT_EQ(window->windowTitle(), "'Orders' Variable Test Display");
    EXPECT_TRUE(window->GetAllowClose());
    EXPECT_FALSE(window->Cancel_PB()->isVisible());
    EXPECT_EQ(StatusText(window->Progress_ASC()), QString());

    // The complex variable computes from the others of the same message, never the one before.
    Choose("Line");
    // Rerunning reuses the visible window and its thread rather than making new ones.
    ASSERT_EQ(RunTest(), window) << "the open window is used again";
    // Line combines the same message's Customer and Qty, giving "Ann x5". Message 4 gives "Cy x"
    // because its own Qty is empty.
    EXPECT_EQ(Rows(window->TestResults_LB()), (QStringList{"Msg No. 1: Ann x5", "Msg No. 3: Bob x7", "Msg No. 4: Cy x"}));
    EXPECT_EQ(window->VariableName_ST()->text(), "Line");

    // An edit not yet stored in the list is what is tested, by the complex variable as well.
    Choose("Qty");
    // One Left key moves the occurrence slider to 1, so Qty now reads the first quantity.
    // VariableChanged confirms the edit is still pending on the page, not yet stored.
    QSlider *occurrence = Page()->SelectedVariable_PN()->Occurence_SL();
    occurrence->setFocus();
    QTest::keyClick(occurrence, Qt::Key_Left);
    ASSERT_EQ(occurrence->value(), 1);
    ASSERT_TRUE(Page()->VariableChanged());
    // 3 and 2 are the first quantities, so the pending edit is what ran.
    EXPECT_EQ(Rows(RunTest()->TestResults_LB()), (QStringList{"Msg No. 1: 3", "Msg No. 3: 2", "Msg No. 4: "}));
    // pShown collects every message the program showed; empty means this run reported nothing.
    EXPECT_TRUE(pShown.isEmpty()) << pShown.join("\n").toStdString();

    // Closed by the user, the window is made again by the next test.
    QPointer<VariableTestWindow> first = window;
    // Exit deletes the window later; the QPointer is polled so the next run meets no window and
    // must make one.
    QTest::mouseClick(window->Exit_PB(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return first.isNull(); }));
    VariableTestWindow *second = RunTest();
    ASSERT_TRUE(second);
    // Three rows again: the slider edit still stands.
    EXPECT_EQ(second->TestResults_LB()->ListCount(), 3);
}

// The Test button follows the test by itself, not at the editor's next idle turn (stopped
// here): enabled once a variable is chosen, disabled while a test runs, enabled the moment it ends.
TEST_F(VariableTestWindowTest, TheTestButtonFollowsTheTestAtOnce)
{
    Define(FileSource({Order(1, "Ann", 3, 5), Order(2, "Bob", 2, 7)}));
    OpenEditor();
    ASSERT_FALSE(HasFatalFailure());
    // With the idle timer stopped, only the test's own signals can change the button, so each
    // check below sees its state at once.
    pEditor->Idle_TM()->stop();
    QPushButton *test = Page()->VarTest_PB();
    Choose("Qty");
    EXPECT_TRUE(test->isEnabled()) << "not enabled when the variable was chosen";
    for (const int run : {1, 2}) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(test->isEnabled());
        QTest::mouseClick(test, Qt::LeftButton);
        // Checked straight after the click, before any event turn.
        EXPECT_FALSE(test->isEnabled()) << "enabled while the test runs";
        // Waits only for the thread to stop; by then the button must already be enabled.
        ASSERT_TRUE(TestSupport::WaitFor([] { return ShownWindow() && !ShownWindow()->ParentObject()->IsRunning(); }, 30000));
        EXPECT_TRUE(test->isEnabled()) << "not enabled when the test ended";
    }
    // The second run replaced the first run's rows rather than adding to them.
    EXPECT_EQ(Rows(ShownWindow()->TestResults_LB()), (QStringList{"Msg No. 1: 5", "Msg No. 2: 7"}));
}

TEST_F(VariableTestWindowTest, ASourceTheProgramCannotMakeIsReportedAndTheWindowCanClose)
{
    // A mail client this system does not have, named by a definition made elsewhere.
    const Settings unknownClient{{"EmailMode", "3"}, {"EmailClientName", "Pegasus"}};
    Define(unknownClient);
    UseStandInSourcePage(unknownClient);
    OpenEditor();
    Choose("Qty");
    VariableTestWindow *window = RunTest();
    ASSERT_TRUE(window);
    ASSERT_EQ(pShown.size(), 1);
    // Making the source fails, so the program shows one message starting "2;No email source
    // defined;" and lists no rows.
    EXPECT_TRUE(pShown[0].startsWith("2;No email source defined;")) << pShown[0].toStdString();
    EXPECT_EQ(window->TestResults_LB()->ListCount(), 0);
    EXPECT_TRUE(window->GetAllowClose());
    EXPECT_FALSE(window->Cancel_PB()->isVisible());
    // 5 is the priority the thread also has after the cancelled run in the link test, against 10
    // while that run is going.
    EXPECT_EQ(window->ParentObject()->Priority(), 5);
    // The next test asks the page again, and says so again.
    RunTest();
    EXPECT_EQ(pShown.size(), 2);
}

TEST_F(VariableTestServerTest, ServerMessagesComeNewestFirstWithTheirValues)
{
    // Each kind gets its own unique user, so the two passes share no mailbox.
    for (const QString kind : {"POP3", "IMAP"}) {
        SCOPED_TRACE(kind.toStdString());
        const QString user = DovecotPeer::UniqueUser("vartest-" + kind.toLower());
        // IMAP reads a mailbox of the page's choice; INBOX stays empty.
        const QString mailbox = kind == "IMAP" ? QStringLiteral("Orders") : QStringLiteral("INBOX");
        if (kind == "IMAP") {
            ASSERT_TRUE(DovecotPeer::CreateMailbox(user, mailbox));
        }
        // Three orders, the second a newsletter that the selection leaves out.
        for (const QByteArray &message : {Order(1, "Ann", 3, 5), Order(2, "News", 1, 1, "Newsletter"), Order(3, "Bob", 2, 7)})
            ASSERT_TRUE(DovecotPeer::Seed(user, message, mailbox));
        Define(ServerSource(kind, user, qEnvironmentVariable("TILLERBY_TEST_DOVECOT_HOST"), mailbox));
        OpenEditor();
        Choose("Qty");
        VariableTestWindow *window = RunTest();
        ASSERT_TRUE(window);
        // Server messages are listed newest first, 3 before 1, unlike the file source's order.
        EXPECT_EQ(Rows(window->TestResults_LB()), (QStringList{"Msg No. 3: 7", "Msg No. 1: 5"}));
        Choose("Line");
        RunTest();
        EXPECT_EQ(Rows(window->TestResults_LB()), (QStringList{"Msg No. 3: Bob x7", "Msg No. 1: Ann x5"}));
        EXPECT_TRUE(pShown.isEmpty()) << pShown.join("\n").toStdString();
        // Nothing was taken off the server.
        EXPECT_EQ(DovecotPeer::MaildirMessages(user, mailbox).size(), 3);
        // Closing the editor must also close its test window. The editor is deleted by hand, so
        // the next pass opens a fresh one.
        pEditor->ForceClose();
        ASSERT_TRUE(TestSupport::WaitFor([this] { return pEditor.isNull() || !pEditor->isVisible(); }));
        ASSERT_EQ(ShownWindow(), nullptr) << "the editor closes its test window";
        delete pEditor.data();
    }
}

// A variable test only reads: a message another mail client has flagged deleted, to expunge
// later itself, is still there after each test has ended its session.
TEST_F(VariableTestServerTest, ATestOpensTheMailboxReadOnlyAndEndsWithoutAnExpunge)
{
    // The proxy sits between the program and the server's IMAP port and records traffic. The IMAP
    // port preference then points the program at the proxy.
    LoopbackProxy proxy("127.0.0.1", quint16(qEnvironmentVariableIntValue("TILLERBY_TEST_IMAP_PORT")));
    ASSERT_NE(proxy.Port(), 0);
    proxy.Record();
    pPreferences.SetPreference(QStringLiteral("IMAPPort"), QString::number(proxy.Port()));
    const QString user = DovecotPeer::UniqueUser(QStringLiteral("vartest-readonly"));
    const QString mailbox = QStringLiteral("Orders");
    ASSERT_TRUE(DovecotPeer::CreateMailbox(user, mailbox));
    for (const QByteArray &message : {Order(1, "Ann", 3, 5), Order(2, "News", 1, 1, "Newsletter"), Order(3, "Bob", 2, 7)})
        ASSERT_TRUE(DovecotPeer::Seed(user, message, mailbox));
    // The newsletter is flagged deleted beforehand. An EXPUNGE or CLOSE would remove it, so three
    // messages remaining at the end shows neither ran.
    ASSERT_TRUE(DovecotPeer::FlagDeleted(user, {QStringLiteral("subject"), QStringLiteral("Newsletter")}, mailbox));
    Settings source = ServerSource("IMAP", user, QStringLiteral("127.0.0.1"), mailbox);
    source.append({QStringLiteral("IMAPServerMailboxNames"), QStringLiteral("INBOX,Orders")});
    Define(source);
    OpenEditor();
    Choose("Qty");
    for (int test = 1; test <= 2; ++test) {
        VariableTestWindow *window = RunTest();
        ASSERT_TRUE(window);
        EXPECT_EQ(Rows(window->TestResults_LB()), (QStringList{"Msg No. 3: 7", "Msg No. 1: 5"}));
        // Each run ends its session with LOGOUT, so a count equal to the run number shows that
        // run's session has closed before the next starts.
        ASSERT_TRUE(TestSupport::WaitFor(
            [&] { return DovecotPeer::IMAPCommands(proxy.Recorded(LoopbackProxy::Way::ToServer)).count("LOGOUT") == test; }));
    }
    EXPECT_TRUE(pShown.isEmpty()) << pShown.join("\n").toStdString();

    const QStringList commands = DovecotPeer::IMAPCommands(proxy.Recorded(LoopbackProxy::Way::ToServer));
    // Orders is opened with EXAMINE once per run, two in all, and none of the listed commands that
    // select for writing or change or move messages appears.
    EXPECT_EQ(commands.count("EXAMINE"), 2) << commands.join(' ').toStdString();
    for (const char *changing : {"SELECT", "CLOSE", "EXPUNGE", "STORE", "UID STORE", "UID EXPUNGE", "COPY", "UID MOVE"})
        EXPECT_FALSE(commands.contains(QLatin1String(changing))) << commands.join(' ').toStdString();
    EXPECT_EQ(DovecotPeer::MaildirMessages(user, mailbox).size(), 3);
}

TEST_F(VariableTestServerTest, AServerThatCannotBeReachedIsReportedAndTheNextTestRuns)
{
    const QString user = DovecotPeer::UniqueUser("vartest-unreached");
    ASSERT_TRUE(DovecotPeer::Seed(user, Order(1, "Ann", 3, 5)));
    // A port nothing listens on any more.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    pPreferences.SetPreference(QStringLiteral("POP3Port"), QString::number(port));
    closed.close();
    Define(ServerSource("POP3", user, QStringLiteral("127.0.0.1")));
    OpenEditor();
    Choose("Qty");
    VariableTestWindow *window = RunTest();
    ASSERT_TRUE(window);
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown[0].startsWith("2;POP server connection failed;")) << pShown[0].toStdString();
    // The refused port number appears in the shown message.
    EXPECT_TRUE(pShown[0].contains(QStringLiteral("Connection refused on port %1").arg(port))) << pShown[0].toStdString();
    EXPECT_EQ(window->TestResults_LB()->ListCount(), 0);
    EXPECT_TRUE(window->GetAllowClose());
    EXPECT_EQ(window->ParentObject()->Priority(), 5);

    // The server is back. Leaving the page closes the window and ends the thread; the test made
    // on coming back has a new source.
    pPreferences.SetPreference(QStringLiteral("POP3Port"), qEnvironmentVariable("TILLERBY_TEST_POP3_PORT"));
    QPointer<VariableTestWindow> first = window;
    // Previous leaves the variables page, which deletes the window. Next comes back, and the new
    // run's source picks up the restored port.
    QTest::mouseClick(pEditor->Previous_PB(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return first.isNull(); }));
    QTest::mouseClick(pEditor->Next_PB(), Qt::LeftButton);
    ASSERT_EQ(pEditor->CurrentPage(), DefinitionEditWindow::kVariablesPage);
    Choose("Qty");
    window = RunTest();
    ASSERT_TRUE(window);
    EXPECT_EQ(Rows(window->TestResults_LB()), QStringList{"Msg No. 1: 5"});
    // Still one shown message: the second run reported nothing new.
    EXPECT_EQ(pShown.size(), 1);
}

namespace {

// POP3 through a relay that acts when the second order's body comes from the server (each body
// is fetched when the variable first reads it).
class VariableTestLinkTest : public VariableTestServerTest {
protected:
    // Seeds four orders whose wanted quantity is ten times their number, routes POP3 through the
    // relay, opens the editor and chooses Qty. The relay is armed on the second "Customer: " sent
    // to the client. Messages come newest first, so the first body is message 4 and the second is
    // message 3. A hold or cut there leaves only "Msg No. 4: 40" listed. The user name includes
    // the act, so each act has its own mailbox.
    void OpenThroughRelay(LoopbackProxy::Act act)
    {
        pRelay = std::make_unique<LoopbackProxy>("127.0.0.1", quint16(qEnvironmentVariableIntValue("TILLERBY_TEST_POP3_PORT")));
        ASSERT_NE(pRelay->Port(), 0);
        pPreferences.SetPreference(QStringLiteral("POP3Port"), QString::number(pRelay->Port()));
        const QString user = DovecotPeer::UniqueUser(QStringLiteral("vartest-link-%1").arg(int(act)));
        for (int n = 1; n <= 4; ++n)
            ASSERT_TRUE(DovecotPeer::Seed(user, Order(n, "Ann", n, n * 10)));
        Define(ServerSource("POP3", user, QStringLiteral("127.0.0.1")));
        OpenEditor();
        Choose("Qty");
        pRelay->When(LoopbackProxy::Way::ToClient, "Customer: ", 2, act);
    }
    // Held by the fixture so the relay lasts the whole test, past the editor's connection through
    // it.
    std::unique_ptr<LoopbackProxy> pRelay;
};

}

TEST_F(VariableTestLinkTest, CancelDuringAServerReadKeepsTheRowsAndTheNextTestRunsWhole)
{
    OpenThroughRelay(LoopbackProxy::Act::Hold);
    VariableTestWindow *window = StartTest();
    ASSERT_TRUE(window);
    // Fired means the relay is acting on message 3's body, while message 4's row is already
    // listed.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return pRelay->Fired(); }));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return window->TestResults_LB()->ListCount() == 1; }));
    VariableTestThread *thread = window->ParentObject();
    ASSERT_TRUE(thread->IsRunning());
    // 10 while running; the same thread shows 5 once the cancel below has wound it up.
    EXPECT_EQ(thread->Priority(), 10);
    // The close box does nothing while the test runs.
    window->close();
    EXPECT_TRUE(window->isVisible());

    // Cancel has to wind up a read that is blocked at the relay. The thread ends with the row
    // kept, nothing shown and gCancelled clear again.
    QTest::mouseClick(window->Cancel_PB(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !thread->IsRunning(); }));
    EXPECT_EQ(Rows(window->TestResults_LB()), QStringList{"Msg No. 4: 40"});
    EXPECT_TRUE(pShown.isEmpty()) << pShown.join("\n").toStdString();
    EXPECT_FALSE(gCancelled);
    EXPECT_FALSE(window->Cancel_PB()->isVisible());
    EXPECT_TRUE(window->GetAllowClose());
    EXPECT_EQ(thread->Priority(), 5);

    // Reset disarms the relay, so the next run receives all four bodies.
    pRelay->Reset();
    ASSERT_EQ(RunTest(), window);
    EXPECT_EQ(Rows(window->TestResults_LB()), (QStringList{"Msg No. 4: 40", "Msg No. 3: 30", "Msg No. 2: 20", "Msg No. 1: 10"}));
    EXPECT_TRUE(pShown.isEmpty()) << pShown.join("\n").toStdString();
}

TEST_F(VariableTestLinkTest, ALinkCutDuringTheTestIsReportedAsLostAndTheRowsStay)
{
    // Cut drops the link on message 3's body. The run shows one message starting "1;Connection
    // lost to email server;" and keeps message 4's row.
    OpenThroughRelay(LoopbackProxy::Act::Cut);
    VariableTestWindow *window = RunTest();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pRelay->Fired());
    EXPECT_EQ(Rows(window->TestResults_LB()), QStringList{"Msg No. 4: 40"});
    ASSERT_EQ(pShown.size(), 1);
    EXPECT_TRUE(pShown[0].startsWith("1;Connection lost to email server;")) << pShown[0].toStdString();
    EXPECT_TRUE(window->GetAllowClose());
}

TEST_F(VariableTestLinkTest, TheEditorClosingWhileATestWaitsEndsTheTestAndClosesItsWindow)
{
    OpenThroughRelay(LoopbackProxy::Act::Hold);
    QPointer<VariableTestWindow> window = StartTest();
    ASSERT_TRUE(window);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return pRelay->Fired(); }));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return window->TestResults_LB()->ListCount() == 1; }));

    // Leaving the page is refused while the test runs.
    ASSERT_TRUE(pEditor->Next_PB()->isEnabled());
    // Next is enabled, yet clicking it leaves the editor on the variables page while the thread
    // runs.
    QTest::mouseClick(pEditor->Next_PB(), Qt::LeftButton);
    EXPECT_EQ(pEditor->CurrentPage(), DefinitionEditWindow::kVariablesPage);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->ParentObject()->IsRunning());

    // Closing the editor while the relay still holds ends the thread and deletes the window, and
    // the flag must be clear afterwards.
    pEditor->close();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return window.isNull(); }));
    EXPECT_TRUE(pEditor.isNull() || !pEditor->isVisible());
    EXPECT_FALSE(gCancelled) << "a cancel left set would end the next wait anywhere";
    EXPECT_TRUE(pShown.isEmpty()) << pShown.join("\n").toStdString();
}

TEST_F(VariableTestWindowTest, TheSourceKeepsTheSettingsItWasMadeFromForAsLongAsItLives)
{
    // The source reads its settings when it connects, not only when it is made.
    const DefnParams *madeFrom = nullptr;
    // Replaces the file-mode factory so that it records the settings group it is given, then
    // builds the usual file controller from that group.
    EmailParams::RegisterController(EmailParams::kFile, [&madeFrom](DefnParams *group, ActionStatusControl *status) {
        madeFrom = group;
        return std::make_shared<EmailFileController>(group, status);
    });
    const Settings files = FileSource({Order(1, "Ann", 3, 5)});
    Define(files);
    UseStandInSourcePage(files);
    OpenEditor();
    Choose("Qty");
    VariableTestWindow *window = RunTest();
    ASSERT_TRUE(window);
    ASSERT_NE(madeFrom, nullptr);
    // The group the source was made from must still exist after the run.
    EXPECT_TRUE(pAliveGroups.contains(madeFrom)) << "the source was left reading settings that are gone";
    EXPECT_EQ(Rows(window->TestResults_LB()), QStringList{"Msg No. 1: 5"});
    // Leaving the page drops the thread, its source and the settings.
    QTest::mouseClick(pEditor->Previous_PB(), Qt::LeftButton);
    // Once the page is left and everything is dropped, the recorded group leaves the alive set.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return !pAliveGroups.contains(madeFrom); }));
}

TEST_F(VariableTestLinkTest, NoBodyIsDownloadedUnlessTheVariableReadsIt)
{
    OpenThroughRelay(LoopbackProxy::Act::Pass);
    // Pass lets traffic through unchanged. A RETR from the program arms this trigger, so Fired
    // shows whether any body was requested.
    pRelay->When(LoopbackProxy::Way::ToServer, "RETR", 1, LoopbackProxy::Act::Pass);
    Choose("Number");
    VariableTestWindow *window = RunTest();
    ASSERT_TRUE(window);
    // Number gives each message's number without Fired being set, so no body was needed for it.
    EXPECT_EQ(Rows(window->TestResults_LB()), (QStringList{"Msg No. 4: 4", "Msg No. 3: 3", "Msg No. 2: 2", "Msg No. 1: 1"}));
    EXPECT_FALSE(pRelay->Fired()) << "a body was fetched that neither the selection nor the variable reads";
    Choose("Qty");
    // Qty reads bodies, so RETR goes out and Fired becomes true.
    RunTest();
    EXPECT_EQ(Rows(window->TestResults_LB()), (QStringList{"Msg No. 4: 40", "Msg No. 3: 30", "Msg No. 2: 20", "Msg No. 1: 10"}));
    EXPECT_TRUE(pRelay->Fired());
    EXPECT_TRUE(pShown.isEmpty()) << pShown.join("\n").toStdString();
}
