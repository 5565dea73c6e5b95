/*
 * Tests AttachmentResolution::CreateAttachmentHeaders. The function reads "Attachment converted:"
 * and "Related:" notes in a body and looks each named file up in the attachments folder or the
 * parts folder. It stores X-Resolved-Attachments and X-Unresolved-Attachments in the Dictionary
 * and returns them, CR-ended, ahead of the raw headers. The fixture builds a temporary tree of
 * small files. Table cases check ordering, percent-decoding, cutting at a parenthesis and staying
 * inside the folder. Other cases check when nothing is added. A last test goes through the mode
 * "4" source, with the global folders pointed at the tree.
 */
#include "ClientTestSupport.h"
#include "sources/clients/AttachmentResolution.h"

#include <QTemporaryDir>
#include <QUrl>

namespace {
class AttachmentResolutionTest : public ClientSourceTest {
protected:
    void SetUp() override
    {
        ClientSourceTest::SetUp();
        ASSERT_TRUE(pDir.isValid());
        // "secret.txt" is created at the top of the temporary folder, outside both searched
        // folders, so the escape case has a real file to refuse.
        QDir().mkpath(Path("Attachments"));
        QDir().mkpath(Path("Parts"));
        for (const char *name : {"Attachments/report one.pdf", "Attachments/plan", "Attachments/a(b).txt",
                                    "Parts/logo.gif", "secret.txt"}) {
            QFile file(Path(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
    }
    QString Path(const QString &relative) const { return pDir.filePath(relative); }
    // Fully encoded file URLs turn a space into %20, and the expected header values are compared
    // in that form.
    QString Url(const QString &relative) const { return QUrl::fromLocalFile(Path(relative)).toString(QUrl::FullyEncoded); }

    // An empty parts argument passes an empty folder, which means no parts folder at all.
    QString Resolve(const QString &body, Dictionary<QString> &headers, const QString &parts = "Parts")
    {
        return AttachmentResolution::CreateAttachmentHeaders(body, headers, "Subject: s", Path("Attachments"),
                                                             parts.isEmpty() ? QString() : Path(parts));
    }

    QTemporaryDir pDir;
    // Holds the .eml path written by the source-level test.
    QString pFile;
};

TEST_F(AttachmentResolutionTest, NotesBecomeResolvedAndUnresolvedHeaders)
{
    const QString sep = kURLSeparator;
    struct Case {
        const char *name;
        QString body;
        QString resolved;
        QString unresolved;
    };
    // Notes are percent-decoded before the lookup, and the text after the name is dropped.
    const Case cases[] = {
        {"type, creator and number after the name",
         "Hello\rAttachment converted: Macintosh HD:report%20one.pdf (PDF /CARO) (0001A2B3)\rBye",
         Url("Attachments/report one.pdf"), ""},
        {"two attachments in body order, then related parts",
         "Related: :HD:logo.gif:\rAttachment converted: HD:plan (TEXT/ttxt) (1)\rAttachment converted: HD:report%20one.pdf (PDF /CARO) (2)",
         Url("Attachments/plan") + sep + Url("Attachments/report one.pdf") + sep + Url("Parts/logo.gif"), ""},
        {"missing files", "Attachment converted: HD:gone%20away.doc (WDBN/MSWD) (3)\rRelated: :HD:lost%20part.gif:",
         "", Url("Attachments/gone away.doc") + sep + "lost%20part.gif"},
        {"a name with a parenthesis is cut there", "Attachment converted: HD:a(b).txt (TEXT/ttxt) (4)",
         "", Url("Attachments/a")},
        {"a note on the last line runs to the end", "Attachment converted: HD:plan", Url("Attachments/plan"), ""},
        {"a name cannot reach outside the folder",
         "Attachment converted: HD:..%2Fsecret.txt (TEXT/ttxt) (5)\rRelated: :HD:..%2Fsecret.txt:",
         "", "..%2Fsecret.txt" + sep + "..%2Fsecret.txt"},
    };
    for (const Case &c : cases) {
        Dictionary<QString> headers;
        const QString raw = Resolve(c.body, headers);
        EXPECT_EQ(headers.Lookup("X-Resolved-Attachments", "<none>"), c.resolved) << c.name;
        EXPECT_EQ(headers.Lookup("X-Unresolved-Attachments", "<none>"), c.unresolved) << c.name;
        // Both headers are written even when one is empty, each ended by CR, then the given raw
        // headers.
        EXPECT_EQ(raw, "X-Resolved-Attachments: " + c.resolved + "\rX-Unresolved-Attachments: " + c.unresolved
                           + "\rSubject: s")
            << c.name;
    }
}

TEST_F(AttachmentResolutionTest, NothingToResolveLeavesTheHeadersAlone)
{
    const QString notes = "Attachment converted: HD:plan (TEXT/ttxt) (1)\rRelated: :HD:logo.gif:";
    struct Case {
        const char *name;
        QString body;
        QString attachments;
        QString parts;
    };
    // In each case the raw headers come back unchanged and no resolved header is added.
    const Case cases[] = {
        {"no notes", "Just text", Path("Attachments"), Path("Parts")},
        {"empty body", "", Path("Attachments"), Path("Parts")},
        {"no attachments folder", notes, "", Path("Parts")},
    };
    for (const Case &c : cases) {
        Dictionary<QString> headers;
        EXPECT_EQ(AttachmentResolution::CreateAttachmentHeaders(c.body, headers, "Subject: s", c.attachments, c.parts),
                  QStringLiteral("Subject: s"))
            << c.name;
        EXPECT_FALSE(headers.HasKey("X-Resolved-Attachments")) << c.name;
    }
    // Without a parts folder only the related parts are ignored.
    Dictionary<QString> headers;
    Resolve(notes, headers, QString());
    EXPECT_EQ(headers.Lookup("X-Resolved-Attachments", QString()), Url("Attachments/plan"));
}

TEST_F(AttachmentResolutionTest, AMessageFromTheSourceCarriesTheResolvedFiles)
{
    // These globals supply the folders the source passes on; they are cleared at the end of the
    // test.
    gEudoraAttachmentsFolder = Path("Attachments");
    gEudoraPartsFolder = Path("Parts");
    pFile = Path("note.eml");
    QFile file(pFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Message-ID: <n@x>\r\nSubject: files\r\n\r\nSee\r\nAttachment converted: HD:plan (TEXT/ttxt) (1)\r\n"
               "Related: :HD:logo.gif:\r\n");
    file.close();
    // Mode "4" is the file source. Its item descriptor is "name\tpath" encoded with EncryptBase64.
    auto source = Source({{"EmailMode", "4"},
                          {"EmailFolderItemDescriptor", pStrings.EncryptBase64("note.eml\t" + pFile)}});
    source->ConnectServer();
    QString mailbox;
    qint32 number = 0;
    auto message = source->GetNextMessage(mailbox, number);
    ASSERT_TRUE(message);
    // Both file names must appear in the attachment list, which proves the resolved files were
    // attached.
    EXPECT_EQ(message->GetAttachments().count(QStringLiteral("plan")) + message->GetAttachments().count("logo.gif"), 2)
        << message->GetAttachments().toStdString();
    // "All Headers" must begin with the prepended resolved header.
    EXPECT_TRUE(message->ExtractField("All Headers").startsWith("X-Resolved-Attachments: " + Url("Attachments/plan")));
    gEudoraAttachmentsFolder.clear();
    gEudoraPartsFolder.clear();
}
}
