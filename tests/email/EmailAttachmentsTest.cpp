/*
 * Tests how an email message finds and names its attachments, writes them into the attachments
 * folder decoded from their transfer encoding, and picks file names that leave existing files
 * alone. It also checks how the message lists attachments and reports a failed write. Messages are
 * EmailProbe objects built from raw text; Mixed wraps parts into a multipart/mixed body with
 * boundary P. GetBody() fills Attachments(), keyed from 1. GetAttachments() writes the files and
 * returns their file URLs joined by gDEDelimiter, which Files() turns back into local paths.
 */
#include "EmailTestSupport.h"
#include "BuildInfo.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Fixture with helpers to build multipart messages, turn an attachment list into paths and read a
// written file.
class EmailAttachmentsTest : public EmailTest {
protected:
    static QStringList Files(const std::shared_ptr<EmailProbe> &message)
    {
        const QString list = message->GetAttachments();
        QStringList files;
        // Splitting an empty string would give one empty entry, so an empty list returns no paths.
        if (list.isEmpty())
            return files;
        for (const QString &url : list.split(gDEDelimiter))
            files.append(QUrl(url).toLocalFile());
        return files;
    }

    static QByteArray Read(const QString &file)
    {
        QFile f(file);
        // A file that cannot be opened reads as a marker, so the comparison fails with a visible
        // value and not as empty content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    // A multipart/mixed message of the given parts (each its header lines, an empty line and its body).
    static std::shared_ptr<EmailProbe> Mixed(const QList<QByteArray> &parts)
    {
        // Each part follows a "--P" line, and "--P--" closes the body; the message is made with no
        // source.
        QByteArray text = "Subject: parts\r\nContent-Type: multipart/mixed; boundary=\"P\"\r\n\r\n";
        for (const QByteArray &part : parts)
            text += "--P\r\n" + part + "\r\n";
        text += "--P--\r\n";
        return std::make_shared<EmailProbe>(nullptr, 1, text);
    }
};

TEST_F(EmailAttachmentsTest, Names)
{
    // The name comes from the Content-Disposition filename before the Content-Type name. With
    // neither, it is "Attachment-" plus the part number. A blank name is kept as given, and an
    // encoded-word name is not decoded.
    const auto message = Mixed({
        "Content-Type: application/pdf; name=\"type-name.pdf\"\r\nContent-Disposition: attachment; "
        "filename=\"disposition.pdf\"\r\n\r\nx",
        "Content-Type: application/pdf; name=\"type-name.pdf\"\r\nContent-Disposition: attachment\r\n\r\nx",
        "Content-Type: application/pdf\r\n\r\nx",
        "Content-Type: image/png; name=\"   \"\r\n\r\nx",
        "Content-Type: application/pdf; name==?UTF-8?B?w6kucGRm?=\r\n\r\nx",
    });
    message->GetBody();
    QStringList names;
    for (const auto &attachment : message->Attachments())
        names.append(attachment->GetName());
    EXPECT_EQ(names, (QStringList{"disposition.pdf", "type-name.pdf", "Attachment-3", "   ", "=?UTF-8?B?w6kucGRm?="}));
}

TEST_F(EmailAttachmentsTest, AppleDoubleResourceForkIsSkipped)
{
    // Only the application/applefile fork is dropped, so the single attachment, keyed 1, is the
    // image. Its x-mac-type and x-mac-creator hex values must come back as the four-character
    // texts checked below.
    const auto message = Mixed({
        "Content-Type: multipart/appledouble; boundary=\"A\"\r\n\r\n--A\r\nContent-Type: application/applefile; "
        "name=\"pic\"\r\n\r\nAAUWBw==\r\n--A\r\nContent-Type: image/jpeg; name=\"pic\"; x-mac-type=4A504547; "
        "x-mac-creator=3842494D\r\nContent-Transfer-Encoding: base64\r\n\r\n/9j/\r\n--A--",
    });
    message->GetBody();
    ASSERT_EQ(message->Attachments().size(), 1);
    EXPECT_EQ(message->Attachments().firstKey(), 1);
    const auto &picture = message->Attachments().first();
    EXPECT_EQ(picture->GetName(), "pic");
    EXPECT_EQ(picture->MIMEType, "image/jpeg");
    EXPECT_EQ(picture->MacType, "JPEG");
    EXPECT_EQ(picture->MacCreator, "8BIM");
    EXPECT_EQ(picture->ContentEncoding, "base64");
}

TEST_F(EmailAttachmentsTest, WrittenDecodedByTransferEncoding)
{
    // BASE64 is matched in any case, and the quoted-printable soft line break joins its two lines.
    // 7bit keeps "=3D" as it stands, and a part with no encoding is written raw.
    const auto message = Mixed({
        "Content-Type: application/octet-stream; name=b64.bin\r\nContent-Transfer-Encoding: BASE64\r\n\r\nAAEC/w==",
        "Content-Type: text/plain; name=qp.txt\r\nContent-Disposition: attachment\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=C3=A9=\r\n au lait",
        "Content-Type: application/octet-stream; name=seven.txt\r\nContent-Transfer-Encoding: 7bit\r\n\r\nas=3Dis",
        "Content-Type: application/octet-stream; name=none.txt\r\n\r\nSGk=",
    });
    const QStringList files = Files(message);
    ASSERT_EQ(files.size(), 4);
    for (const QString &file : files)
        EXPECT_EQ(QFileInfo(file).absolutePath(), AttachmentsFolder()) << file.toStdString();
    EXPECT_EQ(Read(files.at(0)), QByteArray("\x00\x01\x02\xFF", 4));
    EXPECT_EQ(Read(files.at(1)), QByteArray("caf\xC3\xA9 au lait"));
    EXPECT_EQ(Read(files.at(2)), QByteArray("as=3Dis"));
    EXPECT_EQ(Read(files.at(3)), QByteArray("SGk="));
    // A name not yet in the folder is used as it is.
    EXPECT_EQ(QFileInfo(files.at(0)).fileName(), "b64.bin");
}

// A file in the folder may hold another message's attachment, or one planted by an earlier
// message: a second attachment of that name is written beside it, never pointed at it.
TEST_F(EmailAttachmentsTest, SameNameGetsAFileOfItsOwn)
{
    const QDir folder(AttachmentsFolder());
    ASSERT_TRUE(folder.mkpath("."));
    {
        // Puts a file named report.pdf in the folder before any message writes, plus a link.txt
        // symlink to a file outside it.
        QFile planted(folder.filePath("report.pdf"));
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write("planted");
    }
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("target.txt");
    ASSERT_TRUE(QFile::link(target, folder.filePath("link.txt")));

    const auto first = Mixed({"Content-Type: application/pdf; name=report.pdf\r\n\r\nfirst"});
    const auto second = Mixed({"Content-Type: application/pdf; name=report.pdf\r\n\r\nsecond",
                               "Content-Type: application/pdf; name=report.pdf\r\n\r\nthird",
                               "Content-Type: text/plain; name=link.txt\r\nContent-Disposition: attachment\r\n\r\nlink"});
    const QStringList firstFiles = Files(first);
    const QStringList secondFiles = Files(second);
    // report.pdf is taken, so the first message writes "report (2).pdf" and the second goes on
    // with (3) and (4). link.txt exists as a link, so it gets "link (2).txt" and the link's target
    // is never created.
    EXPECT_EQ(firstFiles, QStringList{folder.filePath("report (2).pdf")});
    EXPECT_EQ(secondFiles, (QStringList{folder.filePath("report (3).pdf"), folder.filePath("report (4).pdf"),
                                        folder.filePath("link (2).txt")}));
    EXPECT_EQ(Read(folder.filePath("report.pdf")), "planted");
    EXPECT_EQ(Read(firstFiles.value(0)), "first");
    EXPECT_EQ(Read(secondFiles.value(0)), "second");
    EXPECT_EQ(Read(secondFiles.value(1)), "third");
    EXPECT_EQ(Read(secondFiles.value(2)), "link");
    EXPECT_FALSE(QFileInfo::exists(target));
    // The attachment keeps the name the message gave it.
    EXPECT_EQ(second->Attachments().first()->GetName(), "report.pdf");

    // Asked again, a message gives its files without writing them again.
    QFile::remove(firstFiles.value(0));
    // The same paths come back although the file is gone, and it is not recreated.
    EXPECT_EQ(Files(first), firstFiles);
    EXPECT_FALSE(QFileInfo::exists(firstFiles.value(0)));

    // A name received many times: the next free number after those taken in a row.
    for (int n = 2; n <= 60; ++n) {
        // Fills (2) to (60) on top of the (2), (3) and (4) already there, so the next free number
        // is 61.
        QFile taken(folder.filePath(EmailStoredAttachment::NumberedName("report.pdf", n)));
        ASSERT_TRUE(taken.open(QIODevice::Append));
    }
    EXPECT_EQ(Files(Mixed({"Content-Type: application/pdf; name=report.pdf\r\n\r\nlatest"})),
              QStringList{folder.filePath("report (61).pdf")});
}

TEST_F(EmailAttachmentsTest, NumberedName)
{
    struct Case {
        QString name;
        int n;
        QString numbered;
    };
    // The number goes before the last dot only, as in "archive.tar (3).gz"; a name without a dot
    // gets it at the end.
    const Case cases[] = {
        {"report.pdf", 2, "report (2).pdf"},
        {"archive.tar.gz", 3, "archive.tar (3).gz"},
        {"notes", 2, "notes (2)"},
        {"_hidden", 2, "_hidden (2)"},
        {"Grüße.txt", 10, "Grüße (10).txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EmailStoredAttachment::NumberedName(c.name, c.n), c.numbered) << c.name.toStdString();
}

// A part that is not Base64 was read with one CR for each line end; its file holds the bytes that
// were sent (decoded from the transfer encoding), up to the line end that belongs to the delimiter.
TEST_F(EmailAttachmentsTest, FilesHoldTheBytesThatWereSent)
{
    struct Case {
        const char *name;
        QByteArray lineEnd;
        QByteArray part;
        QByteArray file;
    };
    // Each case's CRLFs are turned into its lineEnd. The line end before "--P--" belongs to the
    // delimiter, so the csv body ending "\r\n\r\n\r\n" leaves "\r\n\r\n" in the file.
    // Quoted-printable "=0A" becomes LF, and two padded Base64 chunks decode into three bytes.
    const Case cases[] = {
        {"calendar, 7bit", "\r\n",
         "Content-Type: text/calendar; name=meeting.ics\r\nContent-Disposition: attachment\r\n"
         "Content-Transfer-Encoding: 7bit\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n",
         "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"},
        {"csv, 8bit, blanks at its start", "\r\n",
         "Content-Type: text/csv; name=list.csv\r\nContent-Disposition: attachment\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n  a;b\r\n1;\xC3\xA9\r\n\r\n",
         "  a;b\r\n1;\xC3\xA9\r\n\r\n"},
        {"text, quoted-printable", "\r\n",
         "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=notes.txt\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\nline one=\r\n continued\r\nline two=0A",
         "line one continued\r\nline two\n"},
        {"no transfer encoding", "\r\n", "Content-Type: application/octet-stream; name=raw.txt\r\n\r\na\r\nb",
         "a\r\nb"},
        {"Base64 in padded chunks", "\r\n",
         "Content-Type: application/octet-stream; name=chunks.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "AAE=\r\nAg==\r\n",
         QByteArray("\x00\x01\x02", 3)},
        {"a message kept with LF line ends", "\n",
         "Content-Type: text/csv; name=list.csv\r\nContent-Disposition: attachment\r\n\r\na;b\r\n1;2", "a;b\n1;2"},
        {"a message kept with CR line ends", "\r",
         "Content-Type: text/csv; name=list.csv\r\nContent-Disposition: attachment\r\n\r\na;b\r\n1;2", "a;b\r1;2"},
    };
    for (const Case &c : cases) {
        QByteArray text = "Subject: parts\r\nContent-Type: multipart/mixed; boundary=\"P\"\r\n\r\n--P\r\n" + c.part
            + "\r\n--P--\r\n";
        text.replace("\r\n", c.lineEnd);
        const auto message = std::make_shared<EmailProbe>(nullptr, 1, text);
        const QStringList files = Files(message);
        ASSERT_EQ(files.size(), 1) << c.name;
        EXPECT_EQ(Read(files.first()), c.file) << c.name;
        // Emptying the folder keeps each case's name free, so the file is not given a number.
        QDir(AttachmentsFolder()).removeRecursively();
    }
}

TEST_F(EmailAttachmentsTest, NoAttachments)
{
    const auto message = Message("Content-Type: text/plain\n\nJust text");
    EXPECT_EQ(message->GetAttachments(), "");
    EXPECT_EQ(message->GetAttachmentDetails(), "");
    // With no attachments, the folder is not even created.
    EXPECT_FALSE(QFileInfo::exists(AttachmentsFolder()));
}

TEST_F(EmailAttachmentsTest, AtMostNinetyNine)
{
    QList<QByteArray> parts;
    // Of the 101 parts, only 99 are kept, keyed 1 to 99, while AttachmentNo counts all 101. Parts
    // 100 and 101 appear in the body as markers with an empty name.
    for (int i = 1; i <= 101; ++i)
        parts.append("Content-Type: application/octet-stream; name=f" + QByteArray::number(i) + "\r\n\r\nx");
    const auto message = Mixed(parts);
    const QString body = message->GetBody();
    EXPECT_EQ(message->Attachments().size(), 99);
    EXPECT_EQ(message->Attachments().lastKey(), 99);
    EXPECT_EQ(message->AttachmentNo(), 101);
    EXPECT_TRUE(body.contains("<< Attachment (Not Shown) - f99 >>"));
    EXPECT_EQ(body.count("<< Attachment (Not Shown) -  >>"), 2);
    EXPECT_EQ(message->UTExtractAttachment(Dictionary<QString>(), "image/png", Dictionary<QString>(), nullptr, "x"), "");
}

TEST_F(EmailAttachmentsTest, Listing)
{
    // The second part has no name, so it is listed as "Attachment-2". Its missing encoding is
    // listed as "None", and Location is the folder in Mac path form.
    const auto message = Mixed({"Content-Type: application/pdf; name=a.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBE",
                                "Content-Type: image/gif\r\n\r\nGIF"});
    const QString details = message->GetAttachmentDetails();
    const QString location = gFileHandler->ConvertURLToMacPath(AttachmentsFolder());
    EXPECT_EQ(details,
              Lines("   Attachment No. 1  a.pdf\n\n"
                    "      Location : ")
                  + location
                  + Lines("\n      MIME Type : application/pdf\n      Encoding : base64\n      Content Id : 1\n\n\n"
                          "   Attachment No. 2  Attachment-2\n\n      Location : ")
                  + location
                  + Lines("\n      MIME Type : image/gif\n      Encoding : None\n      Content Id : 2\n\n\n"));
    // Listing writes nothing.
    EXPECT_TRUE(QDir(AttachmentsFolder()).isEmpty());
}

TEST_F(EmailAttachmentsTest, FilesNamedByTheSource)
{
    QTemporaryDir saved;
    const QString byUrl = saved.filePath("by url.pdf");
    const QString byPath = saved.filePath("by-path.txt");
    for (const QString &file : {byUrl, byPath}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("saved");
    }
    // Three references joined by kURLSeparator: a file URL, a Mac-style path, and a URL of a file
    // that does not exist.
    const QString references = QUrl::fromLocalFile(byUrl).toString() + kURLSeparator
        + gFileHandler->ConvertURLToMacPath(byPath) + kURLSeparator
        + QUrl::fromLocalFile(saved.filePath("missing.pdf")).toString();

    auto source = std::make_shared<FakeSource>();
    // The source hook puts the references into the message's X-Resolved-Attachments header and
    // returns the block unchanged.
    source->attachmentHeaders = [references](const QString &, Dictionary<QString> &headers, const QString &block) {
        headers.Value(QStringLiteral("X-Resolved-Attachments"), references);
        return block;
    };
    QByteArray text = "Subject: s\r\nContent-Type: multipart/mixed; boundary=P\r\n\r\n--P\r\n"
                      "Content-Type: image/png; name=mime.png\r\n\r\nx\r\n--P--\r\n";
    const auto message = std::make_shared<EmailProbe>(source, 3, text);

    // The MIME part comes first and is written to the folder; the referenced files are given at
    // their own paths. The missing file is dropped, so the keys run 1 to 3.
    EXPECT_EQ(Files(message), (QStringList{QDir(AttachmentsFolder()).filePath("mime.png"), byUrl, byPath}));
    EXPECT_EQ(message->Attachments().keys(), (QList<qint32>{1, 2, 3}));
    EXPECT_EQ(message->Attachments().value(2)->GetName(), "by url.pdf");
    EXPECT_EQ(Read(byUrl), "saved");
    const QString details = message->GetAttachmentDetails();
    // A referenced file is listed in its own folder, with MIME type Unknown.
    EXPECT_TRUE(details.contains(Lines("   Attachment No. 3  by-path.txt\n\n      Location : ")
                                 + gFileHandler->ConvertURLToMacPath(saved.path())
                                 + Lines("\n      MIME Type : Unknown\n      Encoding : None\n      Content Id : 3\n")))
        << details.toStdString();
}

TEST_F(EmailAttachmentsTest, HostileMessage)
{
    const auto message = Fixture("hostile-names.eml");
    // Attachment headers that arrive inside a message never name files on this computer.
    EXPECT_FALSE(message->Headers().HasKey("X-Resolved-Attachments"));
    EXPECT_FALSE(message->Headers().HasKey("X-Unresolved-Attachments"));

    const QStringList files = Files(message);
    QStringList names;
    for (const QString &file : files) {
        EXPECT_EQ(QFileInfo(file).absolutePath(), AttachmentsFolder()) << file.toStdString();
        names.append(QFileInfo(file).fileName());
    }
    // The mail program wrote the backslashes of "..\\..\\win.txt" doubled, inside quotes.
    EXPECT_EQ(names, (QStringList{"______escape.txt", "_profile", "________win.txt", "_tmp_absolute.txt", "__"}));
    // The first file holds the content of the part whose given name pointed two folders up.
    EXPECT_EQ(Read(files.at(0)), "content of ../../escape.txt\n");

    // Nothing was written anywhere but into the attachments folder.
    QStringList written;
    // Walks the parent of the attachments folder and everything below it, hidden files included.
    QDirIterator it(QDir(AttachmentsFolder()).filePath(".."), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        written.append(QFileInfo(it.next()).fileName());
    for (const char *name : {"escape.txt", ".profile", "win.txt", "absolute.txt"})
        EXPECT_FALSE(written.contains(name)) << name;
    EXPECT_FALSE(QFileInfo::exists("/tmp/absolute.txt"));
}

TEST_F(EmailAttachmentsTest, SafeFileName)
{
    struct Case {
        const char *name;
        QString given;
        QString safe;
    };
    // Characters are mapped one to one. Each dot of "..", a leading dot, slashes, backslashes and
    // control characters (DEL and U+0085 too) become "_". Non-ASCII letters and a single inner dot
    // stay.
    const Case cases[] = {
        {"ordinary", "report 2024.pdf", "report 2024.pdf"},
        {"parent folder", "..", "__"},
        {"parent in a path", "../x", "___x"},
        {"two dots inside a name", "a..b.txt", "a__b.txt"},
        {"leading dot", ".hidden", "_hidden"},
        {"backslashes", "a\\b", "a_b"},
        {"control characters", QString("a\x01" "b\x7F" "c") + QChar(0x85) + "d\te", "a_b_c_d_e"},
        {"non-ASCII kept", "Grüße.txt", "Grüße.txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EmailStoredAttachment::SafeFileName(c.given), c.safe) << c.name;
}

TEST_F(EmailAttachmentsTest, WriteFailureBecomesEmailException)
{
    // Longer than a file name may be: the write fails and is told as the message layer's error.
    const QByteArray name(300, 'n');
    const auto message = Mixed({"Content-Type: application/octet-stream; name=" + name + "\r\n\r\nx"});
    try {
        message->GetAttachments();
        FAIL() << "no exception";
    } catch (const EmailException &error) {
        // The failure comes as an EmailException with code 0, and its message text starts in the
        // "2;title;text" form.
        EXPECT_EQ(error.GetErrorCode(), 0);
        EXPECT_TRUE(error.GetErrorMessage().startsWith(
            "2;Unable to save attachment to attachments folder;" + QLatin1String(BuildInfo::kProductName)
            + " has been unable to save the attachment file  '" + QString::fromLatin1(name) + "' to the attachments folder because "))
            << error.GetErrorMessage().toStdString();
    }
    // A later request tries again.
    EXPECT_THROW(message->GetAttachments(), EmailException);
}

} // namespace
