#include "common/Globals.h"
#include "errors/EmailControllerException.h"
#include "errors/EmailMessageExceptions.h"
#include "errors/Errors.h"
#include "services/Preferences.h"
#include "sources/server/ExtdIMAPSecureSocket.h"
#include "sources/server/IMAPSecureSocket.h"

#include "LoopbackProxy.h"

#include "DovecotPeer.h"
#include "ServerTestGlobals.h"

#include <QTcpSocket>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

// Against the real server started by tests/servers/start-dovecot.sh. Each test logs in as a user
// of its own (the test Dovecot lets any name in with the password "secret").
namespace {

using namespace DovecotPeer;

// doveadm, failing the test when it fails.
QByteArray DoveadmOk(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QString error;
    const QByteArray output = DovecotPeer::Doveadm(arguments, input, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return output;
}

class IMAPDovecotTest : public DovecotTest {
protected:
    void SetUp() override
    {
        DovecotTest::SetUp();
        gPreferences->SetPreference(QStringLiteral("IMAPPort"), Env("TILLERBY_TEST_IMAP_PORT"));
        gPreferences->SetPreference(QStringLiteral("IMAPSSLPort"), Env("TILLERBY_TEST_IMAPS_PORT"));
    }

    ServerTestGlobals pGlobals;
};

}

TEST_F(IMAPDovecotTest, WholeMailboxDialogue)
{
    const QString problem = Problem("TILLERBY_TEST_IMAP_PORT");
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    const QString user = UniqueUser(QStringLiteral("imapclient"));
    const QList<QByteArray> messages{
        "From: one@example.com\r\nSubject: First\r\n\r\nOldest body\r\n",
        "From: two@example.com\r\nSubject: Second\r\n\r\nA0005 OK looks like a completion\r\n)\r\n",
        "From: three@example.com\r\nSubject: Third\r\n\r\nNewest body\r\nlast line without end"};
    for (const QByteArray &message : messages)
        DoveadmOk({QStringLiteral("save"), QStringLiteral("-u"), user, QStringLiteral("-m"), QStringLiteral("INBOX")}, message);
    DoveadmOk({QStringLiteral("mailbox"), QStringLiteral("create"), QStringLiteral("-u"), user, QStringLiteral("Sent Items")});

    IMAPSecureSocket client(10);
    client.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), user, QStringLiteral("secret"));
    try {
        client.ConnectServer();
        EXPECT_EQ(client.GetStatus(), 2);
        const QStringList names = client.CommandListMailboxes().split(',');
        EXPECT_TRUE(names.contains(QStringLiteral("INBOX")));
        EXPECT_TRUE(names.contains(QStringLiteral("Sent Items")));
        ASSERT_EQ(client.CommandSelectMailbox(QStringLiteral("INBOX")), 3);
        // Newest first: the highest sequence number is the last one saved.
        EXPECT_EQ(client.CommandFetchMessage(3), messages[2]);
        EXPECT_EQ(client.CommandFetchMessage(2), messages[1]);
        EXPECT_EQ(client.CommandFetchMessageSize(3), messages[2].size());
        EXPECT_EQ(client.CommandFetchMessageHeaders(1), QByteArray("From: one@example.com\r\nSubject: First\r\n\r\n"));
        EXPECT_EQ(client.CommandFetchMessageBody(1), QByteArray("Oldest body\r\n"));
        // Peeking leaves every message unread.
        EXPECT_FALSE(DoveadmOk({QStringLiteral("fetch"), QStringLiteral("-u"), user, QStringLiteral("flags"),
                              QStringLiteral("mailbox"), QStringLiteral("INBOX")})
                         .contains("\\Seen"));
        client.CommandMoveMessage(QStringLiteral("Sent Items"), 2);
        client.CommandDeleteMessage(2);
        client.CommandDeleteMessage(3);
        client.CommandExpungeMessages();
        client.CommandCloseMailbox();
        client.CommandLogout();
        client.DisconnectServer();
    } catch (const EmailControllerException &error) {
        FAIL() << error.GetErrorMessage().toStdString();
    }
    EXPECT_EQ(client.GetStatus(), 0);
    const QByteArray inbox = DoveadmOk({QStringLiteral("fetch"), QStringLiteral("-u"), user, QStringLiteral("hdr.subject"),
                                      QStringLiteral("mailbox"), QStringLiteral("INBOX")});
    EXPECT_TRUE(inbox.contains("First"));
    EXPECT_FALSE(inbox.contains("Second"));
    EXPECT_FALSE(inbox.contains("Third"));
    const QByteArray sent = DoveadmOk({QStringLiteral("fetch"), QStringLiteral("-u"), user, QStringLiteral("hdr.subject"),
                                     QStringLiteral("mailbox"), QStringLiteral("Sent Items")});
    EXPECT_TRUE(sent.contains("Second"));
}

TEST_F(IMAPDovecotTest, RefusalsFromTheRealServer)
{
    const QString problem = Problem("TILLERBY_TEST_IMAP_PORT");
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    IMAPSecureSocket wrong(10);
    wrong.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("imapclient"),
                           QStringLiteral("not the password"));
    try {
        wrong.ConnectServer();
        ADD_FAILURE() << "a wrong password logged in";
    } catch (const EmailControllerException &error) {
        EXPECT_TRUE(error.GetErrorMessage().contains(QStringLiteral("of failed operation :"))) << error.GetErrorMessage().toStdString();
        EXPECT_FALSE(error.GetErrorMessage().contains(QStringLiteral("not the password")));
    }
    IMAPSecureSocket client(10);
    client.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("imapclient"),
                            QStringLiteral("secret"));
    client.ConnectServer();
    try {
        client.CommandSelectMailbox(QStringLiteral("No Such Box"));
        ADD_FAILURE() << "a missing mailbox was selected";
    } catch (const EmailControllerException &error) {
        EXPECT_TRUE(error.GetErrorMessage().contains(QStringLiteral("of failed operation :"))) << error.GetErrorMessage().toStdString();
    }
    EXPECT_EQ(client.GetStatus(), 2);
    client.CommandLogout();
    client.DisconnectServer();
}

// TLS: the certificate and the host name are verified; a name the certificate does not carry fails.
TEST_F(IMAPDovecotTest, SecureConnectionIsVerified)
{
    const QString problem = Problem("TILLERBY_TEST_IMAP_PORT");
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    IMAPSecureSocket client(10);
    client.SetSocketDetails(QStringLiteral("True"), Env("TILLERBY_TEST_DOVECOT_HOST"), QStringLiteral("imapclient"),
                            QStringLiteral("secret"));
    try {
        client.ConnectServer();
        EXPECT_FALSE(client.CommandListMailboxes().isEmpty());
        client.CommandLogout();
        client.DisconnectServer();
    } catch (const EmailControllerException &error) {
        FAIL() << error.GetErrorMessage().toStdString();
    }

    IMAPSecureSocket wrongName(10);
    wrongName.SetSocketDetails(QStringLiteral("true"), Env("TILLERBY_TEST_DOVECOT_WRONG_HOST"),
                               QStringLiteral("imapclient"), QStringLiteral("secret"));
    try {
        wrongName.ConnectServer();
        ADD_FAILURE() << "a certificate for another name was accepted";
    } catch (const EmailControllerException &error) {
        EXPECT_TRUE(error.GetErrorMessage().contains(QStringLiteral("certificate or name could not be verified")))
            << error.GetErrorMessage().toStdString();
    }
    EXPECT_NE(wrongName.GetStatus(), 2);
}

namespace {

// A second mail client on the same mailbox, over a connection of its own: blocking, on the
// test's thread, between two steps of the session under test.
class SecondClient {
public:
    explicit SecondClient(const QString &user)
    {
        pSocket.connectToHost(QStringLiteral("127.0.0.1"), quint16(Env("TILLERBY_TEST_IMAP_PORT").toInt()));
        EXPECT_TRUE(pSocket.waitForConnected(TestSupport::kFarTimeoutMs));
        Line();
        Command("LOGIN \"" + user.toUtf8() + "\" \"secret\"");
        Command("SELECT INBOX");
    }
    ~SecondClient() { Command("LOGOUT"); }
    SecondClient(const SecondClient &) = delete;
    SecondClient &operator=(const SecondClient &) = delete;

    // The reply's lines up to the tagged OK, which the test requires.
    QList<QByteArray> Command(const QByteArray &command, const QByteArray &literal = QByteArray())
    {
        const QByteArray tag = "B" + QByteArray::number(++pTag);
        if (literal.isEmpty()) {
            pSocket.write(tag + ' ' + command + "\r\n");
        } else {
            pSocket.write(tag + ' ' + command + " {" + QByteArray::number(literal.size()) + "}\r\n");
            EXPECT_TRUE(Line().startsWith('+'));
            pSocket.write(literal + "\r\n");
        }
        QList<QByteArray> lines;
        for (QByteArray line = Line(); !line.isEmpty(); line = Line()) {
            if (line.startsWith(tag + ' ')) {
                EXPECT_TRUE(line.startsWith(tag + " OK")) << line.toStdString();
                return lines;
            }
            lines.append(line);
        }
        ADD_FAILURE() << "no reply to " << command.toStdString();
        return lines;
    }
    // Flags the message with this subject deleted; expunges it too unless keep.
    void Delete(const QByteArray &subject, bool keep = false)
    {
        const qint64 uid = Uid(subject);
        ASSERT_GT(uid, 0) << subject.toStdString();
        Command("UID STORE " + QByteArray::number(uid) + " +FLAGS.SILENT (\\Deleted)");
        if (!keep)
            Command("UID EXPUNGE " + QByteArray::number(uid));
    }
    void Undelete(const QByteArray &subject)
    {
        const qint64 uid = Uid(subject);
        ASSERT_GT(uid, 0) << subject.toStdString();
        Command("UID STORE " + QByteArray::number(uid) + " -FLAGS.SILENT (\\Deleted)");
    }
    void Append(const QByteArray &message) { Command("APPEND INBOX", message); }

private:
    qint64 Uid(const QByteArray &subject)
    {
        qint64 uid = 0;
        for (const QByteArray &line : Command("UID SEARCH HEADER Subject \"" + subject + "\""))
            if (line.startsWith("* SEARCH "))
                uid = line.mid(9).trimmed().toLongLong();
        return uid;
    }

    QByteArray Line()
    {
        while (!pSocket.canReadLine())
            if (!pSocket.waitForReadyRead(TestSupport::kFarTimeoutMs))
                return QByteArray();
        return pSocket.readLine().trimmed();
    }

    QTcpSocket pSocket;
    int pTag = 0;
};

QByteArray Order(int n)
{
    const QByteArray id = QByteArray::number(n).rightJustified(2, '0');
    return "From: shop@example.com\r\nSubject: m" + id + "\r\nMessage-ID: <m" + id + "@example.com>\r\n\r\norder " + id + "\r\n";
}

// Subject and whether flagged deleted, of each message in the mailbox.
QList<QPair<QByteArray, bool>> Mailbox(const QString &user, const QString &mailbox)
{
    QList<QPair<QByteArray, bool>> messages;
    const QByteArray out = DoveadmOk({QStringLiteral("fetch"), QStringLiteral("-u"), user, QStringLiteral("uid flags hdr.subject"),
                                      QStringLiteral("mailbox"), mailbox});
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("uid:"))
            messages.append({QByteArray(), false});
        else if (line.startsWith("flags:") && !messages.isEmpty())
            messages.last().second = line.contains("\\Deleted");
        else if (line.startsWith("hdr.subject:") && !messages.isEmpty())
            messages.last().first = line.mid(12).trimmed();
    }
    return messages;
}

// A relay to the test Dovecot that takes MOVE and UIDPLUS out of what the server announces.
void StripMoveAndUidplus(LoopbackProxy &proxy)
{
    proxy.Rewrite(LoopbackProxy::Way::ToClient, [](const QByteArray &bytes) {
        if (!bytes.contains("CAPABILITY"))
            return bytes;
        QByteArray out;
        for (QByteArray line : bytes.split('\n')) {
            if (line.contains("CAPABILITY"))
                line.replace(" MOVE", "").replace(" UIDPLUS", "");
            out += line + '\n';
        }
        out.chop(1);
        return out;
    });
}

// The orders m01 … seeded into the user's INBOX beside an empty "Done", and the session set up
// to log in as the user: straight to the server, or stripped, through the relay.
void SetUpOrders(const QString &user, int orders, LoopbackProxy &proxy, bool stripped, ExtdIMAPSecureSocket &session)
{
    for (int n = 1; n <= orders; ++n)
        ASSERT_TRUE(Seed(user, Order(n)));
    ASSERT_TRUE(CreateMailbox(user, QStringLiteral("Done")));
    StripMoveAndUidplus(proxy);
    gPreferences->SetPreference(QStringLiteral("IMAPPort"),
                                stripped ? QString::number(proxy.Port()) : Env("TILLERBY_TEST_IMAP_PORT"));
    session.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), user, QStringLiteral("secret"));
}

QStringList Subjects(const QList<QPair<QByteArray, bool>> &messages, bool flagged)
{
    QStringList subjects;
    for (const auto &message : messages)
        if (message.second == flagged)
            subjects.append(QString::fromLatin1(message.first));
    subjects.sort();
    return subjects;
}

}

// A run moves every order it reads to Done while another client, on a connection of its own,
// deletes two orders the run has not reached (one low in the mailbox, so that every number above
// it shifts), appends new mail and, where the server cannot expunge by UID, flags a newsletter
// deleted to expunge it itself later. With the server's MOVE and UIDPLUS, and without them (a
// relay strips them from what the server announces). Each order left is read once with its own
// text and moved, nothing the other client changed is read or touched, and the run ends in time.
TEST_F(IMAPDovecotTest, AnotherClientChangesTheMailboxDuringARun)
{
    const QString problem = Problem("TILLERBY_TEST_IMAP_PORT");
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    for (const bool stripped : {false, true}) {
        SCOPED_TRACE(stripped ? "without MOVE and UIDPLUS" : "with MOVE and UIDPLUS");
        const QString user = UniqueUser(stripped ? QStringLiteral("imapchange-plain") : QStringLiteral("imapchange-move"));
        const int orders = 20;
        LoopbackProxy proxy("127.0.0.1", quint16(Env("TILLERBY_TEST_IMAP_PORT").toInt()));
        // A time-out far beyond any test run: a wait the run sat out to its end could not end at all.
        ExtdIMAPSecureSocket session(3600);
        ASSERT_NO_FATAL_FAILURE(SetUpOrders(user, orders, proxy, stripped, session));

        QList<qint32> handedOut;
        QStringList wrongText;
        try {
            session.ConnectServer(QStringLiteral("INBOX"));
            ASSERT_EQ(session.HasCapability("MOVE"), !stripped);
            ASSERT_EQ(session.HasCapability("UIDPLUS"), !stripped);
            qint32 number = 0;
            for (QByteArray text; !(text = session.GetNextMessage(number)).isEmpty();) {
                handedOut.append(number);
                // Seeded in order: the number handed out is the order's.
                if (text != Order(number))
                    wrongText.append(QString::number(number));
                if (handedOut.size() == 3) {
                    SecondClient other(user);
                    other.Delete("m05");
                    other.Delete("m15");
                    other.Append("From: new@example.com\r\nSubject: n1\r\n\r\nnew\r\n");
                    if (stripped)
                        other.Delete("m10", true);
                    other.Append("From: new@example.com\r\nSubject: n2\r\n\r\nnew\r\n");
                }
                session.MoveMessage(QStringLiteral("Done"), number);
            }
            session.DisconnectServer();
        } catch (const EmailControllerException &error) {
            FAIL() << error.GetErrorMessage().toStdString();
        }

        QList<qint32> expected;
        QStringList moved;
        for (int n = orders; n >= 1; --n) {
            if (n == 5 || n == 15 || (stripped && n == 10))
                continue;
            expected.append(n);
            moved.append(QStringLiteral("m%1").arg(n, 2, 10, QLatin1Char('0')));
        }
        moved.sort();
        EXPECT_EQ(handedOut, expected);
        EXPECT_TRUE(wrongText.isEmpty()) << wrongText.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(Subjects(Mailbox(user, QStringLiteral("Done")), false), moved);
        const QList<QPair<QByteArray, bool>> inbox = Mailbox(user, QStringLiteral("INBOX"));
        EXPECT_EQ(Subjects(inbox, false), (QStringList{"n1", "n2"}));
        // Without UIDPLUS the newsletter another client flagged keeps the expunge away: the
        // orders moved stay flagged beside it, and the next selection skips them.
        QStringList flagged;
        if (stripped)
            flagged = QStringList(moved) << QStringLiteral("m10");
        flagged.sort();
        EXPECT_EQ(Subjects(inbox, true), flagged);
        // The report is told how many of them wait.
        EXPECT_EQ(session.GetNoOfMessagesAwaitingExpunge(), stripped ? moved.size() : 0);
    }
}

// A run holds the moves of three orders for one set; before the set goes, another client
// expunges the second. The server refuses the set for it (NO [EXPUNGEISSUED]): the other two are
// moved in the same run, and the second is told gone, not moved. With the server's MOVE and
// UIDPLUS, and without them (a copy and flags, expunged at disconnect).
TEST_F(IMAPDovecotTest, AnOrderAnotherClientExpungesBeforeItsSetIsGoneNotMoved)
{
    const QString problem = Problem("TILLERBY_TEST_IMAP_PORT");
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    for (const bool stripped : {false, true}) {
        SCOPED_TRACE(stripped ? "without MOVE and UIDPLUS" : "with MOVE and UIDPLUS");
        const QString user = UniqueUser(stripped ? QStringLiteral("imapset-plain") : QStringLiteral("imapset-move"));
        LoopbackProxy proxy("127.0.0.1", quint16(Env("TILLERBY_TEST_IMAP_PORT").toInt()));
        ExtdIMAPSecureSocket session(3600);
        ASSERT_NO_FATAL_FAILURE(SetUpOrders(user, 3, proxy, stripped, session));

        QList<qint32> handedOut;
        QList<qint32> gone;
        QList<qint32> refused;
        try {
            session.ConnectServer(QStringLiteral("INBOX"));
            qint32 number = 0;
            while (!session.GetNextMessage(number).isEmpty()) {
                handedOut.append(number);
                EXPECT_TRUE(session.HoldAction(QStringLiteral("Done"), number));
            }
            SecondClient(user).Delete("m02");
            for (const IExtdServer::ActionOutcome &outcome : session.CarryOutHeld()) {
                if (outcome.gone)
                    gone.append(outcome.messageNo);
                if (outcome.refused)
                    refused.append(outcome.messageNo);
            }
            session.DisconnectServer();
        } catch (const EmailControllerException &error) {
            FAIL() << error.GetErrorMessage().toStdString();
        }
        EXPECT_EQ(handedOut, (QList<qint32>{3, 2, 1}));
        EXPECT_EQ(gone, QList<qint32>{2});
        EXPECT_TRUE(refused.isEmpty());
        EXPECT_EQ(Subjects(Mailbox(user, QStringLiteral("Done")), false), (QStringList{"m01", "m03"}));
        EXPECT_TRUE(Mailbox(user, QStringLiteral("INBOX")).isEmpty());
        EXPECT_EQ(session.GetNoOfMessagesAwaitingExpunge(), 0);
    }
}

// On a server without MOVE and UIDPLUS: a run flags four orders and is cut off before its
// expunge. A later session that only looks leaves the mailbox as it is while another client's
// newsletter is flagged deleted (no CLOSE, no EXPUNGE); once nothing but the stopped run's own
// removals is flagged, the next session expunges them, and only them.
TEST_F(IMAPDovecotTest, AStoppedRunsRemovalsAreExpungedLaterAndNothingElse)
{
    const QString problem = Problem("TILLERBY_TEST_IMAP_PORT");
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    const QString user = UniqueUser(QStringLiteral("imapleftover"));
    for (int n = 1; n <= 4; ++n)
        ASSERT_TRUE(Seed(user, Order(n)));
    ASSERT_TRUE(Seed(user, "From: news@example.com\r\nSubject: news\r\n\r\nnews\r\n"));
    LoopbackProxy proxy("127.0.0.1", quint16(Env("TILLERBY_TEST_IMAP_PORT").toInt()));
    StripMoveAndUidplus(proxy);
    gPreferences->SetPreference(QStringLiteral("IMAPPort"), QString::number(proxy.Port()));
    // A session over the relay: what it is handed, after what the use did.
    const auto session = [&](const std::function<void(ExtdIMAPSecureSocket &, qint32, const QByteArray &)> &use) {
        ExtdIMAPSecureSocket s(10);
        s.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), user, QStringLiteral("secret"));
        int handedOut = 0;
        try {
            s.ConnectServer(QStringLiteral("INBOX"));
            EXPECT_FALSE(s.HasCapability("UIDPLUS"));
            qint32 number = 0;
            for (QByteArray text; !(text = s.GetNextMessage(number)).isEmpty(); ++handedOut)
                use(s, number, text);
            s.DisconnectServer();
        } catch (const EmailControllerException &error) {
            ADD_FAILURE() << error.GetErrorMessage().toStdString();
        }
        return handedOut;
    };
    const QStringList orders{"m01", "m02", "m03", "m04"};

    // Cut off before its expunge: nothing is sent after the last removal.
    ExtdIMAPSecureSocket stopped(10);
    stopped.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), user, QStringLiteral("secret"));
    try {
        stopped.ConnectServer(QStringLiteral("INBOX"));
        qint32 number = 0;
        for (QByteArray text; !(text = stopped.GetNextMessage(number)).isEmpty();)
            if (text.contains("Subject: m"))
                stopped.RemoveMessage(number);
        stopped.DropConnection();
    } catch (const EmailControllerException &error) {
        FAIL() << error.GetErrorMessage().toStdString();
    }
    EXPECT_EQ(Subjects(Mailbox(user, QStringLiteral("INBOX")), true), orders);

    SecondClient(user).Delete("news", true);
    EXPECT_EQ(session([](ExtdIMAPSecureSocket &, qint32, const QByteArray &) {}), 0);
    EXPECT_EQ(Subjects(Mailbox(user, QStringLiteral("INBOX")), true), QStringList(orders) << QStringLiteral("news"));

    SecondClient(user).Undelete("news");
    EXPECT_EQ(session([](ExtdIMAPSecureSocket &, qint32, const QByteArray &text) { EXPECT_TRUE(text.contains("Subject: news")); }), 1);
    const QList<QPair<QByteArray, bool>> inbox = Mailbox(user, QStringLiteral("INBOX"));
    EXPECT_EQ(Subjects(inbox, false), QStringList{"news"});
    EXPECT_TRUE(Subjects(inbox, true).isEmpty());
}
