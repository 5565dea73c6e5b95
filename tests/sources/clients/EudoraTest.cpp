/*
 * Tests the Eudora (Classic) mail-client source and the MessageDirectory helper. The source reads
 * its mailbox file from disk instead of asking the client for each message, and MessageDirectory
 * splits such text into keyed entries. The fixture copies the fixture folders into a temporary
 * directory and points the Eudora folder globals at it. It also seeds a FakeMailClient whose
 * mailboxes list one marker per file message, so file reads can be compared with the client's
 * scripted positions. Each test builds a source with Eudora(), connects it, then fetches, resets
 * or transfers; TearDown clears the globals so later tests start with no Eudora folders set.
 */
#include "ClientTestSupport.h"
#include "errors/EmailControllerException.h"
#include "sources/clients/EudoraEmailClientController.h"
#include "sources/clients/MessageDirectory.h"

#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

namespace {
// A Eudora folder copied from the fixtures, with the preferences' folders pointing into it.
class EudoraTest : public ClientSourceTest {
protected:
    void SetUp() override
    {
        ClientSourceTest::SetUp();
        // If the temporary directory could not be created, every path built by Path() would point
        // nowhere, so the test stops here.
        ASSERT_TRUE(pDir.isValid());
        const QString from = TestSupport::FixturePath(QStringLiteral("sources/clients/eudora"));
        // Each subfolder is made and then filled file by file, because QFile::copy copies single
        // files only; it also returns false when the target already exists, which the assert
        // reports.
        for (const QString &sub : {QStringLiteral("Mail Folder"), QStringLiteral("Attachments Folder"), QStringLiteral("Parts Folder")}) {
            QDir().mkpath(Path(sub));
            for (const QString &name : QDir(from + '/' + sub).entryList(QDir::Files))
                ASSERT_TRUE(QFile::copy(from + '/' + sub + '/' + name, Path(sub + '/' + name)));
        }
        // The secret file lies beside Mail Folder, not in it, so the path test can show that the
        // name ../secret.txt is refused although the file exists.
        ASSERT_TRUE(QFile::copy(from + "/secret.txt", Path("secret.txt")));
        // The attachment notes of fetched messages resolve against the attachments and parts
        // globals, as the first test's X-Resolved-Attachments line shows.
        gEudoraFolder = pDir.path();
        gEudoraAttachmentsFolder = Path("Attachments Folder");
        gEudoraPartsFolder = Path("Parts Folder");
        // The client's own view of the mailbox: one marker per message, in file order.
        pClient.Mailboxes["In"] = QStringList{"first", "no id", "twin one", "twin two", "with files"};
        // The Prefixed file has text before its first separator while the client lists the same
        // five markers; the transfer test relies on this one-entry shift between file and client.
        pClient.Mailboxes["Prefixed"] = pClient.Mailboxes["In"];
    }
    void TearDown() override
    {
        // Cleared so that later tests start with no Eudora folders configured.
        gEudoraFolder.clear();
        gEudoraAttachmentsFolder.clear();
        gEudoraPartsFolder.clear();
        ClientSourceTest::TearDown();
    }

    QString Path(const QString &relative) const { return pDir.filePath(relative); }
    // Builds a mode 3 source for the given mailbox with Done as success target and None as failure
    // target, which the transfer test shows does nothing; a given status records the progress
    // texts.
    std::shared_ptr<IEmailController> Eudora(const QString &input, ActionStatusControl *status = nullptr)
    {
        return Source({{"EmailMode", "3"}, {"EmailClientName", "Eudora (Classic)"}, {"EmailClientInputMailbox", input},
                       {"EmailClientSuccessOutputMailbox", "Done"}, {"EmailClientFailedOutputMailbox", "None"}},
                      status);
    }

    QTemporaryDir pDir;
    FakeMailClient pClient;
};

TEST_F(EudoraTest, TheMailboxFileIsReadDirectlyNewestFirstAfterItsWindowIsClosed)
{
    auto source = Eudora("In");
    source->ConnectServer();
    // Connecting runs script 170 once for the mailbox; the messages themselves come from the file,
    // with no per-message script.
    EXPECT_EQ(pClient.Trace(), QStringList{"170:In"});
    // FetchAll lists each message as its number and marker, highest number first.
    EXPECT_EQ(FetchAll(*source),
              (QStringList{"5 with files", "4 twin two", "3 twin one", "2 no id", "1 first"}));
    source->ResetServer();
    QString mailbox;
    qint32 number = 0;
    auto message = source->GetNextMessage(mailbox, number);
    ASSERT_TRUE(message);
    EXPECT_EQ(mailbox, QStringLiteral("In"));
    // The separator stays in front of the message; the blank after it is lost to the trim.
    EXPECT_TRUE(message->GetSource().contains("\rFrom ???@???Mon Jan  6 10:04:00 2025\rFrom: sender5@example.com\r"));
    // Its attachment notes name the files of the preferences' folders.
    EXPECT_TRUE(message->GetSource().startsWith(
        "X-Resolved-Attachments: " + QUrl::fromLocalFile(Path("Attachments Folder/report one.pdf")).toString(QUrl::FullyEncoded)
        + kURLSeparator + QUrl::fromLocalFile(Path("Parts Folder/logo.gif")).toString(QUrl::FullyEncoded) + "\r"));
    // The client's own count is a separate question.
    EXPECT_EQ(source->GetNoOfMessagesAvailable(), 5);
    // The count comes from the client through script 172, not from the file's entries.
    EXPECT_EQ(pClient.Trace().last(), QStringLiteral("172:In"));
}

TEST_F(EudoraTest, TransfersNameTheClientsOwnPositionOfTheMessage)
{
    // Text before the first separator becomes an entry of its own, which the client does not
    // count: directory entry 6 is the client's message 5.
    auto source = Eudora("Prefixed");
    source->ConnectServer();
    QString mailbox;
    qint32 number = 0;
    ASSERT_TRUE(source->GetNextMessage(mailbox, number));
    // Entry 1 is the leading text, so the newest message is entry 6 although the client counts
    // five.
    EXPECT_EQ(number, 6);
    // Entry 6 goes to the client as its position 5, as the trace checked at the end shows.
    EXPECT_EQ(source->PerformSuccessProcessing(6), QStringLiteral("Transferred email to mailbox 'Done'"));
    ASSERT_TRUE(source->GetNextMessage(mailbox, number));
    ASSERT_TRUE(source->GetNextMessage(mailbox, number));
    // After entry 6 the fetches give 5 (twin two) and then 4 (twin one), and entry 4 is moved as
    // client position 3.
    EXPECT_EQ(number, 4);
    source->PerformSuccessProcessing(4);
    EXPECT_EQ(pClient.Mailboxes["Done"], (QStringList{"with files", "twin one"}));
    // The failure target "None" does nothing.
    EXPECT_EQ(source->PerformFailureProcessing(4), QString());

    // Read again: the moved messages are passed over and the others named where they now stand.
    source->ResetServer();
    QStringList seen;
    // On the second pass entries 6 and 4 are skipped; the client now lists first, no id and twin
    // two, so entry 5 is transferred as position 3.
    while (auto message = source->GetNextMessage(mailbox, number)) {
        seen.append(QString::number(number));
        if (number == 5)
            source->PerformSuccessProcessing(5);
        if (number == 1) {
            // The text before the first separator is no message of the client: never moved.
            EXPECT_TRUE(Failure([&] { source->PerformSuccessProcessing(1); }).startsWith("0 Eudora (Classic) 2;Unable to tranfer email"));
        }
    }
    EXPECT_EQ(seen, (QStringList{"5", "3", "2", "1"}));
    EXPECT_EQ(pClient.Mailboxes["Done"], (QStringList{"with files", "twin one", "twin two"}));
    EXPECT_EQ(pClient.Mailboxes["Prefixed"], (QStringList{"first", "no id"}));
    // Three moves in all: client positions 5, 3 and 3 for entries 6, 4 and 5.
    EXPECT_EQ(pClient.Trace().filter("174:").join(' '),
              QStringLiteral("174:Prefixed|Done|5 174:Prefixed|Done|3 174:Prefixed|Done|3"));
}

TEST_F(EudoraTest, TheFileIsReadOnceUntilItChanges)
{
    RecordingStatusControl status;
    auto source = Eudora("In", &status);
    source->ConnectServer();
    source->ConnectServer();
    // The second connect finds the file unchanged and skips the read, so the status shows one
    // read, while script 170 still runs on each connect.
    EXPECT_EQ(status.Texts.filter("reading data").size(), 1);
    EXPECT_EQ(pClient.Trace(), (QStringList{"170:In", "170:In"}));
    // The client rewrote its mailbox: the next connect reads it again.
    QThread::msleep(20);
    QFile file(Path("Mail Folder/In"));
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The appended text uses CR line ends and a separator line of the file's form, so it becomes
    // entry 6 and is fetched first.
    file.write("From ???@??? Tue Jan  7 09:00:00 2025\rSubject: late\rMessage-ID: <late@x>\r\rLate.\r");
    file.close();
    source->ConnectServer();
    EXPECT_EQ(status.Texts.filter("reading data").size(), 2);
    EXPECT_EQ(FetchAll(*source).value(0), QStringLiteral("6 late"));
}

TEST_F(EudoraTest, MailboxNamesCannotLeaveTheMailFolder)
{
    // The names climb out of Mail Folder, point below it, do not exist or carry a line break;
    // every one must give the same locate error, with an empty host part.
    for (const QString &name : {QStringLiteral("../secret.txt"), QStringLiteral(".."), QStringLiteral("sub/In"),
                                QStringLiteral("Missing"), QStringLiteral("In\n")}) {
        auto source = Eudora(name);
        EXPECT_EQ(Failure([&] { source->ConnectServer(); }),
                  "0  2;Unable to locate email client mailbox;Tillerby is unable to locate and hence read the email client "
                  "mailbox \"" + Errors::Arguments({name}) + "\". The mailbox location (path) is valid or cannot be located.")
            << name.toStdString();
    }
    // With no Eudora folder configured, even a valid name fails with the locate error.
    gEudoraFolder.clear();
    auto source = Eudora("In");
    EXPECT_TRUE(Failure([&] { source->ConnectServer(); }).startsWith("0  2;Unable to locate email client mailbox"));
}

TEST_F(EudoraTest, ALargeMailboxShowsItsProgressAndPausesEveryFiftyPieces)
{
    QByteArray text;
    // Each of the 120 messages starts with the same separator and has a 400-byte body, so the text
    // splits into 121 pieces counting the empty one before the first separator.
    for (int n = 1; n <= 120; ++n)
        text += "From ???@??? Mon Jan  6 10:00:00 2025\rSubject: m" + QByteArray::number(n) + "\rMessage-ID: <"
            + QByteArray::number(n) + "@x>\r\r" + QByteArray(400, 'x') + "\r";
    QFile file(Path("Mail Folder/Big"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    RecordingStatusControl status;
    auto source = Eudora("Big", &status);
    source->ConnectServer();
    const QString building = QStringLiteral("loading email ... building mailbox directory for mailbox 'Big'");
    // The count shown is 121 pieces, and progress is reported before pieces 0, 50 and 100, before
    // the status is reset.
    EXPECT_EQ(status.Texts, (QStringList{"reading data from mailbox 'Big'...", building + "...",
                                         building + " (121 email) ...", building + " (121 email - Loaded 0) ...",
                                         building + " (121 email - Loaded 50) ...",
                                         building + " (121 email - Loaded 100) ...", "<reset false>"}));
    // Only 120 messages are fetched, because the empty leading piece gets no entry.
    EXPECT_EQ(FetchAll(*source).size(), 120);
}

TEST(MessageDirectoryTest, KeysComeFromTheIdentifierOrThePieceNumber)
{
    struct Case {
        QByteArray piece;
        QString key;
    };
    // The identifier header is matched in any case and with or without a space after the colon;
    // angle brackets are removed wherever they stand while inner spaces stay; a piece with no
    // identifier is keyed by its number, 7; a 1200-character identifier is cut to 999.
    const Case cases[] = {
        {"Subject: x\rMessage-Id: <a@b>\r", "a@b"},
        {"MESSAGE-ID:<a@b>\n", "a@b"},
        {"message-id: < a b >\r\n", " a b "},
        {"Message-ID: a<b>c\r", "abc"},
        {"Subject: none\r", "7"},
        {"Message-ID: " + QByteArray(1200, 'k'), QString(1000 - 1, QLatin1Char('k'))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MessageDirectory::MessageKey(c.piece, 7), c.key) << c.piece.left(30).toStdString();
}

TEST(MessageDirectoryTest, RepeatedIdentifiersGetSuffixesAndBlankPiecesNoEntry)
{
    // Counting the empty text before the first separator as piece 0, piece 1 holds only blanks and
    // gets no entry, the three d pieces are 2 to 4, and piece 5 has no identifier and is keyed 5.
    const QByteArray text = "#\r \r#\rMessage-ID: <d>\r#\rMessage-ID: <d>\r#\rMessage-ID: <d>\r#\rno id\r";
    const auto entries = MessageDirectory::Build(text, MessageDirectory::Occurrences(text, "#"), "x", nullptr);
    QStringList keys;
    for (const auto &entry : entries)
        keys.append(entry.Key);
    // Each repeat appends its suffix to the key already suffixed, giving d, d#1, d#1#2 rather than
    // d#2.
    EXPECT_EQ(keys, (QStringList{"d", "d#1", "d#1#2", "5"}));
    // The entry keeps its separator but loses the line break after it and the trailing one.
    EXPECT_EQ(entries.at(0).Text, QByteArray("#Message-ID: <d>"));
    EXPECT_EQ(entries.at(0).Piece, 2);
}
}
