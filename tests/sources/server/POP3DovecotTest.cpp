#include "app/Globals.h"
#include "errors/EmailControllerException.h"
#include "errors/Errors.h"
#include "sources/server/ExtdPOP3SecureSocket.h"

#include "DovecotPeer.h"
#include "ServerTestGlobals.h"

#include <gtest/gtest.h>

// Against the real server started by tests/servers/start-dovecot.sh. Each test logs in as a user
// of its own, so its mailbox is its own.
namespace {

using namespace DovecotPeer;

QByteArray Message(const char *subject)
{
    return QByteArray("From: a@example.com\r\nSubject: ") + subject + "\r\n\r\nbody of " + subject + "\r\n";
}

QString PopUser(const char *tag)
{
    return UniqueUser(QStringLiteral("pop3-") + QLatin1String(tag));
}

class POP3DovecotTest : public DovecotTest {
protected:
    ServerTestGlobals pGlobals;
};

}

TEST_F(POP3DovecotTest, FetchRemoveAndQuitOverPlainAndTLS)
{
    struct Case {
        const char *tag;
        const char *ssl;
        const char *portVariable;
    };
    for (const Case &c : {Case{"tls", "True", "TILLERBY_TEST_POP3S_PORT"}, Case{"plain", "false", "TILLERBY_TEST_POP3_PORT"}}) {
        SCOPED_TRACE(c.tag);
        const QString user = PopUser(c.tag);
        for (const char *subject : {"one", "two", "three"})
            ASSERT_TRUE(Seed(user, Message(subject)));

        ExtdPOP3SecureSocket session(10);
        session.SetSocketDetails(QLatin1String(c.ssl), Env("TILLERBY_TEST_DOVECOT_HOST"), user, QStringLiteral("secret"));
        EXPECT_EQ(session.Secure, QByteArray(c.ssl) == "True");
        session.Port = Env(c.portVariable).toInt();
        try {
            session.ConnectServer();
        } catch (const EmailControllerException &error) {
            FAIL() << error.GetErrorMessage().toStdString();
        }
        EXPECT_EQ(session.GetNoOfMessagesAvailable(), 3);

        qint32 number = 0;
        // Newest first, byte for byte as stored.
        EXPECT_EQ(session.GetNextMessage(number), Message("three"));
        EXPECT_EQ(number, 3);
        const QByteArray header = session.GetNextMessageSummary(number);
        EXPECT_EQ(number, 2);
        EXPECT_TRUE(header.contains("Subject: two")) << header.toStdString();
        EXPECT_FALSE(header.contains("body of")) << header.toStdString();
        EXPECT_EQ(session.GetMessageBody(2), "body of two");

        session.RemoveMessage(3);
        EXPECT_EQ(MaildirMessages(user).size(), 3); // DELE takes effect only at QUIT
        session.DisconnectServer();
        EXPECT_EQ(session.GetStatus(), 0);

        const QList<QByteArray> left = MaildirMessages(user);
        EXPECT_EQ(left.size(), 2);
        for (const QByteArray &message : left)
            EXPECT_FALSE(message.contains("Subject: three"));
    }
}

// Refused logins and peers: the reason says why, and the status is back at 0.
TEST_F(POP3DovecotTest, Refusals)
{
    struct Case {
        const char *name;
        QString host;
        QString password;
        bool trustTestCA;
        QString reason;
    };
    const Case cases[] = {
        {"wrong password", Env("TILLERBY_TEST_DOVECOT_HOST"), QStringLiteral("wrong"), true,
         QStringLiteral("the supplied user name or password is invalid.")},
        {"untrusted certificate", Env("TILLERBY_TEST_DOVECOT_HOST"), QStringLiteral("secret"), false,
         QStringLiteral("the server's certificate or name could not be verified (")},
        {"name not in the certificate", Env("TILLERBY_TEST_DOVECOT_WRONG_HOST"), QStringLiteral("secret"), true,
         QStringLiteral("the server's certificate or name could not be verified (")},
    };
    const QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSslConfiguration::setDefaultConfiguration(c.trustTestCA ? trusting : sTrust->Plain());
        ExtdPOP3SecureSocket session(10);
        session.SetSocketDetails(QStringLiteral("TRUE"), c.host, PopUser("refusals"), c.password);
        session.Port = Env("TILLERBY_TEST_POP3S_PORT").toInt();
        QString message;
        try {
            session.ConnectServer();
        } catch (const EmailControllerException &error) {
            message = error.GetErrorMessage();
        }
        EXPECT_TRUE(message.startsWith(QStringLiteral("2;POP server connection failed;"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("because ") + c.reason)) << message.toStdString();
        EXPECT_FALSE(message.contains(c.password)) << message.toStdString();
        EXPECT_EQ(session.GetStatus(), 0);
    }
    QSslConfiguration::setDefaultConfiguration(trusting);
}
