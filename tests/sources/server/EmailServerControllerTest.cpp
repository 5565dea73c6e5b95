/*
 * Tests the server mail source that an email-details parameter group makes for POP3 (mode 1) or
 * IMAP (mode 2), each against a ScriptedServer that plays a fixed transcript and checks each
 * client line against it. The fixture's Source fills the group's attributes, points the port
 * preference at the scripted server and asks the group's factory for the controller, so a
 * transcript must hold exactly the commands that the chosen settings lead to. Tests drive connect,
 * newest-first fetching, success or failure processing, disconnect and TakeConfirmations, mostly
 * inside Attempt, whose kind is "none" when nothing was thrown. "X:" in a transcript is where the
 * server closes the link, and server.Finished tells whether the client got that far.
 */
#include "BuildInfo.h"
#include "POP3Renumbered.h"
#include "ScriptedServer.h"
#include "ServerOutcome.h"
#include "ServerTestGlobals.h"
#include "common/Globals.h"
#include "definitions/EmailParams.h"
#include "email/Email.h"
#include "errors/EmailControllerException.h"
#include "errors/Errors.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "sources/server/EmailServerController.h"
#include "ui/base/ActionStatusControl.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// Keeps every progress text it is given.
class RecordingStatus : public ActionStatusControl {
public:
    // Records the text, then passes it to the base class so its own handling still runs.
    void ShowProgress(const QString &message) override
    {
        Texts.append(message);
        ActionStatusControl::ShowProgress(message);
    }
    // Every progress text in the order the controller sent it; stays empty when the source was
    // made without this control.
    QStringList Texts;
};

// The group holds a password as the Base64 of its UTF-8 bytes, and the controller must decode it,
// since the transcripts expect the plain "se;cret" in LOGIN and PASS.
QString Stored(const QString &password)
{
    return QString::fromLatin1(password.toUtf8().toBase64());
}

// Greeting, login and mailbox list shared by the IMAP transcripts; the LIST answer offers INBOX,
// Done and "Failed Items", so the input mailbox and both output mailboxes exist. The semicolon in
// the password shows it is sent quoted and unchanged.
const QByteArray kImapLogin = "S: * OK ready\nC: A0001 LOGIN \"anna\" \"se;cret\"\nS: A0001 OK Logged in\n"
                              "C: A0002 LIST \"\" \"*\"\nS: * LIST () \"/\" INBOX\nS: * LIST () \"/\" Done\n"
                              "S: * LIST () \"/\" \"Failed Items\"\nS: A0002 OK done\n";
// One message, UID 7 of 16 octets, read whole by UID; a session that goes on after it uses tag
// A0006 next.
const QByteArray kImapSelect = "C: A0003 SELECT \"INBOX\"\nS: * 1 EXISTS\nS: A0003 OK done\n"
                               "C: A0004 FETCH 1:* (UID FLAGS RFC822.SIZE)\nS: * 1 FETCH (UID 7 FLAGS () RFC822.SIZE 16)\nS: A0004 OK\n"
                               "C: A0005 UID FETCH 7 (UID BODY.PEEK[])\nS: * 1 FETCH (UID 7 BODY[] {16}\nS: Subject: one\nS: \nS: )\n"
                               "S: A0005 OK done\n";
// Two messages, UIDs 7 and 8; since the newest comes first, later commands name UID 8 before 7, as
// in "UID FETCH 8,7".
const QByteArray kImapStates2 = "C: A0004 FETCH 1:* (UID FLAGS RFC822.SIZE)\nS: * 1 FETCH (UID 7 FLAGS () RFC822.SIZE 20)\n"
                                "S: * 2 FETCH (UID 8 FLAGS () RFC822.SIZE 28)\nS: A0004 OK\n";
// CAPA is refused, so no pipelining is offered; LIST gives one message of 16 octets, fetched with
// RETR 1. Each case appends what follows the fetch.
const QByteArray kPop3Login = "S: +OK ready\nC: USER anna\nS: +OK\nC: PASS se;cret\nS: +OK\nC: CAPA\nS: -ERR\nC: LIST\nS: +OK\nS: 1 16\nS: .\n"
                              "C: RETR 1\nS: +OK\nS: Subject: one\nS: \nS: .\n";

// Builds one controller per call from a fresh group and keeps the group in pGroup, so a test can
// still work on the group the controller was made from.
class EmailServerControllerTest : public ::testing::Test {
protected:
    // The mail-source group of a definition reading the scripted server, and its source as the
    // group's factory makes it.
    std::shared_ptr<EmailServerController> Source(const QString &type, const ScriptedServer &server,
                                                  const QList<std::pair<QString, QString>> &settings = {},
                                                  ActionStatusControl *status = nullptr)
    {
        // A new group each time, so one case's settings never reach the next.
        pGroup = std::make_shared<EmailParams>(QStringLiteral("EmailDetails"));
        // Any type other than "POP3" gets mode "2", the IMAP source.
        pGroup->SetAttribute(QStringLiteral("EmailMode"), type == QStringLiteral("POP3") ? QStringLiteral("1") : QStringLiteral("2"));
        // Host, account and password attributes carry the type as prefix, e.g. "POP3ServerHost".
        pGroup->SetAttribute(type + QStringLiteral("ServerHost"), QStringLiteral("127.0.0.1"));
        pGroup->SetAttribute(type + QStringLiteral("ServerAccount"), QStringLiteral("anna"));
        pGroup->SetAttribute(type + QStringLiteral("ServerPassword"), Stored(QStringLiteral("se;cret")));
        // Set for both types: a POP3 source still reports it as each message's mailbox, though its
        // GetInputMailboxName gives "N/A".
        pGroup->SetAttribute(QStringLiteral("IMAPServerInputMailbox"), QStringLiteral("INBOX"));
        // Applied after the defaults, so a case can override any of them, the password included.
        for (const auto &[key, value] : settings)
            pGroup->SetAttribute(key, value);
        // The port is a preference, not a group attribute, so it is reset to this scripted
        // server's port for every source.
        gPreferences->SetPreference(type == QStringLiteral("POP3") ? QStringLiteral("POP3Port") : QStringLiteral("IMAPPort"),
                                    QString::number(server.Port()));
        gTagPrefixSequence = 0; // every scripted IMAP dialogue uses the tag letter A
        // Null when the factory makes another kind of source, which the tests assert against.
        return std::dynamic_pointer_cast<EmailServerController>(pGroup->GetProcessObject(status));
    }

    ServerTestGlobals pGlobals{true};
    std::shared_ptr<EmailParams> pGroup;
};

}

// The factory of the mail-source group makes the server source for modes 1 and 2, and the
// source describes itself from the group.
TEST_F(EmailServerControllerTest, MadeByTheMailSourceGroup)
{
    // An empty transcript: no connection is expected at all.
    ScriptedServer server("");
    struct Case {
        QString type;
        QString accessMode;
        QString inputMailbox;
    };
    // Each type with the access-mode text and input mailbox it must report; POP3 has no input
    // mailbox and answers "N/A".
    for (const Case &c : {Case{"POP3", "POP3 Email Server '127.0.0.1'", "N/A"}, Case{"IMAP", "IMAP Email Server '127.0.0.1'", "INBOX"}}) {
        SCOPED_TRACE(c.type.toStdString());
        const auto source = Source(c.type, server);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->GetAccessMode(), c.accessMode);
        EXPECT_EQ(source->GetInputMailboxName(), c.inputMailbox);
        EXPECT_EQ(source->GetHost(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(source->GetAccount(), QStringLiteral("anna"));
        // Before any connect, status 0, no messages, and a transfer is refused rather than
        // attempted.
        EXPECT_EQ(source->GetStatus(), 0);
        EXPECT_EQ(source->GetNoOfMessagesAvailable(), 0);
        EXPECT_FALSE(source->TransferMessage(1, QStringLiteral("<id>"), QStringLiteral("INBOX"), QStringLiteral("Done")));
        // Disconnecting a source never connected is harmless.
        EXPECT_EQ(Attempt([&] { source->DisconnectServer(); }).kind, "none");
    }
    // Describing the source, the refused transfer and the disconnect together opened no
    // connection.
    EXPECT_EQ(server.Connections, 0);
}

// Newest first, with the progress of each download, then none; the success action deletes.
// Without a status control everything else is the same.
TEST_F(EmailServerControllerTest, ReadsNewestFirstWithProgress)
{
    // The same dialogue twice; only the recorded progress texts may differ.
    for (const bool withStatus : {true, false}) {
        SCOPED_TRACE(withStatus ? "status control" : "none");
        // A three-message POP3 dialogue read from a fixture file.
        ScriptedServer server(ScriptedServer::Fixture(QStringLiteral("pop3-controller.txt")));
        RecordingStatus status;
        const auto source = Source(QStringLiteral("POP3"), server, {{QStringLiteral("POP3ServerDelete"), QStringLiteral("True")}},
                                   withStatus ? &status : nullptr);
        // The server's report is printed when the connect throws, to show where the dialogue
        // parted from the script.
        ASSERT_EQ(Attempt([&] { source->ConnectServer(); }).kind, "none") << server.Report().toStdString();
        EXPECT_EQ(source->GetNoOfMessagesAvailable(), 3);
        QList<qint32> numbers;
        QStringList subjects;
        // Preset to a value the source never gives, so the check below proves GetNextMessage
        // overwrote it.
        QString mailbox = QStringLiteral("unchanged");
        qint32 number = 0;
        // A null email ends the loop; number receives the server's number of the message handed
        // out.
        while (const auto email = source->GetNextMessage(mailbox, number)) {
            numbers.append(number);
            subjects.append(email->ExtractField(QStringLiteral("Subject")));
            EXPECT_EQ(mailbox, QStringLiteral("INBOX")); // the group's input mailbox, for POP3 too
        }
        // Newest first: the highest server number, 3, comes out first.
        EXPECT_EQ(numbers, (QList<qint32>{3, 2, 1}));
        EXPECT_EQ(subjects, (QStringList{"three", "two", "one"}));
        // A POP3 deletion is told once the session's QUIT is answered.
        EXPECT_EQ(source->PerformSuccessProcessing(1), QString());
        EXPECT_EQ(source->PerformFailureProcessing(1), QString());
        // A POP3 source lists no mailboxes.
        EXPECT_EQ(source->GetListOfMailboxes(), QString());
        // Nothing is confirmed before the disconnect, since the deletion waits for the answer to
        // QUIT.
        EXPECT_TRUE(source->TakeConfirmations().isEmpty());
        source->DisconnectServer();
        // After the disconnect, exactly one confirmation: message 1 with a success line and an
        // empty refusal.
        const QList<IEmailController::HeldOutcome> confirmed = source->TakeConfirmations();
        ASSERT_EQ(confirmed.size(), 1);
        EXPECT_EQ(confirmed.at(0).messageNo, 1);
        EXPECT_EQ(confirmed.at(0).line, QStringLiteral("Deleted email from the POP3 server"));
        EXPECT_EQ(confirmed.at(0).refusal, QString());
        EXPECT_TRUE(server.Finished()) << server.Report().toStdString();
        EXPECT_EQ(server.Connections, 1);
        // The double space in "of  3" is what the controller writes and is matched exactly.
        const QStringList expected{"connecting to email server '127.0.0.1'", "downloading message 3 of  3 ...",
                                   "downloading message 2 of  3 ...", "downloading message 1 of  3 ...",
                                   "deleting message 1 ..."};
        EXPECT_EQ(status.Texts, withStatus ? expected : QStringList());
    }
}

// The success and failure settings, each against what it must send (and nothing more).
TEST_F(EmailServerControllerTest, SuccessAndFailureActions)
{
    // With nothing to move, LOGOUT is the sixth command.
    const QByteArray imapEnd = "C: A0006 LOGOUT\nS: A0006 OK\nX:\n";
    // After a move, the controller searches for deleted UIDs, expunges and logs out, tags A0008 to
    // A0010.
    const QByteArray imapMoved = "C: A0008 UID SEARCH DELETED\nS: * SEARCH 7\nS: A0008 OK\nC: A0009 EXPUNGE\nS: * 1 EXPUNGE\n"
                                 "S: A0009 OK\nC: A0010 LOGOUT\nS: A0010 OK\nX:\n";
    struct Case {
        const char *name;
        QString type;
        QList<std::pair<QString, QString>> settings;
        bool success;
        QByteArray transcript;
        // The processing's return followed by the line and refusal of every confirmation taken
        // after the disconnect.
        QString result;
        QString progress; // the last progress text
    };
    // POP3 sends DELE only on success with delete on ("true" and "True" both appear); failure on
    // POP3 sends nothing more. IMAP with no success mailbox or "None" leaves the message, while a
    // move is a UID COPY then a UID STORE of \Deleted, the target chosen by success or failure.
    const Case cases[] = {
        {"POP3 delete", "POP3", {{"POP3ServerDelete", "true"}}, true,
         kPop3Login + "C: DELE 1\nS: +OK\nC: QUIT\nS: +OK\nX:\n", "Deleted email from the POP3 server", "deleting message 1 ..."},
        {"POP3 keep", "POP3", {{"POP3ServerDelete", "false"}}, true, kPop3Login + "C: QUIT\nS: +OK\nX:\n", "",
         "downloading message 1 of  1 ..."},
        {"POP3 failure: nothing", "POP3", {{"POP3ServerDelete", "True"}}, false, kPop3Login + "C: QUIT\nS: +OK\nX:\n", "",
         "downloading message 1 of  1 ..."},
        {"IMAP success to None", "IMAP", {{"IMAPServerSuccessOutputMailbox", "None"}}, true, kImapLogin + kImapSelect + imapEnd,
         "", "downloading message 1 of  1 ..."},
        {"IMAP success unset", "IMAP", {}, true, kImapLogin + kImapSelect + imapEnd, "", "downloading message 1 of  1 ..."},
        {"IMAP success move", "IMAP", {{"IMAPServerSuccessOutputMailbox", "Done"}, {"IMAPServerFailedOutputMailbox", "Failed Items"}},
         true,
         kImapLogin + kImapSelect + "C: A0006 UID COPY 7 \"Done\"\nS: A0006 OK\nC: A0007 UID STORE 7 +FLAGS.SILENT (\\Deleted)\nS: A0007 OK\n" + imapMoved,
         "Moved email to mailbox Done", "moving message 1 to mailbox 'Done' ..."},
        {"IMAP failure move", "IMAP", {{"IMAPServerSuccessOutputMailbox", "Done"}, {"IMAPServerFailedOutputMailbox", "Failed Items"}},
         false,
         kImapLogin + kImapSelect + "C: A0006 UID COPY 7 \"Failed Items\"\nS: A0006 OK\nC: A0007 UID STORE 7 +FLAGS.SILENT (\\Deleted)\nS: A0007 OK\n" + imapMoved,
         "Moved email to mailbox Failed Items", "moving message 1 to mailbox 'Failed Items' ..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.transcript);
        RecordingStatus status;
        const auto source = Source(c.type, server, c.settings, &status);
        // Left as "not run" when Attempt throws before the result is set, so the comparison fails
        // visibly.
        QString result = QStringLiteral("not run");
        const ServerOutcome outcome = Attempt([&] {
            source->ConnectServer();
            QString mailbox;
            qint32 number = 0;
            // An assertion failure here returns from the lambda only, and the outcome then still
            // has kind "none".
            ASSERT_TRUE(source->GetNextMessage(mailbox, number));
            result = c.success ? source->PerformSuccessProcessing(number) : source->PerformFailureProcessing(number);
            source->DisconnectServer();
            for (const IEmailController::HeldOutcome &confirmed : source->TakeConfirmations())
                result += confirmed.line + confirmed.refusal;
        });
        EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
        EXPECT_EQ(result, c.result);
        // value() gives an empty string when no progress was recorded, instead of reading past the
        // list.
        EXPECT_EQ(status.Texts.value(status.Texts.size() - 1), c.progress);
        // Waited for, since the server may still be taking in the last commands after the client
        // returns.
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
    }
}

// A POP3 deletion held for a pipeline that the server refuses is told with the server's refusal,
// in that message's outcome; the run's other deletions are unaffected.
TEST_F(EmailServerControllerTest, AHeldPOP3DeletionRefusedIsThatMessagesRefusal)
{
    // Unlike kPop3Login, CAPA offers PIPELINING, and DELE is answered with an [IN-USE] refusal.
    ScriptedServer server("S: +OK ready\nC: USER anna\nS: +OK\nC: PASS se;cret\nS: +OK\nC: CAPA\nS: +OK\nS: PIPELINING\nS: .\n"
                          "C: LIST\nS: +OK\nS: 1 16\nS: .\nC: RETR 1\nS: +OK\nS: Subject: one\nS: \nS: .\n"
                          "C: DELE 1\nS: -ERR [IN-USE] Message in use\nC: QUIT\nS: +OK\nX:\n");
    const auto source = Source(QStringLiteral("POP3"), server, {{"POP3ServerDelete", "true"}});
    QList<IEmailController::HeldOutcome> settled;
    const ServerOutcome outcome = Attempt([&] {
        source->ConnectServer();
        QString mailbox;
        qint32 number = 0;
        ASSERT_TRUE(source->GetNextMessage(mailbox, number));
        // The deletion is held rather than sent at once.
        ASSERT_TRUE(source->HoldSuccessProcessing(number));
        // Settling the held work yields one outcome per held message, here the one refused
        // deletion.
        settled = source->SettleHeld(true);
        source->DisconnectServer();
    });
    EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
    ASSERT_EQ(settled.size(), 1);
    EXPECT_EQ(settled.at(0).messageNo, 1);
    // A refused deletion carries its text in refusal and leaves line empty.
    EXPECT_TRUE(settled.at(0).line.isEmpty());
    // The server's words are quoted at the end, after the controller's own reading of [IN-USE];
    // the double space after the product name is part of the expected text.
    EXPECT_EQ(settled.at(0).refusal.toStdString(),
              std::string(BuildInfo::kProductName) + "  has failed to delete a message from the POP server '127.0.0.1' because "
              "the mailbox is in use by another program or session, so the server cannot open it now (the server said "
              "\"[IN-USE] Message in use\")");
    EXPECT_TRUE(source->TakeConfirmations().isEmpty()) << "no deletion took effect";
    EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
}

// A summary is the header only; its body is fetched once, when the message first needs it.
TEST_F(EmailServerControllerTest, SummaryThenBodyOnDemand)
{
    // Two messages: headers of UIDs 8 and 7 in one fetch, then body texts in one fetch, then
    // LOGOUT, so a second body fetch would break the script.
    ScriptedServer server(kImapLogin
                          + "C: A0003 SELECT \"INBOX\"\nS: * 2 EXISTS\nS: A0003 OK done\n" + kImapStates2
                          + "C: A0005 UID FETCH 8,7 (UID BODY.PEEK[HEADER])\nS: * 2 FETCH (UID 8 BODY[HEADER] {16}\nS: Subject: two\nS: \nS: )\nS: A0005 OK\n"
                            "C: A0006 UID FETCH 8,7 (UID BODY.PEEK[TEXT])\nS: * 2 FETCH (UID 8 BODY[TEXT] {12}\nS: second body\nS: )\nS: A0006 OK\n"
                            "C: A0007 LOGOUT\nS: A0007 OK\nX:\n");
    RecordingStatus status;
    const auto source = Source(QStringLiteral("IMAP"), server, {}, &status);
    ASSERT_EQ(Attempt([&] { source->ConnectServer(); }).kind, "none") << server.Report().toStdString();
    QString mailbox;
    qint32 number = 0;
    // The summary of the newest message, server number 2, is handed out first.
    const auto email = source->GetNextMessageSummary(mailbox, number);
    ASSERT_TRUE(email);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(mailbox, QStringLiteral("INBOX"));
    EXPECT_TRUE(email->IsNotFullyLoaded());
    EXPECT_EQ(status.Texts.last(), QStringLiteral("downloading summary 2 of  2 ..."));
    // The first GetBody fetches the text and the second must reuse it, as the script has a single
    // TEXT fetch.
    EXPECT_EQ(email->GetBody().trimmed(), QStringLiteral("second body"));
    EXPECT_EQ(email->GetBody().trimmed(), QStringLiteral("second body"));
    // Fetching the body on demand reports its own progress text.
    EXPECT_EQ(status.Texts.last(), QStringLiteral("retrieving details for message 2 ..."));
    source->DisconnectServer();
    EXPECT_TRUE(server.Finished()) << server.Report().toStdString();
}

// An IMAP source never connected opens a session for its mailbox list, each time, and leaves
// none open; a POP3 source has no mailboxes and connects to nobody.
TEST_F(EmailServerControllerTest, MailboxLists)
{
    // One listing session: login, LIST, LOGOUT.
    const QByteArray once = kImapLogin + "C: A0003 LOGOUT\nS: A0003 OK\nX:\n";
    // The second connection of the same source carries on with the same tag letter.
    QByteArray second = once;
    // Moves tags A0001 to A0003 up to A0004 to A0006; replacing 1, 2, 3 in turn never meets a tag
    // just written.
    for (int i = 1; i <= 3; ++i)
        second.replace(QByteArray("A000") + QByteArray::number(i), QByteArray("A000") + QByteArray::number(i + 3));
    ScriptedServer twice(once + second);
    RecordingStatus status;
    const auto source = Source(QStringLiteral("IMAP"), twice, {}, &status);
    // The names in the order LIST gave them, joined by commas.
    EXPECT_EQ(source->GetListOfMailboxes(), QStringLiteral("INBOX,Done,Failed Items"));
    EXPECT_EQ(source->GetStatus(), 0);
    EXPECT_EQ(source->GetListOfMailboxes(), QStringLiteral("INBOX,Done,Failed Items"));
    // Each call opened its own session and closed it.
    EXPECT_EQ(twice.Connections, 2);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return twice.Finished(); })) << twice.Report().toStdString();
    // One progress text per listing.
    EXPECT_EQ(status.Texts, QStringList(2, QStringLiteral("retrieving mailbox list from email server '127.0.0.1'")));

    ScriptedServer server("");
    const auto pop3 = Source(QStringLiteral("POP3"), server);
    EXPECT_EQ(pop3->GetListOfMailboxes(), QString());
    EXPECT_EQ(server.Connections, 0);
}

// The mailbox's encoding decodes the server's bytes; without one they are UTF-8, and bytes that
// are not mark the message's data as invalid.
TEST_F(EmailServerControllerTest, MailboxEncoding)
{
    struct Case {
        QString encoding;
        QString subject;
        bool invalid;
    };
    // ISO-8859-1 decodes byte 0xE9 as "é"; with no name or an unknown one, UTF-8 is used, where
    // that lone byte is invalid and becomes U+FFFD.
    for (const Case &c : {Case{"ISO-8859-1", QStringLiteral("caf\u00e9"), false}, Case{"", QStringLiteral("caf\ufffd"), true},
                          Case{"no-such-encoding", QStringLiteral("caf\ufffd"), true}}) {
        SCOPED_TRACE(c.encoding.toStdString());
        // The 0xE9 byte is raw in the transcript; LIST gives 17 octets.
        ScriptedServer server("S: +OK ready\nC: USER anna\nS: +OK\nC: PASS se;cret\nS: +OK\nC: CAPA\nS: -ERR\nC: LIST\nS: +OK\nS: 1 17\nS: .\n"
                              "C: RETR 1\nS: +OK\nS: Subject: caf\xe9\nS: \nS: .\n");
        const auto source = Source(QStringLiteral("POP3"), server, {{QStringLiteral("EmailEncodingName"), c.encoding}});
        source->ConnectServer();
        QString mailbox;
        qint32 number = 0;
        const auto email = source->GetNextMessage(mailbox, number);
        ASSERT_TRUE(email);
        EXPECT_EQ(email->ExtractField(QStringLiteral("Subject")), c.subject);
        if (c.invalid) {
            EXPECT_TRUE(email->HasInvalidData());
        }
        // The script has no QUIT, and completion is not checked, so the link is dropped without
        // one.
        source->DropConnection();
    }
}

// Lost links and refusals pass to the caller unchanged; the source can still be disconnected.
TEST_F(EmailServerControllerTest, FailuresPassThrough)
{
    struct Case {
        const char *name;
        QString type;
        QByteArray transcript;
        QString kind;
    };
    // The link lost during the first UID fetch, closed right after the states fetch, lost during
    // RETR 2 (the newest of two), and an input mailbox missing from LIST, which ends with LOGOUT
    // and a controller error.
    const Case cases[] = {
        {"IMAP link lost mid-mailbox", "IMAP",
         kImapLogin + "C: A0003 SELECT \"INBOX\"\nS: * 2 EXISTS\nS: A0003 OK\n" + kImapStates2 + "C: A0005 UID FETCH 8,7 (UID BODY.PEEK[])\nX:\n", "disconnection"},
        {"IMAP link closed between two commands", "IMAP",
         kImapLogin + "C: A0003 SELECT \"INBOX\"\nS: * 2 EXISTS\nS: A0003 OK\n" + kImapStates2 + "X:\n", "disconnection"},
        {"POP3 link lost mid-mailbox", "POP3",
         "S: +OK\nC: USER anna\nS: +OK\nC: PASS se;cret\nS: +OK\nC: CAPA\nS: -ERR\nC: LIST\nS: +OK\nS: 1 5\nS: 2 5\nS: .\nC: RETR 2\nX:\n",
         "disconnection"},
        {"IMAP input mailbox missing", "IMAP",
         "S: * OK ready\nC: A0001 LOGIN \"anna\" \"se;cret\"\nS: A0001 OK\nC: A0002 LIST \"\" \"*\"\nS: * LIST () \"/\" Other\n"
         "S: A0002 OK\nC: A0003 LOGOUT\nS: A0003 OK\nX:\n",
         "controller"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.transcript);
        const auto source = Source(c.type, server);
        QList<qint32> numbers;
        const ServerOutcome outcome = Attempt([&] {
            source->ConnectServer();
            // A close right after the connect is made before the first fetch.
            EXPECT_TRUE(TestSupport::WaitFor([&] { return server.AwaitsClient(); }));
            QString mailbox;
            qint32 number = 0;
            // Any number handed out is recorded; every case expects none.
            while (source->GetNextMessage(mailbox, number))
                numbers.append(number);
        });
        EXPECT_EQ(outcome.kind, c.kind) << outcome.message.toStdString();
        // No error text may carry the password.
        EXPECT_FALSE(outcome.message.contains(QStringLiteral("se;cret")));
        EXPECT_TRUE(numbers.isEmpty());
        // Disconnecting after the failure must not throw.
        EXPECT_EQ(Attempt([&] { source->DisconnectServer(); }).kind, "none");
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
    }
}

// A POP3 run that had to stop handing out after a reconnect, the mailbox having changed in a way
// it could not follow, says for the report how many messages it left; one that could follow it
// has nothing to say.
TEST_F(EmailServerControllerTest, MessagesLeftByAChangedMailboxAreTold)
{
    using POP3Renumbered::Ids;
    // Each renumbering dialogue with the note it must produce; a listed case expects no note.
    const std::pair<Ids, QString> cases[] = {
        {Ids::None, "The POP3 mailbox was changed by another program during processing, 3 emails were NOT processed and "
                    "left on the server for the next run."},
        {Ids::FirstMissesM3, "The POP3 mailbox was changed by another program during processing, 1 email was NOT "
                             "processed and left on the server for the next run."},
        {Ids::Listed, ""},
    };
    for (const auto &[ids, note] : cases) {
        SCOPED_TRACE(note.toStdString());
        ScriptedServer server(POP3Renumbered::Dialogue(ids));
        const auto source = Source(QStringLiteral("POP3"), server, {{"POP3ServerDelete", "true"}});
        QString told = QStringLiteral("not run");
        const ServerOutcome outcome = Attempt([&] {
            source->ConnectServer();
            QString mailbox;
            qint32 number = 0;
            while (source->GetNextMessage(mailbox, number))
                source->PerformSuccessProcessing(number);
            // Joined with "|" so that more than one note would show in the comparison.
            told = source->GetMessagesLeftNotes().join(QLatin1Char('|'));
            source->DisconnectServer();
        });
        EXPECT_EQ(outcome.kind, "none") << outcome.message.toStdString();
        EXPECT_EQ(told, note);
        EXPECT_TRUE(TestSupport::WaitFor([&] { return server.Finished(); })) << server.Report().toStdString();
    }
}

// A source made of a group whose password the secret store could not give (a test window's or a
// mailbox refresh's, which no check has stopped) refuses to connect: no login with an empty
// password reaches the server, and the failure names the secret store.
TEST_F(EmailServerControllerTest, NoLoginWithoutThePasswordTheSecretStoreCouldNotGive)
{
    // Puts the default secret access back when the test ends, even if an assertion returns early.
    struct RealStoreAfter {
        ~RealStoreAfter() { EmailParams::SetSecretAccess({}); }
    } realStoreAfter;
    // A lookup that clears the secret and answers Unreadable with a reason, which the expected
    // message quotes in parentheses.
    EmailParams::SetSecretAccess({{}, {}, [](const QString &, QString &secret, QString &reason) {
                                      secret.clear();
                                      reason = QStringLiteral("the keyring that holds it is locked");
                                      return SecretStore::Lookup::Unreadable;
                                  }});
    // Each greeting scripts what a login with an empty password would meet, yet the test expects
    // no connection at all.
    const struct {
        const char *kind;
        const char *greeting; // what a login would meet
        std::function<void(EmailServerController &)> connect;
    } cases[] = {
        {"POP3", "S: +OK ready\nC: USER anna\nS: +OK\nC: PASS \nS: -ERR failed\nX:\n", [](EmailServerController &s) { s.ConnectServer(); }},
        {"IMAP", "S: * OK ready\nC: A0001 LOGIN \"anna\" \"\"\nS: A0001 NO failed\nX:\n", [](EmailServerController &s) { s.ConnectServer(); }},
        {"IMAP", "S: * OK ready\nC: A0001 LOGIN \"anna\" \"\"\nS: A0001 NO failed\nX:\n",
         [](EmailServerController &s) { s.GetListOfMailboxes(); }},
    };
    for (const auto &c : cases) {
        const QString kind = QString::fromLatin1(c.kind);
        SCOPED_TRACE(c.kind);
        ScriptedServer server(c.greeting);
        // The group gets an empty password attribute.
        const auto source = Source(kind, server, {{kind + QStringLiteral("ServerPassword"), QString()}});
        // The group is reloaded, then a second controller is made from it with no status control;
        // that controller's connect or mailbox listing is tested.
        pGroup->restoreFromFile();
        const auto refused = std::dynamic_pointer_cast<EmailServerController>(pGroup->GetProcessObject(nullptr));
        ASSERT_TRUE(refused);
        try {
            c.connect(*refused);
            // Reached only when no exception was thrown.
            ADD_FAILURE() << "connected";
        } catch (const EmailControllerException &exception) {
            EXPECT_TRUE(exception.GetMessageText().contains(
                QStringLiteral("The password of account 'anna' on the %1 server '127.0.0.1' could not be read from the "
                               "secret store (the keyring that holds it is locked)").arg(kind)))
                << exception.GetMessageText().toStdString();
        }
        // On failure, the lines the client sent show what reached the server.
        EXPECT_EQ(server.Connections, 0) << server.ClientLines.join(u'\n').toStdString();
    }
}
