#include "common/Globals.h"
#include "errors/EmailControllerException.h"
#include "errors/Errors.h"
#include "services/Preferences.h"
#include "sources/server/IMAPSecureSocket.h"

#include "DovecotPeer.h"
#include "ServerTestGlobals.h"

#include <gtest/gtest.h>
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
    const QString user = QStringLiteral("imapclient%1").arg(QCoreApplication::applicationPid());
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
