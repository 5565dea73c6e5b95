/*
 * Drives the message view, the server and mailbox browsers and the text viewer as a user would,
 * with real windows, a test Dovecot and mail files on disk. EmailBrowserTest swaps the global
 * error, string, preference and window-handler objects for its own and points the mail ports at
 * the test servers. It answers every dialog through the seam. Error windows add their messages to
 * errors, and question windows add their texts to questions and are answered by the button
 * captioned answer. Any other dialog fails the test. Windows made through Keep are closed and
 * waited out in TearDown before the globals are put back. EmailServerBrowserTest trusts the test
 * CA for its whole suite, and EmailMailboxBrowserTest writes four mail files into a temporary
 * folder.
 */
#include "LoopbackProxy.h"
#include "TestSupport.h"
#include "../../sources/server/DovecotPeer.h"
#include "common/Globals.h"
#include "definitions/EmailParams.h"
#include "email/Email.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "platform/UserCancel.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "sources/clients/ClientSources.h"
#include "sources/server/EmailServerController.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ExtdListbox.h"
#include "ui/dialogs/ErrorWindowBase.h"
#include "ui/dialogs/QueryOptionWindow.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "windows/browsing/EmailBrowserWindow.h"
#include "windows/browsing/EmailDisplayControl.h"
#include "windows/browsing/EmailServerBrowserWindow.h"
#include "windows/browsing/EmailTextWindow.h"
#include "windows/shared/DefnPanel.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

// The message browsers, the message view and the text viewer, driven as a user would: real
// windows offscreen, the test Dovecot and real mail files, questions and error windows answered
// through the dialog seam.
namespace {

using Entries = QList<std::pair<QString, QString>>;

// A mail-source page as the browsers see it: it hands out a fresh group of its entries.
class TestSourcePage : public DefnPanel {
public:
    explicit TestSourcePage(Entries entries) : entries(std::move(entries)) {}
    // Builds a new group from entries on every call, so edits to entries show only in groups asked
    // for after them, as the tests that change the page and call TriggerChange rely on.
    std::shared_ptr<DefnParams> CurrentValues() override
    {
        auto group = std::make_shared<EmailParams>(QStringLiteral("EmailDetails"));
        for (const auto &[key, value] : entries)
            group->SetAttribute(key, value);
        return group;
    }
    Entries entries;
};

// An empty from leaves the From header out entirely; the blank line after Date separates the
// headers from the body.
QByteArray Message(const QString &subject, const QByteArray &body = "body\r\n", const QByteArray &from = "a@example.com")
{
    QByteArray text;
    if (!from.isEmpty())
        text += "From: " + from + "\r\n";
    return text + "Subject: " + subject.toUtf8() + "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\n" + body;
}

// Reads one column of every row, top to bottom, in list order.
QStringList Column(ExtdListbox *list, int column)
{
    QStringList cells;
    for (int row = 0; row < list->ListCount(); ++row)
        cells << list->Cell(row, column);
    return cells;
}

// The subjects of the messages now in the user's INBOX on the test Dovecot, sorted.
QStringList SubjectsOnServer(const QString &user)
{
    // Reads the maildir directly, so it sees only what the server has actually stored, independent
    // of what any browser lists.
    QStringList subjects;
    for (const QByteArray &message : DovecotPeer::MaildirMessages(user)) {
        // Nine is the length of "Subject: ", so start points at the subject's first character;
        // trimmed then drops the carriage return before the line feed.
        const qsizetype start = message.indexOf("Subject: ") + 9;
        subjects << QString::fromLatin1(message.mid(start, message.indexOf('\n', start) - start)).trimmed();
    }
    // Sorted because the maildir gives no useful order; tests compare against sorted lists.
    subjects.sort();
    return subjects;
}

QString StatusText(ActionStatusControl *status)
{
    // A hidden status label reads as empty, so a stale text left in a hidden label never matches.
    return status->Message_ST()->isVisible() ? status->Message_ST()->text() : QString();
}

class EmailBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before any global is replaced, then restored in TearDown after the windows are
        // gone.
        pSaved = {gError, gStringHandler, gPreferences, gWindowHandler};
        gError = &pErrors;
        gStringHandler = &pStrings;
        gPreferences = &pPreferences;
        gWindowHandler = &pWindows;
        // Defaults first, so the port preferences set next are not overwritten.
        pPreferences.SetPreferenceDefaults();
        for (const auto &[key, variable] : {std::pair{"POP3Port", "TILLERBY_TEST_POP3_PORT"}, {"POPSSLPort", "TILLERBY_TEST_POP3S_PORT"},
                                            {"IMAPPort", "TILLERBY_TEST_IMAP_PORT"}, {"IMAPSSLPort", "TILLERBY_TEST_IMAPS_PORT"}})
            pPreferences.SetPreference(QLatin1String(key), qEnvironmentVariable(variable));
        EmailServerController::RegisterSources();
        ClientSources::Register();
        DialogSeam::SetAnswerer([this](QDialog *dialog) {
            // The messages come from the global error list, which here is pErrors.
            if (qobject_cast<ErrorWindowBase *>(dialog)) {
                if (auto list = gError->GetErrorList())
                    errors << list->GetMessages();
                return 0;
            }
            if (qobject_cast<QueryOptionWindow *>(dialog)) {
                // Stored as "query | description" so a test can search either part of one entry.
                questions << dialog->findChild<QLabel *>(QStringLiteral("Query_ST"))->text() + QStringLiteral(" | ")
                                 + dialog->findChild<QLabel *>(QStringLiteral("QueryDesc_ST"))->text();
                // Shown first, because a button inside a hidden dialog does not report as visible
                // and would never match.
                dialog->show();
                // The buttons are numbered from the first caption.
                for (QPushButton *button : dialog->findChildren<QPushButton *>())
                    if (button->isVisible() && button->text() == answer) {
                        QTest::mouseClick(button, Qt::LeftButton);
                        return 0;
                    }
                // No visible button carried the caption in answer, so the question was never
                // answered.
                ADD_FAILURE() << "no button " << answer.toStdString();
                return 0;
            }
            ADD_FAILURE() << "unexpected dialog " << dialog->metaObject()->className();
            return 0;
        });
    }
    void TearDown() override
    {
        // A window that may refuse a close is allowed to close first; QPointer skips windows
        // already deleted.
        for (const QPointer<QWidget> &window : pWindowsMade)
            if (window) {
                if (auto *base = qobject_cast<BaseWindow *>(window.data()))
                    base->SetAllowClose(true);
                window->close();
            }
        // Nothing a window holds outlives the seams given back below.
        EXPECT_TRUE(TestSupport::WaitFor([this] {
            return std::all_of(pWindowsMade.begin(), pWindowsMade.end(), [](const QPointer<QWidget> &w) { return w.isNull(); });
        })) << "a window stayed";
        DialogSeam::ClearAnswerers();
        // Leaves no POP3 or IMAP controller registered for the tests that follow.
        EmailParams::RegisterController(EmailParams::kPOP3, {});
        EmailParams::RegisterController(EmailParams::kIMAP, {});
        pErrors.Clear();
        // A cancel flag left set would end the next test's waits at once.
        gCancelled = false;
        gError = pSaved.errors;
        gStringHandler = pSaved.strings;
        gPreferences = pSaved.preferences;
        gWindowHandler = pSaved.handler;
    }

    // Tracked through QPointer so TearDown closes only windows still alive.
    template <typename W>
    W *Keep(W *window)
    {
        pWindowsMade.append(window);
        return window;
    }

    Entries ServerEntries(const QString &type, const QString &user)
    {
        // EmailMode is 1 for POP3 and 2 otherwise. The other keys take the type as a prefix, for
        // example IMAPServerHost; the host is the third entry, which the read-only test replaces.
        return {{"EmailMode", type == "POP3" ? "1" : "2"},
                {type + "SSLProtocol", "false"},
                {type + "ServerHost", qEnvironmentVariable("TILLERBY_TEST_DOVECOT_HOST")},
                {type + "ServerAccount", user},
                {type + "ServerPassword", "c2VjcmV0"},
                {"IMAPServerInputMailbox", "INBOX"}};
    }

    // A server browser opened from the page, its first load done.
    EmailServerBrowserWindow *OpenServerBrowser(TestSourcePage &page, const QString &title = QStringLiteral("POP3 Email Server"))
    {
        // The window gets a group taken from the page. The first load counts as done once the
        // status line mentions messages, which is given up to 30 s.
        auto *window = Keep(EmailServerBrowserWindow::Open(&page, page.CurrentValues(), title));
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, TestSupport::kFarTimeoutMs));
        EXPECT_TRUE(TestSupport::WaitFor([&] { return StatusText(window->Progress_ASC()).contains("messages"); }, 30000))
            << StatusText(window->Progress_ASC()).toStdString();
        return window;
    }

    Errors pErrors;
    StringHandler pStrings;
    Preferences pPreferences;
    WindowHandler pWindows;
    QStringList errors;
    QStringList questions;
    QString answer = QStringLiteral("Cancel");
    QList<QPointer<QWidget>> pWindowsMade;

private:
    struct {
        Errors *errors;
        StringHandler *strings;
        Preferences *preferences;
        WindowHandler *handler;
    } pSaved{};
};

class EmailServerBrowserTest : public EmailBrowserTest {
protected:
    // One CA trust object is created for the whole suite and deleted after its last test.
    static void SetUpTestSuite() { sTrust = new DovecotPeer::TrustTestCA; }
    static void TearDownTestSuite()
    {
        delete sTrust;
        sTrust = nullptr;
    }
    void SetUp() override
    {
        EmailBrowserTest::SetUp();
        // A missing or unreachable Dovecot fails the test with the reason, rather than letting it
        // fail later inside a browser.
        const QString problem = DovecotPeer::Problem("TILLERBY_TEST_POP3_PORT");
        if (!problem.isEmpty())
            GTEST_FAIL() << "these tests need the test Dovecot: " << problem.toStdString();
    }
    static inline DovecotPeer::TrustTestCA *sTrust = nullptr;
};

}

// ---- the message view ----

TEST_F(EmailBrowserTest, TheViewShowsEachPanelOfAMessageAndMovesTheDisabledButton)
{
    EmailDisplayControl view;
    view.resize(740, 260);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, TestSupport::kFarTimeoutMs));
    // Before a message, the buttons change nothing.
    QTest::mouseClick(view.Content_BB(1), Qt::LeftButton);
    EXPECT_FALSE(view.IsDisplayingEmail());
    EXPECT_EQ(view.ShownPanel(), -1);

    // A multipart message with a plain and an HTML part, so panels 1 and 2 each have content.
    const QByteArray mime =
        "From: a@example.com\r\nSubject: Panels\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nplain words\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>html <b>words</b></p>\r\n--b--\r\n";
    auto email = std::make_shared<Email>(nullptr, 1, mime);
    view.Initialise(email);
    EXPECT_EQ(view.ShownPanel(), 0);
    EXPECT_TRUE(view.Data_EF()->Text().startsWith("From: a@example.com"));
    EXPECT_EQ(view.Data_EF()->KeywordDetails(), QStringLiteral("EmailKeywords.xml"));
    struct Case {
        int panel;
        const char *contains;
    };
    // Panels 3 and 4 have nothing for this message, so the view then reports no message on
    // display. The button of the shown panel is the only disabled one, the HTML widget shows only
    // for panel 2, and only panel 0 uses the keyword file.
    for (const Case &c : {Case{1, "plain words"}, Case{2, "<b>words</b>"}, Case{3, ""}, Case{4, ""}, Case{0, "Subject: Panels"}}) {
        SCOPED_TRACE(c.panel);
        QTest::mouseClick(view.Content_BB(c.panel), Qt::LeftButton);
        EXPECT_EQ(view.ShownPanel(), c.panel);
        EXPECT_TRUE(view.Data_EF()->Text().contains(QLatin1String(c.contains)));
        EXPECT_EQ(view.IsDisplayingEmail(), *c.contains != 0);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(view.Content_BB(i)->isEnabled(), i != c.panel) << i;
        EXPECT_EQ(view.Html_HTML()->isVisible(), c.panel == 2);
        EXPECT_EQ(view.Data_EF()->KeywordDetails().isEmpty(), c.panel != 0);
    }
    // Reset disables the whole view; a later Initialise enables it again and returns to panel 0.
    view.Reset();
    EXPECT_FALSE(view.isEnabled());
    EXPECT_FALSE(view.IsDisplayingEmail());
    view.Initialise(email);
    EXPECT_TRUE(view.isEnabled());
    EXPECT_EQ(view.ShownPanel(), 0);
}

TEST_F(EmailBrowserTest, HtmlWithARemoteImageAndAScriptIsShownWithoutLoadingOrRunningEither)
{
    // A web server the image names: a load would reach it.
    QTcpServer web;
    ASSERT_TRUE(web.listen(QHostAddress::LocalHost));
    int connections = 0;
    // Counts every connection, so any fetch of the script target, style sheet or remote image
    // would show as a nonzero count.
    QObject::connect(&web, &QTcpServer::newConnection, [&] { ++connections; });
    QTemporaryDir dir;
    QFile local(dir.filePath("local.png"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    // A small image file on disk, used to show that even a local image is not loaded.
    local.write(QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="));
    local.close();
    const QString port = QString::number(web.serverPort());
    // The page names the loopback server four times, in a script, a style sheet and an image, and
    // also names a local file image.
    const QByteArray html = "<html><head><script>document.title='ran'; window.location='http://127.0.0.1:" + port.toUtf8()
                            + "/script';</script><link rel=\"stylesheet\" href=\"http://127.0.0.1:" + port.toUtf8() + "/s.css\"></head>"
                            + "<body><p>Visible text</p><img src=\"http://127.0.0.1:" + port.toUtf8() + "/track.png\">"
                            + "<img src=\"file://" + local.fileName().toUtf8() + "\"></body></html>";
    const QByteArray mime = "From: a@example.com\r\nSubject: Web\r\nMIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n" + html + "\r\n";

    EmailDisplayControl view;
    view.resize(740, 260);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, TestSupport::kFarTimeoutMs));
    view.Initialise(std::make_shared<Email>(nullptr, 1, mime));
    QTest::mouseClick(view.Content_BB(2), Qt::LeftButton);
    SafeHtmlView *shown = view.Html_HTML();
    ASSERT_TRUE(shown->isVisible());
    // Time for a connection that must never come; a slower machine only gives it more.
    QTest::qWait(300);
    EXPECT_EQ(connections, 0);
    const QString text = shown->toPlainText();
    EXPECT_TRUE(text.contains("Visible text")) << text.toStdString();
    // The script's text must not appear as page text, nor may its assignment of the title take
    // effect.
    EXPECT_FALSE(text.contains("document.title")) << text.toStdString();
    EXPECT_NE(shown->documentTitle(), QStringLiteral("ran"));
    // Both images and the style sheet were asked for and refused, the local one too.
    EXPECT_GE(shown->RefusedResources(), 2);
    // The local image was never placed in the document's resources.
    EXPECT_TRUE(shown->document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(local.fileName())).isNull());
}

TEST_F(EmailBrowserTest, RemovedTabsCloseUpToTheRightEdge)
{
    EmailDisplayControl view;
    view.resize(740, 260);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, TestSupport::kFarTimeoutMs));
    // Each step in the expected positions is 86 pixels. Removing tab 4 leaves tabs 0 to 3 ending
    // where the last tab ended, at 638.
    view.RemoveTab(4);
    EXPECT_EQ((QList<int>{view.Content_BB(0)->x(), view.Content_BB(1)->x(), view.Content_BB(2)->x(), view.Content_BB(3)->x()}),
              (QList<int>{380, 466, 552, 638}));
    view.RemoveTab(3);
    // Removing tab 3 shifts the remaining three right by one step, so the right edge stays at 638.
    EXPECT_EQ((QList<int>{view.Content_BB(0)->x(), view.Content_BB(1)->x(), view.Content_BB(2)->x()}), (QList<int>{466, 552, 638}));
    // The places hold when the view grows.
    view.resize(840, 300);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return view.width() == 840; }));
    // The view grew by 100 pixels, so the last tab moves from 638 to 738 and stays at the right
    // edge.
    EXPECT_EQ(view.Content_BB(2)->x(), 738);
}

// ---- the server browser ----

TEST_F(EmailServerBrowserTest, AHundredAndTwentyMessagesListTheNewestFiftyAndTheCount)
{
    const QString user = DovecotPeer::UniqueUser(QStringLiteral("browse-120"));
    // Seeded in order, so message 120 is the newest.
    for (int n = 1; n <= 120; ++n)
        ASSERT_TRUE(DovecotPeer::Seed(user, Message(QStringLiteral("message %1").arg(n))));
    pPreferences.SetPreference(QStringLiteral("NoOfMailboxEmailToDisplay"), QStringLiteral("50"));
    TestSourcePage page(ServerEntries("POP3", user));
    EmailServerBrowserWindow *window = OpenServerBrowser(page);
    ExtdListbox *list = window->EmailList_LB();
    ASSERT_EQ(list->ListCount(), 50);
    QStringList numbers;
    QStringList subjects;
    // The newest 50 run from 120 down to 71, newest first, in both the number column and the
    // subject column.
    for (int n = 120; n > 70; --n) {
        numbers << QString::number(n);
        subjects << QStringLiteral("message %1").arg(n);
    }
    EXPECT_EQ(Column(list, 3), numbers);
    EXPECT_EQ(Column(list, 1), subjects);
    EXPECT_EQ(StatusText(window->Progress_ASC()), QStringLiteral("50 of 120 messages have been downloaded"));
    // No row starts selected, yet the list has focus for keyboard use.
    EXPECT_EQ(list->ListIndex(), -1);
    EXPECT_TRUE(list->isEnabled());
    EXPECT_TRUE(list->hasFocus());
    EXPECT_FALSE(window->Email_EDC()->IsDisplayingEmail());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("POP3 Email Server"));
    EXPECT_EQ(window->ServerDetails_ST()->text(), qEnvironmentVariable("TILLERBY_TEST_DOVECOT_HOST") + " / " + user);
    EXPECT_EQ(window->MailboxName_ST()->text(), QStringLiteral("N/A"));
    // The browser listens to the page while open and stops when closed, as the count afterwards
    // shows.
    EXPECT_EQ(page.ListenerCount(), 1);

    // Return on a row shows it; the view follows the row.
    list->SetListIndex(2);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(window->Email_EDC()->IsDisplayingEmail());
    EXPECT_TRUE(window->Email_EDC()->Data_EF()->Text().contains("Subject: message 118"));
    EXPECT_EQ(window->Email_EDC()->toolTip(), QStringLiteral("Subject : message 118"));
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(page.ListenerCount(), 0);
}

TEST_F(EmailServerBrowserTest, MessagesAtOrAboveTheSummarySizeAreListedFromTheirHeaderAndFetchedWhenShown)
{
    // A kilobyte counts here as 1000 bytes, units match without regard to case, and Unlimited
    // becomes the largest 32-bit value.
    EXPECT_EQ(EmailServerBrowserWindow::SummarySizeLimit("100 Kb"), 100000);
    EXPECT_EQ(EmailServerBrowserWindow::SummarySizeLimit("50 kb"), 50000);
    EXPECT_EQ(EmailServerBrowserWindow::SummarySizeLimit("1 Mb"), 1000000);
    EXPECT_EQ(EmailServerBrowserWindow::SummarySizeLimit("Unlimited"), std::numeric_limits<qint32>::max());

    const QString user = DovecotPeer::UniqueUser(QStringLiteral("browse-sizes"));
    ASSERT_TRUE(DovecotPeer::Seed(user, Message("small")));
    // The large message's body is over 3000 bytes, above a 2 Kb limit of 2000, so under that limit
    // it is listed from its header alone.
    ASSERT_TRUE(DovecotPeer::Seed(user, Message("large", QByteArray(3000, 'x') + "\r\nend of large\r\n")));
    struct Case {
        const char *preference;
        bool largeIsSummary;
    };
    for (const Case &c : {Case{"2 Kb", true}, Case{"Unlimited", false}}) {
        SCOPED_TRACE(c.preference);
        pPreferences.SetPreference(QStringLiteral("EmailSummaryMaxSize"), QLatin1String(c.preference));
        TestSourcePage page(ServerEntries("IMAP", user));
        EmailServerBrowserWindow *window = OpenServerBrowser(page, QStringLiteral("IMAP Email Server"));
        ExtdListbox *list = window->EmailList_LB();
        // The large message was seeded last, so it comes first in the newest-first list.
        ASSERT_EQ(Column(list, 1), (QStringList{"large", "small"}));
        EXPECT_EQ(window->MailboxName_ST()->text(), QStringLiteral("INBOX"));
        const auto large = list->RowTag(0).value<std::shared_ptr<Email>>();
        const auto small = list->RowTag(1).value<std::shared_ptr<Email>>();
        ASSERT_TRUE(large && small);
        EXPECT_FALSE(small->IsNotFullyLoaded());
        EXPECT_EQ(large->IsNotFullyLoaded(), c.largeIsSummary);
        // Showing the large one fetches its body from the server, once.
        list->SetListIndex(0);
        // A double click on the large row shows it; a summary-only message has to be fetched in
        // full before its text can show.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
        ASSERT_TRUE(TestSupport::WaitFor([&] { return window->Email_EDC()->IsDisplayingEmail(); }));
        EXPECT_FALSE(large->IsNotFullyLoaded());
        EXPECT_TRUE(window->Email_EDC()->Data_EF()->Text().contains("end of large"));
        window->close();
    }
}

TEST_F(EmailServerBrowserTest, ADeletionIsAskedForAndReachesTheServerWhenTheBrowserCloses)
{
    const QString user = DovecotPeer::UniqueUser(QStringLiteral("browse-delete"));
    for (const char *subject : {"one", "two", "three"})
        ASSERT_TRUE(DovecotPeer::Seed(user, Message(subject)));
    TestSourcePage page(ServerEntries("POP3", user));
    EmailServerBrowserWindow *window = OpenServerBrowser(page);
    ExtdListbox *list = window->EmailList_LB();
    // Listed newest first, so "two" is the middle row.
    ASSERT_EQ(Column(list, 1), (QStringList{"three", "two", "one"}));
    // "Delete" needs a selected row in the focused list.
    EXPECT_FALSE(window->Delete_PB()->isEnabled());
    // Clicking the middle row selects "two", which should enable Delete.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(1)).center());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return window->Delete_PB()->isEnabled(); }));

    // Answered "Cancel": nothing changes.
    answer = QStringLiteral("Cancel");
    QTest::mouseClick(window->Delete_PB(), Qt::LeftButton);
    // A Cancel answer still counts one question, names the message by subject and says the removal
    // waits for the close.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("'two'")) << questions[0].toStdString();
    EXPECT_TRUE(questions[0].contains("when this browser window is closed")) << questions[0].toStdString();
    EXPECT_EQ(list->ListCount(), 3);

    answer = QStringLiteral("Delete");
    QTest::mouseClick(window->Delete_PB(), Qt::LeftButton);
    EXPECT_EQ(Column(list, 1), (QStringList{"three", "one"}));
    // After "two" goes, the selection index stays at 1, which is now "one".
    EXPECT_EQ(list->ListIndex(), 1);
    EXPECT_EQ(StatusText(window->Progress_ASC()), QStringLiteral("2 of 2 messages have been downloaded"));
    // Still on the server while the browser is open.
    EXPECT_EQ(DovecotPeer::MaildirMessages(user).size(), 3);
    window->close();
    // The server removes the message only after the browser closes; the wait allows for that to
    // finish.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return DovecotPeer::MaildirMessages(user).size() == 2; }));
    EXPECT_EQ(SubjectsOnServer(user), (QStringList{"one", "three"}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// Browsing only reads the IMAP mailbox; only a deletion the user asks for opens it writable, and
// takes away that one message. A message another mail client has flagged deleted, to expunge
// later itself, stays through both.
TEST_F(EmailServerBrowserTest, BrowsingOpensTheMailboxReadOnlyAndADeletionTakesOnlyItsOwnMessage)
{
    // Sits between the browser and the IMAP server and records what the client sends, so the test
    // can check which commands were used.
    LoopbackProxy proxy("127.0.0.1", quint16(qEnvironmentVariableIntValue("TILLERBY_TEST_IMAP_PORT")));
    ASSERT_NE(proxy.Port(), 0);
    proxy.Record();
    pPreferences.SetPreference(QStringLiteral("IMAPPort"), QString::number(proxy.Port()));
    const QString user = DovecotPeer::UniqueUser(QStringLiteral("browse-readonly"));
    for (const char *subject : {"one", "two", "three"})
        ASSERT_TRUE(DovecotPeer::Seed(user, Message(subject)));
    // Flagged deleted by the test itself, so browsing lists only "three" and "one" while "two"
    // stays stored.
    ASSERT_TRUE(DovecotPeer::FlagDeleted(user, {QStringLiteral("subject"), QStringLiteral("two")}));
    Entries entries = ServerEntries("IMAP", user);
    entries[2].second = QStringLiteral("127.0.0.1");
    TestSourcePage page(entries);
    const auto sent = [&] { return DovecotPeer::IMAPCommands(proxy.Recorded(LoopbackProxy::Way::ToServer)); };
    // Any of these commands in the first session would have selected the mailbox writable or
    // changed it.
    const QStringList changing{"SELECT", "CLOSE", "EXPUNGE", "STORE", "UID STORE", "UID EXPUNGE", "COPY", "UID MOVE"};

    // Listed and shown, then closed: nothing changes.
    EmailServerBrowserWindow *window = OpenServerBrowser(page, QStringLiteral("IMAP Email Server"));
    ExtdListbox *list = window->EmailList_LB();
    ASSERT_EQ(Column(list, 1), (QStringList{"three", "one"}));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return window->Email_EDC()->IsDisplayingEmail(); }));
    window->close();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return sent().contains("LOGOUT"); }));
    // EXAMINE opens the mailbox without the right to change it, which is what a browse alone
    // should use.
    EXPECT_TRUE(sent().contains("EXAMINE")) << sent().join(' ').toStdString();
    for (const QString &command : changing)
        EXPECT_FALSE(sent().contains(command)) << sent().join(' ').toStdString();
    // "two", flagged but not expunged, is still stored after the first session.
    EXPECT_EQ(SubjectsOnServer(user), (QStringList{"one", "three", "two"}));

    // "one" deleted: the mailbox is selected writable for it, and only it is expunged.
    window = OpenServerBrowser(page, QStringLiteral("IMAP Email Server"));
    list = window->EmailList_LB();
    ASSERT_EQ(Column(list, 1), (QStringList{"three", "one"}));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(1)).center());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return window->Delete_PB()->isEnabled(); }));
    answer = QStringLiteral("Delete");
    QTest::mouseClick(window->Delete_PB(), Qt::LeftButton);
    EXPECT_EQ(Column(list, 1), QStringList{"three"});
    // The server expunges by UID (UIDPLUS): the message goes at once, and the question says so.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("The email is removed from the server at once.")) << questions[0].toStdString();
    EXPECT_EQ(SubjectsOnServer(user), (QStringList{"three", "two"})) << "still on the server while the browser is open";
    window->close();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return sent().count("LOGOUT") == 2; }));
    // Only commands after the first LOGOUT are kept, which leaves those of the second session
    // alone.
    const QStringList second = sent().mid(sent().indexOf("LOGOUT") + 1);
    EXPECT_TRUE(second.contains("SELECT")) << second.join(' ').toStdString();
    // Plain CLOSE or EXPUNGE would also remove "two", the message flagged by the other client, so
    // only the removal by UID is allowed.
    for (const char *command : {"CLOSE", "EXPUNGE"})
        EXPECT_FALSE(second.contains(QLatin1String(command))) << second.join(' ').toStdString();
    EXPECT_EQ(SubjectsOnServer(user), (QStringList{"three", "two"}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(EmailServerBrowserTest, ThePageChangingTheAccountReloadsAtActivationAndAModeWithoutAServerIsReported)
{
    const QString first = DovecotPeer::UniqueUser(QStringLiteral("browse-first"));
    const QString second = DovecotPeer::UniqueUser(QStringLiteral("browse-second"));
    ASSERT_TRUE(DovecotPeer::Seed(first, Message("of the first")));
    ASSERT_TRUE(DovecotPeer::Seed(second, Message("of the second")));
    TestSourcePage page(ServerEntries("POP3", first));
    EmailServerBrowserWindow *window = OpenServerBrowser(page);
    ExtdListbox *list = window->EmailList_LB();
    EXPECT_EQ(Column(list, 1), (QStringList{"of the first"}));

    // A change that names the same server changes nothing.
    page.entries.append(std::pair<QString, QString>("POP3ServerDelete", "True"));
    page.TriggerChange();
    page.entries = ServerEntries("POP3", second);
    page.TriggerChange();
    EXPECT_EQ(Column(list, 1), (QStringList{"of the first"})) << "the rows stay until the window is activated";
    // Activating another window and then the browser gives the browser the activation it reloads
    // on.
    auto *other = Keep(new BaseWindow);
    other->show();
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other, TestSupport::kFarTimeoutMs));
    window->activateWindow();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return Column(list, 1).contains("of the second"); }, 30000));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("POP3 Email Server"));

    // The page now names mail files: the browser has no server, and says so instead of loading.
    page.entries = {{"EmailMode", "4"}};
    page.TriggerChange();
    // The row shows before the load has ended; Download comes back after.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return window->Download_PB()->isEnabled(); }));
    QTest::mouseClick(window->Download_PB(), Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("no longer a POP3 or IMAP email server")) << errors[0].toStdString();
}

// ---- the mailbox browser ----

class EmailMailboxBrowserTest : public EmailBrowserTest {
protected:
    void SetUp() override
    {
        EmailBrowserTest::SetUp();
        ASSERT_TRUE(pDir.isValid());
        QDir().mkpath(pDir.filePath("mail"));
        int n = 0;
        // The third message has an empty subject and its own body, so it lists with a blank
        // subject.
        for (const QByteArray &message : {Message("first"), Message("second"), Message("", "no subject\r\n"), Message("fourth")}) {
            QFile file(pDir.filePath(QStringLiteral("mail/%1.eml").arg(++n)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The file source takes only files that carry a message id.
            file.write(QStringLiteral("Message-ID: <%1@example.com>\r\n").arg(n).toLatin1() + message);
        }
    }
    // The folder descriptor joins a display name and the path with a tab, encoded through the
    // fixture's string handler.
    Entries FileEntries() { return {{"EmailMode", "4"}, {"EmailFolderItemDescriptor", pStrings.EncryptBase64("mail\t" + pDir.filePath("mail"))}}; }

    EmailBrowserWindow *OpenBrowser(TestSourcePage &page)
    {
        auto *window = Keep(EmailBrowserWindow::Open(&page, page.CurrentValues()));
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, TestSupport::kFarTimeoutMs));
        return window;
    }

    QTemporaryDir pDir;
};

TEST_F(EmailMailboxBrowserTest, MailFilesAreListedWholeAndShownFromTheRow)
{
    TestSourcePage page(FileEntries());
    EmailBrowserWindow *window = OpenBrowser(page);
    ExtdListbox *list = window->EmailList_LB();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return StatusText(window->Progress_ASC()).contains("downloaded"); }));
    EXPECT_EQ(StatusText(window->Progress_ASC()), QStringLiteral("4 messages have been downloaded"));
    EXPECT_EQ(Column(list, 1), (QStringList{"first", "second", "", "fourth"}));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Email Folder 'mail' Browser"));
    EXPECT_EQ(window->Source_ST()->text(), QStringLiteral("mail (Folder)"));
    // Unlike the server browser, the first row starts selected, but the view stays disabled until
    // a row is shown.
    EXPECT_EQ(list->ListIndex(), 0);
    EXPECT_FALSE(window->Email_EDC()->isEnabled());
    EXPECT_FALSE(window->Email_EDC()->IsDisplayingEmail());

    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(2)).center());
    ASSERT_TRUE(window->Email_EDC()->IsDisplayingEmail());
    EXPECT_TRUE(window->Email_EDC()->Data_EF()->Text().contains("no subject"));
    // An empty subject shows as None in the tooltip.
    EXPECT_EQ(window->Email_EDC()->toolTip(), QStringLiteral("Subject : None"));
    EXPECT_EQ(StatusText(window->Progress_ASC()), QStringLiteral("4 messages have been downloaded"));

    // A dragged row dropped on the view shows that row of this list; one it lacks, nothing.
    QMimeData drop;
    // The row index is zero-based: row 3 is "fourth".
    ExtdListbox::SetFlavourText(&drop, "tyEB", "3");
    emit window->Email_EDC()->DropObject(&drop);
    EXPECT_TRUE(window->Email_EDC()->Data_EF()->Text().contains("Subject: fourth"));
    // Row 9 is not in this list, so the view keeps showing "fourth".
    ExtdListbox::SetFlavourText(&drop, "tyEB", "9");
    emit window->Email_EDC()->DropObject(&drop);
    EXPECT_TRUE(window->Email_EDC()->Data_EF()->Text().contains("Subject: fourth"));

    // At most the preferred number of rows; "Load Mail" empties the view.
    pPreferences.SetPreference(QStringLiteral("NoOfMailboxEmailToDisplay"), QStringLiteral("2"));
    QTest::mouseClick(window->Load_PB(), Qt::LeftButton);
    EXPECT_EQ(Column(list, 1), (QStringList{"first", "second"}));
    EXPECT_EQ(StatusText(window->Progress_ASC()), QStringLiteral("2 messages have been downloaded"));
    EXPECT_FALSE(window->Email_EDC()->IsDisplayingEmail());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(EmailMailboxBrowserTest, ACancelledLoadKeepsItsRowsAndRestoresTheStatusLineAndCursor)
{
    TestSourcePage page(FileEntries());
    EmailBrowserWindow *window = OpenBrowser(page);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return StatusText(window->Progress_ASC()).contains("downloaded"); }));
    // A cancel arrives (the flag a Cancel button sets) once the second row is listed.
    ExtdListbox *list = window->EmailList_LB();
    // Sets the flag a Cancel button would set, at the moment the second row is inserted during the
    // reload.
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, window, [&] {
        if (list->ListCount() == 2)
            gCancelled = true;
    });
    QTest::mouseClick(window->Load_PB(), Qt::LeftButton);
    EXPECT_EQ(Column(list, 1), (QStringList{"first", "second"}));
    EXPECT_EQ(StatusText(window->Progress_ASC()), QStringLiteral("2 messages have been downloaded"));
    // A cancelled load must leave no busy cursor and no loading state behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(window->IsLoading());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(EmailMailboxBrowserTest, AGroupNamingNoSourceIsReportedNotBrowsed)
{
    // Mode 3 with an empty client name names no source the browser can open.
    TestSourcePage page({{"EmailMode", "3"}, {"EmailClientName", ""}});
    EmailBrowserWindow *window = OpenBrowser(page);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !errors.isEmpty(); }));
    EXPECT_TRUE(errors[0].contains("Unable to open/read email client mailbox")) << errors[0].toStdString();
    // With no source, the window falls back to the generic title and a disabled, empty list.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Mailbox Browser"));
    EXPECT_EQ(window->EmailList_LB()->ListCount(), 0);
    EXPECT_FALSE(window->EmailList_LB()->isEnabled());
    // The page switches to mail files: the browser follows at its next activation.
    page.entries = FileEntries();
    page.TriggerChange();
    QTest::mouseClick(window->Load_PB(), Qt::LeftButton);
    EXPECT_EQ(window->EmailList_LB()->ListCount(), 4);
}

// ---- the text viewer ----

TEST_F(EmailBrowserTest, TheTextViewerShowsAFileLineByLineAndThenOffersClose)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("mixed.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Mixes CR, LF and CRLF line ends with a tab.
    file.write("one\rtwo\nthree\r\nfour\twith tab");
    file.close();
    auto *window = Keep(new EmailTextWindow(file.fileName()));
    window->Initialise();
    EXPECT_EQ(window->Path_ST()->text(), QFileInfo(file.fileName()).absoluteFilePath());
    // Every line end, whatever its form, becomes a carriage return and the tab becomes a space:
    // "three\r\n" shows as "three\r".
    EXPECT_EQ(window->EmailText_EF()->Text(), QStringLiteral("one\rtwo\rthree\rfour with tab"));
    EXPECT_EQ(window->Close_PB()->text(), QStringLiteral("Close"));
    EXPECT_FALSE(window->Message_ST()->isVisible());
    EXPECT_FALSE(window->Progress_PR()->isVisible());
    EXPECT_TRUE(window->GetAllowClose());
    QPointer<EmailTextWindow> alive = window;
    // Close deletes the window, which the QPointer shows by going null.
    QTest::mouseClick(window->Close_PB(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return alive.isNull(); }));
}

TEST_F(EmailBrowserTest, TheTextViewerReportsAMissingFileAndEndsACancelledLoadClearingTheFlag)
{
    QTemporaryDir dir;
    auto *missing = Keep(new EmailTextWindow(dir.filePath("gone.txt")));
    missing->Initialise();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("Unable to read file")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("the file cannot be located on permanent store")) << errors[0].toStdString();
    EXPECT_EQ(missing->Close_PB()->text(), QStringLiteral("Close"));
    // After the error, the window stays open with its button set to Close.
    EXPECT_TRUE(missing->isVisible());

    QFile file(dir.filePath("long.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("line\n");
    file.close();
    // Set before Initialise, so the load is cancelled before it reads anything.
    gCancelled = true;
    auto *cancelled = Keep(new EmailTextWindow(file.fileName()));
    cancelled->Initialise();
    EXPECT_EQ(cancelled->EmailText_EF()->Text(), QString());
    EXPECT_EQ(cancelled->Close_PB()->text(), QStringLiteral("Close"));
    EXPECT_FALSE(gCancelled) << "a cancel left set would end the next wait anywhere";
    // A cancelled load adds no error of its own; the one recorded is still the missing-file error.
    EXPECT_EQ(errors.size(), 1);

    // Any file dialog the viewer opens must carry this title; the answer is an empty path.
    DialogSeam::SetFileAnswerer([](const FileDialogRequest &request) {
        EXPECT_EQ(request.title, QStringLiteral("Text File Selection"));
        return QString();
    });
    EXPECT_EQ(EmailTextWindow::HelpDisplayText(), nullptr);
}
