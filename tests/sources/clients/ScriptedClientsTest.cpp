/*
 * Tests the mail-client sources that ask the client for each message: Outlook, Entourage,
 * PowerMail and OSX Mail. kClients maps each client to the resource numbers of its count,
 * mailbox-names, transfer and message scripts, so each test loops the same behaviour over all
 * four. A FakeMailClient answers the scripts from its mailboxes. Entourage fetches messages
 * through an EntourageAppleEvent instead, whose sender the fixture replaces with a lambda reading
 * the same mailboxes. A source is built with Make and connected to take the count; messages are
 * then fetched newest first, and success or failure processing moves the message fetched last.
 */
#include "ClientTestSupport.h"
#include "errors/EmailControllerException.h"
#include "sources/clients/EntourageAppleEvent.h"
#include "sources/clients/MailClientScripts.h"

namespace {
// The character of code 3 that starts a script's error reply.
const QString kMark(QChar(3));

// host is the name that error texts carry, which for OSX Mail differs from the configured name;
// count, names, transfer and message are resource numbers of the client's scripts.
struct Client {
    const char *name;
    const char *host;
    int count;
    int names;
    int transfer;
    // 0: the message comes through Entourage's Apple event.
    int message;
};

// Tests index this table directly, with 1 for Entourage and 3 for OSX Mail, so the order must
// stay.
const Client kClients[] = {
    {"Outlook", "Outlook", 194, 186, 195, 187},
    {"Entourage", "Entourage", 198, 196, 199, 0},
    {"PowerMail", "PowerMail", 184, 185, 183, 182},
    {"OSX Mail", "OSXMail", 178, 177, 181, 175},
};

class ScriptedClientsTest : public ClientSourceTest {
protected:
    void SetUp() override
    {
        ClientSourceTest::SetUp();
        pClient = std::make_unique<FakeMailClient>();
        // Entourage answers its event from the same mailboxes.
        EntourageAppleEvent::SetSender([this](const EntourageAppleEvent &event) {
            pEvents.append(event);
            EntourageAppleEvent::Reply reply;
            reply.Sent = pEventSent;
            // value() gives an empty list for an unknown folder, so the range check below leaves
            // the text empty. Positions are 1-based: position 3 reads box.at(2).
            const QStringList box = pClient->Mailboxes.value(event.FolderName);
            if (reply.Sent && event.MessagePosition >= 1 && event.MessagePosition <= box.size())
                reply.Text = box.at(event.MessagePosition - 1).toUtf8();
            return reply;
        });
    }
    void TearDown() override
    {
        // The sender is cleared before pClient is reset because the lambda captures this and reads
        // pClient.
        EntourageAppleEvent::SetSender({});
        pClient.reset();
        ClientSourceTest::TearDown();
    }

    std::shared_ptr<IEmailController> Make(const Client &client, const QString &success = "Done",
                                           const QString &failure = "Failed", const QString &input = "Inbox")
    {
        return Source({{"EmailMode", "3"},
                       {"EmailClientName", client.name},
                       {"EmailClientInputMailbox", input},
                       {"EmailClientSuccessOutputMailbox", success},
                       {"EmailClientFailedOutputMailbox", failure}});
    }

    std::unique_ptr<FakeMailClient> pClient;
    QList<EntourageAppleEvent> pEvents;
    // Set to false to make the Entourage event report that it was not sent.
    bool pEventSent = true;
};

TEST_F(ScriptedClientsTest, MessagesComeNewestFirstAndActionsMoveTheOneHandedOutLast)
{
    for (const Client &c : kClients) {
        SCOPED_TRACE(c.name);
        pClient = std::make_unique<FakeMailClient>();
        auto source = Make(c);
        ASSERT_TRUE(source);
        // Before connect there is no count, so no mail is reported.
        EXPECT_FALSE(source->HasMoreEmail());
        EXPECT_EQ(source->GetAccessMode(), QStringLiteral("Email Client '%1'").arg(c.name));
        EXPECT_EQ(source->GetInputMailboxName(), QStringLiteral("Mailbox 'Inbox'"));
        source->ConnectServer();
        EXPECT_TRUE(source->HasMoreEmail());

        QString mailbox;
        qint32 number = 0;
        auto newest = source->GetNextMessage(mailbox, number);
        ASSERT_TRUE(newest);
        // The fake Inbox holds three messages, so the first fetch asks for number 3.
        EXPECT_EQ(number, 3);
        EXPECT_EQ(mailbox, QStringLiteral("Inbox"));
        EXPECT_EQ(newest->ExtractField("Subject"), QStringLiteral("newest"));
        // The number given to the action is not consulted: the message handed out last moves.
        EXPECT_EQ(source->PerformSuccessProcessing(1), QStringLiteral("Transferred email to mailbox 'Done'"));

        auto middle = source->GetNextMessageSummary(mailbox, number);
        ASSERT_TRUE(middle);
        EXPECT_EQ(number, 2);
        EXPECT_EQ(middle->ExtractField("Subject"), QStringLiteral("middle"));
        EXPECT_EQ(source->PerformFailureProcessing(2), QStringLiteral("Transferred email to mailbox 'Failed'"));

        // The summary and the size-limited fetch bring the whole message.
        auto oldest = source->GetNextMessage(mailbox, number, 10);
        ASSERT_TRUE(oldest);
        EXPECT_EQ(oldest->GetPlainText(), QStringLiteral("Body of message 1."));
        // After number 1 has been handed out, the next fetch gives nothing with number 0 and
        // clears HasMoreEmail; one more fetch gives number -1.
        EXPECT_FALSE(source->GetNextMessage(mailbox, number));
        EXPECT_EQ(number, 0);
        EXPECT_FALSE(source->HasMoreEmail());
        EXPECT_FALSE(source->GetNextMessage(mailbox, number));
        EXPECT_EQ(number, -1);

        EXPECT_EQ(pClient->Mailboxes["Done"].size(), 1);
        EXPECT_TRUE(pClient->Mailboxes["Done"].value(0).contains("Subject: newest"));
        EXPECT_TRUE(pClient->Mailboxes["Failed"].value(0).contains("Subject: middle"));
        // The transfers name the positions handed out, 3 to Done and then 2 to Failed, although 1
        // and 2 were passed in.
        const QString moves = QStringLiteral("%1:Inbox|Done|3 %1:Inbox|Failed|2").arg(c.transfer);
        QStringList transfers;
        for (const QString &call : pClient->Trace())
            if (call.startsWith(QString::number(c.transfer)))
                transfers.append(call);
        EXPECT_EQ(transfers.join(' '), moves);

        // A reset starts again from the count taken at connect, without counting again.
        const qsizetype calls = pClient->Calls.size();
        source->ResetServer();
        EXPECT_EQ(pClient->Calls.size(), calls);
        EXPECT_TRUE(source->HasMoreEmail());
    }
}

TEST_F(ScriptedClientsTest, ScriptsAreCalledWithTheirParameters)
{
    for (const Client &c : kClients) {
        SCOPED_TRACE(c.name);
        pClient = std::make_unique<FakeMailClient>();
        pEvents.clear();
        auto source = Make(c);
        source->ConnectServer();
        QString mailbox;
        qint32 number = 0;
        source->GetNextMessage(mailbox, number);
        QStringList expected;
        // OSX Mail runs its close-windows script 179 before counting, and the trace keeps that
        // order.
        if (QByteArray(c.name) == "OSX Mail")
            expected.append("179:");
        expected.append(QStringLiteral("%1:Inbox").arg(c.count));
        // The message script gets the position 3 and, for PowerMail and OSX Mail, their own flag.
        if (c.message == 187)
            expected.append("187:Inbox|3");
        else if (c.message == 182)
            expected.append("182:Inbox|3|false");
        else if (c.message == 175)
            expected.append("175:Inbox|3|True");
        EXPECT_EQ(pClient->Trace(), expected);
        // Entourage runs no message script. Its event carries fixed class, ID, target and type
        // codes, the folder and message classes, the property and position 3, compared here as
        // concatenations.
        if (c.message == 0) {
            ASSERT_EQ(pEvents.size(), 1);
            const EntourageAppleEvent &event = pEvents.at(0);
            EXPECT_EQ(event.EventClass + event.EventID + event.TargetSignature + event.RequestedType,
                      QStringLiteral("coregetdOPIMTEXT"));
            EXPECT_EQ(event.FolderClass + "|" + event.FolderName + "|" + event.MessageClass + "|" + event.Property,
                      QStringLiteral("cFld|Inbox|msg |mSrc"));
            EXPECT_EQ(event.MessagePosition, 3);
        }
    }
}

TEST_F(ScriptedClientsTest, CountAndMailboxRepliesAreReadLeniently)
{
    for (const Client &c : kClients) {
        SCOPED_TRACE(c.name);
        struct Case {
            QString reply;
            qint32 count;
        };
        // Count replies are read by their leading number: empty or non-numeric text gives 0, and 2
        // messages gives 2.
        for (const Case &k : {Case{"0", 0}, Case{"", 0}, Case{"many", 0}, Case{"2 messages", 2}}) {
            pClient = std::make_unique<FakeMailClient>();
            pClient->Replies[c.count] = k.reply;
            auto source = Make(c);
            source->ConnectServer();
            EXPECT_EQ(source->GetNoOfMessagesAvailable(), k.count);
            const qsizetype calls = pClient->Calls.size();
            QString mailbox;
            qint32 number = 0;
            // With a count of 0, HasMoreEmail is still true after connect, yet the fetch gives
            // nothing and runs no message script.
            if (k.count == 0) {
                EXPECT_TRUE(source->HasMoreEmail());
                EXPECT_FALSE(source->GetNextMessage(mailbox, number));
                EXPECT_EQ(number, 0);
                EXPECT_EQ(pClient->Calls.size(), calls) << "no message script for an empty mailbox";
            }
        }
        pClient = std::make_unique<FakeMailClient>();
        // Spaces at both ends are trimmed, and line breaks are removed even inside a name, so Sent
        // and Items join.
        pClient->Replies[c.names] = QStringLiteral("  Inbox,Sent\rItems,\nArchive  \r\n");
        // Needs no connect.
        EXPECT_EQ(Make(c)->GetListOfMailboxes(), QStringLiteral("Inbox,SentItems,Archive"));
    }
}

TEST_F(ScriptedClientsTest, ErrorRepliesRaiseWithTheClientsNumberAndTexts)
{
    for (const Client &c : kClients) {
        SCOPED_TRACE(c.name);
        const QString host = QString::fromLatin1(c.host);
        pClient = std::make_unique<FakeMailClient>();
        // The error code after the mark, -35, leads the failure text together with the client's
        // host.
        pClient->Replies[c.count] = kMark + "-35";
        auto source = Make(c);
        EXPECT_EQ(Failure([&] { source->ConnectServer(); }),
                  "-35 " + host + " 2;Unable to read the selected mailbox;Tillerby was unable to read the specified mailbox 'Inbox'.");
        EXPECT_FALSE(source->HasMoreEmail()) << "a failed connect leaves the source as it was";

        // A bare mark carries no digits, so the reported code is 0.
        pClient->Replies[c.names] = kMark;
        EXPECT_EQ(Failure([&] { source->GetListOfMailboxes(); }),
                  "0 " + host + " 2;Unable to retrieve list of mailboxes for " + host + ";Tillerby was unable to retrieve the "
                  "list of top level mailboxes for the email client '" + host + "' and hence this operation could not be "
                  "completed. Please ensure that " + host + " is available and operating correctly.");

        // Without the count override the connect succeeds; the transfer reply is then set to fail
        // for message 3.
        pClient->Replies.remove(c.count);
        pClient->Replies[c.transfer] = kMark + "-1728";
        source->ConnectServer();
        QString mailbox;
        qint32 number = 0;
        source->GetNextMessage(mailbox, number);
        EXPECT_EQ(Failure([&] { source->PerformSuccessProcessing(3); }),
                  "-1728 " + host + " 2;Unable to tranfer email;Tillerby has been unable to transfer an email message 3 "
                  "from mailbox 'Inbox' to mailbox 'Done'. Please ensure that these are valid mailboxes.");
        // An empty transfer reply counts as done.
        pClient->Replies[c.transfer] = QString();
        EXPECT_EQ(source->PerformFailureProcessing(3), QStringLiteral("Transferred email to mailbox 'Failed'"));
    }
}

TEST_F(ScriptedClientsTest, NoTargetRunsNoScriptAndConnectNeedsClientAndMailbox)
{
    for (const Client &c : kClients) {
        SCOPED_TRACE(c.name);
        // An empty target, None and none all mean no target, so both actions return empty text and
        // call nothing.
        for (const QString &target : {QString(), QStringLiteral("None"), QStringLiteral("none")}) {
            pClient = std::make_unique<FakeMailClient>();
            auto source = Make(c, target, target);
            source->ConnectServer();
            const qsizetype calls = pClient->Calls.size();
            EXPECT_EQ(source->PerformSuccessProcessing(0), QString());
            EXPECT_EQ(source->PerformFailureProcessing(0), QString());
            EXPECT_EQ(pClient->Calls.size(), calls);
        }
        pClient = std::make_unique<FakeMailClient>();
        // An empty input mailbox fails the connect before any script runs.
        auto source = Make(c, "Done", "Failed", QString());
        EXPECT_EQ(Failure([&] { source->ConnectServer(); }),
                  "0  2;Unable to open/read email client mailbox;Tillerby is unable to open and read the email client "
                  "mailbox either because no email client has been specified or because the input mailbox name has not "
                  "been specified.");
        EXPECT_TRUE(pClient->Calls.isEmpty()) << "not even the window script";
        // The body and the removal do nothing for a mail client.
        EXPECT_EQ(source->GetMessageBody(1), QByteArray());
        source->RemoveMessage(1);
        // Neither the body request nor the removal changes the status from -1.
        EXPECT_EQ(source->GetStatus(), -1);
    }
}

// A message-script reply and the failure text expected from the fetch.
struct FetchFailure {
    const char *client;
    QString reply;
    // Empty: no message and no exception.
    QString failure;
};

TEST_F(ScriptedClientsTest, AMessageTheClientCannotGiveIsReportedOrPassedOver)
{
    const QString unknown = QStringLiteral(
        " 2;Error detected reading email from email client;Tillerby has detected an unknown AppleEvent error whilst "
        "reading an email (message no. 3 from mailbox 'Inbox') from the %1 email client.");
    const QString known = QStringLiteral(
        " 2;Error detected reading email from email client;Tillerby has detected an error whilst reading an email "
        "(message no. 3 from mailbox 'Inbox') from the %1 email client. The error code returned was %2");
    // Outlook treats any marked reply as an unknown error with code 0, and an empty reply as no
    // message. PowerMail passes over exactly -1728, but reports -1728 with a trailing space or
    // -17280 with the reply text as the code. OSX Mail reports -600 under host OSXMail.
    const FetchFailure cases[] = {
        {"Outlook", kMark + "-1728", "0 Outlook" + unknown.arg("Outlook")},
        {"Outlook", QString(), {}},
        {"PowerMail", kMark + "-1728", {}},
        {"PowerMail", kMark + "-1728 ", "-1728 PowerMail" + known.arg("PowerMail", "-1728 ")},
        {"PowerMail", kMark + "-17280", "-17280 PowerMail" + known.arg("PowerMail", "-17280")},
        {"OSX Mail", kMark + "-600", "-600 OSXMail" + known.arg("OSXMail", "-600")},
    };
    for (const FetchFailure &f : cases) {
        SCOPED_TRACE(std::string(f.client) + " " + f.reply.toStdString());
        pClient = std::make_unique<FakeMailClient>();
        const Client &c = *std::find_if(std::begin(kClients), std::end(kClients),
                                        [&](const Client &k) { return QByteArray(k.name) == f.client; });
        // For Entourage the message field is 0 and no script reads this reply, but no case here
        // uses Entourage.
        pClient->Replies[c.message] = f.reply;
        auto source = Make(c);
        source->ConnectServer();
        QString mailbox;
        qint32 number = 0;
        if (f.failure.isEmpty()) {
            EXPECT_FALSE(source->GetNextMessage(mailbox, number));
        } else {
            EXPECT_EQ(Failure([&] { source->GetNextMessage(mailbox, number); }), f.failure);
        }
        // The failed position stays in number, whether it was reported or passed over.
        EXPECT_EQ(number, 3);
        // Not retried: the next fetch asks for the next lower number.
        pClient->Replies.remove(c.message);
        auto next = source->GetNextMessage(mailbox, number);
        ASSERT_TRUE(next);
        EXPECT_EQ(number, 2);
    }
}

TEST_F(ScriptedClientsTest, EntourageReportsAFailedSendAndDeclaresTheEventsEncoding)
{
    const Client &entourage = kClients[1];
    // An event that is not sent fails the fetch with an Entourage error.
    pEventSent = false;
    auto source = Make(entourage);
    source->ConnectServer();
    QString mailbox;
    qint32 number = 0;
    EXPECT_TRUE(Failure([&] { source->GetNextMessage(mailbox, number); }).startsWith("0 Entourage 2;Error detected"));

    // The reply text is taken in the encoding the definition names.
    pEventSent = true;
    pClient->Mailboxes["Inbox"][1] = QString::fromLatin1("Subject: caf\xe9\r\nMessage-ID: <x@y>\r\n\r\nbody\r\n");
    // The replacement sender returns é as the single Latin-1 byte, so only decoding in the named
    // encoding gives café.
    EntourageAppleEvent::SetSender([](const EntourageAppleEvent &) {
        return EntourageAppleEvent::Reply{true, QByteArray("Subject: caf\xe9\r\n\r\nbody\r\n"), {}};
    });
    // The lower-case client name is still recognised as Entourage.
    auto latin = Source({{"EmailMode", "3"}, {"EmailClientName", "entourage"}, {"EmailClientInputMailbox", "Inbox"},
                         {"EmailEncodingName", "ISO-8859-1"}});
    latin->ConnectServer();
    auto message = latin->GetNextMessage(mailbox, number);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->ExtractField("Subject"), QString::fromUtf8("café"));
}

TEST_F(ScriptedClientsTest, OSXMailAnswersTheInterfacesTransferWithFalseAndClosesWindowsOnEveryConnect)
{
    const Client &osx = kClients[3];
    auto source = Make(osx);
    // The interface's TransferMessage answers false without running any script.
    EXPECT_FALSE(source->TransferMessage(3, "id", "Inbox", "Done"));
    EXPECT_TRUE(pClient->Calls.isEmpty());
    source->ConnectServer();
    source->ConnectServer();
    // Each connect closes windows with script 179 before counting with 178.
    EXPECT_EQ(pClient->Trace(), (QStringList{"179:", "178:Inbox", "179:", "178:Inbox"}));
    // An empty message reply still gives a message.
    pClient->Replies[175] = QString();
    QString mailbox;
    qint32 number = 0;
    EXPECT_TRUE(source->GetNextMessage(mailbox, number));
}

TEST_F(ScriptedClientsTest, BuildingASourceForgetsAPendingCancel)
{
    for (const Client &c : kClients) {
        // Set before each build; every new source must clear it again.
        gCancelled = true;
        Make(c);
        EXPECT_FALSE(gCancelled) << c.name;
    }
}
}
