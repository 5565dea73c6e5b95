#include "common/Globals.h"
#include "errors/EmailControllerException.h"
#include "errors/Errors.h"
#include "sources/server/ExtdPOP3SecureSocket.h"

#include "DovecotPeer.h"
#include "ServerOutcome.h"
#include "ServerTestGlobals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// Against the real server started by tests/servers/start-dovecot.sh. Each test logs in as a user
// of its own, so its mailbox is its own.
namespace {

using namespace DovecotPeer;

QByteArray SeedMessage(const char *subject)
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
            ASSERT_TRUE(Seed(user, SeedMessage(subject)));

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
        EXPECT_EQ(session.GetNextMessage(number), SeedMessage("three"));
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
         QStringLiteral("the supplied user name or password is invalid (the server said \"[AUTH] Authentication failed.\").")},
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

namespace {

QByteArray Numbered(int number)
{
    return SeedMessage(qPrintable(QStringLiteral("m%1").arg(number, 2, 10, QLatin1Char('0'))));
}

int NumberOf(const QByteArray &message)
{
    const qsizetype at = message.indexOf("Subject: m");
    return at < 0 ? -1 : message.mid(at + 10, 2).toInt();
}

// A loopback relay in front of the server that the test can cut: every link through it closes
// at once, as a lost network would close it.
class CuttableLink : public QObject {
public:
    explicit CuttableLink(quint16 target)
    {
        pServer.listen(QHostAddress::LocalHost);
        QObject::connect(&pServer, &QTcpServer::newConnection, this, [this, target] {
            while (QTcpSocket *client = pServer.nextPendingConnection()) {
                auto *upstream = new QTcpSocket(this);
                client->setParent(this);
                pLinks.append(qMakePair(QPointer<QTcpSocket>(client), QPointer<QTcpSocket>(upstream)));
                QObject::connect(client, &QIODevice::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
                QObject::connect(upstream, &QIODevice::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
                QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
                QObject::connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
                upstream->connectToHost(QHostAddress::LocalHost, target);
            }
        });
    }
    quint16 Port() const { return pServer.serverPort(); }
    void Cut()
    {
        for (const auto &link : pLinks) {
            link.first->abort();
            link.second->abort();
        }
    }

private:
    QTcpServer pServer;
    QList<QPair<QPointer<QTcpSocket>, QPointer<QTcpSocket>>> pLinks;
};

// One run over the mailbox through a relay, newest first, deleting each message handed out
// except every tenth (kept, as a failed one would be). With cutAfter > 0, cut ends the run right
// after that many deletions. The numbers of the messages handed out, in order.
QList<int> DeletingRun(const QString &user, int cutAfter = 0,
                       const std::function<void(ExtdPOP3SecureSocket &, CuttableLink &)> &cut = {},
                       QList<int> *deletedOut = nullptr, const std::function<void(int)> &afterDeletion = {},
                       qint32 timeoutSeconds = 10)
{
    QList<int> handedOut;
    CuttableLink link(quint16(Env("TILLERBY_TEST_POP3_PORT").toInt()));
    ExtdPOP3SecureSocket session(timeoutSeconds);
    session.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), user, QStringLiteral("secret"));
    session.Port = link.Port();
    session.ConnectServer();
    int deletions = 0;
    while (true) {
        qint32 number = 0;
        const QByteArray message = session.GetNextMessage(number);
        if (message.isEmpty())
            break;
        const int subject = NumberOf(message);
        handedOut.append(subject);
        if (subject % 10 == 0)
            continue;
        session.RemoveMessage(number);
        if (deletedOut)
            deletedOut->append(subject);
        if (afterDeletion)
            afterDeletion(deletions + 1);
        if (++deletions == cutAfter) {
            cut(session, link);
            return handedOut;
        }
    }
    session.DisconnectServer();
    return handedOut;
}

QList<int> Descending(int from, int to)
{
    QList<int> numbers;
    for (int number = from; number >= to; --number)
        numbers.append(number);
    return numbers;
}

}

// Deletions take effect only at QUIT, so the session ends with QUIT every so many deletions:
// a run cut off after 40 deletions (its process gone, or its link) leaves fewer than that many
// processed messages behind, each message is handed out once per run in order, and the next run
// finishes the rest.
TEST_F(POP3DovecotTest, CutOffRunLeavesFewProcessedMessagesBehind)
{
    constexpr int kMessages = 60;
    constexpr int kCutAfter = 40;
    // What a run cut off at any point may leave behind of what it processed.
    constexpr int kMostLeftBehind = 24;
    static_assert(ExtdPOP3SecureSocket::kDeletionsPerSession - 1 <= kMostLeftBehind);
    struct Case {
        const char *tag;
        std::function<void(ExtdPOP3SecureSocket &, CuttableLink &)> cut;
    };
    const Case cases[] = {
        {"process-gone", [](ExtdPOP3SecureSocket &session, CuttableLink &) { session.DropConnection(); }},
        {"link-lost",
         [](ExtdPOP3SecureSocket &session, CuttableLink &link) {
             link.Cut();
             // The next message may have come before the cut; its deletion then finds the link gone.
             qint32 number = 0;
             EXPECT_EQ(Attempt([&] {
                           session.GetNextMessage(number);
                           session.RemoveMessage(number);
                       }).kind,
                       "disconnection");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        const QString user = PopUser(c.tag);
        for (int number = 1; number <= kMessages; ++number)
            ASSERT_TRUE(Seed(user, Numbered(number)));

        QList<int> deleted;
        QList<int> firstRun;
        try {
            firstRun = DeletingRun(user, kCutAfter, c.cut, &deleted);
        } catch (const EmailControllerException &error) {
            FAIL() << error.GetErrorMessage().toStdString();
        }
        // m60 down to m16: 45 handed out, 40 of them deleted (the tens kept).
        EXPECT_EQ(firstRun, Descending(kMessages, 16));
        ASSERT_EQ(deleted.size(), kCutAfter);

        QList<int> left;
        for (const QByteArray &message : MaildirMessages(user))
            left.append(NumberOf(message));
        int processedLeft = 0;
        for (int number : left)
            processedLeft += deleted.contains(number) ? 1 : 0;
        EXPECT_LE(processedLeft, kMostLeftBehind);
        EXPECT_EQ(processedLeft, kCutAfter % ExtdPOP3SecureSocket::kDeletionsPerSession);
        EXPECT_EQ(left.size(), kMessages - (kCutAfter - processedLeft));

        std::sort(left.begin(), left.end(), std::greater<int>());
        QList<int> secondRun;
        try {
            secondRun = DeletingRun(user);
        } catch (const EmailControllerException &error) {
            FAIL() << error.GetErrorMessage().toStdString();
        }
        EXPECT_EQ(secondRun, left);
        QList<int> kept;
        for (const QByteArray &message : MaildirMessages(user))
            kept.append(NumberOf(message));
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, (QList<int>{10, 20, 30, 40, 50, 60}));
    }
}

// While the run's first session is open a second client takes a message the run has not reached
// (RETR, DELE, QUIT) and a message of the same size arrives. The server has UIDL: the new session
// finds every message the run has yet to take under its new number, the one taken is neither
// handed out nor deleted, the new one waits for the next run, and each deletion removes the
// message that was handed out.
TEST_F(POP3DovecotTest, MailboxChangedByASecondClientIsFollowedByUniqueId)
{
    const QString user = PopUser("changed");
    for (int number = 1; number <= 40; ++number)
        ASSERT_TRUE(Seed(user, Numbered(number)));
    const auto secondClient = [&user](int deletions) {
        if (deletions != 1)
            return;
        ExtdPOP3SecureSocket other(10);
        other.SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), user, QStringLiteral("secret"));
        other.Port = Env("TILLERBY_TEST_POP3_PORT").toInt();
        const ServerOutcome outcome = Attempt([&] {
            other.ConnectServer();
            qint32 number = 0;
            for (QByteArray header = other.GetNextMessageSummary(number); !header.isEmpty();
                 header = other.GetNextMessageSummary(number)) {
                if (NumberOf(header) == 5)
                    other.RemoveMessage(number);
            }
            other.DisconnectServer();
        });
        EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
        EXPECT_EQ(Numbered(41).size(), Numbered(5).size());
        EXPECT_TRUE(Seed(user, Numbered(41)));
    };
    QList<int> handedOut;
    try {
        // A time-out far beyond any test run: a wait the run sat out to its end could not end at all.
        handedOut = DeletingRun(user, 0, {}, nullptr, secondClient, 3600);
    } catch (const EmailControllerException &error) {
        FAIL() << error.GetErrorMessage().toStdString();
    }
    QList<int> expected = Descending(40, 1);
    expected.removeOne(5);
    EXPECT_EQ(handedOut, expected);
    QList<int> left;
    for (const QByteArray &message : MaildirMessages(user))
        left.append(NumberOf(message));
    std::sort(left.begin(), left.end(), std::greater<int>());
    EXPECT_EQ(left, (QList<int>{41, 40, 30, 20, 10}));
}
