#include "NotificationTestSupport.h"

#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "notification/EmailSMTPServerController.h"
#include "notification/NotificationEmailFolder.h"
#include "notification/NotificationEmailSender.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ProgressStaticText.h"
#include "platform/ThreadTestSupport.h"
#include "sources/server/ScriptedServer.h"

#include <QDirIterator>
#include <QTcpServer>
#include <algorithm>
#include <map>
#include <string_view>

namespace {

// The sender's rows over a folder's files, recording the labels the list would show and
// optionally refusing the move to "Sent Items".
class RecordingRows : public NotificationEmailSender::Rows {
public:
    RecordingRows(NotificationEmailFolder &store, const QString &folder) : pRows(store, folder) {}
    int GetCount() const override { return pRows.GetCount(); }
    std::shared_ptr<NotificationEmail> GetNotificationEmail(int row) override
    {
        ++taken;
        return pRows.GetNotificationEmail(row);
    }
    void AddError(int row, const QString &label) override
    {
        labels[QFileInfo(pRows.GetNotificationEmail(row)->File).fileName()] = label;
    }
    void MoveToSentFolder(int row) override
    {
        if (refuseMove)
            throw FileIOException(QStringLiteral("Email.tyEs"), QStringLiteral("the disk refused"));
        pRows.MoveToSentFolder(row);
    }

    std::map<QString, QString> labels;
    bool refuseMove = false;
    int taken = 0;

private:
    NotificationEmailSender::FolderRows pRows;
};

// The replies of a scripted server's dialogue.
struct Replies {
    QByteArray helo = "250 hi";
    QByteArray mail = "250 ok";
    QByteArray rcpt = "250 ok";
    QByteArray done = "250 queued";
};

class NotificationEmailSenderTest : public NotificationTest {
protected:
    void SetUp() override
    {
        NotificationTest::SetUp();
        root = QDir(gAppFolder->GetFolder()).filePath(QStringLiteral("Notifications"));
        QDir(root).removeRecursively();
        store = std::make_unique<NotificationEmailFolder>();
        status = std::make_unique<ActionStatusControl>();
        sender = std::make_unique<NotificationEmailSender>(status.get(), nullptr);
        sender->DispatchModeChanged = [this](bool on) { modes.append(on); };
        Errors::SetWindowMaker([this](std::shared_ptr<ErrorList> list, bool, QWidget *) {
            for (qint32 at = 0; at <= list->GetMessageCount(); ++at)
                shown << list->GetMessage(at);
            return new QDialog;
        });
        tag = TestSupport::UniqueName(QStringLiteral("sender"));
        sink = qEnvironmentVariable("TILLERBY_TEST_SMTP_SINK");
        UseServer(qEnvironmentVariable("TILLERBY_TEST_SMTP_HOST"), qEnvironmentVariable("TILLERBY_TEST_SMTP_PORT"));
    }
    void TearDown() override
    {
        sender.reset();
        status.reset();
        store.reset();
        Errors::SetWindowMaker({});
        Errors::SetUnattendedSink({});
        QDir(root).removeRecursively();
        NotificationTest::TearDown();
    }

    void UseServer(const QString &host, const QString &port)
    {
        gPreferences->SetPreference(QStringLiteral("SMTPHost"), host);
        gPreferences->SetPreference(QStringLiteral("SMTPPort"), port);
    }
    // Queues one e-mail to the address (none: no To line) with the tag and the number in its subject.
    QString Queue(int number, const QString &to, const char *from = "Shop <shop@x.example>")
    {
        QString text = QStringLiteral("From: ") + QLatin1String(from) + kEndOfLine;
        if (!to.isEmpty())
            text += QStringLiteral("To: ") + to + kEndOfLine;
        text += QStringLiteral("Subject: %1 #%2").arg(tag).arg(number) + kEndOfLine + kEndOfLine
                + QStringLiteral("Letter %1").arg(number);
        return store->WriteQueuedEmailFile(text);
    }
    // The sink's messages of this test in the order they arrived: envelope and text.
    QList<std::pair<QByteArray, QByteArray>> Arrived() const
    {
        QList<std::pair<int, QString>> files;
        for (QDirIterator it(sink, {QStringLiteral("*.eml")}, QDir::Files); it.hasNext();) {
            const QString path = it.next();
            files.append({QFileInfo(path).baseName().toInt(), path});
        }
        std::sort(files.begin(), files.end());
        const auto read = [](const QString &file) {
            QFile in(file);
            return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        };
        QList<std::pair<QByteArray, QByteArray>> found;
        for (const auto &[number, path] : files) {
            const QByteArray text = read(path);
            if (text.contains(tag.toUtf8()))
                found.append({read(path.chopped(3) + QStringLiteral("envelope")), text});
        }
        return found;
    }
    QString Subject(const QByteArray &text) const
    {
        const qsizetype at = text.indexOf("Subject: ");
        return QString::fromUtf8(text.mid(at + 9, text.indexOf('\r', at) - at - 9));
    }
    static QStringList Names(const QString &folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }
    static QString Read(const QString &file) { return gFileHandler->ReadFile(file, {}); }
    // What the status line shows; a reset line hides its text.
    QString StatusText() const { return status->Message_ST()->isHidden() ? QString() : status->Message_ST()->text(); }

    // The dialogue a scripted server holds over queued letters "Letter n" from shop@x.example to
    // rn@example.com.
    static QString Letter(int n)
    {
        return QStringLiteral("From: shop@x.example\rTo: r%1@example.com\rSubject: Letter %1\r\rLetter %1").arg(n);
    }
    static void Greet(ScriptedServer &server, const Replies &replies = {})
    {
        server.Append('S', "220 sink.example");
        server.Append('C', "EHLO x.example");
        server.Append('S', replies.helo);
    }
    // The whole dialogue of letter n, or as much of it as `steps` says.
    static void Deliver(ScriptedServer &server, int n, const Replies &replies = {}, int steps = 99)
    {
        const QByteArray number = QByteArray::number(n);
        const std::pair<char, QByteArray> dialogue[] = {
            {'C', "MAIL FROM:<shop@x.example>"}, {'S', replies.mail}, {'C', "RCPT TO:<r" + number + "@example.com>"},
            {'S', replies.rcpt}, {'C', "DATA"}, {'S', "354 go ahead"}, {'C', "From: shop@x.example"},
            {'C', "To: r" + number + "@example.com"}, {'C', "Subject: Letter " + number}, {'C', ""},
            {'C', "Letter " + number}, {'C', "."}, {'S', replies.done}};
        for (const auto &[kind, text] : dialogue) {
            if (steps-- == 0)
                return;
            server.Append(kind, text);
        }
    }
    // A refused letter is reset.
    static void Reset(ScriptedServer &server)
    {
        server.Append('C', "RSET");
        server.Append('S', "250 ok");
    }
    // A session that went through to its end says goodbye.
    static void Quit(ScriptedServer &server)
    {
        server.Append('C', "QUIT");
        server.Append('S', "221 bye");
    }
    // Today's queue made afresh with letters 0 to 4.
    QStringList QueueFiveLetters()
    {
        QDir(store->TodaysFolder()).removeRecursively();
        store->ForceUpdate();
        QStringList files;
        for (int n = 0; n < 5; ++n)
            files << store->WriteQueuedEmailFile(Letter(n));
        return files;
    }
    // The next sends go to the server through a client that waits the time-out for a reply.
    void UseClient(quint16 port, qint32 timeOut)
    {
        UseServer(QStringLiteral("127.0.0.1"), QString::number(port));
        auto client = std::make_unique<EmailSMTPServerController>(status.get());
        client->ReplyTimeoutSeconds = timeOut;
        sender->SetController(std::move(client));
    }

    QString root;
    QString tag;
    QString sink;
    std::unique_ptr<NotificationEmailFolder> store;
    std::unique_ptr<ActionStatusControl> status;
    std::unique_ptr<NotificationEmailSender> sender;
    QList<bool> modes;
    QStringList shown;
};

// Send All over five rows: the bottom row first, all in one session that takes its HELO domain
// from row 0; the e-mail without a recipient and the one the server refuses stay queued with
// their labels and error headers, and the refusal does not spoil the rows after it.
TEST_F(NotificationEmailSenderTest, SendAllSendsFromTheBottomAndMarksTheFailures)
{
    ASSERT_FALSE(sink.isEmpty()) << "the SMTP sink is not running";
    const QString tooLong = QString(600, QLatin1Char('a')) + QStringLiteral("@example.com");
    const QStringList files{Queue(0, QStringLiteral("ann@example.com"), "Shop <shop@first.example>"),
                            Queue(1, tooLong), Queue(2, QString()), Queue(3, QStringLiteral("Bob <bob@example.com>")),
                            Queue(4, QStringLiteral("cy@example.com"))};
    RecordingRows rows(*store, store->TodaysQueuedFolder());
    sender->SendAll(rows);

    const auto arrived = Arrived();
    ASSERT_EQ(arrived.size(), 3);
    const char *order[] = {"#4", "#3", "#0"};
    const char *recipients[] = {"cy@example.com", "bob@example.com", "ann@example.com"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Subject(arrived[i].second).endsWith(QLatin1String(order[i]))) << arrived[i].second.toStdString();
        EXPECT_EQ(arrived[i].first, QByteArray("HELO first.example\nMAIL FROM:shop@")
                                        + (i == 2 ? "first" : "x") + ".example\nRCPT TO:" + recipients[i] + "\n");
    }

    EXPECT_EQ(Names(store->TodaysQueuedFolder()), (QStringList{QFileInfo(files[1]).fileName(), QFileInfo(files[2]).fileName()}));
    EXPECT_EQ(Names(store->TodaysSentFolder()).size(), 3);
    EXPECT_EQ(rows.GetCount(), 2);
    const std::map<QString, QString> labels{{QFileInfo(files[1]).fileName(), "Email transmission error occured"},
                                            {QFileInfo(files[2]).fileName(), "Email incorrectly formatted"}};
    EXPECT_EQ(rows.labels, labels);
    EXPECT_TRUE(Read(files[2]).startsWith(QLatin1String("X-Tillerby-EmailFormatError: 2026-12-14 09:05:07 -- ")))
        << Read(files[2]).toStdString();
    EXPECT_TRUE(Read(files[1]).startsWith(QLatin1String("X-Tillerby-EmailTransmissionError: 2026-12-14 09:05:07 -- ")))
        << Read(files[1]).toStdString();
    EXPECT_TRUE(Read(files[1]).contains(QStringLiteral("has failed to send the highlighted email via the SMTP server")));

    EXPECT_EQ(modes, (QList<bool>{true, false}));
    EXPECT_FALSE(sender->IsSending());
    EXPECT_EQ(sender->Controller()->GetStatus(), 0) << "the connection is closed";
    EXPECT_TRUE(StatusText().isEmpty());
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();

    // A later send of the folder tries the failed ones again, with the same controller.
    EmailSMTPServerController *controller = sender->Controller();
    RecordingRows again(*store, store->TodaysQueuedFolder());
    sender->SendAll(again);
    EXPECT_EQ(sender->Controller(), controller);
    EXPECT_EQ(again.labels.size(), 2u);
    EXPECT_EQ(Read(files[2]).count(QStringLiteral("X-Tillerby-EmailFormatError")), 2);
}

// Each failure that ends a send closes the connection, leaves dispatch mode and leaves the rows
// not yet reached as they were.
TEST_F(NotificationEmailSenderTest, AFailureThatEndsTheSendClosesAndLeavesDispatchMode)
{
    ASSERT_FALSE(sink.isEmpty()) << "the SMTP sink is not running";
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString deadPort = QString::number(closed.serverPort());
    closed.close();

    struct Case {
        const char *name;
        bool serverDown;
        bool secondFileGone;
        bool cancelAfterFirst;
        int sent;          // rows that reached "Sent Items"
        const char *shown; // start of the message shown, or none
        const char *status;
    };
    const Case cases[] = {
        {"server down", true, false, false, 0, "2;SMTP server connection failed;", ""},
        {"a listed file gone", false, true, false, 1, "2;Unable to read notification email;", ""},
        {"cancelled", false, false, true, 1, nullptr, "Cancelled by user"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(store->TodaysQueuedFolder()).removeRecursively();
        QDir(store->TodaysSentFolder()).removeRecursively();
        store->ForceUpdate();
        for (int i = 0; i < 3; ++i)
            Queue(i, QStringLiteral("ann@example.com"));
        if (c.serverDown)
            UseServer(QStringLiteral("127.0.0.1"), deadPort);
        modes.clear();
        shown.clear();
        sender = std::make_unique<NotificationEmailSender>(status.get(), nullptr);
        sender->DispatchModeChanged = [this](bool on) { modes.append(on); };
        if (c.cancelAfterFirst)
            sender->RowSent = [](int) { gCancelled = true; };
        RecordingRows rows(*store, store->TodaysQueuedFolder());
        if (c.secondFileGone)
            QFile::remove(QDir(store->TodaysQueuedFolder()).filePath(Names(store->TodaysQueuedFolder()).at(1)));
        sender->SendAll(rows);

        EXPECT_EQ(modes, (QList<bool>{true, false}));
        EXPECT_FALSE(sender->IsSending());
        EXPECT_EQ(sender->Controller()->GetStatus(), 0);
        EXPECT_EQ(Names(store->TodaysSentFolder()).size(), c.sent);
        EXPECT_EQ(Names(store->TodaysQueuedFolder()).size(), 3 - c.sent - (c.secondFileGone ? 1 : 0));
        // A server that cannot be reached leaves each letter marked with why; a file gone or a
        // cancel leaves the letters as they were.
        EXPECT_EQ(rows.labels.size(), c.serverDown ? 3u : 0u);
        for (const QString &file : Names(store->TodaysQueuedFolder()))
            EXPECT_EQ(Read(QDir(store->TodaysQueuedFolder()).filePath(file)).contains(QLatin1String("X-Tillerby-")), c.serverDown);
        if (c.shown) {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(shown.first().startsWith(QLatin1String(c.shown))) << shown.first().toStdString();
        } else {
            EXPECT_TRUE(shown.isEmpty());
        }
        EXPECT_EQ(StatusText(), QLatin1String(c.status));
        UseServer(qEnvironmentVariable("TILLERBY_TEST_SMTP_HOST"), qEnvironmentVariable("TILLERBY_TEST_SMTP_PORT"));
    }
}

// An e-mail that went out but could not leave the queue is marked and stays; the rows after it
// are sent. The daily folder has lost its "Sent Items"; then the file system refuses the move.
TEST_F(NotificationEmailSenderTest, ASentEmailThatCannotMoveIsMarkedAndTheSendGoesOn)
{
    ASSERT_FALSE(sink.isEmpty()) << "the SMTP sink is not running";
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "move refused" : "no Sent Items");
        QDir(store->TodaysQueuedFolder()).removeRecursively();
        store->ForceUpdate();
        const QStringList files{Queue(0, QStringLiteral("ann@example.com")), Queue(1, QStringLiteral("bob@example.com"))};
        if (!refused) {
            ASSERT_TRUE(QDir(store->TodaysSentFolder()).removeRecursively());
        }
        const qsizetype before = Arrived().size();
        RecordingRows rows(*store, store->TodaysQueuedFolder());
        rows.refuseMove = refused;
        sender->SendAll(rows);
        EXPECT_EQ(Arrived().size() - before, 2);
        EXPECT_EQ(rows.GetCount(), 2);
        for (const QString &file : files) {
            EXPECT_EQ(rows.labels[QFileInfo(file).fileName()], QLatin1String("Mailbox transfer (to 'Sent') failed"));
            EXPECT_TRUE(Read(file).startsWith(QLatin1String(
                "X-Tillerby-EmailMailboxError: 2026-12-14 09:05:07 -- Unable to move the sent notification email from "
                "the 'Queued' email folder to the 'Sent' email folder")))
                << Read(file).toStdString();
        }
        EXPECT_TRUE(shown.isEmpty());
        store->ForceUpdate();
    }
}

// Missing SMTP settings are reported host first, and nothing else happens.
TEST_F(NotificationEmailSenderTest, MissingSettingsAreShownWithoutASession)
{
    Queue(0, QStringLiteral("ann@example.com"));
    const QString host = QStringLiteral("2;SMTP host address has not been defined;");
    const QString port = QStringLiteral("2;SMTP port number has not been defined;");
    const struct {
        const char *host;
        const char *port;
        QStringList shown;
    } cases[] = {{"", "25", {host}}, {" ", "", {host, port}}, {"127.0.0.1", "", {port}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.host) + "/" + c.port);
        UseServer(QLatin1String(c.host), QLatin1String(c.port));
        shown.clear();
        RecordingRows rows(*store, store->TodaysQueuedFolder());
        sender->SendAll(rows);
        ASSERT_EQ(shown.size(), c.shown.size());
        for (qsizetype i = 0; i < shown.size(); ++i)
            EXPECT_TRUE(shown[i].startsWith(c.shown[i])) << shown[i].toStdString();
        EXPECT_TRUE(modes.isEmpty());
        EXPECT_EQ(sender->Controller(), nullptr);
        EXPECT_EQ(rows.GetCount(), 1);
        EXPECT_EQ(rows.taken, 0);
    }
}

// A send asked for while one is under way (a run ending during a send from the window) gives
// way: its rows are not touched and stay queued; the send under way ends as it would have.
// A folder of other items lists nothing and sends nothing.
TEST_F(NotificationEmailSenderTest, ASecondSendGivesWayAndAnEmptyListSendsNothing)
{
    ASSERT_FALSE(sink.isEmpty()) << "the SMTP sink is not running";
    Queue(0, QStringLiteral("ann@example.com"));
    Queue(1, QStringLiteral("bob@example.com"));
    const QString other = QDir(store->TodaysFolder()).filePath(QStringLiteral("Other"));
    QDir().mkpath(other);
    WriteScratch(QStringLiteral("Notifications/") + QFileInfo(store->TodaysFolder()).fileName() + QStringLiteral("/Other/notes.txt"), "x");
    QDir().mkpath(other + QStringLiteral("/sub"));

    RecordingRows second(*store, store->TodaysQueuedFolder());
    sender->RowSent = [&](int) {
        if (second.taken == 0)
            sender->SendAll(second);
    };
    RecordingRows rows(*store, store->TodaysQueuedFolder());
    sender->SendAll(rows);
    EXPECT_EQ(second.taken, 0);
    EXPECT_EQ(rows.GetCount(), 0);
    EXPECT_EQ(Arrived().size(), 2);
    EXPECT_EQ(modes, (QList<bool>{true, false}));

    modes.clear();
    RecordingRows empty(*store, other);
    EXPECT_EQ(empty.GetCount(), 0);
    sender->SendAll(empty);
    EXPECT_TRUE(modes.isEmpty());
    EXPECT_TRUE(shown.isEmpty());
}

// A file sent again from "Sent Items" is already in place: the move keeps the only copy.
TEST_F(NotificationEmailSenderTest, MovingASentFileToSentItemsKeepsIt)
{
    const QString queued = Queue(0, QStringLiteral("ann@example.com"));
    store->MoveQueuedToSentEmailFile(queued);
    const QString sent = QDir(store->TodaysSentFolder()).filePath(QFileInfo(queued).fileName());
    ASSERT_TRUE(QFileInfo::exists(sent));
    store->MoveQueuedToSentEmailFile(sent);
    EXPECT_TRUE(QFileInfo::exists(sent));
    EXPECT_TRUE(Read(sent).contains(QLatin1String("Letter 0")));
}

// Without a window, the end of a run has the store send every queued folder itself.
TEST_F(NotificationEmailSenderTest, TheStoreSendsTheQueueWithoutAWindow)
{
    ASSERT_FALSE(sink.isEmpty()) << "the SMTP sink is not running";
    Queue(0, QStringLiteral("ann@example.com"));
    Queue(1, QStringLiteral("bob@example.com"));
    ASSERT_TRUE(store->HasEmailToSend());
    store->DisplayAndProcessEmail();
    EXPECT_FALSE(store->HasEmailToSend());
    EXPECT_EQ(Arrived().size(), 2);
    EXPECT_EQ(Names(store->TodaysSentFolder()).size(), 2);
}

// Scripted servers that misbehave as real ones do, over a queue of five letters (sent from the
// bottom row, 4, up to 0). Any 2yz reply completes a command (RFC 5321 4.2.1); a link that goes,
// a server that falls silent or one that trickles its reply a byte at a time ends the send within
// the time-out: the letters not sent stay queued, each marked with why, and go out on the next
// send.
TEST_F(NotificationEmailSenderTest, MisbehavingServersEndTheSendInTimeAndLeaveTheRestQueuedAndMarked)
{
    constexpr qint32 kTimeOut = 3;
    const QString silent = QStringLiteral("Tillerby has failed to send the highlighted email via the SMTP server "
                                          "'127.0.0.1' because the SMTP email server is not responding");
    const auto notReached = [](const char *reason) {
        return QStringLiteral("Not sent: the session with the SMTP server '127.0.0.1' ended while an earlier email was "
                              "being sent, because %1; this email stays queued for the next send")
            .arg(QLatin1String(reason));
    };
    const QString lost = notReached("the connection to the server has been lost");
    const QString timedOut = notReached("the SMTP email server is not responding");
    struct Case {
        const char *name;
        std::function<void(ScriptedServer &)> script;
        QList<int> sent;
        std::map<int, QString> marks; // the start of each queued letter's error header
    };
    const Case cases[] = {
        {"RCPT answered 251",
         [&](ScriptedServer &server) {
             Greet(server);
             for (int n = 4; n >= 0; --n)
                 Deliver(server, n, {.rcpt = "251 User not local; will forward to <r@example.net>"});
             Quit(server);
         },
         {4, 3, 2, 1, 0}, {}},
        {"2yz other than 250",
         [&](ScriptedServer &server) {
             Greet(server, {.helo = "200 hi"});
             for (int n = 4; n >= 0; --n)
                 Deliver(server, n, {.mail = "252 sender ok", .rcpt = "200 ok", .done = "200 queued as 7"});
             Quit(server);
         },
         {4, 3, 2, 1, 0}, {}},
        {"lost link mid-queue",
         [&](ScriptedServer &server) {
             Greet(server);
             Deliver(server, 4);
             Deliver(server, 3);
             // Gone before the reply to RCPT; whether the client sees the close or the lost
             // link first, letter 2 carries the failure.
             Deliver(server, 2, {}, 3);
             server.Append('X', "");
         },
         {4, 3}, {{2, QString()}, {1, lost}, {0, lost}}},
        {"trickle",
         [&](ScriptedServer &server) {
             Greet(server);
             Deliver(server, 4);
             Deliver(server, 3, {}, 3);
             // A reply that never ends, a byte at a time: each byte is news, none completes it.
             for (int i = 0; i < 200; ++i) {
                 server.Append('P', QByteArray("250-x\r\n").mid(i % 7, 1));
                 server.Append('W', "400");
             }
         },
         {4}, {{3, silent}, {2, timedOut}, {1, timedOut}, {0, timedOut}}},
        {"silence",
         [&](ScriptedServer &server) {
             Greet(server);
             Deliver(server, 4);
             Deliver(server, 3, {}, 5);
         },
         {4}, {{3, silent}, {2, timedOut}, {1, timedOut}, {0, timedOut}}},
    };
    const auto useServer = [&](const ScriptedServer &server) { UseClient(server.Port(), kTimeOut); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList files = QueueFiveLetters();
        ScriptedServer server("");
        c.script(server);
        useServer(server);
        shown.clear();
        RecordingRows rows(*store, store->TodaysQueuedFolder());
        sender->SendAll(rows);
        // The trickle goes on for over a minute: the send ends long before, at its time-out.
        if (std::string_view(c.name) == "trickle") {
            EXPECT_FALSE(server.Played()) << "the send waited for the whole trickle";
        }

        EXPECT_TRUE(server.Mismatches.isEmpty()) << server.Report().toStdString();
        for (int n = 0; n < 5; ++n) {
            SCOPED_TRACE(n);
            const QString sent = QDir(store->TodaysSentFolder()).filePath(QFileInfo(files[n]).fileName());
            EXPECT_EQ(QFileInfo::exists(sent), c.sent.contains(n));
            EXPECT_EQ(QFileInfo::exists(files[n]), !c.sent.contains(n));
            const auto mark = c.marks.find(n);
            if (mark == c.marks.end())
                continue;
            EXPECT_TRUE(Read(files[n]).startsWith(QStringLiteral("X-Tillerby-EmailTransmissionError: 2026-12-14 09:05:07 -- ")
                                                  + mark->second))
                << Read(files[n]).toStdString();
            EXPECT_EQ(rows.labels[QFileInfo(files[n]).fileName()], NotificationEmailSender::kTransmissionLabel);
        }
        EXPECT_EQ(rows.labels.size(), c.marks.size());
        // A send that ended early says so; the link was dropped, nothing more written to it.
        EXPECT_EQ(shown.size(), c.marks.empty() ? 0 : 1) << shown.join('\n').toStdString();
        EXPECT_EQ(server.Received.contains("QUIT"), c.marks.empty());
        EXPECT_FALSE(server.Received.contains("RSET"));
        EXPECT_FALSE(sender->IsSending());

        // The next send delivers what was left, from the bottom as ever; the marks stay in the
        // files and do not go out.
        if (c.marks.empty())
            continue;
        ScriptedServer next("");
        Greet(next);
        for (int n = 4; n >= 0; --n) {
            if (!c.sent.contains(n))
                Deliver(next, n);
        }
        Quit(next);
        useServer(next);
        RecordingRows again(*store, store->TodaysQueuedFolder());
        sender->SendAll(again);
        EXPECT_TRUE(next.Finished()) << next.Report().toStdString();
        EXPECT_EQ(Names(store->TodaysSentFolder()).size(), 5);
        EXPECT_TRUE(Names(store->TodaysQueuedFolder()).isEmpty());
    }
}

// A failure at any step of the session keeps the server's code and words: in the message shown
// at the end (in a run nobody watches, its report, which also names each letter refused on its
// own) and in the error header of each letter that stays queued. A failure that ends the send
// during a letter names that letter, and a report then names each letter left queued behind it. A refused connection says so, with its port; only a server
// that never answers is a time-out; a reply too long to read says that. Letters sent before a
// failure stay sent. Each wait but the time-out's has a time-out far beyond any run, so the failure's
// own event ended it.
TEST_F(NotificationEmailSenderTest, FailuresKeepTheServersWordsInTheMessageAndInEachQueuedLetter)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 deadPort = closed.serverPort();
    closed.close();

    const auto connectFailed = [](const QString &reason) {
        return QStringLiteral("Tillerby has failed to connect to the SMTP server '127.0.0.1' because ") + reason
               + QLatin1Char('.');
    };
    const auto sendFailed = [](const QString &reason) {
        return QStringLiteral("Tillerby has failed to send the highlighted email via the SMTP server '127.0.0.1' because ")
               + reason;
    };
    const auto notReached = [](const QString &reason) {
        return QStringLiteral("Not sent: the session with the SMTP server '127.0.0.1' ended while an earlier email was "
                              "being sent, because ")
               + reason + QStringLiteral("; this email stays queued for the next send");
    };
    const auto every = [](const QString &mark) {
        std::map<int, QString> marks;
        for (int n = 0; n < 5; ++n)
            marks[n] = mark;
        return marks;
    };
    const QString greeting421 = QStringLiteral("the SMTP email service is no longer available (421 sink.example Service "
                                               "not available, closing transmission channel)");
    const QString helo554 = QStringLiteral("the SMTP email server transaction failed (554 5.7.1 <x.example>: Helo command "
                                           "rejected)");
    const QString closing = QStringLiteral("the SMTP email service is no longer available (421 4.3.2 Service shutting down)");
    const QString mail530 = QStringLiteral("the SMTP email server refused the request (530 5.7.0 Authentication required)");
    const QString rcpt554 = QStringLiteral("the SMTP email server transaction failed (554 5.7.1 <r3@example.com>: Relay "
                                           "access denied)");
    const QString data451 = QStringLiteral("the SMTP server detected a local error (451 4.3.0 Error: queue file write error)");
    const QString refused = QStringLiteral("the connection to port %1 was refused").arg(deadPort);
    const QString silent = QStringLiteral("the SMTP email server is not responding");
    const QString tooLong = QStringLiteral("the reply of the SMTP server was too long (over 64 KiB), so the connection was closed");
    const QString lost = QStringLiteral("the connection to the server has been lost");
    struct Case {
        const char *name;
        std::function<void(ScriptedServer &)> script; // none: nobody listens on the port
        QString reason;
        QList<int> sent;
        std::map<int, QString> marks; // each queued letter's error header text
        bool ends;                    // the failure ends the send and is shown
        QList<int> reported;          // letters the report names one by one
        int endsWithLetter = -1;      // the letter the message that ends the send names, if one
        QList<int> left = {};         // letters the report names after it as not sent
    };
    const Case cases[] = {
        {"421 greeting",
         [](ScriptedServer &server) {
             server.Append('S', "421 sink.example Service not available, closing transmission channel");
             server.Append('X', "");
         },
         greeting421, {}, every(connectFailed(greeting421)), true, {}},
        {"EHLO and HELO refused",
         [](ScriptedServer &server) {
             Greet(server, {.helo = "502 5.5.1 unknown command"});
             server.Append('C', "HELO x.example");
             server.Append('S', "554 5.7.1 <x.example>: Helo command rejected");
         },
         helo554, {}, every(connectFailed(helo554)), true, {}},
        {"421 after the first letter",
         [](ScriptedServer &server) {
             Greet(server);
             Deliver(server, 4);
             Deliver(server, 3, {.mail = "421 4.3.2 Service shutting down"}, 2);
             server.Append('X', "");
         },
         closing, {4}, {{3, sendFailed(closing)}, {2, notReached(closing)}, {1, notReached(closing)}, {0, notReached(closing)}},
         true, {}, 3, {2, 1, 0}},
        {"link lost during a letter",
         [](ScriptedServer &server) {
             Greet(server);
             Deliver(server, 4);
             Deliver(server, 3, {}, 3);
             server.Append('X', "");
         },
         lost, {4}, {{3, sendFailed(lost)}, {2, notReached(lost)}, {1, notReached(lost)}, {0, notReached(lost)}}, true, {}, 3,
         {2, 1, 0}},
        // Dropped by this end, not by the server.
        {"a reply over 64 KiB",
         [](ScriptedServer &server) {
             Greet(server);
             Deliver(server, 4);
             Deliver(server, 3, {}, 1);
             server.AppendFlood("250-more\r\n", kFloodTotal);
         },
         tooLong, {4}, {{3, sendFailed(tooLong)}, {2, notReached(tooLong)}, {1, notReached(tooLong)}, {0, notReached(tooLong)}},
         true, {}, 3, {2, 1, 0}},
        {"530 at MAIL FROM",
         [](ScriptedServer &server) {
             Greet(server);
             for (int n = 4; n >= 0; --n) {
                 Deliver(server, n, {.mail = "530 5.7.0 Authentication required"}, 2);
             }
             Quit(server);
         },
         mail530, {}, every(sendFailed(mail530)), false, {4, 3, 2, 1, 0}},
        {"554 at RCPT",
         [](ScriptedServer &server) {
             Greet(server);
             Deliver(server, 4);
             Deliver(server, 3, {.rcpt = "554 5.7.1 <r3@example.com>: Relay access denied"}, 4);
             Reset(server);
             for (int n = 2; n >= 0; --n)
                 Deliver(server, n);
             Quit(server);
         },
         rcpt554, {4, 2, 1, 0}, {{3, sendFailed(rcpt554)}}, false, {3}},
        {"451 at the end of data",
         [](ScriptedServer &server) {
             Greet(server);
             Deliver(server, 4);
             Deliver(server, 3, {.done = "451 4.3.0 Error: queue file write error"});
             Reset(server);
             for (int n = 2; n >= 0; --n)
                 Deliver(server, n);
             Quit(server);
         },
         data451, {4, 2, 1, 0}, {{3, sendFailed(data451)}}, false, {3}},
        {"connection refused", nullptr, refused, {}, every(connectFailed(refused)), true, {}},
        {"a server that never answers", [](ScriptedServer &) {}, silent, {}, every(connectFailed(silent)), true, {}},
    };
    for (const Case &c : cases) {
        for (const bool watched : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (watched ? ", watched" : ", nobody watching"));
            const QStringList files = QueueFiveLetters();
            std::unique_ptr<ScriptedServer> server;
            if (c.script) {
                server = std::make_unique<ScriptedServer>("");
                c.script(*server);
            }
            UseClient(server ? server->Port() : deadPort, c.reason == silent ? 1 : kFarBeyondAnyRun / 1000);
            shown.clear();
            if (!watched)
                Errors::SetUnattendedSink([this](const QStringList &messages) { shown << messages; });
            RecordingRows rows(*store, store->TodaysQueuedFolder());
            sender->SendAll(rows);
            Errors::SetUnattendedSink({});

            for (int n = 0; n < 5; ++n) {
                SCOPED_TRACE(n);
                const QString name = QFileInfo(files[n]).fileName();
                EXPECT_EQ(QFileInfo::exists(QDir(store->TodaysSentFolder()).filePath(name)), c.sent.contains(n));
                EXPECT_EQ(QFileInfo::exists(files[n]), !c.sent.contains(n));
                const auto mark = c.marks.find(n);
                if (mark == c.marks.end())
                    continue;
                EXPECT_EQ(Read(files[n]).section(kEndOfLine, 0, 0),
                          QStringLiteral("X-Tillerby-EmailTransmissionError: 2026-12-14 09:05:07 -- ") + mark->second);
                EXPECT_EQ(rows.labels[name], NotificationEmailSender::kTransmissionLabel);
            }
            EXPECT_EQ(rows.labels.size(), c.marks.size());

            const auto letterFailed = [&c](int n) {
                return QStringLiteral("2;SMTP Server failed to send email;Tillerby has failed to send the notification "
                                      "email to 'r%1@example.com' with the subject 'Letter %1' via the SMTP server "
                                      "'127.0.0.1' because %2; it stays queued for the next send.")
                    .arg(n)
                    .arg(c.reason);
            };
            const auto letterNotSent = [&c](int n) {
                return QStringLiteral("2;SMTP Server failed to send email;Tillerby has not sent the notification "
                                      "email to 'r%1@example.com' with the subject 'Letter %1': the session with the "
                                      "SMTP server '127.0.0.1' ended while an earlier email was being sent, because "
                                      "%2; it stays queued for the next send.")
                    .arg(n)
                    .arg(c.reason);
            };
            // Shown in the order the letters came: those refused on their own, the failure that
            // ended the send, those left behind it.
            QStringList before, after;
            if (!watched) {
                for (const int n : c.reported)
                    before << letterFailed(n);
                for (const int n : c.left)
                    after << letterNotSent(n);
            }
            ASSERT_EQ(shown.size(), before.size() + (c.ends ? 1 : 0) + after.size()) << shown.join('\n').toStdString();
            EXPECT_EQ(shown.mid(0, before.size()), before);
            EXPECT_EQ(shown.mid(shown.size() - after.size()), after);
            const QString ending = c.ends ? shown.at(before.size()) : QString();
            if (c.endsWithLetter >= 0) {
                EXPECT_EQ(ending, letterFailed(c.endsWithLetter));
            } else if (c.ends) {
                EXPECT_TRUE(ending.contains(c.reason)) << ending.toStdString();
            }
            if (server) {
                EXPECT_TRUE(server->Finished()) << server->Report().toStdString();
            }
            EXPECT_FALSE(sender->IsSending());
        }
    }
}

} // namespace
