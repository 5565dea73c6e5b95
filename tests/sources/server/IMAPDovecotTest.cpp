#include "app/Globals.h"
#include "app/Preferences.h"
#include "errors/EmailControllerException.h"
#include "errors/Errors.h"
#include "sources/server/IMAPSecureSocket.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

// Against the real server started by tests/servers/start-dovecot.sh. Each test logs in as a user
// of its own (the test Dovecot lets any name in with the password "secret").
namespace {

QString DovecotEnv(const char *name)
{
    return qEnvironmentVariable(name);
}

QString ImapPeerProblem()
{
    if (DovecotEnv("TILLERBY_TEST_DOVECOT_CONF").isEmpty() || DovecotEnv("TILLERBY_TEST_CA").isEmpty())
        return QStringLiteral("TILLERBY_TEST_DOVECOT_CONF and TILLERBY_TEST_CA are not set: start the test Dovecot "
                              "with tests/servers/start-dovecot.sh and load the env file it writes (./test does both)");
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(DovecotEnv("TILLERBY_TEST_IMAP_PORT").toInt()));
    if (!probe.waitForConnected(3000))
        return QStringLiteral("the test Dovecot does not answer on 127.0.0.1:") + DovecotEnv("TILLERBY_TEST_IMAP_PORT");
    return QString();
}

QByteArray Doveadm(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess doveadm;
    doveadm.start(QStringLiteral("doveadm"), QStringList{QStringLiteral("-c"), DovecotEnv("TILLERBY_TEST_DOVECOT_CONF")} + arguments);
    doveadm.write(input);
    doveadm.closeWriteChannel();
    doveadm.waitForFinished(20000);
    EXPECT_EQ(doveadm.exitCode(), 0) << arguments.join(' ').toStdString() << ": " << doveadm.readAllStandardError().constData();
    return doveadm.readAllStandardOutput();
}

QByteArray WithCr(QByteArray text)
{
    return text.replace("\r\n", "\r");
}

class IMAPDovecotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sPlain = new QSslConfiguration(QSslConfiguration::defaultConfiguration());
        // Trusted for this process only, the way a user's trust store would hold it.
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificates(QSslCertificate::fromPath(DovecotEnv("TILLERBY_TEST_CA")));
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    static void TearDownTestSuite()
    {
        QSslConfiguration::setDefaultConfiguration(*sPlain);
        delete sPlain;
        sPlain = nullptr;
    }
    void SetUp() override
    {
        gError = new Errors;
        pPreferences = std::make_unique<Preferences>();
        gPreferences = pPreferences.get();
        gPreferences->SetPreference(QStringLiteral("IMAPPort"), DovecotEnv("TILLERBY_TEST_IMAP_PORT"));
        gPreferences->SetPreference(QStringLiteral("IMAPSSLPort"), DovecotEnv("TILLERBY_TEST_IMAPS_PORT"));
    }
    void TearDown() override
    {
        gPreferences = nullptr;
        pPreferences.reset();
        delete gError;
        gError = nullptr;
    }

    static QSslConfiguration *sPlain;
    std::unique_ptr<Preferences> pPreferences;
};

QSslConfiguration *IMAPDovecotTest::sPlain = nullptr;

}

TEST_F(IMAPDovecotTest, WholeMailboxDialogue)
{
    const QString problem = ImapPeerProblem();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    const QString user = QStringLiteral("imapclient%1").arg(QCoreApplication::applicationPid());
    const QList<QByteArray> messages{
        "From: one@example.com\r\nSubject: First\r\n\r\nOldest body\r\n",
        "From: two@example.com\r\nSubject: Second\r\n\r\nA0005 OK looks like a completion\r\n)\r\n",
        "From: three@example.com\r\nSubject: Third\r\n\r\nNewest body\r\nlast line without end"};
    for (const QByteArray &message : messages)
        Doveadm({QStringLiteral("save"), QStringLiteral("-u"), user, QStringLiteral("-m"), QStringLiteral("INBOX")}, message);
    Doveadm({QStringLiteral("mailbox"), QStringLiteral("create"), QStringLiteral("-u"), user, QStringLiteral("Sent Items")});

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
        EXPECT_EQ(client.CommandFetchMessage(3), WithCr(messages[2]));
        EXPECT_EQ(client.CommandFetchMessage(2), WithCr(messages[1]));
        EXPECT_EQ(client.CommandFetchMessageSize(3), messages[2].size());
        EXPECT_EQ(client.CommandFetchMessageHeaders(1), QByteArray("From: one@example.com\rSubject: First\r\r"));
        EXPECT_EQ(client.CommandFetchMessageBody(1), QByteArray("Oldest body\r"));
        // Peeking leaves every message unread.
        EXPECT_FALSE(Doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), user, QStringLiteral("flags"),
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
    const QByteArray inbox = Doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), user, QStringLiteral("hdr.subject"),
                                      QStringLiteral("mailbox"), QStringLiteral("INBOX")});
    EXPECT_TRUE(inbox.contains("First"));
    EXPECT_FALSE(inbox.contains("Second"));
    EXPECT_FALSE(inbox.contains("Third"));
    const QByteArray sent = Doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), user, QStringLiteral("hdr.subject"),
                                     QStringLiteral("mailbox"), QStringLiteral("Sent Items")});
    EXPECT_TRUE(sent.contains("Second"));
}

TEST_F(IMAPDovecotTest, RefusalsFromTheRealServer)
{
    const QString problem = ImapPeerProblem();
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
    const QString problem = ImapPeerProblem();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    IMAPSecureSocket client(10);
    client.SetSocketDetails(QStringLiteral("True"), DovecotEnv("TILLERBY_TEST_DOVECOT_HOST"), QStringLiteral("imapclient"),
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
    wrongName.SetSocketDetails(QStringLiteral("true"), DovecotEnv("TILLERBY_TEST_DOVECOT_WRONG_HOST"),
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
