#include "BuildInfo.h"
#include "ScriptedServer.h"
#include "ServerOutcome.h"
#include "ServerTestGlobals.h"
#include "app/Globals.h"
#include "app/Preferences.h"
#include "errors/Errors.h"
#include "sources/server/ExtdIMAPSecureSocket.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kProduct = QLatin1String(BuildInfo::kProductName);
const QByteArray kLogin = "S: * OK ready\nC: A0001 LOGIN \"anna\" \"secret\"\nS: A0001 OK Logged in\n"
                          "C: A0002 LIST \"\" \"*\"\nS: * LIST () \"/\" INBOX\nS: * LIST () \"/\" \"Sent Items\"\n"
                          "S: A0002 OK done\n";

class ExtdIMAPSecureSocketTest : public ::testing::Test {
protected:
    std::unique_ptr<ExtdIMAPSecureSocket> Session(const ScriptedServer &server)
    {
        gPreferences->SetPreference(QStringLiteral("IMAPPort"), QString::number(server.Port()));
        gTagPrefixSequence = 0; // every scripted dialogue uses the tag letter A
        auto session = std::make_unique<ExtdIMAPSecureSocket>(5);
        session->SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"),
                                  QStringLiteral("secret"));
        return session;
    }

    ServerTestGlobals pGlobals;
};

}

TEST_F(ExtdIMAPSecureSocketTest, OneSelectionFromConnectToExpunge)
{
    ScriptedServer server(ScriptedServer::Fixture(QStringLiteral("imap/adapter-session.txt")));
    auto session = Session(server);
    ASSERT_EQ(Attempt([&] { session->ConnectServer(QStringLiteral("inbox")); }).kind, "none") << server.Report().toStdString();
    EXPECT_EQ(session->GetListOfMailboxes(), QStringLiteral("INBOX,Sent Items"));
    EXPECT_EQ(session->GetNoOfMessagesAvailable(), 5);
    EXPECT_EQ(session->GetMessageIndex(), 6);
    // Connecting again while logged in, even to another mailbox, sends nothing and keeps the place.
    session->ConnectServer(QStringLiteral("Sent Items"));

    qint32 number = 0;
    EXPECT_EQ(session->GetNextMessage(number), QByteArray("Subject: five\r\r5\r"));
    EXPECT_EQ(number, 5);
    EXPECT_EQ(session->GetNextMessage(number, 40), QByteArray("Subject: four\r\r"));
    EXPECT_EQ(number, 4);
    EXPECT_EQ(session->GetNextMessageSummary(number), QByteArray("Subject: three\r\r"));
    EXPECT_EQ(number, 3);
    EXPECT_EQ(session->GetMessageBody(3), QByteArray("3\r"));

    session->RemoveMessage(4);
    session->RemoveMessage(4);
    session->MoveMessage(QStringLiteral("Sent Items"), 2);
    EXPECT_TRUE(session->HasMoreEmail());

    session->ResetServer();
    QList<qint32> handedOut;
    QList<QByteArray> texts;
    for (QByteArray text; !(text = session->GetNextMessage(number, 100)).isEmpty();) {
        handedOut.append(number);
        texts.append(text);
    }
    EXPECT_EQ(handedOut, (QList<qint32>{5, 3, 1}));
    EXPECT_EQ(texts.value(1), QByteArray("Subject: three\r\r")); // 300 bytes: header only
    EXPECT_EQ(number, -1);
    EXPECT_EQ(session->GetMessageIndex(), 0);
    EXPECT_FALSE(session->HasMoreEmail());
    EXPECT_EQ(session->GetNoOfMessagesAvailable(), 5); // removals do not lower the count

    session->ResetServer();
    EXPECT_EQ(session->GetNextMessage(number, 21), QByteArray("Subject: five\r\r5\r"));

    ASSERT_EQ(Attempt([&] { session->DisconnectServer(); }).kind, "none") << server.Report().toStdString();
    EXPECT_EQ(session->GetStatus(), 0);
    EXPECT_TRUE(server.Finished()) << server.Report().toStdString();
}

// What is sent from the end of the selection onwards, by what the session did.
TEST_F(ExtdIMAPSecureSocketTest, DisconnectSendsWhatTheSessionNeeds)
{
    const QString missing = "2;IMAP server connection failed;" + kProduct
                            + " has failed to connect to the IMAP server '127.0.0.1' because the required mailbox "
                              "(Archive) could not be located on the server.";
    struct Case {
        const char *name;
        QByteArray transcript;
        std::function<void(ExtdIMAPSecureSocket &)> use;
        QString outcome;
        QString message;
    };
    const QByteArray select = "C: A0003 SELECT \"INBOX\"\nS: * 2 EXISTS\nS: A0003 OK done\n";
    const Case cases[] = {
        {"nothing removed: close and logout", kLogin + select + "C: A0004 CLOSE\nS: A0004 OK\nC: A0005 LOGOUT\nS: A0005 OK\nX:\n",
         [](ExtdIMAPSecureSocket &s) { s.ConnectServer(QStringLiteral("INBOX")); }, "none", QString()},
        {"no mailbox selected: logout only", kLogin + "C: A0003 LOGOUT\nS: A0003 OK\nX:\n",
         [](ExtdIMAPSecureSocket &s) { s.ConnectServer(); }, "none", QString()},
        {"missing input mailbox: no selection, logout without close", kLogin + "C: A0003 LOGOUT\nS: A0003 OK\nX:\n",
         [](ExtdIMAPSecureSocket &s) { s.ConnectServer(QStringLiteral("Archive")); }, "controller", missing},
        {"dropped after a removal: nothing more", kLogin + select + "C: A0004 STORE 2 FLAGS.SILENT (\\Deleted)\nS: A0004 OK\n",
         [](ExtdIMAPSecureSocket &s) {
             s.ConnectServer(QStringLiteral("INBOX"));
             s.RemoveMessage(2);
             s.DropConnection();
         },
         "none", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.transcript);
        auto session = Session(server);
        const ServerOutcome outcome = Attempt([&] { c.use(*session); });
        EXPECT_EQ(outcome.kind, c.outcome);
        EXPECT_EQ(outcome.message.toStdString(), c.message.toStdString());
        EXPECT_EQ(Attempt([&] { session->DisconnectServer(); }).kind, "none");
        EXPECT_EQ(session->GetStatus(), 0);
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); }, 2000)) << server.Report().toStdString();
        // The listing stays readable after the disconnect.
        EXPECT_EQ(session->GetListOfMailboxes(), QStringLiteral("INBOX,Sent Items"));
    }
}

TEST_F(ExtdIMAPSecureSocketTest, EmptyMailbox)
{
    ScriptedServer server(kLogin + "C: A0003 SELECT \"INBOX\"\nS: * 0 EXISTS\nS: A0003 OK done\n");
    auto session = Session(server);
    ASSERT_EQ(Attempt([&] { session->ConnectServer(QStringLiteral("INBOX")); }).kind, "none") << server.Report().toStdString();
    EXPECT_EQ(session->GetNoOfMessagesAvailable(), 0);
    EXPECT_FALSE(session->HasMoreEmail());
    qint32 number = 7;
    EXPECT_EQ(session->GetNextMessage(number), QByteArray());
    EXPECT_EQ(number, -1);
    EXPECT_TRUE(server.Finished()) << server.Report().toStdString();
}

// Before any connect (or after a lost link) the fetches hand out nothing and send nothing; only
// a body asked for raises, since the message it belongs to cannot be completed.
TEST_F(ExtdIMAPSecureSocketTest, NotLoggedIn)
{
    ScriptedServer server("");
    auto session = Session(server);
    qint32 number = 7;
    EXPECT_EQ(session->GetNextMessage(number), QByteArray());
    EXPECT_EQ(session->GetNextMessage(number, 10), QByteArray());
    EXPECT_EQ(session->GetNextMessageSummary(number), QByteArray());
    EXPECT_EQ(number, 7);
    session->RemoveMessage(1);
    session->MoveMessage(QStringLiteral("Sent Items"), 1);
    const ServerOutcome body = Attempt([&] { session->GetMessageBody(1); });
    EXPECT_EQ(body.kind, "controller");
    EXPECT_EQ(body.message.toStdString(),
              ("2;Connection lost to IMAP email server;" + kProduct
               + " has unexpectedly lost its connection to the IMAP server (127.0.0.1) and therefore cannot proceed "
                 "until the connection is reestablished.")
                  .toStdString());
    session->DisconnectServer();
    EXPECT_EQ(server.Connections, 0);
}

// A link lost in the middle of the mailbox ends the definition with the lost-connection
// exception; after ResetConnection the next connect selects afresh.
TEST_F(ExtdIMAPSecureSocketTest, LinkLostMidMailbox)
{
    ScriptedServer server(kLogin + "C: A0003 SELECT \"INBOX\"\nS: * 2 EXISTS\nS: A0003 OK done\n"
                                   "C: A0004 FETCH 2 BODY.PEEK[]\nS: * 2 FETCH (BODY[] {50}\nS: Subject: cut\nX:\n");
    auto session = Session(server);
    ASSERT_EQ(Attempt([&] { session->ConnectServer(QStringLiteral("INBOX")); }).kind, "none");
    qint32 number = 0;
    const ServerOutcome outcome = Attempt([&] { session->GetNextMessage(number); });
    EXPECT_EQ(outcome.kind, "disconnection") << outcome.message.toStdString();
    EXPECT_EQ(session->GetStatus(), 0);
    session->DisconnectServer();
    session->ResetConnection();
    EXPECT_EQ(session->GetNoOfMessagesAvailable(), 0);
    EXPECT_EQ(session->GetMessageIndex(), 0);
    EXPECT_EQ(session->GetListOfMailboxes(), QStringLiteral("INBOX,Sent Items"));
    EXPECT_TRUE(server.Finished()) << server.Report().toStdString();
}
