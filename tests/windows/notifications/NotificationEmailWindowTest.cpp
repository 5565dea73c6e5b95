#include "LoopbackProxy.h"
#include "TestSupport.h"
#include "platform/ThreadTestSupport.h"
#include "common/Globals.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "notification/NotificationEmail.h"
#include "notification/NotificationEmailFolder.h"
#include "notification/Ticks.h"
#include "platform/DialogSeam.h"
#include "services/ApplicationFolder.h"
#include "services/FileHandler.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "notification/NotificationEmailSender.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/ProgressStaticText.h"
#include "ui/dialogs/ErrorWindowBase.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "windows/browsing/EmailDisplayControl.h"
#include "windows/browsing/EmailListControl.h"
#include "windows/notifications/NotificationEmailWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidgetItem>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

// The "Notification Email" window over a documents folder made from a small fixture of queued
// and sent e-mail, driven by mouse and key events offscreen; sending goes to the test SMTP sink.
namespace NotificationEmailWindowTesting {

void CopyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir())
            CopyTree(entry.absoluteFilePath(), target);
        else
            QFile::copy(entry.absoluteFilePath(), target);
    }
}

QStringList RowTexts(QTreeWidget *tree)
{
    QStringList texts;
    for (int top = 0; top < tree->topLevelItemCount(); ++top) {
        QTreeWidgetItem *row = tree->topLevelItem(top);
        texts << row->text(0);
        if (row->isExpanded())
            for (int child = 0; child < row->childCount(); ++child)
                texts << QStringLiteral("  ") + row->child(child)->text(0);
    }
    return texts;
}

QStringList Cells(ExtdListbox *list, int column)
{
    QStringList cells;
    for (int row = 0; row < list->ListCount(); ++row)
        cells << list->Cell(row, column);
    return cells;
}

// The text with its line ends as "\n", trimmed.
QString Normal(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')).trimmed();
}

QStringList Names(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Calls the function at each event of the type that the object receives, while owner lives.
class OnEvent : public QObject {
public:
    OnEvent(QObject *watched, QEvent::Type type, QObject *owner, std::function<void()> call)
        : QObject(owner), pType(type), pCall(std::move(call))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == pType)
            pCall();
        return false;
    }

private:
    QEvent::Type pType;
    std::function<void()> pCall;
};

// An SMTP server of the test's own on loopback that takes every message whatever the client's
// dialect: 220 on connecting, 354 to DATA, 250 to the end of the text and to every other
// command, 221 to QUIT.
class AcceptingSMTPServer : public QObject {
public:
    AcceptingSMTPServer()
    {
        pServer.listen(QHostAddress::LocalHost);
        connect(&pServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = pServer.nextPendingConnection()) {
                ++Connections;
                client->write("220 test ready\r\n");
                auto session = std::make_shared<Session>();
                connect(client, &QIODevice::readyRead, this, [this, client, session] { Read(client, *session); });
            }
        });
    }
    quint16 Port() const { return pServer.serverPort(); }

    int Connections = 0;
    QList<QByteArray> Messages;

private:
    struct Session {
        QByteArray input;
        QByteArray text;
        bool inText = false;
    };
    void Read(QTcpSocket *client, Session &session)
    {
        session.input += client->readAll();
        for (qsizetype end; (end = session.input.indexOf("\r\n")) >= 0;) {
            const QByteArray line = session.input.left(end);
            session.input.remove(0, end + 2);
            if (session.inText) {
                if (line != ".") {
                    session.text += line + "\r\n";
                    continue;
                }
                session.inText = false;
                Messages << session.text;
                session.text.clear();
                client->write("250 queued\r\n");
            } else if (line.toUpper() == "DATA") {
                session.inText = true;
                client->write("354 go ahead\r\n");
            } else if (line.toUpper() == "QUIT") {
                client->write("221 bye\r\n");
                client->disconnectFromHost();
            } else {
                client->write("250 ok\r\n");
            }
        }
    }

    QTcpServer pServer;
};

class NotificationEmailWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pSaved = {gError, gStringHandler, gFileHandler, gAppFolder, gPreferences};
        gError = &pErrors;
        gStringHandler = &pStrings;
        gFileHandler = &pFiles;
        pAppFolder = std::make_unique<ApplicationFolder>();
        gAppFolder = pAppFolder.get();
        gPreferences = &pPreferences;
        pPreferences.SetPreferenceDefaults();
        // Names and error-header dates that do not move.
        Ticks::SetSource([] { return qint64(1234567); });
        NotificationEmail::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7)); });
        DialogSeam::SetAnswerer([](QDialog *) { return int(QDialog::Accepted); });
        root = QDir(gAppFolder->GetFolder()).filePath(QStringLiteral("Notifications"));
        QDir(root).removeRecursively();
        CopyTree(TestSupport::FixturePath(QStringLiteral("windows/notifications")), root);
        NotificationEmailFolder::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(10, 30)); });
        store = std::make_unique<NotificationEmailFolder>();
        NotificationEmailWindow::Register();
        Errors::SetWindowMaker([this](std::shared_ptr<ErrorList> list, bool, QWidget *) {
            for (qint32 at = 0; at <= list->GetMessageCount(); ++at)
                shown << list->GetMessage(at);
            return new QDialog;
        });
        Errors::SetQuitHandler([this](int) { ++quits; });
        gPreferences->SetPreference(QStringLiteral("SMTPHost"), qEnvironmentVariable("TILLERBY_TEST_SMTP_HOST"));
        gPreferences->SetPreference(QStringLiteral("SMTPPort"), qEnvironmentVariable("TILLERBY_TEST_SMTP_PORT"));
        sink = qEnvironmentVariable("TILLERBY_TEST_SMTP_SINK");
    }
    void TearDown() override
    {
        if (window) {
            window->SetAllowClose(true);
            window->close();
            delete window.data();
        }
        store.reset();
        NotificationEmailFolder::SetWindowFactory({});
        NotificationEmailFolder::SetClock({});
        // The program's own error windows again, as the test program starts with them.
        ErrorWindowBase::Register();
        Errors::SetQuitHandler({});
        QDir(root).removeRecursively();
        DialogSeam::ClearAnswerers();
        NotificationEmail::SetClock({});
        Ticks::SetSource({});
        gCancelled = false;
        pErrors.Clear();
        gError = pSaved.error;
        gStringHandler = pSaved.strings;
        gFileHandler = pSaved.files;
        gAppFolder = pSaved.appFolder;
        gPreferences = pSaved.preferences;
    }

    NotificationEmailWindow *Open()
    {
        window = dynamic_cast<NotificationEmailWindow *>(store->GetNotificationEmailWindow());
        EXPECT_TRUE(window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.data(), TestSupport::kFarTimeoutMs));
        return window.data();
    }
    QString Daily(const char *day) const { return QDir(root).filePath(QLatin1String(day) + QStringLiteral(" Notifications")); }
    QTreeWidgetItem *TopRow(const char *day) const
    {
        const QList<QTreeWidgetItem *> found =
            window->Finder_LB()->findItems(QLatin1String(day) + QStringLiteral(" Notifications"), Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    QTreeWidgetItem *Child(QTreeWidgetItem *day, const QString &name) const
    {
        for (int at = 0; day && at < day->childCount(); ++at)
            if (day->child(at)->text(0) == name)
                return day->child(at);
        return nullptr;
    }
    void Click(QTreeWidget *tree, QTreeWidgetItem *row)
    {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
    }
    void DoubleClick(QTreeWidget *tree, QTreeWidgetItem *row)
    {
        Click(tree, row);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
    }
    // Opens a day's e-mail folder into the list as a user does: select the day, open it with the
    // right arrow, double-click the folder.
    void OpenFolder(const char *day, const QString &folder)
    {
        ExtdListbox *finder = window->Finder_LB();
        Click(finder, TopRow(day));
        QTest::keyClick(finder, Qt::Key_Right);
        ASSERT_TRUE(Child(TopRow(day), folder));
        DoubleClick(finder, Child(TopRow(day), folder));
    }
    ExtdListbox *List() const { return window->EmailList_NEL()->EmailList_LB(); }
    QString Count() const { return window->EmailList_NEL()->EmailCount_ST()->text(); }
    static QString Read(const QString &file) { return gFileHandler->ReadFile(file, {}); }

    // The sink's messages that carry the tag, in the order they arrived.
    QList<QByteArray> Arrived(const QString &tag) const
    {
        QList<std::pair<int, QString>> files;
        for (QDirIterator it(sink, {QStringLiteral("*.eml")}, QDir::Files); it.hasNext();) {
            const QString path = it.next();
            files.append({QFileInfo(path).baseName().toInt(), path});
        }
        std::sort(files.begin(), files.end());
        QList<QByteArray> found;
        for (const auto &[number, path] : files) {
            QFile in(path);
            in.open(QIODevice::ReadOnly);
            const QByteArray text = in.readAll();
            if (text.contains(tag.toUtf8()))
                found << text;
        }
        return found;
    }
    QString Tag() const
    {
        return TestSupport::UniqueName(QStringLiteral("window"));
    }
    // A queued e-mail of today written by the store, as a run writes it.
    QString Queue(const QString &tag, int number, const QString &to)
    {
        QString text = QStringLiteral("From: Shop <shop@shop.example>") + kEndOfLine;
        if (!to.isEmpty())
            text += QStringLiteral("To: ") + to + kEndOfLine;
        return store->WriteQueuedEmailFile(text + QStringLiteral("Subject: %1 #%2").arg(tag).arg(number) + kEndOfLine
                                           + kEndOfLine + QStringLiteral("Letter %1").arg(number) + kEndOfLine);
    }

    QString root;
    QString sink;
    std::unique_ptr<NotificationEmailFolder> store;
    QPointer<NotificationEmailWindow> window;
    QStringList shown;
    int quits = 0;

private:
    struct Saved {
        Errors *error;
        StringHandler *strings;
        FileHandler *files;
        ApplicationFolder *appFolder;
        Preferences *preferences;
    } pSaved{};
    Errors pErrors;
    StringHandler pStrings;
    FileHandler pFiles;
    Preferences pPreferences;
    std::unique_ptr<ApplicationFolder> pAppFolder;
};

// The window opens collapsed over the daily folders only; a day opens into its two e-mail
// folders; double-clicking one lists its e-mail files with recipient, decoded subject and the
// label of the latest failure, and the buttons follow what is selected.
TEST_F(NotificationEmailWindowTest, TheTreeAndTheListShowTheQueuedAndSentFolders)
{
    Open();
    EXPECT_EQ(window->Height(), NotificationEmailWindow::kCollapsedHeight);
    EXPECT_FALSE(window->Display_DT()->isChecked());
    EXPECT_FALSE(window->Email_EDC()->isVisible());
    ExtdListbox *finder = window->Finder_LB();
    EXPECT_EQ(RowTexts(finder), (QStringList{QStringLiteral("2026-12-12 Notifications"), QStringLiteral("2026-12-13 Notifications"),
                                             QStringLiteral("2026-12-14 Notifications")}));
    EXPECT_FALSE(window->DeleteFolder_PB()->isEnabled());
    EXPECT_FALSE(window->SendAllEmail_PB()->isEnabled());
    EXPECT_FALSE(window->Display_DT()->isEnabled());

    Click(finder, TopRow("2026-12-13"));
    EXPECT_EQ(window->CurrentTodayFolder(), Daily("2026-12-13"));
    window->Idle_TM_Action();
    EXPECT_TRUE(window->DeleteFolder_PB()->isEnabled());
    // A double-click on a day opens it; a second one closes it again.
    DoubleClick(finder, TopRow("2026-12-13"));
    EXPECT_EQ(RowTexts(finder), (QStringList{QStringLiteral("2026-12-12 Notifications"), QStringLiteral("2026-12-13 Notifications"),
                                             QStringLiteral("  Queued Items"), QStringLiteral("  Sent Items"),
                                             QStringLiteral("2026-12-14 Notifications")}));
    DoubleClick(finder, TopRow("2026-12-13"));
    EXPECT_EQ(TopRow("2026-12-13")->childCount(), 0);

    // Until a folder is chosen the list is greyed; a double-click lists the folder's e-mail.
    QTest::keyClick(finder, Qt::Key_Right);
    EXPECT_FALSE(window->EmailList_NEL()->isEnabled());
    DoubleClick(finder, Child(TopRow("2026-12-13"), QStringLiteral("Queued Items")));
    EXPECT_EQ(window->CurrentEmailFolder(), Daily("2026-12-13") + QStringLiteral("/Queued Items"));
    EXPECT_TRUE(window->CurrentTodayFolder().isEmpty());
    EXPECT_TRUE(window->EmailList_NEL()->isEnabled());
    EXPECT_EQ(Count(), QStringLiteral("Email in Folder : 2"));
    EXPECT_EQ(Cells(List(), 0), (QStringList{QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com")}));
    EXPECT_EQ(Cells(List(), 1), (QStringList{QString::fromUtf8("Order \xC3\xA5nswer"), QStringLiteral("Order 1302")}));
    EXPECT_EQ(List()->ColumnCount(), 3);
    EXPECT_EQ(List()->Heading(2), QStringLiteral("Errors"));
    EXPECT_EQ(Cells(List(), 2), (QStringList{QString(), NotificationEmailSender::kTransmissionLabel}));

    window->Idle_TM_Action();
    EXPECT_FALSE(window->DeleteFolder_PB()->isEnabled());
    EXPECT_FALSE(window->SendEmail_PB()->isEnabled());
    EXPECT_TRUE(window->SendAllEmail_PB()->isEnabled());
    EXPECT_TRUE(window->Display_DT()->isEnabled());
    Click(List(), List()->topLevelItem(1));
    window->Idle_TM_Action();
    EXPECT_TRUE(window->SendEmail_PB()->isEnabled());
    EXPECT_TRUE(window->DeleteEmail_PB()->isEnabled());

    // The sent folder of the same day: two columns again, and the e-mail there.
    DoubleClick(finder, Child(TopRow("2026-12-13"), QStringLiteral("Sent Items")));
    EXPECT_EQ(List()->ColumnCount(), 2);
    EXPECT_EQ(Cells(List(), 1), QStringList{QStringLiteral("Order 1300")});
    // A rebuild keeps the e-mail folder selected and its day open; the others come back closed.
    window->DisplayFolderContents(store->GetFolder());
    EXPECT_EQ(RowTexts(finder), (QStringList{QStringLiteral("2026-12-12 Notifications"), QStringLiteral("2026-12-13 Notifications"),
                                             QStringLiteral("  Queued Items"), QStringLiteral("  Sent Items"),
                                             QStringLiteral("2026-12-14 Notifications")}));
    EXPECT_EQ(finder->currentItem()->text(0), QStringLiteral("Sent Items"));
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
}

// The list over folders of odd content: an e-mail without a recipient still gets its row, only a
// first header line of a known failure gives a label, and an unreadable file is reported by name
// while the others are listed.
TEST_F(NotificationEmailWindowTest, TheListReadsEachFileItCanAndLabelsOnlyTheLatestFailure)
{
    Open();
    struct Case {
        const char *what;
        QByteArray text;
        QString to;
        QString label;
    };
    const Case cases[] = {
        {"no recipient", "From: a@x.example\rSubject: s\r\rbody\r", QString(), QString()},
        {"mailbox error, name in another case and blanks", "  x-tillerby-EMAILMAILBOXERROR : 2026-12-14 -- moved\rTo: b@x.example\rSubject: s\r\rb\r",
         QStringLiteral("b@x.example"), NotificationEmailSender::kMailboxLabel},
        {"format error", "X-Tillerby-EmailFormatError: 2026-12-14 -- bad\rTo: c@x.example\r\rb\r", QStringLiteral("c@x.example"),
         NotificationEmailSender::kFormatLabel},
        {"unknown name", "X-Tillerby-EmailOtherError: x\rTo: d@x.example\r\rb\r", QStringLiteral("d@x.example"), QString()},
        {"error header not first", "To: e@x.example\rX-Tillerby-EmailFormatError: x\r\rb\r", QStringLiteral("e@x.example"), QString()},
        {"headers only", "To: f@x.example\rSubject: no body", QStringLiteral("f@x.example"), QString()},
    };
    const QString folder = QDir(root).filePath(QStringLiteral("2026-12-11 Notifications/Queued Items"));
    QDir().mkpath(folder);
    int number = 0;
    for (const Case &c : cases) {
        QFile file(QDir(folder).filePath(QStringLiteral("Email %1.tyEs").arg(++number)));
        file.open(QIODevice::WriteOnly);
        file.write(c.text);
    }
    // A file whose data cannot be read (file modes do not stop the tests' user).
    const QString unreadable = QDir(folder).filePath(QStringLiteral("Email 9.tyEs"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), unreadable));

    window->EmailList_NEL()->Load(folder);
    QFile::remove(unreadable);
    ASSERT_EQ(List()->ListCount(), int(std::size(cases)));
    EXPECT_EQ(Count(), QStringLiteral("Email in Folder : 6"));
    for (int row = 0; row < int(std::size(cases)); ++row) {
        SCOPED_TRACE(cases[row].what);
        EXPECT_EQ(List()->Cell(row, 0), cases[row].to);
        EXPECT_EQ(List()->Cell(row, 2), cases[row].label);
    }
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("2;Unable to read the notification email.;"))) << shown.first().toStdString();
    EXPECT_TRUE(shown.first().contains(QStringLiteral("'Email 9.tyEs'"))) << shown.first().toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The store adds a file while nothing waits: one it cannot read leaves no wait cursor either.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), unreadable));
    window->EmailList_NEL()->AddFile(unreadable);
    QFile::remove(unreadable);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The row of a file of another folder is not added; the hover over a label gives the errors.
    window->EmailList_NEL()->AddFile(QDir(Daily("2026-12-13")).filePath(QStringLiteral("Queued Items/Email 1301.tyEs")));
    EXPECT_EQ(List()->ListCount(), 6);
    const QRect labelled = List()->visualItemRect(List()->topLevelItem(1));
    const QPoint overLabel(List()->header()->sectionPosition(2) + 5, labelled.center().y());
    QTest::mouseMove(List()->viewport(), overLabel);
    EXPECT_EQ(List()->topLevelItem(1)->toolTip(2), QStringLiteral("2026-12-14 -- moved") + kEndOfLine);

    // Removing the rows with labels drops the "Errors" column.
    Click(List(), List()->topLevelItem(1));
    QTest::keyClick(List(), Qt::Key_Delete);
    EXPECT_EQ(List()->ColumnCount(), 3);
    EXPECT_EQ(window->EmailList_NEL()->GetSelectedIndex(), 1);
    QTest::keyClick(List(), Qt::Key_Backspace);
    EXPECT_EQ(List()->ColumnCount(), 2);
    EXPECT_EQ(Names(folder).size(), 4u);
    EXPECT_EQ(Count(), QStringLiteral("Email in Folder : 4"));
}

// Double-clicking a row, or dragging it onto the display, shows the e-mail and expands the
// window; deleting rows keeps the shown e-mail or clears it, and the last deletion closes the
// display.
TEST_F(NotificationEmailWindowTest, SelectingShowsTheMessageAndDeletingFollowsIt)
{
    Open();
    OpenFolder("2026-12-13", QStringLiteral("Queued Items"));
    ASSERT_EQ(List()->ListCount(), 2);
    DoubleClick(List(), List()->topLevelItem(1));
    EXPECT_TRUE(window->Display_DT()->isChecked());
    EXPECT_EQ(window->Height(), NotificationEmailWindow::kDesignHeight);
    EXPECT_TRUE(window->Email_EDC()->isVisible());
    EXPECT_EQ(window->LoadedEmail(), 1);
    EXPECT_TRUE(window->Email_EDC()->Data_EF()->Text().contains(QStringLiteral("Your order 1302 is on its way.")));
    EXPECT_EQ(window->Email_EDC()->toolTip(), QStringLiteral("Subject : Order 1302"));
    EXPECT_FALSE(window->Email_EDC()->Content_BB(3)->isVisibleTo(window->Email_EDC()));
    EXPECT_FALSE(window->Email_EDC()->Content_BB(4)->isVisibleTo(window->Email_EDC()));

    // Row 0 dragged onto the display.
    QMimeData *drag = List()->DragRowData(0);
    ASSERT_TRUE(drag);
    const QPoint at = window->Email_EDC()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, drag, Qt::LeftButton, {});
    QCoreApplication::sendEvent(window->Email_EDC(), &enter);
    QDropEvent drop(at, Qt::CopyAction, drag, Qt::LeftButton, {});
    QCoreApplication::sendEvent(window->Email_EDC(), &drop);
    delete drag;
    EXPECT_EQ(window->LoadedEmail(), 0);
    EXPECT_TRUE(window->Email_EDC()->Data_EF()->Text().contains(QStringLiteral("Your order 1301 is on its way.")));

    // The triangle closes and opens the display area.
    window->Idle_TM_Action();
    QTest::mouseClick(window->Display_DT(), Qt::LeftButton);
    EXPECT_EQ(window->Height(), NotificationEmailWindow::kCollapsedHeight);
    QTest::mouseClick(window->Display_DT(), Qt::LeftButton);
    EXPECT_EQ(window->Height(), NotificationEmailWindow::kDesignHeight);

    // Deleting the row below keeps the shown one; deleting it clears the display and closes it.
    Click(List(), List()->topLevelItem(1));
    QTest::keyClick(List(), Qt::Key_Delete);
    EXPECT_TRUE(window->Email_EDC()->IsDisplayingEmail());
    EXPECT_FALSE(QFileInfo::exists(Daily("2026-12-13") + QStringLiteral("/Queued Items/Email 1302.tyEs")));
    Click(List(), List()->topLevelItem(0));
    window->Idle_TM_Action();
    QTest::mouseClick(window->DeleteEmail_PB(), Qt::LeftButton);
    EXPECT_FALSE(window->Email_EDC()->IsDisplayingEmail());
    EXPECT_FALSE(window->Display_DT()->isChecked());
    EXPECT_EQ(window->Height(), NotificationEmailWindow::kCollapsedHeight);
    EXPECT_EQ(Count(), QStringLiteral("Email in Folder : 0"));
}

// Deleting a day from the tree takes its folders and e-mail from disk and empties the list that
// showed one of them; the next day below is selected.
TEST_F(NotificationEmailWindowTest, DeletingADayRemovesItsFoldersAndSelectsTheNext)
{
    Open();
    OpenFolder("2026-12-13", QStringLiteral("Sent Items"));
    ASSERT_EQ(List()->ListCount(), 1);
    ExtdListbox *finder = window->Finder_LB();
    // Backspace on an e-mail folder deletes nothing.
    QTest::keyClick(finder, Qt::Key_Backspace);
    EXPECT_TRUE(QFileInfo::exists(Daily("2026-12-13")));

    Click(finder, TopRow("2026-12-13"));
    QTest::keyClick(finder, Qt::Key_Backspace);
    EXPECT_FALSE(QFileInfo::exists(Daily("2026-12-13")));
    EXPECT_EQ(List()->ListCount(), 0);
    EXPECT_EQ(Count(), QStringLiteral("Email in Folder : 0"));
    EXPECT_EQ(RowTexts(finder), (QStringList{QStringLiteral("2026-12-12 Notifications"), QStringLiteral("2026-12-14 Notifications")}));
    EXPECT_EQ(window->CurrentTodayFolder(), Daily("2026-12-14"));

    // Today's day comes back at once, empty.
    window->Idle_TM_Action();
    QTest::mouseClick(window->DeleteFolder_PB(), Qt::LeftButton);
    EXPECT_TRUE(QDir(Daily("2026-12-14") + QStringLiteral("/Queued Items")).isEmpty());
    EXPECT_EQ(finder->topLevelItemCount(), 2);
    EXPECT_EQ(window->CurrentTodayFolder(), Daily("2026-12-14"));
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
}

// A day removed outside the program while the window shows it: selecting its row reports the
// missing folder as an error (the program goes on) and the tree is built again without it.
TEST_F(NotificationEmailWindowTest, AFolderRemovedOnDiskIsReportedAndTheTreeRebuilt)
{
    Open();
    ExtdListbox *finder = window->Finder_LB();
    ASSERT_TRUE(TopRow("2026-12-12"));
    ASSERT_TRUE(QDir(Daily("2026-12-12")).removeRecursively());
    Click(finder, TopRow("2026-12-12"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first(), QStringLiteral("2;Unable to locate selected email folder;Tillerby was unable to locate the specified "
                                            "notification email folder (2026-12-12 Notifications) indicating that the underlying "
                                            "folder/file structure has been changed."));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(window->CurrentTodayFolder().isEmpty());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !TopRow("2026-12-12"); }));
    EXPECT_EQ(RowTexts(finder), (QStringList{QStringLiteral("2026-12-13 Notifications"), QStringLiteral("2026-12-14 Notifications")}));
}

// Send All from the window: the e-mail goes to the SMTP sink as queued (without its error
// headers), the files move to "Sent Items" and leave the list; the e-mail without a recipient
// stays, labelled, with its format error on top of its headers. Then Send Email sends one row.
TEST_F(NotificationEmailWindowTest, SendingFromTheWindowDeliversAndFilesTheEmail)
{
    ASSERT_FALSE(sink.isEmpty()) << "the SMTP sink is not running";
    const QString tag = Tag();
    const QStringList queued{Queue(tag, 0, QStringLiteral("ann@example.com")), Queue(tag, 1, QString()),
                             Queue(tag, 2, QStringLiteral("Bob <bob@example.com>"))};
    Open();
    // A file queued while the window lists today's folder joins the list.
    OpenFolder("2026-12-14", QStringLiteral("Queued Items"));
    const QString late = Queue(tag, 3, QStringLiteral("cy@example.com"));
    ASSERT_EQ(List()->ListCount(), 5);
    EXPECT_EQ(List()->Cell(4, 1), tag + QStringLiteral(" #3"));
    // Rows: the three queued, the fixture's e-mail without a recipient, the late one.
    QList<QString> raw;
    for (const QString &file : queued + QStringList{late})
        raw << NotificationEmail::FromFile(file)->GetRawSource();

    window->Idle_TM_Action();
    QTest::mouseClick(window->SendAllEmail_PB(), Qt::LeftButton);
    const QList<QByteArray> arrived = Arrived(tag);
    ASSERT_EQ(arrived.size(), 3);
    // Bottom row first.
    EXPECT_TRUE(arrived[0].contains((tag + QStringLiteral(" #3")).toUtf8()));
    EXPECT_TRUE(arrived[1].contains((tag + QStringLiteral(" #2")).toUtf8()));
    EXPECT_TRUE(arrived[2].contains((tag + QStringLiteral(" #0")).toUtf8()));
    EXPECT_EQ(Normal(QString::fromUtf8(arrived[2])), Normal(raw[0]));
    EXPECT_EQ(Normal(QString::fromUtf8(arrived[0])), Normal(raw[3]));

    const QString sentFolder = Daily("2026-12-14") + QStringLiteral("/Sent Items");
    EXPECT_EQ(Names(sentFolder).size(), 3u);
    for (const QString &file : {queued[0], queued[2], late})
        EXPECT_TRUE(QFileInfo::exists(QDir(sentFolder).filePath(QFileInfo(file).fileName())));
    EXPECT_EQ(Cells(List(), 2), (QStringList{NotificationEmailSender::kFormatLabel, NotificationEmailSender::kFormatLabel}));
    EXPECT_TRUE(Read(queued[1]).startsWith(QStringLiteral("X-Tillerby-EmailFormatError: ")));
    EXPECT_FALSE(window->Cancel_PB()->isVisible());
    EXPECT_TRUE(window->Display_DT()->isVisible());
    EXPECT_TRUE(window->Button_CV()->isEnabled());
    EXPECT_FALSE(window->EmailBeingSent());
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();

    // Send Email with a fixed row: the row goes out alone.
    QFile::remove(queued[1]);
    const QString single = Queue(tag, 4, QStringLiteral("dee@example.com"));
    ASSERT_EQ(List()->ListCount(), 3);
    Click(List(), List()->topLevelItem(2));
    window->Idle_TM_Action();
    QTest::mouseClick(window->SendEmail_PB(), Qt::LeftButton);
    EXPECT_EQ(Arrived(tag).size(), 4);
    EXPECT_EQ(List()->ListCount(), 2);
    EXPECT_TRUE(QFileInfo::exists(QDir(sentFolder).filePath(QFileInfo(single).fileName())));
}

// Each send goes to the SMTP server that the preferences name when it starts: a server
// corrected between two sends of one window gets the second, the old one nothing more.
TEST_F(NotificationEmailWindowTest, EachSendGoesToTheServerThePreferencesNameWhenItStarts)
{
    ASSERT_FALSE(sink.isEmpty()) << "the SMTP sink is not running";
    AcceptingSMTPServer first;
    gPreferences->SetPreference(QStringLiteral("SMTPHost"), QStringLiteral("127.0.0.1"));
    gPreferences->SetPreference(QStringLiteral("SMTPPort"), QString::number(first.Port()));
    const QString tag = Tag();
    Queue(tag, 0, QStringLiteral("ann@example.com"));
    Open();
    OpenFolder("2026-12-14", QStringLiteral("Queued Items"));
    window->Idle_TM_Action();
    QTest::mouseClick(window->SendAllEmail_PB(), Qt::LeftButton);
    ASSERT_EQ(first.Messages.size(), 1);
    EXPECT_TRUE(first.Messages[0].contains((tag + QStringLiteral(" #0")).toUtf8()));

    gPreferences->SetPreference(QStringLiteral("SMTPHost"), qEnvironmentVariable("TILLERBY_TEST_SMTP_HOST"));
    gPreferences->SetPreference(QStringLiteral("SMTPPort"), qEnvironmentVariable("TILLERBY_TEST_SMTP_PORT"));
    Queue(tag, 1, QStringLiteral("bob@example.com"));
    window->Idle_TM_Action();
    QTest::mouseClick(window->SendAllEmail_PB(), Qt::LeftButton);
    const QList<QByteArray> arrived = Arrived(tag);
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_TRUE(arrived[0].contains((tag + QStringLiteral(" #1")).toUtf8()));
    EXPECT_EQ(first.Connections, 1);
    EXPECT_EQ(first.Messages.size(), 1);
}

// During a send from the window, the window holds still (no close, buttons and tree disabled,
// the Cancel button shown); a run that ends meanwhile leaves its e-mail queued instead of
// reloading the list under the send, and every file in "Sent Items" is one that went out.
TEST_F(NotificationEmailWindowTest, ARunEndingDuringASendFromTheWindowLeavesItsEmailQueued)
{
    ASSERT_FALSE(sink.isEmpty()) << "the SMTP sink is not running";
    const QString tag = Tag();
    for (int number = 0; number < 3; ++number)
        Queue(tag, number, QStringLiteral("ann@example.com"));
    Open();
    OpenFolder("2026-12-14", QStringLiteral("Queued Items"));
    const QString queuedFolder = Daily("2026-12-14") + QStringLiteral("/Queued Items");
    // Written by a run meanwhile, and not yet listed; by its name it comes first in the folder.
    QFile file(QDir(queuedFolder).filePath(QStringLiteral("Email 0001.tyEs")));
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("From: shop@shop.example\rTo: late@example.com\rSubject: %1 late\r\rLate\r").arg(tag).toUtf8());
    file.close();
    ASSERT_EQ(List()->ListCount(), 4);

    bool duringSend = false;
    bool closeRefused = false;
    NotificationEmailSender *sender = window->Sender();
    const auto shownRow = sender->RowSent;
    sender->RowSent = [&](int row) {
        shownRow(row);
        if (duringSend)
            return;
        duringSend = true;
        window->Idle_TM_Action();
        closeRefused = !window->close();
        EXPECT_FALSE(window->Finder_LB()->isEnabled());
        EXPECT_FALSE(window->SendAllEmail_PB()->isEnabled());
        EXPECT_TRUE(window->Cancel_PB()->isVisible());
        store->DisplayAndProcessEmail();
    };
    window->Idle_TM_Action();
    QTest::mouseClick(window->SendAllEmail_PB(), Qt::LeftButton);
    ASSERT_TRUE(duringSend);
    EXPECT_TRUE(closeRefused);
    QStringList arrived;
    for (const QByteArray &text : Arrived(tag))
        arrived << NotificationEmail(QString::fromUtf8(text).replace(QStringLiteral("\r\n"), kEndOfLine)).Subject;
    EXPECT_EQ(arrived, (QStringList{tag + QStringLiteral(" #2"), tag + QStringLiteral(" #1"), tag + QStringLiteral(" #0")}));
    const QString sentFolder = Daily("2026-12-14") + QStringLiteral("/Sent Items");
    QStringList filed;
    for (const QString &name : Names(sentFolder))
        filed << NotificationEmail::FromFile(QDir(sentFolder).filePath(name))->Subject;
    std::sort(filed.begin(), filed.end());
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(filed, arrived);
    EXPECT_EQ(Names(queuedFolder), (QStringList{QStringLiteral("Email 0001.tyEs"), QStringLiteral("Email 1401.tyEs")}));

    // The next run's end sends what was left, through the same window.
    store->DisplayAndProcessEmail();
    EXPECT_EQ(Arrived(tag).size(), 4);
    EXPECT_EQ(Names(queuedFolder), QStringList{QStringLiteral("Email 1401.tyEs")});
}

// The end of a run with a queue folder of other items only: the window opens, lists nothing and
// sends nothing; a closed window is made anew for the next run.
TEST_F(NotificationEmailWindowTest, ARunEndOverAFolderWithoutEmailFilesSendsNothing)
{
    Open();
    const QString otherItems = Daily("2026-12-12") + QStringLiteral("/Queued Items");
    window->DisplayAndProcess(otherItems);
    EXPECT_EQ(window->CurrentEmailFolder(), otherItems);
    EXPECT_EQ(List()->ListCount(), 0);
    EXPECT_EQ(window->Sender()->Controller(), nullptr);
    EXPECT_FALSE(window->EmailBeingSent());
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    // An empty folder changes nothing.
    const QString empty = QDir(root).filePath(QStringLiteral("2026-12-10 Notifications/Queued Items"));
    QDir().mkpath(empty);
    window->DisplayAndProcess(empty);
    EXPECT_EQ(window->CurrentEmailFolder(), otherItems);

    EXPECT_TRUE(store->HasNotificationEmailWindow());
    window->close();
    EXPECT_FALSE(store->HasNotificationEmailWindow());
    EXPECT_NE(store->GetNotificationEmailWindow(), nullptr);
    window = dynamic_cast<NotificationEmailWindow *>(store->GetNotificationEmailWindow());
    EXPECT_EQ(window->Height(), NotificationEmailWindow::kCollapsedHeight);
}

// A single click on an e-mail folder lists it and its count at once, in the first window and in
// one opened again after a close: six sent e-mails never read "Email in Folder : 0" beside the
// list of the folder opened before. The arrow keys move the list along with the selection.
TEST_F(NotificationEmailWindowTest, ASingleClickOnAnEmailFolderListsItsEmailAndCount)
{
    const QString sent = Daily("2026-12-13") + QStringLiteral("/Sent Items");
    for (int number = 1; number <= 5; ++number)
        ASSERT_TRUE(QFile::copy(QDir(sent).filePath(QStringLiteral("Email 1300.tyEs")),
                                QDir(sent).filePath(QStringLiteral("Email 13%1.tyEs").arg(10 + number))));
    for (const char *pass : {"first window", "window opened again"}) {
        SCOPED_TRACE(pass);
        Open();
        ExtdListbox *finder = window->Finder_LB();
        EXPECT_FALSE(window->EmailList_NEL()->isEnabled());
        Click(finder, TopRow("2026-12-13"));
        QTest::keyClick(finder, Qt::Key_Right);
        Click(finder, Child(TopRow("2026-12-13"), QStringLiteral("Queued Items")));
        EXPECT_EQ(Count(), QStringLiteral("Email in Folder : 2"));
        Click(finder, Child(TopRow("2026-12-13"), QStringLiteral("Sent Items")));
        EXPECT_TRUE(window->EmailList_NEL()->isEnabled());
        EXPECT_EQ(window->EmailList_NEL()->LoadedFolder(), sent);
        EXPECT_EQ(Count(), QStringLiteral("Email in Folder : 6"));
        EXPECT_EQ(List()->ListCount(), 6);
        QTest::keyClick(finder, Qt::Key_Up);
        EXPECT_EQ(Count(), QStringLiteral("Email in Folder : 2"));
        // A day selected keeps the list as it was.
        QTest::keyClick(finder, Qt::Key_Up);
        EXPECT_EQ(window->CurrentTodayFolder(), Daily("2026-12-13"));
        EXPECT_EQ(Count(), QStringLiteral("Email in Folder : 2"));
        EXPECT_TRUE(window->close());
        ASSERT_TRUE(TestSupport::WaitFor([&] { return !window; }));
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
}

// Every wait of the window - the listing and the send at the end of a run (on the run's thread),
// a send from "Send Email" and from "Send All Email" - met at its first turn of the event loop by
// a close of the window, a quit of the program (which closes every window first) or the opening
// of another folder, while the SMTP server's greeting is held. The window stays and holds still,
// the wait ends as it would have, each e-mail it took goes out once and is filed, the others
// stay queued; once the wait is over the window closes.
TEST_F(NotificationEmailWindowTest, AWaitingWindowRefusesCloseQuitAndAnotherFolderAndLosesNothing)
{
    ASSERT_FALSE(sink.isEmpty()) << "the SMTP sink is not running";
    LoopbackProxy proxy(qgetenv("TILLERBY_TEST_SMTP_HOST"), quint16(qEnvironmentVariableIntValue("TILLERBY_TEST_SMTP_PORT")));
    ASSERT_NE(proxy.Port(), 0);
    gPreferences->SetPreference(QStringLiteral("SMTPPort"), QString::number(proxy.Port()));
    // Only today's queue is sent at the end of a run.
    for (const char *day : {"2026-12-12", "2026-12-13"})
        ASSERT_TRUE(QDir(Daily(day) + QStringLiteral("/Queued Items")).removeRecursively());
    const QString queuedFolder = Daily("2026-12-14") + QStringLiteral("/Queued Items");
    const QString sentFolder = Daily("2026-12-14") + QStringLiteral("/Sent Items");

    enum class Wait { RunEndListing, RunEndSend, SendEmail, SendAllEmail };
    enum class Act { CloseWindow, QuitProgram, OpenOtherFolder };
    const struct {
        const char *what;
        Wait wait;
        Act act;
    } cases[] = {
        {"close during the run's listing", Wait::RunEndListing, Act::CloseWindow},
        {"quit during the run's listing", Wait::RunEndListing, Act::QuitProgram},
        {"other folder during the run's listing", Wait::RunEndListing, Act::OpenOtherFolder},
        {"close during the run's send", Wait::RunEndSend, Act::CloseWindow},
        {"quit during the run's send", Wait::RunEndSend, Act::QuitProgram},
        {"other folder during the run's send", Wait::RunEndSend, Act::OpenOtherFolder},
        {"close during Send Email", Wait::SendEmail, Act::CloseWindow},
        {"quit during Send Email", Wait::SendEmail, Act::QuitProgram},
        {"other folder during Send Email", Wait::SendEmail, Act::OpenOtherFolder},
        {"close during Send All Email", Wait::SendAllEmail, Act::CloseWindow},
        {"quit during Send All Email", Wait::SendAllEmail, Act::QuitProgram},
        {"other folder during Send All Email", Wait::SendAllEmail, Act::OpenOtherFolder},
    };
    int caseNumber = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString tag = Tag() + QStringLiteral(" case %1:").arg(++caseNumber);
        // The run's listing is met inside only when it lasts over the run thread's time slices.
        const int queued = c.wait == Wait::RunEndListing ? 100 : 3;
        for (int number = 0; number < queued; ++number)
            Queue(tag, number, QStringLiteral("ann@example.com"));
        const QStringList before = Names(queuedFolder);
        proxy.Reset();
        proxy.SetMode(LoopbackProxy::Way::ToClient, LoopbackProxy::Mode::Hold);

        Open();
        QObject context;
        bool met = false;
        bool busyWhenMet = false;
        int listedWhenMet = -1;
        bool actionRefused = false;
        const auto act = [&] {
            met = true;
            busyWhenMet = window && window->IsBusy();
            listedWhenMet = window ? List()->ListCount() : -1;
            switch (c.act) {
            case Act::CloseWindow:
                actionRefused = window && !window->close();
                break;
            case Act::QuitProgram: {
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(qApp, &quit);
                actionRefused = window && window->isVisible();
                break;
            }
            case Act::OpenOtherFolder:
                if (QTreeWidgetItem *other = window ? Child(TopRow("2026-12-14"), QStringLiteral("Sent Items")) : nullptr) {
                    DoubleClick(window->Finder_LB(), other);
                    actionRefused = window->EmailList_NEL()->LoadedFolder() != sentFolder;
                } else {
                    ADD_FAILURE() << "no other folder to open";
                }
                break;
            }
            proxy.SetMode(LoopbackProxy::Way::ToClient, LoopbackProxy::Mode::Relay);
        };
        // The first turn of the event loop inside the wait: after the listing's first row, or
        // once the send has shown its Cancel button.
        bool armed = true;
        const auto meet = [&] {
            if (!armed)
                return;
            armed = false;
            QTimer::singleShot(0, &context, act);
        };
        if (c.wait == Wait::RunEndListing) {
            QObject::connect(List()->model(), &QAbstractItemModel::rowsInserted, &context, [&] {
                if (window->EmailList_NEL()->LoadedFolder() == queuedFolder)
                    meet();
            });
        } else {
            new OnEvent(window->Cancel_PB(), QEvent::Show, &context, meet);
        }

        QStringList expected;
        if (c.wait == Wait::RunEndListing || c.wait == Wait::RunEndSend) {
            bool ended = false;
            FunctionThread runEnd([&] {
                store->DisplayAndProcessEmail();
                ended = true;
            });
            runEnd.SetPriority(1);
            runEnd.Run();
            EXPECT_TRUE(SpinUntil([&] { return ended; }, 120000));
            for (int number = 0; number < queued; ++number)
                expected << tag + QStringLiteral(" #%1").arg(number);
        } else {
            OpenFolder("2026-12-14", QStringLiteral("Queued Items"));
            ASSERT_EQ(List()->ListCount(), queued + 1);
            QPushButton *button = c.wait == Wait::SendEmail ? window->SendEmail_PB() : window->SendAllEmail_PB();
            if (c.wait == Wait::SendEmail) {
                // The second of the case's e-mails.
                const int row = int(Cells(List(), 1).indexOf(tag + QStringLiteral(" #1")));
                ASSERT_GE(row, 0);
                Click(List(), List()->topLevelItem(row));
                expected << List()->Cell(row, 1);
            } else {
                for (int number = 0; number < queued; ++number)
                    expected << tag + QStringLiteral(" #%1").arg(number);
            }
            window->Idle_TM_Action();
            QTest::mouseClick(button, Qt::LeftButton);
        }
        armed = false;
        proxy.SetMode(LoopbackProxy::Way::ToClient, LoopbackProxy::Mode::Relay);

        ASSERT_TRUE(met);
        EXPECT_TRUE(busyWhenMet);
        if (c.wait == Wait::RunEndListing) {
            EXPECT_LT(listedWhenMet, queued);
        }
        EXPECT_TRUE(actionRefused);
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->IsBusy());
        EXPECT_EQ(window->EmailList_NEL()->LoadedFolder(), queuedFolder);

        // Each e-mail the wait took went out once and lies in "Sent Items"; the rest are queued.
        QStringList arrived;
        for (const QByteArray &text : Arrived(tag))
            arrived << NotificationEmail(QString::fromUtf8(text).replace(QStringLiteral("\r\n"), kEndOfLine)).Subject;
        std::sort(arrived.begin(), arrived.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(arrived, expected);
        QStringList filed;
        for (const QString &name : Names(sentFolder)) {
            const QString subject = NotificationEmail::FromFile(QDir(sentFolder).filePath(name))->Subject;
            if (subject.startsWith(tag + QLatin1Char(' ')))
                filed << subject;
        }
        std::sort(filed.begin(), filed.end());
        EXPECT_EQ(filed, expected);
        EXPECT_EQ(Names(queuedFolder).size(), before.size() - expected.size());

        // The wait is over: the window closes (and the queue is emptied for the next case).
        EXPECT_TRUE(window->close());
        ASSERT_TRUE(TestSupport::WaitFor([&] { return !window; }));
        for (const QString &name : Names(queuedFolder))
            if (name != QStringLiteral("Email 1401.tyEs"))
                QFile::remove(QDir(queuedFolder).filePath(name));
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
}

} // namespace NotificationEmailWindowTesting
