#include "BuildInfo.h"
#include "ScriptedServer.h"
#include "ServerOutcome.h"
#include "ServerTestGlobals.h"
#include "common/Globals.h"
#include "errors/EmailControllerException.h"
#include "errors/EmailMessageExceptions.h"
#include "errors/Errors.h"
#include "services/Preferences.h"
#include "sources/server/ExtdIMAPSecureSocket.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

const QString kProduct = QLatin1String(BuildInfo::kProductName);
const QByteArray kLogin = "S: * OK ready\nC: A0001 LOGIN \"anna\" \"secret\"\nS: A0001 OK Logged in\n"
                          "C: A0002 LIST \"\" \"*\"\nS: * LIST () \"/\" INBOX\nS: * LIST () \"/\" \"Sent Items\"\n"
                          "S: A0002 OK done\n";
// The listing after a selection of two messages, none flagged deleted.
const QByteArray kStates2 = "C: A0004 FETCH 1:* (UID FLAGS RFC822.SIZE)\nS: * 1 FETCH (UID 7 FLAGS () RFC822.SIZE 30)\n"
                            "S: * 2 FETCH (UID 8 FLAGS () RFC822.SIZE 50)\nS: A0004 OK\n";

class ExtdIMAPSecureSocketTest : public ::testing::Test {
protected:
    std::unique_ptr<ExtdIMAPSecureSocket> Session(const ScriptedServer &server, qint32 timeoutSeconds = 5)
    {
        gPreferences->SetPreference(QStringLiteral("IMAPPort"), QString::number(server.Port()));
        gTagPrefixSequence = 0; // every scripted dialogue uses the tag letter A
        auto session = std::make_unique<ExtdIMAPSecureSocket>(timeoutSeconds);
        session->SetSocketDetails(QStringLiteral("false"), QStringLiteral("127.0.0.1"), QStringLiteral("anna"),
                                  QStringLiteral("secret"));
        return session;
    }

    // What MoveOutcomes moves: message 2 alone (single), or every message held for one set; into
    // the mailbox. Where first names a mailbox, message 3 goes there alone first, as soon as it is
    // handed out, and (reconnect) the session then ends and starts anew, handing the rest out again.
    struct Moves {
        bool single = false;
        QString into = QStringLiteral("Done");
        QString first = QString();
        bool reconnect = false;
    };
    // Against a server playing ThreeReadAhead(capabilities) and then the dialogue: selects INBOX,
    // hands out every message and moves them as moves says, and disconnects. Each message's
    // outcome in order ("moved", "gone", "refused"), each failure shown to check first; the
    // session must end as ending says.
    using FailureCheck = std::function<void(qint32, const EmailControllerException &)>;
    QStringList MoveOutcomes(const QByteArray &capabilities, const QByteArray &dialogue, const Moves &moves,
                             const FailureCheck &check, const QString &ending = QStringLiteral("none"));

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
    EXPECT_EQ(session->GetNextMessage(number), QByteArray("Subject: five\r\n\r\n5\r\n"));
    EXPECT_EQ(number, 5);
    EXPECT_EQ(session->GetNextMessage(number, 40), QByteArray("Subject: four\r\n\r\n"));
    EXPECT_EQ(number, 4);
    EXPECT_EQ(session->GetNextMessageSummary(number), QByteArray("Subject: three\r\n\r\n"));
    EXPECT_EQ(number, 3);
    EXPECT_EQ(session->GetMessageBody(3), QByteArray("3\r\n"));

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
    EXPECT_EQ(texts.value(1), QByteArray("Subject: three\r\n\r\n")); // 300 bytes: header only
    EXPECT_EQ(number, -1);
    EXPECT_EQ(session->GetMessageIndex(), 0);
    EXPECT_FALSE(session->HasMoreEmail());
    EXPECT_EQ(session->GetNoOfMessagesAvailable(), 5); // removals do not lower the count

    session->ResetServer();
    EXPECT_EQ(session->GetNextMessage(number, 21), QByteArray("Subject: five\r\n\r\n5\r\n"));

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
    const QByteArray select = "C: A0003 SELECT \"INBOX\"\nS: * 2 EXISTS\nS: A0003 OK done\n" + kStates2;
    const Case cases[] = {
        // CLOSE would expunge what another client flagged deleted.
        {"nothing removed: logout alone, no close", kLogin + select + "C: A0005 LOGOUT\nS: A0005 OK\nX:\n",
         [](ExtdIMAPSecureSocket &s) { s.ConnectServer(QStringLiteral("INBOX")); }, "none", QString()},
        {"no mailbox selected: logout only", kLogin + "C: A0003 LOGOUT\nS: A0003 OK\nX:\n",
         [](ExtdIMAPSecureSocket &s) { s.ConnectServer(); }, "none", QString()},
        {"missing input mailbox: no selection, logout without close", kLogin + "C: A0003 LOGOUT\nS: A0003 OK\nX:\n",
         [](ExtdIMAPSecureSocket &s) { s.ConnectServer(QStringLiteral("Archive")); }, "controller", missing},
        {"removed, only ours flagged: expunge and logout",
         kLogin + select + "C: A0005 UID STORE 8 +FLAGS.SILENT (\\Deleted)\nS: A0005 OK\nC: A0006 UID SEARCH DELETED\n"
                           "S: * SEARCH 8\nS: A0006 OK\nC: A0007 EXPUNGE\nS: * 2 EXPUNGE\nS: A0007 OK\n"
                           "C: A0008 LOGOUT\nS: A0008 OK\nX:\n",
         [](ExtdIMAPSecureSocket &s) {
             s.ConnectServer(QStringLiteral("INBOX"));
             s.RemoveMessage(2);
         },
         "none", QString()},
        // Another client's message flagged deleted, for its own expunge later: an expunge or a
        // close would take it too, so ours stays flagged (and is skipped by the next selection).
        {"removed, another's flagged too: logout only",
         kLogin + select + "C: A0005 UID STORE 8 +FLAGS.SILENT (\\Deleted)\nS: A0005 OK\nC: A0006 UID SEARCH DELETED\n"
                           "S: * SEARCH 8 9\nS: A0006 OK\nC: A0007 LOGOUT\nS: A0007 OK\nX:\n",
         [](ExtdIMAPSecureSocket &s) {
             s.ConnectServer(QStringLiteral("INBOX"));
             s.RemoveMessage(2);
         },
         "none", QString()},
        {"dropped after a removal: nothing more", kLogin + select + "C: A0005 UID STORE 8 +FLAGS.SILENT (\\Deleted)\nS: A0005 OK\n",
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
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
        // The listing stays readable after the disconnect.
        EXPECT_EQ(session->GetListOfMailboxes(), QStringLiteral("INBOX,Sent Items"));
    }
}

// A session that only reads opens the mailbox read-only and leaves it without CLOSE, which
// would expunge what another client flagged deleted (RFC 3501 6.4.2); nor does a writable one
// where every removal was expunged by UID. A removal asked for later selects the mailbox
// writable and finds each message again by UID: here another client expunged UID 7 meanwhile,
// so UID 8 is message 1 now.
TEST_F(ExtdIMAPSecureSocketTest, AReadingSessionExaminesAndLeavesWithoutExpunging)
{
    struct Case {
        const char *name;
        QByteArray capabilities;
        bool readOnly;
        QByteArray removal; // what removing message 2 (UID 8) sends; empty: nothing removed
        QByteArray end;
    };
    const QByteArray reselect = "C: A0005 SELECT \"INBOX\"\nS: * 1 EXISTS\nS: A0005 OK [READ-WRITE] done\n"
                                "C: A0006 FETCH 1:* (UID FLAGS RFC822.SIZE)\nS: * 1 FETCH (UID 8 FLAGS () RFC822.SIZE 50)\nS: A0006 OK\n";
    const Case cases[] = {
        {"read-only, no UNSELECT: logout alone", "", true, "", "C: A0005 LOGOUT\nS: A0005 OK\nX:\n"},
        {"read-only: unselect and logout", " [CAPABILITY IMAP4rev1 UNSELECT]", true, "",
         "C: A0005 UNSELECT\nS: A0005 OK\nC: A0006 LOGOUT\nS: A0006 OK\nX:\n"},
        {"writable with UIDPLUS, nothing removed: no close", " [CAPABILITY IMAP4rev1 UIDPLUS UNSELECT]", false, "",
         "C: A0005 UNSELECT\nS: A0005 OK\nC: A0006 LOGOUT\nS: A0006 OK\nX:\n"},
        {"made writable, no UIDPLUS: flagged by UID, expunged at the end when only ours are flagged", "", true,
         reselect + "C: A0007 UID STORE 8 +FLAGS.SILENT (\\Deleted)\nS: A0007 OK\n",
         "C: A0008 UID SEARCH DELETED\nS: * SEARCH 8\nS: A0008 OK\nC: A0009 EXPUNGE\nS: * 1 EXPUNGE\nS: A0009 OK\n"
         "C: A0010 LOGOUT\nS: A0010 OK\nX:\n"},
        {"made writable with UIDPLUS: expunged alone, by UID", " [CAPABILITY IMAP4rev1 UIDPLUS]", true,
         reselect + "C: A0007 UID STORE 8 +FLAGS.SILENT (\\Deleted)\nS: A0007 OK\nC: A0008 UID EXPUNGE 8\nS: * 1 EXPUNGE\nS: A0008 OK\n",
         "C: A0009 LOGOUT\nS: A0009 OK\nX:\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray select = c.readOnly ? "EXAMINE" : "SELECT";
        ScriptedServer server("S: * OK ready\nC: A0001 LOGIN \"anna\" \"secret\"\nS: A0001 OK" + c.capabilities + " in\n"
                              + kLogin.mid(kLogin.indexOf("C: A0002")) + "C: A0003 " + select + " \"INBOX\"\nS: * 2 EXISTS\nS: A0003 OK done\n"
                              + kStates2 + c.removal + c.end);
        auto session = Session(server);
        session->SetReadOnly(c.readOnly);
        const ServerOutcome outcome = Attempt([&] {
            session->ConnectServer(QStringLiteral("INBOX"));
            if (!c.removal.isEmpty()) {
                session->SetReadOnly(false);
                session->RemoveMessage(2);
            }
            session->DisconnectServer();
        });
        EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
    }
}

// A writable session marks what it removes with a keyword of its own, where the mailbox keeps new
// keywords, so that what a run left flagged when it stopped before its expunge is known as its
// own later. Without UIDPLUS the mailbox is expunged only when every message flagged deleted is
// provably the sessions' own; with UIDPLUS the leftovers go by UID alone.
TEST_F(ExtdIMAPSecureSocketTest, OwnRemovalsAreMarkedForALaterSession)
{
    struct Case {
        const char *name;
        QByteArray capabilities;
        QByteArray permanentFlags;
        bool readOnly;
        QList<QByteArray> flags; // of UIDs 7, 8, 9
        bool removeNine;
        QByteArray end; // from the first command after the selection
    };
    const QByteArray ours = "(\\Deleted $TillerbyRemoved)";
    const QByteArray keeps = "(\\Deleted \\Seen \\*)";
    const Case cases[] = {
        {"no UIDPLUS: flagged with the keyword, expunged when no other is flagged", "", keeps, false, {"()", "()", "()"}, true,
         "C: A0005 UID STORE 9 +FLAGS.SILENT (\\Deleted $TillerbyRemoved)\nS: A0005 OK\n"
         "C: A0006 UID SEARCH DELETED NOT KEYWORD $TillerbyRemoved\nS: * SEARCH\nS: A0006 OK\nC: A0007 EXPUNGE\n"
         "S: * 3 EXPUNGE\nS: A0007 OK\nC: A0008 LOGOUT\nS: A0008 OK\nX:\n"},
        {"a stopped run's removals, nothing removed now: expunged", "", keeps, false, {ours, "(\\Seen \\Deleted $TillerbyRemoved)", "()"},
         false,
         "C: A0005 UID SEARCH DELETED NOT KEYWORD $TillerbyRemoved\nS: * SEARCH\nS: A0005 OK\nC: A0006 EXPUNGE\n"
         "S: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: A0006 OK\nC: A0007 LOGOUT\nS: A0007 OK\nX:\n"},
        {"a stopped run's removal beside another client's flagged message: no expunge", "", keeps, false, {ours, "(\\Deleted)", "()"},
         false,
         "C: A0005 UID SEARCH DELETED NOT KEYWORD $TillerbyRemoved\nS: * SEARCH 8\nS: A0005 OK\nC: A0006 LOGOUT\nS: A0006 OK\nX:\n"},
        {"UIDPLUS: a stopped run's removal goes by its UID alone", " UIDPLUS", keeps, false, {ours, "(\\Deleted)", "()"}, false,
         "C: A0005 UID EXPUNGE 7\nS: * 1 EXPUNGE\nS: A0005 OK\nC: A0006 LOGOUT\nS: A0006 OK\nX:\n"},
        {"read-only: nothing expunged", "", "()", true, {ours, "()", "()"}, false, "C: A0005 LOGOUT\nS: A0005 OK\nX:\n"},
        {"no new keywords kept: flagged without, expunged when only this session's are flagged", "", "(\\Deleted \\Seen)", false,
         {"()", "()", "()"}, true,
         "C: A0005 UID STORE 9 +FLAGS.SILENT (\\Deleted)\nS: A0005 OK\nC: A0006 UID SEARCH DELETED\nS: * SEARCH 9\nS: A0006 OK\n"
         "C: A0007 EXPUNGE\nS: * 3 EXPUNGE\nS: A0007 OK\nC: A0008 LOGOUT\nS: A0008 OK\nX:\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray script = "S: * OK [CAPABILITY IMAP4rev1" + c.capabilities + "] ready\n" + kLogin.mid(kLogin.indexOf("C: A0001"))
                            + "C: A0003 " + (c.readOnly ? "EXAMINE" : "SELECT") + " \"INBOX\"\nS: * 3 EXISTS\nS: * OK [PERMANENTFLAGS "
                            + c.permanentFlags + "] flags\nS: A0003 OK\nC: A0004 FETCH 1:* (UID FLAGS RFC822.SIZE)\n";
        for (int i = 0; i < 3; ++i)
            script += "S: * " + QByteArray::number(i + 1) + " FETCH (UID " + QByteArray::number(7 + i) + " FLAGS " + c.flags.at(i)
                      + " RFC822.SIZE 30)\n";
        ScriptedServer server(script + "S: A0004 OK\n" + c.end);
        auto session = Session(server);
        session->SetReadOnly(c.readOnly);
        const ServerOutcome outcome = Attempt([&] {
            session->ConnectServer(QStringLiteral("INBOX"));
            if (c.removeNine)
                session->RemoveMessage(3);
            session->DisconnectServer();
        });
        EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
    }
}

// Another client expunges a message while its body is fetched: it is gone, which the caller can
// tell from a failure to read, and the session goes on with the next message.
TEST_F(ExtdIMAPSecureSocketTest, ABodyExpungedWhileFetchedIsGone)
{
    ScriptedServer server(kLogin + "C: A0003 SELECT \"INBOX\"\nS: * 2 EXISTS\nS: A0003 OK done\n" + kStates2
                          + "C: A0005 UID FETCH 8,7 (UID BODY.PEEK[HEADER])\nS: * 2 FETCH (UID 8 BODY[HEADER] {4}\nS: h2\nS: )\n"
                            "S: * 1 FETCH (UID 7 BODY[HEADER] {4}\nS: h1\nS: )\nS: A0005 OK\n"
                            "C: A0006 UID FETCH 8,7 (UID BODY.PEEK[TEXT])\nS: * 2 EXPUNGE\nS: * 1 FETCH (UID 7 BODY[TEXT] {4}\nS: b1\nS: )\n"
                            "S: A0006 OK\nC: A0007 LOGOUT\nS: A0007 OK\nX:\n");
    auto session = Session(server);
    qint32 number = 0;
    QString gone;
    const ServerOutcome outcome = Attempt([&] {
        session->ConnectServer(QStringLiteral("INBOX"));
        EXPECT_EQ(session->GetNextMessageSummary(number), QByteArray("h2\r\n"));
        try {
            session->GetMessageBody(number);
        } catch (const EmailGoneException &exception) {
            gone = exception.GetMessageText();
        }
        // Nor is it moved: the move says so and sends nothing.
        QString notMoved;
        try {
            session->MoveMessage(QStringLiteral("Done"), 2);
        } catch (const EmailGoneException &exception) {
            notMoved = exception.GetMessageText();
        }
        EXPECT_EQ(notMoved, gone);
        EXPECT_EQ(session->GetNextMessageSummary(number), QByteArray("h1\r\n"));
        EXPECT_EQ(number, 1);
        EXPECT_EQ(session->GetMessageBody(number), QByteArray("b1\r\n"));
        // Nothing was removed by this session: no expunge, no close.
        session->DisconnectServer();
    });
    EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
    EXPECT_TRUE(gone.contains(QStringLiteral("message 2 is no longer in the mailbox"))) << gone.toStdString();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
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
    ScriptedServer server(kLogin + "C: A0003 SELECT \"INBOX\"\nS: * 2 EXISTS\nS: A0003 OK done\n" + kStates2
                          + "C: A0005 UID FETCH 8,7 (UID BODY.PEEK[])\n"
                            "S: * 1 FETCH (UID 7 BODY[] {30}\nS: Subject: cut\nX:\n");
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

// How a removal and a move go out, by what the server announces (in its greeting, with its login
// reply or as a response of its own before it). With MOVE or UIDPLUS a message leaves the mailbox
// at once, by UID, and the messages above it are renumbered; without, flagged by UID and expunged at
// disconnect when no other message is flagged. In every case a message found flagged deleted is not handed out.
TEST_F(ExtdIMAPSecureSocketTest, RemovalsByWhatTheServerOffers)
{
    struct Case {
        const char *name;
        QByteArray greeting;
        QByteArray loggedIn;
        QByteArray removeOne;
        QByteArray bodyOfThree;
        QByteArray moveThree;
    };
    // The body of message 3, by its UID; the server answers with its sequence number now.
    const auto body = [](const QByteArray &tag, const QByteArray &number) {
        return "C: " + tag + " UID FETCH 13 (UID BODY.PEEK[TEXT])\nS: * " + number + " FETCH (UID 13 BODY[TEXT] {2}\nS: 3\nS: )\nS: "
               + tag + " OK\n";
    };
    const Case cases[] = {
        // 12 was flagged before the selection, maybe by another client: an expunge would take it.
        {"neither: flagged by UID, left flagged", "S: * OK ready\n", "S: A0001 OK Logged in\n",
         "C: A0006 UID STORE 11 +FLAGS.SILENT (\\Deleted)\nS: A0006 OK\n", body("A0007", "3"),
         "C: A0008 UID COPY 13 \"Done\"\nS: A0008 OK\nC: A0009 UID STORE 13 +FLAGS.SILENT (\\Deleted)\nS: A0009 OK\n"
         "C: A0010 UID SEARCH DELETED\nS: * SEARCH 11 12 13\nS: A0010 OK\nC: A0011 LOGOUT\nS: A0011 OK\nX:\n"},
        {"UIDPLUS: copy, flag, expunge by UID", "S: * OK ready\n", "S: A0001 OK [CAPABILITY IMAP4rev1 UIDPLUS] in\n",
         "C: A0006 UID STORE 11 +FLAGS.SILENT (\\Deleted)\nS: A0006 OK\nC: A0007 UID EXPUNGE 11\nS: * 1 EXPUNGE\nS: A0007 OK\n",
         body("A0008", "2"),
         "C: A0009 UID COPY 13 \"Done\"\nS: A0009 OK\nC: A0010 UID STORE 13 +FLAGS.SILENT (\\Deleted)\nS: A0010 OK\n"
         "C: A0011 UID EXPUNGE 13\nS: * 2 EXPUNGE\nS: A0011 OK\nC: A0012 LOGOUT\nS: A0012 OK\nX:\n"},
        {"MOVE and UIDPLUS from the greeting: move by UID", "S: * OK [CAPABILITY IMAP4rev1 MOVE UIDPLUS] ready\n",
         "S: A0001 OK in\n",
         "C: A0006 UID STORE 11 +FLAGS.SILENT (\\Deleted)\nS: A0006 OK\nC: A0007 UID EXPUNGE 11\nS: * 1 EXPUNGE\nS: A0007 OK\n",
         body("A0008", "2"),
         "C: A0009 UID MOVE 13 \"Done\"\nS: * OK [COPYUID 5 13 1] moved\nS: * 2 EXPUNGE\nS: A0009 OK\n"
         "C: A0010 LOGOUT\nS: A0010 OK\nX:\n"},
        {"MOVE alone: a removal is flagged by UID", "S: * OK ready\n",
         "S: * CAPABILITY IMAP4rev1 MOVE\nS: A0001 OK in\n", "C: A0006 UID STORE 11 +FLAGS.SILENT (\\Deleted)\nS: A0006 OK\n",
         body("A0007", "3"),
         "C: A0008 UID MOVE 13 \"Done\"\nS: * 3 EXPUNGE\nS: A0008 OK\nC: A0009 UID SEARCH DELETED\nS: * SEARCH 11 12\n"
         "S: A0009 OK\nC: A0010 LOGOUT\nS: A0010 OK\nX:\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Three messages; the second was flagged deleted by a run that stopped before its expunge.
        ScriptedServer server(c.greeting + "C: A0001 LOGIN \"anna\" \"secret\"\n" + c.loggedIn
                              + kLogin.mid(kLogin.indexOf("C: A0002")) + "C: A0003 SELECT \"INBOX\"\nS: * 3 EXISTS\nS: A0003 OK\n"
                                "C: A0004 FETCH 1:* (UID FLAGS RFC822.SIZE)\nS: * 1 FETCH (UID 11 FLAGS (\\Seen) RFC822.SIZE 10)\n"
                                "S: * 2 FETCH (UID 12 FLAGS (\\Seen \\Deleted) RFC822.SIZE 10)\nS: * 3 FETCH (FLAGS () UID 13 RFC822.SIZE 10)\n"
                                "S: A0004 OK\n"
                                // Both summaries read ahead in one command, by UID, the deleted one left out.
                                "C: A0005 UID FETCH 13,11 (UID BODY.PEEK[HEADER])\nS: * 1 FETCH (UID 11 BODY[HEADER] {4}\nS: 1\nS: )\n"
                                "S: * 3 FETCH (UID 13 BODY[HEADER] {4}\nS: 3\nS: )\nS: A0005 OK\n"
                              + c.removeOne + c.bodyOfThree + c.moveThree);
        auto session = Session(server);
        QList<qint32> handedOut;
        const ServerOutcome outcome = Attempt([&] {
            session->ConnectServer(QStringLiteral("INBOX"));
            qint32 number = 0;
            while (!session->GetNextMessageSummary(number).isEmpty())
                handedOut.append(number);
            // Below the others first, as the mailbox browser may: 3 is then the second message.
            session->RemoveMessage(1);
            EXPECT_EQ(session->GetMessageBody(3), QByteArray("3\r"));
            session->MoveMessage(QStringLiteral("Done"), 3);
            session->DisconnectServer();
        });
        EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
        EXPECT_EQ(handedOut, (QList<qint32>{3, 1}));
        EXPECT_EQ(session->GetNoOfMessagesAvailable(), 3);
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
    }
}

namespace {

// The login, the selection of UIDs 11 to 13 at numbers 1 to 3 and the three read ahead whole, on
// a server announcing the capabilities.
QByteArray ThreeReadAhead(const QByteArray &capabilities)
{
    return "S: * OK [CAPABILITY IMAP4rev1" + capabilities + "] ready\n" + kLogin.mid(kLogin.indexOf("C: A0001"))
           + "C: A0003 SELECT \"INBOX\"\nS: * 3 EXISTS\nS: A0003 OK\n"
             "C: A0004 FETCH 1:* (UID FLAGS RFC822.SIZE)\nS: * 1 FETCH (UID 11 FLAGS () RFC822.SIZE 3)\n"
             "S: * 2 FETCH (UID 12 FLAGS () RFC822.SIZE 3)\nS: * 3 FETCH (UID 13 FLAGS () RFC822.SIZE 3)\n"
             "S: A0004 OK\nC: A0005 UID FETCH 13,12,11 (UID BODY.PEEK[])\n"
             "S: * 3 FETCH (UID 13 BODY[] {3}\nS: 3\nS: )\nS: * 2 FETCH (UID 12 BODY[] {3}\nS: 2\nS: )\n"
             "S: * 1 FETCH (UID 11 BODY[] {3}\nS: 1\nS: )\nS: A0005 OK\n";
}

QStringList ExtdIMAPSecureSocketTest::MoveOutcomes(const QByteArray &capabilities, const QByteArray &dialogue, const Moves &moves,
                                                  const FailureCheck &check, const QString &ending)
{
    ScriptedServer server(ThreeReadAhead(capabilities) + dialogue);
    auto session = Session(server);
    QStringList outcomes;
    const auto note = [&](qint32 number, const EmailControllerException *gone, const EmailControllerException *refused) {
        if (gone || refused)
            check(number, gone ? *gone : *refused);
        outcomes.append(gone ? "gone" : refused ? "refused" : "moved");
    };
    const auto move = [&](const QString &mailbox, qint32 number) {
        try {
            session->MoveMessage(mailbox, number);
            note(number, nullptr, nullptr);
        } catch (const EmailGoneException &gone) {
            note(number, &gone, nullptr);
        } catch (const EmailRefusedException &refused) {
            note(number, nullptr, &refused);
        }
    };
    const ServerOutcome outcome = Attempt([&] {
        session->ConnectServer(QStringLiteral("INBOX"));
        bool firstMoved = moves.first.isEmpty();
        qint32 number = 0;
        while (!session->GetNextMessage(number).isEmpty()) {
            if (!firstMoved) {
                firstMoved = true;
                move(moves.first, number);
                if (moves.reconnect) {
                    session->DisconnectServer();
                    session->ConnectServer(QStringLiteral("INBOX"));
                }
            } else if (!moves.single) {
                EXPECT_TRUE(session->HoldAction(moves.into, number));
            }
        }
        if (moves.single)
            move(moves.into, 2);
        for (const IExtdServer::ActionOutcome &moved : session->CarryOutHeld())
            note(moved.messageNo, moved.gone.get(), moved.refused.get());
        session->DisconnectServer();
    });
    EXPECT_EQ(outcome.kind, ending) << outcome.message.toStdString();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
    return outcomes;
}

}

// Moves held after their messages' commits go as one set by UID once the window read ahead is
// handed out, in the form the server's capabilities allow the single move; a set refused whole
// or in part is told per message, the ones the server still holds (UID SEARCH) being refused.
// One that another client expunged before a copy or move that did nothing is gone, not moved.
TEST_F(ExtdIMAPSecureSocketTest, HeldMovesGoAsOneSet)
{
    struct Case {
        const char *name;
        QByteArray capabilities;
        QByteArray set; // the dialogue from the set's command on
        QList<bool> refused; // by message 3, 2, 1
        QList<bool> gone = {false, false, false};
    };
    const Case cases[] = {
        {"MOVE: one UID MOVE", " MOVE UIDPLUS",
         "C: A0006 UID MOVE 13,12,11 \"Done\"\nS: * OK [COPYUID 5 11:13 1:3] moved\nS: * 3 EXPUNGE\nS: * 2 EXPUNGE\n"
         "S: * 1 EXPUNGE\nS: A0006 OK\nC: A0007 LOGOUT\nS: A0007 OK\nX:\n",
         {false, false, false}},
        // The two still there go again, in case another client's expunge was the cause.
        {"MOVE refused after the first: the two still there stay", " MOVE UIDPLUS",
         "C: A0006 UID MOVE 13,12,11 \"Done\"\nS: * 3 EXPUNGE\nS: A0006 NO [OVERQUOTA] quota\n"
         "C: A0007 UID SEARCH UID 13,12,11\nS: * SEARCH 12 11\nS: A0007 OK\nC: A0008 UID MOVE 12,11 \"Done\"\n"
         "S: A0008 NO [OVERQUOTA] quota\nC: A0009 UID SEARCH UID 12,11\nS: * SEARCH 12 11\nS: A0009 OK\n"
         "C: A0010 LOGOUT\nS: A0010 OK\nX:\n",
         {false, true, true}},
        // Another client expunged 12 (EXPUNGEISSUED): the two left go in the same run.
        {"MOVE refused for another client's expunge: the survivors move", " MOVE UIDPLUS",
         "C: A0006 UID MOVE 13,12,11 \"Done\"\nS: * 2 EXPUNGE\nS: A0006 NO [EXPUNGEISSUED] Some messages no longer exist\n"
         "C: A0007 UID SEARCH UID 13,12,11\nS: * SEARCH 13 11\nS: A0007 OK\nC: A0008 UID MOVE 13,11 \"Done\"\n"
         "S: * OK [COPYUID 5 11,13 1:2] moved\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: A0008 OK\nC: A0009 LOGOUT\nS: A0009 OK\nX:\n",
         {false, false, false}, {false, true, false}},
        {"UIDPLUS, copy refused for another client's expunge: the survivors copied, flagged and expunged", " UIDPLUS",
         "C: A0006 UID COPY 13,12,11 \"Done\"\nS: * 2 EXPUNGE\nS: A0006 NO [EXPUNGEISSUED] Some messages no longer exist\n"
         "C: A0007 UID SEARCH UID 13,12,11\nS: * SEARCH 13 11\nS: A0007 OK\nC: A0008 UID COPY 13,11 \"Done\"\nS: A0008 OK\n"
         "C: A0009 UID STORE 13,11 +FLAGS.SILENT (\\Deleted)\nS: A0009 OK\nC: A0010 UID EXPUNGE 13,11\nS: * 2 EXPUNGE\n"
         "S: * 1 EXPUNGE\nS: A0010 OK\nC: A0011 LOGOUT\nS: A0011 OK\nX:\n",
         {false, false, false}, {false, true, false}},
        // Copied, then the flag refused for an expunge: the survivors are flagged, not copied again.
        {"UIDPLUS, the flag refused for another client's expunge: the survivors flagged once more", " UIDPLUS",
         "C: A0006 UID COPY 13,12,11 \"Done\"\nS: A0006 OK\nC: A0007 UID STORE 13,12,11 +FLAGS.SILENT (\\Deleted)\n"
         "S: * 2 EXPUNGE\nS: A0007 NO [EXPUNGEISSUED] Some messages no longer exist\nC: A0008 UID SEARCH UID 13,12,11\n"
         "S: * SEARCH 13 11\nS: A0008 OK\nC: A0009 UID STORE 13,11 +FLAGS.SILENT (\\Deleted)\nS: A0009 OK\n"
         "C: A0010 UID EXPUNGE 13,11\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: A0010 OK\nC: A0011 LOGOUT\nS: A0011 OK\nX:\n",
         {false, false, false}},
        {"UIDPLUS: copy, flag and expunge the set", " UIDPLUS",
         "C: A0006 UID COPY 13,12,11 \"Done\"\nS: A0006 OK [COPYUID 5 11:13 1:3] copied\n"
         "C: A0007 UID STORE 13,12,11 +FLAGS.SILENT (\\Deleted)\nS: A0007 OK\nC: A0008 UID EXPUNGE 13,12,11\n"
         "S: * 3 EXPUNGE\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: A0008 OK\nC: A0009 LOGOUT\nS: A0009 OK\nX:\n",
         {false, false, false}},
        {"UIDPLUS, copy refused: nothing flagged", " UIDPLUS",
         "C: A0006 UID COPY 13,12,11 \"Done\"\nS: A0006 NO [TRYCREATE] no such mailbox\nC: A0007 UID SEARCH UID 13,12,11\n"
         "S: * SEARCH 11 12 13\nS: A0007 OK\nC: A0008 LOGOUT\nS: A0008 OK\nX:\n",
         {true, true, true}},
        {"neither: the set flagged, expunged at disconnect", "",
         "C: A0006 UID COPY 13,12,11 \"Done\"\nS: A0006 OK\nC: A0007 UID STORE 13,12,11 +FLAGS.SILENT (\\Deleted)\n"
         "S: A0007 OK\nC: A0008 UID SEARCH DELETED\nS: * SEARCH 11 12 13\nS: A0008 OK\nC: A0009 EXPUNGE\n"
         "S: * 3 EXPUNGE\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: A0009 OK\nC: A0010 LOGOUT\n"
         "S: A0010 OK\nX:\n",
         {false, false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(ThreeReadAhead(c.capabilities) + c.set);
        auto session = Session(server);
        QList<bool> due;
        QList<IExtdServer::ActionOutcome> outcomes;
        const ServerOutcome outcome = Attempt([&] {
            session->ConnectServer(QStringLiteral("INBOX"));
            qint32 number = 0;
            while (!session->GetNextMessage(number).isEmpty()) {
                EXPECT_TRUE(session->HoldAction(QStringLiteral("Done"), number));
                // A set for another mailbox cannot take it.
                EXPECT_FALSE(session->HoldAction(QStringLiteral("Elsewhere"), number));
                due.append(session->HeldActionsDue());
            }
            outcomes = session->CarryOutHeld();
            session->DisconnectServer();
        });
        EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
        // Due once the last message of the window is handed out, not before.
        EXPECT_EQ(due, (QList<bool>{false, false, true}));
        QList<qint32> numbers;
        QList<bool> refused;
        QList<bool> gone;
        for (const IExtdServer::ActionOutcome &moved : outcomes) {
            numbers.append(moved.messageNo);
            refused.append(moved.refused != nullptr);
            gone.append(moved.gone != nullptr);
            if (moved.gone) {
                EXPECT_TRUE(moved.gone->GetMessageText().contains(
                    QStringLiteral("message %1 is no longer in the mailbox").arg(moved.messageNo)))
                    << moved.gone->GetMessageText().toStdString();
            }
        }
        EXPECT_EQ(numbers, (QList<qint32>{3, 2, 1}));
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(gone, c.gone);
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
    }
}

// A move or copy counts only for what the server says it copied, where its COPYUID decides: well
// formed (on the tagged answer or untagged before it, split or not, ranges either way round) and
// naming only messages asked for. A message it leaves out is gone where the server no longer
// holds it (an expunge seen, or UID SEARCH) and refused where it does; on the copy path it is
// never flagged. Where no COPYUID decides (none, as Dovecot sends where the mailbox may be written
// to but not read; Microsoft 365's without sets; Exchange's with UIDVALIDITY 0; one naming what
// was not asked for) a move's OK stands, as without UIDPLUS; a copy expunges nothing, so a
// message expunged while it ran is gone. A set (messages 3, 2, 1) or message 2 alone.
TEST_F(ExtdIMAPSecureSocketTest, OnlyWhatTheServerNamesIsMoved)
{
    const QByteArray logout = "C: A0007 LOGOUT\nS: A0007 OK\nX:\n";
    // The copied set flagged and expunged by UID.
    const QByteArray removed = "C: A0007 UID STORE 13,12,11 +FLAGS.SILENT (\\Deleted)\nS: A0007 OK\nC: A0008 UID EXPUNGE 13,12,11\n"
                               "S: * 3 EXPUNGE\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: A0008 OK\nC: A0009 LOGOUT\nS: A0009 OK\nX:\n";
    const QStringList allMoved{"moved", "moved", "moved"};
    const struct {
        const char *name;
        QByteArray capabilities;
        bool single;
        QByteArray dialogue; // from the move on
        QStringList outcomes;
    } cases[] = {
        {"Cyrus: another client's expunge, then OK with a COPYUID of the two moved", " MOVE UIDPLUS", false,
         "C: A0006 UID MOVE 13,12,11 \"Done\"\nS: * 2 EXPUNGE\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\n"
         "S: A0006 OK [COPYUID 5 13,11 7:8] Completed\n" + logout,
         {"moved", "gone", "moved"}},
        {"Gmail: the expunges, then the COPYUID on the tagged OK", " MOVE UIDPLUS", false,
         "C: A0006 UID MOVE 13,12,11 \"Done\"\nS: * 3 EXPUNGE\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\n"
         "S: A0006 OK [COPYUID 5 11:13 7:9] (Success)\n" + logout,
         allMoved},
        // Nothing tells this from Cyrus's answer where another client took the whole set first.
        {"Dovecot, the mailbox written to but not read: the expunges and OK, no COPYUID", " MOVE UIDPLUS", false,
         "C: A0006 UID MOVE 13,12,11 \"Done\"\nS: * 3 EXPUNGE\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: A0006 OK Move completed\n" + logout,
         allMoved},
        {"Microsoft 365: a COPYUID without sets, and no expunge", " MOVE UIDPLUS", false,
         "C: A0006 UID MOVE 13,12,11 \"Done\"\nS: * OK [COPYUID 983  ]\nS: A0006 OK MOVE completed.\n" + logout, allMoved},
        {"Exchange: a COPYUID of UIDVALIDITY 0", " MOVE UIDPLUS", false,
         "C: A0006 UID MOVE 13,12,11 \"Done\"\nS: * OK [COPYUID 0 11:13 41:43]\nS: * 3 EXPUNGE\nS: * 2 EXPUNGE\n"
         "S: * 1 EXPUNGE\nS: A0006 OK MOVE completed.\n" + logout,
         allMoved},
        {"a well formed COPYUID beside a malformed one decides nothing", " MOVE UIDPLUS", false,
         "C: A0006 UID MOVE 13,12,11 \"Done\"\nS: * OK [COPYUID 5 13 8] Moved\nS: * OK [COPYUID 5 12] Moved\n"
         "S: * 3 EXPUNGE\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: A0006 OK Done\n" + logout,
         allMoved},
        {"a COPYUID naming sequence numbers, not the UIDs asked for", " MOVE UIDPLUS", false,
         "C: A0006 UID MOVE 13,12,11 \"Done\"\nS: * OK [COPYUID 5 1:3 7:9] Moved\nS: * 3 EXPUNGE\nS: * 2 EXPUNGE\n"
         "S: * 1 EXPUNGE\nS: A0006 OK Done\n" + logout,
         allMoved},
        {"two untagged COPYUIDs leave out one the server still holds", " MOVE UIDPLUS", false,
         "C: A0006 UID MOVE 13,12,11 \"Done\"\nS: * OK [COPYUID 5 13 8] Moved\nS: * OK [COPYUID 5 11 7] Moved\n"
         "S: * 3 EXPUNGE\nS: * 1 EXPUNGE\nS: A0006 OK Done\nC: A0007 UID SEARCH UID 12\nS: * SEARCH 12\nS: A0007 OK\n"
         "C: A0008 LOGOUT\nS: A0008 OK\nX:\n",
         {"moved", "refused", "moved"}},
        {"MOVE without UIDPLUS: the OK stands", " MOVE", false,
         "C: A0006 UID MOVE 13,12,11 \"Done\"\nS: * 2 EXPUNGE\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: A0006 OK\n" + logout,
         allMoved},
        {"Cyrus, copy: the expunged one left out of COPYUID is not flagged", " UIDPLUS", false,
         "C: A0006 UID COPY 13,12,11 \"Done\"\nS: * 2 EXPUNGE\nS: A0006 OK [COPYUID 5 11,13 7:8] Completed\n"
         "C: A0007 UID STORE 13,11 +FLAGS.SILENT (\\Deleted)\nS: A0007 OK\nC: A0008 UID EXPUNGE 13,11\nS: * 2 EXPUNGE\n"
         "S: * 1 EXPUNGE\nS: A0008 OK\nC: A0009 LOGOUT\nS: A0009 OK\nX:\n",
         {"moved", "gone", "moved"}},
        {"copy: COPYUID leaves out one the server still holds, never flagged", " UIDPLUS", false,
         "C: A0006 UID COPY 13,12,11 \"Done\"\nS: A0006 OK [COPYUID 5 13:13,11 8,7] Completed\nC: A0007 UID SEARCH UID 12\n"
         "S: * SEARCH 12\nS: A0007 OK\nC: A0008 UID STORE 13,11 +FLAGS.SILENT (\\Deleted)\nS: A0008 OK\n"
         "C: A0009 UID EXPUNGE 13,11\nS: * 3 EXPUNGE\nS: * 1 EXPUNGE\nS: A0009 OK\nC: A0010 LOGOUT\nS: A0010 OK\nX:\n",
         {"moved", "refused", "moved"}},
        {"copy, Gmail: the COPYUID on the tagged OK", " UIDPLUS", false,
         "C: A0006 UID COPY 13,12,11 \"Done\"\nS: A0006 OK [COPYUID 5 11:13 7:9] (Success)\n" + removed, allMoved},
        {"copy, Dovecot: no COPYUID", " UIDPLUS", false, "C: A0006 UID COPY 13,12,11 \"Done\"\nS: A0006 OK Copy completed\n" + removed,
         allMoved},
        {"copy, Microsoft 365: a COPYUID without sets", " UIDPLUS", false,
         "C: A0006 UID COPY 13,12,11 \"Done\"\nS: A0006 OK [COPYUID 983  ] COPY completed.\n" + removed, allMoved},
        {"copy, Exchange: a COPYUID of UIDVALIDITY 0", " UIDPLUS", false,
         "C: A0006 UID COPY 13,12,11 \"Done\"\nS: A0006 OK [COPYUID 0 13,12,11 41:43] UID COPY completed\n" + removed, allMoved},
        {"copy: a COPYUID naming sequence numbers, not the UIDs asked for", " UIDPLUS", false,
         "C: A0006 UID COPY 13,12,11 \"Done\"\nS: A0006 OK [COPYUID 5 3,2,1 7:9] Done\n" + removed, allMoved},
        {"copy without UIDPLUS: one expunged while it ran is not flagged", "", false,
         "C: A0006 UID COPY 13,12,11 \"Done\"\nS: * 2 EXPUNGE\nS: A0006 OK\nC: A0007 UID STORE 13,11 +FLAGS.SILENT (\\Deleted)\n"
         "S: A0007 OK\nC: A0008 UID SEARCH DELETED\nS: * SEARCH 11 13\nS: A0008 OK\nC: A0009 EXPUNGE\nS: * 2 EXPUNGE\n"
         "S: * 1 EXPUNGE\nS: A0009 OK\nC: A0010 LOGOUT\nS: A0010 OK\nX:\n",
         {"moved", "gone", "moved"}},
        {"one message, no COPYUID: its expunge and OK", " MOVE UIDPLUS", true,
         "C: A0006 UID MOVE 12 \"Done\"\nS: * 2 EXPUNGE\nS: A0006 OK Completed\n" + logout, {"moved"}},
        {"one message, Microsoft 365: a COPYUID without sets", " MOVE UIDPLUS", true,
         "C: A0006 UID MOVE 12 \"Done\"\nS: * OK [COPYUID 983  ]\nS: A0006 OK MOVE completed.\n" + logout, {"moved"}},
        {"one message named by an untagged COPYUID", " MOVE UIDPLUS", true,
         "C: A0006 UID MOVE 12 \"Done\"\nS: * OK [COPYUID 5 12 9] Moved\nS: * 2 EXPUNGE\nS: A0006 OK Done\n" + logout,
         {"moved"}},
        {"one message, MOVE without UIDPLUS", " MOVE", true,
         "C: A0006 UID MOVE 12 \"Done\"\nS: * 2 EXPUNGE\nS: A0006 OK\n" + logout, {"moved"}},
        {"Cyrus, one message copied: its expunge, then OK without COPYUID", " UIDPLUS", true,
         "C: A0006 UID COPY 12 \"Done\"\nS: * 2 EXPUNGE\nS: A0006 OK Completed\n" + logout, {"gone"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList outcomes =
            MoveOutcomes(c.capabilities, c.dialogue, {.single = c.single}, [](qint32 number, const EmailControllerException &failure) {
                const QString text = failure.GetMessageText();
                const QString says = dynamic_cast<const EmailGoneException *>(&failure)
                                         ? QStringLiteral("message %1 is no longer in the mailbox").arg(number)
                                         : QStringLiteral("left message %1 out").arg(number);
                EXPECT_TRUE(text.contains(says)) << text.toStdString();
            });
        EXPECT_EQ(outcomes.join(QLatin1Char(' ')).toStdString(), c.outcomes.join(QLatin1Char(' ')).toStdString());
    }
}

// A server that named what it moved into a mailbox, on this connection, with a COPYUID that
// decides, and names nothing for a later move into the same mailbox moved nothing: Cyrus answers
// a move of messages another client took first with their expunges and OK, no COPYUID. Those it
// no longer holds are gone, the ones it holds refused; a copy flags none of them. A server that
// never named a move into that mailbox keeps its OK: Dovecot into a mailbox it may write to but
// not read, Microsoft 365 and Exchange with a COPYUID that decides nothing, throughout; so does a
// new connection, which knows nothing of the last one's. Message 3 goes first alone, then 2 and 1
// as one set.
TEST_F(ExtdIMAPSecureSocketTest, AServerThatNamedItsMovesIntoAMailboxMovedNothingWhereItNamesNothing)
{
    const QByteArray logout = "C: A0008 LOGOUT\nS: A0008 OK\nX:\n";
    const QByteArray moved13 = "C: A0006 UID MOVE 13 \"Done\"\nS: * OK [COPYUID 5 13 7] Completed\nS: * 3 EXPUNGE\nS: A0006 OK Completed\n";
    // Another client took 12 and 11 first.
    const QByteArray taken = "S: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: A0007 OK Completed\n";
    // The copy path: 13 copied, flagged and expunged, as the first answer names it or not.
    const auto copied13 = [](const QByteArray &answer) {
        return "C: A0006 UID COPY 13 \"Done\"\nS: A0006 OK " + answer + "\nC: A0007 UID STORE 13 +FLAGS.SILENT (\\Deleted)\n"
               "S: A0007 OK\nC: A0008 UID EXPUNGE 13\nS: * 3 EXPUNGE\nS: A0008 OK\n";
    };
    // Then 12 and 11 copied, flagged and expunged.
    const auto copiedSet = [](const QByteArray &answer) {
        return "C: A0009 UID COPY 12,11 \"Done\"\nS: A0009 OK " + answer + "\nC: A0010 UID STORE 12,11 +FLAGS.SILENT (\\Deleted)\n"
               "S: A0010 OK\nC: A0011 UID EXPUNGE 12,11\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: A0011 OK\n"
               "C: A0012 LOGOUT\nS: A0012 OK\nX:\n";
    };
    const QStringList allMoved{"moved", "moved", "moved"};
    const QString done = QStringLiteral("Done");
    const struct {
        const char *name;
        QByteArray capabilities;
        QByteArray dialogue; // from the first move on
        QStringList outcomes;
        QString into = QStringLiteral("Done"); // of the set
        bool reconnect = false;
    } cases[] = {
        {"Cyrus: named, then the set another client took", " MOVE UIDPLUS",
         moved13 + "C: A0007 UID MOVE 12,11 \"Done\"\n" + taken + logout, {"moved", "gone", "gone"}},
        {"named, then nothing for a set the server still holds in part", " MOVE UIDPLUS",
         moved13 + "C: A0007 UID MOVE 12,11 \"Done\"\nS: * 2 EXPUNGE\nS: A0007 OK Completed\nC: A0008 UID SEARCH UID 11\n"
                   "S: * SEARCH 11\nS: A0008 OK\nC: A0009 LOGOUT\nS: A0009 OK\nX:\n",
         {"moved", "gone", "refused"}},
        {"named, then a refusal that names nothing: the one no longer held is gone", " MOVE UIDPLUS",
         moved13 + "C: A0007 UID MOVE 12,11 \"Done\"\nS: A0007 NO [OVERQUOTA] Quota exceeded\nC: A0008 UID SEARCH UID 12,11\n"
                   "S: * SEARCH 11\nS: A0008 OK\nC: A0009 UID MOVE 11 \"Done\"\nS: A0009 NO [OVERQUOTA] Quota exceeded\n"
                   "C: A0010 UID SEARCH UID 11\nS: * SEARCH 11\nS: A0010 OK\nC: A0011 LOGOUT\nS: A0011 OK\nX:\n",
         {"moved", "gone", "refused"}},
        {"never named: the expunges and OK throughout", " MOVE UIDPLUS",
         "C: A0006 UID MOVE 13 \"Done\"\nS: * 3 EXPUNGE\nS: A0006 OK Move completed\nC: A0007 UID MOVE 12,11 \"Done\"\n" + taken
             + logout,
         allMoved},
        {"Microsoft 365: a COPYUID without sets throughout", " MOVE UIDPLUS",
         "C: A0006 UID MOVE 13 \"Done\"\nS: * OK [COPYUID 983  ]\nS: A0006 OK MOVE completed.\nC: A0007 UID MOVE 12,11 \"Done\"\n"
         "S: * OK [COPYUID 983  ]\nS: A0007 OK MOVE completed.\n" + logout,
         allMoved},
        {"Exchange: UIDVALIDITY 0 throughout", " MOVE UIDPLUS",
         "C: A0006 UID MOVE 13 \"Done\"\nS: * OK [COPYUID 0 13 41]\nS: * 3 EXPUNGE\nS: A0006 OK MOVE completed.\n"
         "C: A0007 UID MOVE 12,11 \"Done\"\nS: * OK [COPYUID 0 11:12 42:43]\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\n"
         "S: A0007 OK MOVE completed.\n" + logout,
         allMoved},
        {"named into Done, then nothing into a mailbox the server never named a move into", " MOVE UIDPLUS",
         moved13 + "C: A0007 UID MOVE 12,11 \"Sealed Done\"\n" + taken + logout, allMoved, QStringLiteral("Sealed Done")},
        {"named into Done, then nothing into done: names differing in case are two mailboxes", " MOVE UIDPLUS",
         moved13 + "C: A0007 UID MOVE 12,11 \"done\"\n" + taken + logout, allMoved, QStringLiteral("done")},
        {"named, then nothing on a new connection", " MOVE UIDPLUS",
         moved13 + "C: A0007 LOGOUT\nS: A0007 OK\nX:\nS: * OK [CAPABILITY IMAP4rev1 MOVE UIDPLUS] ready\n"
             + kLogin.mid(kLogin.indexOf("C: A0001")).replace("A0001", "A0008").replace("A0002", "A0009")
             + "C: A0010 SELECT \"INBOX\"\nS: * 2 EXISTS\nS: A0010 OK\nC: A0011 FETCH 1:* (UID FLAGS RFC822.SIZE)\n"
               "S: * 1 FETCH (UID 11 FLAGS () RFC822.SIZE 3)\nS: * 2 FETCH (UID 12 FLAGS () RFC822.SIZE 3)\nS: A0011 OK\n"
               "C: A0012 UID FETCH 12,11 (UID BODY.PEEK[])\nS: * 2 FETCH (UID 12 BODY[] {3}\nS: 2\nS: )\n"
               "S: * 1 FETCH (UID 11 BODY[] {3}\nS: 1\nS: )\nS: A0012 OK\nC: A0013 UID MOVE 12,11 \"Done\"\n"
               "S: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: A0013 OK Completed\nC: A0014 LOGOUT\nS: A0014 OK\nX:\n",
         allMoved, done, true},
        {"copy, Cyrus: named, then nothing for the set another client took", " UIDPLUS",
         copied13("[COPYUID 5 13 7] Completed") + "C: A0009 UID COPY 12,11 \"Done\"\nS: A0009 OK Completed\n"
             "C: A0010 UID SEARCH UID 12,11\nS: * SEARCH\nS: A0010 OK\nC: A0011 LOGOUT\nS: A0011 OK\nX:\n",
         {"moved", "gone", "gone"}},
        {"copy, never named", " UIDPLUS", copied13("Completed") + copiedSet("Completed"), allMoved},
        {"copy, Microsoft 365 throughout", " UIDPLUS",
         copied13("[COPYUID 983  ] COPY completed.") + copiedSet("[COPYUID 983  ] COPY completed."), allMoved},
        {"copy, Exchange throughout", " UIDPLUS",
         copied13("[COPYUID 0 13 41] UID COPY completed") + copiedSet("[COPYUID 0 12,11 42:43] UID COPY completed"), allMoved},
        {"copy: named into Done, then nothing into another mailbox", " UIDPLUS",
         copied13("[COPYUID 5 13 7] Completed") + copiedSet("Completed").replace("\"Done\"", "\"Sealed Done\""), allMoved,
         QStringLiteral("Sealed Done")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList outcomes = MoveOutcomes(
            c.capabilities, c.dialogue, {.into = c.into, .first = done, .reconnect = c.reconnect},
            [](qint32 number, const EmailControllerException &failure) {
                const QString text = failure.GetMessageText();
                if (dynamic_cast<const EmailGoneException *>(&failure)) {
                    EXPECT_TRUE(text.contains(QStringLiteral("message %1 is no longer in the mailbox").arg(number)))
                        << text.toStdString();
                }
            });
        EXPECT_EQ(outcomes.join(QLatin1Char(' ')).toStdString(), c.outcomes.join(QLatin1Char(' ')).toStdString());
    }
}

// Asked after a refused move, copy, flag or expunge which of the messages it still holds, the
// server may fail the search as well (NO, or BAD where it does not know the command). Nothing
// goes again on a guess: each message the session did not see leave stays, refused with the
// server's first reason and the search's after it, and the session goes on. A link lost on the
// search fails the session, as on any command. A set (messages 3, 2, 1) or message 2 alone.
TEST_F(ExtdIMAPSecureSocketTest, ASearchFailedAfterARefusalKeepsBothReasons)
{
    const QString overquota = QStringLiteral("of failed operation : [OVERQUOTA] Quota exceeded");
    const QString unknown = QStringLiteral("of incorrect command : Error in IMAP command UID SEARCH: Unknown command");
    const struct {
        const char *name;
        QByteArray capabilities;
        bool single;
        QByteArray dialogue; // from the move on
        QStringList outcomes;
        QString first; // the reasons every refusal gives, in this order
        QString second;
        QString failure = QStringLiteral("none");
    } cases[] = {
        {"the set's move refused, the search unknown", " MOVE UIDPLUS", false,
         "C: A0006 UID MOVE 13,12,11 \"Done\"\nS: A0006 NO [OVERQUOTA] Quota exceeded\nC: A0007 UID SEARCH UID 13,12,11\n"
         "S: A0007 BAD Error in IMAP command UID SEARCH: Unknown command.\nC: A0008 LOGOUT\nS: A0008 OK\nX:\n",
         {"refused", "refused", "refused"}, overquota, unknown},
        {"the set moved in part before the refusal, the search refused", " MOVE UIDPLUS", false,
         "C: A0006 UID MOVE 13,12,11 \"Done\"\nS: * OK [COPYUID 5 13 7] Moved\nS: * 3 EXPUNGE\n"
         "S: A0006 NO [OVERQUOTA] Quota exceeded\nC: A0007 UID SEARCH UID 13,12,11\nS: A0007 NO [SERVERBUG] Search failed.\n"
         "C: A0008 LOGOUT\nS: A0008 OK\nX:\n",
         {"moved", "refused", "refused"}, overquota, QStringLiteral("of failed operation : [SERVERBUG] Search failed")},
        {"copied and flagged, the expunge refused, the search unknown", " UIDPLUS", false,
         "C: A0006 UID COPY 13,12,11 \"Done\"\nS: A0006 OK [COPYUID 5 11:13 7:9] Done\n"
         "C: A0007 UID STORE 13,12,11 +FLAGS.SILENT (\\Deleted)\nS: A0007 OK\nC: A0008 UID EXPUNGE 13,12,11\n"
         "S: A0008 NO [INUSE] Mailbox in use\nC: A0009 UID SEARCH UID 13,12,11\n"
         "S: A0009 BAD Error in IMAP command UID SEARCH: Unknown command.\nC: A0010 LOGOUT\nS: A0010 OK\nX:\n",
         {"refused", "refused", "refused"}, QStringLiteral("of failed operation : [INUSE] Mailbox in use"), unknown},
        {"COPYUID left one out, the search for it unknown", " MOVE UIDPLUS", false,
         "C: A0006 UID MOVE 13,12,11 \"Done\"\nS: * OK [COPYUID 5 13,11 8:9] Moved\nS: * 3 EXPUNGE\nS: * 1 EXPUNGE\n"
         "S: A0006 OK Done\nC: A0007 UID SEARCH UID 12\nS: A0007 BAD Error in IMAP command UID SEARCH: Unknown command.\n"
         "C: A0008 LOGOUT\nS: A0008 OK\nX:\n",
         {"moved", "refused", "moved"}, QStringLiteral("the server left message 2 out of those it copied"), unknown},
        {"one message: its move refused, the search unknown", " MOVE UIDPLUS", true,
         "C: A0006 UID MOVE 12 \"Done\"\nS: A0006 NO [OVERQUOTA] Quota exceeded\nC: A0007 UID SEARCH UID 12\n"
         "S: A0007 BAD Error in IMAP command UID SEARCH: Unknown command.\nC: A0008 LOGOUT\nS: A0008 OK\nX:\n",
         {"refused"}, overquota, unknown},
        {"the link lost on the search", " MOVE UIDPLUS", false,
         "C: A0006 UID MOVE 13,12,11 \"Done\"\nS: A0006 NO [OVERQUOTA] Quota exceeded\nC: A0007 UID SEARCH UID 13,12,11\nX:\n",
         {}, QString(), QString(), QStringLiteral("disconnection")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList outcomes = MoveOutcomes(
            c.capabilities, c.dialogue, {.single = c.single},
            [&c](qint32, const EmailControllerException &refused) {
                const QString text = refused.GetMessageText();
                const qsizetype first = text.indexOf(c.first);
                EXPECT_GE(first, 0) << text.toStdString();
                EXPECT_GT(text.indexOf(c.second), first) << text.toStdString();
            },
            c.failure);
        EXPECT_EQ(outcomes.join(QLatin1Char(' ')).toStdString(), c.outcomes.join(QLatin1Char(' ')).toStdString());
    }
}

namespace {

// The login and selection of INBOX holding one message of each size, UIDs 101 up.
QByteArray SelectedWithSizes(const QList<qint32> &sizes)
{
    QByteArray script = kLogin + "C: A0003 SELECT \"INBOX\"\nS: * " + QByteArray::number(sizes.size())
                        + " EXISTS\nS: A0003 OK\nC: A0004 FETCH 1:* (UID FLAGS RFC822.SIZE)\n";
    for (int i = 1; i <= sizes.size(); ++i)
        script += "S: * " + QByteArray::number(i) + " FETCH (UID " + QByteArray::number(100 + i) + " FLAGS () RFC822.SIZE "
                  + QByteArray::number(sizes.at(i - 1)) + ")\n";
    return script + "S: A0004 OK\n";
}

}

// How far ahead a session reads: windows of at most 32 messages and, for whole messages, 4 MB by
// the sizes listed at selection (always at least the message asked for); with a size limit, the
// small messages whole and the large ones as headers, each kind in windows of its own.
TEST_F(ExtdIMAPSecureSocketTest, ReadAheadWindows)
{
    struct Case {
        const char *name;
        QList<qint32> sizes; // by sequence number from 1
        enum { Whole, Summary, Limited } fetch;
        QList<QList<int>> windows; // the sequence numbers of each UID FETCH, in order
    };
    const qint32 mb = 1024 * 1024;
    const Case cases[] = {
        {"40 whole: 32, then 8", QList<qint32>(40, 100), Case::Whole,
         {[] { QList<int> w; for (int i = 40; i >= 9; --i) w.append(i); return w; }(), {8, 7, 6, 5, 4, 3, 2, 1}}},
        {"40 summaries: 32, then 8", QList<qint32>(40, 3 * mb), Case::Summary,
         {[] { QList<int> w; for (int i = 40; i >= 9; --i) w.append(i); return w; }(), {8, 7, 6, 5, 4, 3, 2, 1}}},
        {"large messages: as many as fit in 4 MB, at least one", {1 * mb, 2 * mb, 3 * mb, 5 * mb}, Case::Whole,
         {{4}, {3}, {2, 1}}},
        {"size limit 100: small whole, large headers", {50, 500, 50, 500, 50}, Case::Limited, {{5, 3, 1}, {4, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int count = int(c.sizes.size());
        QByteArray script = SelectedWithSizes(c.sizes);
        int tag = 5;
        QList<QByteArray> expected(count + 1);
        for (const QList<int> &window : c.windows) {
            const bool whole = c.fetch == Case::Whole || (c.fetch == Case::Limited && c.sizes.at(window.first() - 1) < 100);
            QByteArray set;
            for (const int n : window)
                set += (set.isEmpty() ? "" : ",") + QByteArray::number(100 + n);
            const QByteArray t = "A" + QByteArray::number(tag++).rightJustified(4, '0');
            script += "C: " + t + " UID FETCH " + set + (whole ? " (UID BODY.PEEK[])\n" : " (UID BODY.PEEK[HEADER])\n");
            // The server answers in its own order, not the set's.
            for (int n = 1; n <= count; ++n) {
                if (!window.contains(n))
                    continue;
                const QByteArray text = "Subject: " + QByteArray::number(n) + (whole ? "\r\n\r\nbody\r\n" : "\r\n\r\n");
                script += "S: * " + QByteArray::number(n) + " FETCH (UID " + QByteArray::number(100 + n)
                          + (whole ? " BODY[] {" : " BODY[HEADER] {") + QByteArray::number(text.size()) + "}\n";
                const QList<QByteArray> lines = text.chopped(2).split('\n');
                for (const QByteArray &line : lines)
                    script += "S: " + line.chopped(line.endsWith('\r') ? 1 : 0) + "\n";
                script += "S: )\n";
                expected[n] = text;
            }
            script += "S: " + t + " OK\n";
        }
        ScriptedServer server(script);
        auto session = Session(server);
        ASSERT_EQ(Attempt([&] { session->ConnectServer(QStringLiteral("INBOX")); }).kind, "none") << server.Report().toStdString();
        for (int n = count; n >= 1; --n) {
            qint32 number = 0;
            const QByteArray text = c.fetch == Case::Whole     ? session->GetNextMessage(number)
                                    : c.fetch == Case::Summary ? session->GetNextMessageSummary(number)
                                                               : session->GetNextMessage(number, 100);
            EXPECT_EQ(number, n);
            EXPECT_EQ(text, expected.at(n)) << n;
        }
        EXPECT_TRUE(server.Finished()) << server.Report().toStdString();
    }
}

// A run that selects on the header and reads the body of what it selects: while the selection
// takes every message of a whole window, the next window's headers come with their bodies in one
// command, one round trip less a window; once it skips one, the headers come alone again and
// the bodies only where it asks. Each header and body handed out is the message's own.
TEST_F(ExtdIMAPSecureSocketTest, HeadersBringTheirBodiesWhileTheSelectionTakesEveryMessage)
{
    constexpr int kCount = 72;
    // A literal of the text, as transcript lines.
    const auto literal = [](const QByteArray &text) {
        QByteArray lines;
        for (const QByteArray &line : text.chopped(2).split('\n'))
            lines += "S: " + line.chopped(line.endsWith('\r') ? 1 : 0) + "\n";
        return lines;
    };
    const auto header = [](int n) { return "Subject: " + QByteArray::number(n) + "\r\n\r\n"; };
    const auto body = [](int n) { return "body " + QByteArray::number(n) + "\r\n"; };
    const auto range = [](int from, int to) {
        QList<int> numbers;
        for (int n = from; n >= to; --n)
            numbers.append(n);
        return numbers;
    };
    enum Part { Header, Text, Both };
    struct Fetch {
        Part part;
        QList<int> numbers;
    };
    struct Case {
        const char *name;
        int skipped; // the selection passes over this message; 0 for none
        QList<Fetch> fetches;
    };
    const Case cases[] = {
        {"every message taken", 0, {{Header, range(72, 41)}, {Text, range(72, 41)}, {Both, range(40, 9)}, {Both, range(8, 1)}}},
        {"one passed over in the first window", 60,
         {{Header, range(72, 41)}, {Text, range(72, 41)}, {Header, range(40, 9)}, {Text, range(40, 9)}, {Both, range(8, 1)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<qint32> sizes;
        for (int n = 1; n <= kCount; ++n)
            sizes.append(qint32(header(n).size() + body(n).size()));
        QByteArray script = SelectedWithSizes(sizes);
        int tag = 5;
        for (const Fetch &fetch : c.fetches) {
            QByteArray set;
            for (const int n : fetch.numbers)
                set += (set.isEmpty() ? "" : ",") + QByteArray::number(100 + n);
            const QByteArray t = "A" + QByteArray::number(tag++).rightJustified(4, '0');
            static const char *const kItems[] = {"BODY.PEEK[HEADER]", "BODY.PEEK[TEXT]", "BODY.PEEK[HEADER] BODY.PEEK[TEXT]"};
            script += "C: " + t + " UID FETCH " + set + " (UID " + kItems[fetch.part] + ")\n";
            for (const int n : fetch.numbers) {
                script += "S: * " + QByteArray::number(n) + " FETCH (UID " + QByteArray::number(100 + n);
                if (fetch.part != Text)
                    script += " BODY[HEADER] {" + QByteArray::number(header(n).size()) + "}\n" + literal(header(n)) + "S: ";
                if (fetch.part != Header)
                    script += " BODY[TEXT] {" + QByteArray::number(body(n).size()) + "}\n" + literal(body(n)) + "S: ";
                script += ")\n";
            }
            script += "S: " + t + " OK\n";
        }
        ScriptedServer server(script);
        auto session = Session(server);
        ASSERT_EQ(Attempt([&] { session->ConnectServer(QStringLiteral("INBOX")); }).kind, "none") << server.Report().toStdString();
        for (int n = kCount; n >= 1; --n) {
            qint32 number = 0;
            QByteArray text;
            const ServerOutcome outcome = Attempt([&] {
                text = session->GetNextMessageSummary(number);
                EXPECT_EQ(number, n);
                EXPECT_EQ(text, header(n));
                if (n != c.skipped) {
                    EXPECT_EQ(session->GetMessageBody(number), body(n)) << n;
                }
            });
            ASSERT_EQ(outcome.kind, "none") << n << ": " << outcome.message.toStdString() << "\n" << server.Report().toStdString();
        }
        EXPECT_TRUE(server.Finished()) << server.Report().toStdString();
    }
}

namespace {

// Message UID u of the mailbox below: what the server sends and what the session hands out.
QByteArray OrderText(qint64 uid)
{
    return "Subject: " + QByteArray::number(uid) + "\r\n\r\nbody " + QByteArray::number(uid) + "\r\n";
}

// The transcript lines of one answer of a UID FETCH of whole messages: the message at sequence
// number seq with UID uid, its text that of message textOf.
QByteArray FetchAnswerLines(int seq, qint64 uid, qint64 textOf = 0)
{
    const QByteArray text = OrderText(textOf ? textOf : uid);
    QByteArray lines = "S: * " + QByteArray::number(seq) + " FETCH (UID " + QByteArray::number(uid) + " BODY[] {"
                       + QByteArray::number(text.size()) + "}\n";
    for (const QByteArray &line : text.chopped(2).split('\n'))
        lines += "S: " + line.chopped(line.endsWith('\r') ? 1 : 0) + "\n";
    return lines + "S: )\n";
}

// How a run uses the session: each message whole, moved to Done after it, or to Failed when it
// cannot be read; what it was handed, and what failed.
struct MailboxRun {
    QList<qint32> handedOut;
    QList<QByteArray> texts;
    QList<qint32> failed;
    QStringList reasons; // of the failures, as a report shows them
    QString error;
};

MailboxRun RunMailbox(ExtdIMAPSecureSocket &session)
{
    MailboxRun run;
    const ServerOutcome outcome = Attempt([&] {
        session.ConnectServer(QStringLiteral("INBOX"));
        while (true) {
            qint32 number = -1;
            QByteArray text;
            try {
                text = session.GetNextMessage(number);
            } catch (const EmailControllerException &failure) {
                if (number < 1)
                    throw;
                run.failed.append(number);
                run.reasons.append(failure.GetMessageText());
                session.MoveMessage(QStringLiteral("Failed"), number);
                continue;
            }
            if (text.isEmpty())
                break;
            run.handedOut.append(number);
            run.texts.append(text);
            session.MoveMessage(QStringLiteral("Done"), number);
        }
        session.DisconnectServer();
    });
    run.error = outcome.message;
    return run;
}

}

// Another client changes the mailbox during a run, or the server answers what cannot be
// trusted. The mailbox holds UIDs 11 to 14 at sequence numbers 1 to 4; each transcript is what a
// careful client must send after the selection. Whatever happens, every command names its message
// by UID, a message expunged by another client is never handed out, a message is handed out with
// its own text or fails, and nothing is handed out twice.
TEST_F(ExtdIMAPSecureSocketTest, MailboxChangingUnderTheRun)
{
    const QByteArray window = "C: A0005 UID FETCH 14,13,12,11 (UID BODY.PEEK[])\n";
    const QByteArray whole = FetchAnswerLines(4, 14) + FetchAnswerLines(3, 13) + FetchAnswerLines(2, 12) + FetchAnswerLines(1, 11) + "S: A0005 OK\n";
    // Copied and flagged by UID, from the tag's number on.
    const auto moved = [](int tag, qint64 uid, const QByteArray &mailbox = "Done", const QByteArray &copyReply = "",
                          const QByteArray &storeReply = "") {
        const QByteArray copy = "A" + QByteArray::number(tag).rightJustified(4, '0');
        const QByteArray store = "A" + QByteArray::number(tag + 1).rightJustified(4, '0');
        return "C: " + copy + " UID COPY " + QByteArray::number(uid) + " \"" + mailbox + "\"\n" + copyReply + "S: " + copy
               + " OK\nC: " + store + " UID STORE " + QByteArray::number(uid) + " +FLAGS.SILENT (\\Deleted)\n" + storeReply
               + "S: " + store + " OK\n";
    };
    // The disconnect when only the three messages this run flagged are flagged.
    const QByteArray expungeThree = "C: A0012 UID SEARCH DELETED\nS: * SEARCH 11 13 14\nS: A0012 OK\nC: A0013 EXPUNGE\n"
                                    "S: * 3 EXPUNGE\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: A0013 OK\n"
                                    "C: A0014 LOGOUT\nS: A0014 OK\nX:\n";
    const QByteArray expungeFour = "C: A0014 UID SEARCH DELETED\nS: * SEARCH 11 12 13 14\nS: A0014 OK\nC: A0015 EXPUNGE\n"
                                   "S: * 4 EXPUNGE\nS: * 3 EXPUNGE\nS: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: A0015 OK\n"
                                   "C: A0016 LOGOUT\nS: A0016 OK\nX:\n";
    struct Case {
        const char *name;
        QByteArray capabilities;
        QByteArray afterSelection;
        QList<qint32> handedOut;
        QList<qint32> failed;
    };
    const Case cases[] = {
        {"EXPUNGE of 3 inside the UID FETCH reply", "",
         window + "S: * 3 EXPUNGE\n" + FetchAnswerLines(3, 14) + FetchAnswerLines(2, 12) + FetchAnswerLines(1, 11) + "S: A0005 OK\n" + moved(6, 14)
             + moved(8, 12) + moved(10, 11)
             + "C: A0012 UID SEARCH DELETED\nS: * SEARCH 11 12 14\nS: A0012 OK\nC: A0013 EXPUNGE\nS: * 3 EXPUNGE\n"
               "S: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: A0013 OK\nC: A0014 LOGOUT\nS: A0014 OK\nX:\n",
         {4, 2, 1}, {}},
        {"EXPUNGE of 2 inside a UID COPY reply", "",
         window + whole + moved(6, 14, "Done", "S: * 2 EXPUNGE\n") + moved(8, 13) + moved(10, 11) + expungeThree, {4, 3, 1}, {}},
        {"new mail and EXPUNGE of 2 inside a UID STORE reply", "",
         window + whole + moved(6, 14, "Done", "", "S: * 5 EXISTS\nS: * 2 EXPUNGE\n") + moved(8, 13) + moved(10, 11)
             + "C: A0012 UID SEARCH DELETED\nS: * SEARCH 11 13 14\nS: A0012 OK\nC: A0013 EXPUNGE\nS: * 3 EXPUNGE\n"
               "S: * 2 EXPUNGE\nS: * 1 EXPUNGE\nS: A0013 OK\nC: A0014 LOGOUT\nS: A0014 OK\nX:\n",
         {4, 3, 1}, {}},
        {"another client's EXPUNGE of 2 inside a UID MOVE reply", " MOVE UIDPLUS",
         window + whole
             + "C: A0006 UID MOVE 14 \"Done\"\nS: * OK [COPYUID 1 14 1] moved\nS: * 2 EXPUNGE\nS: * 3 EXPUNGE\n"
               "S: A0006 OK [EXPUNGEISSUED] Some messages were also expunged\n"
               "C: A0007 UID MOVE 13 \"Done\"\nS: * OK [COPYUID 1 13 2] moved\nS: * 2 EXPUNGE\nS: A0007 OK\n"
               "C: A0008 UID MOVE 11 \"Done\"\nS: * OK [COPYUID 1 11 3] moved\nS: * 1 EXPUNGE\n"
               "S: A0008 OK\nC: A0009 LOGOUT\nS: A0009 OK\nX:\n",
         {4, 3, 1}, {}},
        // 4 is the message being handed out: skipped as 2 is, never recorded or moved.
        {"another client flags 4 and 2 deleted inside the UID FETCH reply", "",
         window + "S: * 4 FETCH (FLAGS (\\Deleted))\nS: * 2 FETCH (FLAGS (\\Seen \\Deleted))\n" + whole + moved(6, 13) + moved(8, 11)
             + "C: A0010 UID SEARCH DELETED\nS: * SEARCH 11 12 13 14\nS: A0010 OK\nC: A0011 LOGOUT\nS: A0011 OK\nX:\n",
         {3, 1}, {}},
        {"UID 13 answered twice, the second time with 12's text", "",
         window + FetchAnswerLines(4, 14) + FetchAnswerLines(3, 13) + FetchAnswerLines(3, 13, 12) + FetchAnswerLines(2, 12) + FetchAnswerLines(1, 11) + "S: A0005 OK\n"
             + moved(6, 14) + moved(8, 13, "Failed") + moved(10, 12) + moved(12, 11) + expungeFour,
         {4, 2, 1}, {3}},
        {"UID 13 numbered 2 with no expunge said; UID 99 never asked for", "",
         window + FetchAnswerLines(4, 14) + FetchAnswerLines(2, 13) + FetchAnswerLines(2, 12) + FetchAnswerLines(5, 99) + FetchAnswerLines(1, 11) + "S: A0005 OK\n"
             + moved(6, 14) + moved(8, 13, "Failed") + moved(10, 12) + moved(12, 11) + expungeFour,
         {4, 2, 1}, {3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray script = "S: * OK [CAPABILITY IMAP4rev1" + c.capabilities + "] ready\n" + kLogin.mid(kLogin.indexOf("C: "))
                            + "C: A0003 SELECT \"INBOX\"\nS: * 4 EXISTS\nS: A0003 OK\nC: A0004 FETCH 1:* (UID FLAGS RFC822.SIZE)\n";
        for (int i = 1; i <= 4; ++i)
            script += "S: * " + QByteArray::number(i) + " FETCH (UID " + QByteArray::number(10 + i) + " FLAGS () RFC822.SIZE "
                      + QByteArray::number(OrderText(10 + i).size()) + ")\n";
        script += "S: A0004 OK\n" + c.afterSelection;
        ScriptedServer server(script);
        // The scripted server answers every command: with a time-out far beyond any test run, a
        // wait the run sat out to its end could not end at all.
        auto session = Session(server, 3600);
        const MailboxRun run = RunMailbox(*session);
        EXPECT_TRUE(run.error.isEmpty()) << run.error.toStdString();
        EXPECT_EQ(run.handedOut, c.handedOut);
        EXPECT_EQ(run.failed, c.failed);
        for (const QString &reason : run.reasons)
            EXPECT_TRUE(reason.contains(QStringLiteral("message 3 (UID 13)"))) << reason.toStdString();
        for (qsizetype i = 0; i < run.handedOut.size(); ++i)
            EXPECT_EQ(run.texts.at(i), OrderText(10 + run.handedOut.at(i))) << run.handedOut.at(i);
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
    }
}

// A server that lists every message at 1,000 bytes and sends just over 1 MiB for each: what the session
// holds read ahead is bounded by the bytes that came, not by what the sizes said, and every
// message is still handed out whole, once.
TEST_F(ExtdIMAPSecureSocketTest, LyingSizesKeepMemoryBounded)
{
    const int count = 40;
    const qint64 mib = 1024 * 1024;
    const auto text = [&](int seq) {
        QByteArray body = "Subject: " + QByteArray::number(seq) + "\r\n\r\n";
        const QByteArray line = QByteArray(1022, char('a' + seq % 26)) + "\r\n";
        while (body.size() <= mib)
            body += line;
        return body;
    };
    QByteArray script = kLogin + "C: A0003 SELECT \"INBOX\"\nS: * " + QByteArray::number(count)
                        + " EXISTS\nS: A0003 OK\nC: A0004 FETCH 1:* (UID FLAGS RFC822.SIZE)\n";
    for (int i = 1; i <= count; ++i)
        script += "S: * " + QByteArray::number(i) + " FETCH (UID " + QByteArray::number(100 + i) + " FLAGS () RFC822.SIZE 1000)\n";
    script += "S: A0004 OK\n";
    // By the sizes listed the first window takes 32; once 4 MiB have come the rest of its answers
    // are not kept, and later windows take no more than the first could hold.
    QList<QList<int>> windows{{}};
    for (int i = count; i > count - 32; --i)
        windows.first().append(i);
    for (int top = count - 3; top >= 1; top -= 3) {
        QList<int> w;
        for (int i = top; i > top - 3 && i >= 1; --i)
            w.append(i);
        windows.append(w);
    }
    int tag = 5;
    for (const QList<int> &w : windows) {
        const QByteArray t = "A" + QByteArray::number(tag++).rightJustified(4, '0');
        QByteArray set;
        for (const int n : w)
            set += (set.isEmpty() ? "" : ",") + QByteArray::number(100 + n);
        script += "C: " + t + " UID FETCH " + set + " (UID BODY.PEEK[])\n";
        for (const int n : w) {
            const QByteArray message = text(n);
            script += "S: * " + QByteArray::number(n) + " FETCH (UID " + QByteArray::number(100 + n) + " BODY[] {"
                      + QByteArray::number(message.size()) + "}\n";
            for (const QByteArray &line : message.chopped(2).split('\n'))
                script += "S: " + line.chopped(line.endsWith('\r') ? 1 : 0) + "\n";
            script += "S: )\n";
        }
        script += "S: " + t + " OK\n";
    }
    ScriptedServer server(script);
    auto session = Session(server);
    ASSERT_EQ(Attempt([&] { session->ConnectServer(QStringLiteral("INBOX")); }).kind, "none") << server.Report().toStdString();
    qint64 peak = 0;
    QList<qint32> handedOut;
    const ServerOutcome outcome = Attempt([&] {
        qint32 number = 0;
        for (QByteArray message; !(message = session->GetNextMessage(number)).isEmpty();) {
            peak = qMax(peak, session->ReadAheadBytes());
            EXPECT_EQ(message, text(number)) << number;
            handedOut.append(number);
        }
    });
    EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
    QList<qint32> all;
    for (int i = count; i >= 1; --i)
        all.append(i);
    EXPECT_EQ(handedOut, all);
    // Held besides the message handed over: at most the 4 MiB a window may hold.
    EXPECT_LE(peak, 4 * mib);
    EXPECT_TRUE(server.Finished()) << server.Report().toStdString();
}
