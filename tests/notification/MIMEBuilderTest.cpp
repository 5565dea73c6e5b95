/*
 * Tests MIMEBuilder, which turns recipients, a sender, a subject, an HTML body, file attachments
 * and inline images into a NotificationEmail, and its quoted-printable encoder. The fixture gives
 * every test the same HTML body, one inline image and one file attachment, all built through Part.
 * An integer send mode picks the layout. These tests use 0 for plain text alone, 1 for HTML, 2 for
 * both forms, and 7 for a mode that writes no text part. Results are checked against golden
 * fixtures through ExpectGolden or parsed back with StrictReading, NotificationEmail, Email or
 * QuotedPrintable::Decode, turning the builder's CR line ends into CRLF where a wire form is
 * needed. One test also needs a running SMTP sink.
 */
#include "NotificationTestSupport.h"

#include "email/QuotedPrintable.h"
#include "notification/EmailSMTPServerController.h"
#include "notification/MIMEBuilder.h"
#include "services/Extensions.h"
#include "services/StyledText.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocument>

namespace {

class MIMEBuilderTest : public NotificationTest {
protected:
    // Builds one Base64-marked attachment. The fixtures give file attachments an empty content id
    // and inline images the id that the HTML's cid: reference names.
    static std::shared_ptr<NotificationAttachment> Part(const char *name, const char *contentId, const char *type,
                                                        const char *data)
    {
        auto part = std::make_shared<NotificationAttachment>();
        part->Name = QLatin1String(name);
        part->ContentId = QLatin1String(contentId);
        part->ContentType = QLatin1String(type);
        part->ContentEncoding = QStringLiteral("Base64");
        part->Data = Lines(data);
        return part;
    }

    // The builder's text (CR line ends) against a fixture kept with LF line ends for reading.
    static void ExpectGolden(const QString &text, const char *fixture)
    {
        QByteArray expected = TestSupport::ReadFixture(QStringLiteral("notification/") + QLatin1String(fixture));
        // Each LF becomes CR so that the fixture compares byte for byte with the builder's CR line
        // ends.
        expected.replace('\n', '\r');
        QByteArray actual = text.toUtf8();
        // Every letter has an identifier of its own (a letter without a sender takes the
        // machine's name on its right).
        static const QRegularExpression identifier(QStringLiteral("\rMessage-ID: <[0-9a-f]{32}@[^>\r]+>\r"));
        EXPECT_TRUE(text.contains(identifier)) << fixture;
        actual = QString(text).replace(identifier, QStringLiteral("\rMessage-ID: <ID>\r")).toUtf8();
        // When the variable is set, the fixture is rewritten from the actual text with CR turned
        // back into LF. The comparison below still uses the expected bytes read before the
        // rewrite, so that run still reports any difference.
        if (qEnvironmentVariableIsSet("TB_WRITE_GOLDEN")) {
            QFile out(TestSupport::FixturePath(QStringLiteral("notification/") + QLatin1String(fixture)));
            out.open(QIODevice::WriteOnly);
            out.write(QByteArray(actual).replace('\r', '\n'));
        }
        EXPECT_EQ(actual, expected) << fixture;
    }

    // The body mixes non-ASCII characters, an entity and a cid: reference that matches the image's
    // content id 1234567-0.
    const QString html = QStringLiteral("<P>Order <B>4711</B> from Jos\u00e9 &amp; Co.</P><BR>"
                                        "<IMG SRC=\"cid:1234567-0\"><BR>Total: 12.50 \u20ac");
    NotificationAttachments images{Part("logo.png", "1234567-0", "image/png", "iVBORw0KGgo=")};
    NotificationAttachments files{Part("terms.pdf", "", "application/base64",
                                       "JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFIvRmlsdGVyIC9GbGF0ZURl\n"
                                       "Y29kZT4+")};
};

TEST_F(MIMEBuilderTest, PlainTextAloneIsOnePart)
{
    NotificationAttachments none;
    // Mode 0 with no images: the To string splits on the comma into two trimmed addresses, and the
    // top-level headers end with the quoted-printable transfer encoding.
    const auto email = MIMEBuilder::CreateMIMEFromHTML(QStringLiteral("a@x.com, b@x.com"), QString(),
                                                       QStringLiteral("shop@x.com"), QStringLiteral("Your order"),
                                                       html, none, {}, 0);
    ExpectGolden(email->GetMime(), "mime-plain.txt");
    EXPECT_TRUE(email->MimeHeaders.endsWith(QLatin1String("Content-Transfer-Encoding: quoted-printable")));
    EXPECT_EQ(email->ToRecipients, (QStringList{QStringLiteral("a@x.com"), QStringLiteral("b@x.com")}));
}

TEST_F(MIMEBuilderTest, PlainTextCarriesInlineImagesAsAttachments)
{
    NotificationAttachments attachments;
    // Attachments are passed by reference. In plain-text mode the inline image is appended to
    // them, and the check below confirms that it is the same shared pointer.
    const auto email = MIMEBuilder::CreateMIMEFromHTML(QStringLiteral("a@x.com"), QString(), QString(),
                                                       QStringLiteral("s"), html, attachments, images, 0);
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments.at(0), images.at(0));
    ExpectGolden(email->GetMime(), "mime-plain-images.txt");
}

TEST_F(MIMEBuilderTest, HTMLWithImagesIsARelatedContainer)
{
    NotificationAttachments none;
    // Mode 1 with an image makes the top-level container multipart/related, and the Cc address
    // appears in the fixture.
    const auto email = MIMEBuilder::CreateMIMEFromHTML(QStringLiteral("a@x.com"), QStringLiteral("c@x.com"),
                                                       QStringLiteral("shop@x.com"), QStringLiteral("s"), html, none,
                                                       images, 1);
    ExpectGolden(email->GetMime(), "mime-html-related.txt");
    EXPECT_TRUE(email->MimeHeaders.endsWith(QLatin1String("multipart/related; boundary=MR--Oxendale--1234567")));
}

TEST_F(MIMEBuilderTest, BothFormsWithImagesAndAttachmentsNestThreeContainers)
{
    // Mode 2 with both a file and an image gives three nested containers, and the non-ASCII
    // subject must be encoded.
    const auto email = MIMEBuilder::CreateMIMEFromHTML(QStringLiteral("a@x.com"), QString(),
                                                       QStringLiteral("shop@x.com"),
                                                       QStringLiteral("Caf\u00e9 order 4711"), html, files, images, 2);
    ExpectGolden(email->GetMime(), "mime-alternative-related-mixed.txt");
}

// Strict receivers refuse 8-bit bytes in headers and distrust a letter without Date or
// Message-ID; quoted names and file names outside ASCII must read back as they were.
TEST_F(MIMEBuilderTest, LettersReadBackUnderAStrictParser)
{
    // Part takes Latin-1 char pointers, so the name is overwritten afterwards to allow names
    // outside Latin-1.
    const auto named = [](const QString &name, const char *contentId, const char *type) {
        auto part = Part("", contentId, type, "AAAA");
        part->Name = name;
        return part;
    };
    // Seventy non-ASCII letters make a name far longer than one encoded word, so the name has to
    // be split and still read back whole.
    const QString longName = QString(QStringLiteral("\u00c4")).repeated(70) + QStringLiteral(" Bericht 2026.pdf");
    struct Case {
        const char *what;
        qint32 sendMode;
        NotificationAttachments attachments;
        NotificationAttachments images;
        QStringList files;
    };
    // Expected file entries read "file=" plus the name twice, joined by a bar, with the inline
    // image listed before the attachments.
    const Case cases[] = {
        {"plain text alone", 0, {}, {}, {}},
        {"both forms, an image and attachments", 2,
         {named(QStringLiteral("Rechnung Gr\u00f6\u00dfe.bin"), "", "application/octet-stream"), named(longName, "", "application/pdf"),
          named(QStringLiteral("say \"hi\" \\ bye.txt"), "", "text/plain")},
         {named(QStringLiteral("Bild \u00f6.png"), "1234567-0", "image/png")},
         {QStringLiteral("file=Bild \u00f6.png|Bild \u00f6.png"),
          QStringLiteral("file=Rechnung Gr\u00f6\u00dfe.bin|Rechnung Gr\u00f6\u00dfe.bin"),
          QStringLiteral("file=%1|%1").arg(longName), QStringLiteral("file=say \"hi\" \\ bye.txt|say \"hi\" \\ bye.txt")}},
    };
    QStringList identifiers;
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        // To holds a quoted name that contains a comma and escaped quotes. Cc holds umlauts and an
        // unquoted long non-ASCII name. From carries a non-ASCII display name.
        const auto email = MIMEBuilder::CreateMIMEFromHTML(
            QStringLiteral("\"Roe, Richard \\\"Dick\\\"\" <dick@x.org>, ann@x.org"),
            QStringLiteral("\"M\u00fcller, J\u00f6rg\" <c@x.org>, ") + longName + QStringLiteral(" <long@x.org>"),
            QStringLiteral("B\u00fcro S\u00fcd <shop@orders.x.org>"), QStringLiteral("Caf\u00e9"), html, c.attachments,
            c.images, c.sendMode);
        QByteArray wire = email->GetRawSource().toUtf8();
        // The strict parser wants CRLF, so each CR is widened.
        wire.replace('\r', "\r\n");
        const QStringList reading = StrictReading(wire);
        ASSERT_GE(reading.size(), 5) << reading.join('\n').toStdString();
        // The expected Date is a constant, so the builder's clock must be fixed by the test
        // support.
        EXPECT_EQ(reading.at(0), QStringLiteral("date=2026-12-14T09:05:07+01:00"));
        // The identifier's right side comes from the sender's domain, because the letter has a
        // sender.
        EXPECT_TRUE(reading.at(1).startsWith(QLatin1String("message-id=<"))
                    && reading.at(1).endsWith(QLatin1String("@orders.x.org>"))) << reading.at(1).toStdString();
        identifiers.append(reading.at(1));
        // Read back as the program keeps it: the names decode to what they were.
        const NotificationEmail stored(email->GetMime());
        EXPECT_EQ(gStringHandler->DecodeHeading(stored.FromAddress), QStringLiteral("B\u00fcro S\u00fcd <shop@orders.x.org>"));
        // Index 1 is the long-named Cc entry. BareAddress keeps only the address between the angle
        // brackets.
        EXPECT_EQ(EmailSMTPServerController::BareAddress(stored.CcRecipients.value(1)), QStringLiteral("long@x.org"));
        // After the date and the identifier, each recipient reads back as its decoded display name
        // and address. The To entry without a name shows an empty name.
        EXPECT_EQ(reading.mid(2), QStringList({QStringLiteral("to=Roe, Richard \"Dick\"|dick@x.org"),
                                               QStringLiteral("to=|ann@x.org"),
                                               QStringLiteral("cc=M\u00fcller, J\u00f6rg|c@x.org"),
                                               QStringLiteral("cc=%1|long@x.org").arg(longName)})
                                      + c.files);
    }
    // The two letters built in this run must carry different identifiers.
    EXPECT_NE(identifiers.at(0), identifiers.at(1));
}

TEST_F(MIMEBuilderTest, UnknownSendModeWritesNoTextPart)
{
    const auto email = MIMEBuilder::CreateMIMEFromHTML(QStringLiteral("a@x.com"), QString(), QString(),
                                                       QStringLiteral("s"), html, files, {}, 7);
    // The container's first delimiter is followed at once by the first attachment's.
    EXPECT_TRUE(email->MimeBody.startsWith(
        Lines("--MM--Oxendale--1234567\n--MM--Oxendale--1234567\nContent-Disposition: attachment")));
}

// Carriage returns and line feeds are removed from every value, so text after them joins the same
// header line instead of starting a new header. The subject stays one Base64 word.
TEST_F(MIMEBuilderTest, HeaderValuesLoseTheirLineEnds)
{
    NotificationAttachments none;
    const auto email = MIMEBuilder::CreateMIMEFromHTML(
        QStringLiteral("a@x.com\r\nBcc: spy@evil.com"), QStringLiteral("c@x.com\nX-Evil: 1"),
        QStringLiteral("shop@x.com\r"), QStringLiteral("Hello\r\nBcc: spy@evil.com"), QStringLiteral("b"), none, {}, 0);
    EXPECT_EQ(email->MimeHeaders.split(kEndOfLine).mid(0, 4),
              (QStringList{QStringLiteral("To: a@x.comBcc: spy@evil.com"), QStringLiteral("Cc: c@x.comX-Evil: 1"),
                           QStringLiteral("Subject: =?UTF-8?B?") + gStringHandler->EncryptBase64(
                               QStringLiteral("HelloBcc: spy@evil.com")) + QStringLiteral("?="),
                           QStringLiteral("From: shop@x.com")}));
}

// Servers refuse a header line over 998 characters; encoded words are at most 75 characters
// and lines at most 78, and a character's bytes never straddle two words.
TEST_F(MIMEBuilderTest, LongHeadersAreFoldedIntoShortLinesThatReadBack)
{
    // Three hundred addresses push the To and Cc headers far past 998 characters.
    QStringList many;
    for (int n = 0; n < 300; ++n)
        many.append(QStringLiteral("Clerk %1 <clerk%1@orders.example.com>").arg(n));
    struct Case {
        const char *name;
        QString subject;
        QString to;
    };
    // "Subject: " takes 9 characters and "=?UTF-8?B?" with "?=" takes 12. Forty-two bytes need 56
    // Base64 characters, making 77 of 78. A 43rd byte needs 60 characters and forces a second
    // word.
    const Case cases[] = {
        {"empty subject", QString(), QStringLiteral("a@x.com")},
        {"one word's worth", QString(42, QLatin1Char('s')), QStringLiteral("a@x.com")},
        {"one byte more", QString(43, QLatin1Char('s')), QStringLiteral("a@x.com")},
        {"13,000 letters", QString(13000, QLatin1Char('x')), QStringLiteral("a@x.com, b@x.com")},
        {"40,000 characters of two to four bytes",
         QStringLiteral("\u00e9\u20ac\U0001F600a").repeated(5000), many.join(QStringLiteral(", "))},
        {"addresses without blanks", QStringLiteral("s"), many.join(QLatin1Char(','))},
        {"a line full before its comma", QStringLiteral("s"),
         QStringLiteral("b@x.com, ") + QString(53, QLatin1Char('a')) + QStringLiteral("@example.com, c@x.com")},
    };
    // Captures the Base64 payload of each encoded word so it can be decoded by itself.
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NotificationAttachments none;
        const auto email = MIMEBuilder::CreateMIMEFromHTML(c.to, c.to, QStringLiteral("shop@x.com"), c.subject,
                                                           QStringLiteral("b"), none, {}, 1);
        for (const QString &line : email->MimeHeaders.split(kEndOfLine))
            ASSERT_LE(line.size(), 78) << line.toStdString();
        // Each word is whole UTF-8 by itself.
        for (auto it = word.globalMatch(email->MimeHeaders); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            EXPECT_LE(match.capturedLength(), 75);
            // A stateless decoder reads each word alone, so a character whose bytes were split
            // between words shows as an error.
            QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString piece = strict.decode(QByteArray::fromBase64(match.captured(1).toLatin1()));
            ASSERT_FALSE(strict.hasError()) << match.captured(0).toStdString();
        }
        // Read back from the stored form, as the window and the SMTP client read it.
        const NotificationEmail stored(email->GetMime());
        EXPECT_EQ(gStringHandler->DecodeHeading(stored.Subject), c.subject);
        QStringList recipients = c.to.split(QLatin1Char(','));
        for (QString &recipient : recipients)
            recipient = recipient.trimmed();
        EXPECT_EQ(stored.ToRecipients, recipients);
        EXPECT_EQ(stored.CcRecipients, recipients);
        EXPECT_EQ(stored.FromAddress, QStringLiteral("shop@x.com"));
    }
}

TEST_F(MIMEBuilderTest, ALongSubjectReachesARealServer)
{
    // Fails at once with a hint when no sink directory is configured.
    const QString sink = qEnvironmentVariable("TILLERBY_TEST_SMTP_SINK");
    ASSERT_FALSE(sink.isEmpty()) << "the SMTP sink is not running (tests/servers/start-smtp.sh)";
    gPreferences->SetPreference(QStringLiteral("SMTPHost"), qEnvironmentVariable("TILLERBY_TEST_SMTP_HOST"));
    gPreferences->SetPreference(QStringLiteral("SMTPPort"), qEnvironmentVariable("TILLERBY_TEST_SMTP_PORT"));

    // The recipient, unique to this run, finds the message among the other tests' mail.
    const QString to = TestSupport::UniqueName(QStringLiteral("long")) + QStringLiteral("@x.com");
    // Two thousand repeats of two- and three-byte characters make a subject of thousands of
    // characters that must survive a real server.
    const QString subject = QStringLiteral("Stra\u00dfe \u20ac ").repeated(2000);
    NotificationAttachments none;
    const auto email =
        MIMEBuilder::CreateMIMEFromHTML(to, QString(), QStringLiteral("shop@x.com"), subject, html, none, {}, 2);
    EmailSMTPServerController client;
    client.ConnectServer(EmailSMTPServerController::HeloDomain(email->FromAddress));
    client.SendEmail(*email);
    client.DisconnectServer();

    QByteArray received;
    // Polls the sink's .eml files until one contains this run's unique recipient.
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        for (QDirIterator it(sink, {QStringLiteral("*.eml")}, QDir::Files); it.hasNext();) {
            QFile eml(it.next());
            if (eml.open(QIODevice::ReadOnly) && (received = eml.readAll()).contains(to.toLatin1()))
                return true;
        }
        return false;
    })) << "the server did not take the message";
    // Read back as the program keeps mail text, with its own line ends.
    const NotificationEmail delivered(QString::fromUtf8(received).replace(QLatin1String("\r\n"), kEndOfLine));
    // The repeated text ends in a blank, which does not survive reading back, so it is compared
    // with the trimmed subject.
    EXPECT_EQ(gStringHandler->DecodeHeading(delivered.Subject), subject.trimmed());
}

// The letter as its editor writes it and a run sends it, read back by the program's own parser.
TEST_F(MIMEBuilderTest, PlainTextCarriesTheLettersOwnCharacters)
{
    // The typed text holds slashes, a URL with ? and &, literal entity text, quotes, angle
    // brackets, a double space and a division sign. Converting HTML to plain text could alter any
    // of these.
    const QString typed = Lines("Regards / Gr\u00fc\u00dfe\nOrder https://shop.example.com/orders/4711?a=1&b=2 of "
                                "14/12/2026\n'single' \"double\" <tag> &lt; &amp; &#47; 5 \u00f7 2, two  spaces,");
    QTextDocument document;
    StyleRun run;
    run.Font = QStringLiteral("Helvetica");
    run.Size = 12;
    run.Text = typed;
    StyledText::AppendStyleRun(document, run);
    run.Bold = true;
    run.Text = QStringLiteral(" and / bold");
    StyledText::AppendStyleRun(document, run);
    QString html = Extensions::ToHTML(&document);
    // Line ends in the generated HTML become <BR>, which is the form the builder receives.
    html.replace(kEndOfLine, QStringLiteral("<BR>"));

    for (const qint32 sendMode : {0, 2}) {
        SCOPED_TRACE(sendMode);
        NotificationAttachments none;
        const auto email = MIMEBuilder::CreateMIMEFromHTML(QStringLiteral("a@x.com"), QString(),
                                                           QStringLiteral("shop@x.com"), QStringLiteral("s"), html,
                                                           none, {}, sendMode);
        // The program's own mail parser reads the raw source, and its plain text must equal what
        // was typed.
        Email received(nullptr, 0, email->GetRawSource().toUtf8());
        // The part's own last line end comes with it.
        EXPECT_EQ(received.GetPlainText(), typed + QStringLiteral(" and / bold") + kEndOfLine);
    }
}

TEST_F(MIMEBuilderTest, QuotedPrintableKeepsLinesShortAndDecodesBack)
{
    // The input has a 200-character line, a line whose last character is a blank, an equals sign,
    // characters of two, three and four bytes, and forty é.
    const QString text = QString(QStringLiteral("x")).repeated(200) + kEndOfLine + QStringLiteral("trailing blank ")
                         + kEndOfLine + QStringLiteral("a=b \u00e9\u20ac\U0001F600 ") + QString(QStringLiteral("\u00e9")).repeated(40);
    const QString encoded = MIMEBuilder::EncodeQuotedPrintable(text);
    // No encoded line, including soft breaks, may exceed 76 characters.
    for (const QString &line : encoded.split(kEndOfLine))
        EXPECT_LE(line.size(), 76) << line.toStdString();
    // A blank before a line end must be written as =20 so that it is not lost.
    EXPECT_TRUE(encoded.contains(QLatin1String("trailing blank=20") + kEndOfLine));
    // The encoded text is ASCII. CR is widened to CRLF on both sides so the decoder's output can
    // be compared with the UTF-8 bytes of the input.
    QByteArray wire = encoded.toLatin1();
    wire.replace('\r', "\r\n");
    QByteArray expected = text.toUtf8();
    expected.replace('\r', "\r\n");
    EXPECT_EQ(QuotedPrintable::Decode(wire), expected);
}

} // namespace
