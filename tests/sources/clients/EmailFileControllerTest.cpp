/*
 * Tests EmailFileController, the mode "4" source. It reads one chosen mail file or walks a folder
 * tree, hands out messages numbered across files, and skips read or deleted mail when the settings
 * ask. With EmailProcessedAsRead on, it sets the status digit of processed messages only when the
 * walk leaves their file. Each mark, made or refused, is then reported once through
 * TakeConfirmations. The fixture copies fixtures into a temporary folder, builds a source from a
 * path with Files, and renders confirmations with Marks. The tests cover walking, mbox splitting,
 * resets, skipping, status parsing, write timing, files changed meanwhile, early endings, refused
 * operations, missing items and progress text.
 */
#include "ClientTestSupport.h"
#include "errors/EmailControllerException.h"
#include "sources/clients/EmailFileController.h"

#include <QTemporaryDir>

namespace {
class EmailFileControllerTest : public ClientSourceTest {
protected:
    void SetUp() override
    {
        ClientSourceTest::SetUp();
        ASSERT_TRUE(pDir.isValid());
    }

    QString Path(const QString &relative) const { return pDir.filePath(relative); }
    // Copies a fixture of "mailfiles" to the relative path.
    QString Copy(const QString &fixture, const QString &relative)
    {
        const QString to = Path(relative);
        // mkpath creates the parent folders, so fixtures can land at nested paths such as
        // "tree/c/inner.mail".
        QDir().mkpath(QFileInfo(to).path());
        EXPECT_TRUE(QFile::copy(TestSupport::FixturePath("sources/clients/mailfiles/" + fixture), to));
        // Owner read and write permission lets the source rewrite the copy when it sets read
        // marks.
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
        return to;
    }
    static QByteArray Read(const QString &path)
    {
        QFile file(path);
        // A missing file reads as "<unreadable>", so it cannot compare equal to an empty
        // expectation.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    std::shared_ptr<IEmailController> Files(const QString &item, const QList<std::pair<QString, QString>> &more = {})
    {
        // The descriptor is "name\tpath" encoded with EncryptBase64, and the name is the last path
        // component, as shown in "tree (Folder)".
        QList<std::pair<QString, QString>> entries{
            {"EmailMode", "4"},
            {"EmailFolderItemDescriptor", pStrings.EncryptBase64(QFileInfo(item).fileName() + "\t" + item)}};
        return Source(entries + more);
    }


    // What the source told of its read marks since last asked: "n line" or "n not marked: why".
    static QStringList Marks(IEmailController &source)
    {
        QStringList told;
        // An empty refusal means the mark was made, giving "2 " plus the line. Otherwise the text
        // reads "2 not marked: " plus the reason.
        for (const IEmailController::HeldOutcome &outcome : source.TakeConfirmations())
            told << QString::number(outcome.messageNo)
                        + (outcome.refusal.isEmpty() ? QLatin1Char(' ') + outcome.line : QStringLiteral(" not marked: ") + outcome.refusal);
        return told;
    }

    static inline const QString kMarked = QStringLiteral("Email marked as 'Read' (Mozilla status 1)");
    QTemporaryDir pDir;
};

TEST_F(EmailFileControllerTest, AFolderTreeIsWalkedDepthFirstAndOnlyMailFilesAreRead)
{
    Copy("single.eml", "tree/a.eml");
    Copy("notes.txt", "tree/b.txt");
    Copy("return-path.mail", "tree/c/inner.mail");
    Copy("single.eml", "tree/c/.hidden.eml");
    QDir().mkpath(Path("tree/d/empty"));
    Copy("inbox.mbox", "tree/e.mbox");
    Copy("single.eml", "outside.eml");
    auto source = Files(Path("tree"));
    EXPECT_EQ(source->GetAccessMode(), QStringLiteral("Email Folder 'tree'"));
    EXPECT_EQ(source->GetInputMailboxName(), QStringLiteral("tree (Folder)"));
    // Status is 0 before ConnectServer, 2 while connected and 0 again after DisconnectServer.
    EXPECT_EQ(source->GetStatus(), 0);
    source->ConnectServer();
    EXPECT_EQ(source->GetStatus(), 2);
    // -1 is the expected answer before the walk has counted anything.
    EXPECT_EQ(source->GetNoOfMessagesAvailable(), -1);
    // Numbers run 1 to 10 through the walk without restarting per file.
    EXPECT_EQ(FetchAll(*source), (QStringList{"1 single", "2 single", "3 kept 1", "4 kept 2", "5 kept 3", "6 read",
                                              "7 deleted", "8 both", "9 unread", "10 also unread"}));
    QString mailbox;
    qint32 number = 0;
    EXPECT_FALSE(source->GetNextMessage(mailbox, number));
    // After the last message, GetNextMessage returns nothing while HasMoreEmail still answers
    // true.
    EXPECT_TRUE(source->HasMoreEmail());
    source->DisconnectServer();
    EXPECT_EQ(source->GetStatus(), 0);
}

TEST_F(EmailFileControllerTest, AChosenFileIsReadOncePerResetAndMboxFilesSplitAtEveryFromLine)
{
    const QString mbox = Copy("inbox.mbox", "inbox.mbox");
    auto source = Files(mbox);
    EXPECT_EQ(source->GetInputMailboxName(), QStringLiteral("inbox.mbox (File)"));
    source->ConnectServer();
    QString mailbox;
    qint32 number = 0;
    auto first = source->GetNextMessage(mailbox, number);
    ASSERT_TRUE(first);
    EXPECT_EQ(mailbox, QStringLiteral("inbox.mbox (File)"));
    EXPECT_EQ(number, 1);
    // Each message keeps its own "From " line, whoever sent it.
    EXPECT_TRUE(first->GetSource().startsWith("From sender1@example.com Mon Jan  6 10:00:00 2025\r"));
    EXPECT_EQ(first->GetPlainText(), QStringLiteral("Body of message 1."));
    // The first fetch took message 1, so four remain. A second loop finds none until ResetServer
    // starts the file over with all five.
    EXPECT_EQ(FetchAll(*source).size(), 4);
    EXPECT_TRUE(FetchAll(*source).isEmpty());
    source->ResetServer();
    EXPECT_EQ(FetchAll(*source).size(), 5);
}

TEST_F(EmailFileControllerTest, StatusFlagsDecideWhatIsSkipped)
{
    const QString mbox = Copy("inbox.mbox", "inbox.mbox");
    struct Case {
        const char *deleted;
        const char *read;
        QStringList seen;
    };
    // Setting values match in any letter case ("false", "TRUE"). The message flagged both read and
    // deleted is skipped under either setting. Numbers stay file positions: with deleted ignored,
    // the list reads 1, 4, 5.
    const Case cases[] = {
        {"False", "False", {"1 read", "2 deleted", "3 both", "4 unread", "5 also unread"}},
        {"True", "False", {"1 read", "4 unread", "5 also unread"}},
        {"false", "TRUE", {"2 deleted", "4 unread", "5 also unread"}},
        {"True", "True", {"4 unread", "5 also unread"}},
    };
    for (const Case &c : cases) {
        auto source = Files(mbox, {{"EmailIgnoreDeletedEmail", c.deleted}, {"EmailIgnoreReadEmail", c.read}});
        source->ConnectServer();
        EXPECT_EQ(FetchAll(*source), c.seen) << c.deleted << " " << c.read;
    }
}

TEST_F(EmailFileControllerTest, TheStatusValueIsTheFourthDigit)
{
    struct Case {
        QByteArray text;
        int value;
    };
    // The value is the fourth character after "X-Mozilla-Status: ", read as hex in any case:
    // "000a" gives 10. An extra space, a short value or a non-hex digit gives 0, and so does a
    // missing header.
    const Case cases[] = {
        {"X-Mozilla-Status: 0009", 9}, {"x-mozilla-status: 000a", 10}, {"X-MOZILLA-STATUS: 000F", 15},
        {"X-Mozilla-Status:  0001", 0}, {"X-Mozilla-Status: 000", 0},   {"X-Mozilla-Status: 000g", 0},
        {"Subject: none", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EmailFileController::StatusValue(c.text), c.value) << c.text.constData();
}

// The marks of a file are told message by message once they are written, and no sooner.
TEST_F(EmailFileControllerTest, ReadMarksChangeOnlyTheStatusDigitAndAreToldOnceTheWalkLeavesTheFile)
{
    const QString mbox = Copy("inbox.mbox", "tree/1.mbox");
    const QString single = Copy("single.eml", "tree/2.eml");
    const QByteArray before = Read(mbox);
    auto source = Files(Path("tree"), {{"EmailProcessedAsRead", "True"}});
    source->ConnectServer();
    QString mailbox;
    qint32 number = 0;
    for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(source->GetNextMessage(mailbox, number));
        EXPECT_EQ(source->PerformSuccessProcessing(number), QString());
    }
    // Failure processing for 5 after its success keeps the mark, because 5 is still told below.
    EXPECT_EQ(source->PerformFailureProcessing(5), QString());
    EXPECT_EQ(Read(mbox), before) << "nothing is written before the walk leaves the file";
    EXPECT_TRUE(Marks(*source).isEmpty()) << "nothing is told before it is written";

    // This fetch moves into 2.eml, which writes the marks for 1.mbox.
    ASSERT_TRUE(source->GetNextMessage(mailbox, number));
    QByteArray expected = before;
    // Marking sets the lowest bit of the digit (8 to 9, 0 to 1, 6 to 7). Digits that already have
    // it set are left alone and not told.
    expected.replace("X-Mozilla-Status: 0008", "X-Mozilla-Status: 0009");
    expected.replace("X-Mozilla-Status: 0000", "X-Mozilla-Status: 0001");
    expected.replace("X-Mozilla-Status: 0006", "X-Mozilla-Status: 0007");
    EXPECT_EQ(Read(mbox), expected);
    // Already read (1) and both (9) stay and are not told; 8 becomes 9, 0 becomes 1, 6 becomes 7.
    EXPECT_EQ(Marks(*source), (QStringList{"2 " + kMarked, "4 " + kMarked, "5 " + kMarked}));

    // The marks of the last file are written by the fetch that finds no further message.
    source->PerformSuccessProcessing(number);
    // No further message exists, so this fetch writes the marks for 2.eml, which is why the digit
    // of message 6 is checked only afterwards.
    EXPECT_FALSE(source->GetNextMessage(mailbox, number));
    EXPECT_TRUE(Read(single).contains("X-Mozilla-Status: 0005\r\n"));
    EXPECT_EQ(Marks(*source), QStringList{"6 " + kMarked});
    EXPECT_TRUE(Marks(*source).isEmpty()) << "each mark is told once";
    // No window opens for any of this.
    EXPECT_EQ(pDialogs, 0);
}

TEST_F(EmailFileControllerTest, MailAppendedMeanwhileIsKeptAndAChangedFileIsNotTouched)
{
    const QString appended = Copy("inbox.mbox", "tree/1.mbox");
    const QString rewritten = Copy("inbox.mbox", "tree/2.mbox");
    auto source = Files(Path("tree"), {{"EmailProcessedAsRead", "True"}});
    source->ConnectServer();
    QString mailbox;
    qint32 number = 0;
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE(source->GetNextMessage(mailbox, number));
    // Only message 4 of 1.mbox is marked; the line appended next must survive the rewrite.
    source->PerformSuccessProcessing(4);
    const QByteArray late = "\r\nFrom late@example.com Tue Jan  7 09:00:00 2025\r\nMessage-ID: <late@x>\r\n"
                            "X-Mozilla-Status: 0000\r\n\r\nLate.\r\n";
    {
        QFile file(appended);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(late);
    }
    for (int n = 0; n < 6; ++n)
        ASSERT_TRUE(source->GetNextMessage(mailbox, number));
    QByteArray expected = TestSupport::ReadFixture("sources/clients/mailfiles/inbox.mbox");
    expected.replace("X-Mozilla-Status: 0000", "X-Mozilla-Status: 0001");
    // The rewrite changes only message 4's digit, and the bytes appended meanwhile stay at the
    // end.
    EXPECT_EQ(Read(appended), expected + late);
    // Only message 4 was processed in 1.mbox, so only its mark is told.
    EXPECT_EQ(Marks(*source), QStringList{"4 " + kMarked});

    // A client rewrote the second file meanwhile: its version stays and the message's mark is
    // told as not made, without a window that would hold an unattended run.
    source->PerformSuccessProcessing(number);
    const QByteArray theirs = "From other@example.com Wed Jan  8 09:00:00 2025\r\nMessage-ID: <o@x>\r\n\r\nTheirs.\r\n";
    {
        QFile file(rewritten);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(theirs);
    }
    // Leaving 2.mbox finds it changed since it was read. The source keeps the other program's
    // bytes and tells message 10's mark as refused. Number 10 is the count after the four earlier
    // fetches and these six.
    EXPECT_FALSE(source->GetNextMessage(mailbox, number));
    EXPECT_EQ(Read(rewritten), theirs);
    EXPECT_EQ(pDialogs, 0);
    EXPECT_EQ(Marks(*source), QStringList{"10 not marked: Tillerby was unable to write the email file '2.mbox' because "
                                          "the file has been changed since it was read, so the email was not marked "
                                          "as 'Read'."});
}

// Marks made are those of messages whose records are written: a walk that ends before it leaves
// their file (a run cancelled or stopped, a reset) still writes them, and a file gone meanwhile
// (its folder moved away by another program) tells each of its messages as not marked.
TEST_F(EmailFileControllerTest, AWalkEndedEarlyWritesItsMarksOrTellsThemNotMade)
{
    struct Case {
        const char *name;
        std::function<void(IEmailController &)> end;
        bool folderGone;
        QStringList told;
    };
    const QString gone = QStringLiteral(" not marked: Tillerby was unable to write the email file 'inbox.mbox' because "
                                        "the file cannot be opened for writing [Error code = 5], so the email was not "
                                        "marked as 'Read'.");
    // Each case processes only messages 4 and 5, then ends the walk another way, either with the
    // folder in place or moved away.
    const Case cases[] = {
        {"disconnect", [](IEmailController &source) { source.DisconnectServer(); }, false,
         {"4 " + kMarked, "5 " + kMarked}},
        {"reset", [](IEmailController &source) { source.ResetServer(); }, false, {"4 " + kMarked, "5 " + kMarked}},
        {"folder gone, then disconnect", [](IEmailController &source) { source.DisconnectServer(); }, true,
         {"4" + gone, "5" + gone}},
        {"folder gone, then the walk goes on", [](IEmailController &source) {
             QString mailbox;
             qint32 number = 0;
             EXPECT_FALSE(source.GetNextMessage(mailbox, number));
         }, true, {"4" + gone, "5" + gone}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The folders are cleared on every pass so a previous case leaves nothing behind.
        QDir(Path("mail")).removeRecursively();
        QDir(Path("away")).removeRecursively();
        const QString mbox = Copy("inbox.mbox", "mail/inbox.mbox");
        const QByteArray before = Read(mbox);
        auto source = Files(Path("mail"), {{"EmailProcessedAsRead", "true"}});
        source->ConnectServer();
        QString mailbox;
        qint32 number = 0;
        for (int n = 1; n <= 5; ++n) {
            ASSERT_TRUE(source->GetNextMessage(mailbox, number));
            // Messages 4 and 5 carry status digits 0 and 6, which become 1 and 7 when written.
            if (n >= 4)
                source->PerformSuccessProcessing(number);
        }
        if (c.folderGone) {
            // Moving the folder makes the file unopenable at its recorded path when the marks are
            // written.
            ASSERT_TRUE(QDir().rename(Path("mail"), Path("away")));
        }
        c.end(*source);
        EXPECT_EQ(Marks(*source), c.told);
        QByteArray expected = before;
        if (!c.folderGone) {
            expected.replace("X-Mozilla-Status: 0000", "X-Mozilla-Status: 0001");
            expected.replace("X-Mozilla-Status: 0006", "X-Mozilla-Status: 0007");
        }
        if (c.folderGone) {
            // The folder goes back so the second walk can read the file.
            ASSERT_TRUE(QDir().rename(Path("away"), Path("mail")));
        }
        // A mark told either way is done with: a later walk writes nothing of it.
        source->ConnectServer();
        // This walk processes nothing, so Marks stays empty and the file holds only the changes
        // from the first walk, if any.
        EXPECT_EQ(FetchAll(*source).size(), 5);
        source->DisconnectServer();
        EXPECT_TRUE(Marks(*source).isEmpty());
        EXPECT_EQ(Read(mbox), expected);
    }
}

TEST_F(EmailFileControllerTest, OperationsOfOtherSourcesAreRefused)
{
    const QString headersOnly = Copy("headers-only.eml", "h.eml");
    auto source = Files(headersOnly);
    // Failure renders as code 0, then an empty host, then the message, which leaves two spaces
    // between them.
    const QString refused = QStringLiteral("0  Invalid action request for class 'EmailFileController'");
    EXPECT_EQ(Failure([&] { source->RemoveMessage(1); }), refused);
    EXPECT_EQ(Failure([&] { source->GetMessageBody(1); }), refused);
    EXPECT_EQ(Failure([&] { source->TransferMessage(1, "", "a", "b"); }), refused);
    EXPECT_EQ(Failure([&] { source->GetHost(); }), refused);
    EXPECT_EQ(Failure([&] { source->GetAccount(); }), refused);
    EXPECT_EQ(Failure([&] { source->GetListOfMailboxes(); }), refused);
    // A message with no body asks its source for one, which is refused.
    source->ConnectServer();
    QString mailbox;
    qint32 number = 0;
    // The headers-only fixture yields a message without a body, so asking for its text calls back
    // into the source and raises the refusal.
    auto message = source->GetNextMessage(mailbox, number);
    ASSERT_TRUE(message);
    EXPECT_EQ(Failure([&] { message->GetPlainText(); }), refused);
}

TEST_F(EmailFileControllerTest, AChosenItemThatIsGoneIsSaidPlainly)
{
    auto source = Files(Path("vanished"));
    source->ConnectServer();
    QString mailbox;
    qint32 number = 0;
    // A chosen path that does not exist yields no message and no exception.
    EXPECT_FALSE(source->GetNextMessage(mailbox, number)) << "a missing chosen file is no mail file";
    // A descriptor whose path cannot be resolved raises an error instead. Its message joins a
    // number, a title and a text with semicolons.
    auto unresolved = Source({{"EmailMode", "4"}, {"EmailFolderItemDescriptor", pStrings.EncryptBase64(QStringLiteral("Mail\t??\\/|/\\/??"))}});
    unresolved->ConnectServer();
    EXPECT_EQ(Failure([&] { unresolved->GetNextMessage(mailbox, number); }),
              QStringLiteral("0  2;Unable to locate the email file or folder;Tillerby is unable to locate the email file or "
                             "folder 'Mail' and hence cannot read its email."));
}

TEST_F(EmailFileControllerTest, ALargeFileShowsItsProgress)
{
    QByteArray text;
    // This builds 60 messages of about 900 bytes each, enough to produce progress updates.
    for (int n = 1; n <= 60; ++n)
        text += "From a@x Mon Jan  6 10:00:00 2025\r\nMessage-ID: <" + QByteArray::number(n) + "@x>\r\n\r\n"
            + QByteArray(900, 'x') + "\r\n";
    QFile file(Path("big.mbox"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    RecordingStatusControl status;
    auto source = Files(Path("big.mbox"));
    source->SetProgressControl(&status);
    source->ConnectServer();
    EXPECT_EQ(FetchAll(*source).size(), 60);
    const QString building = QStringLiteral("loading email ... building mailbox directory for mailbox 'big.mbox'");
    // Progress first names the mailbox, then the counted email, then the loaded count at 0 and at
    // 50, and ends with Reset(false).
    EXPECT_EQ(status.Texts, (QStringList{building + "...", building + " (61 email) ...",
                                         building + " (61 email - Loaded 0) ...", building + " (61 email - Loaded 50) ...",
                                         "<reset false>"}));
}
}
