#include "NotificationTestSupport.h"

#include "email/QuotedPrintable.h"
#include "notification/MIMEBuilder.h"

namespace {

class MIMEBuilderTest : public NotificationTest {
protected:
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
        expected.replace('\n', '\r');
        QByteArray actual = text.toUtf8();
        if (qEnvironmentVariableIsSet("TB_WRITE_GOLDEN")) {
            QFile out(TestSupport::FixturePath(QStringLiteral("notification/") + QLatin1String(fixture)));
            out.open(QIODevice::WriteOnly);
            out.write(QByteArray(actual).replace('\r', '\n'));
        }
        EXPECT_EQ(actual, expected) << fixture;
    }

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
    const auto email = MIMEBuilder::CreateMIMEFromHTML(QStringLiteral("a@x.com"), QString(), QString(),
                                                       QStringLiteral("s"), html, attachments, images, 0);
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments.at(0), images.at(0));
    ExpectGolden(email->GetMime(), "mime-plain-images.txt");
}

TEST_F(MIMEBuilderTest, HTMLWithImagesIsARelatedContainer)
{
    NotificationAttachments none;
    const auto email = MIMEBuilder::CreateMIMEFromHTML(QStringLiteral("a@x.com"), QStringLiteral("c@x.com"),
                                                       QStringLiteral("shop@x.com"), QStringLiteral("s"), html, none,
                                                       images, 1);
    ExpectGolden(email->GetMime(), "mime-html-related.txt");
    EXPECT_TRUE(email->MimeHeaders.endsWith(QLatin1String("multipart/related; boundary=MR--Oxendale--1234567")));
}

TEST_F(MIMEBuilderTest, BothFormsWithImagesAndAttachmentsNestThreeContainers)
{
    const auto email = MIMEBuilder::CreateMIMEFromHTML(QStringLiteral("a@x.com"), QString(),
                                                       QStringLiteral("shop@x.com"),
                                                       QStringLiteral("Caf\u00e9 order 4711"), html, files, images, 2);
    ExpectGolden(email->GetMime(), "mime-alternative-related-mixed.txt");
}

TEST_F(MIMEBuilderTest, UnknownSendModeWritesNoTextPart)
{
    const auto email = MIMEBuilder::CreateMIMEFromHTML(QStringLiteral("a@x.com"), QString(), QString(),
                                                       QStringLiteral("s"), html, files, {}, 7);
    // The container's first delimiter is followed at once by the first attachment's.
    EXPECT_TRUE(email->MimeBody.startsWith(
        Lines("--MM--Oxendale--1234567\n--MM--Oxendale--1234567\nContent-Disposition: attachment")));
}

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

TEST_F(MIMEBuilderTest, QuotedPrintableKeepsLinesShortAndDecodesBack)
{
    const QString text = QString(QStringLiteral("x")).repeated(200) + kEndOfLine + QStringLiteral("trailing blank ")
                         + kEndOfLine + QStringLiteral("a=b \u00e9\u20ac\U0001F600 ") + QString(QStringLiteral("\u00e9")).repeated(40);
    const QString encoded = MIMEBuilder::EncodeQuotedPrintable(text);
    for (const QString &line : encoded.split(kEndOfLine))
        EXPECT_LE(line.size(), 76) << line.toStdString();
    EXPECT_TRUE(encoded.contains(QLatin1String("trailing blank=20") + kEndOfLine));
    QByteArray wire = encoded.toLatin1();
    wire.replace('\r', "\r\n");
    QByteArray expected = text.toUtf8();
    expected.replace('\r', "\r\n");
    EXPECT_EQ(QuotedPrintable::Decode(wire), expected);
}

} // namespace
