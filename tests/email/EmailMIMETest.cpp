/*
 * Checks how a message walks its MIME structure: which parts feed the plain, HTML and rich texts,
 * what the composed body looks like, and how boundaries, transfer encodings and charsets are read.
 * It also covers how the walk copes with broken, deeply nested or very large input. Most tests
 * build a message from text with Message or EmailProbe, or read a stored .eml fixture, and compare
 * its getters with tables of named cases. The last tests count calls into a FakeSource hook to
 * show that each message is parsed once.
 */
#include "EmailTestSupport.h"


namespace {

using EmailMIMETest = EmailTest;

TEST_F(EmailMIMETest, AlternativePartsAndComposedBody)
{
    // The preamble before the first delimiter is kept in the composed body but goes into no text.
    // The plain part ends with one line end in the plain text, while the HTML text has none.
    const auto message = Message("Content-Type: multipart/alternative; boundary=b1\n"
                                 "\n"
                                 "Preamble line\n"
                                 "\n"
                                 "--b1\n"
                                 "Content-Type: text/plain; charset=us-ascii\n"
                                 "\n"
                                 "Hello\n"
                                 "\n"
                                 "--b1\n"
                                 "Content-Type: text/html\n"
                                 "\n"
                                 "<p>Hello</p>\n"
                                 "--b1--\n");
    EXPECT_EQ(message->GetPlainText(), Lines("Hello\n"));
    EXPECT_EQ(message->GetHTMLText(), "<p>Hello</p>");
    EXPECT_EQ(message->GetRichText(), "");
    // The composed body drops the outer header block and keeps each part's header lines with their
    // delimiters. The empty line that stood before the second delimiter is gone.
    EXPECT_EQ(message->GetBody(), Lines("Preamble line\n\n"
                                        "--b1\nContent-Type: text/plain; charset=us-ascii\n\nHello\n"
                                        "--b1\nContent-Type: text/html\n\n<p>Hello</p>\n"
                                        "--b1--\n"));
}

// One row per message shape: what the plain, HTML and rich texts and the composed body become.
TEST_F(EmailMIMETest, WalkTable)
{
    struct Case {
        const char *name;
        const char *message;
        const char *plain;
        const char *html;
        const char *rich;
        const char *body;
    };
    // By type, text/plain and enriched parts go to the plain text, html goes to the HTML text, and
    // richtext and rtf go to the rich text. Attachments, model and font parts go nowhere. An HTML
    // text with no plain part is also converted into the plain text. A text/plain part gains one
    // line end in the plain text ("Just text\nsecond" becomes "Just text\nsecond\n"), while html
    // and enriched parts do not. A multipart with no boundary, or with a delimiter that occurs
    // once, is shown whole as text.
    const Case cases[] = {
        {"one text/plain part", "Content-Type: text/plain\n\nJust text\nsecond", "Just text\nsecond\n", "", "",
         "Just text\nsecond"},
        {"no Content-Type at all", "Subject: x\n\nJust text", "Just text", "", "", "Just text"},
        {"empty Content-Type counts as none", "Content-Type:\nContent-Transfer-Encoding: base64\n\nSGk=", "SGk=", "",
         "", "SGk="},
        {"text/html only: plain text made from it", "Content-Type: text/html\n\n<p>One</p><p>Two</p>", "One\nTwo",
         "<p>One</p><p>Two</p>", "", "<p>One</p><p>Two</p>"},
        {"HTML document without Content-Type moves to the HTML text",
         "Subject: x\n\n<html><body><p>Hi</p></body></html>", "Hi", "<html><body><p>Hi</p></body></html>", "",
         "<html><body><p>Hi</p></body></html>"},
        {"two plain parts in order",
         "Content-Type: multipart/mixed; boundary=\"B\"\n\n--B\nContent-Type: text/plain\n\nOne\n--B\n"
         "Content-Type: text/plain\n\nTwo\n--B--",
         "One\nTwo\n", "", "",
         "--B\nContent-Type: text/plain\n\nOne\n--B\nContent-Type: text/plain\n\nTwo\n--B--\n"},
        {"text attachment stands nowhere",
         "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\nContent-Disposition: "
         "ATTACHMENT; filename=a.txt\n\nSecret\n--B--",
         "", "", "", "--B\nContent-Type: text/plain\nContent-Disposition: ATTACHMENT; filename=a.txt\n\n\n--B--\n"},
        {"inline image shows a placeholder",
         "Content-Type: multipart/related; boundary=B\n\n--B\nContent-Type: image/jpeg; name=pic.jpg\n"
         "Content-Disposition: inline\nContent-Transfer-Encoding: base64\n\n/9j/4AAQ\n--B--",
         "", "", "",
         "--B\nContent-Type: image/jpeg; name=pic.jpg\nContent-Disposition: inline\nContent-Transfer-Encoding: "
         "base64\n\n<< Attachment (Not Shown) - pic.jpg >>\n--B--\n"},
        {"multipart without boundary is shown as text",
         "Content-Type: multipart/mixed\n\n--B\nContent-Type: text/plain\n\nOne\n--B--",
         "--B\nContent-Type: text/plain\n\nOne\n--B--", "", "",
         "--B\nContent-Type: text/plain\n\nOne\n--B--"},
        {"a delimiter that occurs once is shown as text",
         "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\nOne",
         "--B\nContent-Type: text/plain\n\nOne", "", "", "--B\nContent-Type: text/plain\n\nOne"},
        {"missing closing delimiter: the last part is copied, not walked",
         "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\nOne\n--B\n"
         "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nVHdv\n",
         "One\n", "", "",
         "--B\nContent-Type: text/plain\n\nOne\n--B\nContent-Type: text/plain\nContent-Transfer-Encoding: "
         "base64\n\nVHdv\n"},
        {"a part without an empty line is left out",
         "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n--B\n"
         "Content-Type: text/plain\n\nTwo\n--B--",
         "Two\n", "", "", "--B\nContent-Type: text/plain\n\nTwo\n--B--\n"},
        {"a part whose header block runs into its text",
         "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\nHello\n--B--", "Hello\n", "", "",
         "--B\nContent-Type: text/plain\n\nHello\n--B--\n"},
        {"a part without headers: its first paragraph is taken as headers",
         "Content-Type: multipart/mixed; boundary=B\n\n--B\nFirst paragraph\n\nSecond paragraph\n--B--",
         "Second paragraph", "", "", "--B\nFirst paragraph\n\nSecond paragraph\n--B--\n"},
        {"Base64 text with CR LF inside", "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nT25lDQpUd28NCg==",
         "One\nTwo\n\n", "", "", "One\nTwo\n"},
        {"Base64 text with an empty line, LF only", "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nT25lCgpUd28K",
         "One\n\nTwo\n\n", "", "", "One\n\nTwo\n"},
        {"quoted-printable ending in a lone =", "Content-Type: text/plain\nContent-Transfer-Encoding: Quoted-Printable\n\nab=3Dc=",
         "ab=c\n", "", "", "ab=c"},
        {"quoted-printable soft line break", "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\nlong=\nline",
         "longline\n", "", "", "longline"},
        {"a text/plain part gives up the HTML document it holds", "Content-Type: text/plain\n\nHi\n<html><p>x</p></html>\nBye",
         "Hi\n\nBye\n", "<html><p>x</p></html>", "", "Hi\n<html><p>x</p></html>\nBye"},
        {"an HTML document left open takes the plain text's last line end", "Content-Type: text/plain\n\nHi\n<HTML><p>x</p>",
         "Hi\n", "<HTML><p>x</p>\n", "", "Hi\n<HTML><p>x</p>"},
        {"a plain text with a \"<\" but no HTML keeps its line end", "Content-Type: text/plain\n\nMail <a@b.c>",
         "Mail <a@b.c>\n", "", "", "Mail <a@b.c>"},
        {"Base64 without Content-Type is not decoded", "Content-Transfer-Encoding: base64\n\nSGVsbG8=", "SGVsbG8=", "", "",
         "SGVsbG8="},
        {"7bit leaves the text", "Content-Type: text/plain\nContent-Transfer-Encoding: 7bit\n\nab=3D", "ab=3D\n", "", "",
         "ab=3D"},
        {"model and font parts are ignored",
         "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: model/vrml\n\nx\n--B\n"
         "Content-Type: font/woff\n\ny\n--B--",
         "", "", "", "--B\nContent-Type: model/vrml\n\n\n--B\nContent-Type: font/woff\n\n\n--B--\n"},
        {"types in capitals", "Content-Type: TEXT/PLAIN\n\nUpper", "Upper\n", "", "", "Upper"},
        {"HTML subtype in mixed case", "Content-Type: Text/HTML\n\n<b>x</b>", "x", "<b>x</b>", "", "<b>x</b>"},
        {"enriched goes to the plain text without a line end", "Content-Type: text/enriched\n\n<bold>x</bold>",
         "<bold>x</bold>", "", "", "<bold>x</bold>"},
        {"richtext and rtf go to the rich text",
         "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/richtext\n\nR1\n--B\n"
         "Content-Type: text/rtf\n\n{\\rtf1 R2}\n--B--",
         "", "", "R1{\\rtf1 R2}",
         "--B\nContent-Type: text/richtext\n\nR1\n--B\nContent-Type: text/rtf\n\n{\\rtf1 R2}\n--B--\n"},
    };
    // Each row builds a fresh message, because all getters of one message share a single parse.
    // All four outputs are checked, so each row fixes plain, HTML, rich and composed body
    // together.
    for (const Case &c : cases) {
        const auto message = Message(c.message);
        EXPECT_EQ(message->GetPlainText(), Lines(c.plain)) << c.name;
        // In the decoding rows, Base64 is decoded only when a Content-Type is present.
        // Quoted-printable joins "long=\nline" into "longline" and drops a lone trailing "=", so
        // "ab=3Dc=" gives "ab=c". Under 7bit, "=3D" stays as written.
        EXPECT_EQ(message->GetHTMLText(), Lines(c.html)) << c.name;
        EXPECT_EQ(message->GetRichText(), Lines(c.rich)) << c.name;
        // In the composed body, a part that stands nowhere keeps its header lines but its content
        // is emptied. An inline image gets "<< Attachment (Not Shown) - name >>" in place of its
        // data, with the name taken from the Content-Type.
        EXPECT_EQ(message->GetBody(), Lines(c.body)) << c.name;
    }
}

// A delimiter is a line of its own: "--" and the boundary, then "--", white space or the line
// end. Anything else that holds the delimiter is text; after the closing one all is epilogue.
TEST_F(EmailMIMETest, DelimiterIsALineOfItsOwn)
{
    struct Case {
        const char *name;
        const char *message;
        const char *plain;
    };
    // The boundary must start the line, which is why "See --B" stays text. A delimiter must also
    // be followed by "--", blanks or the line end, which is why "--Best regards" stays text
    // although it begins with "--B". The closing "--B--" may carry text after it on its line. In
    // the last row the part after the closing delimiter is epilogue, so its PDF is never walked.
    const Case cases[] = {
        {"a signature that starts with the boundary",
         "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\nThanks\n--Best regards\n"
         "Ann\n--B--\n",
         "Thanks\n--Best regards\nAnn\n"},
        {"text in front of the delimiter",
         "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\nSee --B\nmore\n--B\n"
         "Content-Type: text/plain\n\nTwo\n--B--\n",
         "See --B\nmore\nTwo\n"},
        {"blanks after a delimiter, text after the closing one",
         "Content-Type: multipart/mixed; boundary=B\n\n--B \t\nContent-Type: text/plain\n\nOne\n--B-- end\n",
         "One\n"},
        {"a part after the closing delimiter is epilogue",
         "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\nOne\n--B--\n--B\n"
         "Content-Type: application/pdf; name=late.pdf\n\nx\n--B--\n",
         "One\n"},
    };
    for (const Case &c : cases) {
        const auto message = Message(c.message);
        EXPECT_EQ(message->GetPlainText(), Lines(c.plain)) << c.name;
        // An empty attachment list shows that no lookalike opened a part and that parts in the
        // epilogue stay unwalked.
        EXPECT_TRUE(message->Attachments().isEmpty()) << c.name;
    }

    // Boundary N1 inside a message whose inner part has the boundary N10.
    const auto nested = Fixture("delimiter-lookalikes.eml");
    EXPECT_EQ(nested->GetPlainText(), Lines("Quoted from your mail: --N1\n--N1a is no delimiter either.\nSecond part\n"));
    EXPECT_EQ(nested->GetHTMLText(), "<p>Quoted</p>");
    EXPECT_TRUE(nested->Attachments().isEmpty());
    // The epilogue, PDF part and encoded data included, is copied unchanged to the end of the
    // composed body. Being epilogue, it adds no attachment.
    EXPECT_TRUE(nested->GetBody().endsWith(Lines("--N1--\nEpilogue text.\n--N1\nContent-Type: application/pdf; "
                                                 "name=\"late.pdf\"\n\nJVBERi0=\n--N1--\n")))
        << nested->GetBody().toStdString();
}

// Some mail programs join several padded chunks into one part; each decodes in turn.
TEST_F(EmailMIMETest, Base64)
{
    struct Case {
        const char *name;
        QByteArray encoded;
        QByteArray decoded;
    };
    // The decoder skips characters outside the alphabet, accepts missing padding, and after "="
    // padding starts a new chunk. A single leftover character before padding ("Q=") yields no
    // byte, and extra "=" are passed over. So both "SGk=Q=SGk=" and "SGk===SGk=" give "HiHi".
    const Case cases[] = {
        {"one chunk", "SGVsbG8gd29ybGQh", "Hello world!"},
        {"padded chunks on one line", "SGVsbG8=IHdvcmxkIQ==", "Hello world!"},
        {"padded chunks on lines of their own", "SGk=\rIHRoZXJl\rIQ==\r", "Hi there!"},
        {"characters outside the alphabet are skipped", "SG*Vs b\tG8=", "Hello"},
        {"missing padding", "SGVsbG8", "Hello"},
        {"a lone character before padding gives nothing", "SGk=Q=SGk=", "HiHi"},
        {"padding beyond need", "SGk===SGk=", "HiHi"},
        {"binary bytes", "AAEC/w==", QByteArray("\x00\x01\x02\xFF", 4)},
        {"empty", "", ""},
    };
    // The decode helper is given the encoding name directly; the message is only the object it is
    // called on.
    const auto message = Message("X: y");
    for (const Case &c : cases)
        EXPECT_EQ(message->UTDecodeBodyPart("base64", c.encoded), c.decoded) << c.name;

    // The same chunking through a whole message: each line ends in its own padding, and both lines
    // decode into one text.
    const auto chunked =
        Message("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nSGVsbG8=\nIHdvcmxkIQ==\n");
    EXPECT_EQ(chunked->GetPlainText(), Lines("Hello world!\n"));
}

TEST_F(EmailMIMETest, Charsets)
{
    struct Case {
        const char *name;
        const char *contentType;
        const char *body;
        const char *text;
    };
    // Bytes are written as escapes, so a body is not UTF-8 unless a row makes it so. windows-1252
    // reads 0x80 as the euro sign. An unknown or empty charset falls back to the encoding handed
    // down, which for a top-level part is UTF-8. Invalid UTF-8 then becomes U+FFFD, written here
    // as the bytes EF BF BD.
    const Case cases[] = {
        {"iso-8859-1", "text/plain; charset=iso-8859-1", "caf\xE9", "café"},
        {"quoted charset in capitals", "text/plain; charset=\"ISO-8859-1\"", "caf\xE9", "café"},
        {"windows-1252", "text/plain; charset=windows-1252", "\x80 5", "€ 5"},
        {"unknown charset: the handed-down encoding (none: UTF-8)", "text/plain; charset=x-nonesuch", "caf\xC3\xA9",
         "café"},
        {"unknown charset with Latin-1 bytes: repaired", "text/plain; charset=x-nonesuch", "caf\xE9", "caf\xEF\xBF\xBD"},
        {"empty charset", "text/plain; charset=", "caf\xC3\xA9", "café"},
    };
    for (const Case &c : cases) {
        // The rows use CR LF line ends, and the body has no final line end. The plain text still
        // gains one, kEndOfLine, as the expectation below adds.
        const QByteArray text = QByteArray("Content-Type: ") + c.contentType + "\r\n\r\n" + c.body;
        EmailProbe message(nullptr, 1, text);
        EXPECT_EQ(message.GetPlainText(), QString::fromUtf8(c.text) + kEndOfLine) << c.name;
    }

    // A charset on the multipart is handed down to parts that name none.
    EmailProbe handed(nullptr, 1,
                      "Content-Type: multipart/mixed; boundary=B; charset=iso-8859-1\r\n\r\n--B\r\n"
                      "Content-Type: text/plain\r\n\r\n\xE9t\xE9\r\n--B--\r\n");
    // The expectation is "été" plus a single CR, the same form the rows above build with
    // kEndOfLine. The part's CR LF before the closing delimiter has become that one CR.
    EXPECT_EQ(handed.GetPlainText(), QString::fromUtf8("été\r"));
}

TEST_F(EmailMIMETest, ForwardedMessage)
{
    // A message/rfc822 part is walked as a message of its own. Its headers appear in the plain
    // text as "Name : value" lines, the format the display helper gives, followed by an empty line
    // and its text. In the composed body they stay with their part.
    const auto message = Fixture("forwarded-rfc822.eml");
    EXPECT_EQ(message->GetPlainText(), Lines("Forwarding this.\n"
                                             "\nFrom : Carol <carol@example.com>\nTo : Bob <bob@example.com>\n"
                                             "Subject : Inner subject\nDate : Tue, 5 Jan 2008 10:20:30 +0100\n\n"
                                             "The inner text.\n"));
    const QString body = message->GetBody();
    EXPECT_TRUE(body.contains(Lines("--fwd\nContent-Type: message/rfc822\nMIME-Version: 1.0\n\n"
                                    "Content-Type: text/plain; charset=\"us-ascii\"\n")))
        << body.toStdString();
    EXPECT_TRUE(body.contains(Lines("Message-ID: <fixture-7@example.com>\n\nThe inner text.\n\n\n--fwd--\n")))
        << body.toStdString();
}

TEST_F(EmailMIMETest, InnerMessageWithoutEmptyLineIsText)
{
    // A message/rfc822 part whose content has no empty line is not read as a message. Its text
    // stays as written in both plain text and body, with no line end added.
    const auto message = Message("Content-Type: message/rfc822\n\nSubject: only headers");
    EXPECT_EQ(message->GetPlainText(), "Subject: only headers");
    EXPECT_EQ(message->GetBody(), "Subject: only headers");
}

// Messages written by a real mail program (see fixtures/email/make_fixtures.py).
TEST_F(EmailMIMETest, MessagesFromAMailProgram)
{
    struct Case {
        const char *file;
        const char *subject;
        const char *plain;
        const char *html;
        QStringList attachments;
    };
    // Each fixture pairs a charset with a transfer encoding, and the expected texts fix each one's
    // exact line ends. For example, the Base64 fixtures end in two line ends, and the Latin-1 one
    // keeps a trailing " =". In the html-only row, "four fivesix" shows that &nbsp; becomes a
    // blank and that a DIV's start adds no break.
    const Case cases[] = {
        {"nested-multipart.eml", "Grüße aus Köln",
         "Grüße aus Köln — price 10 €\nSecond line with a very long text that quoted-printable must break over two "
         "lines because it is longer than seventy-six characters.\n",
         "<html><body><p>Grüße</p><p>aus Köln</p></body></html>\n", {"report.pdf"}},
        {"latin1-quoted-printable.eml", "Café crème", "Café crème brûlée =\n", "", {}},
        {"koi8r-base64.eml", "Привет", "Привет, мир!\nВторая строка.\n\n", "", {}},
        {"iso-2022-jp.eml", "日本語", "日本語のテキスト\n", "", {}},
        {"shift-jis-base64.eml", "日本語", "日本語のテキスト\n\n", "", {}},
        {"html-only.eml", "HTML only", "T\nOne & two\nThree\nfour fivesix\nseven",
         "<html><head><style>p { color: red; }</style><title>T</title></head><body><p>One &amp; two</p>"
         "<p>Three<br>four&nbsp;five</p><div>six</div>seven</body></html>",
         {}},
    };
    for (const Case &c : cases) {
        const auto message = Fixture(c.file);
        // These fixtures must decode without marking the message as holding invalid data.
        EXPECT_FALSE(message->HasInvalidData()) << c.file;
        // Headers() gives the header as stored; DecodeHeading turns its encoded words into the
        // expected text.
        EXPECT_EQ(gStringHandler->DecodeHeading(message->Headers().Lookup("Subject", QString())),
                  QString::fromUtf8(c.subject))
            << c.file;
        EXPECT_EQ(message->GetPlainText(), Lines(c.plain)) << c.file;
        EXPECT_EQ(message->GetHTMLText(), Lines(c.html)) << c.file;
        QStringList names;
        // Only attachment names are compared, in the order the walk lists them.
        for (const auto &attachment : message->Attachments())
            names.append(attachment->GetName());
        EXPECT_EQ(names, c.attachments) << c.file;
    }

    // The sender's name in an encoded word of its own charset.
    EXPECT_EQ(gStringHandler->DecodeHeading(
                  Fixture("latin1-quoted-printable.eml")->Headers().Lookup("From", QString())),
              QString::fromUtf8("Zoë Müller <zoe@example.com>"));
}

TEST_F(EmailMIMETest, NestedMultipartComposedBody)
{
    // The composed body starts with the outer preamble and keeps the inner multipart's header
    // lines and delimiters. It ends with the placeholder for report.pdf before the outer closing
    // delimiter.
    const auto message = Fixture("nested-multipart.eml");
    const QString body = message->GetBody();
    EXPECT_TRUE(body.startsWith(Lines("This is a multi-part message in MIME format.\n--outer-mix\n"
                                      "Content-Type: multipart/alternative; boundary=\"inner-alt\"\nMIME-Version: "
                                      "1.0\n\n--inner-alt\n")))
        << body.toStdString();
    EXPECT_TRUE(body.contains(Lines("\n\n<html><body><p>Grüße</p><p>aus Köln</p></body></html>\n\n--inner-alt--\n\n"
                                    "--outer-mix\n")))
        << body.toStdString();
    EXPECT_TRUE(body.endsWith(Lines("<< Attachment (Not Shown) - report.pdf >>\n--outer-mix--\n"))) << body.toStdString();
}

TEST_F(EmailMIMETest, DeepNestingIsShownNotWalkedForever)
{
    // Far deeper than any mail program nests; the walk stops at its limit and shows the rest.
    const int levels = 5000;
    // delimiter(3) gives "--b3x". The trailing "x" keeps "--b1x" from being a prefix of "--b10x",
    // so no level's delimiter matches another's.
    const auto delimiter = [](int level) { return "--b" + QByteArray::number(level) + "x"; };
    QByteArray text = "Content-Type: multipart/mixed; boundary=\"b0x\"\r\n\r\n";
    // Level i opens with the delimiter of level i-1 and names boundary b<i>x, so 5000 multiparts
    // nest with a text/plain part at the bottom. The closing loop below ends them innermost first.
    for (int i = 1; i < levels; ++i)
        text += delimiter(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i)
            + "x\"\r\n\r\n";
    text += delimiter(levels - 1) + "\r\nContent-Type: text/plain\r\n\r\ndeep text\r\n";
    for (int i = levels - 1; i >= 0; --i)
        text += delimiter(i) + "--\r\n";
    EmailProbe message(nullptr, 1, text);
    const QString plain = message.GetPlainText();
    EXPECT_TRUE(plain.contains("deep text"));
    // From Email::kMaxMIMEDepth on, delimiters show up as text. The one a level above is absent,
    // because the walk consumed it.
    EXPECT_TRUE(plain.contains(QStringLiteral("--b%1x").arg(Email::kMaxMIMEDepth))) << "shown as text from the limit on";
    EXPECT_FALSE(plain.contains(QStringLiteral("--b%1x").arg(Email::kMaxMIMEDepth - 1)));
}

TEST_F(EmailMIMETest, ParsesOnce)
{
    // The hook runs once per parse, so counting its calls counts parses. It returns the block
    // unchanged, so the message is otherwise unaffected.
    auto source = std::make_shared<FakeSource>();
    int rewrites = 0;
    source->attachmentHeaders = [&rewrites](const QString &, Dictionary<QString> &, const QString &block) {
        ++rewrites;
        return block;
    };
    const auto message = Message("Content-Type: text/plain\n\nx", source);
    // Plain text, source and attachment details all read the same parse, and calling a getter
    // again must not parse again.
    message->GetPlainText();
    message->GetPlainText();
    message->GetSource();
    message->GetAttachmentDetails();
    EXPECT_EQ(rewrites, 1);
}

TEST_F(EmailMIMETest, LargeAndHostileBodiesAreReadWhole)
{
    // A few megabytes of every kind the walk and the HTML steps scan. A quadratic step would
    // take minutes here and run into the test's time-out; the speed itself is bench/email's.
    QByteArray plain;
    // 60000 lines, each ended by CR LF. The size check on the plain text below relies on that
    // count.
    for (int i = 0; i < 60000; ++i)
        plain += "line " + QByteArray::number(i) + " with < and = and some words to make it longer\r\n";
    QByteArray html = "<html><body>";
    for (int i = 0; i < 60000; ++i)
        html += "<p>para " + QByteArray::number(i) + "<br>x &amp; y</p><style>s</style>\r\n";
    html += "</body></html>";
    // 3 MiB of one letter, Base64-encoded into an application/octet-stream part that the walk must
    // pass over whole.
    QByteArray binary(3 * 1024 * 1024, 'A');
    const QByteArray text = "Content-Type: multipart/mixed; boundary=\"Z\"\r\n\r\n--Z\r\nContent-Type: text/plain\r\n\r\n"
        + plain + "\r\n--Z\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + html.toBase64(QByteArray::Base64Encoding) + "\r\n--Z\r\nContent-Type: application/octet-stream\r\n"
        + "Content-Transfer-Encoding: base64\r\n\r\n" + binary.toBase64() + "\r\n--Z--\r\n";

    EmailProbe message(nullptr, 1, text);
    // Each CR LF becomes one CR; the part's last line end is trimmed and one is added back.
    EXPECT_EQ(message.GetPlainText().size(), plain.size() - 60000);
    EXPECT_TRUE(message.GetHTMLText().endsWith("</body></html>"));
    // The last paragraph yields "para 59999", a CR for its <br> and the decoded "&". All that
    // follows it is removed or trimmed away.
    EXPECT_TRUE(message.UTConvertHTML(message.GetHTMLText()).endsWith("para 59999\rx & y"));

    // The HTML conversion of a text full of unclosed "<" and unclosed style tags.
    QString hostile;
    // Each repeat opens a style tag that never closes and holds a "<" with no ">", so both scans
    // meet unfinished input all through. The result only has to be non-empty.
    for (int i = 0; i < 200000; ++i)
        hostile += QStringLiteral("<style a < b ");
    EXPECT_FALSE(message.UTConvertHTML(hostile).isEmpty());
}

} // namespace
