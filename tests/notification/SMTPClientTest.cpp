/*
 * Exercises the SMTP client against ScriptedServer, which plays a transcript of server lines ("S:
 * "), expected client lines ("C: ") and pauses ("W: "), and records every byte the client wrote.
 * Each test points the preferences at the server's port, creates an EmailSMTPServerController,
 * connects with a HELO domain, sends NotificationEmail objects and disconnects. Failures arrive as
 * EmailControllerException carrying the message text, the server action and the host. The
 * controller's static helpers for reading replies, stripping addresses and preparing DATA text are
 * checked on their own. Two tests deliver to an external SMTP sink and read back the stored
 * message and envelope.
 */
#include "NotificationTestSupport.h"

#include "errors/EmailControllerException.h"
#include "notification/EmailSMTPServerController.h"
#include "notification/MIMEBuilder.h"
#include "platform/ThreadScheduler.h"
#include "platform/ThreadTestSupport.h"
#include "platform/CancelException.h"
#include "sources/server/ScriptedServer.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QTimer>

namespace {

// The mail tests' transcript player serves SMTP as well.
QByteArray Transcript(const char *fixture)
{
    // Fixtures live under the notification folder of the test fixtures.
    return TestSupport::ReadFixture(QStringLiteral("notification/") + QLatin1String(fixture));
}

// The server listens on a port of its own, which the test passes to UsePort.
std::unique_ptr<ScriptedServer> Play(const char *fixture)
{
    return std::make_unique<ScriptedServer>(Transcript(fixture));
}

// What the client must have written: the transcript's "C: " lines, each with CR LF.
QByteArray ClientBytes(const char *fixture)
{
    // Fixture lines are split on LF only. A "C: " line with nothing after it stands for the blank
    // line between headers and body, and yields a bare CR LF. Server lines and pauses are skipped.
    QByteArray bytes;
    for (QByteArray line : Transcript(fixture).split('\n')) {
        if (line.startsWith("C: "))
            bytes += line.mid(3) + "\r\n";
    }
    return bytes;
}

// The file in which the SMTP sink stored the message whose text holds the needle, once it has
// come; empty when it does not.
QString SinkFile(const QString &sink, const QByteArray &needle)
{
    // Polls until a stored message holds the needle. Each match in a round overwrites found, so if
    // several match, the last one listed wins; if WaitFor gives up, the result stays empty.
    QString found;
    TestSupport::WaitFor([&] {
        for (QDirIterator it(sink, {QStringLiteral("*.eml")}, QDir::Files); it.hasNext();) {
            const QString path = it.next();
            QFile eml(path);
            if (eml.open(QIODevice::ReadOnly) && eml.readAll().contains(needle))
                found = path;
        }
        return !found.isEmpty();
    });
    return found;
}

class SMTPClientTest : public NotificationTest {
protected:
    void UsePort(quint16 port)
    {
        gPreferences->SetPreference(QStringLiteral("SMTPHost"), QStringLiteral(" 127.0.0.1 "));
        gPreferences->SetPreference(QStringLiteral("SMTPPort"), QString::number(port));
    }

    static QString Failure(const char *title, const QString &body)
    {
        // Builds the text an EmailControllerException is expected to report: "2;", the title, ";",
        // then the body.
        return QStringLiteral("2;") + QLatin1String(title) + QLatin1Char(';') + body;
    }
};

TEST_F(SMTPClientTest, DialogueOfTwoMessagesOnOneConnection)
{
    auto server = Play("smtp-two-messages.txt");
    UsePort(server->Port());
    EmailSMTPServerController client;
    NotificationEmail first(Lines("To: a@x.com, Bob <b@x.com>\nCc:  c@x.com\nFrom: Shop <shop@x.com>\n"
                                  "Subject: =?UTF-8?B?SGk=?=\n\nx"));
    // Line ends of every kind become CR LF; a line starting with "." gets a second one.
    first.MimeBody = QStringLiteral("first line\n.starts with a dot\r\n.\rlast line");
    first.AddErrorHeader(QStringLiteral("EmailTransmissionError"), QStringLiteral("an earlier try"));
    NotificationEmail second(Lines("From: shop@x.com\nSubject: =?UTF-8?B?SGk=?=\n\nno recipients"));

    // The HELO domain is taken from the domain of the first message's sender.
    client.ConnectServer(EmailSMTPServerController::HeloDomain(first.FromAddress));
    // The status reads 2 after a successful connect and 0 after disconnecting.
    EXPECT_EQ(client.GetStatus(), 2);
    client.SendEmail(first);
    // The second message has neither To nor Cc; the transcript fixes what the client must write
    // for it.
    client.SendEmail(second);
    client.DisconnectServer();
    EXPECT_EQ(client.GetStatus(), 0);
    EXPECT_TRUE(server->Finished()) << server->Report().toStdString();
    // Received holds every byte the client wrote, so it must equal the transcript's client lines
    // exactly and in order.
    EXPECT_EQ(server->Received, ClientBytes("smtp-two-messages.txt"));
    // The first message's text, blank line included, goes through unchanged apart from the
    // doubled leading dots; the error header does not go out.
    EXPECT_FALSE(server->ClientLines.join(QLatin1Char('\n')).contains(QLatin1String("X-Tillerby")));
}

// Every refusal keeps the server's code and words after the reason; a reply without a code is
// an invalid response, with what the server said; a link that closes is lost, not silent.
TEST_F(SMTPClientTest, FailuresNameTheOperationHostAndReason)
{
    struct Case {
        const char *name;
        QByteArray transcript;
        bool connectOnly;
        qint32 action;
        QString message;
        // A refused message is followed by RSET and leaves the connection fit for the next; a
        // closed link, or a server that said 421 (it is closing), is not written to again.
        bool reset;
    };
    // The dialogue up to MAIL FROM, shared by the two hand-built cases that fail after it.
    const QByteArray upToMail = "S: 220 sink.example\nC: EHLO x.com\nS: 250 sink.example\nC: MAIL FROM:<shop@x.com>\n";
    const QString connectFailed = QStringLiteral("Tillerby has failed to connect to the SMTP server '127.0.0.1' because ");
    const QString sendFailed =
        QStringLiteral("Tillerby has failed to send the highlighted email via the SMTP server '127.0.0.1' because ");
    const Case cases[] = {
        {"greeting 554", Transcript("smtp-greeting-refused.txt"), true, 1,
         Failure("SMTP server connection failed", connectFailed + "the SMTP email server transaction failed (554 no service here)."),
         false},
        {"greeting 421, then closed",
         "S: 421 sink.example Service not available, closing transmission channel\nX:\n", true, 1,
         Failure("SMTP server connection failed", connectFailed + "the SMTP email service is no longer available (421 "
                 "sink.example Service not available, closing transmission channel)."), false},
        {"greeting without a code", "S: HTTP/1.1 400 Bad Request\n", true, 1,
         Failure("SMTP server connection failed", connectFailed + "an invalid response has been received from the "
                 "connection attempt (HTTP/1.1 400 Bad Request)."), false},
        {"EHLO and HELO refused",
         "S: 220 sink.example\nC: EHLO x.com\nS: 502 5.5.1 unknown command\nC: HELO x.com\nS: 554 5.7.1 <x.com>: Helo "
         "command rejected\n", true, 1,
         Failure("SMTP server connection failed", connectFailed + "the SMTP email server transaction failed (554 5.7.1 "
                 "<x.com>: Helo command rejected)."), false},
        {"RCPT 550", Transcript("smtp-rcpt-550.txt"), false, 6,
         Failure("SMTP Server failed to send email", sendFailed + "the requested action was not taken by the SMTP email "
                 "server (550 no such user)"), true},
        {"RCPT 551: no reason of its own", Transcript("smtp-rcpt-551.txt"), false, 6,
         Failure("SMTP Server failed to send email", sendFailed + "the SMTP email server refused the request (551 no such user)"),
         true},
        {"RCPT answered without a code", Transcript("smtp-rcpt-nonsense.txt"), false, 6,
         Failure("SMTP Server failed to send email", sendFailed + "an invalid response has been received from the SMTP "
                 "server (nonsense)"), true},
        {"end of data 552", Transcript("smtp-data-552.txt"), false, 6,
         Failure("SMTP Server failed to send email", sendFailed + "the requested action was aborted  by the SMTP email "
                 "server (552 5.3.4 Message size exceeds fixed maximum message size)"), true},
        {"RCPT 553", Transcript("smtp-rcpt-553.txt"), false, 6,
         Failure("SMTP Server failed to send email", sendFailed + "the requested action was not taken  by the SMTP email "
                 "server (553 5.1.3 <a@x.com>: Recipient address rejected)"), true},
        // The lines' words joined, the status code repeated on each line shown once, and no
        // escape, tab or change of writing direction left in them.
        {"RCPT 550 over three lines",
         upToMail + "S: 250 OK\nC: RCPT TO:<a@x.com>\nS: 550-5.1.1 The account\x1b[1m you tried\nS: 550-5.1.1 "
                    "\xe2\x80\xae" "does\tnot\x7f exist.\xf3\xa0\x81\x81 Learn\nS: 550 5.1.1 more at https://x.example/\nC: RSET\nS: 250 OK\n",
         false, 6,
         Failure("SMTP Server failed to send email", sendFailed + "the requested action was not taken by the SMTP email "
                 "server (550 5.1.1 The account [1m you tried does not exist. Learn more at https://x.example/)"), true},
        {"MAIL FROM 421, then closed", upToMail + "S: 421 4.3.2 Service shutting down\nX:\n", false, 6,
         Failure("SMTP Server failed to send email", sendFailed + "the SMTP email service is no longer available (421 "
                 "4.3.2 Service shutting down)"), false},
        {"closed before the reply", Transcript("smtp-closed.txt"), false, 6,
         Failure("SMTP Server failed to send email", sendFailed + "the connection to the server has been lost"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.transcript);
        UsePort(server.Port());
        EmailSMTPServerController client;
        NotificationEmail email(Lines("To: a@x.com\nFrom: shop@x.com\nSubject: s\n\nb"));
        try {
            client.ConnectServer(QStringLiteral("x.com"));
            // Inside the try, this ends the whole test if a connect-only case connects after all.
            ASSERT_FALSE(c.connectOnly);
            client.SendEmail(email);
            FAIL() << "the server's refusal must raise";
        } catch (const EmailControllerException &error) {
            EXPECT_EQ(error.GetErrorMessage(), c.message);
            EXPECT_EQ(error.GetServerAction(), c.action);
            EXPECT_EQ(error.GetServerHost(), QStringLiteral("127.0.0.1"));
        }
        // Mismatches holds any difference between what the client wrote and the transcript.
        EXPECT_TRUE(server.Mismatches.isEmpty()) << server.Report().toStdString();
        // Only a refused message is followed by RSET and keeps the client connected. After a
        // failed greeting, a 421 or a closed link, the client writes nothing more and reports
        // itself disconnected.
        EXPECT_EQ(server.Received.endsWith("RSET\r\n"), c.reset) << server.Received.toStdString();
        EXPECT_EQ(client.IsConnected(), c.reset);
    }
}

// A hostile server whose reply never ends (one endless line, or continuation lines forever): the
// client stops reading, closes the link and says the reply was too long, holding a bounded part
// of what came.
TEST_F(SMTPClientTest, EndlessReplyIsCutAndSaidToBeTooLong)
{
    struct Case {
        const char *what;
        QByteArray transcript;
        QByteArray announced;
        QByteArray flood;
        bool send;
        QString message;
    };
    const QString tooLong = QStringLiteral("the reply of the SMTP server was too long (over 64 KiB), so the connection was closed");
    const QString connectFailed = Failure("SMTP server connection failed", "Tillerby has failed to connect to the SMTP "
                                          "server '127.0.0.1' because " + tooLong + ".");
    const QString sendFailed = Failure("SMTP Server failed to send email", "Tillerby has failed to send the highlighted "
                                       "email via the SMTP server '127.0.0.1' because " + tooLong);
    const Case cases[] = {
        {"greeting line", "", "220 ", "x", false, connectFailed},
        {"greeting lines", "", "", "220-more\r\n", false, connectFailed},
        {"reply to MAIL FROM", "S: 220 hi\nC: EHLO x.com\nS: 250 hi\nC: MAIL FROM:<shop@x.com>\n", "", "250-more\r\n", true,
         sendFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.transcript);
        // The announced bytes go out before the flood. In the first case that is "220 " followed
        // by a line of "x" that never ends. In the second, the flood is "220-more" continuation
        // lines.
        server.Append('P', c.announced);
        server.AppendFlood(c.flood, kFloodTotal);
        UsePort(server.Port());
        EmailSMTPServerController client;
        client.ReplyTimeoutSeconds = 5;
        NotificationEmail email(Lines("To: a@x.com\nFrom: shop@x.com\nSubject: s\n\nb"));
        QString message;
        // The exception is caught inside the lambda, so the message stays empty when nothing was
        // thrown and the comparison below fails. The ASSERT here only leaves the lambda.
        ExpectFloodCutShort([&] { return server.Flooded(); }, [&] {
            try {
                client.ConnectServer(QStringLiteral("x.com"));
                ASSERT_TRUE(c.send);
                client.SendEmail(email);
            } catch (const EmailControllerException &error) {
                message = error.GetErrorMessage();
            }
        });
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(server.Mismatches.isEmpty()) << server.Report().toStdString();
    }
}

// A strict server takes "<address>" in the envelope and nothing else; what it offers in its EHLO
// reply decides how an address outside ASCII goes, and a server that does not know EHLO gets HELO.
TEST_F(SMTPClientTest, TheEnvelopeIsWhatAStrictServerTakes)
{
    // An EHLO reply offering nothing, and a multi-line one offering 8BITMIME, SIZE and SMTPUTF8.
    const QByteArray plain = "S: 250 strict.example\n";
    const QByteArray offers = "S: 250-strict.example\nS: 250-8BITMIME\nS: 250-SIZE 10240000\nS: 250 SMTPUTF8\n";
    struct Case {
        const char *what;
        QByteArray hello; // after the greeting, up to the session's first MAIL FROM
        QByteArray to;
        QByteArray body;
        QByteArray mail; // what MAIL FROM and RCPT TO must be
        QByteArray rcpt;
    };
    // Worked cases: without SMTPUTF8, a domain outside ASCII goes in the envelope as its "xn--"
    // form, while the To header inside DATA keeps its UTF-8 bytes. Where both extensions are
    // offered, a non-ASCII address or header adds "BODY=8BITMIME SMTPUTF8", and an 8-bit body with
    // ASCII headers adds only "BODY=8BITMIME".
    const Case cases[] = {
        {"EHLO refused: HELO", "C: EHLO x.com\nS: 502 5.5.1 unknown command\nC: HELO x.com\nS: 250 old.example\n",
         "Anna <a@x.com>", "b", "<shop@x.com>", "<a@x.com>"},
        {"a domain outside ASCII goes in its ASCII form", "C: EHLO x.com\n" + plain, "a@b\xc3\xbc" "cher.example", "b",
         "<shop@x.com>", "<a@xn--bcher-kva.example>"},
        {"SMTPUTF8 offered: the address goes as it is", "C: EHLO x.com\n" + offers, "j\xc3\xb6rg@x.com", "b",
         "<shop@x.com> BODY=8BITMIME SMTPUTF8", "<j\xc3\xb6rg@x.com>"},
        {"8-bit text where 8BITMIME is offered", "C: EHLO x.com\n" + offers, "a@x.com", "Gr\xc3\xbc\xc3\x9f""e",
         "<shop@x.com> BODY=8BITMIME", "<a@x.com>"},
        {"a header outside ASCII where SMTPUTF8 is offered", "C: EHLO x.com\n" + offers, "J\xc3\xb6rg <a@x.com>", "b",
         "<shop@x.com> BODY=8BITMIME SMTPUTF8", "<a@x.com>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Greeting, the case's hello, the envelope, then DATA with the message's header lines, a
        // blank line, the body and the final dot, and then QUIT.
        const QByteArray transcript = "S: 220 strict.example ESMTP\n" + c.hello + "C: MAIL FROM:" + c.mail
                                      + "\nS: 250 OK\nC: RCPT TO:" + c.rcpt + "\nS: 250 OK\nC: DATA\nS: 354 go\n"
                                      + "C: To: " + c.to + "\nC: From: shop@x.com\nC: Subject: s\nC: \nC: " + c.body
                                      + "\nC: .\nS: 250 queued\nC: QUIT\nS: 221 bye\n";
        ScriptedServer server(transcript);
        UsePort(server.Port());
        EmailSMTPServerController client;
        // The message text is given with CR line ends; on the wire the client must write them as
        // CR LF.
        NotificationEmail email(QString::fromUtf8("To: " + c.to + "\rFrom: shop@x.com\rSubject: s\r\r" + c.body));
        client.ConnectServer(QStringLiteral("x.com"));
        client.SendEmail(email);
        client.DisconnectServer();
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
        EXPECT_EQ(client.GetStatus(), 0);
    }
}

// Without SMTPUTF8 a local part outside ASCII has no form the server takes: the message fails
// before anything of it is written, saying why, and the next one goes on the same connection.
TEST_F(SMTPClientTest, AnAddressTheServerCannotTakeFailsItsMessageAlone)
{
    for (const char *field : {"To", "Cc", "From"}) {
        SCOPED_TRACE(field);
        // This EHLO reply offers no SMTPUTF8. The transcript holds no RSET and only one message's
        // dialogue, which must be the next message's.
        ScriptedServer server("S: 220 strict.example\nC: EHLO x.com\nS: 250 strict.example\nC: MAIL FROM:<shop@x.com>\n"
                              "S: 250 OK\nC: RCPT TO:<a@x.com>\nS: 250 OK\nC: DATA\nS: 354 go\nC: To: a@x.com\n"
                              "C: From: shop@x.com\nC: Subject: s\nC: \nC: b\nC: .\nS: 250 queued\n");
        UsePort(server.Port());
        EmailSMTPServerController client;
        client.ConnectServer(QStringLiteral("x.com"));
        // For Cc, a line with a name and the address is added in front. For To or From, the
        // address replaces the ASCII one.
        QString text = QStringLiteral("To: a@x.com\rFrom: shop@x.com\rSubject: s\r\rb");
        const QString address = QStringLiteral("j\u00f6rg@x.com");
        if (QLatin1String(field) == QLatin1String("Cc"))
            text.prepend(QStringLiteral("Cc: J\u00f6rg <") + address + QStringLiteral(">\r"));
        else
            text.replace(QLatin1String(field) == QLatin1String("To") ? QStringLiteral("a@x.com") : QStringLiteral("shop@x.com"),
                         address);
        NotificationEmail refused(text);
        try {
            client.SendEmail(refused);
            FAIL() << "the address must be refused";
        } catch (const EmailControllerException &error) {
            // The error calls the From address "sender" and the To or Cc address "recipient".
            EXPECT_EQ(error.GetErrorMessage(),
                      Failure("SMTP Server failed to send email",
                              QStringLiteral("Tillerby has failed to send the highlighted email via the SMTP server "
                                             "'127.0.0.1' because the %1 address 'j\u00f6rg@x.com' holds characters "
                                             "other than ASCII, which this SMTP server does not accept (it does not "
                                             "offer SMTPUTF8), so nothing was sent")
                                  .arg(QLatin1String(field) == QLatin1String("From") ? "sender" : "recipient")
                                  .toUtf8()
                                  .constData()));
        }
        // The same client must send this one, and Finished shows its dialogue was all the server
        // got.
        NotificationEmail next(QStringLiteral("To: a@x.com\rFrom: shop@x.com\rSubject: s\r\rb"));
        client.SendEmail(next);
        EXPECT_TRUE(server.Finished()) << server.Report().toStdString();
    }
}

TEST_F(SMTPClientTest, RepliesInPiecesAndOverSeveralLinesAreOneReply)
{
    // The fixture's greeting comes in pieces and over several lines; the client must read it as
    // one reply before writing EHLO.
    auto server = Play("smtp-multiline-greeting.txt");
    UsePort(server->Port());
    EmailSMTPServerController client;
    client.ConnectServer(QStringLiteral("x.com"));
    EXPECT_TRUE(server->Finished()) << server->Report().toStdString();
    EXPECT_EQ(server->Received, ClientBytes("smtp-multiline-greeting.txt"));
}

TEST_F(SMTPClientTest, ArgumentWithALineEndIsNeverWritten)
{
    auto server = Play("smtp-rcpt-550.txt");
    UsePort(server->Port());
    EmailSMTPServerController client;
    client.ConnectServer(QStringLiteral("x.com"));
    NotificationEmail email(Lines("To: a@x.com\nFrom: shop@x.com\nSubject: s\n\nb"));
    // A sender holding CR LF and a second SMTP command after it.
    email.FromAddress = QStringLiteral("shop@x.com\r\nRCPT TO:victim@y.com");
    try {
        client.SendEmail(email);
        FAIL() << "a line end in MAIL FROM must be refused";
    } catch (const EmailControllerException &error) {
        EXPECT_TRUE(error.GetErrorMessage().endsWith(QLatin1String("because the email address was invalid")));
    }
    // The next message's dialogue follows the greeting's at once: nothing of the refused one
    // went between them.
    NotificationEmail next(Lines("To: a@x.com\nFrom: shop@x.com\nSubject: s\n\nb"));
    // The transcript answers this message's RCPT with 550, so it throws too; the written bytes are
    // what is checked.
    EXPECT_THROW(client.SendEmail(next), EmailControllerException) << "the transcript refuses its recipient";
    EXPECT_TRUE(TestSupport::WaitFor([&] { return server->Finished(); })) << server->Report().toStdString();
    EXPECT_EQ(server->Received, ClientBytes("smtp-rcpt-550.txt"));
}

TEST_F(SMTPClientTest, SilentServerMeetsTheDeadlineAndCancelEndsTheWait)
{
    // Silent for half a minute: a deadline kept to its one second ends the wait long before.
    ScriptedServer server(Transcript("smtp-silent.txt") + "W: 30000\nS: 250 ok\n");
    UsePort(server.Port());
    EmailSMTPServerController client;
    // One second, against a pause of 30000 in the transcript.
    client.ReplyTimeoutSeconds = 1;
    try {
        client.ConnectServer(QStringLiteral("x.com"));
        FAIL() << "a server that does not answer in time must fail";
    } catch (const EmailControllerException &error) {
        EXPECT_TRUE(error.GetErrorMessage().endsWith(QLatin1String("because the SMTP email server is not responding.")));
    }

    auto second = Play("smtp-silent.txt");
    UsePort(second->Port());
    // A cancel left pending from earlier.
    gCancelled = true;
    EmailSMTPServerController cancelled; // creating a client clears a pending cancel
    EXPECT_FALSE(gCancelled);
    // The timer fires on the event loop, so it can only end the wait if ConnectServer keeps
    // processing events while it waits.
    QTimer::singleShot(200, [] { gCancelled = true; });
    EXPECT_THROW(cancelled.ConnectServer(QStringLiteral("x.com")), CancelException);
    // The CancelException leaves gCancelled cleared.
    EXPECT_FALSE(gCancelled);
}

// In a cooperative thread, as a run sends its notifications: the wait for a reply is ended by
// the reply, the time-out or the cancel, and the scheduler takes no turns in between. Where a
// reply or a cancel is awaited the time-out lies far beyond any test run.
TEST_F(SMTPClientTest, AWaitInAThreadEndsOnItsEventWithoutPolling)
{
    enum class Ending { Reply, TimeOut, Cancel };
    for (const Ending ending : {Ending::Reply, Ending::TimeOut, Ending::Cancel}) {
        SCOPED_TRACE(int(ending));
        // For Reply, the server answers EHLO after a pause of 400; for the other two it never
        // answers.
        ScriptedServer server(ending == Ending::Reply ? "S: 220 sink.example\nC: EHLO x.com\nW: 400\nS: 250 ok\n"
                                                      : "S: 220 sink.example\nC: EHLO x.com\n");
        UsePort(server.Port());
        EmailSMTPServerController client;
        client.ReplyTimeoutSeconds = ending == Ending::TimeOut ? 1 : kFarBeyondAnyRun / 1000;
        QString outcome;
        // Stays -1 until the thread's body has ended. Each exception is caught inside the body, so
        // it is set on every ending.
        qint64 waited = -1;
        FunctionThread run([&] {
            QElapsedTimer clock;
            clock.start();
            try {
                client.ConnectServer(QStringLiteral("x.com"));
                outcome = QStringLiteral("connected");
            } catch (const EmailControllerException &error) {
                outcome = error.GetErrorMessage();
            } catch (const CancelException &) {
                outcome = QStringLiteral("cancelled");
            }
            waited = clock.elapsed();
        });
        if (ending == Ending::Cancel)
            QTimer::singleShot(400, [] { gCancelled = true; });
        // Turns are counted from before the run starts, so the start's own turn is included.
        const quint64 from = ThreadScheduler::Instance()->Turns();
        run.Run();
        const bool ended = TestSupport::WaitFor([&] { return waited >= 0; }, 60000);
        // Cleared before the assertion, so a failed case does not leave a cancel pending for the
        // next one.
        gCancelled = false;
        ASSERT_TRUE(ended) << "the wait was not ended by its event";
        switch (ending) {
        case Ending::Reply: EXPECT_EQ(outcome, QStringLiteral("connected")); break;
        case Ending::TimeOut: EXPECT_TRUE(outcome.endsWith(QLatin1String("is not responding."))) << outcome.toStdString(); break;
        case Ending::Cancel: EXPECT_EQ(outcome, QStringLiteral("cancelled")); break;
        }
        if (ending == Ending::TimeOut) {
            // Never cut short.
            EXPECT_GE(waited, 950);
        }
        // A start, a resume per reply, one for the end of the time or the cancel; a poll would
        // take one every millisecond.
        EXPECT_LE(ThreadScheduler::Instance()->Turns() - from, 8u);
    }
}

TEST_F(SMTPClientTest, ReplyReadingAndAddresses)
{
    struct ReplyCase {
        const char *input;
        bool complete;
        qint32 code;
    };
    // "250 OK" with no CR LF reads its code but is incomplete. Leading line ends and spaces are
    // skipped before "354". "220-a" then "220 b" is complete only at the line whose code is
    // followed by a space. "OK" is complete with code 0, and "" is neither complete nor coded.
    const ReplyCase replies[] = {
        {"250 OK\r\n", true, 250},   {"250 OK", false, 250},       {"\r\n  354 go\r\n", true, 354},
        {"220-a\r\n", false, 220},   {"220-a\r\n220 b\r\n", true, 220}, {"220-a\r\n220-b\r\n", false, 220},
        {"550\r\n", true, 550},      {"OK\r\n", true, 0},           {"", false, 0},
    };
    for (const ReplyCase &r : replies) {
        SCOPED_TRACE(r.input);
        EXPECT_EQ(EmailSMTPServerController::IsCompleteReply(r.input), r.complete);
        EXPECT_EQ(EmailSMTPServerController::ReplyCode(r.input), r.code);
    }
    // A long reply is cut short, and never between the two halves of a character.
    EXPECT_EQ(EmailSMTPServerController::ReplyText("550 " + QByteArray(299, 'a') + "\xf0\x9f\x98\x80 more\r\n"),
              QString(299, QLatin1Char('a')) + QStringLiteral("..."));
    // Only the address in angle brackets is kept, or the trimmed text when there are no brackets.
    EXPECT_EQ(EmailSMTPServerController::BareAddress(QStringLiteral(" \"Shop, Ltd\" <shop@x.com> ")),
              QStringLiteral("shop@x.com"));
    EXPECT_EQ(EmailSMTPServerController::BareAddress(QStringLiteral(" shop@x.com ")), QStringLiteral("shop@x.com"));
    EXPECT_EQ(EmailSMTPServerController::HeloDomain(QStringLiteral("Shop <shop@x.com>")), QStringLiteral("x.com"));
    // "a@b@c" yields "b", the part between the first and the second "@".
    EXPECT_EQ(EmailSMTPServerController::HeloDomain(QStringLiteral("a@b@c")), QStringLiteral("b"));
    // CR, LF and CR LF each become CR LF, and ".d" becomes "..d". The text ends with CR LF and a
    // dot with no line end after it, so the final CR here gives a blank line before the dot.
    EXPECT_EQ(EmailSMTPServerController::DataText(QStringLiteral("a\rb\nc\r\n.d\r")), QByteArray("a\r\nb\r\nc\r\n..d\r\n\r\n."));
}

TEST_F(SMTPClientTest, DeliversToARealServerByteForByte)
{
    // The sink's start script sets both variables. Without them the test fails rather than being
    // skipped.
    const QString sink = qEnvironmentVariable("TILLERBY_TEST_SMTP_SINK");
    const quint16 port = quint16(qEnvironmentVariableIntValue("TILLERBY_TEST_SMTP_PORT"));
    ASSERT_FALSE(sink.isEmpty()) << "the SMTP sink is not running (tests/servers/start-smtp.sh)";
    UsePort(port);

    // A file whose second line starts with a dot, so the attachment's dot doubling is exercised
    // too.
    const QString file = WriteScratch(QStringLiteral("sink-test/report.txt"), QByteArray("line one\n.line two\n"));
    auto attachment = std::make_shared<NotificationAttachment>();
    ASSERT_TRUE(attachment->Load(file));
    // The content type comes from the MIME type that Load detected.
    attachment->ContentType = attachment->MIMEType;
    // A name outside ASCII, which the strict reader must get back intact.
    attachment->Name = QStringLiteral("Bericht Gr\u00f6\u00dfe.txt");
    NotificationAttachments attachments{attachment};
    // A subject unique to this run finds the message among the other tests' mail.
    const QString subject = TestSupport::UniqueName(QStringLiteral("Sink test \u00e9"));
    // Two To entries, one with a quoted name holding escaped quotes, and one Cc.
    const auto email = MIMEBuilder::CreateMIMEFromHTML(
        QStringLiteral("\"Anna \\\"A.\\\" Berg\" <anna@x.com>, ben@x.com"), QStringLiteral("carl@x.com"),
        QStringLiteral("Shop <shop@x.com>"),
        subject, QStringLiteral("<P>Hello</P><BR>.dot line<BR>Gr\u00fc\u00dfe"), attachments, {}, 2);

    EmailSMTPServerController client;
    client.ConnectServer(EmailSMTPServerController::HeloDomain(email->FromAddress));
    client.SendEmail(*email);
    client.DisconnectServer();

    // The stored message must be the raw source with CR turned into CR LF and a final CR LF added,
    // byte for byte.
    QByteArray expected = email->GetRawSource().toUtf8();
    expected.replace('\r', "\r\n");
    expected += "\r\n";
    // The subject is stored base64-encoded in the header, so its encoded form is what the sink's
    // files are searched for.
    const QByteArray encodedSubject = gStringHandler->EncryptBase64(subject).toLatin1();
    const QString found = SinkFile(sink, encodedSubject);
    ASSERT_FALSE(found.isEmpty()) << "the message did not reach the sink";
    QFile eml(found);
    ASSERT_TRUE(eml.open(QIODevice::ReadOnly));
    const QByteArray delivered = eml.readAll();
    EXPECT_EQ(delivered, expected);
    const QStringList reading = StrictReading(delivered);
    // Six lines come back: the date and message-id, which mid(2) skips, then the four compared
    // below.
    ASSERT_EQ(reading.size(), 6) << reading.join('\n').toStdString();
    EXPECT_EQ(reading.mid(2), (QStringList{"to=Anna \"A.\" Berg|anna@x.com", "to=|ben@x.com", "cc=|carl@x.com",
                                           QStringLiteral("file=Bericht Gr\u00f6\u00dfe.txt|Bericht Gr\u00f6\u00dfe.txt")}));
    // The sink keeps the envelope next to the message, under the same name with "envelope" in
    // place of "eml".
    QFile envelope(found.chopped(3) + QStringLiteral("envelope"));
    ASSERT_TRUE(envelope.open(QIODevice::ReadOnly));
    // Only bare addresses appear in the envelope, To entries before the Cc entry.
    EXPECT_EQ(envelope.readAll(),
              QByteArray("HELO x.com\nMAIL FROM:shop@x.com\nRCPT TO:anna@x.com\nRCPT TO:ben@x.com\nRCPT TO:carl@x.com\n"));
}

// Address lists are split as RFC 5322 writes them: a name in quotes, a sender's name decoded
// from an encoded word, a comment and a group each give their own address, and only that goes
// into the envelope.
TEST_F(SMTPClientTest, RecipientsWithCommasInNamesEachGetTheMessage)
{
    const QString sink = qEnvironmentVariable("TILLERBY_TEST_SMTP_SINK");
    ASSERT_FALSE(sink.isEmpty()) << "the SMTP sink is not running (tests/servers/start-smtp.sh)";
    UsePort(quint16(qEnvironmentVariableIntValue("TILLERBY_TEST_SMTP_PORT")));

    const auto order = Message("From: =?UTF-8?Q?Doe=2C_John?= <j@example.org>\nSubject: Order\n\nbody\n");
    // ExtractField decodes the encoded word and quotes the name because it holds a comma.
    const QString sender = order->ExtractField(QStringLiteral("From"));
    EXPECT_EQ(sender, QStringLiteral("\"Doe, John\" <j@example.org>"));
    const QString subject = TestSupport::UniqueName(QStringLiteral("Address list test"));
    NotificationAttachments none;
    // In the Cc line, the group "Sales:" up to its ";" gives its members. The comment "(Ann,
    // North)" stays with its address, and the semicolon inside the quoted name does not end the
    // group.
    const auto email = MIMEBuilder::CreateMIMEFromHTML(
        sender + QStringLiteral(", \"Roe, Richard\" <r@example.com>"),
        QStringLiteral("Sales: ann@x.com (Ann, North), \"Bob; B.\" <bob@x.com>;, carl@x.com"),
        QStringLiteral("\"Shop, Ltd\" <shop@x.com>"), subject, QStringLiteral("<P>Hello</P>"), none, {}, 2);
    EXPECT_EQ(email->ToRecipients,
              (QStringList{"\"Doe, John\" <j@example.org>", "\"Roe, Richard\" <r@example.com>"}));
    EXPECT_EQ(email->CcRecipients, (QStringList{"ann@x.com (Ann, North)", "\"Bob; B.\" <bob@x.com>", "carl@x.com"}));
    ASSERT_TRUE(email->Validate());

    EmailSMTPServerController client;
    client.ConnectServer(EmailSMTPServerController::HeloDomain(email->FromAddress));
    client.SendEmail(*email);
    client.DisconnectServer();

    const QByteArray encodedSubject = gStringHandler->EncryptBase64(subject).toLatin1();
    const QString found = SinkFile(sink, encodedSubject);
    ASSERT_FALSE(found.isEmpty()) << "the message did not reach the sink";
    QFile envelope(found.chopped(3) + QStringLiteral("envelope"));
    ASSERT_TRUE(envelope.open(QIODevice::ReadOnly));
    // The envelope holds only the bare addresses, in list order, To before Cc.
    EXPECT_EQ(envelope.readAll(), QByteArray("HELO x.com\nMAIL FROM:shop@x.com\nRCPT TO:j@example.org\n"
                                             "RCPT TO:r@example.com\nRCPT TO:ann@x.com\nRCPT TO:bob@x.com\n"
                                             "RCPT TO:carl@x.com\n"));
}

} // namespace
